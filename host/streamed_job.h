// StreamedJob: a program started by the script ("wxstart") whose standard
// output and error come back to a script function line by line while it runs,
// and whose end is reported with its exit status.
//
// The program leads a process group of its own, so that "wxstop" can
// interrupt it together with everything it started (a shell, the programs of
// its pipeline), as Ctrl+C does in a terminal.
#ifndef TOVELWIN_STREAMED_JOB_H
#define TOVELWIN_STREAMED_JOB_H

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

private:
    StreamedJob(api_context ctx, api_function function);
    ~StreamedJob() override;

    void OnTerminate(int pid, int status) override;
    void OnTimer(wxTimerEvent &event);
    // Reads what the pipes hold; at the end also a last unfinished line.
    void drain(bool final);
    void readStream(wxInputStream *stream, std::string &pending, int number);
    void deliver(const std::string &line, int number);

    api_context context_;
    api_function function_;
    long pid_;
    wxTimer timer_;
    std::string pendingOut_;
    std::string pendingErr_;
};

}  // namespace tovelwin

#endif
