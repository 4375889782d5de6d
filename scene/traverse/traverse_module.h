#ifndef SCENE_TRAVERSE_TRAVERSE_MODULE_H
#define SCENE_TRAVERSE_TRAVERSE_MODULE_H

#include <atomic>

#include "base/system/module.h"

namespace QV {
namespace SOFTSHAD {
class Softshader_module;
}

namespace TRAVERSE {

// The scene traversal module ("TRAV"). Through the software-shader module, while that runs, the
// traversal's deleters free software shaders and BSDFs.
class Traverse_module : public SYSTEM::IModule
{
public:
    Traverse_module();
    ~Traverse_module() override;

    // Starts the module through its registration and returns the registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The module object while one exists, else null. Reading it starts nothing.
    static Traverse_module* get_module_instance();

    bool init();
    void exit();

    // The software-shader module while it runs, else null; whichever of the two modules
    // started first.
    SOFTSHAD::Softshader_module* get_softshader_module() const;

private:
    static std::atomic<Traverse_module*> s_instance;
};

} // namespace TRAVERSE
} // namespace QV

#endif
