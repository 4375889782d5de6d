/*
 * Finds the texture files that a shader class names as defaults and puts the tags of matching
 * texture elements into a declaration's empty texture inputs. load_default_parameter_textures
 * picks the element class and fill_textures walks its inputs, reading each default file name from
 * the node class. A Texture_locator, set up with the search context of the declaration's source,
 * turns that name into a path and the path into a texture element. An element stored under the
 * path's name is reused, so repeated requests in a scene share one texture.
 */
#include "shaderdb/shaderdb_textures.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "db/core/access.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/element/texture.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_vsdk_types.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace QV {
namespace SHADERDB {

namespace {

bool is_regular_file(const std::string& path)
{
    DISK::Stat status;
    return !path.empty() && DISK::stat(path.c_str(), status, true) && status.is_file;
}

// Relies on the texture type codes being contiguous in the enumeration, from TYPE_TEXTURE1D to
// TYPE_TEXTURE_CUBE.
bool is_texture_code(ATTR::Type_code code)
{
    return code >= ATTR::TYPE_TEXTURE1D && code <= ATTR::TYPE_TEXTURE_CUBE;
}

// The journal of the edit and the declaration's source and input set, for the two element
// classes that carry texture parameters.
template <class T>
void fill_textures(DB::Tag declaration, VSDK::IGraph_node_class* node_class, DB::Transaction* transaction)
{
    DB::Edit<T> edit(declaration, transaction, DB::JOURNAL_ALL);
    if (!edit.get_ptr() || edit.is_empty_stand_in())
        return;
    // Stays tag 0 when the declaration has no readable source; the locator is then built without a
    // context of the source's own.
    DB::Tag context;
    {
        DB::Access<FUNCSOURCE::Function_source_code> source(edit->get_source_code(), transaction);
        if (source.get_ptr() && !source.is_empty_stand_in())
            context = source->get_context();
    }
    ATTR::Attribute_set& inputs = edit->get_input();
    Texture_locator locator(context, transaction);
    for (auto& entry : inputs.get_attributes()) {
        ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || !is_texture_code(attribute->get_type_code()))
            continue;
        char* value = attribute->set_values(0);
        if (!value)
            continue;
        // The parameter's value starts with a 32-bit tag. It is copied with memcpy because a char
        // pointer promises no alignment for an integer. A tag other than 0 means that a texture is
        // already set, and it is kept.
        std::uint32_t current = 0;
        std::memcpy(&current, value, sizeof current);
        if (current != 0)
            continue;
        const char* name = attribute->get_name();
        const std::string file = get_parameter_string_value(name ? name : "", node_class);
        if (file.empty())
            continue;
        const DB::Tag texture = locator.load_default_texture(file, transaction);
        // Tag 0 means that no texture could be had; the parameter then stays empty and the loop
        // goes on with the next one.
        const std::uint32_t tag = texture.get_uint();
        if (tag != 0)
            std::memcpy(value, &tag, sizeof tag);
    }
}

} // namespace

// Without the search path module the directory list stays empty, and find_file_in_context then
// finds nothing.
Texture_locator::Texture_locator(DB::Tag context, DB::Transaction* transaction)
{
    if (m_search_path_module.get())
        m_search_path_module->get_current_dirs(transaction, context, m_current_dirs);
}

std::string Texture_locator::find_file_global_in_set(const std::string& file, const char* set) const
{
    PATH::Path_module* paths = const_cast<SYSTEM::Access_module<PATH::Path_module>&>(m_path_module).get();
    if (!paths || !set)
        return std::string();
    int count = 0;
    char** directories = paths->path_get(set, &count);
    const std::string found = directories ? DISK::find_file_on_paths(file, count, directories) : std::string();
    // The strings and the array returned by path_get are released here, each string before the
    // array that holds it. A null array skips the loop, and deleting it does nothing.
    for (int i = 0; directories && i < count; ++i)
        delete[] directories[i];
    delete[] directories;
    return is_regular_file(found) ? found : std::string();
}

std::string Texture_locator::find_file_global(const std::string& file) const
{
    const std::string found = find_file_global_in_set(file, "image");
    return found.empty() ? find_file_global_in_set(file, "texture") : found;
}

std::string Texture_locator::find_file_in_context(const std::string& file) const
{
    // The first directory with a regular file of that name wins, so the order of the directories
    // matters.
    for (const std::string& directory : m_current_dirs) {
        const std::string candidate =
            HAL::Ospath::normpath(HAL::Ospath::join(HAL::Ospath::normpath(directory), file));
        if (is_regular_file(candidate))
            return candidate;
    }
    return std::string();
}

std::string Texture_locator::db_texture_name(const std::string& path) const
{
    return "QV_default_texture_" + path;
}

std::string Texture_locator::find_default_texture_file(const std::string& file) const
{
    if (file.empty())
        return std::string();
    // An absolute name is tested once and never searched for, so a missing absolute file does not
    // fall back to a file of the same name elsewhere.
    if (DISK::is_path_absolute(file.c_str()))
        return is_regular_file(file) ? file : std::string();
    std::string found = find_file_global(file);
    if (found.empty())
        found = find_file_in_context(file);
    return found.empty() ? found : HAL::Ospath::normpath(found);
}

DB::Tag Texture_locator::load_default_texture(const std::string& file, DB::Transaction* transaction)
{
    const std::string path = find_default_texture_file(file);
    if (path.empty() || !transaction)
        return DB::Tag();
    const std::string name = db_texture_name(path);
    // The name is made from the found path and not from the requested one, so two requests that
    // lead to the same path share an element: "a.png" found as "/tex/a.png" is looked up as
    // "QV_default_texture_/tex/a.png".
    const DB::Tag existing = transaction->name_to_tag(name.c_str());
    if (existing.is_valid()) {
        // The name is the scene's to give: an element of another kind under it is no texture.
        if (transaction->get_class_id(existing) != TEXTURE::Texture::CLASS_ID)
            return DB::Tag();
        QV_SHDB_INFO("Reusing default texture %s.", path.c_str());
        return existing;
    }
    IMAGE::Image_module* images = m_image_module.get();
    IMAGE::Mipmap* mipmap = nullptr;
    if (!images || !images->setup_from_file(path, &mipmap, true, nullptr)) {
        // The mipmap may still be null here, which delete accepts.
        delete mipmap;
        QV_SHDB_INFO("Default texture not found %s.", path.c_str());
        return DB::Tag();
    }
    auto* image = new DBIMAGE::Image(mipmap);
    image->set_relative_filename(file.c_str());
    // The image goes in first because the texture refers to it by its tag. It is stored without a
    // name; only the texture gets the name that later calls look up.
    const DB::Tag image_tag = transaction->store(image, nullptr, DB::Tag(), 0, 255);
    auto* texture = new TEXTURE::Texture;
    texture->set_image(image_tag);
    const DB::Tag texture_tag = transaction->store(texture, name.c_str(), DB::Tag(), 0, 255);
    QV_SHDB_INFO("Loaded default texture %s.", path.c_str());
    return texture_tag;
}

std::string get_parameter_string_value(const std::string& name, VSDK::IGraph_node_class* node_class)
{
    if (!node_class || name.empty())
        return std::string();
    // The name is used twice: here to reach the parameter, and below to step from its value to the
    // member that the name may go on to.
    Interface_ptr<IParameter_iterator> parameter = find_parameter(node_class, VSDK::IGraph_node_class::INPUTS, name);
    if (!parameter || parameter->at_end())
        return std::string();
    Interface_ptr<IValue_iterator> value(parameter->get_value_iterator());
    if (!value)
        return std::string();
    Interface_ptr<IValue_iterator> member = find_parameter_value(value, name, true, 0);
    if (!member)
        return std::string();
    Value_buffer buffer;
    if (!read_simple_vsdk_value(member.get(), buffer))
        return std::string();
    return buffer.get_string();
}

void load_default_parameter_textures(DB::Tag declaration, VSDK::IGraph_node_class* node_class,
                                     DB::Transaction* transaction)
{
    if (!declaration.is_valid() || !transaction)
        return;
    // The edit is typed, so the class id has to select the template instance. A declaration of
    // another class is left alone.
    const unsigned int class_id = transaction->get_class_id(declaration);
    if (class_id == FUNCDECL::Function_decl::CLASS_ID)
        fill_textures<FUNCDECL::Function_decl>(declaration, node_class, transaction);
    else if (class_id == MATERIAL::Material_decl::CLASS_ID)
        fill_textures<MATERIAL::Material_decl>(declaration, node_class, transaction);
}

} // namespace SHADERDB
} // namespace QV
