-- The Ensemble page: `canopia-lab benchmark SITES.csv` (the model against
-- empirical benchmarks, site by site) or `canopia-lab ensemble MEMBERS.csv`
-- (one scored run per member), started as a job like the Calibrate page's,
-- its output streamed; then its tables in a grid and its page in the HTML
-- view. A benchmark with a site that failed still reports the others: the
-- failed sites' reasons are shown with them.
local app = ...
local ui, files, shell, jobs, tables, state = app.ui, app.files, app.shell, app.jobs, app.tables, app.state
local c = app.controls
local settings = app.settings

-- What can be run: the command, the CSV it reads, its tables and its page.
local KINDS = {
    {command = "benchmark", label = "benchmark: the model against benchmarks, site by site (SITES.csv)",
     examples = {"examples/benchmark/sites.csv"}, unit = "site", page = "benchmark.html",
     views = {{"Wins per flux and metric (summary.csv)", "wins"}, {"Site states (site-runs.csv)", "sites"}}},
    {command = "ensemble", label = "ensemble: one scored run per member (MEMBERS.csv)",
     examples = {}, unit = "member", page = nil,
     views = {{"Members' scores (ensemble.csv)", "members"}}},
}
local A_FILE = "(a CSV file...)"

local page = app.book:add("Ensemble", 0)
local column = ui.margins(page)

local kindNames = {}
for i, kind in ipairs(KINDS) do kindNames[i] = kind.label end

local row = column:sizer("horbox", "expand", 0)
row:add(page:statictext("Run", -1), "alignvertical")
row:add(6, 0)
c.ensKind = ui.wide(row, page:combobox(kindNames, 0), 400)
row:add(14, 0)
row:add(page:statictext("CSV", -1), "alignvertical")
row:add(6, 0)
c.ensCsv = ui.wide(row, page:combobox({A_FILE}, 0), 380, "expand")
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
c.ensOut = ui.field(page, row, "Output folder", page:textbox("", 280))
row:add(6, 0)
row:add(ui.button(page, "Ch&oose...", function() app.chooseEnsembleOut() end), "alignvertical")
c.ensStep = ui.field(page, row, "Step (s)", page:textbox("", "right", 70), 14)
c.ensWorkers = ui.field(page, row, "Workers", page:textbox("2", "right", 50), 14)
row:add(14, 0)
c.ensReport = ui.checkbox(page, "Report each &member", false, function() end)
row:add(c.ensReport, "alignvertical")
column:add(0, 6)
column:add(page:statictext("Output folder empty: a new one in the run folder's studies/. Step empty: each " ..
                           "site's or member's own.", -1), "expand")
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
c.ensButton = ui.button(page, "&Start", function() app.runEnsemble() end)
row:add(c.ensButton, "alignvertical")
row:add(12, 0)
c.ensProgress = page:gauge(100)
row:add(c.ensProgress, "expand|alignvertical", 1)
column:add(0, 4)
c.ensInfo = page:statictext("Choose what to run and its CSV, then Start.", -1)
column:add(c.ensInfo, "expand")
column:add(0, 6)
row = column:sizer("horbox", "expand", 0)
row:add(page:statictext("Show", -1), "alignvertical")
row:add(6, 0)
c.ensView = ui.wide(row, page:combobox({KINDS[1].views[1][1], KINDS[1].views[2][1]}, 0), 320)

c.ensResults = page:notebook()
local tablePage = c.ensResults:add("Table", 1)
c.ensGrid = tablePage:grid(0, 1)
c.ensGrid:disable()
c.ensGrid:label(0, "")
tablePage:sizer("verbox"):add(c.ensGrid, "expand", 1)
local htmlPage = c.ensResults:add("Page", 0)
c.ensPage = htmlPage:html()
c.ensPage:font(7.5)
htmlPage:sizer("verbox"):add(wxcast(c.ensPage), "expand", 1)
column:add(0, 6)
column:add(wxcast(c.ensResults), "expand", 1)
column:add(0, 6)
c.ensLog = page:textbox("", "multiline|readonly")
c.ensLog:font({0, 75, "", 9, 90, 0, 90})
wxcast(c.ensLog):size(-1, 120)
column:add(c.ensLog, "expand|minsize", 0)
column:add(0, 10)

-- ---- Choices -----------------------------------------------------------------

local function kindOf(text)
    for _, kind in ipairs(KINDS) do
        if text == kind.label or text:match("^%s*(%a+)") == kind.command then return kind end
    end
    return nil
end

-- The CSVs offered for the kind: its examples that exist, files chosen
-- before, and the way to another file. Filled when the page is first shown.
local csvPaths, csvNames = {}, {A_FILE}
local chosenCsvs = {} -- command -> paths chosen this session
local listedKind
local function listCsvs(kind, selected)
    csvPaths, csvNames = {}, {}
    for _, example in ipairs(kind.examples) do
        local path = files.join(app.root, example)
        if files.exists(path) then
            csvPaths[#csvPaths + 1] = path
            csvNames[#csvNames + 1] = example
        end
    end
    local remembered = settings.file(kind.command .. ".csv")
    local extra = {}
    if remembered then extra[1] = remembered end
    for _, p in ipairs(chosenCsvs[kind.command] or {}) do extra[#extra + 1] = p end
    for _, p in ipairs(extra) do
        local known = false
        for _, q in ipairs(csvPaths) do known = known or q == p end
        if not known then
            csvPaths[#csvPaths + 1] = p
            csvNames[#csvNames + 1] = p
        end
    end
    csvNames[#csvNames + 1] = A_FILE
    local index = 0
    for i, p in ipairs(csvPaths) do if p == (selected or remembered) then index = i - 1 end end
    c.ensCsv:set(csvNames, index)
    listedKind = kind
end

local function showViews(kind, index)
    local names = {}
    for i, v in ipairs(kind.views) do names[i] = v[1] end
    c.ensView:set(names, index or 0)
end

local function chosenKind() return kindOf(c.ensKind:get()) end

local function chosenCsv()
    local name = c.ensCsv:get()
    for i, n in ipairs(csvNames) do if n == name and csvPaths[i] then return csvPaths[i] end end
    name = name:gsub("^%s+", ""):gsub("%s+$", "")
    if name:sub(1, 1) == "/" then return name end
    if name ~= "" and name ~= A_FILE and files.exists(files.join(app.root, name)) then
        return files.join(app.root, name)
    end
    return nil
end

local restored = false
app.onShow[app.PAGE.ENSEMBLE] = function()
    if not restored then
        restored = true
        local kind = kindOf(settings.get("ensemble.kind") or "") or KINDS[1]
        c.ensKind:set(kindNames, kind == KINDS[1] and 0 or 1)
        c.ensOut:set(settings.get("ensemble.out") or "")
        c.ensStep:set(settings.get("ensemble.step") or "")
        c.ensWorkers:set(settings.get("ensemble.workers") or "2")
        listCsvs(kind)
        showViews(kind)
    end
    c.ensKind:focus()
end

function onEnsKind()
    local kind = chosenKind()
    if kind and kind ~= listedKind then
        listCsvs(kind)
        showViews(kind)
    end
end
c.ensKind:push("onEnsKind", "combo")

function onEnsCsv()
    if c.ensCsv:get() ~= A_FILE then return end
    local kind = chosenKind() or KINDS[1]
    local path = app.choosePath("open", "ensemble", "Choose the " .. kind.command .. "'s CSV",
                                "CSV files (*.csv)|*.csv|All files|*")
    if path then
        chosenCsvs[kind.command] = chosenCsvs[kind.command] or {}
        table.insert(chosenCsvs[kind.command], path)
    end
    listCsvs(kind, path)
end
c.ensCsv:push("onEnsCsv", "combo")

function app.chooseEnsembleOut()
    local path = app.choosePath("folder", "ensembleOut", "Choose the output folder")
    if path then c.ensOut:set(path) end
end

-- ---- Results -----------------------------------------------------------------

local gridView = {}
local shown = {} -- the last run: {kind, out}

local function fill(header, rows)
    local grid = c.ensGrid
    if grid:cols() < #header then grid:cols(#header) end
    -- Each column as wide as its longest cell (a failed site's reason the
    -- widest), within bounds; columns a former table needed are hidden.
    for col = 0, grid:cols() - 1 do
        local name = header[col + 1]
        grid:label(col, name or "")
        local longest = name and #name or 0
        for _, cells in ipairs(rows) do longest = math.max(longest, #(cells[col + 1] or "")) end
        grid:width(col, name and math.max(60, math.min(600, 8 * longest + 16)) or 0)
    end
    ui.fitRows(grid, gridView, #rows)
    for r, cells in ipairs(rows) do
        for col = 1, grid:cols() do grid:__set(r - 1, col - 1, (cells[col] or ""):gsub("%s*\n%s*", " ")) end
    end
end

local function columnOf(csv, name)
    for i, h in ipairs(csv.header) do if h == name then return i end end
    return nil
end

local READERS = {
    wins = function(out)
        local csv, err = tables.readQuotedCsv(files.join(out, "summary.csv"))
        if not csv then return nil, err end
        return tables.winsTable(csv)
    end,
    sites = function(out) return tables.readQuotedCsv(files.join(out, "site-runs.csv")) end,
    members = function(out) return tables.readQuotedCsv(files.join(out, "ensemble.csv")) end,
}

-- Shows the table chosen in Show for the last run; returns its row count
-- or nil and why nothing is shown.
local function showTable(view)
    if not shown.out then return nil end
    local t, err = READERS[view](shown.out)
    if not t then
        fill({"note"}, {{err}})
        return nil, err
    end
    fill(t.header, t.rows)
    return #t.rows
end

local function chosenView()
    local kind = shown.kind or chosenKind() or KINDS[1]
    local name = c.ensView:get()
    for _, v in ipairs(kind.views) do if v[1] == name then return v[2] end end
    return kind.views[1][2]
end

function onEnsView()
    if shown.out then showTable(chosenView()) end
end
c.ensView:push("onEnsView", "combo")

local function escapeHtml(text)
    return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"))
end

-- The run's own page; an ensemble has none but its plot, shown on a page
-- written beside its results.
local function showPage(kind, out)
    local path = kind.page and files.join(out, kind.page)
    if not path then
        path = files.join(out, ".ensemble-view.html")
        local body = files.exists(files.join(out, "ensemble.png")) and '<p><img src="ensemble.png"></p>' or
                     "<p>No ensemble.png was written.</p>"
        files.write(path, '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">' ..
                          "</head><body><h2>Ensemble " .. escapeHtml(files.basename(out)) .. "</h2>" .. body ..
                          "</body></html>")
    end
    if files.exists(path) then c.ensPage:load(path) end
end

-- The failed sites of a benchmark, "name: reason" each.
local function failedSites(out)
    local csv = tables.readQuotedCsv(files.join(out, "site-runs.csv"))
    if not csv then return {} end
    local site, stateAt, message = columnOf(csv, "site"), columnOf(csv, "state"), columnOf(csv, "message")
    local out_ = {}
    if not (site and stateAt) then return out_ end
    for _, cells in ipairs(csv.rows) do
        if cells[stateAt] ~= "COMPLETE" then
            out_[#out_ + 1] = cells[site] .. ": " .. (message and cells[message] or cells[stateAt])
        end
    end
    return out_
end

-- ---- Running -----------------------------------------------------------------

local function wholeNumber(text, low)
    local n = tonumber(text)
    return n and n >= low and n == math.floor(n) and n or nil
end

-- The names listed in a sites or members CSV (the started ones are counted
-- by their folders under the output).
local function listedNames(csvPath)
    local csv = tables.readQuotedCsv(csvPath)
    local at = csv and columnOf(csv, "name")
    local names = {}
    if at then for _, cells in ipairs(csv.rows) do names[#names + 1] = cells[at] end end
    return names
end

local progress -- {out, names, unit, started} while a run goes

local function showProgress()
    if not progress then return end
    local started = 0
    for _, name in ipairs(progress.names) do
        if name ~= "" and files.isFolder(files.join(progress.out, name)) then started = started + 1 end
    end
    local total = #progress.names
    if total > 0 then c.ensProgress:set(math.floor(started * 90 / total)) end
    c.ensInfo:set(string.format("%s: %d of %d %ss started, %d s...", progress.command, started, total,
                                progress.unit, os.time() - progress.began))
end
app.tickers[#app.tickers + 1] = showProgress

function app.runEnsemble()
    if jobs.busy() then return app.problem(jobs.current.name .. " is going: wait for it to end, or stop it.") end
    local kind = chosenKind()
    if not kind then return app.problem("Run: choose benchmark or ensemble.") end
    -- A kind typed by its command's name is shown by its label.
    if c.ensKind:get() ~= kind.label then c.ensKind:set(kindNames, kind == KINDS[1] and 0 or 1) end
    local csv = chosenCsv()
    if not csv or not files.exists(csv) then return app.problem("Choose the " .. kind.command .. "'s CSV file.") end
    local workers = wholeNumber(c.ensWorkers:get(), 1)
    if not workers then return app.problem("Workers: a whole number from 1.") end
    local step = c.ensStep:get():gsub("%s", "")
    if step ~= "" and not wholeNumber(step, 1) then return app.problem("Step: a whole number of seconds, or empty.") end
    local out = c.ensOut:get():gsub("^%s+", ""):gsub("%s+$", "")
    if out == "" then
        if not state.folder then
            return app.problem("Choose an output folder, or a run folder (Ctrl+D) to hold it under studies/.")
        end
        out = files.join(files.join(state.folder, "studies"), kind.command .. "-" .. os.date("%Y%m%d-%H%M%S"))
    elseif out:sub(1, 1) ~= "/" then
        return app.problem("Output folder: a whole path (beginning with /).")
    end
    local parent = files.dirname(out)
    if files.isFolder(parent) then
        local readOnly = app.unwritable(parent)
        if readOnly then return app.problem(readOnly) end
    end
    settings.set("ensemble.kind", kind.command)
    settings.set(kind.command .. ".csv", csv)
    settings.set("ensemble.out", c.ensOut:get())
    settings.set("ensemble.step", step)
    settings.set("ensemble.workers", tostring(workers))

    local words = {app.LAB, kind.command, csv, "-o", out, "--workers", tostring(workers), "--canopia", app.CANOPIA}
    if step ~= "" then
        words[#words + 1] = "--dt"
        words[#words + 1] = step
    end
    if kind.command == "ensemble" and c.ensReport:get() == 1 then words[#words + 1] = "--report" end
    local log = jobs.tail(c.ensLog)
    log.clear()
    local name = "the " .. kind.command .. " " .. files.basename(out)
    local ok, err = jobs.start{
        name = name,
        script = shell.words(table.unpack(words)), log = out .. ".log", status = out .. ".status",
        onLine = function(_, text, isProgress) if not isProgress then log.add(text) end end,
        onDone = function(job, code, console)
            progress = nil
            app.setBusy(false)
            if job.stopped then
                c.ensInfo:set("The " .. kind.command .. " was stopped.")
                return app.say("The " .. kind.command .. " " .. files.basename(out) .. " was stopped.")
            end
            local failed, count = {}, nil
            -- A run refused before it began (a mistake in its CSV, say) wrote no tables.
            if files.isFolder(out) then
                shown = {kind = kind, out = out}
                failed = kind.command == "benchmark" and failedSites(out) or {}
                -- With failed sites their states come first: the reasons are what to read.
                local viewIndex = (#failed > 0 and #kind.views > 1) and 1 or 0
                showViews(kind, viewIndex)
                count = showTable(kind.views[viewIndex + 1][2])
                showPage(kind, out)
            end
            c.ensProgress:set(count and 100 or 0)
            if code ~= 0 then
                -- A benchmark goes on past a failed site: its reasons, not the last line said.
                local why = #failed > 0 and (#failed .. " failed: " .. table.concat(failed, "\n")) or
                            jobs.failure(console) or ("status " .. code)
                c.ensInfo:set("The " .. kind.command .. " failed: " .. why:gsub("\n", "; "))
                return app.problem("The " .. kind.command .. " failed: " .. why)
            end
            c.ensInfo:set("Done: " .. (count or 0) .. " rows from " .. out .. ".")
            app.say("The " .. kind.command .. " " .. files.basename(out) .. " ended: " .. (count or 0) ..
                    " rows shown.")
        end,
    }
    if not ok then return app.problem(err) end
    progress = {out = out, names = listedNames(csv), unit = kind.unit, command = kind.command, began = os.time()}
    app.setBusy(true)
    c.ensProgress:set(0)
    showProgress()
    app.say("The " .. kind.command .. " " .. files.basename(out) .. " started.")
end
