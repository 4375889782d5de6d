// Logging from image code that may run before the process's logger exists (static
// initialisation, tests without a logger): the call is made only when a logger runs.
//
//   QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IO, 1, "cannot open \"%s\"", name));
#ifndef IMAGE_CORE_LOG_MACRO_H
#define IMAGE_CORE_LOG_MACRO_H

#include "base/log/log.h"

#define QV_IMAGE_LOG(call) \
    do { \
        if (::QV::LOG::ILogger* qv_image_log_ = ::QV::LOG::mod_log) \
            qv_image_log_->call; \
    } while (0)

#endif
