// This host's additions for programs whose output the script follows:
// wxstart starts one and streams its lines, wxstop interrupts it.
#include "primitives.h"

#include <csignal>
#include <cstring>

#include <wx/arrstr.h>

#include "engine.h"
#include "options.h"
#include "streamed_job.h"

namespace tovelwin {

// wxstart(words, name [, folder]) -> process id, or 0 when nothing started
api_value wxstart(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxArrayString words;
    if (args.isString(0)) {
        words.Add(args.string(0));
    } else {
        for (api_value word : readList(ctx, args.value(0)))
            words.Add(readString(ctx, word));
    }
    const char *name = args.text(1);
    const api_function function = name != nullptr ? api_get_func(ctx, name) : 0;
    StreamedJob *job = StreamedJob::start(ctx, function, words, args.string(2));
    return makeInteger(ctx, job != nullptr ? job->pid() : 0);
}

// wxstop(pid [, signal]) -> 1 when the signal was sent to the job's group
api_value wxstop(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    static const struct {
        const char *name;
        int number;
    } signals[] = {{"interrupt", SIGINT}, {"terminate", SIGTERM}, {"kill", SIGKILL}};
    const char *given = args.has(1) ? args.text(1) : "interrupt";
    int number = 0;
    for (const auto &known : signals)
        if (given != nullptr && std::strcmp(given, known.name) == 0)
            number = known.number;
    if (number == 0)
        args.runtimeError(kBadOptionText);
    // Only jobs this script started: a process id from elsewhere is left alone.
    StreamedJob *job = StreamedJob::find(static_cast<long>(args.integer64(0)));
    return makeInteger(ctx, job != nullptr && job->signal(number) ? 1 : 0);
}

}  // namespace tovelwin
