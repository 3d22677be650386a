#include "streamed_job.h"

#include <array>
#include <csignal>

#include <signal.h>
#include <map>
#include <memory>
#include <vector>

#include <wx/stream.h>
#include <wx/utils.h>

#include "engine.h"

namespace tovelwin {

namespace {

std::map<long, StreamedJob *> &running()
{
    static std::map<long, StreamedJob *> jobs;
    return jobs;
}

// How often the pipes are read while the program runs.
constexpr int kReadMilliseconds = 100;
// A line longer than this is passed on in pieces.
constexpr size_t kLongestLine = 65536;

// A program started in the background by a shell ignores interrupts, and
// what it starts inherits that: "wxstop" could then not interrupt the job.
// While a job is started, interrupts get their default reaction, which the
// job inherits; this program's own reaction comes back right after.
class DefaultInterrupts {
public:
    DefaultInterrupts()
    {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            sigemptyset(&reset.sa_mask);
            restore_[i] = sigaction(kSignals[i], nullptr, &previous_[i]) == 0 &&
                          previous_[i].sa_handler == SIG_IGN && sigaction(kSignals[i], &reset, nullptr) == 0;
        }
    }
    ~DefaultInterrupts()
    {
        for (size_t i = 0; i < kSignals.size(); ++i)
            if (restore_[i])
                sigaction(kSignals[i], &previous_[i], nullptr);
    }
    DefaultInterrupts(const DefaultInterrupts &) = delete;
    DefaultInterrupts &operator=(const DefaultInterrupts &) = delete;

private:
    static constexpr std::array<int, 2> kSignals = {SIGINT, SIGQUIT};
    std::array<struct sigaction, 2> previous_{};
    std::array<bool, 2> restore_{};
};

}  // namespace

StreamedJob::StreamedJob(api_context ctx, api_function function)
    : wxProcess(wxPROCESS_REDIRECT), context_(ctx), function_(function), pid_(0), timer_(this)
{
    Bind(wxEVT_TIMER, &StreamedJob::OnTimer, this);
}

StreamedJob::~StreamedJob() { timer_.Stop(); }

StreamedJob *StreamedJob::start(api_context ctx, api_function function, const wxArrayString &argv,
                                const wxString &folder)
{
    if (argv.empty() || argv[0].empty())
        return nullptr;
    std::vector<const wchar_t *> words;
    for (const wxString &word : argv)
        words.push_back(word.wc_str());
    words.push_back(nullptr);
    wxExecuteEnv env;
    env.cwd = folder;
    wxGetEnvMap(&env.env);
    // Owned by the toolkit until it reports the end (OnTerminate deletes it).
    auto *job = new StreamedJob(ctx, function);
    long pid = 0;
    {
        const DefaultInterrupts defaults;
        pid = wxExecute(words.data(), wxEXEC_ASYNC | wxEXEC_MAKE_GROUP_LEADER, job, &env);
    }
    if (pid <= 0) {
        // Nothing was started (no process, no pipes): the toolkit never
        // reports an end for it. A program that cannot be run is started and
        // ends at once with status 255, reported as for any other.
        delete job;
        return nullptr;
    }
    job->pid_ = pid;
    running()[pid] = job;
    job->timer_.Start(kReadMilliseconds);
    return job;
}

StreamedJob *StreamedJob::find(long pid)
{
    const auto found = running().find(pid);
    return found == running().end() ? nullptr : found->second;
}

void StreamedJob::detachAll()
{
    for (auto &entry : running())
        entry.second->function_ = 0;
}

bool StreamedJob::signal(int number)
{
    if (pid_ <= 0)
        return false;
    wxKillError error = wxKILL_OK;
    wxKill(pid_, static_cast<wxSignal>(number), &error, wxKILL_CHILDREN);
    return error == wxKILL_OK;
}

void StreamedJob::OnTimer(wxTimerEvent &) { drain(false); }

void StreamedJob::OnTerminate(int pid, int status)
{
    timer_.Stop();
    drain(true);
    running().erase(pid);
    if (function_ != 0)
        callScript(context_, function_,
                   {makeString(context_, wxString::FromUTF8("end")), makeInteger(context_, pid),
                    makeInteger(context_, status)});
    delete this;
}

void StreamedJob::drain(bool final)
{
    readStream(GetInputStream(), pendingOut_, 1);
    readStream(GetErrorStream(), pendingErr_, 2);
    if (!final)
        return;
    if (!pendingOut_.empty())
        deliver(pendingOut_, 1);
    if (!pendingErr_.empty())
        deliver(pendingErr_, 2);
    pendingOut_.clear();
    pendingErr_.clear();
}

void StreamedJob::readStream(wxInputStream *stream, std::string &pending, int number)
{
    if (stream == nullptr)
        return;
    char buffer[4096];
    while (stream->CanRead()) {
        stream->Read(buffer, sizeof buffer);
        const size_t count = stream->LastRead();
        if (count == 0)
            break;
        pending.append(buffer, count);
    }
    // Whole lines go out; a line that a carriage return ends (a progress
    // display rewriting itself) goes out with its "\r".
    size_t begin = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        const char c = pending[i];
        if (c == '\n' || c == '\r' || i - begin + 1 >= kLongestLine) {
            std::string line = pending.substr(begin, i - begin + (c == '\r' ? 1 : 0));
            if (c != '\n' && c != '\r')
                line.push_back(c);
            deliver(line, number);
            begin = i + 1;
        }
    }
    pending.erase(0, begin);
}

void StreamedJob::deliver(const std::string &line, int number)
{
    if (function_ == 0)
        return;
    callScript(context_, function_,
               {makeString(context_, wxString::FromUTF8("line")), makeInteger(context_, pid_),
                api_create_string(context_, line.c_str()), makeInteger(context_, number)});
}

}  // namespace tovelwin
