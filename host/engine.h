// Helpers that every primitive uses to read its arguments from the script
// engine and to build its results.
//
// The engine's error calls never return (they throw through our frames), so
// code that holds resources across them must use RAII.
#ifndef TOVELWIN_ENGINE_H
#define TOVELWIN_ENGINE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/string.h>

#include "tovel.h"

namespace tovelwin {

// The arguments of one primitive call. Position 0 is the object for
// object-bound primitives; positions past the end read as missing.
class Args {
public:
    // Reports api_input_error when fewer than `minimum` arguments were given.
    Args(api_context ctx, int argc, const api_value *argv, int minimum);

    api_context context() const { return ctx_; }
    int count() const { return argc_; }
    bool has(int i) const { return i >= 0 && i < argc_; }
    api_value value(int i) const { return has(i) ? argv_[i] : 0; }

    bool isInteger(int i) const;
    bool isString(int i) const;

    // A missing argument or one that is not a string is "".
    wxString string(int i) const;
    // The raw bytes, for paths and keywords; null when not a string.
    const char *text(int i) const;
    // The low 32 bits of the integer value.
    int32_t integer(int i) const;
    int64_t integer64(int i) const;
    // True when the 64-bit value is not 0.
    bool flag(int i) const;
    double number(int i) const;

    // Unwraps argument i as an object of the given kind (see objects.h).
    template <class T> T *object(int i, int kind) const;

    [[noreturn]] void inputError() const { api_input_error(ctx_); }
    [[noreturn]] void runtimeError(const char *text) const { api_runtime_error(ctx_, text); }

private:
    api_context ctx_;
    int argc_;
    const api_value *argv_;
};

// Results.
api_value makeInteger(api_context ctx, int64_t value);
api_value makeString(api_context ctx, const wxString &text);
// A tuple (position, size, colour): elements under the keys "0", "1", ...
api_value makeTuple(api_context ctx, std::initializer_list<api_value> items);
// A colour as the tuple (red, green, blue).
api_value makeColour(api_context ctx, const wxColour &colour);
// A list: elements under the integer indices 0 .. n-1.
api_value makeList(api_context ctx, const std::vector<api_value> &items);

// Reading values that are not arguments (array elements).
wxString readString(api_context ctx, api_value value);
int32_t readInteger(api_context ctx, api_value value);
// The elements of an array read as a list, index 0 .. size-1.
std::vector<api_value> readList(api_context ctx, api_value array);

// Calls a script function from an event handler. Script errors are the
// engine's affair (it writes them to standard error); nothing escapes into the
// toolkit's event loop. Returns true when the call succeeded.
bool callScript(api_context ctx, api_function function, std::initializer_list<api_value> values);

}  // namespace tovelwin

#include "objects.h"

template <class T> T *tovelwin::Args::object(int i, int kind) const
{
    return unwrap<T>(ctx_, value(i), kind);
}

#endif
