// Log calls of the OpenGL layer: module "OGL", skipped while no logger runs.
#ifndef OPENGL_EXT_OGL_LOG_H
#define OPENGL_EXT_OGL_LOG_H

#include "base/log/log.h"

// The do/while (0) wrapper makes a call one statement, so it can stand before an else without
// braces. The arguments sit behind the mod_log test and are not evaluated while no logger runs.
#define OGL_LOG_AS(module, severity, ...)                                  \
    do {                                                                   \
        if (::QV::LOG::mod_log)                                            \
            ::QV::LOG::mod_log->severity(module, __VA_ARGS__);             \
    } while (0)

// The category is pasted after ILogger::, so callers write the bare enumerator, such as GPU, with
// the message number next.
#define OGL_ERROR(category, number, ...) \
    OGL_LOG_AS(::QV::SYSTEM::M_OGL, error, ::QV::LOG::ILogger::category, number, __VA_ARGS__)
#define OGL_WARNING(category, number, ...) \
    OGL_LOG_AS(::QV::SYSTEM::M_OGL, warning, ::QV::LOG::ILogger::category, number, __VA_ARGS__)
#define OGL_INFO(category, ...) \
    OGL_LOG_AS(::QV::SYSTEM::M_OGL, info, ::QV::LOG::ILogger::category, __VA_ARGS__)
#define OGL_DEBUG(category, ...) \
    OGL_LOG_AS(::QV::SYSTEM::M_OGL, debug, ::QV::LOG::ILogger::category, __VA_ARGS__)
#define OGL_VSTAT(category, ...) \
    OGL_LOG_AS(::QV::SYSTEM::M_OGL, vstat, ::QV::LOG::ILogger::category, __VA_ARGS__)

#endif
