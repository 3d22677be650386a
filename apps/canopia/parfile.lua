-- canopia's parameter files: a title line, then one `name value remark` line
-- per parameter. Reading keeps every line as it stands; saving replaces only
-- the value field of the lines whose value changed, so titles, notes and
-- lines canopia does not know survive untouched.
local M = {}

-- Files in which canopia reads commas as field separators (the plant and
-- leaf files keep a comma as part of the field).
local function commasSeparate(base)
    return not (base == "tree" or base == "shrub" or base:match("%.leaf$"))
end

-- The fields of a line with their first and last positions.
local function fields(line, commas)
    local pattern = commas and "()([^%s,]+)()" or "()(%S+)()"
    local out = {}
    for first, text, after in line:gmatch(pattern) do
        out[#out + 1] = {text = text, first = first, last = after - 1}
    end
    return out
end

-- The remark as a user reads it: what follows the value, without the arrow.
local function remarkOf(line, valueField, commas)
    local rest = line:sub(valueField.last + 1)
    if commas then rest = rest:gsub("^[%s,]+", "") end
    rest = rest:gsub("^%s*%->", ""):gsub("^%s+", ""):gsub("%s+$", "")
    return rest
end

-- Parses the lines of file `base`.par. Returns a record with
--   lines   the lines as read,
--   params  {name, value, remark, line} for every parameter line, in order,
--   lai     day -> {value, lines} for the foliage's leaf-area lines.
function M.parse(base, lines)
    local commas = commasSeparate(base)
    local file = {base = base, lines = lines, params = {}, lai = {}, commas = commas}
    for index, line in ipairs(lines) do
        -- The soil reads its parameters from the second line on.
        if not (base == "soil" and index == 1) then
            local f = fields(line, commas)
            -- A name is "_" and letters, digits, dots or underscores; anything
            -- else ("_ztop,20" in a plant file) names no parameter for canopia.
            if #f >= 2 and f[1].text:match("^_[%w_.]+$") then
                local day = f[1].text:match("^_lai(%d+)$")
                if day and base:match("foliage$") then
                    day = tonumber(day)
                    local entry = file.lai[day] or {lines = {}}
                    entry.value = f[2].text
                    entry.lines[#entry.lines + 1] = index
                    file.lai[day] = entry
                else
                    file.params[#file.params + 1] = {name = f[1].text, value = f[2].text,
                                                     remark = remarkOf(line, f[2], commas), line = index}
                end
            end
        end
    end
    return file
end

-- The value of parameter `name` (the last line naming it wins, as in canopia).
function M.value(file, name)
    local found
    for _, p in ipairs(file.params) do if p.name == name then found = p.value end end
    return found
end

local function replaceValue(file, index, text)
    local line = file.lines[index]
    local f = fields(line, file.commas)
    file.lines[index] = line:sub(1, f[2].first - 1) .. text .. line:sub(f[2].last + 1)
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
    replaceValue(file, p.line, text)
    p.value = text
    return true
end

-- A number written the way canopia writes its own: up to six significant digits.
function M.format(number)
    local text = string.format("%.6g", number)
    if text:find("e") then text = text:gsub("e([%+%-])0*(%d%d)", "e%1%2") end
    return text
end

-- Sets the 365 leaf-area values; days without a line in the file get one at
-- the end, in canopia's own layout.
function M.setLai(file, values)
    local changed = false
    for day = 1, 365 do
        local text = M.format(values[day])
        local entry = file.lai[day]
        if entry then
            if entry.value ~= text then
                for _, index in ipairs(entry.lines) do replaceValue(file, index, text) end
                entry.value = text
                changed = true
            end
        else
            file.lines[#file.lines + 1] = string.format("_lai%d     %s    ->LAI on day %d", day, text, day)
            file.lai[day] = {value = text, lines = {#file.lines}}
            changed = true
        end
    end
    return changed
end

-- The leaf-area table as numbers (nil where the file has no line for a day).
function M.laiValues(file)
    local values = {}
    for day = 1, 365 do
        local entry = file.lai[day]
        values[day] = entry and tonumber(entry.value) or nil
    end
    return values
end

function M.text(file, crlf)
    local ending = crlf and "\r\n" or "\n"
    return table.concat(file.lines, ending) .. ending
end

return M
