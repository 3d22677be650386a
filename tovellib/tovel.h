/*
 * tovellib: the Tovel script engine.
 *
 * The only interface between a host program and the engine. Everything the
 * host exchanges with scripts crosses here as opaque 32-bit handles; integers
 * cross as 64-bit values. The header is plain C so that any host can use it.
 */
#ifndef TOVEL_H
#define TOVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A script, as seen by a primitive; stays valid while its module lives. */
typedef uint32_t api_context;
/* A script value; 0 means none. A value lives until the primitive call
 * that made it (or received it as an argument) returns. A value made
 * outside any primitive call lives until the next api_call_func or
 * api_exec_module made outside any primitive call returns. Inside a
 * primitive, the values passed to api_call_func, and every value made
 * after the first of them, are released when that call returns. */
typedef uint32_t api_value;
typedef uint32_t api_function; /* a script function; 0 means none */
typedef uint32_t api_module;   /* a loaded script; 0 means none */

/* Kind code of the primitives that are plain global functions. */
#define API_KIND_GLOBAL 0

/* A host primitive: called with the context, the argument count and the
 * arguments (for a method, argv[0] is the object). Returns a value or 0. */
typedef api_value (*api_primitive)(api_context ctx, int argc, const api_value *argv);

/* Registers a primitive under a name and a kind. Works before any module
 * exists (for example from static initialisers); every module created later
 * offers all registered primitives. */
void api_add_primitive(const char *name, int kind, api_primitive primitive);

/* Loads and compiles a script file. Returns 0 on failure with the message in
 * error (a buffer of 256 bytes, always terminated). */
api_module api_parse_file(const char *path, char *error);

/* Runs the top level of a module. Returns > 0 on success, otherwise 0 with
 * the message in error (256 bytes, always terminated). */
int api_exec_module(api_module module, char *error);

/* Frees a module and everything that belongs to it. */
void api_delete_module(api_module module);

/* Report bad arguments / a runtime error to the script. Never return: they
 * throw a C++ exception that the engine catches around the primitive and
 * turns into a script error ("bad arguments to 'NAME'", or the text), so
 * they are for primitives only, and a primitive must let exceptions pass
 * (never catch (...)). The other operations that find a value unfit
 * (api_get_user, api_get_ptr, api_get_integer, api_get_number and the
 * array operations) raise the same way inside a primitive; outside one
 * they write to standard error and return 0 or null instead. Create
 * operations, api_get_string, api_get_type, api_is_*, api_get_func and
 * api_call_func never raise. */
#ifdef __cplusplus
[[noreturn]]
#endif
void api_input_error(api_context ctx);
#ifdef __cplusplus
[[noreturn]]
#endif
void api_runtime_error(api_context ctx, const char *text);

/* Pointer of a user value of the given kind; any other value is a script error. */
void *api_get_user(api_context ctx, api_value value, int kind);
/* Pointer of a user value of any kind, or the bytes of a string. */
void *api_get_ptr(api_context ctx, api_value value);
/* Kind code of a user value; -1 for any other value. */
int api_get_type(api_value value);

/* Integers as they are; floats truncated toward zero; numeric strings
 * converted; booleans as 1 or 0. */
int64_t api_get_integer(api_context ctx, api_value value);
double api_get_number(api_context ctx, api_value value);
/* The text of a string value, or null for any other value. Valid until the
 * primitive returns. */
const char *api_get_string(api_context ctx, api_value value);
/* Non-zero for an integer, or a float without a fraction. */
int api_is_integer(api_value value);
int api_is_string(api_value value);
/* Arrays: host index i is script key i + 1; a key text that is a decimal
 * integer k is script key k + 1, any other key text is a string key. */
/* The length of a table's sequence (#t). Of a string, its number of bytes
 * (#s): strings may hold zero bytes, so their text alone does not tell where
 * they end. Any other value is a script error. */
int api_get_array_size(api_context ctx, api_value array);
api_value api_get_array_object(api_context ctx, api_value array, const char *key);
api_value api_get_array_object2(api_context ctx, api_value array, int index);

/* A global script function by name, or 0 when there is none. */
api_function api_get_func(api_context ctx, const char *name);

/* Create operations accept a null (0) context. */
api_value api_create_integer(api_context ctx, int64_t value);
api_value api_create_string(api_context ctx, const char *text);
/* Wraps a native pointer as a user value of a kind, without owning it; a
 * null pointer gives nil. reserved1 and reserved2 must be 0. */
api_value api_create_user(api_context ctx, void *pointer, void *reserved1, int reserved2, int kind);
api_value api_create_array(api_context ctx, int expected_count);
void api_set_array_object(api_context ctx, api_value array, const char *key, api_value value);
void api_set_array_object2(api_context ctx, api_value array, int index, api_value value);

/* Calls a script function with count values. Errors are written to standard
 * error with position and traceback, never reported to the caller. Returns
 * non-zero when the call succeeded. */
int api_call_func(api_context ctx, api_function function, int count, const api_value *values);

#ifdef __cplusplus
}
#endif

#endif
