/*
 * Qualifies the names of imported elements with the open namespaces and stores the elements in an
 * assembly or in the transaction. Scope_manager keeps the namespace stack and its joined prefix,
 * which storing and lookup both use. Textures and function declarations go through
 * make_element_persistent after steps of their own, and named elements with a valid tag are
 * recorded in m_stored, which get_tag searches before it asks the transaction. init has to supply
 * the transaction first, since the storing methods use it without a test.
 */
#include "impexp/qvtext/scene_tracker.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/element/dbassembly.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

void Scope_manager::push_scope(const char* name)
{
    if (!name)
        return;
    m_scopes.push_back(name);
    // m_cache has to follow each change of m_scopes, because get_current_name uses it as the
    // prefix without looking at the individual scopes.
    update_cache();
}

bool Scope_manager::pop_scope()
{
    if (m_scopes.empty()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 34, "Unbalanced scope end");
        return false;
    }
    m_scopes.pop_back();
    // Assembly mode ends with the outermost namespace, so activate_assembly has to be called again
    // for a later one.
    if (m_scopes.empty())
        m_assembly_active = false;
    update_cache();
    return true;
}

// With the scopes "a" and "b" open, "x" becomes "a::b::x". The absolute "::x" becomes "x", or
// "a::x" in assembly mode. A bare "::" has nothing after the colons and is treated as a relative
// name.
std::string Scope_manager::get_current_name(const char* name) const
{
    if (!name)
        return std::string();
    const std::string text = name;
    if (text.size() > 2 && text.compare(0, 2, "::") == 0) {
        // The text still has its leading colons here, so it joins the outermost scope without
        // another separator.
        if (m_assembly_active && !m_scopes.empty())
            return m_scopes.front() + text;
        return text.substr(2);
    }
    if (m_scopes.empty())
        return text;
    return m_cache + "::" + text;
}

void Scope_manager::update_cache()
{
    m_cache.clear();
    for (size_t i = 0; i < m_scopes.size(); ++i)
        m_cache += (i ? "::" : "") + m_scopes[i];
}

void Scene_tracker::init(DB::Transaction* transaction)
{
    // Tags and recorded names belong to one transaction, so they are reset along with it.
    m_transaction = transaction;
    m_rootgroup = m_camera_inst = m_options = DB::Tag();
    m_stored.clear();
}

// An empty name stays empty even inside a namespace, and the callers turn it into a null pointer
// to store the element without a name. Otherwise an unnamed image in "room" would be stored as
// "room::".
std::string Scene_tracker::retrieve_final_name(const char* name, bool scoped) const
{
    if (!name || !*name)
        return std::string();
    if (scoped && m_scopes.is_active())
        return m_scopes.get_current_name(name);
    return name;
}

DB::Tag Scene_tracker::get_tag(const char* name) const
{
    if (!name || !m_transaction)
        return DB::Tag();
    // This has to build the same key that storing used. With no namespace open, both take the name
    // exactly as written, leading colons included.
    const std::string scoped = m_scopes.is_active() ? m_scopes.get_current_name(name) : name;
    const auto stored = m_stored.find(scoped);
    if (stored != m_stored.end())
        return stored->second;
    return m_transaction->name_to_tag(scoped.c_str());
}

DB::Tag Scene_tracker::make_element_persistent(SCENE::Scene_element_base* element,
                                               const char* name, uint8_t privacy)
{
    // The class is read before the store, which takes over the element.
    const bool declaration = element->get_class_id() == FUNCDECL::Function_decl::CLASS_ID;
    const std::string final_name = retrieve_final_name(name, !declaration);
    const char* stored = final_name.empty() ? nullptr : final_name.c_str();
    const DB::Tag tag = m_assembly && !declaration
                            ? m_assembly->store_member(m_transaction, stored, element, privacy)
                            : m_transaction->store(element, stored, DB::Tag(), privacy, 255);
    // An invalid tag is not recorded, so a later lookup of that name still reaches the
    // transaction. Storing the same name again replaces the entry.
    if (stored && tag.is_valid())
        m_stored[final_name] = tag;
    return tag;
}

// Stores under a tag the caller already has. Unlike the overload above, it qualifies the name
// whatever the element's class is.
void Scene_tracker::make_element_persistent(SCENE::Scene_element_base* element,
                                            const char* name, DB::Tag tag, uint8_t privacy)
{
    const std::string final_name = retrieve_final_name(name, true);
    const char* stored = final_name.empty() ? nullptr : final_name.c_str();
    if (m_assembly)
        m_assembly->store_member(m_transaction, stored, element, tag, privacy);
    else
        m_transaction->store(tag, element, stored, DB::Tag(), privacy, DB::JOURNAL_ALL, 255);
    if (stored && tag.is_valid())
        m_stored[final_name] = tag;
}

DB::Tag Scene_tracker::store_function_decl(FUNCDECL::Function_decl* decl, const char* name,
                                           uint8_t privacy)
{
    if (name)
        decl->set_name(name);
    const DB::Tag tag = make_element_persistent(decl, name, privacy);
    if (tag.is_valid())
        m_function_decls.push_back(tag);
    return tag;
}

// The image must not be null. Its tag is settled first, because both the new texture and an edited
// one need it. Images without a file name are not shared; each gets an element of its own.
DB::Tag Scene_tracker::store_element(TEXTURE::Texture* texture, DBIMAGE::Image* image,
                                     const char* name, const DB::Edit<TEXTURE::Texture>& edit,
                                     uint8_t privacy)
{
    const char* file = image->get_img() ? image->get_img()->get_filename() : nullptr;
    DB::Tag image_tag;
    if (file) {
        auto known = m_image_tags.find(file);
        if (known != m_image_tags.end()) {
            // The file name belongs to this image, so it must not be used after the delete; only
            // the tag found in the map is.
            delete image;
            image_tag = known->second;
        } else {
            // The name is copied before the image is handed over, since the pointer might not
            // outlive the call.
            const std::string key = file;
            image_tag = make_element_persistent(image, "", privacy);
            m_image_tags.emplace(key, image_tag);
        }
    } else {
        image_tag = make_element_persistent(image, "", privacy);
    }
    texture->set_image(image_tag);
    // If the edit holds this very texture, the set_image call above has already updated it and
    // only the tag is left to return.
    if (TEXTURE::Texture* edited = edit.get_ptr()) {
        // The statement changed an existing texture, which the edit holds; a separate
        // object built for it hands its image over and goes.
        if (texture != edited) {
            edited->set_image(image_tag);
            delete texture;
        }
        return edit.get_tag();
    }
    return make_element_persistent(texture, name, privacy);
}

void Scene_tracker::keep_render_data(const char* root_name, const char* camera_name,
                                     const char* options_name)
{
    // A tag of the expected class replaces the kept one; the others keep theirs.
    auto take = [this](const char* name, unsigned class_id, DB::Tag& kept) {
        const DB::Tag tag = get_tag(name);
        if (!tag.is_valid() || m_transaction->get_class_id(tag) != class_id)
            return false;
        kept = tag;
        return true;
    };
    // take stands first in each of these conditions, so the tag is kept even without a log module.
    // A null name gives an invalid tag: that is an error for the root group, while the camera and
    // options tests pass over it silently.
    if (!take(root_name, GROUP::Group::CLASS_ID, m_rootgroup) && mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 42,
                       "The root group \"%s\" given in the rendering statement is actually not "
                       "a Group.",
                       root_name ? root_name : "");
    if (!take(camera_name, INSTANCE::Instance::CLASS_ID, m_camera_inst) && camera_name && mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 46,
                       "The camera instance \"%s\" given in the rendering statement is actually "
                       "not an Instance element.",
                       camera_name);
    if (!take(options_name, OPTIONS::Options::CLASS_ID, m_options) && options_name && mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 44,
                       "The options \"%s\" given in the rendering statement do not denote an "
                       "Options element.",
                       options_name);
}

DB::Journal_type Scene_tracker::handle_incremental_update(DB::Journal_type base,
                                                          DB::Journal_type changes,
                                                          const char* name) const
{
    if (changes == DB::JOURNAL_NONE) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 345,
                             "The incremental update of %s does not contain known changes",
                             name ? name : "");
        return DB::JOURNAL_ALL;
    }
    return base | changes;
}

} // namespace IMPQV
} // namespace QV
