-- Jobs (a run, a conversion, writing default parameters): started with
-- wxstart, whose output comes back line by line while they run. Each job's
-- console also goes to a log file and its exit status, once it ends, to a
-- status file, so a run that outlives the window (closed while it ran) still
-- leaves both behind. One job at a time.
local shell, files = ...
local M = {current = nil}

-- The status a job reports when it was interrupted (128 + SIGINT).
M.INTERRUPTED = 130

function M.busy() return M.current ~= nil end

-- The shell body of a job. Both shells ignore an interrupt with a trap (not
-- by ignoring it, which the programs would inherit), so that after Stop the
-- programs' own last words still reach the log and the status is written;
-- tee neither dies of the interrupt nor of a window that went away.
function M.body(script, log, status, folder)
    return "trap : INT; mkdir -p " .. shell.quote(folder) .. "; " ..
           "{ trap : INT; PYTHONUNBUFFERED=1; export PYTHONUNBUFFERED; ( " .. script .. " ) < /dev/null 2>&1; " ..
           "echo $? > " .. shell.quote(status .. ".tmp") .. " && mv -f " .. shell.quote(status .. ".tmp") .. " " ..
           shell.quote(status) .. "; } | tee -i -p " .. shell.quote(log)
end

-- job: {name, script, log, status, onLine(job, line, progress), onDone(job,
-- code, console)}. `progress` is true for a line that a progress display
-- rewrites (ended by a carriage return). Returns true, or nil and a sentence.
function M.start(job)
    if M.current then return nil, "Wait for " .. M.current.name .. " to end first." end
    os.remove(job.status)
    os.remove(job.log)
    job.lines = {}
    local pid = wxstart({"sh", "-c", M.body(job.script, job.log, job.status, files.dirname(job.log))},
                        "canopiaJobEvent")
    if pid == 0 then return nil, "The job " .. job.name .. " could not be started (sh is missing?)." end
    job.pid = pid
    job.started = os.time()
    M.current = job
    -- Its process (and group) id beside its status, so that a later window
    -- can tell it still runs and stop it.
    if job.pidFile then files.write(job.pidFile, pid .. "\n") end
    return true
end

-- The process id in `pidFile` when that process still runs the job whose
-- status file is `status` (its command line names it: a reused id does not
-- count; its name, which quoting leaves as it is); nil otherwise.
function M.running(pidFile, status)
    local text = files.read(pidFile)
    local pid = text and tonumber(text:match("^%s*(%d+)%s*$") or "")
    if not pid or pid <= 1 then return nil end
    local cmdline = files.read("/proc/" .. pid .. "/cmdline")
    if not cmdline or not cmdline:find(files.basename(status), 1, true) then return nil end
    return pid
end

-- Interrupts a job that an earlier window started (its process group, as
-- Stop does for this window's own). Returns true when the signal went.
function M.stopOther(pidFile, status)
    local pid = M.running(pidFile, status)
    if not pid then return false end
    return os.execute("kill -INT -" .. pid .. " 2>/dev/null") == true
end

-- Interrupts the job and everything it started (its process group).
function M.stop()
    local job = M.current
    if not job then return false end
    job.stopped = true
    return wxstop(job.pid) == 1
end

function canopiaJobEvent(event, pid, text)
    local job = M.current
    if not job or job.pid ~= pid then return end
    if event == "line" then
        local progress = text:sub(-1) == "\r"
        text = text:gsub("\r$", "")
        if not progress then job.lines[#job.lines + 1] = text end
        if job.onLine then job.onLine(job, text, progress) end
        return
    end
    -- The shell ended: the script's own status is in the status file.
    M.current = nil
    if job.pidFile then os.remove(job.pidFile) end
    local status = files.read(job.status)
    local code = status and tonumber(status:match("%S+") or "") or -1
    job.onDone(job, code, table.concat(job.lines, "\n"))
end

-- A log box that shows the last `limit` lines a job said (a progress bar's
-- rewritten line is not kept). Returns {add(text), clear()}.
function M.tail(box, limit)
    local lines = {}
    local view = {}
    function view.add(text)
        lines[#lines + 1] = text
        if #lines > (limit or 200) then table.remove(lines, 1) end
        box:set(table.concat(lines, "\n"))
    end
    function view.clear()
        lines = {}
        box:set("")
    end
    return view
end

-- "done/total" of a tqdm-style progress line, as numbers, or nil.
function M.progressCount(text)
    local done, total = text:match("(%d+)/(%d+)")
    if not done then return nil end
    return tonumber(done), tonumber(total)
end

-- The last line of a console log that says something (progress bars and
-- canopia's "day N" lines do not).
function M.lastMessage(console)
    local last
    for line in M.cleanConsole(console or ""):gmatch("[^\n]+") do
        line = line:gsub("^%s+", ""):gsub("%s+$", "")
        if line ~= "" and not line:match("^day %d+$") and not line:match("%d+%%|") then last = line end
    end
    return last
end

-- What went wrong, in canopia-lab's own words: its last "canopia-lab: ..."
-- line with the list of problems under it; else the last line that says
-- something (so a shell's complaint about a folder only shows when
-- canopia-lab said nothing).
function M.failure(console)
    local lines, found = {}, nil
    for line in M.cleanConsole(console or ""):gmatch("[^\n]+") do lines[#lines + 1] = line end
    for i = #lines, 1, -1 do
        if lines[i]:match("^canopia%-lab: ") then found = i break end
    end
    if not found then return M.lastMessage(console) end
    local out = {(lines[found]:gsub("^canopia%-lab: ", ""))}
    for i = found + 1, #lines do
        if not lines[i]:match("^%s+%S") then break end
        out[#out + 1] = lines[i]:gsub("^%s+", "")
    end
    return table.concat(out, "\n")
end

-- A console as it looked on a terminal: of a line that a progress bar
-- rewrote with carriage returns, only its last state.
function M.cleanConsole(console)
    local out = {}
    for line in (console .. "\n"):gmatch("([^\n]*)\n") do
        line = line:gsub("\r+$", "")
        out[#out + 1] = line:match("([^\r]*)$")
    end
    while out[#out] == "" do out[#out] = nil end
    return table.concat(out, "\n")
end

return M
