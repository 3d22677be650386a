-- Reading what canopia and canopia-lab write: forcing files, canopia's
-- tables ("#" lines naming the columns, then comma-separated rows) and plain
-- CSV files with a header row (stats.csv).
local M = {}

local function split(line, pattern)
    local out = {}
    for field in line:gmatch(pattern) do out[#out + 1] = field end
    return out
end

-- What a user wants to know about a forcing file before running it: the
-- number of records, the first and last day and how many observations of
-- net uptake it carries (field 12, values of magnitude 999.9 or more missing).
function M.forcingSummary(path)
    local f, err = io.open(path, "rb")
    if not f then return nil, "Cannot read the forcing file " .. path .. " (" .. tostring(err) .. ")." end
    local records, observed, firstDay, lastDay, years = 0, 0, nil, nil, 1
    for line in f:lines() do
        if line:sub(1, 1) ~= "#" then
            local v = split(line, "[^%s,]+")
            if #v >= 11 then
                local day = tonumber(v[1])
                if day then
                    records = records + 1
                    if lastDay and day < lastDay then years = years + 1 end
                    firstDay = firstDay or day
                    lastDay = day
                    local uptake = tonumber(v[12] or "")
                    if uptake and math.abs(uptake) < 999.9 then observed = observed + 1 end
                end
            end
        end
    end
    f:close()
    if records < 2 then
        return nil, "The file " .. path .. " holds no canopia forcing (fewer than two records of 11 numbers)."
    end
    return {records = records, observed = observed, firstDay = firstDay, lastDay = lastDay, years = years}
end

function M.describeForcing(s)
    local text = string.format("%d records, day %d to day %d", s.records, s.firstDay, s.lastDay)
    if s.years > 1 then text = text .. string.format(" (%d years)", s.years) end
    if s.observed > 0 then
        text = text .. string.format("; %d observations of net uptake", s.observed)
    else
        text = text .. "; no observations of net uptake"
    end
    return text
end

-- A canopia table: {headers = {...}, rows = {{...}, ...}}; nil and a sentence
-- when it cannot be read.
function M.readTable(path)
    local f, err = io.open(path, "rb")
    if not f then return nil, "Cannot read the table " .. path .. " (" .. tostring(err) .. ")." end
    local headers, rows = {}, {}
    for line in f:lines() do
        line = line:gsub("\r$", "")
        if line:sub(1, 1) == "#" then
            headers[#headers + 1] = line:sub(2):gsub("^%s+", "")
        elseif line:find("%S") then
            rows[#rows + 1] = split(line, "[^%s,]+")
        end
    end
    f:close()
    return {headers = headers, rows = rows}
end

-- Counts the data rows of a growing table cheaply: `state` keeps the byte
-- offset and the count between calls, so each call reads only what is new.
function M.countRows(path, state)
    local f = io.open(path, "rb")
    if not f then return state.count or 0 end
    state.offset = state.offset or 0
    state.count = state.count or 0
    state.partial = state.partial or ""
    f:seek("set", state.offset)
    local chunk = f:read("a") or ""
    f:close()
    state.offset = state.offset + #chunk
    local text = state.partial .. chunk
    local last = 1
    for line, after in text:gmatch("([^\n]*)\n()") do
        if line:sub(1, 1) ~= "#" and line:find("%S") then state.count = state.count + 1 end
        last = after
    end
    state.partial = text:sub(last)
    return state.count
end

-- A CSV file with a header row, as written by pandas (no quoted commas in
-- the files read here). Returns {header = {...}, rows = {{...}}}.
function M.readCsv(path)
    local f, err = io.open(path, "rb")
    if not f then return nil, "Cannot read " .. path .. " (" .. tostring(err) .. ")." end
    local header, rows = nil, {}
    for line in f:lines() do
        line = line:gsub("\r$", ""):gsub("^\239\187\191", "")
        if line:find("%S") then
            local cells = {}
            for cell in (line .. ","):gmatch("([^,]*),") do cells[#cells + 1] = cell:gsub('^"(.*)"$', "%1") end
            if header then rows[#rows + 1] = cells else header = cells end
        end
    end
    f:close()
    if not header then return nil, "The file " .. path .. " is empty." end
    return {header = header, rows = rows}
end

-- The statistics of two runs side by side: one line per row label (the text
-- cells of a row, such as "NEE day" for stats.csv's variable and period) and
-- numeric column, with both values and their difference. An empty cell is a
-- score that could not be computed, not part of the label.
function M.compare(a, b)
    local function index(csv)
        local out, order = {}, {}
        for _, row in ipairs(csv.rows) do
            local label = {}
            for c, cell in ipairs(row) do
                if tonumber(cell) == nil and cell ~= "" then label[#label + 1] = cell end
                if c > #csv.header then break end
            end
            local key = table.concat(label, " ")
            for c, cell in ipairs(row) do
                local n = tonumber(cell)
                if n and csv.header[c] then
                    local k = key .. "\t" .. csv.header[c]
                    if out[k] == nil then order[#order + 1] = k end
                    out[k] = n
                end
            end
        end
        return out, order
    end
    local va, order = index(a)
    local vb, orderB = index(b)
    for _, k in ipairs(orderB) do if va[k] == nil then order[#order + 1] = k end end
    local lines = {}
    for _, k in ipairs(order) do
        local label, column = k:match("^(.-)\t(.*)$")
        local x, y = va[k], vb[k]
        lines[#lines + 1] = {label = label, column = column, a = x, b = y, diff = (x and y) and y - x or nil}
    end
    return lines
end

return M
