// The optional LOG module ("LOG") as the data module uses it: severity masks that limit all
// categories and those of each category. The module itself lies outside the system; without
// it nothing is configured.
#pragma once

#include "base/system/module.h"

namespace QV {
namespace LOG {

class Log_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "LOG"; }
    // One bit per severity, bit 0 fatal to bit 11 assert.
    virtual void set_severity_limit(unsigned int mask) = 0;
    virtual unsigned int get_severity_limit() = 0;
    virtual unsigned int get_category_severities(int category) = 0;
    virtual void set_category_severities(int category, unsigned int mask) = 0;
    // Told once the host has joined its group.
    virtual void set_host_id(unsigned int host) { (void)host; }
};

} // namespace LOG
} // namespace QV
