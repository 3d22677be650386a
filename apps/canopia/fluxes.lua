-- Two runs' fluxes beside the observations, as a chart to zoom into: daily
-- means over the whole period, or a chosen week of half-hours; NEE, H or LE.
-- Times are days counted on across a year's end (tables.rowTimes), so the
-- runs and the observations line up by time, not by row.
local tables = ...
local M = {}

-- The fluxes a chart can show: the site table's columns by role (NEE as
-- respiration - GPP) and observations.csv's column.
M.FLUXES = {
    {name = "NEE", unit = "umol m-2 s-1", observed = "NEE", note = "positive = release to the air"},
    {name = "H", unit = "W m-2", observed = "H", role = "sensible_heat"},
    {name = "LE", unit = "W m-2", observed = "LE", role = "latent_heat"},
}
M.MISSING = -9999

-- {times = {...}, values = {...}} of `flux` in a run's site table, whose
-- columns (canopia-files columns) are `columns`, or nil and a sentence.
function M.fromSiteTable(path, flux, columns)
    local t, err = tables.readTable(path)
    if not t then return nil, err end
    local get
    if flux.role then
        local col = tables.roleField(columns, flux.role)
        if not col then return nil, "The site table has no " .. flux.name .. " column." end
        get = function(cells) return tonumber(cells[col]) end
    else
        local gpp, resp = tables.roleField(columns, "gpp"), tables.roleField(columns, "respiration")
        if not gpp or not resp then return nil, "The site table has no GPP and respiration columns." end
        get = function(cells)
            local g, e = tonumber(cells[gpp]), tonumber(cells[resp])
            return g and e and e - g or nil
        end
    end
    local times = tables.rowTimes(t.rows)
    local out = {times = {}, values = {}}
    for i, cells in ipairs(t.rows) do
        local v = times[i] and get(cells)
        if v then
            out.times[#out.times + 1] = times[i]
            out.values[#out.values + 1] = v
        end
    end
    return out
end

-- Day of the year of a date in canopia's 365-day year (29 February, which
-- prepare drops, has none).
local MONTH_START = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334}
local function dayOfYear(month, day) return MONTH_START[month] + day end

-- The observed `flux` of observations.csv (TIMESTAMP_END as YYYYMMDDHHMM,
-- missing values -9999), or nil and a sentence.
function M.fromObservations(path, flux)
    local csv, err = tables.readCsv(path)
    if not csv then return nil, err end
    local stampCol, col
    for i, h in ipairs(csv.header) do
        if h == "TIMESTAMP_END" then stampCol = i end
        if h == flux.observed then col = i end
    end
    if not stampCol or not col then return nil, path .. " has no " .. flux.observed .. " column." end
    local rows, values = {}, {}
    for _, cells in ipairs(csv.rows) do
        local mo, d, h, mi = (cells[stampCol] or ""):match("^%s*%d%d%d%d(%d%d)(%d%d)(%d%d)(%d%d)")
        local v = tonumber(cells[col] or "")
        if mo and tonumber(mo) >= 1 and tonumber(mo) <= 12 then
            rows[#rows + 1] = {tostring(dayOfYear(tonumber(mo), tonumber(d))), h, mi}
            values[#rows] = (v and v > M.MISSING + 0.5) and v or false
        end
    end
    local times = tables.rowTimes(rows)
    local out = {times = {}, values = {}}
    for i = 1, #rows do
        if times[i] and values[i] then
            out.times[#out.times + 1] = times[i]
            out.values[#out.values + 1] = values[i]
        end
    end
    return out
end

-- Daily means of a series: times become whole days (a stamp ends its
-- interval: 00:00 counts to the day before), at the day's middle.
function M.daily(series)
    local sums, counts, order = {}, {}, {}
    for i, t in ipairs(series.times) do
        local day = t == math.floor(t) and t - 1 or math.floor(t)
        if not sums[day] then order[#order + 1] = day end
        sums[day] = (sums[day] or 0) + series.values[i]
        counts[day] = (counts[day] or 0) + 1
    end
    table.sort(order)
    local out = {times = {}, values = {}}
    for i, day in ipairs(order) do
        out.times[i] = day + 0.5
        out.values[i] = sums[day] / counts[day]
    end
    return out
end

-- The part of a series in [from, to).
function M.window(series, from, to)
    local out = {times = {}, values = {}}
    for i, t in ipairs(series.times) do
        if t >= from and t < to then
            out.times[#out.times + 1] = t
            out.values[#out.values + 1] = series.values[i]
        end
    end
    return out
end

-- A series as `bins` evenly spread means over [from, to) (false where a bin
-- holds nothing): what the chart draws.
function M.binned(series, from, to, bins)
    local sums, counts, values = {}, {}, {}
    local width = (to - from) / bins
    for i, t in ipairs(series.times) do
        if t >= from and t < to then
            local b = math.min(bins, math.floor((t - from) / width) + 1)
            sums[b] = (sums[b] or 0) + series.values[i]
            counts[b] = (counts[b] or 0) + 1
        end
    end
    for b = 1, bins do values[b] = counts[b] and sums[b] / counts[b] or false end
    return values
end

-- The first and last time of several series (nil when all are empty).
function M.extent(list)
    local first, last
    for _, s in ipairs(list) do
        for _, t in ipairs(s.times) do
            first, last = math.min(first or t, t), math.max(last or t, t)
        end
    end
    return first, last
end

return M
