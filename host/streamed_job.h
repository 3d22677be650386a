// StreamedJob: a program started by the script ("wxstart") whose standard
// output and error come back to a script function line by line while it runs,
// and whose end is reported with its exit status.
//
// The program leads a process group of its own, so that "wxstop" can
// interrupt it together with everything it started (a shell, the programs of
// its pipeline), as Ctrl+C does in a terminal.
#ifndef TOVELWIN_STREAMED_JOB_H
#define TOVELWIN_STREAMED_JOB_H

#include <array>
#include <memory>
#include <string>

#include <wx/arrstr.h>
#include <wx/process.h>
#include <wx/timer.h>

#include "tovel.h"

namespace tovelwin {

class StreamedJob : public wxProcess {
public:
    // Starts the program (argv[0] looked up on PATH) in `folder` ("" for the
    // current one). Returns the job, or null when it could not start.
    static StreamedJob *start(api_context ctx, api_function function, const wxArrayString &argv,
                              const wxString &folder);
    // The running job of that process id, or null.
    static StreamedJob *find(long pid);
    // No more script calls from any job (the script is going away).
    static void detachAll();

    long pid() const { return pid_; }
    // Sends the signal to the job's process group. False when it failed.
    bool signal(int number);

    // One of the program's output pipes (standard output 1, error 2).
    class Pipe;

private:
    StreamedJob(api_context ctx, api_function function);
    ~StreamedJob() override;

    // Watches the pipes in the event loop, so that their output is read as
    // soon as it is written; where the loop cannot watch them, a timer reads
    // them instead.
    void watchPipes();
    void OnTerminate(int pid, int status) override;
    void OnTimer(wxTimerEvent &event);
    void readPipe(Pipe &pipe);
    // Reads what the pipes still hold, and a last unfinished line.
    void drain();
    void deliver(const std::string &line, int number);
    // Passes on the last output and the end, and deletes the job.
    void finish();

    api_context context_;
    api_function function_;
    long pid_;
    wxTimer timer_;
    std::array<std::unique_ptr<Pipe>, 2> pipes_;
    int reading_ = 0;
    bool ended_ = false;
    bool finishing_ = false;
    int status_ = 0;
};

}  // namespace tovelwin

#endif
