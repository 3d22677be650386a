-- JSON text as Lua values, for the answers of canopia-files: objects and
-- arrays become tables (an array from 1), null becomes M.null, so that a key
-- whose value is null still shows it is there. Numbers become Lua numbers
-- (integers where the text has no fraction or exponent).
local M = {}

M.null = setmetatable({}, {__tostring = function() return "null" end})

local ESCAPES = {['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t"}

local function fail(text, at, what)
    error({json = string.format("JSON: %s at byte %d.", what, at)}, 0)
end

local function skip(text, at)
    return text:find("[^ \t\r\n]", at) or #text + 1
end

local decodeValue

local function decodeString(text, at)
    local out, i = {}, at + 1
    while true do
        local stop = text:find('["\\]', i)
        if not stop then fail(text, at, "an unterminated string") end
        out[#out + 1] = text:sub(i, stop - 1)
        if text:sub(stop, stop) == '"' then return table.concat(out), stop + 1 end
        local kind = text:sub(stop + 1, stop + 1)
        if kind == "u" then
            local hex = text:sub(stop + 2, stop + 5)
            local code = hex:match("^%x%x%x%x$") and tonumber(hex, 16)
            if not code then fail(text, stop, "a bad \\u escape") end
            i = stop + 6
            -- A surrogate pair stands for one character beyond the first plane.
            if code >= 0xD800 and code <= 0xDBFF and text:sub(i, i + 1) == "\\u" then
                local low = tonumber(text:sub(i + 2, i + 5), 16)
                if low and low >= 0xDC00 and low <= 0xDFFF then
                    code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
                    i = i + 6
                end
            end
            out[#out + 1] = utf8.char(code)
        elseif ESCAPES[kind] then
            out[#out + 1] = ESCAPES[kind]
            i = stop + 2
        else
            fail(text, stop, "a bad escape")
        end
    end
end

local function decodeNumber(text, at)
    local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", at)
    local value = number and tonumber(number)
    if not value then fail(text, at, "a bad number") end
    return value, at + #number
end

local function decodeList(text, at, close, item)
    local out = {}
    at = skip(text, at + 1)
    if text:sub(at, at) == close then return out, at + 1 end
    while true do
        at = item(out, at)
        at = skip(text, at)
        local ch = text:sub(at, at)
        if ch == close then return out, at + 1 end
        if ch ~= "," then fail(text, at, "a missing comma") end
        at = skip(text, at + 1)
    end
end

local LITERALS = {["true"] = true, ["false"] = false, null = M.null}

function decodeValue(text, at)
    at = skip(text, at)
    local ch = text:sub(at, at)
    if ch == "{" then
        return decodeList(text, at, "}", function(out, i)
            if text:sub(i, i) ~= '"' then fail(text, i, "a key that is not a string") end
            local key
            key, i = decodeString(text, i)
            i = skip(text, i)
            if text:sub(i, i) ~= ":" then fail(text, i, "a missing colon") end
            out[key], i = decodeValue(text, i + 1)
            return i
        end)
    elseif ch == "[" then
        return decodeList(text, at, "]", function(out, i)
            out[#out + 1], i = decodeValue(text, i)
            return i
        end)
    elseif ch == '"' then
        return decodeString(text, at)
    elseif ch:match("[-%d]") then
        return decodeNumber(text, at)
    end
    for word, value in pairs(LITERALS) do
        if text:sub(at, at + #word - 1) == word then return value, at + #word end
    end
    fail(text, at, ch == "" and "the text ended early" or "an unexpected character")
end

-- The value of JSON `text`, or nil and a sentence saying where it is wrong.
function M.decode(text)
    local ok, value, after = pcall(decodeValue, text, 1)
    if not ok then
        if type(value) == "table" and value.json then return nil, value.json end
        error(value, 0)
    end
    if skip(text, after) <= #text then return nil, string.format("JSON: text after the value at byte %d.", after) end
    return value
end

-- `v`, or nil where it is JSON null.
function M.value(v)
    if v == M.null then return nil end
    return v
end

return M
