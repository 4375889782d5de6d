// A running data module with the assembly module, whose importer callback hands over the
// scene a test places: the members it stores under the root group, a camera instance moved back
// along z, and options. The road tests of the traversal's users start from here:
//
//   ASSEMBLY::TESTING::Loaded_world world("road", [](DB::Transaction* tx,
//                                                    SCENE::Assembly_base* assembly,
//                                                    GROUP::Group* root) { ... });
//   ASSERT_TRUE(world.started) << world.log.all_text();
//   const DB::Tag scene = world.load_and_traverse("spheres");
//
// Classes beyond the scene's and the traversal's are registered with `manager()` before the
// first load.
#ifndef SCENE_ASSEMBLY_TESTING_LOADED_WORLD_H
#define SCENE_ASSEMBLY_TESTING_LOADED_WORLD_H

#include "base/log/testing/log_capture.h"
#include "db/core/transaction.h"
#include "scene/assembly/assembly_module.h"
#include "scene/element/group.h"
#include "sched/data/data_module.h"

#include <functional>
#include <memory>
#include <string>

namespace QV {
namespace ASSEMBLY {
namespace TESTING {

class Loaded_world {
public:
    // Stores the scene's members through the assembly and attaches what the root holds.
    typedef std::function<void(DB::Transaction*, SCENE::Assembly_base*, GROUP::Group* root)>
        Members;

    // `stem` names the scene file, which only has to exist.
    Loaded_world(const std::string& stem, Members members, double camera_distance = 10.0);
    ~Loaded_world();
    Loaded_world(const Loaded_world&) = delete;
    Loaded_world& operator=(const Loaded_world&) = delete;

    SERIAL::Deserialization_manager* manager() const { return data->get_deserialization_manager(); }
    // The assembly of that name created from the file and traversed, under the assembly
    // database lock; 0 when either fails.
    DB::Tag load_and_traverse(const char* name);

    LOG::TESTING::Log_capture log;
    std::unique_ptr<DATA::Data_module_impl> data;
    std::unique_ptr<Assembly_module> module;
    bool started = false;
    DB::Transaction* transaction = nullptr;
    std::string file;
};

} // namespace TESTING
} // namespace ASSEMBLY
} // namespace QV

#endif
