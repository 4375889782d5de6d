// Messages of the graph model go to the process's logger under the compiler module: refused
// changes as debug lines, failed wiring as errors and wiring made between types that differ as
// warnings (number 7). Nothing is written when no
// logger runs (tests, tools that read libraries without starting the system).
#pragma once

#include "base/log/log.h"
#include "base/system/module_ids.h"

#define QV_GRAPH_LOG(call) \
    do { \
        if (::QV::LOG::ILogger* qv_graph_log_ = ::QV::LOG::mod_log) \
            qv_graph_log_->call; \
    } while (0)

#define QV_GRAPH_ERROR(...) QV_GRAPH_LOG(error(::QV::SYSTEM::M_COMP, ::QV::LOG::ILogger::MISC, 7, __VA_ARGS__))
#define QV_GRAPH_WARNING(...) QV_GRAPH_LOG(warning(::QV::SYSTEM::M_COMP, ::QV::LOG::ILogger::MISC, 7, __VA_ARGS__))
#define QV_GRAPH_DEBUG(...) QV_GRAPH_LOG(debug(::QV::SYSTEM::M_COMP, ::QV::LOG::ILogger::MISC, __VA_ARGS__))
