// The ".qv" exporter and its module "EXPQV". The module registers the exporter with the
// import/export module for "qv" and as the default for every other extension; an export
// writes the scene file and, next to it, the shader-declaration file it includes.
//
//   impexp->export_scene(transaction, root_group, camera_instance, options, "out/room.qv",
//                        "room");
//   // out/room.qv and out/room.shader_decl.qv, or neither when a write failed
#ifndef IMPEXP_QVEXPORT_QV_EXPORTER_H
#define IMPEXP_QVEXPORT_QV_EXPORTER_H

#include "base/attr/attr_module.h"
#include "impexp/core/impexp.h"
#include "impexp/qvexport/file_context.h"

#include <string>
#include <vector>

namespace QV {
namespace EXPQV {

class Expqv_module_impl : public IMPEXP::Expqv_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static Expqv_module_impl* s_module_ptr;

    Expqv_module_impl();
    ~Expqv_module_impl() override;
    bool init();
    void exit();

    static int get_binary_vectors_limit() { return m_binary_vectors_limit; }
    static bool get_export_beautification() { return m_export_beautification; }

    static int m_binary_vectors_limit;
    static bool m_export_beautification;

private:
    SYSTEM::Access_module<ATTR::Attr_module> m_attr{true};
};

class Exporter : public IMPEXP::Exporter {
public:
    bool write(DB::Transaction* transaction, DB::Tag root_group, DB::Tag camera_instance,
               DB::Tag options, const char* file_name, const char* skip_prefix) override;
    bool write(DB::Transaction* transaction, const std::vector<DB::Tag>& tags,
               bool with_prerequisites, const char* file_name, const char* skip_prefix) override;

private:
    void write_header_comment(File_context& context);
};

IMPEXP::Exporter* exporter_factory();

// Logs the scene graph below `tag` (groups' members, instances' items), one line per element
// with its name, tag and kind, each level one blank further in; a debugging aid. Walks
// without recursion and names an element met again on its own path as a cycle.
void print_scene_graph(DB::Tag tag, DB::Transaction* transaction);
std::string print_tag_string(const std::string& indent, DB::Transaction* transaction,
                             const std::string& type, DB::Tag tag);

// The scene file's name with its last two characters replaced by "shader_decl.qv".
std::string get_decl_file_name(const std::string& scene_path);
// The scene file a scene export writes: ".qv" appended unless the name ends in it.
std::string get_scene_file_name(const char* file_name);

} // namespace EXPQV
} // namespace QV

#endif
