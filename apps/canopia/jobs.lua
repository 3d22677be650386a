-- Detached jobs (a run, a conversion, writing default parameters) started
-- through wxexec and followed through files: the job's console goes to a log
-- file and its exit status, once it ends, to a status file. One job at a
-- time; `poll` is called from the frame's timer.
local shell, files = ...
local M = {current = nil}

-- Seconds after which a job whose log file has not appeared is taken as one
-- that could not start (sh missing, a folder that cannot be written...).
local START_LIMIT = 10

function M.busy() return M.current ~= nil end

-- job: {name, script, log, status, onTick(job), onDone(job, code, console)}.
-- Returns true, or nil and a sentence.
function M.start(job)
    if M.current then return nil, "Wait for " .. M.current.name .. " to end first." end
    os.remove(job.status)
    os.remove(job.log)
    wxexec(shell.job(job.script, job.log, job.status, files.dirname(job.log)))
    job.started = os.time()
    M.current = job
    return true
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

function M.poll()
    local job = M.current
    if not job then return end
    local status = io.open(job.status, "rb")
    if status then
        local code = tonumber(status:read("l") or "")
        status:close()
        M.current = nil
        job.onDone(job, code or -1, files.read(job.log) or "")
        return
    end
    if not files.exists(job.log) and os.time() - job.started > START_LIMIT then
        M.current = nil
        job.onDone(job, -1, "The job could not be started: its log " .. job.log .. " never appeared.")
        return
    end
    if job.onTick then job.onTick(job) end
end

return M
