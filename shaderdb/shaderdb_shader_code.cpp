/*
 * Works out the keys under which shader instances share generated code, and the texts those keys
 * are made of. Initializing a key picks a declaration from the kind of element the tag holds, then
 * walks the graph with Shadergraph_iterator, once for its structure and once for the upstream
 * versions. The constructor for a traversed instance does the same for its leaf's function and
 * adds the parameter key. Comparison goes through these parts in a fixed order, so keys can be
 * sorted as well as tested for equality.
 */
#include "shaderdb/shaderdb_shader_code.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_leaf_params.h"

#include <cstring>
#include <map>

namespace QV {
namespace SHADERDB {

// The stored text is const and shared, so assigning replaces this object's pointer and leaves
// earlier copies with the text they had.
void Optional_string::assign(const char* text)
{
    if (text && *text)
        m_text = std::make_shared<const std::string>(text);
    else
        m_text.reset();
}

int Optional_string::compare(const Optional_string& other) const
{
    if (!m_text || !other.m_text)
        return m_text ? 1 : (other.m_text ? -1 : 0);
    const int c = m_text->compare(*other.m_text);
    // std::string::compare may return any positive or negative number. The result is cut to -1, 0
    // or 1 because Shader_code_key::compare passes it on unchanged.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Counts the characters, the terminator and the string object. Copies that share one text each
// report it in full, so a sum over keys can exceed the memory in use.
std::size_t Optional_string::dynamic_memory_consumption() const
{
    return m_text ? m_text->size() + 1 + sizeof(std::string) : 0;
}

namespace {

std::uint64_t version_word(DB::Tag declaration, DB::Transaction* transaction)
{
    const DB::Tag_version version = transaction->get_tag_version(declaration);
    // The transaction id fills the upper 32 bits, so words order by transaction first and by
    // version within it. Transaction 2, version 3 gives 2 * 4294967296 + 3 = 8589934595.
    return (static_cast<std::uint64_t>(version.m_transaction_id) << 32) | version.m_version;
}

// The declaration of a node of a graph: a material's, or a function's own.
DB::Tag declaration_of(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid())
        return DB::Tag();
    const unsigned int class_id = transaction->get_class_id(tag);
    if (class_id == MATERIAL::Material::CLASS_ID) {
        DB::Access<MATERIAL::Material> material(tag, transaction);
        return material.get_ptr() ? DB::Tag(material->get_decl()) : DB::Tag();
    }
    if (class_id == FUNCTION::Function::CLASS_ID) {
        DB::Access<FUNCTION::Function> function(tag, transaction);
        return function.get_ptr() ? DB::Tag(function->get_decl()) : DB::Tag();
    }
    return DB::Tag();
}

} // namespace

bool Shader_code_key::initialize(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction)
        return false;
    // Both graph texts are cleared first, since the branches below assign them only for some
    // elements and a reused key would otherwise keep those of its former tag. The parameter key is
    // not touched here; the constructor for traversed instances sets it afterwards.
    m_graph_key.assign(nullptr);
    m_upstream_versions.assign(nullptr);
    const unsigned int class_id = transaction->get_class_id(tag);
    if (class_id == MATERIAL::Material::CLASS_ID) {
        m_is_material = true;
        DB::Access<MATERIAL::Material> material(tag, transaction);
        m_declaration = material.get_ptr() ? DB::Tag(material->get_decl()) : DB::Tag();
        if (material.get_ptr() && is_shadergraph(material->get_input())) {
            m_graph_key.assign(make_shadergraph_key(tag, transaction).c_str());
            m_upstream_versions.assign(make_upstream_versions(tag, transaction).c_str());
        }
    } else {
        m_is_material = false;
        DB::Access<FUNCTION::Function> function;
        // Access is set only for a function element. For any other class the pointer stays null,
        // no declaration is found and the result is false.
        if (class_id == FUNCTION::Function::CLASS_ID)
            function.set_access(tag, transaction);
        const DB::Tag material_tag = function.get_ptr() ? DB::Tag(function->get_material()) : DB::Tag();
        // A component's parameters are those of its material's graph: the material's own
        // declaration and graph key the code, whatever declaration the function names.
        if (material_tag.is_valid() && transaction->get_class_id(material_tag) == MATERIAL::Material::CLASS_ID) {
            DB::Access<MATERIAL::Material> material(material_tag, transaction);
            m_declaration = material.get_ptr() ? DB::Tag(material->get_decl()) : DB::Tag();
            std::string key;
            for (int type = 0; material.get_ptr() && type < MATERIAL::SHADER_TYPE_COUNT; ++type) {
                const GROUP::Group* group = material->get_group(static_cast<MATERIAL::Shader_type>(type));
                // The component is recognized by being the first entry of one of the material's
                // groups. The name of that shader type starts the graph key, so two components of
                // one material get different keys although declaration, version and graph are the
                // same.
                if (group && group->count() > 0 && group->get(0) == tag) {
                    key = MATERIAL::shader_type_to_name(static_cast<MATERIAL::Shader_type>(type));
                    break;
                }
            }
            // Materials of one declaration but of other graphs do not share code.
            if (material.get_ptr() && is_shadergraph(material->get_input())) {
                // The walk starts at the material, not at the component, so the head that
                // make_upstream_versions leaves out is the one whose declaration is already in
                // m_declaration.
                key += make_shadergraph_key(material_tag, transaction);
                m_upstream_versions.assign(make_upstream_versions(material_tag, transaction).c_str());
            }
            m_graph_key.assign(key.c_str());
        } else {
            m_declaration = function.get_ptr() ? DB::Tag(function->get_decl()) : DB::Tag();
            if (function.get_ptr() && is_shadergraph(function->get_input())) {
                m_graph_key.assign(make_shadergraph_key(tag, transaction).c_str());
                m_upstream_versions.assign(make_upstream_versions(tag, transaction).c_str());
            }
        }
    }
    // Without a declaration the version is reset, so that no version of an earlier tag stays in
    // the key.
    if (!m_declaration.is_valid()) {
        m_version = 0;
        return false;
    }
    m_version = version_word(m_declaration, transaction);
    return true;
}

Shader_code_key::Shader_code_key(const Shader_key& key, const TRAVERSE::Access_scene& scene)
{
    if (!key.get_shader_tag().is_valid())
        return;
    const TRAVERSE::Leaf_func* leaf = scene.function_ptr(key.get_leaf_id());
    // Either early return leaves the key in its default state. Such keys all compare equal to each
    // other, so callers must not take equality alone as a sign of shared code.
    if (!leaf)
        return;
    if (initialize(leaf->m_function, scene.get_transaction()))
        m_parameter_key.assign(make_parameter_key(key, scene).c_str());
}

int Shader_code_key::compare(const Shader_code_key& other) const
{
    // The integers are compared before the texts, which settles most unequal pairs without reading
    // a string.
    if (m_declaration.get_uint() != other.m_declaration.get_uint())
        return m_declaration.get_uint() < other.m_declaration.get_uint() ? -1 : 1;
    if (m_version != other.m_version)
        return m_version < other.m_version ? -1 : 1;
    if (int c = m_parameter_key.compare(other.m_parameter_key))
        return c;
    if (int c = m_graph_key.compare(other.m_graph_key))
        return c;
    return m_upstream_versions.compare(other.m_upstream_versions);
}

std::size_t Shader_code_key::dynamic_memory_consumption() const
{
    return m_graph_key.dynamic_memory_consumption() + m_parameter_key.dynamic_memory_consumption() +
           m_upstream_versions.dynamic_memory_consumption();
}

bool is_shadergraph(const ATTR::Attribute_set& attributes)
{
    for (const auto& entry : attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const auto& attachments = attribute->get_attachments();
        // One attachment that is not an interface link is enough, so the search ends at the first.
        for (std::uint64_t i = 0; i < attachments.size(); ++i)
            if (!attachments[i].is_interface())
                return true;
    }
    return false;
}

bool is_shadergraph(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction || transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return false;
    DB::Access<FUNCTION::Function> function(tag, transaction);
    return function.get_ptr() && is_shadergraph(function->get_input());
}

// Nodes are written by number instead of by tag, so graphs of the same shape and declarations give
// the same text whichever instances they consist of. A head of declaration 12 whose "color" is
// wired to "out" of a node of declaration 15 gives "({1.12} color<-2.out)({2.15})".
std::string make_shadergraph_key(DB::Tag tag, DB::Transaction* transaction)
{
    std::map<DB::Tag, int> numbers;
    // Numbering needs its own walk, because the head comes first and its links name nodes that are
    // reached later. Numbers start at 1, and emplace keeps the first number of a tag that is met
    // again.
    for (Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next())
        numbers.emplace(it.get_tag(), static_cast<int>(numbers.size()) + 1);
    std::string key;
    for (Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next()) {
        const Shadergraph_iterator::Node_info& node = it.current();
        key += "({" + std::to_string(numbers[node.tag]) + ".";
        if (node.tag.is_valid())
            key += std::to_string(declaration_of(node.tag, transaction).get_uint());
        key += "}";
        for (const Shadergraph_iterator::Link_info& link : node.links) {
            key += " " + link.parameter;
            if (!link.member.empty())
                key += "." + link.member;
            key += "<-";
            auto found = numbers.find(link.target);
            // A target outside the walk has no number; the link is still written, with nothing
            // between the arrow and the output name.
            if (found != numbers.end())
                key += std::to_string(found->second);
            if (!link.target_output.empty())
                key += "." + link.target_output;
        }
        key += ")";
    }
    return key;
}

std::string make_upstream_versions(DB::Tag tag, DB::Transaction* transaction)
{
    std::string out;
    bool head = true;
    for (Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next()) {
        if (head) {
            head = false;
            continue;
        }
        const DB::Tag declaration = declaration_of(it.get_tag(), transaction);
        const DB::Tag_version version = transaction->get_tag_version(declaration);
        out += std::to_string(declaration.get_uint()) + "@" + std::to_string(version.m_transaction_id) + "." +
               std::to_string(version.m_version) + ";";
    }
    return out;
}

// The maker gathers its text while collect_leaf_parameters passes it the leaf's parameters, so the
// key follows the collection order and changes if that order does.
std::string make_parameter_key(const Shader_key& key, const TRAVERSE::Access_scene& scene)
{
    DETAIL::Parameter_key_maker maker;
    collect_leaf_parameters(maker, key, scene);
    return maker.get_key();
}

Shadergraph_info::Shadergraph_info(DB::Tag tag, DB::Transaction* transaction)
{
    if (!transaction)
        return;
    // This is the same iterator that numbers the nodes in make_shadergraph_key, which is what lets
    // a position in the list be matched with a node number. Without a transaction the list stays
    // empty.
    for (Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next())
        m_names.push_back(get_shader_inst_name(transaction, it.get_tag()));
}

std::size_t Shadergraph_info::dynamic_memory_consumption() const
{
    std::size_t bytes = m_names.capacity() * sizeof(std::string);
    // A name with a capacity of 15 or less is counted as lying inside the string object, which the
    // vector's capacity already covers. A capacity of 31 adds 32 bytes.
    for (const std::string& name : m_names)
        if (name.capacity() > 15)
            bytes += name.capacity() + 1;
    return bytes;
}

} // namespace SHADERDB
} // namespace QV
