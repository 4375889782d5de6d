// The state of one COLLADA import: where built elements go (transaction, target assembly),
// how they are named (the import scope, numbered instance names), the document's name and
// directory for messages and file lookups, and the three results the importer hands back.
//
//   Scene_tracker tracker(&transaction, &assembly, "room", &parser);
//   DB::Tag tag = tracker.make_element_persistent(group, "node1", 0);  // "room::node1"
//   dae_log(tracker, DAE_ERROR, 16, "Expected ...");   // "scene.dae, 12: Expected ..."
#ifndef IMPEXP_COLLADA_IMPDAE_SCENE_TRACKER_H
#define IMPEXP_COLLADA_IMPDAE_SCENE_TRACKER_H

#include "base/disk/file.h"
#include "db/core/transaction.h"
#include "impexp/collada/impdae_fix_input.h"
#include "db/core/types.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SCENE {
class Assembly_base;
class Scene_element_base;
} // namespace SCENE
namespace COLLADA {

class Collada_parser;

enum Log_level { DAE_ERROR = 0, DAE_WARNING = 1, DAE_PROGRESS = 2, DAE_INFO = 3, DAE_DEBUG = 4 };

// Qualifies document names by the import's scope. Ids and urls of a document always stay
// inside that scope: a leading "::" does not escape it.
class Scope_manager {
public:
    void push_scope(const char* name);
    bool pop_scope();
    bool is_active() const { return !m_scopes.empty(); }
    std::string get_current_name(const std::string& name) const;

private:
    std::vector<std::string> m_scopes;
};

// The files of a document, bottom first, and the directory each was found in, with its final
// separator ("<stdinput>" for standard input). The document itself is taken where the importer
// opened it; a name that does not stand there is looked for on the "include" search path, and
// a file a document names is looked for next to that document first.
class File_stack {
public:
    File_stack() = default;
    ~File_stack() { clear(); }
    File_stack(const File_stack&) = delete;
    File_stack& operator=(const File_stack&) = delete;

    // Finds and opens the file; on failure logs "Cannot find or open file" and holds nothing
    // more than before.
    bool push_file(const char* name);
    // Closes the top file and forgets its directory; there must be one.
    void pop_file();
    DISK::File& top() { return *m_files.back(); }
    const DISK::File& top() const { return *m_files.back(); }
    const char* get_top_dir() const;
    bool empty() const { return m_files.empty(); }
    size_t size() const { return m_files.size(); }
    // Closes every file, top first; the directories stay.
    void clear();
    // Finds name and opens it into file; its directory is pushed when it was found.
    bool open_file_trial(const char* name, DISK::File* file);

private:
    // The path name stands for, or "" when it names no regular file it may reach.
    std::string find(const char* name) const;

    std::vector<std::unique_ptr<DISK::File>> m_files;
    std::vector<std::string> m_directories;
};

class Scene_tracker {
public:
    Scene_tracker(DB::Transaction* transaction, SCENE::Assembly_base* assembly,
                  const std::string& scope, Collada_parser* parser);
    Scene_tracker(const Scene_tracker&) = delete;
    Scene_tracker& operator=(const Scene_tracker&) = delete;

    DB::Transaction* get_transaction() const { return m_transaction; }
    SCENE::Assembly_base* get_assembly() const { return m_assembly; }
    Collada_parser* get_parser() const { return m_parser; }

    // The name messages start with; a document that is a regular file also gives the
    // directory that image and shader files are looked up in.
    void set_resource_name(const std::string& name, bool is_file);
    const std::string& get_resource_name() const { return m_resource_name; }
    // The document's directory with its final separator, or null when there is none.
    const char* get_current_directory() const;
    // The current line of the document, 0 outside a parse.
    int get_line() const;

    std::string retrieve_final_name(const std::string& name, bool qualify) const;
    DB::Tag get_tag_by_name(const std::string& name, bool is_final) const;
    std::string get_name_by_tag(DB::Tag tag) const;
    // base, "_inst_" and a counter per base, skipping names already stored.
    std::string get_unique_inst_name(const std::string& name, bool strip_scope) const;
    // Stores under the scope-qualified name; an empty name stores without one. Takes the
    // element; a null element gives the null tag.
    DB::Tag make_element_persistent(SCENE::Scene_element_base* element, const std::string& name,
                                    DB::Privacy_level privacy) const;

    // The corrector of the authoring tool that wrote the document ("default" until one is
    // named).
    const Input_corrector& get_corrector() const { return *m_corrector; }
    void set_input_corrector(std::shared_ptr<const Input_corrector> corrector)
    {
        if (corrector)
            m_corrector = std::move(corrector);
    }

    // Takes the element as the new version of a stored tag.
    void replace_element(DB::Tag tag, SCENE::Scene_element_base* element) const;

    DB::Tag get_rootgroup() const { return m_rootgroup; }
    DB::Tag get_camera_inst() const { return m_camera_inst; }
    DB::Tag get_options() const { return m_options; }
    void set_results(DB::Tag rootgroup, DB::Tag camera_inst, DB::Tag options)
    {
        m_rootgroup = rootgroup;
        m_camera_inst = camera_inst;
        m_options = options;
    }

    // An instance whose url names an item that had not ended yet where the instance stood;
    // it is stored empty and filled when the document ends.
    enum Link_kind { LINK_GEOMETRY, LINK_NODE, LINK_CAMERA, LINK_LIGHT };
    void add_pending_link(DB::Tag instance, const std::string& url, Link_kind kind)
    {
        m_pending.push_back(Pending_link{instance, url, kind, get_line()});
    }
    // Fills every pending instance whose item exists now; warns (34) for the others.
    void resolve_pending_links();

    // Whether any light was built; the default light is made only when none was.
    bool m_light_seen = false;
    // The final names of ambient lights, which feed the ambient term and place nothing.
    std::set<std::string> m_ambient_lights;
    // The material symbols of each geometry's object (by geometry id), in the order of its
    // primitives' material indexes.
    std::map<std::string, std::vector<std::string>> m_geometry_symbols;
    // Each geometry instance with the geometry it places and its (symbol, target) pairs.
    struct Material_binding {
        DB::Tag instance;
        std::string geometry;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    std::vector<Material_binding> m_material_bindings;
    // (image id, texture lookup instance) of every texture property, completed with a
    // texture of the image when the document ends.
    std::vector<std::pair<std::string, DB::Tag>> m_lookups;
    // Every element this import stored, by its final name. An assembly's members are counted
    // by their references, and the database answers no name lookup for such an element, so a
    // name the document defined is found here first.
    mutable std::map<std::string, DB::Tag> m_stored;

private:
    struct Pending_link {
        DB::Tag instance;
        std::string url;
        Link_kind kind;
        int line;
    };
    std::vector<Pending_link> m_pending;
    std::shared_ptr<const Input_corrector> m_corrector = create_corrector("default");
    DB::Transaction* m_transaction;
    SCENE::Assembly_base* m_assembly;
    Collada_parser* m_parser;
    File_stack m_files;
    Scope_manager m_scopes;
    std::string m_resource_name;
    mutable std::map<std::string, unsigned long> m_instance_counters;
    DB::Tag m_rootgroup;
    DB::Tag m_camera_inst;
    DB::Tag m_options;
};

// Whether the tag names an object a geometry instance can place, or a node's instance.
bool is_object_tag(DB::Transaction* transaction, DB::Tag tag);
bool is_node_tag(DB::Transaction* transaction, DB::Tag tag);

// Logs under module 82 ("LADA"), category io, as "<document>, <line>: <message>": level 0
// error and 1 warning carry the number; 2 progress, 3 info, 4 debug; other levels log
// nothing. Messages are cut at 5,999 characters.
void dae_log(const Scene_tracker& tracker, Log_level level, int number, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

} // namespace COLLADA
} // namespace QV

#endif
