-- The Results page: the runs of the folder (failed and stopped ones
-- marked), a run's report and site table, and two runs compared: their
-- parameter differences, a warning when they cover different periods, and
-- their statistics side by side.
local app = ...
local ui, files, paramfiles, tables, jobs, state = app.ui, app.files, app.paramfiles, app.tables, app.jobs, app.state
local c = app.controls

local fluxes = assert(loadfile(app.here .. "/canopia/fluxes.lua"))(tables)
local currentTab = 0 -- the tab of the results in front
local NO_CHOICE = "(choose a run to compare with)"
local ANOTHER = "(a run of another folder...)"
local lastCompared -- a comparison was shown (the check box shows it again)

-- The unit of a statistic of stats.csv: its variable's for errors and
-- means (rmse, bias), none for scores (r2, nse) and counts.
local UNITS = {NEE = "umol m-2 s-1", GPP = "umol m-2 s-1", RECO = "umol m-2 s-1", LE = "W m-2", H = "W m-2"}
local function statisticUnit(label, column)
    local variable = label:match("^(%S+)")
    local unit = variable and UNITS[variable:upper()]
    if unit and (column:find("rmse$") or column:find("bias$") or column:find("mean$")) then return unit end
    return nil
end
local SITE_CELLS = 600000 -- cells of the site table's grid at most

local page = app.book:add("Results", 0)
local column = ui.margins(page)
local row = column:sizer("horbox", "expand", 0)
row:add(page:statictext("Run", -1), "alignvertical")
row:add(8, 0)
c.runChoice = ui.wide(row, page:combobox({}, 0), 270)
row:add(16, 0)
row:add(page:statictext("Compare with", -1), "alignvertical")
row:add(8, 0)
c.otherChoice = ui.wide(row, page:combobox({NO_CHOICE}, 0), 270)
row:add(8, 0)
row:add(ui.button(page, "Co&mpare", function() app.compareRuns() end), "alignvertical")
row:add(8, 0)
row:add(ui.button(page, "Refresh &list", function() app.refreshRuns() end), "alignvertical")
column:add(0, 6)
c.runInfo = page:statictext("No run folder chosen.", -1)
column:add(c.runInfo, "expand")
column:add(0, 6)

c.results = page:notebook()
local reportPage = c.results:add("Report", 1)
c.report = reportPage:html()
c.report:font(7.5)
reportPage:sizer("verbox"):add(wxcast(c.report), "expand", 1)
local tablePage = c.results:add("Site table", 0)
c.siteGrid = tablePage:grid(0, 8)
c.siteGrid:disable()
tablePage:sizer("verbox"):add(c.siteGrid, "expand", 1)
local siteView = {}
local comparePage = c.results:add("Comparison", 0)
local compareColumn = comparePage:sizer("verbox")
c.compareNote = comparePage:statictext("Choose two runs and press Compare (Ctrl+K).", -1)
compareColumn:add(c.compareNote, "expand")
c.showUnchanged = ui.checkbox(comparePage, "Show &unchanged rows too", false, function()
    if lastCompared then app.compareRuns() end
end)
compareColumn:add(c.showUnchanged)
c.compareGrid = comparePage:grid(0, 5)
c.compareGrid:disable()
for col, title in ipairs({"Statistic or file", "Measure or parameter (unit)", "A", "B", "B \u{2212} A"}) do
    c.compareGrid:label(col - 1, title)
    c.compareGrid:width(col - 1, col == 1 and 140 or (col <= 4 and 175 or 130))
end
compareColumn:add(c.compareGrid, "expand", 1)

-- The chart of the two runs compared, with the observations: daily means
-- or a week of half-hours, of NEE, H or LE; drag across it to zoom into a
-- range, Zoom out and Reset go back.
local CHART_TAB = 3
local chartPage = c.results:add("Chart", 0)
local chartColumn = ui.margins(chartPage)
local chartRow = chartColumn:sizer("horbox", "expand", 0)
chartRow:add(chartPage:statictext("Flux", -1), "alignvertical")
chartRow:add(6, 0)
local fluxNames = {}
for i, f in ipairs(fluxes.FLUXES) do fluxNames[i] = f.name end
c.chartFlux = chartPage:combobox(fluxNames, 0)
chartRow:add(c.chartFlux, "alignvertical")
chartRow:add(14, 0)
chartRow:add(chartPage:statictext("Show", -1), "alignvertical")
chartRow:add(6, 0)
local MODES = {"daily means", "a week of half-hours"}
c.chartMode = ui.wide(chartRow, chartPage:combobox(MODES, 0), 190)
chartRow:add(14, 0)
chartRow:add(chartPage:statictext("week from day", -1), "alignvertical")
chartRow:add(6, 0)
c.chartWeek = chartPage:textbox("182", "right", 60)
chartRow:add(c.chartWeek, "alignvertical")
chartRow:add(6, 0)
chartRow:add(ui.button(chartPage, "S&how week", function() app.showWeek() end), "alignvertical")
chartRow:add(14, 0)
chartRow:add(ui.button(chartPage, "Zoom &out", function() app.zoomChart(2) end), "alignvertical")
chartRow:add(6, 0)
chartRow:add(ui.button(chartPage, "Rese&t zoom", function() app.zoomChart(nil) end), "alignvertical")
chartColumn:add(0, 6)
c.chartCaption = chartPage:statictext("Compare two runs (Ctrl+K) to draw them here.", -1)
chartColumn:add(c.chartCaption, "expand")
chartColumn:add(0, 4)
local fluxChart = app.chart.new(chartPage, function()
    return app.currentPage == app.PAGE.RESULTS and currentTab == CHART_TAB
end)
chartColumn:add(fluxChart.panel, "expand", 1)
chartColumn:add(0, 10)
function onResultsPage(page, old, notebook)
    if notebook ~= c.results then return end
    currentTab = page
    if page == CHART_TAB then fluxChart.update() end
end
page:push("onResultsPage", "page")
local compareView = {}
column:add(wxcast(c.results), "expand", 1)
column:add(0, 10)

app.onShow[app.PAGE.RESULTS] = function() c.runChoice:focus() end

-- ---- What a run left -----------------------------------------------------------

-- The forcing a run used and its period, noted by this program beside the
-- run when it started it.
local function noteFile(name) return app.runFolder(name) .. ".forcing" end

function app.noteRun(name)
    local s = state.summary
    files.write(noteFile(name), string.format("%s\n%d %d %d\n", state.forcing, s.firstDay, s.lastDay, s.records))
end

-- {forcing, first, last, records} of a run: from its note, else from its
-- site table.
local function periodOf(name)
    local lines = files.lines(noteFile(name))
    if lines and lines[2] then
        local first, last, records = lines[2]:match("^(%d+) (%d+) (%d+)$")
        if first then return {forcing = lines[1], first = tonumber(first), last = tonumber(last), records = tonumber(records) - 1} end
    end
    local t = tables.readTable(files.join(app.runFolder(name), "site.csv"))
    if not t or #t.rows == 0 then return nil end
    return {first = tonumber(t.rows[1][1]), last = tonumber(t.rows[#t.rows][1]), records = #t.rows}
end

-- Is run `name` going, started by an earlier window? (Its process id.)
function app.runningElsewhere(name)
    if jobs.current and jobs.current.run == name then return nil end
    return jobs.running(app.runPid(name), app.runStatus(name))
end

-- "failed", "stopped", "going", "unfinished" (ended without saying how) or
-- nil (finished).
local function runState(name)
    if jobs.current and jobs.current.run == name then return "going" end
    local status = files.read(app.runStatus(name))
    local code = status and tonumber(status:match("%S+") or "")
    if not code and app.runningElsewhere(name) then return "going" end
    if code == jobs.INTERRUPTED or (code and code > 128) then return "stopped" end
    if code and code ~= 0 then return "failed" end
    if not code then
        return files.exists(files.join(app.runFolder(name), "site.csv")) and "unfinished" or "failed"
    end
    return nil
end

-- A run of an earlier window, watched until it ends: then the list and the
-- shown run are brought up to date.
local watched
function app.watchRun(name) watched = name end
app.tickers[#app.tickers + 1] = function()
    if not watched or runState(watched) == "going" then return end
    local name = watched
    watched = nil
    app.setStoppable(false)
    if state.folder and files.isFolder(app.runFolder(name)) then app.refreshRuns(name) end
    app.say("Run " .. name .. " " .. (runState(name) or "finished") .. ".")
end

local function label(name)
    local s = runState(name)
    return s and (name .. "  (" .. s .. ")") or name
end
local function nameOf(text) return (text:gsub("  %(%a+%)$", "")) end

-- ---- The site table ------------------------------------------------------------

-- Column labels short enough for a grid: the site table's quantities by
-- their usual symbols, with the unit kept.
local SHORT = {{"[Dd]ay", "Day"}, {"^Hour", "Hour"}, {"^Minute", "Minute"}, {"[Gg]ross primary", "GPP"},
               {"[Rr]esp[ei]", "Resp."}, {"[Ss]ensible", "H"}, {"[LlK][ae]tent", "LE"}}
local function shortHeader(text)
    local unit = text:match("(%b())%s*$")
    for _, pair in ipairs(SHORT) do
        if text:find(pair[1]) then return pair[2] .. (unit and " " .. unit or "") end
    end
    return text
end

-- The columns of a run's site table as canopia declares them for the run's
-- folder (one canopia-files call per run, kept: a run's columns stay).
local columnsByRun = {}
function app.siteColumns(name)
    local folder = app.runFolder(name)
    if columnsByRun[folder] then return columnsByRun[folder] end
    local answer, err = app.filetool.columns(app.FILES, {files.join(folder, "site.csv")})
    local columns = answer and tables.columnsOf(answer, "site.csv")
    if not columns then return nil, err or "canopia-files names no site table in " .. folder .. "." end
    columnsByRun[folder] = columns
    return columns
end

local function fillSiteTable(name)
    local t, err = tables.readTable(files.join(app.runFolder(name), "site.csv"))
    local columns, unread
    if t then columns, unread = app.siteColumns(name) end
    local grid = c.siteGrid
    if not t or not columns then
        ui.fitRows(grid, siteView, 0)
        return err or unread
    end
    local labels = {}
    for col, h in pairs(tables.fieldLabels(columns)) do labels[col] = shortHeader(h) end
    local gpp, resp = tables.roleField(columns, "gpp"), tables.roleField(columns, "respiration")
    -- Net ecosystem exchange = respiration - GPP, positive = release to the air,
    -- after the table's own columns (the energy-conserving formulas append the
    -- site's budgets): the grid grows to hold them all.
    if grid:cols() < #labels + 1 then grid:cols(#labels + 1) end
    local nee = (gpp and resp) and #labels + 1 or nil
    if nee then labels[nee] = "NEE" .. (labels[gpp]:match("^GPP(.*)$") or "") end
    for col = 0, grid:cols() - 1 do
        local text = labels[col + 1] or ""
        grid:label(col, text)
        -- Wide enough for the label in the grid's bold font (about 8.5 px a letter).
        grid:width(col, text == "" and 0 or math.max(56, math.ceil(#text * 8.5) + 12))
    end
    -- A grid holds a bounded number of cells: a table of several years
    -- shows its first rows (the whole table is in site.csv).
    local shown = math.min(#t.rows, math.floor(SITE_CELLS / math.max(1, grid:cols())))
    ui.fitRows(grid, siteView, shown)
    for r = 1, shown do
        local cells = t.rows[r]
        for col, v in ipairs(cells) do grid:__set(r - 1, col - 1, v) end
        if nee then
            local g, e = tonumber(cells[gpp]), tonumber(cells[resp])
            grid:__set(r - 1, nee - 1, (g and e) and paramfiles.format(e - g) or "")
        end
    end
    return nil, #t.rows, shown
end

-- A page for the HTML view when a run has no report.
local function notePage(title, text)
    local path = files.join(app.runsFolder(), ".note.html")
    local ok = files.write(path, '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">' ..
                                 "</head><body><h2>" .. title .. "</h2><p>" .. text .. "</p></body></html>")
    if ok then c.report:load(path) end
end

local function escapeHtml(text)
    return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"))
end

-- Shows run `name` on the results page.
local function showRun(name)
    state.run = name
    local folder = app.runFolder(name)
    local console = files.read(app.runLog(name)) or files.read(files.join(folder, "canopia.log")) or ""
    local s = runState(name)
    local info
    if s == "failed" then
        info = "Run " .. name .. " failed: what canopia said is below."
    elseif s == "stopped" then
        info = "Run " .. name .. " was stopped before its end."
    elseif s == "going" and app.runningElsewhere(name) then
        info = "Run " .. name .. " is going, started by an earlier window: Stop (Shift+F5) ends it."
        app.watchRun(name)
        app.setStoppable(true)
        app.say(info)
    elseif s == "going" then
        info = "Run " .. name .. " is going."
    elseif s == "unfinished" then
        info = "Run " .. name .. " ended without its status: it was cut short (its tables may be incomplete)."
    else
        info = "Run " .. name .. " finished"
    end
    local err, rows, shownRows = fillSiteTable(name)
    if rows then
        info = info .. "; " .. rows .. " rows in its site table (NEE = Resp. - GPP)" ..
               (shownRows < rows and ", the first " .. shownRows .. " shown." or ".")
    end
    c.runInfo:set(info)
    local report = files.join(folder, "report.html")
    if files.exists(report) and s == nil then
        c.report:load(report)
    elseif s == "failed" or s == "stopped" then
        notePage("Run " .. name .. " " .. s, escapeHtml(app.explain(jobs.failure(console)) or "") ..
                 "<p>Its whole console is in " .. escapeHtml(app.runLog(name)) .. ".</p>")
    else
        notePage("No report for run " .. name, "canopia-lab writes a report when the forcing carries " ..
                 "observations (field 12) or observations were given. " .. (err and escapeHtml(err) or ""))
    end
end

-- The run to compare `name` with by default: the newest other finished run
-- on the same forcing; none when there is no such run.
local function partnerOf(name, names)
    local mine = periodOf(name)
    if not mine or not mine.forcing then return nil end
    for _, other in ipairs(names) do
        if other ~= name and runState(other) == nil then
            local p = periodOf(other)
            if p and p.forcing == mine.forcing and p.first == mine.first and p.last == mine.last then return other end
        end
    end
    return nil
end

-- Lists the runs of the folder, newest first, and shows `chosen` (or the
-- run shown so far, or the newest).
function app.refreshRuns(chosen)
    if not state.folder then return app.problem("Choose a run folder first.") end
    local names = files.folders(app.runsFolder()) or {}
    table.sort(names, function(a, b) return a > b end)
    local choice = chosen or state.run
    local index = 0
    for i, n in ipairs(names) do if n == choice then index = i - 1 end end
    local shownNames = {}
    for i, n in ipairs(names) do shownNames[i] = label(n) end
    c.runChoice:set(shownNames, index)
    state.runNames = names
    if #names == 0 then
        c.otherChoice:set({NO_CHOICE, ANOTHER}, 0)
        c.runInfo:set("No runs yet in " .. app.runsFolder() .. ".")
        state.run = nil
        return
    end
    local partner = partnerOf(names[index + 1], names)
    local others, otherIndex = {NO_CHOICE}, 0
    for _, n in ipairs(names) do
        if n ~= names[index + 1] then
            others[#others + 1] = label(n)
            if n == partner then otherIndex = #others - 1 end
        end
    end
    -- Runs of other folders chosen before stay on offer, then the way to more.
    for _, path in ipairs(state.otherRuns or {}) do
        others[#others + 1] = path
        if path == state.otherRun then otherIndex = #others - 1 end
    end
    others[#others + 1] = ANOTHER
    c.otherChoice:set(others, otherIndex)
    showRun(names[index + 1])
end

-- A run of any folder to compare with (a calibrated site against defaults):
-- its folder under some runs/, named by its whole path in the list.
function app.chooseOtherRun(path)
    path = path or app.choosePath("folder", "run", "Choose a run to compare with (a folder under runs/)")
    if not path then return app.refreshRuns() end
    path = path:gsub("(.)/+$", "%1")
    if not files.exists(files.join(path, "site.csv")) then
        app.refreshRuns()
        return app.problem("The folder " .. path .. " holds no run (no site.csv): choose a folder under a run folder's runs/.")
    end
    state.otherRuns = state.otherRuns or {}
    local known = false
    for _, p in ipairs(state.otherRuns) do known = known or p == path end
    if not known then table.insert(state.otherRuns, 1, path) end
    state.otherRun = path
    app.refreshRuns()
    app.say("Compare with: the run " .. path .. ".")
end

function onOtherChoice()
    local chosen = c.otherChoice:get()
    if chosen == ANOTHER then return app.chooseOtherRun() end
    state.otherRun = chosen:sub(1, 1) == "/" and chosen or nil
end
c.otherChoice:push("onOtherChoice", "combo")

-- Attached to the list itself (a "combo" handler is told the window it was
-- attached to, not the list chosen in).
function onRunChoice()
    local name = nameOf(c.runChoice:get())
    app.refreshRuns(name)
    app.say("Showing run " .. name .. ".")
end
c.runChoice:push("onRunChoice", "combo")

-- ---- Comparing -----------------------------------------------------------------

-- The parameters whose values canopia reads differently from the two runs'
-- copies of the files (a line the one file lacks counts as its default).
local function parameterDifferences(a, b)
    local out = {}
    local pa, ea = app.readParameters(app.runFolder(a))
    local pb, eb = app.readParameters(app.runFolder(b))
    if not pa or not pb then
        return {{file = "", name = "(parameters)", a = "", b = "", diff = ea or eb}}
    end
    for _, comp in ipairs(app.COMPONENTS) do
        local name = comp.base .. ".par"
        local fa, fb = pa[comp.base], pb[comp.base]
        if fa and fb then
            local values = {}
            for _, p in ipairs(fa.params) do values[p.name] = p.value end
            for _, p in ipairs(fb.params) do
                local va = values[p.name]
                if va ~= p.value then
                    local x, y = tonumber(va or ""), tonumber(p.value)
                    out[#out + 1] = {file = name, name = p.name, a = va or "(none)", b = p.value,
                                     diff = (x and y) and paramfiles.format(y - x) or ""}
                end
            end
            local days, la, lb = 0, paramfiles.laiValues(fa), paramfiles.laiValues(fb)
            for day = 1, 365 do if la[day] ~= lb[day] then days = days + 1 end end
            if days > 0 then
                out[#out + 1] = {file = name, name = "leaf area", a = "", b = "", diff = days .. " days differ"}
            end
        elseif fa or fb then
            out[#out + 1] = {file = name, name = "(file)", a = fa and "present" or "missing", b = fb and "present" or "missing", diff = ""}
        end
    end
    return out
end

-- What the chart shows: the runs compared, their series and the
-- observations of the chosen flux, the mode and the range in view.
local chartView = {}

local function observationsOf(name)
    local p = periodOf(name)
    local beside = p and p.forcing and files.join(files.dirname(p.forcing), "observations.csv")
    if beside and files.exists(beside) then return beside end
    return state.observations
end

local function loadSeries()
    local v = chartView
    local flux = fluxes.FLUXES[v.flux]
    v.series, v.notes = {}, {}
    for key, name in pairs({a = v.a, b = v.b}) do
        local columns, err = app.siteColumns(name)
        local series
        if columns then series, err = fluxes.fromSiteTable(files.join(app.runFolder(name), "site.csv"), flux, columns) end
        v.series[key] = series
        if not series then v.notes[#v.notes + 1] = err end
    end
    local obs = observationsOf(v.a)
    v.series.obs = obs and fluxes.fromObservations(obs, flux) or nil
end

-- The series as drawn for the mode: daily means, or the week's records.
local function shownSeries()
    local v, out = chartView, {}
    for _, key in ipairs({"a", "b", "obs"}) do
        local s = v.series[key]
        if s then
            if v.mode == 2 then s = fluxes.window(s, v.week, v.week + 7) else s = fluxes.daily(s) end
            out[key] = s
        end
    end
    return out
end

local COLOURS = {a = {40, 130, 60}, b = {230, 120, 20}, obs = {60, 60, 200}}
local function drawChart()
    local v = chartView
    if not v.a then return end
    local flux = fluxes.FLUXES[v.flux]
    local shown = shownSeries()
    local list = {}
    for _, key in ipairs({"a", "b", "obs"}) do if shown[key] then list[#list + 1] = shown[key] end end
    local first, last = fluxes.extent(list)
    if not first then
        c.chartCaption:set("Nothing to draw: " .. table.concat(v.notes, " "))
        return fluxChart.set({}, {yMin = 0, yMax = 1, yStep = 1, xLines = {}, xLabels = {}})
    end
    if v.mode == 2 then first, last = v.week, v.week + 7 else first, last = math.floor(first), math.ceil(last) end
    v.full = {first, last}
    v.from, v.to = v.from or first, v.to or last
    local bins = math.max(50, math.min(600, math.floor((v.to - v.from) * (v.mode == 2 and 48 or 1) + 0.5)))
    local series, low, high = {}, math.huge, -math.huge
    for _, key in ipairs({"obs", "a", "b"}) do
        if shown[key] then
            local values = fluxes.binned(shown[key], v.from, v.to, bins)
            for _, x in ipairs(values) do if x then low, high = math.min(low, x), math.max(high, x) end end
            series[#series + 1] = {values = values, colour = COLOURS[key]}
        end
    end
    if low > high then low, high = 0, 1 end
    local lo, hi, step = app.chart.scale(low, high, 5)
    local span = v.to - v.from
    local every = span <= 8 and 1 or math.max(1, math.ceil(span / 8))
    local lines, labels = {}, {}
    for day = math.ceil(v.from), v.to, every do
        lines[#lines + 1] = (day - v.from) / span
        labels[#labels + 1] = {(day - v.from) / span, tostring(tables.dayOfYear(day))}
    end
    c.chartCaption:set(string.format("%s (%s%s), %s, day %s to %s: %s green, %s orange%s.", flux.name, flux.unit,
                                     flux.note and "; " .. flux.note or "", MODES[v.mode],
                                     tables.dayOfYear(math.floor(v.from)), tables.dayOfYear(math.ceil(v.to) - 1),
                                     v.a, v.b, v.series.obs and ", observed blue" or ", no observations"))
    fluxChart.set(series, {yMin = lo, yMax = hi, yStep = step, xLines = lines, xLabels = labels})
end

-- Shows runs `a` and `b` in the chart (kept flux and mode, whole range).
local function showCharts(a, b)
    chartView.a, chartView.b = a, b
    chartView.flux = chartView.flux or 1
    chartView.mode = chartView.mode or 1
    chartView.week = chartView.week or tonumber(c.chartWeek:get()) or 182
    chartView.from, chartView.to = nil, nil
    loadSeries()
    drawChart()
end

-- factor 2 widens the range around its middle; nil shows it all.
function app.zoomChart(factor, from, to)
    local v = chartView
    if not v.full then return app.say("Compare two runs first (Ctrl+K).") end
    if from then
        from, to = math.max(v.full[1], from), math.min(v.full[2], to)
        if to - from < 1 / 48 then return app.say("That range lies outside the chart.") end
        v.from, v.to = from, to
    elseif factor then
        local middle, half = (v.from + v.to) / 2, (v.to - v.from) * factor / 2
        v.from, v.to = math.max(v.full[1], middle - half), math.min(v.full[2], middle + half)
    else
        v.from, v.to = v.full[1], v.full[2]
    end
    drawChart()
    app.say(string.format("Chart: day %.2f to %.2f.", v.from, v.to))
end

function app.showWeek(day)
    day = day or tonumber(c.chartWeek:get())
    if not day or day < 1 then return app.problem("The week starts on a day of the year: a number from 1.") end
    -- Days of a later year of the run count on (day 10 of its second year is 375).
    chartView.week, chartView.mode = day, 2
    c.chartMode:set(MODES, 1)
    chartView.from, chartView.to = nil, nil
    drawChart()
    c.results:select(CHART_TAB)
    app.say("Chart: the week from day " .. day .. ".")
end

function onChartFlux()
    local name = c.chartFlux:get()
    for i, f in ipairs(fluxes.FLUXES) do if f.name == name then chartView.flux = i end end
    if chartView.a then loadSeries() drawChart() end
end
c.chartFlux:push("onChartFlux", "combo")
function onChartMode()
    chartView.mode = c.chartMode:get() == MODES[2] and 2 or 1
    chartView.from, chartView.to = nil, nil
    drawChart()
end
c.chartMode:push("onChartMode", "combo")

-- Dragging across the chart zooms into the range dragged.
local dragFrom
function onChartMouse(code, x)
    if code == 1 then dragFrom = x
    elseif code == 2 and dragFrom then
        local width = wxcast(fluxChart.picture):size()[1]
        local a, b = math.min(dragFrom, x), math.max(dragFrom, x)
        dragFrom = nil
        if b - a < 4 or width < 10 or not chartView.from then return end
        local span = chartView.to - chartView.from
        app.zoomChart(nil, chartView.from + a / width * span, chartView.from + b / width * span)
    end
end
fluxChart.picture:push("onChartMouse", "mouse")

function app.compareRuns()
    if not state.folder then return app.problem("Choose a run folder first.") end
    local a, b = nameOf(c.runChoice:get()), nameOf(c.otherChoice:get())
    if a == "" then return app.problem("There is no run to compare yet.") end
    if b == "" or b == NO_CHOICE or b == ANOTHER then return app.problem("Choose the run to compare " .. a .. " with (Compare with).") end
    for _, n in ipairs({a, b}) do
        local s = runState(n)
        if s then return app.problem("Run " .. n .. " " .. s .. ": only finished runs can be compared.") end
    end
    local sa, ea = tables.readCsv(files.join(app.runFolder(a), "stats.csv"))
    local sb, eb = tables.readCsv(files.join(app.runFolder(b), "stats.csv"))
    local notes = {}
    local pa, pb = periodOf(a), periodOf(b)
    if pa and pb and (pa.first ~= pb.first or pa.last ~= pb.last or pa.records ~= pb.records) then
        notes[#notes + 1] = string.format("Different periods: %s covers day %d to %d (%d records), %s day %d to %d " ..
                                          "(%d records); their statistics are not comparable.",
                                          a, pa.first, pa.last, pa.records, b, pb.first, pb.last, pb.records)
    end
    local diffs = parameterDifferences(a, b)
    notes[#notes + 1] = #diffs == 0 and "Same parameters." or
                        (#diffs == 1 and "1 parameter difference (first rows)." or #diffs .. " parameter differences (first rows).")
    local lines = {}
    for _, d in ipairs(diffs) do
        local p = app.describe.parameter(d.file, d.name)
        local unit = p and app.describe.unit(p.remark or "") or ""
        lines[#lines + 1] = {d.file, d.name .. (unit ~= "" and " (" .. unit .. ")" or ""), d.a, d.b, d.diff}
    end
    if sa and sb then
        local function show(v) return v and paramfiles.format(v) or "" end
        local all = c.showUnchanged:get() == 1
        local same = 0
        for _, l in ipairs(tables.compare(sa, sb)) do
            if all or l.diff ~= 0 then
                local unit = statisticUnit(l.label, l.column)
                lines[#lines + 1] = {l.label, l.column .. (unit and " (" .. unit .. ")" or ""), show(l.a), show(l.b),
                                     show(l.diff)}
            else
                same = same + 1
            end
        end
        if same > 0 then notes[#notes + 1] = same .. " statistics the same in both are not shown." end
    else
        notes[#notes + 1] = "No statistics to compare (they need a forcing with observations): " .. (ea or eb)
    end
    local grid = c.compareGrid
    grid:label(2, "A: " .. a)
    grid:label(3, "B: " .. b)
    lastCompared = true
    ui.fitRows(grid, compareView, #lines)
    for i, l in ipairs(lines) do
        for col = 1, 5 do grid:__set(i - 1, col - 1, l[col]) end
    end
    c.compareNote:set(table.concat(notes, "  "))
    app.book:select(app.PAGE.RESULTS)
    c.results:select(2)
    showCharts(a, b)
    app.say("Compared " .. a .. " with " .. b .. ": " .. table.concat(notes, "  "))
end
