-- The Leaf area page: the 365-day leaf-area table of a layer's foliage,
-- fills for an evergreen year or from key days, and the year as a chart
-- with its axes (months along, leaf area up).
local app = ...
local ui, files, paramfiles, lai, state = app.ui, app.files, app.paramfiles, app.lai, app.state
local c = app.controls

local page = app.book:add("Leaf area", 0)
local outer = page:sizer("horbox")
outer:add(12, 0)
local left = outer:sizer("verbox", "expand", 0)
left:add(0, 10)
c.laiGrid = page:grid(365, 2)
c.laiGrid:label(0, "Date")
c.laiGrid:label(1, "Leaf area (m2 m-2)")
c.laiGrid:width(0, 80)
c.laiGrid:width(1, 150)
for day = 1, 365 do
    c.laiGrid:__set(day - 1, 0, lai.date(day))
    c.laiGrid:readonly(day - 1, 0)
end
wxcast(c.laiGrid):size(300, -1)
left:add(c.laiGrid, "expand", 1)
left:add(0, 10)
outer:add(16, 0)

local column = outer:sizer("verbox", "expand", 1)
outer:add(12, 0)
column:add(0, 10)
local row = column:sizer("horbox", "expand", 0)
row:add(page:statictext("Layer", -1), "alignvertical")
row:add(8, 0)
c.laiLayer = page:combobox({"tree", "shrub"}, 0)
row:add(c.laiLayer, "alignvertical")
row:add(12, 0)
c.laiFile = page:statictext("", -1)
row:add(c.laiFile, "alignvertical", 1)
column:add(0, 10)
column:add(page:statictext("Row number = day of the year (365 days). Edit days, or fill the year:", -1), "expand")
column:add(0, 12)

local ep, es = ui.box(page, "Evergreen: the same leaf area all year", 64)
c.evergreen = ep:textbox("4.5", "right", 80)
row = ui.row(ep, es, "Leaf area", c.evergreen)
row:add(12, 0)
row:add(ui.button(ep, "Fill ever&green", function() app.fillEvergreen() end), "alignvertical")
column:add(ep, "expand")
column:add(0, 10)

local kp, ks = ui.box(page, "From key days: linear between them, constant before the first and after the last", 64)
c.keyDays = kp:textbox("110 0.1, 140 6, 300 6, 330 0.1", 300)
row = ui.row(kp, ks, "Day and leaf area", c.keyDays, true)
row:add(12, 0)
row:add(ui.button(kp, "Fill from &key days", function() app.fillKeyDays() end), "alignvertical")
column:add(kp, "expand")
column:add(0, 12)

c.laiCaption = ui.bold(page:statictext("Leaf area (m2 m-2) through the year", -1), 10)
column:add(c.laiCaption, "expand")
column:add(0, 4)
local function shown() return app.currentPage == app.PAGE.LAI end
local chart = app.chart.new(page, shown)
wxcast(chart.panel):size(400, 180)
column:add(chart.panel, "expand|minsize", 1)
column:add(0, 10)
row = column:sizer("horbox", "alignright", 0)
row:add(ui.button(page, "&Save parameters", function() app.saveParameters() end))
column:add(0, 10)

-- Tab from the table goes on to the layer list (and the fills after it).
ui.tabOut(c.laiGrid, function() return c.laiLayer end, function() return nil end)

app.onShow[app.PAGE.LAI] = function()
    wxcast(c.laiGrid):focus()
    app.layoutChart()
end

-- ---- The chart ---------------------------------------------------------------

local MONTH_STARTS = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}
local MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}
local monthLines, monthLabels = {}, {}
for m = 1, 12 do
    if m > 1 then monthLines[#monthLines + 1] = (MONTH_STARTS[m] - 1) / 365 end
    monthLabels[m] = {(MONTH_STARTS[m] - 1 + 14) / 365, MONTHS[m]}
end

-- The year from the table: whole leaf areas up (a line every 1, every 2
-- above 8), months along.
function app.layoutChart()
    local values, top = {}, 0
    for day = 1, 365 do
        values[day] = tonumber(c.laiGrid:__get(day - 1, 1)) or 0
        top = math.max(top, values[day])
    end
    local step = top > 8 and 2 or 1
    chart.set({{values = values, colour = {96, 158, 84}, area = true}},
              {yMin = 0, yMax = math.max(step, math.ceil(top / step) * step), yStep = step,
               xLines = monthLines, xLabels = monthLabels})
end

-- ---- The table ---------------------------------------------------------------

-- Takes the grid's leaf area into the shown foliage file (in memory).
function app.collectLai()
    local file = state.laiFile
    if not file then return true end
    local values = {}
    for day = 1, 365 do
        local text = c.laiGrid:__get(day - 1, 1):gsub("^%s+", ""):gsub("%s+$", "")
        local v = tonumber(text)
        if not v or v < 0 then
            return nil, string.format("The leaf area of day %d (%s) in %s.par must be a number of 0 or more.",
                                      day, lai.date(day), file.base)
        end
        values[day] = v
    end
    local before = paramfiles.laiValues(file)
    if paramfiles.setLai(file, values) then
        app.pushUndo({base = file.base, lai = before})
        app.showTitle()
        app.layoutChart()
    end
    return true
end

function app.showLayer(layer)
    local ok, err = app.collectLai()
    if not ok then return app.problem(err) end
    layer = layer or c.laiLayer:get()
    local file = state.params[layer .. ".foliage"]
    state.laiFile = file
    if not file or not file.lai then
        state.laiFile = nil
        c.laiFile:set(state.unreadable or ("No " .. layer .. ".foliage.par in the run folder."))
        return
    end
    -- The values canopia reads, each exactly: a day the file names on no
    -- line shows the value canopia gives it.
    for day = 1, 365 do c.laiGrid:__set(day - 1, 1, file.lai[day]) end
    c.laiFile:set(files.join(state.folder, file.base .. ".par"))
    app.layoutChart()
end

-- Attached to the list itself (a "combo" handler is told the window it was
-- attached to, not the list chosen in).
function onLayerChoice()
    app.showLayer()
    if state.laiFile then app.say("Leaf area of " .. state.laiFile.base .. ".par.") end
end
c.laiLayer:push("onLayerChoice", "combo")

-- Puts 365 values into the table (and the file); `undoing` when they come
-- back from the undo list.
function app.putLai(values, undoing)
    for day = 1, 365 do c.laiGrid:__set(day - 1, 1, values[day] and paramfiles.numberText(values[day]) or "") end
    if undoing then
        local file = state.laiFile
        if file then paramfiles.setLai(file, values) end
        app.showTitle()
    else
        app.collectLai()
    end
end

function app.fillEvergreen()
    local v = tonumber(c.evergreen:get())
    if not v or v < 0 then return app.problem("The evergreen leaf area must be a number of 0 or more.") end
    if not state.laiFile then return app.problem("Choose a run folder first: the leaf area is kept in its foliage file.") end
    app.putLai(lai.evergreen(v))
    app.say("Leaf area " .. paramfiles.format(v) .. " all year; save the parameters to keep it (Ctrl+S).")
end

function app.fillKeyDays()
    local keys, err = lai.parseKeyDays(c.keyDays:get())
    if not keys then return app.problem("Key days: " .. err) end
    if not state.laiFile then return app.problem("Choose a run folder first: the leaf area is kept in its foliage file.") end
    -- Written as canopia writes numbers (six significant digits), not as
    -- the long fractions the lines between key days give.
    local values = lai.fromKeyDays(keys)
    for day = 1, 365 do values[day] = tonumber(paramfiles.format(values[day])) end
    app.putLai(values)
    app.say("Leaf area filled from " .. #keys .. " key days; save the parameters to keep it (Ctrl+S).")
end

app.tickers[#app.tickers + 1] = function()
    if shown() and state.laiFile then app.collectLai() end
end
