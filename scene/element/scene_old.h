// Module "SCEN": registers the geometric scene classes, their attribute objects and the
// polygon connectivity for recreation from streams.
#ifndef SCENE_ELEMENT_SCENE_OLD_H
#define SCENE_ELEMENT_SCENE_OLD_H

#include "base/system/module.h"

namespace QV {
namespace ATTR {
class Attr_module;
}
namespace DATA {
class Data_module;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace SCENE {

class Scene_module : public SYSTEM::IModule {
public:
    Scene_module() {}
    ~Scene_module() override;

    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit();

    // Registers the classes in this module's order.
    static void register_classes(SERIAL::Deserialization_manager* manager);
    // Their class ids in that order, ending with 0.
    static const unsigned int* get_class_ids();

private:
    SYSTEM::Access_module<ATTR::Attr_module>* m_attr = nullptr;
    SYSTEM::Access_module<DATA::Data_module>* m_data = nullptr;
};

} // namespace SCENE
} // namespace QV

#endif
