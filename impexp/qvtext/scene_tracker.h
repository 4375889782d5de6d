// Where the text scene grammar stores what it builds: names written in the file become final
// element names scoped by the open namespaces (`Scope_manager`), elements go into the target
// assembly or straight into the transaction, and the render statement's root group, camera
// instance and options are kept.
//
//   Scene_tracker tracker(assembly);
//   tracker.init(transaction);
//   tracker.push_namespace("room");
//   Tag lamp = tracker.make_element_persistent(light, "lamp", 0);   // "room::lamp"
//   tracker.keep_render_data("root", "cam_inst", "opt");
#ifndef IMPEXP_QVTEXT_SCENE_TRACKER_H
#define IMPEXP_QVTEXT_SCENE_TRACKER_H

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/element/texture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace SCENE {
class Assembly_base;
class Scene_element_base;
} // namespace SCENE
namespace FUNCDECL {
class Function_decl;
}
namespace DBIMAGE {
class Image;
}
namespace IMPQV {

// The open namespaces, outermost first.
class Scope_manager {
public:
    bool is_active() const { return !m_scopes.empty(); }
    void activate_assembly() { m_assembly_active = true; }
    bool is_assembly_active() const { return m_assembly_active; }
    void push_scope(const char* name);
    // False, with an error, when no namespace is open.
    bool pop_scope();
    // The name within the open namespaces; "::x" is absolute (below the assembly's scope in
    // assembly mode).
    std::string get_current_name(const char* name) const;
    const std::string& get_cache() const { return m_cache; }

private:
    void update_cache();

    std::vector<std::string> m_scopes;
    bool m_assembly_active = false;
    std::string m_cache;
};

class Scene_tracker {
public:
    // Without an assembly the elements go straight into the transaction.
    explicit Scene_tracker(SCENE::Assembly_base* assembly) : m_assembly(assembly) {}

    void init(DB::Transaction* transaction);
    DB::Transaction* get_transaction() const { return m_transaction; }
    DB::Tag get_rootgroup() const { return m_rootgroup; }
    DB::Tag get_camera_inst() const { return m_camera_inst; }
    DB::Tag get_options() const { return m_options; }
    const std::vector<DB::Tag>& get_stored_function_decls() const { return m_function_decls; }

    void activate_assembly() { m_scopes.activate_assembly(); }
    void push_namespace(const char* name) { m_scopes.push_scope(name); }
    bool pop_namespace() { return m_scopes.pop_scope(); }
    std::string get_current_name(const std::string& name) const
    {
        return m_scopes.get_current_name(name.c_str());
    }
    // The name an element is stored under; "" for none.
    std::string retrieve_final_name(const char* name, bool scoped) const;
    DB::Tag get_tag(const char* name) const;

    // Takes the element. Declarations keep their names as written and are stored in the
    // transaction even while an assembly is read.
    DB::Tag make_element_persistent(SCENE::Scene_element_base* element, const char* name,
                                    uint8_t privacy);
    void make_element_persistent(SCENE::Scene_element_base* element, const char* name,
                                 DB::Tag tag, uint8_t privacy);
    DB::Tag store_function_decl(FUNCDECL::Function_decl* decl, const char* name, uint8_t privacy);
    // Each name that denotes an element of the right class replaces the kept tag; another
    // is an error and keeps the earlier tag. Null camera and options names are not checked.
    void keep_render_data(const char* root_name, const char* camera_name,
                          const char* options_name);
    // Takes both. Textures that name one image file share one image element; a texture
    // being edited (an incremental statement) is not stored again.
    DB::Tag store_element(TEXTURE::Texture* texture, DBIMAGE::Image* image, const char* name,
                          const DB::Edit<TEXTURE::Texture>& edit, uint8_t privacy);
    // base with the changes; no known change warns and stands for every change.
    DB::Journal_type handle_incremental_update(DB::Journal_type base, DB::Journal_type changes,
                                               const char* name) const;

private:
    DB::Transaction* m_transaction = nullptr;
    DB::Tag m_rootgroup, m_camera_inst, m_options;
    SCENE::Assembly_base* m_assembly;
    Scope_manager m_scopes;
    std::map<std::string, DB::Tag> m_image_tags;
    std::vector<DB::Tag> m_function_decls;
    // Every element this import stored, by its final name. An assembly's members are counted
    // by their references, and the database answers no name lookup for such an element, so a
    // name the file defined is found here first.
    std::map<std::string, DB::Tag> m_stored;
};

} // namespace IMPQV
} // namespace QV

#endif
