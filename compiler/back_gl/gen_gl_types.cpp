// Korvid type, function and variable names as GLSL names, and the user structures declared in
// an order in which every structure follows those its fields use.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <cstring>
#include <memory>

namespace QV {
namespace GEN_GL {

namespace {

// A null type and a type without a name both give an empty string, so callers can build names and
// look them up without a test.
std::string name_of(const VSDK::IType* type)
{
    const char* name = type ? type->get_name() : nullptr;
    return name ? name : "";
}

} // namespace

// The pointer refers to the string held in m_nested_types and lasts only as long as that entry
// stays unchanged.
const char* Gl_code_generator::lookup_nested_type(const std::string& name) const
{
    auto found = m_nested_types.find(name);
    return found == m_nested_types.end() ? nullptr : found->second.c_str();
}

// Tries the sources in a fixed order and stops at the first match: enumerations of the instance's
// type list, enumerations of the current unit, nested types, texture samplers, and last the name
// itself. Whatever is found still passes through the plugin's remap_type; only a null name skips
// it and gives an empty string.
std::string Gl_code_generator::remap_type(const char* name) const
{
    if (!name)
        return std::string();
    // Enumerations are plain integers in GLSL.
    if (m_cu) {
        const VSDK::IType* type = m_cu->get_instance_type_list().lookup(name);
        if (type && type->is_enum())
            return m_plugin->remap_type("int");
    }
    if (unit_type_names().enums.count(name))
        return m_plugin->remap_type("int");
    if (const char* nested = lookup_nested_type(name))
        return m_plugin->remap_type(nested);
    if (SYNTAX_TREE::mod_syntax_tree) {
        const int sampler = SYNTAX_TREE::mod_syntax_tree->get_texture_sampler_index(name);
        // A negative index means the name is no sampler. A sampler for which no texture type is
        // known falls through to the plain name.
        if (sampler >= 0) {
            const char* texture =
                SYNTAX_TREE::mod_syntax_tree->get_texture_sampler_texture_type(static_cast<unsigned>(sampler));
            if (texture)
                return m_plugin->remap_type(texture);
        }
    }
    return m_plugin->remap_type(name);
}

std::string Gl_code_generator::remap_function(const char* name) const
{
    if (!name)
        return std::string();
    // A function with the name of a nested type, as a constructor has, gets the same substitute
    // name that remap_type starts from.
    if (const char* nested = lookup_nested_type(name))
        return m_plugin->remap_func(nested);
    return m_plugin->remap_func(name);
}

std::string Gl_code_generator::remap_variable_id(const char* name) const
{
    return m_plugin->remap_var_id(name);
}

// An unknown index gives a placeholder text and not an empty string, so callers cannot detect the
// failure by testing for emptiness.
std::string Gl_code_generator::get_type_name_by_index(int index) const
{
    const VSDK::IType* type = get_type_by_index(index);
    if (!type)
        return "_invalid_type_";
    return name_of(type);
}

void Gl_code_generator::generate_type_name(const SYNTAX_TREE::St_node* node)
{
    std::unique_ptr<char[]> name(node ? node->build_type_name() : nullptr);
    // The trailing space is part of the output, so that the declared name can be printed directly
    // after the type.
    print_code("%s ", remap_type(name ? name.get() : "").c_str());
}

// Rebuilds the cached names when the current unit differs from the cached one. The unit pointer is
// the only key, so a unit's type definitions must be complete before the first call for it. The
// returned reference shows other contents after a later rebuild.
const Gl_code_generator::Unit_type_names& Gl_code_generator::unit_type_names() const
{
    // Imports swap the current unit while they print; the names follow it.
    if (m_unit_type_names.unit != m_unit || !m_unit) {
        m_unit_type_names = Unit_type_names();
        m_unit_type_names.unit = m_unit;
        for (int k = 0; m_unit && k < m_unit->get_type_definition_count(); ++k) {
            const char* defined = m_unit->get_type_definition_name(k);
            const VSDK::IType* type = m_unit->get_type_definition_type(k);
            // The two sets use different keys: enums holds the name under which the unit defines
            // the type, all holds the type's own name.
            if (defined && type && type->is_enum())
                m_unit_type_names.enums.insert(defined);
            if (type && type->get_name())
                m_unit_type_names.all.insert(type->get_name());
        }
    }
    return m_unit_type_names;
}

// Needs a current unit, while unit_type_names also works without one. Null definitions are left
// out and the order of the unit is kept.
std::vector<const VSDK::IType*> Gl_code_generator::get_unit_type_definitions() const
{
    std::vector<const VSDK::IType*> list;
    for (int k = 0; k < m_unit->get_type_definition_count(); ++k)
        if (const VSDK::IType* type = m_unit->get_type_definition_type(k))
            list.push_back(type);
    return list;
}

std::unordered_set<std::string> names_of(const std::vector<const VSDK::IType*>& list)
{
    std::unordered_set<std::string> names;
    for (const VSDK::IType* type : list)
        if (type)
            names.insert(name_of(type));
    return names;
}

// Gathers the names anew on each call. Callers with many types should build the set once and use
// the overload below, as generate_user_types does.
void add_type_to_ordered_list(const VSDK::IType* type, std::unordered_set<std::string>& done,
                              std::vector<const VSDK::IType*>& ordered,
                              const std::vector<const VSDK::IType*>& list)
{
    add_type_to_ordered_list(type, done, ordered, names_of(list));
}

// Appends a type after the types of its fields, depth first. If A has a field of type B and B one
// of type C, the stack grows A, B, C, and the types leave it as C, B, A, which is the order of
// declaration. The set done carries over between calls, so a type shared by several structures is
// added once.
void add_type_to_ordered_list(const VSDK::IType* type, std::unordered_set<std::string>& done,
                              std::vector<const VSDK::IType*>& ordered,
                              const std::unordered_set<std::string>& names)
{
    // Walked with a stack of its own: structures may nest as deep as a unit writes them.
    struct Frame {
        const VSDK::IType* type;
        int next_field;
    };
    std::vector<Frame> stack;
    std::unordered_set<std::string> under_way;
    auto push = [&](const VSDK::IType* candidate) {
        const std::string name = name_of(candidate);
        // Types outside the given names, such as built-in ones, and those already placed need no
        // visit.
        if (!candidate || !names.count(name) || done.count(name))
            return;
        // A name still on the stack means the field leads back to a structure that is being
        // walked. Pushing it again would never end, so the field is reported and skipped.
        if (under_way.count(name)) {
            Gl_code_generator::log_error(7, "Structure '%s' contains itself; it is declared once", name.c_str());
            return;
        }
        under_way.insert(name);
        stack.push_back(Frame{candidate, 0});
    };
    push(type);
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A type that is no structure has no fields to wait for and is placed at once.
        const VSDK::IType_struct* structure = top.type->is_struct() ? top.type->as_struct() : nullptr;
        if (structure && top.next_field < structure->get_field_count()) {
            VSDK::IType* field = nullptr;
            const char* field_name = nullptr;
            int offset = 0;
            // The field counter advances before the push, because the push may move the stack's
            // storage and leave top dangling. For the same reason the loop continues straight
            // after it.
            structure->get_field(top.next_field++, &field, &field_name, &offset);
            // An array field depends on its element type, so arrays are peeled off, nested ones
            // too, until something else is left.
            while (field && field->is_array() && field->as_array())
                field = field->as_array()->get_element_type();
            push(field);
            continue;
        }
        // The name is built before the pop, after which top no longer refers to a frame.
        const std::string name = name_of(top.type);
        ordered.push_back(top.type);
        done.insert(name);
        under_way.erase(name);
        stack.pop_back();
    }
}

void Gl_code_generator::generate_user_types(const std::vector<const VSDK::IType*>& list)
{
    // The names are gathered once: a search of the list for every type used would make long
    // chains of structures quadratic.
    const std::unordered_set<std::string> names = names_of(list);
    std::unordered_set<std::string> done;
    std::vector<const VSDK::IType*> ordered;
    for (const VSDK::IType* type : list)
        add_type_to_ordered_list(type, done, ordered, names);
    for (const VSDK::IType* type : ordered)
        generate_user_type(type);
}

// Prints structures only; other types in the ordered list, such as enumerations, produce no
// output.
void Gl_code_generator::generate_user_type(const VSDK::IType* type)
{
    const VSDK::IType_struct* structure = type && type->is_struct() ? type->as_struct() : nullptr;
    if (!structure)
        return;
    print_code("struct %s {\n", remap_type(name_of(type).c_str()).c_str());
    for (int k = 0; k < structure->get_field_count(); ++k) {
        VSDK::IType* field = nullptr;
        const char* field_name = nullptr;
        int offset = 0;
        structure->get_field(k, &field, &field_name, &offset);
        // GLSL output puts the element type before the field name and the size after it. A field
        // whose remapped name is w, with four elements, ends as kvd_w[4]; and an unsized one as
        // kvd_w[];.
        const VSDK::IType_array* array = field && field->is_array() ? field->as_array() : nullptr;
        const VSDK::IType* base = array ? array->get_element_type() : field;
        print_code("\t%s kvd_%s", remap_type(name_of(base).c_str()).c_str(),
                   remap_variable_id(field_name ? field_name : "").c_str());
        if (array) {
            if (array->is_sized())
                print_code("[%d];\n", array->get_size());
            else
                print_code("[];\n");
        } else {
            print_code(";\n");
        }
    }
    print_code("};\n\n");
}

} // namespace GEN_GL
} // namespace QV
