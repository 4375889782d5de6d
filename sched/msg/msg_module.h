// The message module ("MSG", id 21): creates selectors.
#ifndef SCHED_MSG_MSG_MODULE_H
#define SCHED_MSG_MSG_MODULE_H

#include "base/system/module.h"
#include "sched/msg/selector.h"

#include <string>

namespace QV {
namespace MSG {

class Msg_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // A new selector, owned by the caller, who deletes it after its loop has ended.
    virtual Selector_impl* create_selector() = 0;
};

class Msg_module_impl : public Msg_module {
public:
    bool init() { return true; }
    void exit() {}
    const char* get_error_message() const { return m_error.c_str(); }
    Selector_impl* create_selector() override { return new Selector_impl; }

private:
    std::string m_error;
};

} // namespace MSG
} // namespace QV

#endif
