-- The Calibrate page: `canopia-lab calibrate` on the forcing and the run
-- folder's parameters, over a space of parameter ranges (one of the
-- examples' or a file), with its trials' progress streamed; then the best
-- parameters beside their ranges and the run folder's values, and best/
-- opened as a run folder.
local app = ...
local ui, files, shell, jobs, state, settings = app.ui, app.files, app.shell, app.jobs, app.state, app.settings
local c = app.controls

local page = app.book:add("Calibrate", 0)
local column = ui.margins(page)

-- The spaces of the example sites, then the way to another file: listed
-- when the page is first shown, not while the window starts.
local A_FILE = "(a space file...)"
local spaces, spaceNames, listed = {}, {A_FILE}, false
local function listSpaces()
    if listed then return end
    listed = true
    spaces, spaceNames = {}, {}
    for _, site in ipairs(files.folders(files.join(app.root, "examples/sites")) or {}) do
        local path = files.join(files.join(files.join(app.root, "examples/sites"), site), "space.toml")
        if files.exists(path) then
            spaces[#spaces + 1] = path
            spaceNames[#spaceNames + 1] = site .. " (examples/sites/" .. site .. "/space.toml)"
        end
    end
    spaceNames[#spaceNames + 1] = A_FILE
    c.calSpace:set(spaceNames, 0)
end

local row = column:sizer("horbox", "expand", 0)
row:add(page:statictext("Space", -1), "alignvertical")
row:add(6, 0)
c.calSpace = ui.wide(row, page:combobox(spaceNames, 0), 380)
c.calTrials = ui.field(page, row, "Trials", page:textbox("50", "right", 60), 14)
c.calWorkers = ui.field(page, row, "Workers", page:textbox("2", "right", 50), 14)
c.calStep = ui.field(page, row, "Step (s)", page:textbox("", "right", 70), 14)
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
c.calObjective = ui.field(page, row, "Objective", page:textbox("", 200))
row:add(10, 0)
row:add(page:statictext("(empty: the space's; NEE=1 when only NEE is observed)", -1), "alignvertical")
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
c.calStart = ui.field(page, row, "Period from", page:textbox("", 100))
c.calEnd = ui.field(page, row, "to", page:textbox("", 100), 8)
row:add(10, 0)
row:add(page:statictext("(dates YYYY-MM-DD, both included; empty: the forcing's whole period)", -1), "alignvertical")
column:add(0, 6)
column:add(page:statictext("Step empty: one step per record. The search starts from the run folder's parameters; " ..
                           "a period is cut from the flux-site file the forcing was converted from.", -1), "expand")
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
c.calButton = ui.button(page, "C&alibrate", function() app.calibrate() end)
row:add(c.calButton, "alignvertical")
row:add(8, 0)
row:add(ui.button(page, "Open &best as run folder", function() app.openBest() end), "alignvertical")
row:add(12, 0)
c.calProgress = page:gauge(100)
row:add(c.calProgress, "expand|alignvertical", 1)
column:add(0, 4)
c.calInfo = page:statictext("Choose a forcing with observations and a run folder, then Calibrate.", -1)
column:add(c.calInfo, "expand")
column:add(0, 6)
c.calBest = page:grid(0, 5)
c.calBest:disable()
for col, heading in ipairs({{"File", 150}, {"Parameter", 110}, {"Run folder", 110}, {"Best", 110}, {"Range", 220}}) do
    c.calBest:label(col - 1, heading[1])
    c.calBest:width(col - 1, heading[2])
end
column:add(c.calBest, "expand", 1)
column:add(0, 6)
c.calLog = page:textbox("", "multiline|readonly")
c.calLog:font({0, 75, "", 9, 90, 0, 90})
wxcast(c.calLog):size(-1, 140)
column:add(c.calLog, "expand|minsize", 0)
column:add(0, 10)
local bestView = {}

-- The fields as they were left, in this session or an earlier one: put
-- back when the page is first shown, not while the window starts.
local FIELDS = {{"calibrate.trials", "calTrials"}, {"calibrate.workers", "calWorkers"}, {"calibrate.step", "calStep"},
                {"calibrate.objective", "calObjective"}, {"calibrate.start", "calStart"}, {"calibrate.end", "calEnd"}}
local restored = false
app.onShow[app.PAGE.CALIBRATE] = function()
    listSpaces()
    if not restored then
        restored = true
        for _, f in ipairs(FIELDS) do
            local value = settings.get(f[1])
            if value then c[f[2]]:set(value) end
        end
    end
    c.calSpace:focus()
end

local period = assert(loadfile(app.here .. "/canopia/period.lua"))()

function onCalSpace()
    local chosen = c.calSpace:get()
    listSpaces()
    if chosen ~= A_FILE then return end
    local path = app.choosePath("open", "space", "Choose a calibration space", "Spaces (*.toml)|*.toml|All files|*")
    if path then
        -- Offered from now on, just before the way to another file.
        table.insert(spaceNames, #spaceNames, path)
        spaces[#spaceNames - 1] = path
    end
    c.calSpace:set(spaceNames, path and #spaceNames - 2 or 0)
end
c.calSpace:push("onCalSpace", "combo")

local function chosenSpace()
    listSpaces()
    local name = c.calSpace:get()
    for i, n in ipairs(spaceNames) do if n == name then return spaces[i] end end
    if name:sub(1, 1) == "/" then return name end
    return nil
end

-- The ranges of a space file: "file:_name" -> "low to high" (log noted).
local function spaceRanges(path)
    local out = {}
    for _, line in ipairs(files.lines(path) or {}) do
        local key, body = line:match('^%s*"([^"]+)"%s*=%s*{(.*)}')
        if key then
            local low, high = body:match("low%s*=%s*([^,}]+)"), body:match("high%s*=%s*([^,}]+)")
            if low and high then
                out[key] = low:gsub("%s+$", "") .. " to " .. high:gsub("%s+$", "") ..
                           (body:find("log%s*=%s*true") and " (log)" or "")
            end
        end
    end
    return out
end

local study -- the folder of the last study

-- The best parameters that differ from the run folder's, beside the range
-- the space gave them.
local function showBest(space)
    local best = files.join(study, "best")
    local ranges = spaceRanges(space)
    local lines = {}
    local mine, err = app.readParameters(state.folder)
    local theirs, err2 = app.readParameters(best)
    if not mine or not theirs then
        app.problem("The best parameters could not be read: " .. (err or err2))
        mine, theirs = {}, {}
    end
    for _, comp in ipairs(app.COMPONENTS) do
        local name = comp.base .. ".par"
        local a, b = mine[comp.base], theirs[comp.base]
        if a and b then
            local values = {}
            for _, p in ipairs(a.params) do values[p.name] = p.value end
            for _, p in ipairs(b.params) do
                if values[p.name] ~= p.value or ranges[name .. ":" .. p.name] then
                    lines[#lines + 1] = {name, p.name, values[p.name] or "", p.value, ranges[name .. ":" .. p.name] or ""}
                end
            end
            local la, lb = app.paramfiles.laiValues(a), app.paramfiles.laiValues(b)
            if la[182] ~= lb[182] then
                lines[#lines + 1] = {name, "leaf area (day 182)", tostring(la[182] or ""), tostring(lb[182] or ""),
                                     ranges[name .. ":_lai"] or ""}
            end
        end
    end
    ui.fitRows(c.calBest, bestView, #lines)
    for i, l in ipairs(lines) do
        for col = 1, 5 do c.calBest:__set(i - 1, col - 1, l[col]) end
    end
    return #lines
end

function app.calibrate()
    if jobs.busy() then return app.problem(jobs.current.name .. " is going: wait for it to end, or stop it.") end
    if not state.folder then return app.problem("Choose a run folder first (Ctrl+D): its parameters are the start.") end
    if not state.forcing then return app.problem("Choose a forcing with observations first (Ctrl+O).") end
    local space = chosenSpace()
    if not space then return app.problem("Choose the space of parameter ranges to search.") end
    local trials, workers = tonumber(c.calTrials:get()), tonumber(c.calWorkers:get())
    if not trials or trials < 1 or trials ~= math.floor(trials) then return app.problem("Trials: a whole number from 1.") end
    if not workers or workers < 1 or workers ~= math.floor(workers) then
        return app.problem("Workers: a whole number from 1.")
    end
    local step = c.calStep:get():gsub("%s", "")
    if step == "" then step = state.interval and tostring(state.interval) or "" end
    if step ~= "" and not tonumber(step) then return app.problem("Step: a number of seconds, or empty.") end
    local span, why = period.parse(c.calStart:get(), c.calEnd:get())
    if span == false then return app.problem(why) end
    local source = span and period.forcingSource(state.forcing)
    if span and not (source and files.exists(source)) then
        return app.problem("A period is cut from the flux-site file the forcing was converted from, and " ..
                           (source and "that file (" .. source .. ") is not at hand" or "this forcing names none") ..
                           ": leave the period empty, or convert the site's file (Ctrl+T) first.")
    end
    for _, f in ipairs(FIELDS) do settings.set(f[1], (c[f[2]]:get():gsub("^%s+", ""):gsub("%s+$", ""))) end
    local readOnly = app.unwritable(state.folder)
    if readOnly then return app.problem(readOnly) end
    if not app.saveParameters() then return end
    local name = "calibrate-" .. os.date("%Y%m%d-%H%M%S")
    study = files.join(files.join(state.folder, "studies"), name)
    local words = {app.LAB, "calibrate", "--space", space, "-o", study, "--trials", tostring(trials),
                   "--workers", tostring(workers), "--canopia", app.CANOPIA}
    -- The run folder's parameters as the start: one site named so (its
    -- fields are separated by commas, so paths holding one cannot be given).
    -- A period: its records prepared from the source into the study first.
    local forcing, observations, prepare = state.forcing, state.observations or "", nil
    if span then
        local cut = files.join(study, "period")
        prepare = shell.words(app.LAB, "prepare", source, "--period", span, "-o", cut, "-q")
        forcing, observations = files.join(cut, "forcing.txt"), files.join(cut, "observations.csv")
    end
    local site = table.concat({forcing, observations, state.folder}, ",")
    if select(2, site:gsub(",", "")) ~= 2 then
        return app.problem("A path of the forcing, observations or run folder holds a comma, which canopia-lab " ..
                           "calibrate cannot take: rename it.")
    end
    words[#words + 1] = "--site"
    words[#words + 1] = "run=" .. site
    local objective = c.calObjective:get():gsub("%s", "")
    if objective ~= "" then
        words[#words + 1] = "--objective"
        words[#words + 1] = objective
    end
    if step ~= "" then
        words[#words + 1] = "--dt"
        words[#words + 1] = step
    end
    local script = shell.words(table.unpack(words))
    if prepare then script = prepare .. " && " .. script end
    local log = jobs.tail(c.calLog)
    log.clear()
    local ok, err = jobs.start{
        name = "the calibration " .. name,
        script = script, log = study .. ".log", status = study .. ".status",
        onLine = function(_, text, progress)
            local done, total = jobs.progressCount(text)
            if progress and done and total == trials then
                c.calProgress:set(math.floor(done * 100 / trials))
                c.calInfo:set("Trial " .. done .. " of " .. trials .. "...")
            end
            if not progress then log.add(text) end
        end,
        onDone = function(job, code, console)
            app.setBusy(false)
            if code ~= 0 then
                c.calInfo:set(job.stopped and "The calibration was stopped." or "The calibration failed.")
                if job.stopped then return app.say("The calibration " .. name .. " was stopped.") end
                return app.problem("The calibration failed: " .. (jobs.failure(console) or "status " .. code))
            end
            c.calProgress:set(100)
            local count = showBest(space)
            c.calInfo:set("Done: " .. trials .. " trials in " .. study .. "; the best parameters (" .. count ..
                          " rows) beside their ranges. Open best as run folder to run them.")
            app.say("The calibration " .. name .. " ended: best parameters in " .. files.join(study, "best") .. ".")
        end,
    }
    if not ok then return app.problem(err) end
    app.setBusy(true)
    c.calProgress:set(0)
    c.calInfo:set("Calibrating: " .. trials .. " trials, " .. workers .. " workers" ..
                  (span and ", on " .. span:gsub(":", " to ") or "") .. "...")
    app.say("Calibration " .. name .. " started.")
end

-- best/ of the last study as the run folder: its runs are the calibrated ones.
function app.openBest()
    if not study or not files.isFolder(files.join(study, "best")) then
        return app.problem("No calibration with a best folder yet in this session.")
    end
    app.chooseFolder(files.join(study, "best"))
end
