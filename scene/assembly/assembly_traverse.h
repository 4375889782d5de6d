// The host's entry to the traversal: turns an assembly's scene graph into its traversed scene.
// It lives with the assemblies because it reads them; the traversal itself knows only tags.
#ifndef SCENE_ASSEMBLY_ASSEMBLY_TRAVERSE_H
#define SCENE_ASSEMBLY_ASSEMBLY_TRAVERSE_H

#include "db/core/transaction.h"
#include "scene/traverse/traverse_run.h"

#include <string>

namespace QV {
namespace ASSEMBLY {
class Access_assembly;
}
namespace TRAVERSE {

// Brings the traversed scene of the assembly (the tag of its reference) up to date and returns
// the scene's tag. An assembly without options or a usable camera instance gets defaults
// first. `name` is handed on to the jobs the traversal makes.
DB::Tag traverse(const std::string& name, DB::Tag assembly, DB::Transaction* transaction);

// Resets inh to the top of the assembly named `assembly_name`: identity transforms, no flag
// attributes (ids 0 to 25), and the attributes of the assembly's options merged in when it has
// options.
void update_leaf_inh_assembly(Leaf_inh* inh, DB::Transaction* transaction,
                              const std::string& assembly_name);

namespace DETAIL {
// Adds "<name>::defaultOptions" and "<name>::defaultCameraInstance" where they are missing.
void correct_root_scene(DB::Transaction* transaction, DB::Tag assembly);
// True unless the camera instance instances a camera.
bool camera_needs_correction(DB::Transaction* transaction,
                             const ASSEMBLY::Access_assembly& assembly);
} // namespace DETAIL

} // namespace TRAVERSE
} // namespace QV

#endif
