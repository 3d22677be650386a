-- Defaults and allowed ranges of canopia's parameters, from the description
-- of canopia's files that canopia itself prints (canopia_files.lua beside
-- this module, generated; see docs). Without that file every lookup finds
-- nothing and the pages show no defaults or ranges.
local path = ...
local M = {available = false}

local byFile = {}

local function load()
    local chunk = loadfile(path, "t", {})
    if not chunk then return end
    local ok, description = pcall(chunk)
    if not ok or type(description) ~= "table" or type(description.parameter_files) ~= "table" then return end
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

local function number(value, integer)
    if integer and math.type(value) == "float" and value == math.floor(value) then
        return string.format("%d", value)
    end
    return string.format("%.6g", value)
end

-- The default as text, "" when unknown.
function M.defaultText(p)
    if not p or p.default == nil then return "" end
    if type(p.default) == "number" then return number(p.default, p.type == "integer") end
    return tostring(p.default)
end

-- The allowed range as text: "1 to 3", "at least 1", "at most 5", "" when
-- open or unknown.
function M.rangeText(p)
    if not p then return "" end
    local integer = p.type == "integer"
    if p.min ~= nil and p.max ~= nil then return number(p.min, integer) .. " to " .. number(p.max, integer) end
    if p.min ~= nil then return "at least " .. number(p.min, integer) end
    if p.max ~= nil then return "at most " .. number(p.max, integer) end
    return ""
end

-- A sentence when `text` lies outside the parameter's range or is not a
-- whole number where canopia reads one; nil when it fits (or nothing is known).
function M.problem(p, text)
    local v = tonumber(text)
    if not p or not v then return nil end
    if p.type == "integer" and v ~= math.floor(v) then return p.name .. " must be a whole number." end
    if (p.min ~= nil and v < p.min) or (p.max ~= nil and v > p.max) then
        return p.name .. " " .. text .. " is outside " .. M.rangeText(p) .. (p.message and (p.message:gsub("^:%s*", " (canopia: ") .. ")") or ".")
    end
    return nil
end

return M
