// A unit's environment as a whole: constructors and assignments of the structs it defines,
// its global declarations, then each shader part by part. All methods of a shader are
// declared before any method body is resolved, so a body may call a method declared after it.
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// Declares two functions for a struct: a constructor named after it, with one parameter per field
// in field order, and an operator=. Each gets a scope of its own for its parameters, which is
// popped again, so the unit's current scope is unchanged on return.
void declare_struct(Compilation_unit* unit, IType* type)
{
    const VSDK::IType_struct* structure = type->as_struct();
    const std::string name = type->get_name();
    unit->declare_function(type, name.c_str());
    unit->push_scope(nullptr);
    for (int k = 0; k < structure->get_field_count(); ++k) {
        IType* field = nullptr;
        const char* field_name = nullptr;
        structure->get_field(k, &field, &field_name, nullptr);
        Declaration* parameter = unit->declare_parameter(field, field_name ? field_name : "");
        const VSDK::IType_array* array = field ? field->as_array() : nullptr;
        // Arrays carry their extent on the parameter: a sized one stores its size, an unsized one
        // is only flagged.
        if (parameter && array && field->is_array()) {
            if (array->is_sized())
                parameter->m_size = array->get_size();
            else
                parameter->m_kind |= Declaration::KIND_UNSIZED_ARRAY;
        }
    }
    // The definition is made while the parameter scope is still open; popping first would make the
    // enclosing scope the current one.
    unit->define_function(type, name.c_str());
    unit->pop_scope();

    unit->declare_function(type, "operator=");
    unit->push_scope(nullptr);
    // The left operand is written to, hence the out mode; the right one, y, keeps the default
    // mode.
    if (Declaration* x = unit->declare_parameter(type, "x"))
        x->m_kind |= Declaration::KIND_MODE_OUT;
    unit->declare_parameter(type, "y");
    unit->pop_scope();
}

void walk_list(Compilation_unit* unit, const St_node_list& list, Compilation_unit::Mode mode)
{
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next)
        unit->build_env(cell->node, mode);
}

// Starts at `from`, not at the first child, so that the caller can skip leading children; the body
// pass uses this to step over a definition's head.
void walk_children(Compilation_unit* unit, St_node* node, St_node* from)
{
    for (St_node* child = from; child; child = child->get_sibling())
        unit->build_env(child, Compilation_unit::LOCAL);
    (void)node;
}

// Opens one scope for the shader and fills it with inputs, outputs and members before any method
// is looked at. The methods are then handled in two passes, and the special methods come last,
// while that scope is still open.
void declare_shader(Compilation_unit* unit, const Compilation_unit::Shader_decl& shader)
{
    unit->push_scope(nullptr);
    walk_list(unit, shader.inputs, Compilation_unit::INPUT);
    walk_list(unit, shader.outputs, Compilation_unit::OUTPUT);
    walk_list(unit, shader.members, Compilation_unit::MEMBER);

    // First every method's declaration and parameters, remembering each definition's scope.
    std::vector<std::pair<St_node*, Environment::Scope*>> bodies;
    for (St_node_list::Cell* cell = shader.methods.get_first(); cell; cell = cell->next) {
        St_node* method = cell->node;
        if (!method)
            continue;
        // A bare declaration needs its parameters entered but has no body, so its scope is dropped
        // and not remembered.
        if (method->get_node_type() == Ist::FUNCTION_DECLARATION) {
            const char* name = method->get_name();
            const std::string held = name ? name : "";
            Declaration* declaration = unit->declare_method(method, held.c_str());
            unit->push_scope(nullptr);
            walk_children(unit, method, method->get_first_child());
            unit->pop_scope();
            // Only a declaration that declare_method returned is marked native and attached to the
            // node.
            if (declaration) {
                const char* data = node_text(method);
                if (data && std::strcmp(data, "native") == 0)
                    declaration->m_kind |= Declaration::KIND_NATIVE;
                method->set_declaration(declaration);
            }
        } else if (method->get_node_type() == Ist::FUNCTION_DEFINITION) {
            // The first child of a definition is its head, which carries the name and parameters;
            // the children after it are left for the second pass.
            St_node* head = method->get_first_child();
            if (!head)
                continue;
            const char* name = head->get_name();
            const std::string held = name ? name : "";
            Declaration* declaration = unit->declare_method(head, held.c_str());
            // push_scope returns the new scope, which is kept so that the body can be entered
            // later with its parameters visible, although it is popped below.
            Environment::Scope* scope = unit->push_scope(nullptr);
            walk_children(unit, head, head->get_first_child());
            unit->define_method(head, held.c_str());
            unit->pop_scope();
            if (declaration)
                head->set_declaration(declaration);
            bodies.emplace_back(method, scope);
        }
    }
    // Then the bodies, each in the scope of its parameters.
    Environment::Scope* shader_scope = unit->m_environment.m_current;
    for (const auto& body : bodies) {
        unit->enter_scope(body.second);
        // Definitions without a head never get into bodies, so the first child is non-null here.
        walk_children(unit, body.first, body.first->get_first_child()->get_sibling());
        // enter_scope jumps without nesting, so the shader scope is restored by hand; the final
        // pop_scope depends on it.
        unit->enter_scope(shader_scope);
    }

    for (St_node* special : {shader.main_method, shader.const_constructor, shader.const_destructor,
                             shader.constructor, shader.destructor})
        if (special)
            unit->build_env(special, Compilation_unit::LOCAL);
    unit->pop_scope();
}

} // namespace

void Compilation_unit::build_env()
{
    // Structs come first, so that their constructors are already declared when global initialisers
    // and shader bodies are resolved. Null entries and types that are not structs are passed over.
    for (int k = 0; k < m_type_definitions.get_count(); ++k) {
        IType* type = m_type_definitions.get(k);
        if (type && type->as_struct() && type->is_struct())
            declare_struct(this, type);
    }
    walk_list(this, m_global_declarations, GLOBAL);
    for (const Shader_decl* shader : m_shader_decls)
        if (shader)
            declare_shader(this, *shader);
}

void Compilation_unit::print_env() const
{
    m_environment.dump();
}

// The default position is held by an owning pointer, so a copy allocates its own Position, or
// stays null if the other has none.
Compilation_unit::Switch_info::Switch_info(const Switch_info& other)
    : m_cases(other.m_cases),
      m_default(other.m_default ? new Position(*other.m_default) : nullptr)
{
}

Compilation_unit::Switch_info& Compilation_unit::Switch_info::operator=(const Switch_info& other)
{
    if (this != &other) {
        m_cases = other.m_cases;
        m_default.reset(other.m_default ? new Position(*other.m_default) : nullptr);
    }
    return *this;
}

} // namespace SYNTAX_TREE
} // namespace QV
