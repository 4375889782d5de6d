#include "compiler/syntax_tree/syntax_tree_module.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/vsdk/types.h"

#include <cstdio>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;

int compare_strings(const char* const& a, const char* const& b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return std::strcmp(a, b);
}

bool can_assign_param(const IType* parameter, const IType* argument)
{
    while (parameter && argument && parameter->is_array() && argument->is_array() &&
           !parameter->as_array()->is_sized()) {
        parameter = parameter->as_array()->get_element_type();
        argument = argument->as_array()->get_element_type();
    }
    parameter = VSDK::skip_type_alias(parameter);
    argument = VSDK::skip_type_alias(argument);
    if (!parameter || !argument)
        return false;
    if (parameter->is_any())
        return true;
    if ((parameter->is_enum() && argument->is_integer()) ||
        (argument->is_enum() && parameter->is_integer()))
        return true;
    return parameter->equals(argument);
}

// ---------------------------------------------------------------------------------------------
// Declaration

Declaration::Declaration(int id, const char* name, int scope_depth, St_node* node, IType* type)
    : m_id(id), m_name(std::string(name ? name : "") + "_" + std::to_string(id)),
      m_source_name(name ? name : ""), m_scope_depth(scope_depth), m_node(node), m_type(type),
      m_kind(0), m_size(0), m_owner(nullptr), m_position(0)
{
    if (m_type)
        m_type->reference();
}

Declaration::Declaration(const Declaration& other)
    : m_id(other.m_id), m_name(other.m_name), m_source_name(other.m_source_name),
      m_scope_depth(other.m_scope_depth), m_node(other.m_node), m_type(other.m_type),
      m_kind(other.m_kind), m_size(other.m_size), m_owner(other.m_owner),
      m_position(other.m_position), m_parameters(other.m_parameters)
{
    if (m_type)
        m_type->reference();
}

Declaration::~Declaration()
{
    if (m_type)
        m_type->release();
}

void Declaration::dump(int depth) const
{
    if (!LOG::mod_log)
        return;
    LOG::mod_log->info(SYSTEM::M_SYNT, LOG::ILogger::COMP, "%*s%s kind 0x%x type %s", depth * 2,
                       "", m_name.c_str(), m_kind, m_type ? m_type->get_name() : "-");
}

// ---------------------------------------------------------------------------------------------
// Environment

Environment::Scope::Scope(Scope* parent, const St_node* node, int depth, int* next_id)
    : m_parent(parent), m_node(node), m_depth(depth), m_next_id(next_id), m_last_function(nullptr)
{
}

Declaration* Environment::Scope::declare(St_node* node, const char* name, IType* type)
{
    Declaration* declaration = new Declaration((*m_next_id)++, name, m_depth, node, type);
    m_declarations.emplace_back(declaration);
    m_names.emplace(declaration->m_source_name, declaration);
    return declaration;
}

bool Environment::Scope::define_function(St_node* node, const char* name, IType* type)
{
    (void)node;
    const std::string key = name ? name : "";
    for (const auto& defined : m_defined_functions)
        if (defined.first == key &&
            (defined.second == type || (defined.second && defined.second->equals(type))))
            return false;
    m_defined_functions.emplace_back(key, type);
    return true;
}

bool Environment::Scope::define_method(St_node* node, const char* name)
{
    (void)node;
    const std::string key = name ? name : "";
    for (const auto& defined : m_defined_methods)
        if (defined == key)
            return false;
    m_defined_methods.push_back(key);
    return true;
}

std::vector<Declaration*> Environment::Scope::find(const char* name) const
{
    std::vector<Declaration*> found;
    if (!name)
        return found;
    auto range = m_names.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second);
    return found;
}

Environment::Environment() : m_current(nullptr), m_next_id(0)
{
    m_scopes.emplace_back(new Scope(nullptr, nullptr, 0, &m_next_id));
    m_current = m_scopes.back().get();
}

Environment::Environment(const Environment& other) : m_current(nullptr), m_next_id(0)
{
    copy_from(other);
}

Environment& Environment::operator=(const Environment& other)
{
    if (this != &other) {
        m_scopes.clear();
        copy_from(other);
    }
    return *this;
}

Environment::~Environment() {}

void Environment::copy_from(const Environment& other)
{
    m_next_id = other.m_next_id;
    std::map<const Scope*, Scope*> scopes;
    std::map<const Declaration*, Declaration*> declarations;
    for (const auto& source : other.m_scopes) {
        Scope* scope = new Scope(nullptr, source->m_node, source->m_depth, &m_next_id);
        scope->m_defined_functions = source->m_defined_functions;
        scope->m_defined_methods = source->m_defined_methods;
        for (const auto& declaration : source->m_declarations) {
            Declaration* copied = new Declaration(*declaration);
            scope->m_declarations.emplace_back(copied);
            scope->m_names.emplace(copied->m_source_name, copied);
            declarations[declaration.get()] = copied;
        }
        scopes[source.get()] = scope;
        m_scopes.emplace_back(scope);
    }
    auto map_declaration = [&declarations](Declaration* d) -> Declaration* {
        auto found = declarations.find(d);
        return found == declarations.end() ? d : found->second;
    };
    for (const auto& source : other.m_scopes) {
        Scope* scope = scopes[source.get()];
        scope->m_parent = source->m_parent ? scopes[source->m_parent] : nullptr;
        scope->m_last_function = source->m_last_function ? map_declaration(source->m_last_function)
                                                         : nullptr;
        for (const auto& declaration : scope->m_declarations) {
            if (declaration->m_owner)
                declaration->m_owner = map_declaration(declaration->m_owner);
            for (Declaration*& parameter : declaration->m_parameters)
                parameter = map_declaration(parameter);
        }
    }
    m_current = other.m_current ? scopes[other.m_current] : nullptr;
}

Environment::Scope* Environment::push_scope(const St_node* node)
{
    Scope* parent = m_current;
    m_scopes.emplace_back(new Scope(parent, node, parent ? parent->m_depth + 1 : 0, &m_next_id));
    m_current = m_scopes.back().get();
    return m_current;
}

Environment::Scope* Environment::pop_scope()
{
    if (!m_current || !m_current->m_parent)
        return nullptr;
    Scope* closed = m_current;
    m_current = closed->m_parent;
    return closed;
}

Declaration* Environment::find_declaration(const char* name) const
{
    for (const Scope* scope = m_current; scope; scope = scope->m_parent) {
        std::vector<Declaration*> found = scope->find(name);
        if (!found.empty())
            return found.back();
    }
    return nullptr;
}

namespace {

// Whether a function declaration accepts the arguments; `exact` when every parameter type
// equals its argument's.
bool accepts(const Declaration* declaration, const std::vector<const IType*>& arguments,
             bool* exact)
{
    const IType* type = VSDK::skip_type_alias(declaration->m_type);
    const VSDK::IType_function* function = type ? type->as_function() : nullptr;
    if (!function)
        return false;
    const int count = function->get_parameter_count();
    if (static_cast<size_t>(count) > arguments.size() ||
        (static_cast<size_t>(count) < arguments.size() && function->get_varargs() == 0))
        return false;
    *exact = true;
    for (int i = 0; i < count; ++i) {
        IType* parameter = nullptr;
        function->get_parameter(i, &parameter, nullptr, nullptr);
        const IType* argument = arguments[static_cast<size_t>(i)];
        if (!can_assign_param(parameter, argument))
            return false;
        if (!parameter || !parameter->equals(argument))
            *exact = false;
    }
    return true;
}

} // namespace

Declaration* Environment::find_declaration(const char* name,
                                           const std::vector<const IType*>& argument_types,
                                           bool& ambiguous,
                                           std::vector<Declaration*>* candidates) const
{
    ambiguous = false;
    for (const Scope* scope = m_current; scope; scope = scope->m_parent) {
        std::vector<Declaration*> exact_matches;
        std::vector<Declaration*> matches;
        for (Declaration* declaration : scope->find(name)) {
            bool exact = false;
            if (!accepts(declaration, argument_types, &exact))
                continue;
            (exact ? exact_matches : matches).push_back(declaration);
        }
        const std::vector<Declaration*>& chosen = exact_matches.empty() ? matches : exact_matches;
        if (chosen.empty())
            continue;
        if (candidates)
            candidates->insert(candidates->end(), chosen.begin(), chosen.end());
        if (chosen.size() == 1)
            return chosen.front();
        ambiguous = true;
        return nullptr;
    }
    return nullptr;
}

Declaration* Environment::find_declaration_at_current_scope(const char* name) const
{
    if (!m_current)
        return nullptr;
    std::vector<Declaration*> found = m_current->find(name);
    return found.empty() ? nullptr : found.back();
}

Declaration* Environment::declare_parameter(St_node* node, const char* name, IType* type)
{
    if (!m_current)
        return nullptr;
    Declaration* declaration = m_current->declare(node, name, type);
    declaration->m_kind |= Declaration::KIND_PARAMETER;
    Declaration* owner = m_current->m_parent ? m_current->m_parent->m_last_function : nullptr;
    if (owner) {
        declaration->m_owner = owner;
        declaration->m_position = static_cast<int>(owner->m_parameters.size());
        owner->m_parameters.push_back(declaration);
    }
    return declaration;
}

} // namespace SYNTAX_TREE
} // namespace QV
