// The data module ("DATA"): brings up the scene side. Constructing it creates the process's
// deserialisation manager, through which modules register the classes that travel in streams.
#pragma once

#include "base/system/module.h"

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace DATA {

class Data_module : public SYSTEM::IModule {
public:
    // Starts the module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Valid from the module's construction until its destruction.
    virtual SERIAL::Deserialization_manager* get_deserialization_manager() = 0;
};

class Data_module_impl : public Data_module {
public:
    Data_module_impl();
    ~Data_module_impl() override;
    Data_module_impl(const Data_module_impl&) = delete;
    Data_module_impl& operator=(const Data_module_impl&) = delete;

    bool init();
    void exit();

    SERIAL::Deserialization_manager* get_deserialization_manager() override { return m_manager; }

private:
    SERIAL::Deserialization_manager* m_manager;
};

} // namespace DATA
} // namespace QV
