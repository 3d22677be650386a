-- What the desktop remembers from one session to the next: the run folder,
-- the forcing (and its observations) and the folder each file dialog was
-- last left in. One `key=value` line each, in the user's configuration
-- folder beside the recent lists; written whole through a temporary name,
-- so a reader never sees half a file and a crash keeps the last good one.
local files, recent = ...
local M = {values = {}}

function M.path()
    local folder = recent.folder()
    return folder and files.join(folder, "settings")
end

-- Reads the file; unknown lines and a missing file leave nothing behind.
function M.load()
    M.values = {}
    local path = M.path()
    local lines = path and files.lines(path)
    for _, line in ipairs(lines or {}) do
        local key, value = line:match("^([%w._-]+)=(.*)$")
        if key and value ~= "" then M.values[key] = value end
    end
    return M.values
end

function M.get(key) return M.values[key] end

-- A remembered folder that still exists, else nil.
function M.folder(key)
    local value = M.values[key]
    if value and files.isFolder(value) then return value end
    return nil
end

-- A remembered file that still exists, else nil.
function M.file(key)
    local value = M.values[key]
    if value and files.exists(value) and not files.isFolder(value) then return value end
    return nil
end

-- Sets `key` (nil forgets it) and writes the file when something changed.
-- A value holding a line end cannot be kept and is forgotten instead.
-- Returns true, or nil and a sentence when the file cannot be written.
function M.set(key, value)
    if value and value:find("[\r\n]") then value = nil end
    if M.values[key] == value then return true end
    M.values[key] = value
    local path = M.path()
    if not path then return nil, "No HOME: the settings are kept for this session only." end
    local ok, err = recent.makeFolder()
    if not ok then return nil, err end
    local keys = {}
    for k in pairs(M.values) do keys[#keys + 1] = k end
    table.sort(keys)
    local lines = {}
    for i, k in ipairs(keys) do lines[i] = k .. "=" .. M.values[k] end
    return files.write(path, table.concat(lines, "\n") .. "\n")
end

return M
