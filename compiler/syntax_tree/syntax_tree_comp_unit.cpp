/*
 * Builds, copies and destroys one compiled source, enters its declarations into scopes, finds them
 * again, and hands out its trees, types, messages and generated shaders. The declare calls work on
 * the environment's current scope, so the caller pushes and pops scopes around them, with a
 * callable declared in the outer scope before its parameters in the inner one. Lookups start in
 * this unit's environment and go on through its imports. A node's type is indirect: its user value
 * indexes the instance type list that add_inst_type() fills. Import references, shader records and
 * the precompiled source are released by hand, so construction, assignment and destruction must
 * stay in step.
 */
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/kvd_node_class.h"


#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
typedef VSDK::ISyntax_tree Ist;

void Compilation_unit::set_compiler_services(const Compiler_services* services)
{
    // The services are copied by value; null selects a default-constructed set, so m_services can
    // be used without a null check.
    m_services = services ? *services : Compiler_services();
}

// ---------------------------------------------------------------------------------------------
// Construction and copying

void Compilation_unit::init_members()
{
    // These plain members have no initializers of their own, so every constructor must run this
    // before anything reads them. operator= in particular tests m_root and frees what it finds
    // there.
    m_declaring_const = false;
    m_root = nullptr;
    m_enum_values.set_enum_types(&m_enum_types);
    m_has_environment = false;
    m_loop_depth = 0;
    m_check_depth = 0;
    m_check_depth_reported = false;
    m_debug_probe = -1;
    // A line of 0 or more turns debug mode on, so -1 starts the unit with it off.
    m_debug_line = -1;
    m_debug_value = -1;
    m_debug_type = nullptr;
    m_debug_flags = 0;
    m_obfuscation_counter = 0;
    m_extra_type = nullptr;
    m_extra_value = 0;
    m_precompiled_source = nullptr;
    m_usage_counter = 0;
}

Compilation_unit::Compilation_unit(St_node* root, const Compiler_services* services)
{
    init_members();
    m_root = root;
    set_compiler_services(services);
}

Compilation_unit::Compilation_unit()
{
    init_members();
}

Compilation_unit::Compilation_unit(const Compilation_unit& other)
    : VSDK::Interface_impl<VSDK::ICompilation_unit>(), SERIAL::Serializable(),
      m_services(other.m_services)
{
    // The services are copied in the initializer list because the assignment does not carry them
    // over. The members must be set before the assignment runs, since it first frees the tree that
    // m_root points at.
    init_members();
    *this = other;
}

void Compilation_unit::delete_shader_decls()
{
    // The unit owns these records. The function types that a record's scene data usage lists are
    // let go before the record itself is deleted.
    for (Shader_decl* declaration : m_shader_decls) {
        declaration->scene_data_usage.release_types();
        delete declaration;
    }
    m_shader_decls.clear();
}

Compilation_unit& Compilation_unit::operator=(const Compilation_unit& other)
{
    // Self-assignment has to stop here, because the steps below free this unit's tree before
    // reading the other one's.
    if (this == &other)
        return *this;
    delete_shader_decls();
    // A fresh cache replaces the old one, since a kept description points at nodes of the tree
    // deleted just below and is recognised by the addresses of list cells.
    m_entered = std::make_unique<Entered_cache>();
    m_global_declarations.clear();
    if (m_root)
        m_root->delete_tree();
    m_root = nullptr;

    // One helper serves the whole copy and maps each original node to its copy. The global
    // declarations and shader records copied later pass through it too, so they refer to nodes
    // inside the new tree and not to second copies of them.
    Copy_helper helper;
    if (other.m_root) {
        other.m_root->copy(&helper, &m_root);
        helper[other.m_root] = m_root;
        // The copied root must name this unit as its owner, not the unit it was copied from.
        m_root->set_compilation_unit(this);
    }
    for (St_node_list::Cell* cell = other.m_global_declarations.get_first(); cell;
         cell = cell->next)
        m_global_declarations.append(copy_through(&helper, cell->node));
    for (const Shader_decl* declaration : other.m_shader_decls) {
        Shader_decl* made = nullptr;
        declaration->copy(&helper, &made);
        m_shader_decls.push_back(made);
    }

    // State usage and the map of function definitions are emptied, not copied: the definitions are
    // bare node pointers, which here would point into the tree just deleted, and in the other unit
    // point into that unit's tree.
    for (auto& usage : m_global_function_state_usage)
        usage.second.scene_data.release_types();
    m_global_function_state_usage.clear();
    m_global_functions.clear();

    m_declaring_const = other.m_declaring_const;
    m_rules = other.m_rules;
    m_switch_stack = other.m_switch_stack;
    m_current_class = other.m_current_class;
    m_current_function = other.m_current_function;
    m_current_return_type = other.m_current_return_type;
    m_loop_depth = other.m_loop_depth;
    m_type_name_map = other.m_type_name_map;
    // Every import entry holds a reference on its unit.
    for (const Module_import_decl& import : other.m_imports)
        if (import.unit)
            import.unit->reference();
    // An import entry holds a bare pointer, so assigning the vector counts nothing. The loop above
    // has already taken a reference for each entry about to be copied, and this call gives back
    // those of the entries being replaced.
    release_imports();
    m_imports = other.m_imports;
    m_type_definitions = other.m_type_definitions;
    m_enum_types = other.m_enum_types;
    m_enum_values = other.m_enum_values;
    // The value list works with a separate enumeration list by address. It is pointed at this
    // unit's own list again after the assignment, so that it cannot depend on the other unit's
    // lifetime.
    m_enum_values.set_enum_types(&m_enum_types);
    m_instance_types = other.m_instance_types;
    m_environment = other.m_environment;
    // The library tree is shared, not copied: the copied environment's declarations point into it,
    // and the shared pointer frees it when the last unit holding it goes.
    m_stdlib_declarations = other.m_stdlib_declarations;
    m_has_environment = other.m_has_environment;
    m_messages = other.m_messages;
    m_errors = other.m_errors;
    m_debug_probe = other.m_debug_probe;
    m_debug_line = other.m_debug_line;
    m_debug_variable = other.m_debug_variable;
    m_debug_value = other.m_debug_value;
    m_debug_file = other.m_debug_file;
    m_debug_type = other.m_debug_type;
    m_debug_flags = other.m_debug_flags;
    m_obfuscation_counter = other.m_obfuscation_counter;
    m_obfuscation_scopes = other.m_obfuscation_scopes;
    m_text_a = other.m_text_a;
    m_text_b = other.m_text_b;
    m_extra_type = nullptr;
    m_extra_value = other.m_extra_value;
    m_dependencies = other.m_dependencies;
    return *this;
}

void Compilation_unit::release_imports()
{
    // The list is emptied by the swap before any reference is dropped. A release may destroy a
    // unit and run further code, which then finds m_imports already empty and cannot release an
    // entry twice.
    std::vector<Module_import_decl> imports;
    imports.swap(m_imports);
    for (const Module_import_decl& import : imports)
        if (import.unit)
            import.unit->release();
}

Compilation_unit::~Compilation_unit()
{
    // Members with destructors clean up after this body, so what is handled here is what they
    // would not free: import references, the tree, the shader records and the reference on the
    // precompiled source.
    release_imports();
    m_messages.clear();
    m_errors.clear();
    if (m_root)
        m_root->delete_tree();
    m_root = nullptr;
    delete_shader_decls();
    for (auto& usage : m_global_function_state_usage)
        usage.second.scene_data.release_types();
    if (m_precompiled_source)
        m_precompiled_source->remove_reference(nullptr);
}

SERIAL::Serializable* Compilation_unit::factory()
{
    return new Compilation_unit;
}

VSDK::Interface* Compilation_unit::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    // The caller receives a reference of its own and has to release it. An unknown id returns null
    // and leaves the count unchanged.
    reference();
    return static_cast<VSDK::ICompilation_unit*>(this);
}

// ---------------------------------------------------------------------------------------------
// Declarations and scopes

IType* Compilation_unit::get_node_type(const St_node* node) const
{
    // A null node gives null, so callers may pass an absent child directly.
    return node ? m_instance_types.get(node->get_user_value()) : nullptr;
}

namespace {

void report(Compilation_unit* unit, const St_node* node, int code, const char* name)
{
    unit->log_error(Compiler_error(node, static_cast<Compiler_error::Error_code>(code), name,
                                   static_cast<const char*>(nullptr)));
}

// Functions and methods alike become the scope's last function, which later parameter
// declarations take as their owner.
Declaration* declare_callable(Environment::Scope* scope, St_node* node, const char* name,
                              IType* type, unsigned kind)
{
    if (!scope)
        return nullptr;
    Declaration* declaration = scope->declare(node, name, type);
    // The kind is added to the bits already set, so whatever flags declare() put there survive.
    declaration->m_kind |= kind;
    scope->set_last_function(declaration);
    return declaration;
}

} // namespace

Declaration* Compilation_unit::declare_function(IType* type, const char* name)
{
    // This form is for callables without a syntax node, whose type the caller supplies. The node
    // form takes the type from the node's user value, which must therefore be set beforehand.
    return declare_callable(m_environment.m_current, nullptr, name, type,
                            Declaration::KIND_FUNCTION);
}

Declaration* Compilation_unit::declare_function(St_node* node, const char* name)
{
    return declare_callable(m_environment.m_current, node, name, get_node_type(node),
                            Declaration::KIND_FUNCTION);
}

Declaration* Compilation_unit::declare_method(IType* type, const char* name)
{
    return declare_callable(m_environment.m_current, nullptr, name, type,
                            Declaration::KIND_METHOD);
}

Declaration* Compilation_unit::declare_method(St_node* node, const char* name)
{
    return declare_callable(m_environment.m_current, node, name, get_node_type(node),
                            Declaration::KIND_METHOD);
}

Declaration* Compilation_unit::declare_parameter(IType* type, const char* name)
{
    Environment::Scope* scope = m_environment.m_current;
    if (!scope)
        return nullptr;
    Declaration* declaration = scope->declare(nullptr, name, type);
    declaration->m_kind |= Declaration::KIND_PARAMETER;
    // A parameter lives in the scope pushed for its callable, so the owner is the last function
    // declared in the parent scope. Without a parent or such a function the parameter is still
    // declared, but belongs to no signature.
    Declaration* owner = scope->get_parent() ? scope->get_parent()->get_last_function() : nullptr;
    if (owner) {
        declaration->m_owner = owner;
        // The position is the list's size before the append, so it counts from 0: for f(a, b), a
        // gets 0 and b gets 1. Parameters must therefore be declared in source order.
        declaration->m_position = static_cast<int>(owner->m_parameters.size());
        owner->m_parameters.push_back(declaration);
        scope->get_parent()->forget_name(owner->source_name());
    }
    return declaration;
}

Declaration* Compilation_unit::declare_parameter(St_node* node, const char* name)
{
    // Only the current scope is asked, so a parameter may carry a name used further out. A
    // duplicate is reported and yields null, and the first declaration stays as it is.
    if (m_environment.find_declaration_at_current_scope(name)) {
        report(this, node, Compiler_error::REDEFINED_PARAMETER, name);
        return nullptr;
    }
    return m_environment.declare_parameter(node, name, get_node_type(node));
}

Declaration* Compilation_unit::declare_checked(St_node* node, const char* name, unsigned kind)
{
    Environment::Scope* scope = m_environment.m_current;
    if (!scope)
        return nullptr;
    // The common path for locals, members, inputs and outputs. A name already in this scope is
    // reported at the new node and yields null; a missing scope yields null without any message,
    // so callers have to test the result in both cases.
    if (m_environment.find_declaration_at_current_scope(name)) {
        report(this, node, Compiler_error::REDEFINED_VARIABLE, name);
        return nullptr;
    }
    Declaration* declaration = scope->declare(node, name, get_node_type(node));
    declaration->m_kind |= kind;
    return declaration;
}

Declaration* Compilation_unit::declare_local(St_node* node, const char* name)
{
    return declare_checked(node, name, Declaration::KIND_LOCAL);
}

Declaration* Compilation_unit::declare_state_var(St_node* node, const char* name)
{
    // State variables carry the same kind as locals, so code that looks at the kind alone cannot
    // tell the two apart.
    return declare_checked(node, name, Declaration::KIND_LOCAL);
}

Declaration* Compilation_unit::declare_member(St_node* node, const char* name, bool is_const)
{
    return declare_checked(node, name,
                           Declaration::KIND_MEMBER | (is_const ? Declaration::KIND_CONST : 0u));
}

Declaration* Compilation_unit::declare_output(St_node* node, const char* name)
{
    return declare_checked(node, name, Declaration::KIND_OUTPUT);
}

Declaration* Compilation_unit::declare_input(St_node* node, const char* name, bool is_const)
{
    return declare_checked(node, name,
                           Declaration::KIND_INPUT | (is_const ? Declaration::KIND_CONST : 0u));
}

bool Compilation_unit::define_function(IType* type, const char* name)
{
    // The scope decides whether the definition is accepted. A refusal and a missing scope end the
    // same way, with one logged error and false, so the caller need not report anything itself.
    Environment::Scope* scope = m_environment.m_current;
    if (scope && scope->define_function(nullptr, name, type))
        return true;
    report(this, nullptr, Compiler_error::REDEFINED_FUNCTION, name);
    return false;
}

bool Compilation_unit::define_function(St_node* node, const char* name)
{
    Environment::Scope* scope = m_environment.m_current;
    if (scope && scope->define_function(node, name, get_node_type(node)))
        return true;
    report(this, node, Compiler_error::REDEFINED_FUNCTION, name);
    return false;
}

bool Compilation_unit::define_method(St_node* node, const char* name)
{
    Environment::Scope* scope = m_environment.m_current;
    if (scope && scope->define_method(node, name))
        return true;
    report(this, node, Compiler_error::REDEFINED_METHOD, name);
    return false;
}

template <typename Search>
Declaration* Compilation_unit::search_with_imports(const Search& search) const
{
    // Imports are searched with an explicit stack: a unit importing itself, directly or
    // through others, must not send the search round for ever.
    if (Declaration* found = search(this))
        return found;
    // A compile imports the standard unit, which imports nothing: when no import imports
    // anything, the walk below visits the imports in their order, each once and this unit
    // never, which this does without the walk's two lists for every call and operator.
    const bool flat = std::none_of(m_imports.begin(), m_imports.end(), [this](const Module_import_decl& import) {
        // An entry importing this very unit does not count against the short path, although this
        // unit has imports, because the loop below skips it.
        return import.unit && import.unit != this && !import.unit->m_imports.empty();
    });
    if (flat) {
        for (size_t k = 0; k < m_imports.size(); ++k) {
            const Compilation_unit* import = m_imports[k].unit;
            if (!import || import == this)
                continue;
            // Entries before this one are scanned for the same unit, so a repeat is searched once:
            // with imports A, B, A the third entry is passed over. The scan is quadratic, which
            // suits short import lists.
            const auto earlier = m_imports.begin() + static_cast<std::ptrdiff_t>(k);
            if (std::any_of(m_imports.begin(), earlier, [import](const Module_import_decl& other) {
                    return other.unit == import;
                }))
                continue;
            if (Declaration* found = search(import))
                return found;
        }
        return nullptr;
    }
    // Depth first in import order: each unit's own environment, then its imports.
    std::vector<const Compilation_unit*> visited(1, this);
    // Each entry pairs a unit with the position of its next import to try. If this unit imports A
    // and B, and A also imports B, the order is this, A, B; the walk later meets B again in this
    // unit's list and skips it as visited.
    std::vector<std::pair<const Compilation_unit*, size_t>> stack;
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->m_imports.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before the push at the end of the loop, which may reallocate the
        // stack and leave `top` dangling. Coming back to this unit then resumes with the import
        // after the one just explored.
        const Compilation_unit* import = top.first->m_imports[top.second++].unit;
        if (!import || std::find(visited.begin(), visited.end(), import) != visited.end())
            continue;
        visited.push_back(import);
        if (Declaration* found = search(import))
            return found;
        stack.emplace_back(import, 0);
    }
    return nullptr;
}

Declaration* Compilation_unit::find_declaration(const char* name) const
{
    return search_with_imports([name](const Compilation_unit* unit) {
        return unit->m_environment.find_declaration(name);
    });
}

Declaration* Compilation_unit::find_declaration(const char* name,
                                                const std::vector<const IType*>& argument_types) const
{
    // The ambiguity flag is dropped here, so a caller that must report ambiguous calls needs the
    // longer overload.
    bool ambiguous = false;
    return find_declaration(name, argument_types, ambiguous, nullptr);
}

Declaration* Compilation_unit::find_declaration(const char* name,
                                                const std::vector<const IType*>& argument_types,
                                                bool& ambiguous,
                                                std::vector<Declaration*>* candidates) const
{
    // An assignment between arrays of one element type (the left unsized, or both of one
    // size) uses the element type's operator, wherever that operator is declared.
    std::vector<const IType*> element_pair;
    // Both argument types must be present, because the loop below dereferences them at once.
    if (name && std::strcmp(name, "operator=") == 0 && argument_types.size() == 2 &&
        argument_types[0] && argument_types[1]) {
        const IType* a = argument_types[0];
        const IType* b = argument_types[1];
        // Each round strips one array level from both sides. Assigning float[4] to float[] ends
        // with the pair float, float; assigning float[4] to float[3] breaks off at the size check
        // and leaves the pair empty, so only the plain search runs. Aliases are stripped from the
        // element types so that the next round sees the type beneath.
        for (;;) {
            if (a->is_array() && b->is_array()) {
                const VSDK::IType_array* left = a->as_array();
                const VSDK::IType_array* right = b->as_array();
                if (left->is_sized() &&
                    (!right->is_sized() || right->get_size() != left->get_size()))
                    break;
                a = VSDK::skip_type_alias(left->get_element_type());
                b = VSDK::skip_type_alias(right->get_element_type());
                if (!a || !b)
                    break;
                continue;
            }
            // Types equal as they stand ask what the plain search below asks: no second search.
            if (a->equals(b) && (a != argument_types[0] || b != argument_types[1]))
                element_pair = {a, b};
            break;
        }
    }
    // Within each unit the element pair is tried before the arguments as given, and both before
    // the search moves on to the next unit. A plain match in an earlier unit therefore wins over
    // an element match in a later one.
    auto search = [&](const Compilation_unit* unit) -> Declaration* {
        if (!element_pair.empty())
            if (Declaration* found = unit->m_environment.find_declaration(name, element_pair,
                                                                          ambiguous, candidates))
                return found;
        return unit->m_environment.find_declaration(name, argument_types, ambiguous, candidates);
    };
    return search_with_imports(search);
}

IType* Compilation_unit::lookup_base_type(const char* name, bool convert) const
{
    // The unit's own type definitions come first and so hide a built-in type of the same name.
    // Conversion applies to the built-in lookup alone; the unit's types are looked up by the name
    // exactly as given.
    if (IType* found = m_type_definitions.lookup(name))
        return found;
    if (!mod_syntax_tree || !name)
        return nullptr;
    return mod_syntax_tree->lookup_builtin_type(
        convert ? mod_syntax_tree->convert_name_to_qv_parser_name(name) : name);
}

Declaration* Compilation_unit::adopt_declaration(std::unique_ptr<Declaration> declaration)
{
    m_adopted_declarations.push_back(std::move(declaration));
    // The vector holds pointers, so the returned address stays valid when later additions make the
    // vector grow.
    return m_adopted_declarations.back().get();
}

void Compilation_unit::keep_stdlib_declarations(St_node* declarations)
{
    // The tree is freed through delete_tree(), hence the custom deleter. Null leaves a tree kept
    // earlier in place.
    if (declarations)
        m_stdlib_declarations.reset(declarations, [](St_node* tree) { tree->delete_tree(); });
}

std::shared_ptr<const Compilation_unit::Entered_functions> Compilation_unit::entered_functions(
    const std::function<bool(const St_node_list&, Entered_functions&)>& make, bool at_first_ask) const
{
    // The lock is held while `make` runs, so a second thread asking meanwhile waits for the
    // finished description and does not build its own. `make` must not call back into this method
    // on the same unit, as the mutex is not recursive.
    std::lock_guard<std::mutex> hold(m_entered->lock);
    Entered_cache& cache = *m_entered;
    // The list is recognised by its first cell, last cell and count. Appending a declaration
    // changes these and causes a rebuild; changing a node inside the list without altering them
    // does not.
    const bool same = cache.made && cache.first == m_global_declarations.get_first() &&
                      cache.last == m_global_declarations.get_last() &&
                      cache.count == m_global_declarations.get_count();
    // A host that compiles once (a build step) walks as before: the description pays from
    // the second compile on.
    if (!same && !cache.asked_once && !at_first_ask) {
        cache.asked_once = true;
        return nullptr;
    }
    if (!same) {
        auto functions = std::make_shared<Entered_functions>();
        // A failed `make` is remembered as null with `made` set, so it is not tried again until
        // the list changes. With default arguments the first call returns null, the second builds,
        // and the third returns the kept result.
        cache.functions = make(m_global_declarations, *functions) ? std::move(functions) : nullptr;
        cache.made = true;
        cache.first = m_global_declarations.get_first();
        cache.last = m_global_declarations.get_last();
        cache.count = m_global_declarations.get_count();
    }
    // The caller shares ownership, so its description outlives a later rebuild of the cache.
    return cache.functions;
}

int Compilation_unit::add_inst_type(const char* name)
{
    // Looking the name up first keeps one index per type name, so nodes of the same type share a
    // user value. A name that is in neither the instance types nor the known base types gives -1.
    const int index = m_instance_types.lookup_index(name);
    if (index >= 0)
        return index;
    IType* type = lookup_base_type(name, false);
    return type ? m_instance_types.add(type) : -1;
}

// ---------------------------------------------------------------------------------------------
// Messages

void Compilation_unit::log_error(const Compiler_error& error)
{
    // Errors go into both lists: m_messages keeps everything in the order logged, while m_errors
    // alone decides has_errors(). Warnings and notes go into the first list and so do not make the
    // unit fail.
    m_messages.push_back(error);
    m_errors.push_back(error);
}

void Compilation_unit::log_warning(const Compiler_error& error)
{
    // The severity is set on a copy, so the same error object can be logged again at another
    // level.
    Compiler_error copy(error);
    copy.severity = Compiler_error::WARNING;
    m_messages.push_back(copy);
}

void Compilation_unit::log_note(const Compiler_error& error)
{
    Compiler_error copy(error);
    copy.severity = Compiler_error::NOTE;
    m_messages.push_back(copy);
}

// ---------------------------------------------------------------------------------------------
// Imports, dependencies and accessors

void Compilation_unit::add_import_decl(const char* name, const Compilation_unit* unit)
{
    // The unit is kept by its own reference: a module cache that drops it later leaves it alive.
    Compilation_unit* held = const_cast<Compilation_unit*>(unit);
    // The count is raised before the entry is stored, to match the release in release_imports(). A
    // null unit is allowed and records the name alone, which is why users of the list test the
    // pointer.
    if (held)
        held->reference();
    m_imports.push_back(Module_import_decl{name ? name : "", held});
}

const char* Compilation_unit::get_import_file_name(int index) const
{
    if (index < 0 || index >= get_import_count())
        return nullptr;
    return m_imports[static_cast<size_t>(index)].name.c_str();
}

VSDK::ICompilation_unit* Compilation_unit::get_import_compilation_unit(int index) const
{
    VSDK::check_global_vsdk_lock();
    if (index < 0 || index >= get_import_count())
        return nullptr;
    Compilation_unit* unit = m_imports[static_cast<size_t>(index)].unit;
    // The reference added here belongs to the caller, separate from the one the import entry
    // holds.
    if (unit)
        unit->reference();
    return unit;
}

void Compilation_unit::add_dependency(const char* file)
{
    // Null and empty names are ignored, and the set drops repeats, so a file included twice is
    // listed once.
    if (file && *file)
        m_dependencies.insert(file);
}

const char* Compilation_unit::get_dependency(int index) const
{
    if (index < 0 || index >= get_dependency_count())
        return nullptr;
    // Indexes follow the set's sorted order, not the order of adding, so a later add_dependency()
    // can shift them. Each call walks from the start.
    auto it = m_dependencies.begin();
    std::advance(it, index);
    return it->c_str();
}

const char* Compilation_unit::get_type_definition_name(int index) const
{
    const IType* type = m_type_definitions.get(index);
    return type ? type->get_name() : nullptr;
}

IType* Compilation_unit::get_type_definition_type(int index) const
{
    return m_type_definitions.get(index);
}

VSDK::ISyntax_tree* Compilation_unit::get_global_declaration_syntax_tree(int index)
{
    VSDK::check_global_vsdk_lock();
    St_node* node = m_global_declarations.get(index);
    // The node is tied to this unit before it leaves, so that a holder of the bare interface can
    // get from the node back to its unit.
    if (node)
        node->set_compilation_unit(this);
    return node;
}

const char* Compilation_unit::get_shader_name(int index) const
{
    const Shader_decl* declaration = get_shader_decl(index);
    return declaration ? declaration->get_shader_name() : nullptr;
}

VSDK::ISyntax_tree* Compilation_unit::get_shader_syntax_tree(int index)
{
    VSDK::check_global_vsdk_lock();
    Shader_decl* declaration = get_shader_decl(index);
    if (!declaration || !declaration->class_node)
        return nullptr;
    declaration->class_node->set_compilation_unit(this);
    return declaration->class_node;
}

VSDK::ISyntax_tree* Compilation_unit::create_node(Ist::Node_type type)
{
    VSDK::check_global_vsdk_lock();
    // The new node is not attached to the unit's tree; the caller has to place it or dispose of
    // it.
    St_node* node = new St_node(type, static_cast<const char*>(nullptr), "");
    node->set_compilation_unit(this);
    return node;
}

VSDK::Interface* Compilation_unit::generate_shader(const char* language,
                                                   VSDK::ICompiler_options* options)
{
    VSDK::check_global_vsdk_lock();
    COMPILER::Generated_shader* shader = compiler().generate_shader(this, language, options);
    return shader ? new VSDK::Generated_shader_wrapper(shader) : nullptr;
}

VSDK::Interface* Compilation_unit::create_class(const char* shader)
{
    VSDK::check_global_vsdk_lock();
    if (!get_shader_decl(shader))
        return nullptr;
    // The precompiled source is made on the first request and shared by every class created from
    // this unit afterwards. The reference taken here is the unit's own, and the destructor gives
    // it back.
    if (!m_precompiled_source) {
        m_precompiled_source = new COMPILER::Precompiled_src_code(this);
        m_precompiled_source->add_reference(nullptr);
    }
    COMPILER::Kvd_node_class* node_class =
        new COMPILER::Kvd_node_class(m_precompiled_source, shader);
    const Shader_decl* declaration = get_shader_decl(shader);
    const char* file = declaration->class_node ? declaration->class_node->get_file() : nullptr;
    if (file)
        node_class->set_file_name(file);
    VSDK::Kvd_node_class_wrapper* wrapper = new VSDK::Kvd_node_class_wrapper(node_class);
    // The creating reference is dropped only once the wrapper has been built around the class;
    // released any earlier, the class could be destroyed before the wrapper got hold of it.
    node_class->release();
    return wrapper;
}

void Compilation_unit::print_tree() const
{
    if (m_root)
        m_root->print_tree(0);
}

// ---------------------------------------------------------------------------------------------
// Parameter records

void Compilation_unit::node_decl_list_to_parameter_decl_list(const St_node_list& declarations,
                                                             CONT::Array<Parameter_decl>* result,
                                                             bool convert)
{
    // One record is appended per declarator, so a declaration such as "uniform float a, b" yields
    // two that share type and modifier. A type that cannot be resolved ends the whole conversion,
    // with the records already appended left in the result.
    for (St_node_list::Cell* cell = declarations.get_first(); cell; cell = cell->next) {
        St_node* node = cell->node;
        St_node* specifiers = node ? node->get_child(Ist::VARIABLE_SPECIFIERS) : nullptr;
        const std::string type_name = unit_type_name(unit_type_child(specifiers));
        IType* base = type_name.empty() ? nullptr : lookup_base_type(type_name.c_str(), convert);
        if (!base)
            return;

        bool is_const = false;
        bool is_uniform = false;
        IType* declared = base;
        // Tells whether this method owns a reference on `declared`. The base type is borrowed from
        // the lookup and must not be released, whereas the alias made for a modifier comes with a
        // reference to give back.
        bool holds_declared = false;
        const St_node* modifier = specifiers->get_child(Ist::TYPE_MODIFIER);
        if (modifier) {
            const char* text = node_text(modifier);
            // The flags exclude each other, as they compare the same text. Any other modifier
            // still produces an alias, with no modifier bits set.
            is_const = text && std::strcmp(text, "const") == 0;
            is_uniform = text && std::strcmp(text, "uniform") == 0;
            unsigned modifiers = 0;
            if (is_const)
                modifiers = VSDK::IType_alias::MODIFIER_CONST;
            else if (is_uniform)
                modifiers = VSDK::IType_alias::MODIFIER_UNIFORM;
            declared = VSDK::Type_alias::get_instance(base, base->get_name(), modifiers);
            holds_declared = true;
        }

        const St_node* names = node->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
             declarator = declarator->get_sibling()) {
            Parameter_decl record;
            const St_node* dimension = declarator->get_child(Ist::ARRAY_DIMENSION);
            St_node* first = declarator->get_first_child();
            // The first child counts as the default value only if it is an expression, since
            // dimensions, external names and annotations are children as well. The record points
            // into the tree and does not own the node.
            record.default_value = first && first->is_expression_node() ? first : nullptr;
            if (dimension) {
                const St_node* size_node = dimension->get_first_child();
                // Both an empty dimension and one whose size is not a literal give -1: "a[3]"
                // makes an array of 3, while "a[]" makes one of size -1.
                const int size =
                    size_node && size_node->is_literal_node() ? size_node->parse_to_int() : -1;
                VSDK::Type_array* array = VSDK::Type_array::get_instance(declared, size);
                record.type = array;
            } else {
                record.type = declared;
                // Every record ends up with one reference on its type. An array brings its own
                // from get_instance(), so a plain type needs one added here, once per declarator.
                declared->reference();
            }
            record.name = text_of(declarator);
            const St_node* external = declarator->get_child(Ist::EXTERNAL_NAME);
            if (external && node_text(external))
                record.external_name = node_text(external);
            record.annotations = declarator->get_child(Ist::ANNOTATION_BLOCK);
            record.is_const = is_const;
            record.is_uniform = is_uniform;
            result->append(record);
        }
        // The alias's first reference is returned after the last declarator. The records keep
        // theirs, so the alias lives on as long as a record needs it, and goes at once if there
        // were no declarators.
        if (holds_declared)
            declared->release();
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
