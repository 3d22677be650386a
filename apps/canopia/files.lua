-- Plain file helpers on Lua's io and os. Every failure comes back as nil and
-- a sentence a user understands, never as a script error.
local shell = ... -- the shell module, for listing folders
local M = {}

function M.exists(path)
    local f = io.open(path, "rb")
    if f then f:close() return true end
    return false
end

-- Is `path` a folder? (Opening a folder for reading succeeds on Linux but
-- reading from it fails.)
function M.isFolder(path)
    local f = io.open(path, "rb")
    if not f then return false end
    local ok, _, code = f:read(1)
    f:close()
    return ok == nil and code == 21
end

function M.read(path)
    local f, err = io.open(path, "rb")
    if not f then return nil, "Cannot read " .. path .. " (" .. tostring(err) .. ")." end
    local text = f:read("a")
    f:close()
    if not text then return nil, "Cannot read " .. path .. "." end
    return text
end

-- The lines of a text file without their line ends (CRLF files too) and
-- without a UTF-8 byte-order mark; `crlf` tells whether the file used CRLF.
function M.lines(path)
    local text, err = M.read(path)
    if not text then return nil, err end
    text = text:gsub("^\239\187\191", "")
    local crlf = text:find("\r\n", 1, true) ~= nil
    local lines = {}
    for line in (text .. "\n"):gmatch("([^\n]*)\n") do lines[#lines + 1] = (line:gsub("\r$", "")) end
    if lines[#lines] == "" then lines[#lines] = nil end
    return lines, crlf
end

-- Writes through a temporary name and renames it over the target, so that a
-- failed write never leaves a half-written file where canopia reads it.
function M.write(path, text)
    local temporary = path .. ".tmp"
    -- A link left at the temporary name is removed, never written through.
    os.remove(temporary)
    local f, err = io.open(temporary, "wb")
    if not f then return nil, "Cannot write " .. path .. " (" .. tostring(err) .. ")." end
    local ok, werr = f:write(text)
    local closed = f:close()
    if not ok or not closed then
        os.remove(temporary)
        return nil, "Cannot write " .. path .. " (" .. tostring(werr or "disk full?") .. ")."
    end
    local renamed, rerr = os.rename(temporary, path)
    if not renamed then
        os.remove(temporary)
        return nil, "Cannot replace " .. path .. " (" .. tostring(rerr) .. ")."
    end
    return true
end

-- The names of the sub-folders of `path`, sorted; nil and a sentence when the
-- folder cannot be listed.
function M.folders(path)
    local ok, pipe = pcall(io.popen, "ls -1 -p -- " .. shell.quote(path) .. " 2>/dev/null")
    if not ok or not pipe then return nil, "Cannot list the folder " .. path .. "." end
    local names = {}
    for line in pipe:lines() do
        local name = line:match("^(.*)/$")
        if name then names[#names + 1] = name end
    end
    pipe:close()
    table.sort(names)
    return names
end

function M.join(folder, name)
    if folder:sub(-1) == "/" then return folder .. name end
    return folder .. "/" .. name
end

function M.basename(path)
    return path:match("([^/]*)/*$")
end

function M.dirname(path)
    local dir = path:match("^(.*)/[^/]*$")
    if dir == nil then return "." end
    if dir == "" then return "/" end
    return dir
end

return M
