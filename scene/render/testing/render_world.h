// A running data module and render module, and one assembly "s" loaded through the assembly
// module's importer callback and traversed: a 640 by 480 camera under an instance in a root
// group, with options naming the renderer.
//
//   Render_world world;
//   world.start(true);
//   DB::Tag scene = world.load(Render_world::Scene_setup());
//   world.module()->render(world.transaction(), "s", world.camera_instance(), &target);
#ifndef SCENE_RENDER_TESTING_RENDER_WORLD_H
#define SCENE_RENDER_TESTING_RENDER_WORLD_H

#include "base/system/module.h"
#include "db/core/types.h"
#include "scene/render/render_module.h"

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace CONFIG {
class Config_module;
}
namespace DATA {
class Data_module;
struct Data_parameters;
}
namespace TRAVERSE {
class Traverse_module;
}
namespace RENDER {
namespace TESTING {

class Render_world {
public:
    struct Scene_setup {
        std::string renderer = "null";
        // The camera window's low x; above 0 the render clears the target first.
        int window_xl = 0;
    };

    // Starts the data module (with the parameters given, else its defaults) and registers the
    // scene and traversal classes.
    explicit Render_world(const DATA::Data_parameters* parameters = nullptr);
    ~Render_world();
    Render_world(const Render_world&) = delete;
    Render_world& operator=(const Render_world&) = delete;

    bool is_running() const { return m_transaction != nullptr; }
    // (Re)starts the render module, with the null renderer switched on or not, and loads the
    // simplifier's built-in rules into it, as a host does before it traverses.
    Render_module* start(bool null_renderer);
    // The traversed scene's tag, 0 on failure.
    DB::Tag load(const Scene_setup& setup);
    // Loads the scene file into the assembly `name` through the import/export module, which
    // the world starts by its registered name once (the file's extension picks the importer),
    // names `renderer` in the scene's options unless it is empty, and traverses; the camera
    // instance becomes the scene's own. The traversed scene's tag, 0 on failure (the log says
    // why). A process that does not link the import/export module loads nothing.
    DB::Tag load_file(const std::string& name, const std::string& file,
                      const std::string& renderer);
    // Brings the traversed scene of an assembly that load_file loaded up to date after edits
    // of its elements, as a host does before the next frame; the scene's tag, 0 for an
    // assembly the world did not load.
    DB::Tag traverse_again(const std::string& name);
    Render_module* module() const { return m_render ? m_render->get() : nullptr; }
    DB::Transaction* transaction() const { return m_transaction; }
    DB::Tag camera_instance() const { return m_camera_instance; }
    // The camera leaf of a traversed scene.
    DB::Tag camera_leaf(DB::Tag scene) const;
    // The prefix of the files the world writes; they go with it.
    const std::string& file_prefix() const { return m_file; }

private:
    std::unique_ptr<SYSTEM::Access_module<DATA::Data_module>> m_data;
    std::unique_ptr<SYSTEM::Access_module<CONFIG::Config_module>> m_config;
    std::unique_ptr<SYSTEM::Access_module<Render_module>> m_render;
    // Held by name: the import/export module stands above this floor.
    SYSTEM::Module_registration_entry* m_impexp = nullptr;
    // Held until the database has closed: the software shaders that the scenes' function
    // leaves hold go back through the traversal's software-shader module, to the plug-ins that
    // made them.
    SYSTEM::Module_registration_entry* m_softshader = nullptr;
    std::unique_ptr<SYSTEM::Access_module<TRAVERSE::Traverse_module>> m_traverse;
    DB::Transaction* m_transaction = nullptr;
    DB::Tag m_camera_instance;
    std::map<std::string, DB::Tag> m_references;
    std::string m_file;
};

} // namespace TESTING
} // namespace RENDER
} // namespace QV

#endif
