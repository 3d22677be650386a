-- The range canopia accepts for a parameter, as its description of its files
-- gives it (min, max, min_exclusive, max_exclusive; either bound may be
-- missing), and numbers written the way canopia writes its own. Shared by the
-- parameter files and the pages that show defaults and ranges.
local M = {}

-- A number with up to six significant digits, as canopia writes it.
function M.format(number)
    local text = string.format("%.6g", number)
    if text:find("e") then text = text:gsub("e([%+%-])0*(%d%d)", "e%1%2") end
    return text
end

-- The range as text ("> 0 and <= 1"), nil when canopia checks no plain range.
function M.text(p)
    local parts = {}
    if p.min then parts[#parts + 1] = (p.min_exclusive and "> " or ">= ") .. M.format(p.min) end
    if p.max then parts[#parts + 1] = (p.max_exclusive and "< " or "<= ") .. M.format(p.max) end
    if #parts == 0 then return nil end
    return table.concat(parts, " and ")
end

-- Is number `v` inside the range of `p`? An integer parameter is judged by
-- the integer canopia reads ("1.5" reads 1).
function M.contains(p, v)
    if p.type == "integer" and v == v and v ~= math.huge and v ~= -math.huge then
        v = v >= 0 and math.floor(v) or math.ceil(v)
    end
    if p.min and not (p.min_exclusive and v > p.min or not p.min_exclusive and v >= p.min) then return false end
    if p.max and not (p.max_exclusive and v < p.max or not p.max_exclusive and v <= p.max) then return false end
    return v == v
end

return M
