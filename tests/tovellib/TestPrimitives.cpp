#include "TestPrimitives.h"

#include <cstdio>
#include <cstring>

namespace testprims {

int objects[4];
std::string lastTitle;
double lastNumber = 0;
int liveGuards = 0;
int guardsDestroyed = 0;
api_context savedContext = 0;
api_function savedFunction = 0;

namespace {

struct Guard {
    Guard() { ++liveGuards; }
    ~Guard()
    {
        --liveGuards;
        ++guardsDestroyed;
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

void needArguments(api_context ctx, int argc, int minimum)
{
    if (argc < minimum)
        api_input_error(ctx);
}

// obj(kind, n): wraps &objects[n] as a value of that kind.
api_value obj(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 2);
    const int64_t n = api_get_integer(ctx, argv[1]);
    if (n < 0 || n > 3)
        api_runtime_error(ctx, "no such object");
    return api_create_user(ctx, &objects[n], nullptr, 0, static_cast<int>(api_get_integer(ctx, argv[0])));
}

api_value kindOf(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_get_type(argv[0]));
}

api_value toInt(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_get_integer(ctx, argv[0]));
}

// num(v): the number as the host reads it, kept in lastNumber and
// returned as text, since the interface makes no floats.
api_value toNumber(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    lastNumber = api_get_number(ctx, argv[0]);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", lastNumber);
    return api_create_string(ctx, text);
}

// str(v): the text, or the integer 0 when the engine gives none.
api_value toText(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    const char *text = api_get_string(ctx, argv[0]);
    return text ? api_create_string(ctx, text) : api_create_integer(ctx, 0);
}

api_value isInteger(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_is_integer(argv[0]));
}

api_value isString(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_is_string(argv[0]));
}

// ptr(v): for an object the index of its native object, for a string the
// text read through the raw pointer.
api_value pointerOf(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    void *pointer = api_get_ptr(ctx, argv[0]);
    if (api_get_type(argv[0]) >= 0)
        return api_create_integer(ctx, static_cast<int *>(pointer) - objects);
    return api_create_string(ctx, static_cast<const char *>(pointer));
}

// len(v): the host's length of a string or a table.
api_value lengthOf(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_get_array_size(ctx, argv[0]));
}

// pair(a, b): {a, b} built with the keys "0" and "1", as hosts return sizes.
api_value pair(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 2);
    const api_value result = api_create_array(ctx, 2);
    api_set_array_object(ctx, result, "0", api_create_integer(ctx, api_get_integer(ctx, argv[0])));
    api_set_array_object(ctx, result, "1", api_create_integer(ctx, api_get_integer(ctx, argv[1])));
    return result;
}

// list(n): {0, 10, 20, ...} built by index from 0.
api_value list(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    const int64_t n = api_get_integer(ctx, argv[0]);
    const api_value result = api_create_array(ctx, static_cast<int>(n));
    for (int i = 0; i < n; ++i)
        api_set_array_object2(ctx, result, i, api_create_integer(ctx, 10 * i));
    return result;
}

// sum(list): walks a list by index from 0 to size - 1.
api_value sum(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    int64_t total = 0;
    const int size = api_get_array_size(ctx, argv[0]);
    for (int i = 0; i < size; ++i)
        total += api_get_integer(ctx, api_get_array_object2(ctx, argv[0], i));
    return api_create_integer(ctx, total);
}

// field(t, key): the element under a key text.
api_value field(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 2);
    const char *key = api_get_string(ctx, argv[1]);
    return api_get_array_object(ctx, argv[0], key ? key : "");
}

// put(t, key, v): stores under a key text; returns the table.
api_value put(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 3);
    const char *key = api_get_string(ctx, argv[1]);
    api_set_array_object(ctx, argv[0], key ? key : "", argv[2]);
    return argv[0];
}

api_value size(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_integer(ctx, api_get_array_size(ctx, argv[0]));
}

api_value fail(api_context ctx, int argc, const api_value *argv)
{
    const char *text = argc > 0 ? api_get_string(ctx, argv[0]) : nullptr;
    api_runtime_error(ctx, text ? text : "");
}

api_value input(api_context ctx, int, const api_value *) { api_input_error(ctx); }

// call(name, ...): calls a script function from inside a primitive, as an
// event dispatched during a primitive does. Returns 1 on success.
api_value call(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    const char *name = api_get_string(ctx, argv[0]);
    const api_function function = api_get_func(ctx, name ? name : "");
    if (function == 0)
        return api_create_integer(ctx, -1);
    const int ok = api_call_func(ctx, function, argc - 1, argv + 1);
    // The primitive's own arguments outlive the calls it makes.
    const char *again = api_get_string(ctx, argv[0]);
    if (again == nullptr || std::strcmp(again, name) != 0)
        api_runtime_error(ctx, "argument lost");
    return api_create_integer(ctx, ok);
}

// forward(...): calls the remembered function (possibly of another script)
// with the arguments. Returns 1 on success.
api_value forward(api_context ctx, int argc, const api_value *argv)
{
    if (savedFunction == 0)
        api_runtime_error(ctx, "nothing remembered");
    return api_create_integer(ctx, api_call_func(savedContext, savedFunction, argc, argv));
}

// stash(v, name, ...): keeps v where nested primitives find it, then calls
// the script function; unstash() returns the kept value.
api_value stashed = 0;
api_value stash(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 2);
    stashed = argv[0];
    const api_function function = api_get_func(ctx, api_get_string(ctx, argv[1]));
    const int ok = api_call_func(ctx, function, argc - 2, argv + 2);
    stashed = 0;
    return api_create_integer(ctx, ok);
}

api_value unstash(api_context, int, const api_value *) { return stashed; }

// remember(name): keeps the context and the function for later calls.
api_value remember(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    const char *name = api_get_string(ctx, argv[0]);
    savedContext = ctx;
    savedFunction = api_get_func(ctx, name ? name : "");
    return api_create_integer(ctx, savedFunction != 0);
}

// guarded(v): a C++ object lives while the primitive unwraps a window.
api_value guarded(api_context ctx, int argc, const api_value *argv)
{
    Guard guard;
    needArguments(ctx, argc, 1);
    api_get_user(ctx, argv[0], kWindow);
    return api_create_integer(ctx, liveGuards);
}

api_value windowEnable(api_context ctx, int, const api_value *argv)
{
    api_get_user(ctx, argv[0], kWindow);
    return api_create_string(ctx, "window enable");
}

api_value gridEnable(api_context ctx, int, const api_value *argv)
{
    api_get_user(ctx, argv[0], kGrid);
    return api_create_string(ctx, "grid enable");
}

// frame:title(text) returns the frame itself.
api_value frameTitle(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 2);
    api_get_user(ctx, argv[0], kFrame);
    const char *text = api_get_string(ctx, argv[1]);
    lastTitle = text ? text : "";
    return argv[0];
}

// window:cast() re-wraps any object's pointer as a window.
api_value cast(api_context ctx, int argc, const api_value *argv)
{
    needArguments(ctx, argc, 1);
    return api_create_user(ctx, api_get_ptr(ctx, argv[0]), nullptr, 0, kWindow);
}

const bool registered = [] {
    api_add_primitive("obj", API_KIND_GLOBAL, obj);
    api_add_primitive("kindof", API_KIND_GLOBAL, kindOf);
    api_add_primitive("int", API_KIND_GLOBAL, toInt);
    api_add_primitive("num", API_KIND_GLOBAL, toNumber);
    api_add_primitive("str", API_KIND_GLOBAL, toText);
    api_add_primitive("isint", API_KIND_GLOBAL, isInteger);
    api_add_primitive("isstr", API_KIND_GLOBAL, isString);
    api_add_primitive("ptr", API_KIND_GLOBAL, pointerOf);
    api_add_primitive("len", API_KIND_GLOBAL, lengthOf);
    api_add_primitive("pair", API_KIND_GLOBAL, pair);
    api_add_primitive("list", API_KIND_GLOBAL, list);
    api_add_primitive("sum", API_KIND_GLOBAL, sum);
    api_add_primitive("field", API_KIND_GLOBAL, field);
    api_add_primitive("put", API_KIND_GLOBAL, put);
    api_add_primitive("size", API_KIND_GLOBAL, size);
    api_add_primitive("fail", API_KIND_GLOBAL, fail);
    api_add_primitive("input", API_KIND_GLOBAL, input);
    api_add_primitive("call", API_KIND_GLOBAL, call);
    api_add_primitive("remember", API_KIND_GLOBAL, remember);
    api_add_primitive("forward", API_KIND_GLOBAL, forward);
    api_add_primitive("stash", API_KIND_GLOBAL, stash);
    api_add_primitive("unstash", API_KIND_GLOBAL, unstash);
    api_add_primitive("guarded", API_KIND_GLOBAL, guarded);
    api_add_primitive("cast", API_KIND_GLOBAL, cast);
    api_add_primitive("enable", kWindow, windowEnable);
    api_add_primitive("enable", kGrid, gridEnable);
    api_add_primitive("title", kFrame, frameTitle);
    return true;
}();

}  // namespace
}  // namespace testprims
