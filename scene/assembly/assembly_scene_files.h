// How assemblies read their scene files and write their scenes back when no host callback
// takes over: through the import/export module, which stands above this floor and lends its
// importers and exporters by installing a link at its start (and removing it at its exit).
// Without a link, loads and exports fail with their messages.
#ifndef SCENE_ASSEMBLY_ASSEMBLY_SCENE_FILES_H
#define SCENE_ASSEMBLY_ASSEMBLY_SCENE_FILES_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/element/dbassembly.h"

#include <memory>

namespace QV {
namespace ASSEMBLY {

class Scene_file_link {
public:
    // What a load found. The importer that read the file is kept by the assembly until its
    // next load; only the link knows its type.
    struct Loaded {
        DB::Tag root, camera_inst, options;
        std::shared_ptr<void> importer;
    };

    virtual ~Scene_file_link() = default;
    // Reads the file into the assembly with the importer its extension chooses, logging the
    // assembly's own messages; true with `loaded` filled when the file named a root group.
    virtual bool load(DB::Transaction* transaction, const char* file,
                      SCENE::Assembly_base* assembly, const char* assembly_name,
                      Loaded* loaded) = 0;
    // Writes the scene under root with the exporter the file's extension chooses.
    virtual bool export_scene(DB::Transaction* transaction, DB::Tag root, DB::Tag camera_inst,
                              DB::Tag options, const char* file, const char* scope_name) = 0;
};

// Null removes the link. The installer keeps the link alive while it is installed.
void install_scene_file_link(Scene_file_link* link);
Scene_file_link* get_scene_file_link();

} // namespace ASSEMBLY
} // namespace QV

#endif
