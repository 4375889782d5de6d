#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <utility>
#include <vector>
#include <string>

namespace {

// The imports being compiled on this thread, outermost first. Names are compared as
// written; the depth bound also stops chains that spell one file in many ways.
class Import_guard {
public:
    explicit Import_guard(const char* name)
    {
        std::vector<std::string>& stack = active();
        m_entered = stack.size() < MAX_DEPTH;
        for (const std::string& open : stack)
            if (open == name)
                m_entered = false;
        if (m_entered)
            stack.emplace_back(name);
    }
    ~Import_guard()
    {
        if (m_entered)
            active().pop_back();
    }
    Import_guard(const Import_guard&) = delete;
    Import_guard& operator=(const Import_guard&) = delete;

    bool entered() const { return m_entered; }

private:
    static const size_t MAX_DEPTH = 64;
    static std::vector<std::string>& active()
    {
        thread_local std::vector<std::string> stack;
        return stack;
    }

    bool m_entered;
};

} // namespace

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

Tree_traverser_prepass::Tree_traverser_prepass(bool use_new_semantic, Compilation_unit* unit,
                                               bool standard)
    : m_use_new_semantic(use_new_semantic), m_unit(unit), m_standard(standard)
{
}

namespace {

bool is_shader_keyword(const char* keyword)
{
    return keyword && (std::strcmp(keyword, "shader") == 0 ||
                       std::strcmp(keyword, "technique") == 0 ||
                       std::strcmp(keyword, "brdf") == 0);
}

const char* class_name(const St_node* node)
{
    const St_node* name = node->get_child(Ist::IDENTIFIER);
    return name ? node_text(name) : nullptr;
}

const char* function_name(const St_node* definition)
{
    const St_node* declaration = definition->get_node_type() == Ist::FUNCTION_DEFINITION
                                     ? definition->get_child(Ist::FUNCTION_DECLARATION)
                                     : definition;
    return unit_function_name(declaration);
}

// Enters an enumeration declared in `scope` (null for a global one) with its members: a
// member without a value takes the previous value plus one, starting from 0.
void add_enumeration(Compilation_unit* unit, const St_node* declaration, const char* scope)
{
    const char* name = node_text(declaration);
    if (!name || unit->m_enum_types.lookup(name))
        return;
    VSDK::Type_enum* type = VSDK::Type_enum::get_instance(name);
    Enum_type* record = new Enum_type(type, scope);
    type->release();
    int next = 0;
    for (const St_node* member = declaration->get_first_child(); member;
         member = member->get_sibling()) {
        const char* member_name = node_text(member);
        if (member->get_node_type() != Ist::ENUM_MEMBER || !member_name)
            continue;
        int value = next;
        const St_node* given = member->get_first_child();
        bool negative = false;
        if (given && given->get_node_type() == Ist::UNARY_EXPRESSION) {
            negative = true;
            given = given->get_first_child();
        }
        // Only literal text is read as a number; stored trees may hold anything here.
        if (given && given->is_literal_node() && node_text(given)) {
            const int parsed = given->parse_to_int();
            value = negative ? static_cast<int>(0u - static_cast<unsigned>(parsed)) : parsed;
        }
        record->add_member(member_name, value);
        next = static_cast<int>(static_cast<unsigned>(value) + 1u);
    }
    unit->m_enum_types.add(record);
    const VSDK::IType_enum* entered = record->get_type();
    for (int i = 0; i < entered->get_value_count(); ++i) {
        const char* member = nullptr;
        entered->get_value(i, &member, nullptr);
        if (scope)
            unit->m_enum_values.add((std::string(scope) + "::" + member).c_str(), record);
        else
            unit->m_enum_values.add(member, record);
    }
}

// Enters the new name of a typedef as an alias of the named type, when that type is known.
void add_typedef(Compilation_unit* unit, const St_node* declaration)
{
    const char* name = node_text(declaration->get_child(Ist::IDENTIFIER));
    const std::string aliased = unit_type_name(unit_type_child(declaration));
    VSDK::IType* base = aliased.empty() ? nullptr : unit->lookup_base_type(aliased.c_str(), false);
    if (!name || !base || unit->m_type_definitions.lookup(name))
        return;
    VSDK::IType* alias = VSDK::Type_alias::get_instance(base, name, 0);
    unit->m_type_definitions.add(alias);
    alias->release();
}

} // namespace

void Tree_traverser_prepass::start_traverse()
{
    (void)m_use_new_semantic;
    (void)m_standard;
    St_node* root = m_unit->get_root();
    if (!root)
        return;
    std::vector<St_node*> top;
    if (root->get_node_type() == Ist::DECLARATION_LIST)
        for (St_node* child = root->get_first_child(); child; child = child->get_sibling())
            top.push_back(child);
    else
        top.push_back(root);

    for (St_node* node : top) {
        switch (node->get_node_type()) {
        case Ist::CLASS_DECLARATION:
            if (is_shader_keyword(node_text(node))) {
                traverse_class(node, nullptr);
            } else if (const char* name = class_name(node)) {
                if (!m_unit->m_type_definitions.lookup(name)) {
                    VSDK::Type_struct* type = VSDK::Type_struct::get_instance(name);
                    m_unit->m_type_definitions.add(type);
                    type->release();
                }
            }
            break;
        case Ist::FUNCTION_DECLARATION:
        case Ist::FUNCTION_DEFINITION:
        case Ist::VARIABLE_DECLARATION:
            m_unit->m_global_declarations.append(node);
            break;
        case Ist::ENUM_DECLARATION:
            add_enumeration(m_unit, node, nullptr);
            break;
        case Ist::TYPEDEF:
            add_typedef(m_unit, node);
            break;
        case Ist::IMPORT_DECLARATION: {
            const char* name = node_text(node);
            if (!name || !*name)
                break;
            // Compiling an import runs its prepass on this thread, so a module that imports
            // itself, directly or through others, would recurse without end.
            Import_guard guard(name);
            if (!guard.entered()) {
                const std::string text = std::string("import of \"") + name +
                                         "\" forms a cycle: it is already being compiled";
                m_unit->log_error(Compiler_error(node, static_cast<Compiler_error::Error_code>(58),
                                                 text.c_str(),
                                                 static_cast<const char*>(nullptr)));
                break;
            }
            std::vector<Compiler_error> errors;
            Compilation_unit* unit =
                Compilation_unit::get_compiler_services().get_compiled_module(name, &errors,
                                                                              nullptr);
            if (unit && errors.empty())
                m_unit->add_import_decl(name, unit);
            else
                m_unit->log_error(Compiler_error(
                    node, static_cast<Compiler_error::Error_code>(unit ? 57 : 29), name,
                    static_cast<const char*>(nullptr)));
            break;
        }
        default:
            break;
        }
    }
}

void Tree_traverser_prepass::traverse_class(St_node* node, Compilation_unit::Shader_decl* parent)
{
    // Nested techniques are collected with a work list: damaged input may nest them deeply.
    std::vector<std::pair<St_node*, Compilation_unit::Shader_decl*>> pending;
    pending.emplace_back(node, parent);
    while (!pending.empty()) {
        St_node* class_node = pending.back().first;
        Compilation_unit::Shader_decl* owner = pending.back().second;
        pending.pop_back();
        Compilation_unit::Shader_decl* declaration = new Compilation_unit::Shader_decl;
        declaration->class_node = class_node;
        m_unit->add_shader_decl(declaration);
        if (owner)
            owner->add_technique(declaration);
        std::vector<St_node*> nested;
        St_node* blocks = class_node->get_child(Ist::CLASS_BLOCK_LIST);
        for (St_node* block = blocks ? blocks->get_first_child() : nullptr; block;
             block = block->get_sibling()) {
            if (block->get_node_type() != Ist::CLASS_BLOCK)
                continue;
            const char* kind = node_text(block);
            const bool input = kind && std::strcmp(kind, "input") == 0;
            const bool output = kind && std::strcmp(kind, "output") == 0;
            for (St_node* member = block->get_first_child(); member;
                 member = member->get_sibling()) {
                switch (member->get_node_type()) {
                case Ist::VARIABLE_DECLARATION:
                    (input ? declaration->inputs
                           : (output ? declaration->outputs : declaration->members))
                        .append(member);
                    break;
                case Ist::FUNCTION_DEFINITION: {
                    const char* name = function_name(member);
                    if (name && std::strcmp(name, "main") == 0 && !declaration->main_method)
                        declaration->main_method = member;
                    else
                        declaration->methods.append(member);
                    break;
                }
                case Ist::FUNCTION_DECLARATION:
                    declaration->methods.append(member);
                    break;
                case Ist::CONSTRUCTOR_DEFINITION:
                case Ist::DESTRUCTOR_DEFINITION:
                    declaration->set_ctor_dtor(member);
                    break;
                case Ist::CLASS_DECLARATION:
                    if (is_shader_keyword(node_text(member)))
                        nested.push_back(member);
                    break;
                case Ist::ENUM_DECLARATION:
                    add_enumeration(m_unit, member, declaration->get_shader_name());
                    break;
                default:
                    break;
                }
            }
        }
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
            pending.emplace_back(*it, declaration);
    }
}

void Tree_traverser_semantic_pass::start_traverse()
{
    // The environment starts with the built-in declarations, once, and only for a unit
    // without errors.
    if (!m_unit->has_errors() && !m_unit->m_has_environment) {
        m_unit->build_env_state_funcs();
        m_unit->m_has_environment = true;
    }
    m_unit->compute_shader_state_usage();
}

} // namespace SYNTAX_TREE
} // namespace QV
