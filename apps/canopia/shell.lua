-- Command lines for wxexec. wxexec starts a command detached and splits it
-- into words by the toolkit's rules, which resemble the shell's except that a
-- backslash escapes the next character even inside single quotes. So every
-- job is `sh -c BODY` with BODY escaped for that splitter (`argument`), and
-- inside BODY every path a user chose is one shell word (`quote`): spaces,
-- quotes, backslashes and dollar signs in folder names stay plain text.
local M = {}

-- One shell word holding `text` exactly: single quotes, and each single quote
-- inside written as '\'' (close, escaped quote, reopen).
--
-- Text that is not UTF-8 (a folder name in another encoding) would not
-- survive the way to the program: the host hands command lines over as
-- UTF-8 text. Such a word is written in ASCII alone instead, as printf's
-- octal escapes that sh turns back into the same bytes (a name ending in a
-- line end would lose it there: no folder of canopia's is named so).
function M.quote(text)
    text = tostring(text)
    if utf8.len(text) then return "'" .. (text:gsub("'", [['\'']])) .. "'" end
    local escaped = text:gsub("[^%w/._-]", function(ch) return string.format("\\%03o", ch:byte()) end)
    return "\"$(printf '" .. escaped .. "')\""
end

-- One word for wxexec's own splitting: each ASCII space, punctuation or
-- control character is preceded by a backslash (other bytes, such as those of
-- UTF-8 letters, pass as they are).
function M.argument(text)
    return (tostring(text):gsub("[%c%s%p]", "\\%0"))
end

-- Several words, each quoted.
function M.words(...)
    local out = {}
    for i, word in ipairs({...}) do out[i] = M.quote(word) end
    return table.concat(out, " ")
end

-- A detached job: `script` runs under sh with its output in `log` (in
-- `folder`, made first); when it ends, its exit status is written to `status`
-- (through a temporary name, so a reader never sees a half-written status).
function M.job(script, log, status, folder)
    local body = "mkdir -p " .. M.quote(folder) .. "; ( " .. script .. " ) > " .. M.quote(log) .. " 2>&1 < /dev/null; " ..
                 "echo $? > " .. M.quote(status .. ".tmp") .. " && mv -f " ..
                 M.quote(status .. ".tmp") .. " " .. M.quote(status)
    return "sh -c " .. M.argument(body)
end

return M
