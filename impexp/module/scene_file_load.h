// Loading a scene file into an assembly: the importer that the import/export module chooses
// by the file's extension opens the file with the assembly's search-path context, reads while
// it answers true and its parsing is not complete, names the root group, camera instance and
// options it found, and closes. Everything it reads reaches the assembly's store_member.
//
// An assembly's file load hands its file here:
//
//   Scene_file_load load = load_scene_file(transaction, "room.qvb", &assembly, "room");
//   if (load.loaded) { root = load.root_group; ... keep load.importer ... }
//
// The messages are those of an assembly's load (module "ASSY"), so a load reads the same
// whichever way the assembly reaches this module.
#ifndef IMPEXP_MODULE_SCENE_FILE_LOAD_H
#define IMPEXP_MODULE_SCENE_FILE_LOAD_H

#include "impexp/core/impexp.h"

#include <memory>
#include <string>

namespace QV {
namespace IMPEXP {

struct Scene_file_load {
    // True when the file was read and named a root group.
    bool loaded = false;
    DB::Tag root_group, camera_inst, options;
    // The database names of the three ("" for a tag 0 or a tag without a name).
    std::string root_group_name, camera_inst_name, options_name;
    // Elements the importer stored into the assembly.
    size_t member_count = 0;
    // The importer that read the file; the assembly keeps it until its next load. Null when
    // no importer fits the file.
    std::unique_ptr<Importer> importer;
};

// Needs the running import/export module; without it nothing is loaded.
Scene_file_load load_scene_file(DB::Transaction* transaction, const char* file,
                                SCENE::Assembly_base* assembly, const char* assembly_name);

// Lends the assemblies this loader and the module's exporters (the module's start and exit).
void install_assembly_scene_files();
void remove_assembly_scene_files();

} // namespace IMPEXP
} // namespace QV

#endif
