-- The period of a calibration: two dates as typed on the Calibrate page,
-- checked before canopia-lab prepare --period gets them, and the flux-site
-- file a forcing was converted from, which the period is cut from.
local M = {}

-- A date YYYY-MM-DD of a real calendar day, as prepare's --period takes it.
local DAYS = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}
local function dateOf(text)
    local y, m, d = text:match("^(%d%d%d%d)%-(%d%d)%-(%d%d)$")
    y, m, d = tonumber(y), tonumber(m), tonumber(d)
    if not y or m < 1 or m > 12 or d < 1 or d > DAYS[m] then return nil end
    if m == 2 and d == 29 and not (y % 4 == 0 and (y % 100 ~= 0 or y % 400 == 0)) then return nil end
    return text
end

-- The period to calibrate on: nil for the forcing's whole period, else
-- "START:END"; or false and a sentence saying what is wrong.
function M.parse(start, stop)
    start, stop = start:gsub("%s", ""), stop:gsub("%s", "")
    if start == "" and stop == "" then return nil end
    if start == "" or stop == "" then return false, "Period: give both dates, or neither for the forcing's whole period." end
    if not dateOf(start) then return false, "Period: " .. start .. " is not a date YYYY-MM-DD." end
    if not dateOf(stop) then return false, "Period: " .. stop .. " is not a date YYYY-MM-DD." end
    if stop < start then return false, "Period: it ends (" .. stop .. ") before it starts (" .. start .. ")." end
    return start .. ":" .. stop
end

-- The flux-site file a forcing was converted from, as its header names it
-- ("# Source: PATH (...)"), nil when it names none.
function M.forcingSource(forcing)
    local f = io.open(forcing, "rb")
    if not f then return nil end
    local source
    for _ = 1, 40 do
        local line = f:read("l")
        if not line or line:sub(1, 1) ~= "#" then break end
        source = source or line:match("^#%s*Source:%s*(.-)%s+%(%d+ records") or line:match("^#%s*Source:%s*(%S.-)%s*$")
    end
    f:close()
    return source
end

return M
