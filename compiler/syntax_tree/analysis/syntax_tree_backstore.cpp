/*
 * Walks an analysed tree once, numbers the types of its nodes and turns the definitions left by
 * the earlier passes into declaration records. traverse carries the current section and scope
 * depth down the tree; visit uses the section to pick a declare method, and those methods all end
 * in declaration_of, which makes one record per definition and only adds kind bits on later calls.
 * Nodes that may refer to a function declared further on are queued, so set_pending_declarations
 * has to run after the walk. The records are handed to the unit and outlive the Backstore.
 */
#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::ISyntax_tree;
using VSDK::IType;

namespace {

// Section numbers of the walk: where a declared variable lives.
enum Section { GLOBAL = 1, INPUT = 2, OUTPUT = 3, MEMBER = 4, LOCAL = 5 };

// Follows aliases and array elements until a const modifier turns up, so an array whose element
// type is a const alias of float counts as const. The search stops at the first other type: const
// fields inside a struct do not count.
bool declared_const(const IType* type)
{
    while (type) {
        if (const VSDK::IType_alias* alias = type->as_alias()) {
            if (alias->get_type_modifiers() & VSDK::IType_alias::MODIFIER_CONST)
                return true;
            type = alias->get_aliased_type();
        } else if (const VSDK::IType_array* array = type->as_array()) {
            type = array->get_element_type();
        } else {
            return false;
        }
    }
    return false;
}

// Maps a prototype to the definition that has the body, if one is known. Prototype and body
// thereby share one declaration record.
Definition* definite(Definition* definition)
{
    if (definition && !definition->has_body() && definition->definite)
        return definition->definite;
    return definition;
}

// The keyword of a mode or block node: its symbol when the name walk set one, else its text.
std::string keyword_of(const St_node* node)
{
    if (!node)
        return std::string();
    if (node->get_symbol())
        return node->get_symbol()->name;
    const char* text = node_text(node);
    return text ? text : "";
}

// Only inputs and members ask for this bit; the records of outputs and locals do not carry
// constness.
int const_kind(bool is_const)
{
    return is_const ? static_cast<int>(Declaration::KIND_CONST) : 0;
}

} // namespace

Backstore::Backstore(Compilation_unit* unit)
    : m_unit(unit), m_scope_depth(0), m_next_id(0), m_current_function(nullptr),
      m_section(GLOBAL)
{
}

void Backstore::run(Compilation_unit* unit)
{
    if (!unit || unit->has_errors())
        return;
    Backstore backstore(unit);
    backstore.traverse(unit->get_root());
    backstore.set_pending_declarations();
}

// Resolves the queued nodes once the walk has created the records, since a call can stand before
// the node that declares its target. The queue is emptied, so a second call does nothing.
void Backstore::set_pending_declarations()
{
    for (St_node* node : m_pending_nodes) {
        Definition* definition = definite(node->get_definition());
        if (definition)
            node->set_declaration(definition->declaration);
    }
    m_pending_nodes.clear();
}

// Creates the record on the first request and returns the same one afterwards, with the new kind
// bits added to the old. A null definition yields null, which the callers pass on.
Declaration* Backstore::declaration_of(Definition* definition, unsigned kind)
{
    if (!definition)
        return nullptr;
    if (!definition->declaration) {
        // For a function the record carries the return type, not the function type.
        IType* type = definition->type;
        if (type && type->as_function())
            type = type->as_function()->get_return_type();
        // Scope numbers start at 1 because the table increments its counter before use, so 0
        // stands for a definition outside a scope.
        std::string prefix =
            std::to_string(definition->scope ? definition->scope->number : 0).substr(0, 31);
        std::unique_ptr<Declaration> record(
            new Declaration(m_next_id++, prefix.c_str(), m_scope_depth, definition->node, type));
        // Aliases are skipped only to look for an array; the record itself keeps the type as
        // declared.
        const IType* plain = type ? VSDK::skip_type_alias(type) : nullptr;
        if (plain && plain->as_array()) {
            if (plain->as_array()->is_sized())
                record->m_size = plain->as_array()->get_size();
            else
                record->m_kind |= Declaration::KIND_UNSIZED_ARRAY;
        }
        definition->declaration = m_unit->adopt_declaration(std::move(record));
    }
    definition->declaration->m_kind |= kind;
    return definition->declaration;
}

Declaration* Backstore::declare_input(Definition* definition)
{
    bool is_const = definition && declared_const(definition->type);
    return declaration_of(definition, Declaration::KIND_INPUT | const_kind(is_const));
}

Declaration* Backstore::declare_output(Definition* definition)
{
    return declaration_of(definition, Declaration::KIND_OUTPUT);
}

Declaration* Backstore::declare_member(Definition* definition)
{
    bool is_const = definition && declared_const(definition->type);
    return declaration_of(definition, Declaration::KIND_MEMBER | const_kind(is_const));
}

Declaration* Backstore::declare_local(Definition* definition)
{
    return declaration_of(definition, Declaration::KIND_LOCAL);
}

// Gives the same kind as declare_local; the two differ only in the section from which visit calls
// them.
Declaration* Backstore::declare_state_var(Definition* definition)
{
    return declaration_of(definition, Declaration::KIND_LOCAL);
}

// Also makes the record current, so that the parameters visited below this node attach to it. The
// function therefore has to be declared before its parameters.
Declaration* Backstore::declare_function(Definition* definition)
{
    Declaration* record = declaration_of(definition, Declaration::KIND_FUNCTION);
    if (record)
        m_current_function = record;
    return record;
}

Declaration* Backstore::declare_method(Definition* definition)
{
    Declaration* record = declaration_of(definition, Declaration::KIND_METHOD);
    if (record)
        m_current_function = record;
    return record;
}

Declaration* Backstore::declare_parameter(Definition* definition)
{
    Declaration* record = declaration_of(definition, Declaration::KIND_PARAMETER);
    // The owner test keeps a parameter that is declared twice for the same function from entering
    // the list twice. The position is the list length before the append: 0 for the first
    // parameter, 1 for the second.
    if (record && m_current_function && record->m_owner != m_current_function) {
        record->m_owner = m_current_function;
        record->m_position = static_cast<int>(m_current_function->m_parameters.size());
        m_current_function->m_parameters.push_back(record);
    }
    return record;
}

void Backstore::visit(St_node* node)
{
    if (IType* type = node->get_type())
        node->set_user_value(m_unit->get_instance_type_list().add(type));
    Definition* definition = node->get_definition();
    switch (node->St_node::get_node_type()) {
    case ISyntax_tree::INIT_IDENTIFIER: {
        Declaration* record = nullptr;
        switch (m_section) {
        case GLOBAL: record = declare_state_var(definition); break;
        case INPUT: record = declare_input(definition); break;
        case OUTPUT: record = declare_output(definition); break;
        case MEMBER: record = declare_member(definition); break;
        case LOCAL: record = declare_local(definition); break;
        }
        if (record)
            node->set_declaration(record);
        break;
    }
    case ISyntax_tree::FUNCTION_DECLARATION: {
        // The section still is that of the surrounding code here and decides between function and
        // method. It may change to LOCAL only afterwards, for the parameters and the body.
        Definition* body = definite(definition);
        Declaration* record = nullptr;
        if (m_section == GLOBAL)
            record = declare_function(body);
        else if (m_section >= INPUT && m_section <= LOCAL)
            record = declare_method(body);
        if (record)
            node->set_declaration(record);
        m_section = LOCAL;
        break;
    }
    case ISyntax_tree::CONSTRUCTOR_DEFINITION:
    case ISyntax_tree::DESTRUCTOR_DEFINITION:
        m_section = LOCAL;
        break;
    case ISyntax_tree::CONSTRUCTOR_DECLARATION:
    case ISyntax_tree::DESTRUCTOR_DECLARATION:
        if (Declaration* record = declare_method(definite(definition)))
            node->set_declaration(record);
        m_section = LOCAL;
        break;
    case ISyntax_tree::PARAMETER_DECLARATION:
        if (Declaration* record = declare_parameter(definition)) {
            // A missing mode node gives an empty keyword and counts as "in"; "inout" sets both
            // mode bits.
            std::string mode = keyword_of(node->get_child(ISyntax_tree::PARAMETER_MODE));
            if (mode.empty() || mode == "in")
                record->m_kind |= Declaration::KIND_MODE_IN;
            else if (mode == "out")
                record->m_kind |= Declaration::KIND_MODE_OUT;
            else if (mode == "inout")
                record->m_kind |= Declaration::KIND_MODE_IN | Declaration::KIND_MODE_OUT;
            record->m_kind |= Declaration::KIND_CONST_REFERENCE;
            node->set_declaration(record);
        }
        break;
    case ISyntax_tree::CLASS_BLOCK: {
        // Sets the section for the variables inside the block; a keyword other than these three
        // makes them locals. traverse restores the old section when the block ends.
        std::string block = keyword_of(node);
        m_section = block == "input" ? INPUT : block == "output" ? OUTPUT
                    : block == "member" ? MEMBER : LOCAL;
        break;
    }
    case ISyntax_tree::SELECTION_EXPRESSION:
        if (node->get_child(1) == ISyntax_tree::METHOD_CALL)
            m_pending_nodes.push_back(node->get_child(1));
        break;
    case ISyntax_tree::ENUM_MEMBER_REFERENCE:
    case ISyntax_tree::VARIABLE_ID:
    case ISyntax_tree::MEMBER_VARIABLE_ID:
    case ISyntax_tree::STATE_VARIABLE_REFERENCE:
        // Variables are declared before use, so the record is taken at once instead of being
        // queued.
        if (definition)
            node->set_declaration(definition->declaration);
        break;
    default:
        // The range test relies on the order of the node type enumerators: an operator kind placed
        // outside OR_EXPRESSION to POST_DECREMENT_EXPRESSION would not be queued.
        if (node->St_node::get_node_type() == ISyntax_tree::ASSIGNMENT_EXPRESSION ||
            (node->St_node::get_node_type() >= ISyntax_tree::OR_EXPRESSION &&
             node->St_node::get_node_type() <= ISyntax_tree::POST_DECREMENT_EXPRESSION) ||
            node->St_node::get_node_type() == ISyntax_tree::FUNCTION_CALL ||
            node->St_node::get_node_type() == ISyntax_tree::CONSTRUCTOR_CALL ||
            node->St_node::get_node_type() == ISyntax_tree::STATE_FUNCTION_REFERENCE)
            m_pending_nodes.push_back(node);
        break;
    }
}

void Backstore::traverse(St_node* root)
{
    // Trees nest as deep as the source does; the walk keeps its own stack.
    struct Frame {
        St_node* node;
        St_node* next_child;
        int saved_section;
        bool opened_scope;
    };
    std::vector<Frame> frames;
    auto enter = [this, &frames](St_node* node) {
        // Annotation blocks are left out with their whole subtree: no frame is pushed, so their
        // children are not visited.
        if (node->St_node::get_node_type() == ISyntax_tree::ANNOTATION_BLOCK)
            return;
        // The section is saved before visit can change it, and the depth is raised before visit,
        // so a record made for a node that opens a scope already counts that scope.
        Frame frame{node, node->get_first_child(), m_section, node->get_associated_scope() != nullptr};
        if (frame.opened_scope)
            ++m_scope_depth;
        visit(node);
        frame.next_child = node->get_first_child();
        frames.push_back(frame);
    };
    if (!root)
        return;
    enter(root);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next_child) {
            St_node* child = frame.next_child;
            // Advance before entering the child: enter may grow the vector and leave the frame
            // reference dangling.
            frame.next_child = child->get_sibling();
            enter(child);
            continue;
        }
        if (frame.opened_scope)
            --m_scope_depth;
        // Undoes what visit did to the section, so that a sibling after a class block or function
        // starts from the section of their common parent.
        m_section = frame.saved_section;
        frames.pop_back();
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
