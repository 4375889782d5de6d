// Messages of the shader database go to the process's logger under the module "SHDB",
// category rend. Nothing is written when no logger runs (tests, tools).
#ifndef SHADERDB_SHADERDB_LOG_H
#define SHADERDB_SHADERDB_LOG_H

#include "base/log/log.h"
#include "base/system/module_ids.h"

#define QV_SHDB_LOG(call) \
    do { \
        if (::QV::LOG::ILogger* qv_shdb_log_ = ::QV::LOG::mod_log) \
            qv_shdb_log_->call; \
    } while (0)

#define QV_SHDB_ERROR(number, ...) \
    QV_SHDB_LOG(error(::QV::SYSTEM::M_SHDB, ::QV::LOG::ILogger::REND, number, __VA_ARGS__))
#define QV_SHDB_WARNING(number, ...) \
    QV_SHDB_LOG(warning(::QV::SYSTEM::M_SHDB, ::QV::LOG::ILogger::REND, number, __VA_ARGS__))
#define QV_SHDB_INFO(...) \
    QV_SHDB_LOG(info(::QV::SYSTEM::M_SHDB, ::QV::LOG::ILogger::REND, __VA_ARGS__))
#define QV_SHDB_DEBUG(...) \
    QV_SHDB_LOG(debug(::QV::SYSTEM::M_SHDB, ::QV::LOG::ILogger::REND, __VA_ARGS__))

#endif
