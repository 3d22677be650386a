/*
 * Registers two primitives of its own from a static initialiser, then runs one script that reaches
 * them as a global and as a method, calls the global with too few arguments under pcall, and ends
 * in an uncaught error whose text is checked.
 */
#include "ScriptFixture.h"

#include <unistd.h>

namespace {
int object = 7;

api_value makeObject(api_context ctx, int argc, const api_value* argv) {
    if (argc < 1) api_input_error(ctx);
    return api_create_user(ctx, &object, nullptr, 0, static_cast<int>(api_get_integer(ctx, argv[0])));
}
api_value windowName(api_context ctx, int, const api_value* argv) {
    api_get_user(ctx, argv[0], 22360);
    return api_create_string(ctx, "window");
}
const bool registered = [] {
    api_add_primitive("smoke_make", API_KIND_GLOBAL, makeObject);
    api_add_primitive("name", 22360, windowName);
    return true;
}();
}  // namespace

using SmokeTest = ScriptTest;

TEST_F(SmokeTest, RunsPrimitives) {
    const std::string error = run("local w = smoke_make(22360)\n"
                  "assert(w:name() == 'window')\n"
                  "local ok, e = pcall(smoke_make)\n"
                  "assert(not ok and e:find(\"bad arguments to 'smoke_make'\"), e)\n"
                  "error('boom')\n");
    // The call to error stands on the script's fifth line, hence the 5.
    EXPECT_NE(error.find(".tov:5: boom"), std::string::npos) << error;
}
