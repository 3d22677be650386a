-- Defaults and allowed ranges of canopia's parameters, from the description
-- of canopia's files that canopia itself prints (canopia_files.lua beside
-- this module, generated; see docs). Without that file every lookup finds
-- nothing and the pages show no defaults or ranges.
local path = ...
local here = debug.getinfo(1, "S").source:sub(2):match("^(.*)/[^/]*$") or "."
local ranges = assert(loadfile(here .. "/ranges.lua"))()
local M = {available = false, parameterFiles = {}}

local byFile = {}

local function load()
    local chunk = loadfile(path, "t", {})
    if not chunk then return end
    local ok, description = pcall(chunk)
    if not ok or type(description) ~= "table" or type(description.parameter_files) ~= "table" then return end
    M.description, M.parameterFiles = description, description.parameter_files
    for _, file in ipairs(description.parameter_files) do
        if type(file) == "table" and type(file.file) == "string" and type(file.parameters) == "table" then
            local names = {}
            for _, p in ipairs(file.parameters) do
                if type(p) == "table" and type(p.name) == "string" then names[p.name] = p end
            end
            byFile[file.file] = names
        end
    end
    M.available = true
end
load()

-- The description of parameter `name` of file `file` ("site.par"), or nil.
function M.parameter(file, name)
    local names = byFile[file]
    return names and names[name]
end

-- The default as text, "" when unknown.
function M.defaultText(p)
    if not p or p.default == nil then return "" end
    if type(p.default) == "number" then return ranges.format(p.default) end
    return tostring(p.default)
end

-- The allowed range as text ("> 0 and <= 1"), "" when open or unknown.
function M.rangeText(p)
    return p and ranges.text(p) or ""
end

-- The unit a remark gives in parentheses ("time step (s) to run model"
-- gives "s"), "" when it gives none; a choice ("(0: no shrub; 1: has
-- shrub)") or a range ("(1 to 365)") is no unit.
function M.unit(remark)
    local found = ""
    for inner in tostring(remark):gmatch("%(([^()]*)%)") do
        if #inner <= 24 and inner:find("%a") and not inner:find("[:;,]") and not inner:find("%d+ to %d+") then
            found = inner
        end
    end
    return found
end

-- A sentence when `text` lies outside the parameter's range or is not a
-- whole number where canopia reads one; nil when it fits (or nothing is known).
function M.problem(p, text)
    local v = tonumber(text)
    if not p or not v then return nil end
    if p.type == "integer" and v ~= math.floor(v) then return p.name .. " must be a whole number." end
    if not ranges.contains(p, v) then
        return p.name .. " " .. text .. ": canopia accepts " .. M.rangeText(p) ..
               (p.message and (p.message:gsub("^:%s*", " (its message: ") .. ")") or ".")
    end
    return nil
end

return M
