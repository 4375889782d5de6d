// Shaders in the scene: declarations (name, parameters, outputs, source element, packaged
// graph root), source-code elements and functions, the instances of a declaration whose
// arguments are their own attribute set.
#ifndef SCENE_ELEMENT_FUNCTION_H
#define SCENE_ELEMENT_FUNCTION_H

#include "scene/element/scene.h"

#include <string>

namespace QV {
namespace MATERIAL {
// Declared but not included: the classes below hold only tags typed on these, for which the name
// is enough.
class Material;
class Material_decl;
} // namespace MATERIAL
namespace FUNCTION {
// Function_decl needs this name for its graph root, while Function holds a tag of its declaration,
// so one of the two has to be announced ahead.
class Function;
}
namespace FUNCSOURCE {

class Function_source_code
    : public SCENE::Scene_element<Function_source_code, SCENE::make_class_id('_', 'S', 'r', 'c')> {
public:
    Function_source_code() {}

    // Only the own fields: the attribute set is not part of this element's stream.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    // Reports nothing, so the context tag is stored and streamed but does not count as a
    // reference.
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    size_t get_size() const override
    {
        // Takes the capacity and not the length, since the reserved buffer is what occupies
        // memory.
        return sizeof(*this) + m_source.capacity() + m_source_type.capacity();
    }

    // Null stores the empty text.
    void set_source_code(const char* text) { m_source = text ? text : ""; }
    const std::string& get_source_code() const { return m_source; }
    // Null stores the empty text here as well.
    void set_source_type(const char* text) { m_source_type = text ? text : ""; }
    const std::string& get_source_type() const { return m_source_type; }
    void set_context(DB::Tag tag) { m_context = tag; }
    DB::Tag get_context() const { return m_context; }

private:
    std::string m_source;
    std::string m_source_type;
    DB::Tag m_context;
};

} // namespace FUNCSOURCE

namespace FUNCDECL {

// Keeps parameters and outputs in two sets of its own, apart from the attribute set every element
// inherits. All three take part when the declaration is streamed, the inherited one through the
// base class.
class Function_decl
    : public SCENE::Scene_element<Function_decl, SCENE::make_class_id('_', 'D', 'c', 'l')> {
public:
    Function_decl() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE;
    }
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    // Returns a copy, which stays usable after the declaration is renamed or destroyed.
    std::string get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    const ATTR::Attribute_set& get_input() const { return m_input; }
    // Hands out the set itself, so changes through it alter the declaration at once; the reference
    // must not outlive the element.
    ATTR::Attribute_set& get_input() { return m_input; }
    const ATTR::Attribute_set& get_output() const { return m_output; }
    ATTR::Attribute_set& get_output() { return m_output; }
    // Take ownership; null is ignored.
    void add_input(ATTR::Attribute* attribute);
    void add_output(ATTR::Attribute* attribute);
    void set_ambr_root(DB::Typed_tag<FUNCTION::Function> root) { m_ambr_root = root; }
    DB::Typed_tag<FUNCTION::Function> get_ambr_root() const { return m_ambr_root; }
    // Derived from the root tag and not from a flag, so storing an unset tag with set_ambr_root
    // makes this false again.
    bool is_ambr_decl() const { return m_ambr_root.is_valid(); }
    void set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code> tag) { m_source_code = tag; }
    DB::Typed_tag<FUNCSOURCE::Function_source_code> get_source_code() const { return m_source_code; }

private:
    std::string m_name;
    ATTR::Attribute_set m_input;
    ATTR::Attribute_set m_output;
    // This tag and the next may each be unset, and are then skipped when references are collected.
    DB::Typed_tag<FUNCTION::Function> m_ambr_root;
    DB::Typed_tag<FUNCSOURCE::Function_source_code> m_source_code;
};

} // namespace FUNCDECL

namespace FUNCTION {

// Unlike a declaration, a function has no set of its own for arguments: they are the inherited
// m_attributes, which get_input returns.
class Function : public SCENE::Scene_element<Function, SCENE::make_class_id('_', 'F', 'u', 'n')> {
public:
    // Without an argument the function starts with no declaration, to be given one by set_decl or
    // by reading a stream. Being explicit, it keeps a bare tag from turning into a Function
    // unnoticed.
    explicit Function(DB::Typed_tag<FUNCDECL::Function_decl> decl = DB::Typed_tag<FUNCDECL::Function_decl>())
        : m_decl(decl)
    {
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE;
    }
    // Gives at most size of the three tags below, in their order. The shaders attached to
    // arguments are not among them; only get_scene_element_references lists those.
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    // The three tags, then the shader of every attachment that is not an interface one.
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    DB::Typed_tag<FUNCDECL::Function_decl> get_decl() const { return m_decl; }
    void set_decl(DB::Typed_tag<FUNCDECL::Function_decl> tag) { m_decl = tag; }
    DB::Typed_tag<MATERIAL::Material_decl> get_material_decl() const { return m_material_decl; }
    void set_material_decl(DB::Typed_tag<MATERIAL::Material_decl> tag) { m_material_decl = tag; }
    DB::Typed_tag<MATERIAL::Material> get_material() const { return m_material; }
    void set_material(DB::Typed_tag<MATERIAL::Material> tag) { m_material = tag; }
    // The arguments.
    const ATTR::Attribute_set& get_input() const { return m_attributes; }
    // Attachments added to arguments through this reference are the ones
    // get_scene_element_references walks, so there is no second list to keep in step.
    ATTR::Attribute_set& get_input() { return m_attributes; }

private:
    // Declaration, material declaration, material: the stream and bundle use this same order, and
    // a change to the stream's order makes data already written unreadable.
    DB::Typed_tag<FUNCDECL::Function_decl> m_decl;
    DB::Typed_tag<MATERIAL::Material_decl> m_material_decl;
    DB::Typed_tag<MATERIAL::Material> m_material;
};

} // namespace FUNCTION
} // namespace QV

#endif
