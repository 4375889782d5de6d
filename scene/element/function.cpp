/*
 * Streams the three kinds of shader element, source code, declaration and function, and collects
 * the tags through which declarations and functions refer to other elements. Each deserialize
 * reads in the order its serialize writes, so the two must be changed together. Declarations and
 * functions start with the part of their base class; source code leaves that out and clears its
 * attributes instead.
 */
#include "scene/element/function.h"

#include "base/serial/serial.h"

namespace QV {
namespace FUNCSOURCE {

const SERIAL::Serializable* Function_source_code::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_source);
    serializer->write(m_source_type);
    serializer->write(m_context);
    return this + 1;
}

SERIAL::Serializable* Function_source_code::deserialize(SERIAL::Deserializer* deserializer)
{
    m_attributes.clear();
    std::string text;
    deserializer->read(&text);
    // Passed on as a C string, so the text ends at its first null character. Texts stored through
    // the setters hold none, and lose nothing.
    set_source_code(text.c_str());
    // Emptied so that the source text cannot pass for the type if the next read stores nothing.
    text.clear();
    deserializer->read(&text);
    set_source_type(text.c_str());
    deserializer->read(&m_context);
    return this + 1;
}

void Function_source_code::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Function_source_code");
}

} // namespace FUNCSOURCE

namespace FUNCDECL {

namespace {

// Clears the set first, so that old parameters do not mix with those read, and again after a
// failure, so that a partly read set is not kept. Once the stream has failed on the inputs, the
// outputs end up empty as well.
void read_set(SERIAL::Deserializer* deserializer, ATTR::Attribute_set& set)
{
    set.clear();
    set.deserialize(deserializer);
    if (!deserializer->is_valid())
        set.clear();
}

} // namespace

const SERIAL::Serializable* Function_decl::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_name);
    m_input.serialize(serializer);
    m_output.serialize(serializer);
    serializer->write(m_ambr_root);
    serializer->write(m_source_code);
    return this + 1;
}

SERIAL::Serializable* Function_decl::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    m_name.clear();
    deserializer->read(&m_name);
    read_set(deserializer, m_input);
    read_set(deserializer, m_output);
    deserializer->read(&m_ambr_root);
    deserializer->read(&m_source_code);
    return this + 1;
}

void Function_decl::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Function_decl");
}

// Unset tags are left out, so a declaration with neither a graph root nor a source element adds
// nothing.
void Function_decl::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_ambr_root.is_valid())
        result->insert(m_ambr_root);
    if (m_source_code.is_valid())
        result->insert(m_source_code);
}

void Function_decl::add_input(ATTR::Attribute* attribute)
{
    if (attribute)
        m_input.attach(ATTR::Attribute_ptr(attribute));
}

void Function_decl::add_output(ATTR::Attribute* attribute)
{
    if (attribute)
        m_output.attach(ATTR::Attribute_ptr(attribute));
}

} // namespace FUNCDECL

namespace FUNCTION {

const SERIAL::Serializable* Function::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_decl);
    serializer->write(m_material_decl);
    serializer->write(m_material);
    return this + 1;
}

SERIAL::Serializable* Function::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_decl);
    deserializer->read(&m_material_decl);
    deserializer->read(&m_material);
    return this + 1;
}

void Function::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Function: declaration %#x",
                  m_decl.get_uint());
}

// Packs the valid tags without gaps and returns how many were written. With no declaration, both
// material tags set and a size of 1, results[0] gets the material declaration and the material is
// dropped without notice.
unsigned int Function::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    const DB::Tag tags[] = {m_decl, m_material_decl, m_material};
    for (const DB::Tag& tag : tags)
        if (tag.is_valid() && n < size)
            results[n++] = tag;
    return n;
}

void Function::get_scene_element_references(std::set<DB::Tag>* result) const
{
    const DB::Tag tags[] = {m_decl, m_material_decl, m_material};
    for (const DB::Tag& tag : tags)
        if (tag.is_valid())
            result->insert(tag);
    for (const auto& entry : m_attributes.get_attributes()) {
        // An entry may have a name but no attribute behind it.
        if (!entry.second)
            continue;
        const auto& attachments = entry.second->get_attachments();
        for (uint64_t i = 0; i < attachments.size(); ++i) {
            const ATTR::Attachment& attachment = attachments[i];
            if (attachment.is_interface())
                continue;
            // One bad attachment is logged and passed over; the remaining ones are still
            // collected.
            if (!attachment.get_shader().is_valid()) {
                if (LOG::ILogger* log = SCENE::logger())
                    log->warning(SYSTEM::M_SCEN, LOG::ILogger::DB, 1,
                                 "Shader tree has invalid attachment target.");
                continue;
            }
            // The result is a set, so a shader attached to several arguments is listed once.
            result->insert(attachment.get_shader());
        }
    }
}

} // namespace FUNCTION
} // namespace QV
