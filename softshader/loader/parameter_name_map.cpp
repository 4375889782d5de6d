/*
 * Builds the translation from the parameter names in a shader's generated code to the names
 * another element uses for the same parameters. create_parameter_map walks the graph of the
 * requested element and pairs each node with the prefix stored at the same position for the graph
 * the shader was built from, so it relies on both graphs listing their nodes in the same order.
 * The declared inputs of each node are read from the database, and fill_parameter_name_map writes
 * their entries into the caller's map.
 */
#include "softshader/loader/parameter_name_map.h"

#include "base/attr/attribute_set.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

namespace QV {
namespace SOFTSHAD {

namespace {

// Null past the end, so a prefix list that is too short leads to unprefixed names and not to an
// out-of-range read. The pointer belongs to the list and holds only while the list is unchanged.
const char* entry(const std::vector<std::string>& list, std::size_t k)
{
    return k < list.size() ? list[k].c_str() : nullptr;
}

// The declared inputs of one node: of its material declaration for a material (when
// `materials` allows it), of its function's declaration otherwise. False when the
// declaration cannot be read; the access is released on return.
template <class Visit> bool with_declared_inputs(DB::Transaction* transaction, DB::Tag node, bool materials, Visit visit)
{
    const unsigned int class_id = transaction->get_class_id(node);
    if (materials && class_id == MATERIAL::Material::CLASS_ID) {
        DB::Access<MATERIAL::Material> material(node, transaction);
        DB::Tag declaration = material.get_ptr() ? DB::Tag(material->get_decl()) : DB::Tag();
        if (!declaration.is_valid() || transaction->get_class_id(declaration) != MATERIAL::Material_decl::CLASS_ID)
            return false;
        DB::Access<MATERIAL::Material_decl> decl(declaration, transaction);
        if (!decl.get_ptr())
            return false;
        // The visitor runs while the declaration is still being accessed, so it must not keep the
        // reference to the inputs beyond the call.
        visit(decl->get_input());
        return true;
    }
    // A material also arrives here when `materials` is false, and is then refused because its
    // class is not the function's.
    if (class_id != FUNCTION::Function::CLASS_ID)
        return false;
    DB::Access<FUNCTION::Function> function(node, transaction);
    DB::Tag declaration = function.get_ptr() ? DB::Tag(function->get_decl()) : DB::Tag();
    if (!declaration.is_valid() || transaction->get_class_id(declaration) != FUNCDECL::Function_decl::CLASS_ID)
        return false;
    DB::Access<FUNCDECL::Function_decl> decl(declaration, transaction);
    if (!decl.get_ptr())
        return false;
    visit(decl->get_input());
    return true;
}

} // namespace

std::string make_shadergraph_parameter_name(const char* prefix, const std::string& name)
{
    return prefix ? std::string(prefix) + "_" + name : name;
}

void fill_parameter_name_map(const ATTR::Attribute_set& inputs, const SHADERDB::Shader_parameter_mapping& mapping,
                             const char* internal_prefix, const char* external_prefix, Parameter_name_map& names)
{
    for (const auto& entry : inputs.get_attributes()) {
        const char* attribute_name = entry.second ? entry.second->get_name() : nullptr;
        if (!attribute_name)
            continue;
        const std::string name = attribute_name;
        // The mapping gets an empty string for a null prefix, while the key below then drops the
        // underscore too. If it leaves "color" as it is, the prefix "phong1" gives the key
        // "phong1_color"; with a null external prefix the value is plain "color".
        const std::string internal = mapping.get_internal_name(internal_prefix ? internal_prefix : "", name);
        names[make_shadergraph_parameter_name(internal_prefix, internal)] =
            make_shadergraph_parameter_name(external_prefix, name);
    }
}

void create_parameter_map(const Shader_graph_names& built, const SHADERDB::Shader_parameter_mapping& mapping,
                          DB::Tag tag, DB::Transaction* transaction, Parameter_name_map* names)
{
    if (!transaction || !names || !tag.is_valid())
        return;
    const unsigned int class_id = transaction->get_class_id(tag);
    const bool material = class_id == MATERIAL::Material::CLASS_ID;
    if (!material && class_id != FUNCTION::Function::CLASS_ID)
        return;
    const SHADERDB::Shadergraph_info requested(tag, transaction);
    const std::vector<std::string>& internal = material ? built.material_prefixes : built.prefixes;
    std::size_t k = 0;
    // k advances even past a node whose declaration cannot be read, so the nodes after it keep
    // their place in the prefix lists.
    for (SHADERDB::Shadergraph_iterator it(tag, transaction); !it.at_end(); it.next(), ++k) {
        const char* internal_prefix = entry(internal, k);
        // For a function whose shader was not built as a graph the external prefix is null, so the
        // map's values are bare parameter names. A material takes its node names in either case.
        const char* external_prefix =
            material || built.is_shadergraph ? entry(requested.get_names(), k) : nullptr;
        with_declared_inputs(transaction, it.get_tag(), material, [&](const ATTR::Attribute_set& inputs) {
            fill_parameter_name_map(inputs, mapping, internal_prefix, external_prefix, *names);
        });
    }
}

} // namespace SOFTSHAD
} // namespace QV
