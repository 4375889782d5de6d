// A shared library with a data object that its start-up initializes, as the toolkit's default
// size and event types are: a program and the plug-ins it opens must read the one object.
#include "sched/link/tests/shared_data_library.h"

namespace {
// Read at start-up, so the object is initialized by the library's start-up code, not stored
// initialized in the file.
volatile int s_start_value = -1;
} // namespace

Shared_point::Shared_point(int x_, int y_) : x(x_), y(y_) {}

const Shared_point link_shared_point(s_start_value, s_start_value);
