-- The driven session: with CANOPIA_DESKTOP_DRIVE set, the desktop walks by
-- itself through what a user does (choose a run folder and a forcing, edit a
-- parameter, run, look at the report, fill the leaf area, run again,
-- compare), takes screenshots of the pages and ends. Nothing modal waits:
-- the desktop writes its problems and questions to standard error when
-- driven.
--
--   CANOPIA_DESKTOP_FOLDER   the run folder (must exist)
--   CANOPIA_DESKTOP_FORCING  the forcing (default: the July excerpt of the
--                            shared flux data, else the project's example)
--   CANOPIA_DESKTOP_SHOTS    where the screenshots go (default: the folder)
local app = ...
local files, shell, jobs, ui, state, PAGE = app.files, app.shell, app.jobs, app.controls, app.state, app.PAGE
local M = {}

local function log(text) io.stderr:write("canopia-desktop drive: " .. text .. "\n") end

local folder = os.getenv("CANOPIA_DESKTOP_FOLDER") or ""
local forcing = os.getenv("CANOPIA_DESKTOP_FORCING")
if not forcing then
    forcing = app.root .. "/../shared/data/se-svb-2019-july.txt"
    if not files.exists(forcing) then forcing = app.root .. "/examples/forcing-july.txt" end
end
local shots = os.getenv("CANOPIA_DESKTOP_SHOTS") or folder
local STEP_LIMIT = tonumber(os.getenv("CANOPIA_DESKTOP_STEP_LIMIT") or "") or 150 -- seconds any one step may take
local runs = {}
local failedRun

local finished = false
local function finish(ok, text)
    if finished then return end
    finished = true
    log((ok and "done: " or "FAILED: ") .. text)
    wxexit()
end

-- Sets a parameter through the grid, as a user types it.
local function edit(path, name, value)
    app.showComponent(path)
    local file = state.params[state.shown.base]
    for i, p in ipairs(file.params) do
        if p.name == name then
            ui.paramGrid:__set(i - 1, app.PARAM_COL.VALUE, value)
            return true
        end
    end
    finish(false, name .. " is not in " .. state.shown.base .. ".par")
end

-- The value of `name` in the run folder's file `base`.par as canopia reads it now.
local function saved(base, name)
    local params, err = app.readParameters(state.folder)
    if not params then return finish(false, err) end
    return params[base] and app.paramfiles.value(params[base], name)
end

local function runStep(label)
    return {
        label = label,
        act = function() runs[#runs + 1] = app.startRun() end,
        done = function()
            if jobs.busy() then return false end
            local run = runs[#runs]
            if not run then return finish(false, "the run did not start") end
            local report = files.join(files.join(state.folder, "runs"), run) .. "/report.html"
            if not files.exists(report) then return finish(false, "run " .. run .. " wrote no report") end
            log("run " .. run .. " finished with its report")
            return true
        end,
    }
end

-- Screenshot of the whole display once the page has had time to paint.
local function shotStep(name, show)
    local path = files.join(shots, name)
    local step = {label = "screenshot " .. name}
    step.act = function()
        show()
        step.at = os.time() + 1
    end
    step.done = function()
        if not step.started then
            if os.time() < step.at then return false end
            app.frame:update()
            local ok, err = jobs.start{
                name = "the screenshot " .. name,
                script = "import -window root " .. shell.quote("png:" .. path .. ".tmp") .. " && mv -f " ..
                         shell.quote(path .. ".tmp") .. " " .. shell.quote(path),
                log = path .. ".log", status = path .. ".status",
                onDone = function(job, code, console)
                    step.code = code
                    if code ~= 0 then log("screenshot failed: " .. (jobs.lastMessage(console) or code)) end
                    os.remove(job.log)
                    os.remove(job.status)
                end,
            }
            if not ok then return finish(false, err) end
            step.started = true
            return false
        end
        if jobs.busy() or step.code == nil then return false end
        if step.code ~= 0 then return finish(false, "no screenshot " .. path) end
        log("screenshot " .. path)
        return true
    end
    return step
end

local steps
steps = {
    {label = "choose the forcing " .. forcing,
     act = function() app.chooseForcing(forcing) end,
     done = function() return state.forcing ~= nil end},
    {label = "choose the run folder " .. folder,
     act = function() app.chooseFolder(folder) end,
     done = function() return state.folder ~= nil and state.params.site ~= nil end},
    {label = "set the time step to 30 s",
     act = function() edit("Site", "_dt", "30") end,
     done = function() return app.saveParameters() end},
    shotStep("parameters.png", function()
        app.book:select(PAGE.PARAMS)
        app.showComponent("Site")
    end),
    runStep("first run"),
    {label = "fill the tree leaf area evergreen 4.5",
     act = function()
         app.book:select(PAGE.LAI)
         app.showLayer("tree")
         ui.evergreen:set("4.5")
         app.fillEvergreen()
     end,
     done = function() return app.saveParameters() end},
    shotStep("leaf-area.png", function() app.book:select(PAGE.LAI) end),
    runStep("second run"),
    shotStep("site.png", function() app.book:select(PAGE.SITE) end),
    shotStep("results.png", function()
        app.refreshRuns(runs[2])
        app.book:select(PAGE.RESULTS)
        ui.results:select(0)
    end),
    shotStep("site-table.png", function() ui.results:select(1) end),
    {label = "compare the two runs",
     act = function() app.refreshRuns(runs[2]) app.compareRuns() end,
     done = function() return true end},
    shotStep("compare.png", function() ui.results:select(2) end),
    shotStep("chart-daily.png", function() ui.results:select(3) end),
    {label = "a week of half-hours, zoomed into two days",
     act = function()
         app.showWeek(tonumber(ui.chartWeek:get()))
         app.zoomChart(nil, 184, 186)
     end,
     done = function() return true end},
    shotStep("chart-week.png", function() ui.results:select(3) end),
    {label = "compare with a run named by its whole path",
     act = function()
         app.refreshRuns(runs[2])
         app.chooseOtherRun(files.join(files.join(state.folder, "runs"), runs[1]))
         app.compareRuns()
     end,
     done = function() return true end},
    {label = "calibrate: 3 trials of the se-svb space, one step per record, NEE alone",
     act = function()
         app.book:select(PAGE.CALIBRATE)
         ui.calTrials:set("3")
         ui.calWorkers:set("2")
         ui.calObjective:set("NEE=1")
         app.calibrate()
     end,
     done = function()
         if jobs.busy() then return false end
         if not ui.calInfo:get():find("^Done:") then return finish(false, "the calibration did not end: " .. ui.calInfo:get()) end
         log("calibrated: " .. ui.calInfo:get())
         return true
     end},
    shotStep("calibrate.png", function() app.book:select(PAGE.CALIBRATE) end),
    {label = "set a time step canopia refuses, and run",
     act = function()
         edit("Site", "_dt", "0")
         if app.startRun() then finish(false, "a run started with _dt 0") end
     end,
     done = function()
         if saved("site", "_dt") ~= "30" then return finish(false, "_dt 0 was written to site.par") end
         log("refused before writing: _dt 0")
         return true
     end},
    {label = "set the time step back to 30 s",
     act = function() edit("Site", "_dt", "30") end,
     done = function() return app.saveParameters() end},
    -- In its range, but refused with the reference height: canopia's own
    -- check, which only canopia-files knows.
    {label = "raise the tree top above the reference height, and save",
     act = function()
         edit("Site/Tree layer", "_ztop", "99")
         if app.saveParameters() then finish(false, "a tree top above the reference height was saved") end
     end,
     done = function()
         if saved("tree", "_ztop") == "99" then return finish(false, "_ztop 99 was written to tree.par") end
         log("refused before writing: _ztop 99")
         return true
     end},
    {label = "put the tree top back",
     act = function() app.undo() end,
     done = function() return app.saveParameters() end},
    {label = "ask for a restart that has no saved state",
     act = function() edit("Site", "_restart", "1") end,
     done = function() return app.saveParameters() end},
    {label = "run into canopia's refusal",
     act = function() failedRun = app.startRun() end,
     done = function()
         if jobs.busy() then return false end
         if not failedRun or not ui.runInfo:get():find("failed", 1, true) then
             return finish(false, "a restart without a saved state did not fail the run")
         end
         log("the run failed as it should: " .. ui.runInfo:get())
         return true
     end},
    shotStep("failed.png", function()
        app.book:select(PAGE.RESULTS)
        ui.results:select(0)
    end),
    {label = "start anew again",
     act = function() edit("Site", "_restart", "0") end,
     done = function() return app.saveParameters() end},
}

-- The whole study, with CANOPIA_DESKTOP_STUDY naming a flux-site file:
-- convert it, run the defaults, calibrate (CANOPIA_DESKTOP_TRIALS trials at
-- one step per record, on the period CANOPIA_DESKTOP_STUDY_PERIOD,
-- START:END, when given), open best/ and run it, compare the default run
-- against the calibrated one and look at a week of July, with a screenshot
-- at each step.
local study = os.getenv("CANOPIA_DESKTOP_STUDY")
if study then
    local trials = os.getenv("CANOPIA_DESKTOP_TRIALS") or "50"
    local periodStart, periodEnd = (os.getenv("CANOPIA_DESKTOP_STUDY_PERIOD") or ""):match("^(.-):(.*)$")
    local defaultRun
    local function waitJob(what)
        return function()
            if jobs.busy() then return false end
            return what()
        end
    end
    steps = {
        {label = "choose the run folder " .. folder,
         act = function() app.chooseFolder(folder) end,
         done = function() return state.folder ~= nil and state.params.site ~= nil end},
        {label = "convert " .. study,
         act = function() app.chooseFluxnet(study) end,
         done = waitJob(function()
             if not state.observations then return finish(false, "the conversion gave no observations") end
             return true
         end)},
        shotStep("study-1-converted.png", function() app.book:select(PAGE.SITE) end),
        {label = "one step per record",
         act = function() edit("Site", "_dt", tostring(state.interval)) end,
         done = function() return app.saveParameters() end},
        runStep("run the defaults"),
        shotStep("study-2-defaults.png", function()
            app.refreshRuns(runs[#runs])
            app.book:select(PAGE.RESULTS)
            ui.results:select(0)
        end),
        {label = "calibrate " .. trials .. " trials",
         act = function()
             defaultRun = files.join(files.join(state.folder, "runs"), runs[#runs])
             app.book:select(PAGE.CALIBRATE)
             ui.calTrials:set(trials)
             ui.calWorkers:set("2")
             ui.calStart:set(periodStart or "")
             ui.calEnd:set(periodEnd or "")
             app.calibrate()
         end,
         done = waitJob(function()
             if not ui.calInfo:get():find("^Done:") then return finish(false, "calibration: " .. ui.calInfo:get()) end
             log("calibrated: " .. ui.calInfo:get())
             return true
         end)},
        shotStep("study-3-calibrated.png", function() app.book:select(PAGE.CALIBRATE) end),
        {label = "open best/ as the run folder",
         act = function() app.openBest() end,
         done = waitJob(function() return state.folder:match("/best$") ~= nil end)},
        runStep("run the calibrated parameters"),
        {label = "compare the default run against the calibrated one",
         act = function()
             app.refreshRuns(runs[#runs])
             app.chooseOtherRun(defaultRun)
             app.compareRuns()
         end,
         done = function() return true end},
        shotStep("study-4-compared.png", function() ui.results:select(2) end),
        {label = "a week of July, zoomed into two days",
         act = function()
             app.showWeek(182)
             app.zoomChart(nil, 184, 186)
         end,
         done = function() return true end},
        shotStep("study-5-july-week.png", function() ui.results:select(3) end),
    }
end

local index, begun, since = 1, false, os.time()
function M.tick()
    if finished then return end
    if not files.isFolder(folder) then return finish(false, "CANOPIA_DESKTOP_FOLDER must name an existing folder") end
    local step = steps[index]
    if not step then return finish(true, table.concat(runs, " ")) end
    if not begun then
        log(step.label)
        begun, since = true, os.time()
        step.act()
        if finished then return end
    end
    if step.done() then
        index, begun = index + 1, false
    elseif os.time() - since > STEP_LIMIT then
        finish(false, step.label .. " did not end within " .. STEP_LIMIT .. " s")
    end
end

return M
