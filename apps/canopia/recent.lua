-- Lists of recently used paths kept from one start to the next, one path a
-- line, newest first, in the user's configuration folder
-- ($XDG_CONFIG_HOME/canopia-desktop, by default ~/.config/canopia-desktop).
local files, shell = ...
local M = {}

local LIMIT = 8

function M.folder()
    local config = os.getenv("XDG_CONFIG_HOME")
    if not config or config == "" or config:sub(1, 1) ~= "/" then
        local home = os.getenv("HOME")
        if not home or home == "" then return nil end
        config = home .. "/.config"
    end
    return files.join(config, "canopia-desktop")
end

local function path(name)
    local folder = M.folder()
    return folder and files.join(folder, name)
end

-- The list `name` (paths that no longer exist are left out).
function M.read(name)
    local list = {}
    local file = path(name)
    local lines = file and files.lines(file)
    for _, line in ipairs(lines or {}) do
        if line ~= "" and files.exists(line) and #list < LIMIT then list[#list + 1] = line end
    end
    return list
end

-- Puts `entry` first in list `name` and writes it. Returns the new list; a
-- list that cannot be written is kept for this session only.
function M.add(name, entry)
    local list = {entry}
    for _, p in ipairs(M.read(name)) do
        if p ~= entry and #list < LIMIT then list[#list + 1] = p end
    end
    local file = path(name)
    if file and M.makeFolder() then files.write(file, table.concat(list, "\n") .. "\n") end
    return list
end

-- Makes the configuration folder, readable by the user alone. Returns true,
-- or nil and a sentence.
function M.makeFolder()
    local folder = M.folder()
    if not folder then return nil, "No HOME: nothing can be remembered." end
    if files.isFolder(folder) then return true end
    os.execute("mkdir -p -m 700 -- " .. shell.quote(folder) .. " 2>/dev/null")
    if files.isFolder(folder) then return true end
    return nil, "The settings folder " .. folder .. " cannot be made."
end

return M
