/*
 * Converts between engine values and C++ types, in both directions, and calls script functions.
 * Args checks the argument count once, and its readers then go through has(), so a position out of
 * range gives null, 0 or an empty string instead of reading past argv. Args keeps the argv pointer
 * without copying the array, so it must not outlive the primitive call.
 */
#include "engine.h"

#include <cstdio>
#include <exception>

#include "text.h"

namespace tovelwin {

// A negative count is stored as 0, which keeps has() false for every position.
Args::Args(api_context ctx, int argc, const api_value *argv, int minimum)
    : ctx_(ctx), argc_(argc < 0 ? 0 : argc), argv_(argv)
{
    if (argc_ < minimum)
        api_input_error(ctx);
}

bool Args::isInteger(int i) const { return has(i) && api_is_integer(argv_[i]) != 0; }
bool Args::isString(int i) const { return has(i) && api_is_string(argv_[i]) != 0; }

const char *Args::text(int i) const { return has(i) ? api_get_string(ctx_, argv_[i]) : nullptr; }

wxString Args::string(int i) const { return fromScript(text(i)); }

int64_t Args::integer64(int i) const { return has(i) ? api_get_integer(ctx_, argv_[i]) : 0; }

// Wraps modulo 2^32 instead of clamping: 4294967295 becomes -1, and 4294967296 becomes 0.
int32_t Args::integer(int i) const { return static_cast<int32_t>(static_cast<uint32_t>(integer64(i))); }

// Tests all 64 bits, so 4294967296 is true here although integer() gives 0 for it.
bool Args::flag(int i) const { return integer64(i) != 0; }

double Args::number(int i) const { return has(i) ? api_get_number(ctx_, argv_[i]) : 0.0; }

api_value makeInteger(api_context ctx, int64_t value) { return api_create_integer(ctx, value); }

api_value makeString(api_context ctx, const wxString &text)
{
    return api_create_string(ctx, toScript(text).c_str());
}

api_value makeTuple(api_context ctx, std::initializer_list<api_value> items)
{
    api_value array = api_create_array(ctx, static_cast<int>(items.size()));
    int index = 0;
    for (api_value item : items) {
        const std::string key = std::to_string(index++);
        api_set_array_object(ctx, array, key.c_str(), item);
    }
    return array;
}

api_value makeColour(api_context ctx, const wxColour &colour)
{
    return makeTuple(ctx, {makeInteger(ctx, colour.Red()), makeInteger(ctx, colour.Green()),
                           makeInteger(ctx, colour.Blue())});
}

api_value makeList(api_context ctx, const std::vector<api_value> &items)
{
    api_value array = api_create_array(ctx, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        api_set_array_object2(ctx, array, static_cast<int>(i), items[i]);
    return array;
}

wxString readString(api_context ctx, api_value value)
{
    return value == 0 ? wxString() : fromScript(api_get_string(ctx, value));
}

int32_t readInteger(api_context ctx, api_value value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(api_get_integer(ctx, value)));
}

std::vector<api_value> readList(api_context ctx, api_value array)
{
    const int size = api_get_array_size(ctx, array);
    std::vector<api_value> items;
    // A negative size would turn into a huge size_t; it reserves nothing, and the loop below then
    // runs zero times.
    items.reserve(size > 0 ? static_cast<size_t>(size) : 0);
    for (int i = 0; i < size; ++i)
        items.push_back(api_get_array_object2(ctx, array, i));
    return items;
}

bool callScript(api_context ctx, api_function function, std::initializer_list<api_value> values)
{
    // Handlers without a script function may call this freely: it returns false and does not touch
    // the engine.
    if (ctx == 0 || function == 0)
        return false;
    try {
        return api_call_func(ctx, function, static_cast<int>(values.size()), values.begin()) != 0;
    } catch (const std::exception &e) {
        // The caller sees the same false as for a call that the engine reports as failed.
        std::fprintf(stderr, "tovelwin: event call failed: %s\n", e.what());
        return false;
    }
}

}  // namespace tovelwin
