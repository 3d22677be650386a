-- Filling the 365-day leaf-area table: evergreen (one value all year) or
-- linear between a few key days, constant before the first and after the last.
local M = {}

function M.evergreen(value)
    local values = {}
    for day = 1, 365 do values[day] = value end
    return values
end

-- Reads "day LAI" pairs such as "110 0.1, 140 6, 300 6, 330 0.1". Returns the
-- pairs, or nil and a sentence saying what is wrong.
function M.parseKeyDays(text)
    local numbers = {}
    for word in text:gmatch("[^%s,;:]+") do
        local n = tonumber(word)
        if not n then return nil, "\"" .. word .. "\" is not a number." end
        numbers[#numbers + 1] = n
    end
    if #numbers == 0 or #numbers % 2 ~= 0 then
        return nil, "Give pairs of day and leaf area, for example: 110 0.5, 140 4.5, 300 4.5, 330 0.5."
    end
    local keys = {}
    for i = 1, #numbers, 2 do
        local day, value = numbers[i], numbers[i + 1]
        if day ~= math.floor(day) or day < 1 or day > 365 then
            return nil, "Day " .. numbers[i] .. " is not a day of the year (1 to 365)."
        end
        if value < 0 then return nil, "The leaf area of day " .. math.floor(day) .. " is negative." end
        if #keys > 0 and day <= keys[#keys].day then
            return nil, "Key days must increase: day " .. math.floor(day) .. " follows day " .. keys[#keys].day .. "."
        end
        keys[#keys + 1] = {day = math.floor(day), value = value}
    end
    return keys
end

function M.fromKeyDays(keys)
    local values = {}
    for day = 1, 365 do
        if day <= keys[1].day then
            values[day] = keys[1].value
        elseif day >= keys[#keys].day then
            values[day] = keys[#keys].value
        else
            for k = 1, #keys - 1 do
                local a, b = keys[k], keys[k + 1]
                if day >= a.day and day <= b.day then
                    values[day] = a.value + (b.value - a.value) * (day - a.day) / (b.day - a.day)
                    break
                end
            end
        end
    end
    return values
end

-- "1 Jan" for day 1 (canopia's year has no 29 February).
local months = {{"Jan", 31}, {"Feb", 28}, {"Mar", 31}, {"Apr", 30}, {"May", 31}, {"Jun", 30},
                {"Jul", 31}, {"Aug", 31}, {"Sep", 30}, {"Oct", 31}, {"Nov", 30}, {"Dec", 31}}
function M.date(day)
    for _, m in ipairs(months) do
        if day <= m[2] then return day .. " " .. m[1] end
        day = day - m[2]
    end
    return ""
end

return M
