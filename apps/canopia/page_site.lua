-- The Site and run page: the forcing (opened or converted from a FLUXNET
-- file, and the recent ones), the run folder (with canopia's default
-- parameter files written into it when it has none), the run with its
-- progress, Stop, and its log streaming while it goes.
local app = ...
local ui, files, shell, jobs, tables, state = app.ui, app.files, app.shell, app.jobs, app.tables, app.state
local c = app.controls

local FORCING_FILTERS = "canopia forcing (*.txt, *.dat)|*.txt;*.TXT;*.dat;*.DAT|All files|*"
-- Every kind of flux-site file canopia-lab prepare reads: plain, gzip'ed or
-- zipped CSV, and netCDF.
local FLUXNET_FILTERS = "Flux-site files (*.csv, *.csv.gz, *.zip, *.nc)|*.csv;*.CSV;*.gz;*.GZ;*.zip;*.ZIP;*.nc;*.NC|" ..
                        "All files|*"
-- Lines the log shows; the whole console stays in the run's log file.
local LOG_LINES = 400

local page = app.book:add("Site and run", 1)
app.sitePage = page
local column = ui.margins(page)

local fp, fs = ui.box(page, "Forcing", 120)
c.forcingPath = fp:textbox("(none chosen)", "readonly")
local row = ui.row(fp, fs, "File", c.forcingPath, true)
row:add(8, 0)
row:add(ui.button(fp, "&Open forcing...", function() app.chooseForcing() end), "alignvertical")
row:add(6, 0)
row:add(ui.button(fp, "Convert F&LUXNET file...", function() app.chooseFluxnet() end), "alignvertical")
fs:add(0, 6)
c.recent = fp:combobox({}, 0)
ui.row(fp, fs, "Recent", c.recent, true)
fs:add(0, 6)
c.forcingInfo = fp:statictext("Choose a canopia forcing file, or a FLUXNET half-hourly or hourly CSV file to convert.", -1)
fs:add(c.forcingInfo, "expand")
column:add(fp, "expand")
column:add(0, 10)

local dp, ds = ui.box(page, "Run folder (parameter files, and one folder per run under runs/)", 92)
c.folderPath = dp:textbox("(none chosen)", "readonly")
row = ui.row(dp, ds, "Folder", c.folderPath, true)
row:add(8, 0)
row:add(ui.button(dp, "Open run fol&der...", function() app.chooseFolder() end), "alignvertical")
ds:add(0, 6)
c.folderInfo = dp:statictext("Choose a folder for this site: its parameter files are kept there.", -1)
ds:add(c.folderInfo, "expand")
column:add(dp, "expand")
column:add(0, 10)

local rp, rs = ui.box(page, "Run", 200)
row = rs:sizer("horbox", "expand", 0)
c.runButton = ui.button(rp, "Run &canopia", function() app.startRun() end)
row:add(c.runButton, "alignvertical")
row:add(8, 0)
c.stopButton = ui.button(rp, "S&top", function() app.stopRun() end)
c.stopButton:disable()
row:add(c.stopButton, "alignvertical")
row:add(12, 0)
c.progress = rp:gauge(100)
row:add(c.progress, "expand|alignvertical", 1)
rs:add(0, 4)
c.progressText = rp:statictext("No run yet.", -1)
rs:add(c.progressText, "expand")
rs:add(0, 6)
rs:add(rp:statictext("Log: what canopia-lab and canopia say, as they say it", -1))
c.console = rp:textbox("", "multiline|readonly")
c.console:font({0, 75, "", 10, 90, 0, 90})
rs:add(c.console, "expand", 1)
column:add(rp, "expand", 1)
column:add(0, 10)

app.onShow[app.PAGE.SITE] = function() c.runButton:focus() end

-- ---- The log -----------------------------------------------------------------

local log = {lines = {}, progress = nil, changed = false}

local function clearLog()
    log.lines, log.progress, log.changed = {}, nil, false
    c.console:set("")
end

local function logLine(text, progress)
    if progress then
        log.progress = text
    else
        log.lines[#log.lines + 1] = text
        log.progress = nil
        if #log.lines > LOG_LINES * 2 then
            local kept = {}
            table.move(log.lines, #log.lines - LOG_LINES + 1, #log.lines, 1, kept)
            log.lines = kept
        end
    end
    log.changed = true
end

-- The log is redrawn at most once a tick, showing its last lines.
local function showLog()
    if not log.changed then return end
    log.changed = false
    local first = math.max(1, #log.lines - LOG_LINES + 1)
    local text = table.concat(log.lines, "\n", first)
    if log.progress and log.progress ~= "" then text = text .. "\n" .. log.progress end
    c.console:set(text)
end
app.logLine = logLine
app.clearLog = clearLog

-- ---- Forcing -----------------------------------------------------------------

-- Seconds between the first two records (day, hour, minute), or nil.
local function forcingInterval(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local times = {}
    for line in f:lines() do
        if line:sub(1, 1) ~= "#" then
            local d, h, m = line:match("^%s*([%d.]+)[%s,]+([%d.]+)[%s,]+([%d.]+)")
            if d then times[#times + 1] = ((tonumber(d) * 24 + tonumber(h)) * 60 + tonumber(m)) * 60 end
            if #times == 2 then break end
        end
    end
    f:close()
    if #times < 2 or times[2] <= times[1] then return nil end
    return math.floor(times[2] - times[1] + 0.5)
end

-- Usual time steps (s) that divide the forcing's interval.
local USUAL_STEPS = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1800, 3600}
function app.allowedSteps(interval)
    local out = {}
    for _, dt in ipairs(USUAL_STEPS) do
        if dt <= interval and interval % dt == 0 then out[#out + 1] = tostring(dt) end
    end
    return table.concat(out, ", ")
end

local function showRecent(list)
    state.recent = list
    c.recent:set(#list > 0 and list or {"(no recent forcing)"}, 0)
end

-- Makes `path` the forcing (with the observations beside it, when it is a
-- converted file). Returns true, or nil after telling the user why not.
local function useForcing(path, observations, keepLog)
    local kind = tables.fluxSiteKind(path)
    if kind then
        return app.problem(files.basename(path) .. " is a flux-site file (" .. kind .. "), not a canopia forcing: " ..
                           "convert it first (File > Convert FLUXNET file, Ctrl+T).")
    end
    local summary, err = tables.forcingSummary(path)
    if not summary then return app.problem(err) end
    if not observations then
        local beside = files.join(files.dirname(path), "observations.csv")
        if files.exists(beside) then observations = beside end
    end
    -- What the log and the progress said belonged to the forcing before.
    if not jobs.busy() and not keepLog then
        clearLog()
        c.progress:set(0)
        c.progressText:set("No run yet with this forcing.")
    end
    state.forcing, state.summary, state.observations = path, summary, observations
    state.interval = forcingInterval(path)
    c.forcingPath:set(path)
    c.forcingInfo:set(tables.describeForcing(summary) ..
                      (state.interval and string.format("; one record every %d s", state.interval) or "") ..
                      (observations and ("; observations of H and LE from " .. files.basename(observations)) or "") .. ".")
    showRecent(app.recent.add("forcings", path))
    app.settings.set("forcing", path)
    app.settings.set("observations", observations)
    app.showChoice()
    app.say("Forcing: " .. files.basename(path) .. " (" .. summary.records .. " records).")
    return true
end

function app.chooseForcing(path)
    path = path or app.choosePath("open", "forcing", "Open a forcing", FORCING_FILTERS)
    if not path then return app.say("No forcing chosen.") end
    useForcing(path)
end

-- Each list hears its own choices: a "combo" handler is told the window it
-- was attached to, so one attached to the list itself needs no telling
-- lists apart.
function onRecent()
    local chosen = c.recent:get()
    if not state.recent or chosen == state.forcing then return end
    if files.exists(chosen) then return useForcing(chosen) end
    showRecent(app.recent.read("forcings"))
    app.problem("The forcing " .. chosen .. " is gone; the recent list shows the ones that exist.")
end
c.recent:push("onRecent", "combo")
-- The keyboard's way to the list (Alt+Down opens it).
function app.showRecent()
    app.book:select(app.PAGE.SITE)
    c.recent:focus()
    app.say("Recent forcings: Alt+Down opens the list.")
end
showRecent(app.recent.read("forcings"))

function app.chooseFluxnet(path)
    if not state.folder then return app.problem("Choose a run folder first: the converted forcing is written into it.") end
    path = path or app.choosePath("open", "fluxnet", "Convert a FLUXNET file", FLUXNET_FILTERS)
    if not path then return app.say("No FLUXNET file chosen.") end
    if not files.exists(app.LAB) then return app.problem("canopia-lab is missing (" .. app.LAB .. "): it converts FLUXNET files.") end
    local name = files.basename(path):gsub("%.[gG][zZ]$", ""):gsub("%.[^.]*$", "")
    local prepared = files.join(state.folder, "prepared")
    local out = files.join(prepared, name)
    local words = {app.LAB, "prepare", path, "-o", out}
    if files.exists(files.join(out, "forcing.txt")) then
        if app.ask("A conversion of " .. name .. " is in " .. out .. " already. Replace it?", "yesno", "yes") ~= "yes" then
            return app.say("Nothing converted; " .. out .. " stays.")
        end
        words[#words + 1] = "--force"
    end
    local problem = app.unwritable(state.folder)
    if problem then return app.problem(problem) end
    clearLog()
    local ok, err = jobs.start{
        name = "the conversion of " .. files.basename(path),
        script = shell.words(table.unpack(words)),
        log = out .. ".log", status = out .. ".status",
        onLine = function(_, text, progress) logLine(text, progress) end,
        onDone = function(job, code, console)
            app.setBusy(false)
            if code ~= 0 then
                -- A failed conversion leaves nothing behind: its console is in the log box.
                os.remove(job.log)
                os.remove(job.status)
                os.remove(out)
                os.remove(prepared)
                c.progressText:set(job.stopped and "Conversion stopped." or "Conversion failed.")
                if job.stopped then return app.say("The conversion was stopped.") end
                return app.problem("The FLUXNET file could not be converted: " ..
                                   (jobs.failure(console) or "canopia-lab ended with status " .. code))
            end
            if useForcing(files.join(out, "forcing.txt"), files.join(out, "observations.csv"), true) then
                c.progress:set(100)
                c.progressText:set("Converted into " .. out .. ".")
            end
        end,
    }
    if not ok then return app.problem(err) end
    app.setBusy(true)
    c.progressText:set("Converting " .. files.basename(path) .. " with canopia-lab...")
    app.say("Converting " .. files.basename(path) .. " with canopia-lab...")
end

-- ---- Run folder --------------------------------------------------------------

-- The names in a folder (hidden ones too), or nil.
local function entries(path)
    local ok, pipe = pcall(io.popen, "ls -1A -- " .. shell.quote(path) .. " 2>/dev/null")
    if not ok or not pipe then return nil end
    local names = {}
    for line in pipe:lines() do names[#names + 1] = line end
    pipe:close()
    return names
end

-- A sentence when nothing can be written into `folder` (read-only, or not
-- ours), nil when it can: found by making and removing a file there.
function app.unwritable(folder)
    local probe = files.join(folder, string.format(".canopia-desktop-%d-%d", os.time(), math.random(1, 1e9)))
    local f, err = io.open(probe, "wb")
    if f then
        f:close()
        os.remove(probe)
        return nil
    end
    local reason = tostring(err):match(": ([^:]+)$") or tostring(err)
    return "The folder " .. folder .. " cannot be written (" .. reason:lower() .. "): choose another folder, or " ..
           "save the parameters elsewhere (File > Save parameters elsewhere, Ctrl+Shift+S)."
end

-- Makes `folder` the run folder: only now do the boxes, the parameters and
-- the run list change, so a folder refused on the way leaves the screen as
-- it was.
local function adopt(folder, count, params, unreadable, reading)
    state.folder = folder
    app.settings.set("folder", folder)
    c.folderPath:set(folder)
    app.parametersReady(count, params, unreadable, reading)
    app.refreshRuns()
    app.showChoice()
end

app.useFolder = adopt

-- Copies the parameter files of `params` (a converted site's) into `folder`.
local function copySiteParameters(folder, params)
    local copied = 0
    for _, comp in ipairs(app.COMPONENTS) do
        local text = files.read(files.join(params, comp.base .. ".par"))
        if text then
            local ok, err = files.write(files.join(folder, comp.base .. ".par"), text)
            if not ok then return app.problem("The site's parameters could not be copied into " .. folder .. ": " .. err) end
            copied = copied + 1
        end
    end
    adopt(folder, app.loadParameters(folder))
    app.say("Run folder " .. folder .. ": " .. copied .. " parameter files from " .. params ..
            " (made by the conversion from the site's metadata) over canopia's defaults.")
end

-- A first quick run of canopia on two records writes every parameter file
-- with its defaults; they are copied into the folder.
-- With `siteParams` (a converted site's params/), its files then replace
-- the defaults they cover.
local function writeDefaults(folder, siteParams)
    if not files.exists(app.CANOPIA) then
        return app.problem("canopia is not built (" .. app.CANOPIA .. "). Start canopia-desktop, which builds it, " ..
                           "or build the target canopia.")
    end
    local work = files.join(folder, ".canopia-defaults")
    local forcing = work .. ".txt"
    local ok, err = files.write(forcing, "1 0 0 10 0.5 1 0 300 0 100 400\n1 0 30 10 0.5 1 0 300 0 100 400\n")
    if not ok then return app.problem("The folder " .. folder .. " cannot be written: " .. err .. " The run folder stays " ..
                                      (state.folder or "unchosen") .. ".") end
    local q = shell.quote
    local script = "rm -rf " .. q(work) .. " && mkdir " .. q(work) .. " && " .. q(app.CANOPIA) .. " " .. q(forcing) ..
                   " " .. q(work .. "/") .. " > /dev/null && cp " .. q(work) .. "/*.par " .. q(folder) .. "/ && rm -rf " ..
                   q(work) .. " " .. q(forcing)
    ok, err = jobs.start{
        name = "writing the default parameters", script = script,
        log = work .. ".log", status = work .. ".status",
        onDone = function(job, code, console)
            app.setBusy(false)
            os.remove(job.log)
            os.remove(job.status)
            if code ~= 0 then
                os.remove(forcing)
                return app.problem("The default parameters could not be written into " .. folder .. ": " ..
                                   (jobs.lastMessage(console) or "canopia ended with status " .. code))
            end
            if siteParams then return copySiteParameters(folder, siteParams) end
            adopt(folder, app.loadParameters(folder))
            app.say("Default parameters written into " .. folder .. ".")
        end,
    }
    if not ok then return app.problem(err) end
    app.setBusy(true)
    app.say("Writing the default parameters...")
end

function app.chooseFolder(path)
    if jobs.busy() then return app.problem("Wait for " .. jobs.current.name .. " to end before changing the run folder.") end
    path = path or app.choosePath("folder", "folder", "Choose the run folder")
    if not path then return app.say("No run folder chosen.") end
    if not files.isFolder(path) then return app.problem("The run folder " .. path .. " cannot be opened.") end
    local folder = path:gsub("(.)/+$", "%1")
    if app.unsaved() and folder ~= state.folder then
        local answer = app.ask("Some parameters of " .. state.folder .. " were changed and not saved. Save them first?",
                               "yesnocancel", "no")
        if answer == "cancel" then return app.say("The run folder stays " .. state.folder .. ".") end
        if answer == "yes" and not app.saveParameters() then return end
    end
    local count, params, unreadable, reading = app.loadParameters(folder)
    local readOnly = app.unwritable(folder)
    if count > 0 then
        adopt(folder, count, params, unreadable, reading)
        if unreadable then return end
        if readOnly then
            return app.problem("The run folder " .. folder .. " is read-only: its parameters and runs can be looked at, " ..
                               "but not run or saved there. Save the parameters elsewhere (Ctrl+Shift+S) to run them.")
        end
        return app.say("Run folder " .. folder .. " (" .. count .. " parameter files).")
    end
    if readOnly then return app.problem(readOnly) end
    -- A converted forcing brings the parameters prepare made of the site's
    -- metadata (params/ beside it): those, rather than canopia's defaults.
    local siteParams = state.forcing and files.join(files.dirname(state.forcing), "params")
    if siteParams and not files.exists(files.join(siteParams, "site.par")) then siteParams = nil end
    local others = entries(folder) or {}
    if #others > 0 then
        local what = siteParams and "the site's parameter files from " .. siteParams or
                     string.format("canopia's %d default parameter files", #app.COMPONENTS)
        local answer = app.ask(string.format("The folder %s holds %s and no canopia parameter files.\n\n" ..
                                             "Write %s into it?", folder,
                                             #others == 1 and "another file" or #others .. " other files or folders",
                                             what), "yesno", "no")
        if answer ~= "yes" then
            return app.say("Nothing written into " .. folder .. "; the run folder stays " .. (state.folder or "unchosen") .. ".")
        end
    end
    writeDefaults(folder, siteParams)
end

-- ---- Runs --------------------------------------------------------------------

-- While a job goes: Run disabled, Stop enabled.
function app.setBusy(on)
    if on then
        c.runButton:disable()
        c.stopButton:enable()
    else
        c.runButton:enable()
        c.stopButton:disable()
    end
    app.menubar:enable(app.ID.RUN, on and 0 or 1)
    app.menubar:enable(app.ID.STOP, on and 1 or 0)
    if app.showTools then app.showTools(on) end
end

-- A run of an earlier window can be stopped from here too.
function app.setStoppable(on)
    if jobs.busy() then return end
    if on then c.stopButton:enable() else c.stopButton:disable() end
    app.menubar:enable(app.ID.STOP, on and 1 or 0)
end

local function runProgress(job)
    local rows = tables.countRows(files.join(app.runFolder(job.run), "site.csv"), job.rows)
    local total = math.max(state.summary.records - 1, 1)
    local percent = math.min(100, math.floor(rows * 100 / total))
    c.progress:set(percent)
    local text = string.format("Run %s: %d of %d records (%d %%)", job.run, rows, total, percent)
    if rows >= total then text = "Run " .. job.run .. ": writing the report..." end
    c.progressText:set(text)
end

-- Adds what the user needs to mend a failure canopia only names.
function app.explain(message)
    if message and message:find("data interval and dt not compatible", 1, true) and state.interval then
        return message .. " The forcing has a record every " .. state.interval .. " s; the time step _dt (Site, " ..
               "site.par) must divide it: " .. app.allowedSteps(state.interval) .. "."
    end
    return message
end

-- The time step must divide the forcing's interval: said before a run
-- starts rather than after canopia refuses.
function app.stepProblem()
    local site = state.params.site
    local dt = site and tonumber(app.paramfiles.value(site, "_dt") or "")
    if not dt or dt <= 0 or not state.interval or dt ~= math.floor(dt) then return nil end
    if state.interval % dt == 0 then return nil end
    return string.format("The time step _dt %d s does not divide the forcing's interval of %d s. Choose one of: %s " ..
                         "(Parameters, Site).", dt, state.interval, app.allowedSteps(state.interval))
end

function app.startRun()
    if jobs.busy() then return app.problem(jobs.current.name .. " is going: wait for it to end, or stop it.") end
    if not state.folder then return app.problem("Choose a run folder first (Ctrl+D).") end
    if not state.forcing then return app.problem("Choose a forcing file first (Ctrl+O).") end
    if not files.exists(app.LAB) then return app.problem("canopia-lab is missing (" .. app.LAB .. "): it runs canopia.") end
    local readOnly = app.unwritable(state.folder)
    if readOnly then return app.problem(readOnly) end
    -- Checked before anything is saved: a refused value never reaches the file.
    local ok, err = app.collectGrid()
    if ok then ok, err = app.collectLai() end
    if not ok then return app.problem(err) end
    local refused = app.refusedValue() or app.stepProblem()
    if refused then return app.problem(refused) end
    if not app.saveParameters() then return end
    local name = "run-" .. os.date("%Y%m%d-%H%M%S")
    local suffix = 1
    while files.exists(app.runFolder(name)) or files.exists(app.runStatus(name)) do
        suffix = suffix + 1
        name = "run-" .. os.date("%Y%m%d-%H%M%S") .. "-" .. suffix
    end
    local out = app.runFolder(name)
    local observed = state.observations and {"--observations", state.observations} or {}
    local script = shell.words(app.LAB, "run", state.forcing, "-o", out, "--params", state.folder, "--canopia", app.CANOPIA,
                               table.unpack(observed))
    -- The report needs observations: field 12 of the forcing or a file.
    -- canopia-lab run may write it itself; otherwise it is asked for.
    if state.observations or state.summary.observed > 0 then
        script = script .. " && { test -e " .. shell.quote(out .. "/report.html") .. " || " ..
                 shell.words(app.LAB, "report", out, "--forcing", state.forcing, table.unpack(observed)) .. "; }"
    end
    clearLog()
    -- The run's notes beside it are written before the job makes its folder.
    if not files.isFolder(app.runsFolder()) then os.execute("mkdir -p -- " .. shell.quote(app.runsFolder())) end
    local ok, err = jobs.start{
        name = "run " .. name, run = name, rows = {},
        script = script,
        log = app.runLog(name), status = app.runStatus(name), pidFile = app.runPid(name),
        onLine = function(_, text, progress) logLine(text, progress) end,
        onDone = function(job, code, console)
            app.setBusy(false)
            showLog()
            app.refreshRuns(job.run)
            if job.stopped then
                c.progressText:set("Run " .. job.run .. " stopped.")
                return app.say("Run " .. job.run .. " stopped; what it wrote so far is in " .. app.runFolder(job.run) .. ".")
            end
            if code ~= 0 then
                c.progress:set(0)
                c.progressText:set("Run " .. job.run .. " failed.")
                return app.problem("Run " .. job.run .. " failed: " ..
                                   (app.explain(jobs.failure(console)) or "canopia-lab ended with status " .. code))
            end
            c.progress:set(100)
            c.progressText:set("Run " .. job.run .. " finished.")
            app.book:select(app.PAGE.RESULTS)
            c.results:select(0)
            app.say("Run " .. job.run .. " finished.")
        end,
    }
    if not ok then return app.problem(err) end
    -- Noted now, not at the end: a run that outlives this window is still
    -- known by its forcing and period.
    app.noteRun(name)
    app.setBusy(true)
    c.progress:set(0)
    c.progressText:set("Run " .. name .. " is starting...")
    app.say("Run " .. name .. " started.")
    return name
end

function app.stopRun()
    if not jobs.busy() then
        local other = state.run and app.runningElsewhere(state.run)
        if other and jobs.stopOther(app.runPid(state.run), app.runStatus(state.run)) then
            app.watchRun(state.run)
            return app.say("Stopping run " .. state.run .. " (started by an earlier window)...")
        end
        return app.say("Nothing is running.")
    end
    if jobs.stop() then
        c.progressText:set("Stopping " .. jobs.current.name .. "...")
        app.say("Stopping " .. jobs.current.name .. "...")
    end
end

app.tickers[#app.tickers + 1] = function()
    local job = jobs.current
    if job and job.run then runProgress(job) end
    showLog()
end

app.setBusy(false)

-- The session left last time: its run folder (when it still holds parameter
-- files) and its forcing, put back once the window is up, so start-up is
-- not slowed by reading them.
function app.restoreSession()
    local settings = app.settings
    local folder = settings.folder("folder")
    if folder then
        local count, params, unreadable, reading = app.loadParameters(folder)
        if count > 0 then
            adopt(folder, count, params, unreadable, reading)
            app.say("Run folder " .. folder .. " (" .. count .. " parameter files), as last time.")
        end
    end
    local forcing = settings.file("forcing")
    if forcing and useForcing(forcing, settings.file("observations")) then
        app.say("Forcing: " .. files.basename(forcing) .. " (" .. state.summary.records .. " records), as last time.")
    end
end
