// Names and types, the unit's own types, functions and methods, variable declarations, and
// the shader class with its plug-in class and the exported factory.
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
// Gives short access to the node kind constants that the tree walks below compare with.
typedef VSDK::ISyntax_tree Node;

namespace {

// Gives null for a null declaration or one without declarators, so each loop that uses it tests
// the result before asking for the first child.
const St_node* declarators_of(const St_node* declaration)
{
    return declaration ? declaration->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
}

// The declarator's first child when it is its initial expression.
const St_node* initial_of(const St_node* declarator)
{
    const St_node* first = declarator ? declarator->get_first_child() : nullptr;
    if (!first)
        return nullptr;
    // Only the first child is looked at. A declarator that begins with its array size, a literal
    // list or annotations therefore counts as having no initial expression, even if something
    // follows.
    switch (first->get_node_type()) {
    case Node::ARRAY_DIMENSION:
    case Node::ARRAY_LITERAL:
    case Node::ANNOTATION_BLOCK:
        return nullptr;
    default:
        return first;
    }
}

// A literal array size: true with its value.
bool literal_size(const St_node* dimension, int* size)
{
    const St_node* expression = dimension ? dimension->get_first_child() : nullptr;
    // False covers both an empty dimension and a size given by a name or a larger expression. In
    // these cases the size is left untouched, so callers use it only after a true result. A true
    // result may still carry zero.
    if (!expression || !expression->is_literal_node())
        return false;
    *size = expression->parse_to_int();
    return true;
}

// The number in the size text, 1 when it is 0 or no number; never above a bound that keeps
// the generated storage of one array within reason.
int storage_size(const St_node* dimension, int fallback)
{
    const St_node* expression = dimension ? dimension->get_first_child() : nullptr;
    // The fallback counts only when the brackets are empty. A written size wins even if it is no
    // number: "4" gives 4, while a name such as N reads as 0 and is raised to 1, because C++
    // allows no array of zero elements.
    int value = fallback;
    if (expression)
        value = std::atoi(text_of(expression).c_str());
    if (value <= 0)
        value = 1;
    return value;
}

// Compares the text of each type modifier in the specifiers with the word. generate_ctor_body uses
// it to tell const members from the rest. A missing declaration or missing specifiers count as no
// modifier.
bool has_modifier(const St_node* declaration, const char* word)
{
    const St_node* specifiers = declaration ? declaration->get_child(Node::VARIABLE_SPECIFIERS) : nullptr;
    for (const St_node* child = specifiers ? specifiers->get_first_child() : nullptr; child; child = child->get_sibling())
        if (child->get_node_type() == Node::TYPE_MODIFIER && text_of(child) == word)
            return true;
    return false;
}

} // namespace

// ---- names and types

const char* Swrc_code_generator::get_base(const char* name) const
{
    // Returns the part after the last colon, so "a::b" gives "b" and a name without a colon comes
    // back whole. The result points into the argument and lives only as long as it does.
    if (!name)
        return name;
    const char* last = std::strrchr(name, ':');
    return last ? last + 1 : name;
}

// Replaces each colon on its own, so "a::b" becomes "a__b". A null name gives an empty text.
std::string Swrc_code_generator::generate_name_str(const char* name) const
{
    std::string out = name ? name : "";
    for (char& c : out)
        if (c == ':')
            c = '_';
    return out;
}

void Swrc_code_generator::generate_name(const char* name)
{
    print_code(generate_name_str(name));
}

// Keeps what follows the last blank: "const uniform float3" gives "float3". A name without a blank
// is returned unchanged.
std::string Swrc_code_generator::strip_type_modifiers(const std::string& name)
{
    const size_t blank = name.rfind(' ');
    return blank == std::string::npos ? name : name.substr(blank + 1);
}

// Asks the main unit, not the unit being written at the moment, so the answer stays the same while
// generate_import_decls switches m_unit. An empty name or a missing main unit gives false.
bool Swrc_code_generator::is_user_type_name(const std::string& name) const
{
    return m_main_unit && !name.empty() && m_main_unit->m_type_definitions.lookup(name.c_str()) != nullptr;
}

// Aliases are removed first, so the name that is looked up is that of the structure itself.
bool Swrc_code_generator::is_user_struct(const IType* type) const
{
    const IType* resolved = VSDK::skip_type_alias(type);
    return resolved && resolved->is_struct() && is_user_type_name(resolved->get_name());
}

// Types the main unit defines get the prefix "kvdt_", which keeps them apart from the runtime's
// own names: "a::B" becomes "kvdt_a__B". Other names go to the plug-in's table, or stay as they
// are when there is no plug-in.
std::string Swrc_code_generator::remap_type(const std::string& name) const
{
    const std::string stripped = strip_type_modifiers(name);
    if (is_user_type_name(stripped))
        return "kvdt_" + generate_name_str(stripped);
    // Without a plug-in the pointer refers to the local text, so it has to be copied into the
    // returned string before this function ends. A null from the plug-in becomes an empty name.
    const char* mapped = m_plugin ? m_plugin->remap_type(stripped.c_str()) : stripped.c_str();
    return mapped ? mapped : "";
}

// With type_first set, a user type's name is taken as its constructor and gets the same prefix as
// in remap_type. Otherwise the plug-in's function table decides.
std::string Swrc_code_generator::remap_function(const std::string& name, bool type_first) const
{
    if (type_first && is_user_type_name(name))
        return "kvdt_" + generate_name_str(name);
    const char* mapped = m_plugin ? m_plugin->remap_func(name.c_str(), type_first) : name.c_str();
    return mapped ? mapped : "";
}

// Turns a member of the light iterator into the getter call that replaces it. A name outside the
// table is handed back as the same pointer, and so is null.
const char* Swrc_code_generator::remap_light_member(const char* name)
{
    static const char* const rows[][2] = {
        {"point", "get_point()"},   {"direction", "get_direction()"},
        {"distance", "get_distance()"}, {"dot_nl", "get_dot_nl()"},
        {"contribution", "get_contribution()"}, {"raw_contribution", "get_raw_contribution()"},
        {"shadow", "get_shadow()"}, {"count", "get_count()"},
    };
    for (const auto& row : rows)
        if (name && std::strcmp(name, row[0]) == 0)
            return row[1];
    return name;
}

// The colons are replaced after the mapping, so a mapped name that still holds a scope also comes
// out as one identifier.
std::string Swrc_code_generator::type_name_str(const St_node* node) const
{
    return generate_name_str(remap_type(built_type_name(node)));
}

void Swrc_code_generator::generate_type_name(const St_node* node)
{
    print_code(type_name_str(node));
}

// ---- user types

std::vector<const IType*> Swrc_code_generator::unit_types() const
{
    // Keeps the order in which the unit lists its definitions. That order may put a structure
    // before the type of one of its fields, which generate_user_types puts right.
    std::vector<const IType*> types;
    if (!m_main_unit)
        return types;
    for (int i = 0; i < m_main_unit->get_type_definition_count(); ++i)
        if (const IType* type = m_main_unit->get_type_definition_type(i))
            types.push_back(type);
    return types;
}

// Works in two steps: first all types are put in an order where the parts come before the whole,
// then they are written. C++ needs this order because a structure holds its fields by value and
// their types must be complete.
void Swrc_code_generator::generate_user_types(const std::vector<const IType*>& types)
{
    // Shared by all calls below, so a type reached both as a field and on its own is ordered once.
    std::set<std::string> placed;
    std::vector<const IType*> ordered;
    for (const IType* type : types)
        add_type_to_ordered_list(type, placed, ordered, types);
    std::set<std::string> written;
    for (const IType* type : ordered) {
        // An alias names a type written under its own name already: writing it again would
        // define one C++ type twice.
        const IType* resolved = VSDK::skip_type_alias(type);
        if (!resolved || !written.insert(resolved->get_name()).second)
            continue;
        generate_user_type(resolved);
    }
}

// Walks depth first and appends a type after the types it is made of. If A has a field of type B,
// A is taken, put back as expanded with B above it, B is appended, and then A.
void Swrc_code_generator::add_type_to_ordered_list(const IType* type, std::set<std::string>& placed,
                                                   std::vector<const IType*>& ordered,
                                                   const std::vector<const IType*>& types)
{
    // Types nest only as deep as the source writes them, but a walk with its own stack never
    // runs out of the thread's one.
    struct Frame {
        const IType* type;
        // False on the first visit, when the parts still have to be pushed. True on the second,
        // when they are done and the type itself can be placed.
        bool expanded;
    };
    std::vector<Frame> stack{{type, false}};
    // Names whose parts are being worked on but which are not placed yet. Meeting one of them
    // again means the walk has come back to a type from within itself.
    std::set<std::string> open;
    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        const IType* t = frame.type;
        if (!t)
            continue;
        const std::string name = t->get_name();
        // Types are matched by name against the given list. Built-in types such as float are not
        // in it, so the walk ends at them and they are never written.
        bool known = false;
        for (const IType* u : types)
            if (name == u->get_name())
                known = true;
        if (!known || placed.count(name))
            continue;
        if (frame.expanded) {
            // All parts have been taken from the stack by now, so the type can follow them in the
            // order.
            open.erase(name);
            placed.insert(name);
            ordered.push_back(t);
            continue;
        }
        if (open.count(name))
            continue; // a type that contains itself: placed once
        open.insert(name);
        // The type goes below its parts on the stack, so it comes up again only after they have
        // been handled.
        stack.push_back({t, true});
        std::vector<const IType*> parts;
        if (const VSDK::IType_alias* alias = t->as_alias())
            parts.push_back(alias->get_aliased_type());
        else if (const VSDK::IType_vector* vector = t->as_vector())
            parts.push_back(vector->get_element_type());
        else if (const VSDK::IType_matrix* matrix = t->as_matrix())
            parts.push_back(matrix->get_element_type());
        else if (const VSDK::IType_array* array = t->as_array())
            parts.push_back(array->get_element_type());
        else if (const VSDK::IType_struct* structure = t->as_struct()) {
            for (int i = 0; i < structure->get_field_count(); ++i) {
                IType* field = nullptr;
                const char* field_name = nullptr;
                int offset = 0;
                structure->get_field(i, &field, &field_name, &offset);
                parts.push_back(field);
            }
        } else if (const VSDK::IType_texture_sampler* sampler = t->as_texture_sampler()) {
            parts.push_back(sampler->get_texture_type());
            parts.push_back(sampler->get_return_type());
        }
        // Pushed in reverse so that the first part is taken first, which makes the written types
        // follow the order of the fields.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            stack.push_back({*it, false});
    }
}

// Writes a structure or an enumeration under its mapped name. Types of any other kind produce no
// text.
void Swrc_code_generator::generate_user_type(const IType* type)
{
    type = VSDK::skip_type_alias(type);
    if (!type)
        return;
    const std::string cname = remap_type(type->get_name());
    if (const VSDK::IType_struct* structure = type->as_struct()) {
        struct Field {
            std::string name;
            std::string type;
            // True for sized and open arrays alike; the size tells them apart.
            bool array;
            // The declared count, or 0 for an open array, which then gets no storage of its own.
            int size;
        };
        std::vector<Field> fields;
        for (int i = 0; i < structure->get_field_count(); ++i) {
            IType* ft = nullptr;
            const char* fname = nullptr;
            int offset = 0;
            structure->get_field(i, &ft, &fname, &offset);
            const IType* resolved = VSDK::skip_type_alias(ft);
            Field field{field_name(fname), "", false, 0};
            if (resolved && resolved->is_array()) {
                const VSDK::IType_array* array = resolved->as_array();
                const IType* element = array->get_element_type();
                field.type = generate_name_str(remap_type(element ? element->get_name() : ""));
                field.array = true;
                field.size = array->is_sized() ? array->get_size() : 0;
            } else {
                field.type = generate_name_str(remap_type(resolved ? resolved->get_name() : ""));
            }
            fields.push_back(field);
        }
        print_code("struct %s {\n\n", cname.c_str());
        for (const Field& f : fields) {
            // A sized array becomes two members: raw storage, and an Array that refers to it under
            // the field's real name. Generated expressions use the Array, and the storage makes
            // the structure hold its own elements.
            if (f.array && f.size > 0)
                print_code("\t%s raw_%s[%d];\tArray<%s > %s;\n", f.type.c_str(), f.name.c_str(), f.size,
                           f.type.c_str(), f.name.c_str());
            else if (f.array)
                print_code("\tArray<%s > %s;\n", f.type.c_str(), f.name.c_str());
            else
                print_code("\t%s %s;\n", f.type.c_str(), f.name.c_str());
        }
        // Writes the lines that give each sized array its count and point it at this object's
        // storage. The constructors run these lines before copying.
        auto point_views = [&]() {
            for (const Field& f : fields)
                if (f.array && f.size > 0)
                    print_code("\t\t%s.set_count(%d);\n\t\t%s.set_data(raw_%s);\n", f.name.c_str(), f.size,
                               f.name.c_str(), f.name.c_str());
        };
        // Writes one copy line per field, reading from the source text joined with the field name.
        // Sized arrays copy their elements into raw storage, while the rest is assigned. Each call
        // here passes true for with_views, so open arrays are assigned too.
        auto copy_fields = [&](const char* source, bool with_views) {
            for (const Field& f : fields) {
                if (f.array && f.size > 0)
                    print_code("\t\tcopy_elements(raw_%s,%d,%s%s);\n", f.name.c_str(), f.size, source, f.name.c_str());
                else if (with_views || !f.array)
                    print_code("\t\t%s = %s%s;\n", f.name.c_str(), source, f.name.c_str());
            }
        };
        // The default constructor sets up the array views and gives the other fields no value of
        // its own.
        print_code("\n\t%s()\n\t{\n", cname.c_str());
        point_views();
        print_code("\t}\n\n");
        // Copies own their fixed arrays: the views point into the copy's storage, never into
        // the storage of the structure copied from.
        print_code("\t%s(const %s& other)\n\t{\n", cname.c_str(), cname.c_str());
        point_views();
        copy_fields("other.", true);
        print_code("\t}\n\n");
        // Assignment does not point the views again: the constructor tied them to this object's
        // storage, and only the elements are replaced. The test for self-assignment comes before
        // any field is touched.
        print_code("\t%s& operator=(const %s& other)\n\t{\n\t\tif (this == &other)\n\t\t\treturn *this;\n",
                   cname.c_str(), cname.c_str());
        copy_fields("other.", true);
        print_code("\t\treturn *this;\n\t}\n\n");
        // A structure without fields would get a second constructor with no parameters, which C++
        // rejects, so this one is left out.
        if (!fields.empty()) {
            print_code("\t%s(", cname.c_str());
            for (size_t i = 0; i < fields.size(); ++i) {
                const Field& f = fields[i];
                if (f.array)
                    print_code("%sconst Array<%s >& p_%s", i ? "," : "", f.type.c_str(), f.name.c_str());
                else
                    print_code("%sconst %s& p_%s", i ? "," : "", f.type.c_str(), f.name.c_str());
            }
            print_code(")\n\t{\n");
            point_views();
            copy_fields("p_", true);
            print_code("\t}\n\n");
        }
        print_code("};\n\n");
        return;
    }
    if (const VSDK::IType_enum* enumeration = type->as_enum()) {
        // An enumeration in C++ puts its values into the surrounding scope, so the scope of the
        // type goes into each value's name. For a type "a::E" with the value RED the line reads
        // "kvd_a__RED = 0"; for a type without a scope it is "kvd_RED".
        const std::string name = type->get_name();
        std::string scope;
        const size_t separator = name.rfind("::");
        if (name.find(':') != std::string::npos && separator != std::string::npos)
            scope = generate_name_str(name.substr(0, separator)) + "__";
        print_code("enum %s {\n", cname.c_str());
        const int count = enumeration->get_value_count();
        for (int i = 0; i < count; ++i) {
            const char* value_name = nullptr;
            int value = 0;
            enumeration->get_value(i, &value_name, &value);
            print_code("\tkvd_%s%s = %d%s\n", scope.c_str(), generate_name_str(get_base(value_name)).c_str(), value,
                       i + 1 < count ? "," : "");
        }
        print_code("};\n\n");
    }
}

// ---- functions

void Swrc_code_generator::assign_function_names(const Compilation_unit* unit, int unit_number,
                                                std::set<const Compilation_unit*>& seen)
{
    // A work list instead of recursion: import chains are as long as the files make them.
    std::vector<std::pair<const Compilation_unit*, int>> pending{{unit, unit_number}};
    // Counts upwards for each import that is pushed, even for one that turns out to be known
    // already. Numbers can therefore have gaps but never repeat within one run.
    int next_number = unit_number;
    while (!pending.empty()) {
        const Compilation_unit* current = pending.back().first;
        const int number = pending.back().second;
        pending.pop_back();
        // A unit imported along several paths is handled once and keeps the number with which it
        // was first taken from the list. This also ends circular imports.
        if (!current || !seen.insert(current).second)
            continue;
        // Functions of different units may share name and declaration id: each imported
        // unit's functions carry the unit's number as well.
        const std::string unit_suffix = number > 0 ? "_m" + std::to_string(number) : "";
        // Only function definitions are named. One without a semantic declaration has no key in
        // the map and is passed over.
        for (auto* cell = current->m_global_declarations.get_first(); cell; cell = cell->next) {
            const St_node* definition = cell->node;
            if (!definition || definition->get_node_type() != Node::FUNCTION_DEFINITION)
                continue;
            const St_node* declaration = definition->get_first_child();
            const SYNTAX_TREE::Declaration* semantic = declaration ? declaration->get_declaration() : nullptr;
            const char* name = declaration ? declaration->get_name() : nullptr;
            if (!semantic || !name)
                continue;
            // The declaration's id separates overloads with the same name. A function f in the
            // unit numbered 2 becomes "kvd_f_", the id and "_m2"; in a unit numbered 0 the suffix
            // is missing.
            m_function_names[semantic] =
                "kvd_" + generate_name_str(name) + "_" + identifier_safe(semantic->get_id()) + unit_suffix;
        }
        // An import gets its number when it is pushed, not when it is handled. With imports A and
        // B of unit 0, A is 1 and B is 2 although B is taken from the list first.
        for (const auto& import : current->m_imports)
            pending.push_back({import.unit, ++next_number});
    }
}

// Must give a call the same name that generate_function gives the definition, so both look in the
// same map and build the same fallback. A call without a declaration uses an empty id.
std::string Swrc_code_generator::function_name(const St_node* call, const char* name) const
{
    const SYNTAX_TREE::Declaration* declaration = call ? call->get_declaration() : nullptr;
    if (declaration) {
        auto found = m_function_names.find(declaration);
        if (found != m_function_names.end())
            return found->second;
    }
    return "kvd_" + generate_name_str(name) + "_" + identifier_safe(declaration ? declaration->get_id() : "");
}

// A method of the shader class gets the state, the factory, the inputs and the result as fixed
// leading parameters. Its name carries no unit suffix and does not come from m_function_names.
void Swrc_code_generator::generate_method(const St_node* definition)
{
    const St_node* declaration = definition ? definition->get_first_child() : nullptr;
    if (!declaration)
        return;
    const SYNTAX_TREE::Declaration* semantic = declaration->get_declaration();
    print_tabs(1);
    print_code("%s kvd_%s_%s(State* state, Factory_access& factory, const Inputs* inputs, %s* result",
               type_name_str(St_node::get_type_child(declaration)).c_str(), generate_name_str(declaration->get_name()).c_str(),
               identifier_safe(semantic ? semantic->get_id() : "").c_str(),
               m_compile_as_brdf ? "Brdf_state" : "Result");
    // The parameter list is still open at this point; the called function adds the shader's own
    // parameters, closes it and writes the body.
    generate_params_and_body(declaration, definition->get_child(1), 1, false);
}

// Writes a free function, which unlike a method gets only the state and the factory in front. With
// prototype set, the text ends after the parameter list. Both forms come from the same code, so
// the declaration and the definition agree.
void Swrc_code_generator::generate_function(const St_node* definition, bool prototype)
{
    const St_node* declaration = definition ? definition->get_first_child() : nullptr;
    if (!declaration)
        return;
    const SYNTAX_TREE::Declaration* semantic = declaration->get_declaration();
    auto found = semantic ? m_function_names.find(semantic) : m_function_names.end();
    const std::string name = found != m_function_names.end()
                                 ? found->second
                                 : "kvd_" + generate_name_str(declaration->get_name()) + "_" +
                                       identifier_safe(semantic ? semantic->get_id() : "");
    print_code("inline %s %s(State* state, Factory_access& factory",
               type_name_str(St_node::get_type_child(declaration)).c_str(), name.c_str());
    generate_params_and_body(declaration, definition->get_child(1), 0, prototype);
}

// Continues a head whose fixed parameters are already printed, which is why every parameter starts
// with a comma. An inout parameter x arrives as the reference kvdp_x, is copied to kvd_x for the
// body to work on, and is copied back at the end.
void Swrc_code_generator::generate_params_and_body(const St_node* declaration, const St_node* body, int n,
                                                   bool prototype)
{
    // Temporaries are numbered and remembered per function. Entries left from the last body would
    // refer to variables that do not exist in this one.
    m_tmp_count = 0;
    for (Temp_map* map : {&m_value_temps, &m_call_temps, &m_method_call_temps, &m_swizzle_arg_temps,
                          &m_lhs_swizzle_temps, &m_rhs_swizzle_names})
        map->clear();
    // Must be filled before the body is written and emptied after it, because it describes the
    // parameters of just this function.
    m_out_params.clear();
    std::vector<std::pair<std::string, std::string>> copies;
    struct Out {
        std::string base;
        bool array;
        std::string name;
    };
    std::vector<Out> outs;
    const SYNTAX_TREE::Declaration* semantic = declaration->get_declaration();
    const unsigned count = semantic ? semantic->get_parameter_count() : 0;
    const St_node* parameters = declaration->get_child(Node::PARAMETER_LIST);
    // Counts every child of the list, also those that are skipped, so that it stays in step with
    // the position in the syntax tree. The comparison with count guards the lookup when the
    // semantic declaration has fewer parameters.
    unsigned i = 0;
    for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
         parameter = parameter->get_sibling(), ++i) {
        if (parameter->get_node_type() != Node::PARAMETER_DECLARATION)
            continue;
        print_code(", ");
        const std::string base = type_name_str(St_node::get_type_child(parameter));
        const bool array = parameter->get_child(Node::ARRAY_DIMENSION) != nullptr;
        const VSDK::IDeclaration* p = i < count ? semantic->get_parameter(i) : nullptr;
        // Only an array can be passed as a constant reference. Its elements are never written, so
        // it keeps the usual prefix and needs no local copy.
        const bool const_reference = array && p && p->is_const_reference();
        std::string full = base;
        if (array) {
            if (const_reference)
                print_code("const ");
            full = "Array<" + base + ">";
        }
        print_code("%s ", full.c_str());
        const St_node* mode = parameter->get_child(Node::PARAMETER_MODE);
        const std::string name = text_of(parameter);
        const char* prefix = "kvd_";
        if (const_reference) {
            print_code("&");
        } else if (mode && text_of(mode) == "inout") {
            // Entered in both lists: copies creates the local variable at the start of the body,
            // and m_out_params serves the copy back to the caller.
            copies.push_back({full, name});
            m_out_params.push_back({full, name});
            print_code("&");
            prefix = "kvdp_";
        } else if (mode && text_of(mode) == "out") {
            // An out parameter has no value to take over, so its local variable is declared
            // without one. An array is the exception and is built from the caller's array.
            outs.push_back({base, array, name});
            m_out_params.push_back({full, name});
            print_code("&");
            prefix = "kvdp_";
        }
        print_code("%s%s", prefix, name.c_str());
    }
    if (prototype) {
        print_code(");\n");
        // A prototype has no body, so the list must not remain for the next function.
        m_out_params.clear();
        return;
    }
    print_code(")\n");
    print_tabs(n);
    print_code("{\n");
    for (const auto& copy : copies) {
        print_tabs(n + 1);
        print_code("%s kvd_%s(kvdp_%s);\n", copy.first.c_str(), copy.second.c_str(), copy.second.c_str());
    }
    for (const Out& out : outs) {
        print_tabs(n + 1);
        if (out.array)
            print_code("Array<%s> kvd_%s(kvdp_%s);\n", out.base.c_str(), out.name.c_str(), out.name.c_str());
        else
            print_code("%s kvd_%s;\n", out.base.c_str(), out.name.c_str());
    }
    generate_stmnt_list(body, n + 1);
    // The semantic type may be a function type, whose return type is then taken, or the return
    // type itself.
    const IType* type = semantic ? VSDK::skip_type_alias(semantic->get_type()) : nullptr;
    const IType* result = type && type->as_function() ? type->as_function()->get_return_type() : type;
    result = VSDK::skip_type_alias(result);
    // Only a function without a result may run off its end, so the copies back to the caller are
    // printed here just for that case. An unknown type is treated like void.
    if (!semantic || !result || result->is_void()) {
        for (const auto& out : m_out_params) {
            print_tabs(n + 1);
            print_code("kvdp_%s = kvd_%s;\n", out.second.c_str(), out.second.c_str());
        }
    }
    print_tabs(n);
    print_code("}\n");
    m_out_params.clear();
}

void Swrc_code_generator::generate_global_decls(const St_node_list& list)
{
    // Prototypes first: a function may call one written after it.
    bool any = false;
    // The order of the list is kept in both passes; nodes that are not function definitions are
    // ignored.
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Node::FUNCTION_DEFINITION) {
            generate_function(cell->node, true);
            any = true;
        }
    if (any)
        print_code("\n");
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Node::FUNCTION_DEFINITION) {
            generate_function(cell->node, false);
            print_code("\n");
        }
}

// Writes the functions of all imported units, each unit after the units it imports itself. The
// unit passed in is only the starting point, and its own functions are not written here.
void Swrc_code_generator::generate_import_decls(const VSDK::ICompilation_unit* unit)
{
    const Compilation_unit* cu = dynamic_cast<const Compilation_unit*>(unit);
    if (!cu)
        return;
    // An explicit stack instead of recursion: import chains are as long as the files make them.
    struct Frame {
        const Compilation_unit* unit;
        // Index of the import to visit next. It is raised when the import is read, so the walk
        // goes on behind it once the pushed unit is finished.
        size_t next;
    };
    std::vector<Frame> stack{{cu, 0}};
    while (!stack.empty()) {
        // This reference is valid only until the stack changes. After the push at the end of the
        // loop or the pop below it must not be used again.
        Frame& frame = stack.back();
        if (frame.next >= frame.unit->m_imports.size()) {
            // Copied out first, because the pop destroys the frame.
            const Compilation_unit* done = frame.unit;
            stack.pop_back();
            if (stack.empty())
                break; // the unit itself: its functions are the global declarations
            // Type lookups while the functions are written go through m_unit, so it is set to the
            // unit being written and put back afterwards.
            const Compilation_unit* saved = m_unit;
            m_unit = done;
            // Only function definitions are written: nothing else of the unit is rewritten.
            St_node_list functions;
            for (auto* cell = done->m_global_declarations.get_first(); cell; cell = cell->next)
                if (cell->node && cell->node->get_node_type() == Node::FUNCTION_DEFINITION)
                    functions.append(cell->node);
            // The rewritten trees belong to this function, and delete_trees frees them once the
            // text has been printed.
            St_node_list rewritten = transform_list(functions, 0);
            generate_global_decls(rewritten);
            delete_trees(rewritten);
            m_unit = saved;
            continue;
        }
        const auto& import = frame.unit->m_imports[frame.next++];
        if (!import.unit || m_processed_units.count(import.unit))
            continue;
        // Entered before the unit's own imports are visited, so that imports which lead back to it
        // find it marked and the walk ends.
        m_processed_units.insert(import.unit);
        log_debug("Processing import %s", import.name.c_str());
        stack.push_back({import.unit, 0});
    }
}

void Swrc_code_generator::generate_stmnt_list(const St_node* node, int indent)
{
    for (const St_node* child = node ? node->get_first_child() : nullptr; child; child = child->get_sibling())
        generate_stmnt(child, indent);
}

// Returns text with two parentheses left open: the declaration's and the constructor's.
// generate_var_decl closes them with "));". Without initial arguments the result is a constructor
// call with an empty list.
std::string Swrc_code_generator::sampler_construction(const St_node* declarator, const std::string& type_text)
{
    std::string out = "(" + remap_function(type_text, false) + "(";
    const St_node* initial = initial_of(declarator);
    const St_node* arguments = initial ? initial->get_child(Node::CALL_ARGUMENTS) : nullptr;
    if (arguments)
        out += generate_texture_sampler_arguments_str(m_unit ? m_unit->m_type_definitions.lookup(type_text.c_str()) : nullptr,
                                                      arguments);
    return out;
}

// Writes one line per declarator, indented by n tabs. With in_class set the variables are class
// members and get no initial value here: generate_shader sets up the texture samplers, and
// generate_ctor_body fills the arrays.
void Swrc_code_generator::generate_var_decl(int n, const St_node* declaration, bool in_class)
{
    const St_node* type = type_node_of(declaration);
    const std::string tx = built_type_name(type);
    const bool simple = type && type->get_node_type() == Node::SIMPLE_TYPE;
    // Types created by the unit itself are tried first, then the base types. The result is used
    // only to recognise texture samplers.
    const IType* bt = m_unit ? m_unit->get_instance_type_list().lookup(tx.c_str()) : nullptr;
    if (!bt && m_unit)
        bt = m_unit->lookup_base_type(tx.c_str(), false);
    const std::string type_name = type_name_str(type);
    const St_node* list = declarators_of(declaration);
    // Every declarator of a local declaration gets its own initialiser, also those after a
    // texture sampler.
    const bool class_form = in_class;
    for (const St_node* declarator = list ? list->get_first_child() : nullptr; declarator;
         declarator = declarator->get_sibling()) {
        const std::string name = text_of(declarator);
        const St_node* dimension = declarator->get_child(Node::ARRAY_DIMENSION);
        const St_node* literal = declarator->get_child(Node::ARRAY_LITERAL);
        const St_node* initial = initial_of(declarator);
        print_tabs(n);
        if (!dimension) {
            // Set once a branch has written its own semicolon, so that the common ending does not
            // add an initial value or a second one.
            bool complete = false;
            // These option and iterator types are runtime objects. Without an initial expression
            // some of them need the factory or the sampler to be built at all, so the arguments
            // are added here. With one, the common ending writes the assignment.
            if (simple && tx == "Trace_options") {
                print_code("%s kvd_%s", type_name.c_str(), name.c_str());
                if (!declarator->get_first_child())
                    print_code("(factory.operator->())");
            } else if (simple && tx == "Light_iterator_options") {
                print_code("%s kvd_%s", type_name.c_str(), name.c_str());
            } else if (simple && tx == "Light_iterator") {
                print_code("%s kvd_%s%s", type_name.c_str(), name.c_str(),
                           declarator->get_first_child() ? "" : "(factory.operator->())");
            } else if (simple && tx == "Sample_iterator") {
                // Without an initial expression the iterator is given the state's sampler and a 0.
                print_code("Sample_iterator kvd_%s%s", name.c_str(),
                           declarator->get_first_child() ? "" : "(state->get_sampler(),0)");
            } else if (bt && VSDK::skip_type_alias(bt)->is_texture_sampler()) {
                // The sampler is constructed in place from its call arguments instead of being
                // assigned. As a class member only the name is declared, and the constructor's
                // initialiser list supplies the rest.
                print_code("%s kvd_%s", remap_type(tx).c_str(), name.c_str());
                if (!class_form)
                    print_code("%s));", sampler_construction(declarator, tx).c_str());
                else
                    print_code(";");
                complete = true;
            } else {
                print_code("%s kvd_%s", type_name.c_str(), name.c_str());
            }
            if (!complete) {
                if (!class_form && initial && !literal)
                    print_code(" = %s", generate_expr_str(initial, false, 0, "state").c_str());
                print_code(";");
            }
        } else if (literal) {
            // For "float a[] = {1, 2, 3}" a local declaration becomes "float raw_kvd_a[3] = {1, 2,
            // 3}; Array<float > kvd_a(3,raw_kvd_a);". Empty brackets take their size from the
            // literal, and an empty literal still gives storage for one element.
            const int elements = literal->get_child_count();
            const bool sized = dimension->get_first_child() != nullptr;
            const int size = sized ? storage_size(dimension, elements) : (elements > 0 ? elements : 1);
            print_code("%s raw_kvd_%s[%d]", type_name.c_str(), name.c_str(), size);
            if (!class_form && elements > 0) {
                print_code(" = {");
                int i = 0;
                for (const St_node* e = literal->get_first_child(); e; e = e->get_sibling(), ++i) {
                    // Elements beyond the storage would overflow its initialiser list.
                    if (i >= size)
                        break;
                    print_code("%s%s", i ? ", " : "", generate_expr_str(e, false, 0, "state").c_str());
                }
                print_code("}");
            }
            print_code("; Array<%s > kvd_%s", type_name.c_str(), name.c_str());
            // Only a local variable ties the array to its storage on the same line. For a member,
            // generate_ctor_body writes set_count and set_data instead.
            if (!class_form)
                print_code("(%d,raw_kvd_%s)", size, name.c_str());
            print_code(";");
        } else if (dimension->get_first_child() && !initial) {
            // A size without values gives the same pair of storage and array, but the elements
            // stay unset.
            const int size = storage_size(dimension, 1);
            print_code("%s raw_kvd_%s[%d]; Array<%s > kvd_%s", type_name.c_str(), name.c_str(), size,
                       type_name.c_str(), name.c_str());
            if (!class_form)
                print_code("(%d,raw_kvd_%s)", size, name.c_str());
            print_code(";");
        } else {
            // Here there is no storage to declare: the array is either open or takes over what the
            // initial expression gives.
            print_code("Array<%s > kvd_%s", type_name.c_str(), name.c_str());
            if (!class_form && initial)
                print_code(" = %s", generate_expr_str(initial, false, 0, "state").c_str());
            print_code(";");
        }
        print_code("\n");
    }
}

// ---- the shader class

std::string Swrc_code_generator::plugin_class_name(const char* shader) const
{
    // The class definition in generate_plugin and the factory in generate_initializer both take
    // the name from here, so the two cannot drift apart.
    return std::string(shader ? shader : "") + "_shader_plugin";
}

const char* Swrc_code_generator::get_brdf_type() const
{
    // The default applies when generate_shader found no usable brdf_type annotation.
    return m_brdf_type ? m_brdf_type : "Kvd_phong";
}

// Writes the whole shader class from top to bottom: the options as a comment, the class head, the
// inputs, the result class, the members, the constructor, the methods, main and the setup and
// teardown methods. The nested types are printed before the members and functions that use them.
void Swrc_code_generator::generate_shader(const Shader_decl* decl)
{
    const char* s = m_shader_name ? m_shader_name : "";
    print_code("/* Option settings:\n");
    const int count = m_options ? m_options->get_option_count() : 0;
    for (int i = 0; i < count; ++i) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (m_options->get_option(i, &key, &value))
            print_code("\t%s : %s\n", comment_safe(key).c_str(), comment_safe(value).c_str());
    }
    // Keys and values inside this comment pass through comment_safe, because text that closes the
    // comment early would be compiled as code.
    print_code("*/\n\n");
    m_current_shader = decl;
    const St_node* annotations = decl && decl->class_node ? decl->class_node->get_child(Node::ANNOTATION_BLOCK) : nullptr;
    // The annotations are searched for brdf_type with a string literal. If there are several
    // usable ones, the last wins.
    for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling()) {
        if (a->get_node_type() != Node::FUNCTION_CALL || text_of(a) != "brdf_type")
            continue;
        const St_node* arguments = a->get_child(Node::CALL_ARGUMENTS);
        const St_node* first = arguments ? arguments->get_first_child() : nullptr;
        // The name becomes C++ text: only an identifier is taken.
        if (first && first->get_node_type() == Node::STRING_LITERAL && node_text(first) &&
            identifier_safe(node_text(first)) == node_text(first))
            m_brdf_type = node_text(first);
    }
    if (m_compile_as_brdf)
        print_code("class Kvd_%s : public Kvd_brdf_adapter\n", s);
    else
        print_code("class Kvd_%s : public Shader\n", s);
    print_code("#ifdef QV_RAY\n    , public QV::MEM::Allocatable\n#endif\n{\n\npublic:\n\n");
    // The structure has to stand before m_inputs, because a C++ member needs a complete type.
    gen_inputs_struct();
    print_code("\tInputs\t\tm_inputs;\n");
    // Declared right after m_inputs and before the shader's own members. The constructor's
    // initialiser list below follows the same order. It is true when the shader is made without
    // input data.
    if (m_compile_as_brdf)
        print_code("\tconst bool\tm_use_rayglue;\n");
    print_code("\n\tvoid release() const\n\t{\n\t\tdelete this;\n\t}\n\n");
    // A BRDF writes into the runtime's Brdf_state, so it needs no result class of its own.
    if (!m_compile_as_brdf)
        gen_result_class();
    for (auto* cell = m_shader_decl->members.get_first(); cell; cell = cell->next)
        generate_var_decl(1, cell->node, true);
    // The empty parentheses after m_inputs value-initialise the structure, so a plain number that
    // no later line sets is zero and not undefined.
    print_code("\n\tKvd_%s(Data_block* input_data)\n\t\t: m_inputs()\n", s);
    if (m_compile_as_brdf)
        print_code("\t\t, m_use_rayglue(0 == input_data)\n");
    // Texture samplers were declared without a value in the class, so they are built in the
    // initialiser list. Members of other types are skipped. A sampler without arguments is built
    // from 0.
    for (auto* cell = m_shader_decl->members.get_first(); cell; cell = cell->next) {
        const St_node* type = type_node_of(cell->node);
        if (!type || type->get_node_type() != Node::SIMPLE_TYPE)
            continue;
        const std::string tx = text_of(type);
        const IType* t = m_unit ? m_unit->lookup_base_type(tx.c_str(), false) : nullptr;
        if (!t || !VSDK::skip_type_alias(t)->is_texture_sampler())
            continue;
        for (const St_node* d = declarators_of(cell->node) ? declarators_of(cell->node)->get_first_child() : nullptr; d;
             d = d->get_sibling()) {
            const St_node* initial = initial_of(d);
            const St_node* arguments = initial ? initial->get_child(Node::CALL_ARGUMENTS) : nullptr;
            print_code("\t\t, kvd_%s(%s(%s))\n", text_of(d).c_str(), remap_function(tx, false).c_str(),
                       arguments ? generate_texture_sampler_arguments_str(t, arguments).c_str() : "0");
        }
    }
    // The generated constructor needs this layout to read open arrays: the data block holds a
    // count and a pointer for them, not the elements. The text printed by generate_input_reading
    // refers to the type by name.
    print_code("\t{\n\t\tstruct Dynamic_array\n\t\t{\n\t\t\tint m_count;\n\t\t\tchar *m_value;\n\t\t};\n");
    // Every input is tested on its own, with the block's absence counting as the field's, so
    // a shader made without input data still starts from its declared defaults.
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next)
        generate_input_reading(cell->node);
    print_code("\t}\n\n");
    if (has_inputs())
        gen_zr_inputs_eval();
    for (auto* cell = decl ? decl->methods.get_first() : nullptr; cell; cell = cell->next) {
        generate_method(cell->node);
        print_code("\n");
    }
    // Without a main method an empty one is written, so that the class still has a function to
    // call.
    if (decl && decl->main_method)
        generate_main_method(decl->main_method);
    else
        print_code("\tvoid main(State* state,Data_block* result) {}\n");
    print_code("\n");
    // The constant and uniform setup and teardown methods are written for every shader, whether or
    // not the source defines them.
    generate_constant_ctor();
    print_code("\n");
    generate_constant_dtor();
    print_code("\n");
    generate_uniform_ctor();
    print_code("\n");
    generate_uniform_dtor();
    print_code("\n};\n\n");
}

// Declares the place where inputs are kept. Each array gets an Array, and also raw storage when
// its size is known here: "float a[3]" adds raw_kvd_a[3], and "float a[] = {1, 2}" adds
// raw_kvd_a[2]. An open array without a default has no storage, because it can only refer to the
// data block.
void Swrc_code_generator::gen_inputs_struct()
{
    print_code("\tstruct Inputs {\n");
    for (auto* cell = m_shader_decl->inputs.get_first(); cell; cell = cell->next) {
        const std::string t = type_name_str(type_node_of(cell->node));
        for (const St_node* d = declarators_of(cell->node) ? declarators_of(cell->node)->get_first_child() : nullptr; d;
             d = d->get_sibling()) {
            const std::string name = text_of(d);
            const St_node* dimension = d->get_child(Node::ARRAY_DIMENSION);
            if (!dimension) {
                print_code("\t\t%s kvd_%s;\n", t.c_str(), name.c_str());
                continue;
            }
            print_code("\t\tArray<%s > kvd_%s;\n", t.c_str(), name.c_str());
            // Set only when literal_size returns true, so each test below asks for the result
            // before looking at the value.
            int z = 0;
            const St_node* literal = d->get_child(Node::ARRAY_LITERAL);
            if (literal_size(dimension, &z) && z != 0)
                print_code("\t\t%s raw_kvd_%s[%d];\n", t.c_str(), name.c_str(), storage_size(dimension, 1));
            else if (!literal_size(dimension, &z) && literal)
                print_code("\t\t%s raw_kvd_%s[%d];\n", t.c_str(), name.c_str(),
                           literal->get_child_count() > 0 ? literal->get_child_count() : 1);
        }
    }
    print_code("\t};\n\n");
}

// Writes an if for each input that takes the value from the data block, and where a default exists
// an else that sets it. The text runs inside the shader's constructor, so no state is available
// there.
void Swrc_code_generator::generate_input_reading(const St_node* declaration)
{
    const St_node* type = type_node_of(declaration);
    const std::string tn = built_type_name(type);
    const std::string t = type_name_str(type);
    const IType* bt = m_unit ? VSDK::skip_type_alias(m_unit->lookup_base_type(tn.c_str(), false)) : nullptr;
    for (const St_node* d = declarators_of(declaration) ? declarators_of(declaration)->get_first_child() : nullptr; d;
         d = d->get_sibling()) {
        const std::string n = text_of(d);
        // The field name is C++ string text: escaped like every other literal.
        const std::string field = escape_string_literal(n.c_str());
        print_code("\t\t\tif(input_data && input_data->get_field(\"%s\")) {\n", field.c_str());
        const St_node* dimension = d->get_child(Node::ARRAY_DIMENSION);
        if (dimension) {
            int z = 0;
            if (literal_size(dimension, &z) && z != 0) {
                // The storage holds the declared count: more is never read from the block.
                print_code("\t\t\t\tm_inputs.kvd_%s.set_count(%d);\n", n.c_str(), storage_size(dimension, 1));
                // The array is pointed at the block's own memory and nothing is copied, so the
                // block has to live as long as the shader uses this input.
                print_code("\t\t\t\tm_inputs.kvd_%s.set_data((%s *)input_data->get_field(\"%s\"));\n", n.c_str(),
                           t.c_str(), field.c_str());
            } else {
                // An open array is stored in the block as a count and a pointer. The local pointer
                // shares the input's name but is visible only inside its own if.
                print_code("\t\t\t\tDynamic_array *kvd_%s = (Dynamic_array*)input_data->get_field(\"%s\");\n", n.c_str(),
                           field.c_str());
                print_code("\t\t\t\tm_inputs.kvd_%s.set_count(kvd_%s->m_count);\n", n.c_str(), n.c_str());
                print_code("\t\t\t\tm_inputs.kvd_%s.set_data((%s *)kvd_%s->m_value);\n", n.c_str(), t.c_str(), n.c_str());
            }
            const St_node* literal = d->get_child(Node::ARRAY_LITERAL);
            if (literal) {
                const int c = literal->get_child_count();
                // Matches the storage that gen_inputs_struct declares for a nonzero literal size
                // or an open one. The loop stops at this bound: for "[2] = {1, 2, 3}" elements 0
                // and 1 are written and the count is 2.
                const int storage = literal_size(dimension, &z) && z != 0 ? storage_size(dimension, 1) : (c > 0 ? c : 1);
                print_code("\t\t\t} else {\n");
                int i = 0;
                for (const St_node* e = literal->get_first_child(); e && i < storage; e = e->get_sibling(), ++i)
                    print_code("\t\t\t\tm_inputs.raw_kvd_%s[%d] = %s;\n", n.c_str(), i,
                               generate_expr_str(e, false, 0, "state").c_str());
                print_code("\t\t\t\tm_inputs.kvd_%s.set_count(%d);\n", n.c_str(), c > 0 ? (c < storage ? c : storage) : 1);
                print_code("\t\t\t\tm_inputs.kvd_%s.set_data(m_inputs.raw_kvd_%s);\n", n.c_str(), n.c_str());
            }
        } else {
            // A String lies in the block as characters and has to be built from them. Other types
            // are read directly through a pointer to their C++ type.
            if (tn == "String")
                print_code("\t\t\t\tm_inputs.kvd_%s = String((const char*)input_data->get_field(\"%s\"));\n", n.c_str(),
                           field.c_str());
            else
                print_code("\t\t\t\tm_inputs.kvd_%s = *(%s *)input_data->get_field(\"%s\");\n", n.c_str(), t.c_str(),
                           field.c_str());
            // The order of the tests matters. Textures and other resources become 0 even if they
            // have an initial expression. Next comes the expression itself, but only if it needs
            // no state. What remains gets false, 0 or 0.0 by its type; types outside these groups
            // get no else and keep the value from m_inputs().
            const St_node* initial = initial_of(d);
            if (bt && (bt->is_texture() || bt->is_texture_sampler() || bt->is_particle_map() || bt->is_light_profile() ||
                       bt->is_shader() || bt->is_bsdf()))
                print_code("\t\t\t} else {\n\t\t\t\tm_inputs.kvd_%s = 0;\n", n.c_str());
            else if (initial && !needs_state(initial))
                print_code("\t\t\t} else {\n\t\t\t\tm_inputs.kvd_%s = %s;\n", n.c_str(),
                           generate_expr_str(initial, false, 0, "state").c_str());
            else if (bt && bt->is_boolean())
                print_code("\t\t\t} else {\n\t\t\t\tm_inputs.kvd_%s = false;\n", n.c_str());
            else if (bt && bt->is_integer())
                print_code("\t\t\t} else {\n\t\t\t\tm_inputs.kvd_%s = 0;\n", n.c_str());
            else if (bt && bt->is_floating())
                print_code("\t\t\t} else {\n\t\t\t\tm_inputs.kvd_%s = 0.0;\n", n.c_str());
        }
        // Closes whichever branch was written last, the if or the else.
        print_code("\t\t\t}\n");
    }
}

// Writes the class through which the shader stores its outputs. Normally its members refer
// straight into the data block, so assigning to an output changes the block. Under QV_RAY a second
// constructor lets the object hold the values itself, with functions to look them up and copy
// them.
void Swrc_code_generator::gen_result_class()
{
    print_code("\tclass Result\n\t{\n\tpublic:\n\n");
    struct Output {
        std::string name;
        std::string type;
        // True for any array. Arrays are left out of the parts written for QV_RAY.
        bool array;
        // The literal size, or 0 if the size is open or not a literal.
        int size;
        // Kept to look up the output's type and name again when copy is written.
        const St_node* node;
    };
    std::vector<Output> outputs;
    for (auto* cell = m_shader_decl->outputs.get_first(); cell; cell = cell->next) {
        const std::string t = type_name_str(type_node_of(cell->node));
        for (const St_node* d = declarators_of(cell->node) ? declarators_of(cell->node)->get_first_child() : nullptr; d;
             d = d->get_sibling()) {
            const St_node* dimension = d->get_child(Node::ARRAY_DIMENSION);
            int z = 0;
            const int size = dimension && literal_size(dimension, &z) && z != 0 ? storage_size(dimension, 1) : 0;
            outputs.push_back({text_of(d), t, dimension != nullptr, size, d});
        }
    }
    for (const Output& o : outputs) {
        if (o.array)
            print_code("\t\tArray<%s > kvd_%s;\n", o.type.c_str(), o.name.c_str());
        else
            print_code("\t\t%s& kvd_%s;\n", o.type.c_str(), o.name.c_str());
    }
    if (outputs.empty())
        print_code("\t\tVector4 kvd_none;\n");
    print_code("\n\t\tResult(Data_block* outputs)\n");
    // The first initialiser is introduced by a colon and the others by a comma. With no outputs
    // neither is printed, and the constructor stays valid without a list.
    char c = ':';
    for (const Output& o : outputs) {
        const std::string field = escape_string_literal(o.name.c_str());
        // A single value is a reference into the block. A sized array gets its count and the
        // address of the elements, while an open one is initialised from an Array object that lies
        // in the block.
        if (!o.array)
            print_code("\t\t\t%c kvd_%s(*(%s*)outputs->get_field(\"%s\"))\n", c, o.name.c_str(), o.type.c_str(),
                       field.c_str());
        else if (o.size > 0)
            print_code("\t\t\t%c kvd_%s(%d,(%s*)outputs->get_field(\"%s\"))\n", c, o.name.c_str(), o.size,
                       o.type.c_str(), field.c_str());
        else
            print_code("\t\t\t%c kvd_%s(*(Array<%s >*)outputs->get_field(\"%s\"))\n", c, o.name.c_str(), o.type.c_str(),
                       field.c_str());
        c = ',';
    }
    print_code("\t\t{\n");
    if (!m_primary_output.empty())
        print_code("\t\t\toutputs->set_result(\"%s\");\n", escape_string_literal(m_primary_output.c_str()).c_str());
    print_code("\t\t}\n\n#ifdef QV_RAY\n\tprivate:\n\n");
    // Storage for the second constructor, under the plain name without a prefix. It is declared
    // after the references that are bound to it, which C++ allows because binding does not read
    // the value.
    for (const Output& o : outputs)
        if (!o.array)
            print_code("\t\t%s %s;\n", o.type.c_str(), o.name.c_str());
    print_code("\n\tpublic:\n\n\t\tResult()\n");
    // The separator starts again for the second constructor's list.
    c = ':';
    for (const Output& o : outputs)
        if (!o.array) {
            print_code("\t\t\t%c kvd_%s(%s)\n", c, o.name.c_str(), o.name.c_str());
            c = ',';
        }
    print_code("\t\t{\n\t\t}\n\n\t\tconst void* get_field(const char* name) const {\n");
    // Chooses between "if" and "else if". Without a single value output there is no condition at
    // all, so the final return is then written without "else".
    bool first = true;
    for (const Output& o : outputs)
        if (!o.array) {
            print_code("\t\t\t%s (!strcmp(name, \"%s\")) return (const void*)&kvd_%s;\n", first ? "if" : "else if",
                       escape_string_literal(o.name.c_str()).c_str(), o.name.c_str());
            first = false;
        }
    print_code("\t\t\t%s return 0;\n\t\t}\n\n", first ? "" : "else");
    // With limit set, the generated function copies only the main output and at most one colour's
    // worth of bytes. Otherwise it converts each output that is not an array.
    print_code("\t\tvoid copy(kvd_%s_result& target, bool limit=false) const\n\t\t{\n\t\t\tif (limit) {\n",
               m_shader_name ? m_shader_name : "");
    // Without a chosen name the first declared output counts as the main one. If no output is
    // found, the limit branch stays empty.
    const St_node* o = m_primary_output.empty() ? (outputs.empty() ? nullptr : outputs.front().node)
                                                : get_output(m_primary_output.c_str());
    if (o) {
        const IType* y = VSDK::skip_type_alias(node_type(o));
        std::string x = text_of(o);
        // A user structure cannot be converted as a whole, so its first field stands in for it.
        if (y && y->is_struct() && is_user_struct(y) && y->as_struct()->get_field_count() > 0) {
            IType* ft = nullptr;
            const char* fname = nullptr;
            int offset = 0;
            y->as_struct()->get_field(0, &ft, &fname, &offset);
            x += "." + field_name(fname);
            y = ft;
        }
        // The byte count is the smallest of the converted value, the target and qvColor, so the
        // copy neither reads past the one nor writes past the other.
        print_code("\t\t\t\t%s result;\n\t\t\t\tto_zed3_type(result,kvd_%s);\n"
                   "\t\t\t\tmemcpy(&target,&result,min(sizeof(result),min(sizeof(target),sizeof(qvColor))));\n",
                   remap_type_zr(y ? y->get_name() : "").c_str(), x.c_str());
    }
    print_code("\t\t\t}\n\t\t\telse {\n");
    for (const Output& out : outputs) {
        if (out.array)
            continue;
        const IType* y = VSDK::skip_type_alias(node_type(out.node));
        // User structures are converted field by field, because the source and target are
        // different C++ types. Array fields are left out.
        if (y && y->is_struct() && is_user_struct(y)) {
            for (int i = 0; i < y->as_struct()->get_field_count(); ++i) {
                IType* ft = nullptr;
                const char* fname = nullptr;
                int offset = 0;
                y->as_struct()->get_field(i, &ft, &fname, &offset);
                if (VSDK::skip_type_alias(ft) && VSDK::skip_type_alias(ft)->is_array())
                    continue;
                print_code("\t\t\t\tto_zed3_type(target.%s.%s,%s.%s);\n", out.name.c_str(), fname, out.name.c_str(),
                           field_name(fname).c_str());
            }
        } else {
            print_code("\t\t\t\tto_zed3_type(target.%s,%s);\n", out.name.c_str(), out.name.c_str());
        }
    }
    print_code("\t\t\t}\n\t\t}\n#endif\n\t};\n\n");
}

// Writes the source statements of a setup or teardown method. Nothing is written for an empty body
// or when compiling as a BRDF.
void Swrc_code_generator::generate_body_statements(const St_node* definition)
{
    const St_node* body = definition ? definition->get_child(Node::BLOCK) : nullptr;
    // If there is no block among the children, the second child is taken as the body, as in the
    // other methods.
    if (!body && definition)
        body = definition->get_child(1);
    if (m_compile_as_brdf || !body || !body->has_children())
        return;
    // These methods receive only the state, so the names inputs and factory, which generated
    // expressions use, are made available first.
    print_code("\t\t[[maybe_unused]] Inputs *inputs = &m_inputs;\n\t\tLazy_factory factory(state);\n");
    generate_stmnt_list(body, 2);
}

// Writes a setup method: first the member arrays, then the statements from the source, which may
// rely on the arrays being ready. With constant set it handles the members declared const,
// otherwise the others, so the two settings divide the members between them.
void Swrc_code_generator::generate_ctor_body(const char* name, bool constant, const St_node* definition)
{
    print_code("\tvoid %s(State* state)\n\t{\n", name);
    for (auto* cell = m_shader_decl->members.get_first(); cell; cell = cell->next) {
        if (has_modifier(cell->node, "const") != constant)
            continue;
        for (const St_node* d = declarators_of(cell->node) ? declarators_of(cell->node)->get_first_child() : nullptr; d;
             d = d->get_sibling()) {
            const St_node* dimension = d->get_child(Node::ARRAY_DIMENSION);
            if (!dimension)
                continue;
            const std::string n = text_of(d);
            int z = 0;
            const St_node* literal = d->get_child(Node::ARRAY_LITERAL);
            // A size known as a number always gets its count and data pointer, even without a
            // literal. A literal size of 0 is passed over, as there are no elements to point to.
            if (literal_size(dimension, &z)) {
                if (z == 0)
                    continue;
                const int size = storage_size(dimension, 1);
                if (literal) {
                    int i = 0;
                    // Stops at the storage size, so a literal that is too long writes nothing
                    // behind the array.
                    for (const St_node* e = literal->get_first_child(); e && i < size; e = e->get_sibling(), ++i)
                        print_code("\t\traw_kvd_%s[%d] = %s;\n", n.c_str(), i, generate_expr_str(e, false, 0, "state").c_str());
                }
                print_code("\t\tkvd_%s.set_count(%d);\n\t\tkvd_%s.set_data(raw_kvd_%s);\n", n.c_str(), size, n.c_str(),
                           n.c_str());
            } else if (literal) {
                const int c = literal->get_child_count();
                // Repeats the size rule of generate_var_decl, because the storage assigned here
                // was declared there.
                const int size = dimension->get_first_child() ? storage_size(dimension, c) : (c > 0 ? c : 1);
                int i = 0;
                for (const St_node* e = literal->get_first_child(); e && i < size; e = e->get_sibling(), ++i)
                    print_code("\t\traw_kvd_%s[%d] = %s;\n", n.c_str(), i, generate_expr_str(e, false, 0, "state").c_str());
                print_code("\t\tkvd_%s.set_count(%d);\n\t\tkvd_%s.set_data(raw_kvd_%s);\n", n.c_str(), size, n.c_str(),
                           n.c_str());
            }
        }
    }
    generate_body_statements(definition);
    print_code("\t}\n");
}

// Members need no work on teardown, so only the source statements are written.
void Swrc_code_generator::generate_dtor_body(const char* name, const St_node* definition)
{
    print_code("\tvoid %s(State* state)\n\t{\n", name);
    generate_body_statements(definition);
    print_code("\t}\n");
}

// Writes two overloads of main. The outer one is called with the state and the output and passes
// m_inputs on; the inner one takes the inputs as a parameter and holds the shader's statements.
void Swrc_code_generator::generate_main_method(const St_node* node)
{
    // Same reset as in generate_params_and_body: temporaries of the methods written before do not
    // exist in main.
    m_tmp_count = 0;
    for (Temp_map* map : {&m_value_temps, &m_call_temps, &m_method_call_temps, &m_swizzle_arg_temps,
                          &m_lhs_swizzle_temps, &m_rhs_swizzle_names})
        map->clear();
    const St_node* body = node ? node->get_child(1) : nullptr;
    if (m_compile_as_brdf) {
        print_code("\tvoid main(State* state, Brdf_state* result)\n\t{\n");
        generate_main_method_pass_body();
        print_code("\t\t\n\t}\n\n");
        generate_main_method_start(node, "Brdf_state");
    } else {
        generate_main_method_shader_pass(node, "Data_block");
        generate_main_method_start(node, "Result");
    }
    generate_stmnt_list(body, 2);
    generate_main_method_end(node);
}

// Wraps the data block in a Result that lives for the length of the call, so the inner main writes
// through it into the block.
void Swrc_code_generator::generate_main_method_shader_pass(const St_node*, const char* type_name)
{
    print_code("\tvoid main(State* state, %s* outputs)\n\t{\n\t\tResult res(outputs);\n\t\tResult* result = &res;\n",
               type_name);
    generate_main_method_pass_body();
    print_code("\t}\n\n");
}

// The call has three arguments and therefore selects the inner main, not the one it stands in. A
// BRDF gets extra code before it, which is compiled only under QV_RAY.
void Swrc_code_generator::generate_main_method_pass_body()
{
    if (m_compile_as_brdf) {
        print_code("#ifdef QV_RAY\n");
        gen_zr_main_method_pass_body();
        print_code("#endif\n");
    }
    print_code("\t\t{\n\t\t\tmain(state,&m_inputs,result);\n\t\t}\n");
}

// The body always writes to a variable called result. For a BRDF this is the parameter itself; in
// the other forms a pointer of that name is made from the parameter. generate_main_method uses
// only the Brdf_state and Result forms.
void Swrc_code_generator::generate_main_method_start(const St_node*, const char* type)
{
    if (std::strcmp(type, "Brdf_state") == 0)
        print_code("\tvoid main(State* state, const Inputs* inputs, %s* result)\n\t{\n", type);
    else if (std::strcmp(type, "Result") == 0)
        // A body that never writes an output leaves the pointer unused: that is no fault of
        // the shader, so the compiler is told.
        print_code("\tvoid main(State* state, const Inputs* inputs, %s* outputs)\n\t{\n\t\t[[maybe_unused]] Result* result = outputs;\n", type);
    else
        print_code("\tvoid main(State* state, const Inputs* inputs, %s* outputs)\n\t{\n\t\tResult res(outputs);\n"
                   "\t\t[[maybe_unused]] Result* result = &res;\n",
                   type);
    // Declared in each form, because the generated statements expect a factory by this name.
    print_code("\t\tLazy_factory factory(state);\n");
}

void Swrc_code_generator::generate_main_method_end(const St_node*)
{
    print_code("\t}\n");
}

// Writes the class by which the runtime identifies the plug-in and creates shaders from it. The
// names come from m_shader_name, so the shader class must have been written with the same one.
void Swrc_code_generator::generate_plugin()
{
    // This is where the option becomes a member. Code that asks for the BRDF form sees this value
    // only after this line has run; without options it is false.
    m_compile_as_brdf = m_options && m_options->test("compile_as_brdf", "true");
    const char* s = m_shader_name ? m_shader_name : "";
    print_code("\nclass %s : public Software_shader_plugin\n#ifdef QV_RAY\n    , public QV::MEM::Allocatable\n#endif\n"
               "{\npublic:\n\n",
               plugin_class_name(s).c_str());
    print_code("\tvoid register_strings(Shader_system* system)\n\t{\n\t}\n\n"
               "\tvoid deregister_strings(Shader_system* system)\n\t{\n\t}\n\n"
               "\tconst char* get_type() const\n\t{\n\t\treturn \"softshader\";\n\t}\n\n"
               "\tint get_version() const\n\t{\n\t\treturn 2;\n\t}\n\n");
    print_code("\tconst char* get_name() const\n\t{\n\t\treturn \"softshader_%s\";\n\t}\n\n", s);
    print_code("\tconst char* get_compiler() const\n\t{\n\t\treturn \"korvid\";\n\t}\n\n"
               "\tconst char* get_runtime_version() const\n\t{\n\t\treturn RUNTIME_VERSION_STRING;\n\t}\n\n");
    // Exactly one of the two creation methods does work. A surface shader is made by new_instance,
    // a BRDF by new_brdf_instance, and the other method returns 0.
    if (!m_compile_as_brdf)
        print_code("\tShader* new_instance(Shader_system* system, Data_block* arg) const\n\t{\n\t\treturn new Kvd_%s(arg);\n\t}\n\n"
                   "\tBrdf* new_brdf_instance(Shader_system*, Data_block*) const\n\t{\n\t\treturn 0;\n\t}\n\n"
                   "\tvoid delete_brdf_instance(Shader_system*, Brdf*) const\n\t{}\n",
                   s);
    else
        // A runtime that offers no such model leaves the adapter with the plug-in, which gives it
        // back instead of losing it.
        print_code("\tShader* new_instance(Shader_system*, Data_block*) const\n\t{\n\t\treturn 0;\n\t}\n\n"
                   "\tBrdf* new_brdf_instance(Shader_system* system, Data_block* arg) const\n\t{\n"
                   "\t\tKvd_brdf_adapter* adapter = new Kvd_%s(arg);\n"
                   "\t\tBrdf* brdf = system->get_builtin_brdf(%s,adapter);\n"
                   "\t\tif (!brdf)\n\t\t\tadapter->release();\n"
                   "\t\treturn brdf;\n\t}\n\n"
                   "\tvoid delete_brdf_instance(Shader_system* system, Brdf* brdf) const\n\t{\n"
                   "\t\tsystem->release_builtin_brdf(brdf);\n\t}\n",
                   s, get_brdf_type());
    // The plug-in deletes itself, so it has to be created with new, as the exported factory does.
    print_code("\n\tvoid release()\n\t{\n\t\tdelete this;\n\t}\n};\n\n");
}

// Writes the exported function that creates a plug-in by index. An index without a plug-in returns
// 0, which is how a caller can find the end of the list.
void Swrc_code_generator::generate_initializer()
{
    print_code("extern \"C\"\n{\n\nQV_DLL_EXPORT qv::base::Plugin* qv_plugin_factory\n\t(unsigned int index,void* context)\n{\n");
    // In a shared file the factory lists every shader of the main unit, in the unit's order, not
    // just the current one. Each plug-in class named here must therefore be known where the
    // factory is compiled.
    if (m_shader_count) {
        print_code("    switch(index) {\n");
        for (int i = 0; m_main_unit && i < m_main_unit->get_shader_count(); ++i)
            print_code("    case %d:\n        return new QV::SHADER::%s;\n", i,
                       plugin_class_name(m_main_unit->get_shader_name(i)).c_str());
        print_code("    default:\n");
    } else {
        // A file with a single shader answers only to index 0.
        print_code("    if(!index) {\n        return new QV::SHADER::%s;\n    } else {\n",
                   plugin_class_name(m_shader_name).c_str());
    }
    // Both forms above leave a block open, the switch or the else, and this common ending returns
    // 0 inside it and closes it.
    print_code("        return 0;\n    }\n}\n\n} // extern \"C\"\n");
}

} // namespace GEN_SWRC
} // namespace QV
