-- canopia-files, the program built from canopia's own readers: the desktop
-- saves parameter values through its `set`, so that what reaches a file has
-- passed canopia's own checks (its ranges, and refusals of the set-up such
-- as a tree top above the reference height), and a refused value writes
-- nothing at all. One call per save, for every file changed.
local shell = ...
local M = {}

-- Sets the values of `changes` ({{path = FILE, values = {{name, text}, ...}}, ...}).
-- Returns true, or nil and canopia's sentence (nothing was written then).
function M.set(program, changes)
    local words = {program, "set"}
    for _, change in ipairs(changes) do
        if #change.values > 0 then
            words[#words + 1] = change.path
            for _, v in ipairs(change.values) do words[#words + 1] = v[1] .. "=" .. v[2] end
        end
    end
    if #words == 2 then return true end
    local ok, pipe = pcall(io.popen, shell.words(table.unpack(words)) .. " 2>&1 >/dev/null")
    if not ok or not pipe then return nil, "canopia-files could not be started." end
    local said = pipe:read("a") or ""
    local _, _, code = pipe:close()
    if code == 0 then return true end
    local last
    for line in said:gmatch("[^\n]+") do if line:find("%S") then last = line end end
    return nil, (last or ("canopia-files ended with status " .. tostring(code))):gsub("^canopia%-files: ", "")
end

return M
