-- A run folder's parameter files as the desktop edits them, built from what
-- canopia-files read makes of the folder (filetool.lua): each parameter with
-- the value canopia uses, the leaf-area days as canopia reads them, and the
-- refusals canopia would stop with. Nothing here reads a file: edits are
-- kept in memory, and saving hands canopia-files set the changed values.
local ranges, json = ...
local M = {}

local LAI = "_lai" -- the foliage's leaf-area lines: "_lai" and the day number

-- A number as text that reads back as the same number (integers without a
-- fraction), so a value shown is exactly the one canopia uses.
function M.numberText(v)
    if math.type(v) == "integer" then return string.format("%d", v) end
    if v == math.floor(v) and math.abs(v) < 1e15 then return string.format("%d", math.floor(v)) end
    for digits = 15, 17 do
        local text = string.format("%." .. digits .. "g", v)
        if tonumber(text) == v then return text end
    end
    return string.format("%.17g", v)
end

local function text(v)
    v = json.value(v)
    if v == nil then return "" end
    return M.numberText(v)
end

-- The files of a reading ({files = {...}} from canopia-files read) that
-- exist (with `missing` too those canopia would write with their
-- defaults), by base name ("tree.foliage"); the lines of the leaf area apart.
function M.fromReading(reading, missing)
    local out = {}
    for _, entry in ipairs(reading.files or {}) do
        if entry.exists or missing then
            local base = entry.file:gsub("%.par$", "")
            local file = {base = base, path = entry.path, params = {}, message = json.value(entry.message)}
            for _, p in ipairs(entry.parameters or {}) do
                file.params[#file.params + 1] = {name = p.name, value = text(p.value), remark = json.value(p.remark) or "",
                                                 line = json.value(p.line), refusal = json.value(p.refusal),
                                                 stored = p.stored ~= false}
            end
            if type(entry.lai) == "table" then
                file.lai, file.laiLines = {}, {}
                for day = 1, 365 do file.lai[day] = text(entry.lai[day]) end
                for _, line in ipairs(entry.lines or {}) do
                    local day = line.kind == "other" and tonumber(tostring(line.name):match("^" .. LAI .. "(%d+)$"))
                    if day then file.laiLines[day] = (file.laiLines[day] or 0) + 1 end
                end
            end
            M.remember(file)
            out[base] = file
        end
    end
    return out
end

-- The values as saved, to tell what changed since.
function M.remember(file)
    file.saved, file.savedLai = {}, nil
    for i, p in ipairs(file.params) do file.saved[i] = p.value end
    if file.lai then file.savedLai = {table.unpack(file.lai, 1, 365)} end
end

-- The value of parameter `name` as text, nil when the file has no such parameter.
function M.value(file, name)
    for _, p in ipairs(file.params) do if p.name == name then return p.value end end
end

-- Every refusal canopia makes of the file's values, in the file's order.
function M.refusals(file)
    local out = {}
    for _, p in ipairs(file.params) do if p.refusal then out[#out + 1] = p.refusal end end
    if #out == 0 and file.message then out[1] = file.message end
    return out
end

-- A value canopia reads as intended: a plain decimal number.
function M.checkNumber(text)
    return text:match("^[%+%-]?%d+%.?%d*[eE][%+%-]?%d+$") or text:match("^[%+%-]?%d+%.?%d*$")
        or text:match("^[%+%-]?%.%d+$") or text:match("^[%+%-]?%.%d+[eE][%+%-]?%d+$")
end

-- Sets parameter number `i` to `text`. Returns true when the value changed,
-- or nil and a sentence when `text` is not a number.
function M.setParam(file, i, text)
    local p = file.params[i]
    text = text:gsub("^%s+", ""):gsub("%s+$", "")
    if text == p.value then return false end
    if not M.checkNumber(text) then
        return nil, string.format("%s in %s.par: \"%s\" is not a number.", p.name, file.base, text)
    end
    p.value = text
    return true
end

-- The leaf-area table as numbers (nil where canopia reads none).
function M.laiValues(file)
    local values = {}
    for day = 1, 365 do values[day] = file.lai and tonumber(file.lai[day]) or nil end
    return values
end

-- Sets the 365 leaf-area values (numbers); true when one changed.
function M.setLai(file, values)
    if not file.lai then return false end
    local changed = false
    for day = 1, 365 do
        if values[day] ~= nil and tonumber(file.lai[day]) ~= values[day] then
            file.lai[day] = M.numberText(values[day])
            changed = true
        end
    end
    return changed
end

-- Whether any value differs from the one saved.
function M.changed(file)
    for i, p in ipairs(file.params) do if p.value ~= file.saved[i] then return true end end
    if file.lai then
        for day = 1, 365 do if file.lai[day] ~= file.savedLai[day] then return true end end
    end
    return false
end

-- The changed values as {name, text} pairs for canopia-files set (a
-- leaf-area day as its own line, "_lai182").
function M.changes(file)
    local out = {}
    for i, p in ipairs(file.params) do
        if p.value ~= file.saved[i] then out[#out + 1] = {p.name, p.value} end
    end
    if file.lai then
        for day = 1, 365 do
            if file.lai[day] ~= file.savedLai[day] then out[#out + 1] = {LAI .. day, file.lai[day]} end
        end
    end
    return out
end

-- A number written the way canopia writes its own: up to six significant digits.
M.format = ranges.format

return M
