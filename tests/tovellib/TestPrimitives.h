// Primitives that the engine's tests register, as a host would, from a
// static initialiser. Kinds mirror the host's: 22360 window, 22361 frame,
// 22364 grid.
#ifndef TOVELLIB_TESTS_TEST_PRIMITIVES_H
#define TOVELLIB_TESTS_TEST_PRIMITIVES_H

#include "tovel.h"

#include <string>

namespace testprims {

constexpr int kWindow = 22360;
constexpr int kFrame = 22361;
constexpr int kGrid = 22364;

// Native objects that scripts get wrapped: obj(kind, n) wraps &objects[n].
extern int objects[4];

// What the primitives saw last.
extern std::string lastTitle;
extern double lastNumber;
extern int liveGuards;       // C++ objects alive inside a primitive now
extern int guardsDestroyed;  // and how many of them have been destroyed

// Context and function named by the script with remember("name").
extern api_context savedContext;
extern api_function savedFunction;

}  // namespace testprims

#endif
