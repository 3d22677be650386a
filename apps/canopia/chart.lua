-- Charts drawn with pixmap: a picture inside a panel that also holds the
-- axis labels (static texts placed by hand). A chart shows series of values
-- evenly spread across its width, as a filled area or as lines, over lines
-- at every y step and at given x positions.
--
-- The picture is painted only from its own paint event and at its own size,
-- so nothing is drawn outside it or while it is hidden; `update` places the
-- labels and asks for that paint.
local ui = ...
local M = {}

local LEFT, TOP, RIGHT, BOTTOM = 44, 8, 10, 22 -- margins of the picture in the chart
local count = 0

local function byte(v) return string.char(math.max(0, math.min(255, v))) end

-- A chart on `parent`; `isShown()` tells whether it is on the screen.
function M.new(parent, isShown)
    count = count + 1
    local chart = {panel = parent:panel(), series = {}, xLines = {}, xLabels = {}, yMin = 0, yMax = 1, yStep = 1}
    chart.picture = chart.panel:panel()
    local labels = ui.labelPool(chart.panel)
    local size = {0, 0}
    local drawn -- the picture's colour planes, made once per update and painted again on every exposure

    -- series: {{values = {...}, colour = {r, g, b}, area = true}, ...};
    -- xLines and xLabels: fractions of the width ({at, text} for labels).
    function chart.set(series, options)
        chart.series = series
        for k, v in pairs(options) do chart[k] = v end
        chart.update()
    end

    local function yPixel(v, h)
        return math.floor((v - chart.yMin) / (chart.yMax - chart.yMin) * (h - 1) + 0.5)
    end

    function chart.update()
        drawn = nil
        if not isShown() then return end
        local whole = wxcast(chart.panel):size()
        local w, h = whole[1] - LEFT - RIGHT, whole[2] - TOP - BOTTOM
        if w < 40 or h < 30 or chart.yMax <= chart.yMin then return end
        size = {w, h}
        chart.picture:position(LEFT, TOP)
        chart.picture:size(w, h)
        labels.reset()
        local v = chart.yMin
        while v <= chart.yMax + 1e-9 do
            labels.put(string.format("%5s", string.format("%g", v)), 2, TOP + h - 1 - yPixel(v, h) - 7)
            v = v + chart.yStep
        end
        for _, l in ipairs(chart.xLabels) do labels.put(l[2], LEFT + math.floor(l[1] * w) - 10, TOP + h + 4) end
        labels.finish()
        chart.picture:refresh()
    end

    local function draw()
        local now = chart.picture:size()
        local w, h = now[1], now[2]
        if not isShown() or w ~= size[1] or h ~= size[2] or w < 40 or h < 30 then return end
        if drawn then
            chart.picture:pixmap(drawn[1], drawn[2], drawn[3], h, w)
            return
        end
        -- Each column's pixel rows: filled below an area's top, or on a line.
        local columns = {}
        for x = 0, w - 1 do columns[x] = {} end
        for _, s in ipairs(chart.series) do
            local n = #s.values
            local previous
            for x = 0, w - 1 do
                local v = n > 0 and s.values[math.min(n, math.floor(x * n / w) + 1)]
                if v then
                    local y = math.max(0, math.min(h - 1, yPixel(v, h)))
                    local low, high = y, y
                    if s.area then low = 0
                    elseif previous then low, high = math.min(y, previous), math.max(y, previous) end
                    columns[x][#columns[x] + 1] = {low, high + (s.area and -1 or 1), s.colour}
                    previous = y
                else
                    previous = nil
                end
            end
        end
        local levels = {}
        local v = chart.yMin
        while v <= chart.yMax + 1e-9 do levels[yPixel(v, h)] = true v = v + chart.yStep end
        local xLine = {}
        for _, at in ipairs(chart.xLines) do xLine[math.floor(at * w)] = true end
        local zero = (chart.yMin < 0 and chart.yMax > 0) and yPixel(0, h) or -1
        local r, g, b = {}, {}, {}
        local i = 0
        for y = 0, h - 1 do
            local level = h - 1 - y
            for x = 0, w - 1 do
                i = i + 1
                local red, green, blue = 252, 252, 248
                if x == 0 or level == 0 or level == zero then red, green, blue = 80, 80, 80
                elseif levels[level] or xLine[x] then red, green, blue = 215, 215, 215 end
                for _, span in ipairs(columns[x]) do
                    if level >= span[1] and level <= span[2] then
                        red, green, blue = span[3][1], span[3][2], span[3][3]
                    end
                end
                r[i], g[i], b[i] = byte(red), byte(green), byte(blue)
            end
        end
        drawn = {table.concat(r), table.concat(g), table.concat(b)}
        chart.picture:pixmap(drawn[1], drawn[2], drawn[3], h, w)
    end

    local paint, resize = "canopiaChartPaint" .. count, "canopiaChartSize" .. count
    _G[paint] = draw
    _G[resize] = chart.update
    chart.picture:push(paint, "paint")
    chart.panel:push(resize, "size")
    return chart
end

-- The scale for values from `low` to `high`: whole steps of 1, 2, 5, 10, ...
-- with about `lines` lines. Returns minimum, maximum, step.
function M.scale(low, high, lines)
    if high <= low then high = low + 1 end
    local raw = (high - low) / (lines or 5)
    local magnitude = 10 ^ math.floor(math.log(raw, 10))
    local step = magnitude
    for _, f in ipairs({1, 2, 5, 10}) do
        if f * magnitude >= raw then step = f * magnitude break end
    end
    return math.floor(low / step) * step, math.ceil(high / step) * step, step
end

return M
