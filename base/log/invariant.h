// Debug invariants: conditions the code guarantees itself, such as the links of a tree, an index
// inside its array or a reader's position inside its data. Input never breaks them, so a
// failure is a fault of the code: it is reported through the logger's assertion (a message
// naming the condition, file and line, then abort), which lets fuzz targets find a broken
// invariant before it turns into a crash or wrong data.
//
// They are checked in Debug builds and in every sanitizer build (VESK_INVARIANTS=1, set by the
// build); in release builds the condition is compiled but never evaluated.
#pragma once

#include "base/system/module_ids.h"

#ifndef VESK_INVARIANTS
#ifdef NDEBUG
#define VESK_INVARIANTS 0
#else
#define VESK_INVARIANTS 1
#endif
#endif

namespace QV {
namespace LOG {
void report_assertion_failure(SYSTEM::Module_id module, const char* expression, const char* file,
                              unsigned int line);
} // namespace LOG
} // namespace QV

// VESK_INVARIANT(module, condition): module is the SYSTEM::M_... id the report is filed under.
#if VESK_INVARIANTS
#define VESK_INVARIANT(module, condition)                                                       \
    ((condition) ? static_cast<void>(0)                                                         \
                 : ::QV::LOG::report_assertion_failure((module), #condition, __FILE__, __LINE__))
#else
#define VESK_INVARIANT(module, condition) static_cast<void>(sizeof(!(condition)))
#endif
