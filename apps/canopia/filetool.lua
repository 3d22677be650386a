-- canopia-files, the program built from canopia's own readers: the desktop
-- reads its parameter files (`read`, one call per folder) and the columns of
-- its tables (`columns`, one call per table) through it, and saves values
-- through its `set`, so that what the desktop shows is what canopia uses,
-- and what reaches a file has passed canopia's own checks (its ranges, and
-- refusals of the set-up such as a tree top above the reference height); a
-- refused value writes nothing at all. One call per save, for every file
-- changed.
local shell, files, json = ...
local M = {}

-- A sentence when `program` is not built, nil when it is there.
function M.missing(program)
    if files.exists(program) then return nil end
    return "canopia-files is not built (" .. program .. "): the desktop reads and saves canopia's parameter files " ..
           "only through it. Build canopia (cmake --build build) or name it in CANOPIA_FILES."
end

-- Runs `program` with `words`; returns its standard output and exit status,
-- and the last line of its standard error (its sentence on a failure).
local function call(program, words)
    local problem = M.missing(program)
    if problem then return nil, nil, problem end
    local said = os.tmpname()
    local command = shell.words(program, table.unpack(words)) .. " 2>" .. shell.quote(said)
    local ok, pipe = pcall(io.popen, command)
    if not ok or not pipe then
        os.remove(said)
        return nil, nil, "canopia-files could not be started."
    end
    local out = pipe:read("a") or ""
    local _, _, code = pipe:close()
    local last
    for line in (files.read(said) or ""):gmatch("[^\n]+") do if line:find("%S") then last = line end end
    os.remove(said)
    last = last and last:gsub("^canopia%-files: ", "")
    return out, code, last or ("canopia-files ended with status " .. tostring(code) .. ".")
end

-- The JSON answer of a call, or nil and canopia's sentence.
local function answer(program, words)
    local out, code, said = call(program, words)
    if not out then return nil, said end
    if code ~= 0 then return nil, said end
    local value, err = json.decode(out)
    if not value then return nil, "canopia-files gave an answer that could not be read (" .. err .. ")." end
    return value
end

-- Every parameter file of `folder` as canopia reads it (README.md,
-- "canopia-files": files, parameters, lines, refusals), or nil and a sentence.
function M.read(program, folder)
    return answer(program, {"read", folder})
end

-- The columns of the tables at `paths` (one folder), as canopia declares them.
function M.columns(program, paths)
    local words = {"columns"}
    for _, path in ipairs(paths) do words[#words + 1] = path end
    return answer(program, words)
end

-- Sets the values of `changes` ({{path = FILE, values = {{name, text}, ...}}, ...}).
-- Returns true, or nil and canopia's sentence (nothing was written then).
function M.set(program, changes)
    local words = {"set"}
    for _, change in ipairs(changes) do
        if #change.values > 0 then
            words[#words + 1] = change.path
            for _, v in ipairs(change.values) do words[#words + 1] = v[1] .. "=" .. v[2] end
        end
    end
    if #words == 1 then return true end
    local out, code, said = call(program, words)
    if not out then return nil, said end
    if code ~= 0 then return nil, said end
    return true
end

return M
