#include "streamed_job.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/stream.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "engine.h"

namespace tovelwin {

namespace {

std::map<long, StreamedJob *> &running()
{
    static std::map<long, StreamedJob *> jobs;
    return jobs;
}

// How often the pipes are read while the program runs, where the event loop
// cannot watch them.
constexpr int kReadMilliseconds = 100;
// A line longer than this is passed on in pieces.
constexpr size_t kLongestLine = 65536;
// At most this much is read from a pipe before other events get their turn
// (a program that writes without pause must not freeze the window).
constexpr size_t kReadAtOnce = 4u << 20;
// The pipe's own buffer, asked to be this large where the system allows (the
// program then waits less for the reader).
constexpr int kPipeBuffer = 1 << 20;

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

// The descriptor under a pipe stream of the toolkit, or -1.
int descriptorOf(wxInputStream *stream)
{
    auto *file = dynamic_cast<wxFileInputStream *>(stream);
    return file != nullptr && file->GetFile() != nullptr ? file->GetFile()->fd() : -1;
}

}  // namespace

class StreamedJob::Pipe : public wxEventLoopSourceHandler {
public:
    Pipe(StreamedJob &job, wxInputStream *stream, int number)
        : job_(job), fd_(descriptorOf(stream)), number_(number)
    {
        if (fd_ < 0)
            return;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        fcntl(fd_, F_SETPIPE_SZ, kPipeBuffer);
    }
    ~Pipe() override { unwatch(); }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool watch()
    {
        if (fd_ >= 0 && source_ == nullptr)
            source_ =
                wxEventLoopBase::AddSourceForFD(fd_, this, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION);
        return source_ != nullptr;
    }

    // Reads what the pipe holds (at most `limit` bytes) and passes on the
    // whole lines; at the end also a last unfinished line.
    void read(size_t limit, bool final)
    {
        // A script call below may run a nested event loop that reports this
        // pipe again: the read under way goes on with it.
        if (reading_)
            return;
        const Reading reading(reading_);
        char buffer[65536];
        size_t total = 0;
        while (fd_ >= 0 && !closed_ && total < limit) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                pending_.append(buffer, static_cast<size_t>(count));
                total += static_cast<size_t>(count);
            } else if (count == 0) {
                closed_ = true;  // every writer has gone
                unwatch();
            } else if (errno != EINTR) {
                break;  // nothing more for now (EAGAIN), or the pipe failed
            }
        }
        passLines();
        if (final && !pending_.empty()) {
            job_.deliver(pending_, number_);
            pending_.clear();
        }
    }

    void OnReadWaiting() override { job_.readPipe(*this); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override { job_.readPipe(*this); }

private:
    void unwatch()
    {
        delete source_;
        source_ = nullptr;
    }

    // Whole lines go out; a line that a carriage return ends (a progress
    // display rewriting itself) goes out with its "\r".
    void passLines()
    {
        size_t begin = 0;
        for (size_t i = 0; i < pending_.size(); ++i) {
            const char c = pending_[i];
            if (c == '\n' || c == '\r' || i - begin + 1 >= kLongestLine) {
                std::string line = pending_.substr(begin, i - begin + (c == '\r' ? 1 : 0));
                if (c != '\n' && c != '\r')
                    line.push_back(c);
                job_.deliver(line, number_);
                begin = i + 1;
            }
        }
        pending_.erase(0, begin);
    }

    struct Reading {
        explicit Reading(bool &flag) : flag_(flag) { flag_ = true; }
        ~Reading() { flag_ = false; }
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;
        bool &flag_;
    };

    StreamedJob &job_;
    bool reading_ = false;
    const int fd_;
    const int number_;
    wxEventLoopSource *source_ = nullptr;
    bool closed_ = false;
    std::string pending_;
};

StreamedJob::StreamedJob(api_context ctx, api_function function)
    : wxProcess(wxPROCESS_REDIRECT), context_(ctx), function_(function), pid_(0), timer_(this)
{
    Bind(wxEVT_TIMER, &StreamedJob::OnTimer, this);
}

StreamedJob::~StreamedJob() { timer_.Stop(); }

void StreamedJob::watchPipes()
{
    pipes_[0] = std::make_unique<Pipe>(*this, GetInputStream(), 1);
    pipes_[1] = std::make_unique<Pipe>(*this, GetErrorStream(), 2);
    bool watched = true;
    for (const auto &pipe : pipes_)
        watched = pipe->watch() && watched;
    if (!watched)
        timer_.Start(kReadMilliseconds);
}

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
    job->watchPipes();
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

void StreamedJob::OnTimer(wxTimerEvent &)
{
    for (auto &pipe : pipes_)
        if (pipe != nullptr)
            readPipe(*pipe);
}

void StreamedJob::OnTerminate(int, int status)
{
    status_ = status;
    ended_ = true;
    // A script call made while reading (one that runs a modal loop) may see
    // the program end: the read under way finishes the job when it is done.
    if (reading_ == 0)
        finish();
}

void StreamedJob::readPipe(Pipe &pipe)
{
    ++reading_;
    pipe.read(kReadAtOnce, false);
    --reading_;
    if (reading_ == 0 && ended_)
        finish();  // deletes this
}

void StreamedJob::finish()
{
    if (finishing_)
        return;
    finishing_ = true;
    timer_.Stop();
    drain();
    for (auto &pipe : pipes_)
        pipe.reset();
    running().erase(pid_);
    if (function_ != 0)
        callScript(context_, function_,
                   {makeString(context_, wxString::FromUTF8("end")), makeInteger(context_, pid_),
                    makeInteger(context_, status_)});
    delete this;
}

void StreamedJob::drain()
{
    // The program has gone: whatever it wrote is in the pipes.
    for (const auto &pipe : pipes_)
        if (pipe != nullptr)
            pipe->read(SIZE_MAX, true);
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
