// Module "NSCE": registers the reserved scene attributes and the scene element classes, and
// hands the configuration to the elements that read it when they are made (cameras, render
// options).
#ifndef SCENE_ELEMENT_SCENE_MODULE_H
#define SCENE_ELEMENT_SCENE_MODULE_H

#include "base/system/module.h"

#include <atomic>

namespace QV {
namespace ATTR {
class Attr_module;
}
namespace CONFIG {
class Config_module;
class Config_registry;
} // namespace CONFIG
namespace DATA {
class Data_module;
}
namespace PATH {
class Path_module;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace NSCENE {

class Scene_module : public SYSTEM::IModule {
public:
    Scene_module();
    ~Scene_module() override;

    // Starts the module through its registration and returns the registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The module object while one exists, else null.
    static Scene_module* get_module_instance() { return s_module_ptr.load(); }
    // The configuration while the module runs with one, else null: elements made then skip
    // the configuration.
    static const CONFIG::Config_registry* get_configuration_registry();

    bool init();
    void exit();

    // Registers every scene element class this module owns, in its order.
    static void register_classes(SERIAL::Deserialization_manager* manager);
    // The class ids register_classes registers, in that order, ending with 0.
    static const unsigned int* get_class_ids();

private:
    static std::atomic<Scene_module*> s_module_ptr;

    SYSTEM::Access_module<PATH::Path_module>* m_path = nullptr;
    SYSTEM::Access_module<DATA::Data_module>* m_data = nullptr;
    SYSTEM::Access_module<CONFIG::Config_module>* m_config = nullptr;
    SYSTEM::Access_module<ATTR::Attr_module>* m_attr = nullptr;
};

} // namespace NSCENE
} // namespace QV

#endif
