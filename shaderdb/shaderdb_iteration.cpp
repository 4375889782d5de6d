/*
 * Walks the graph that function calls form through their attachments, in two ways. The iterator
 * visits each reachable function once, a node before the nodes it is attached to, and passes over
 * targets that are not functions. The ordering does the reverse: it lists a function only after
 * everything it depends on, collects the declarations alongside, and fails as a whole on a cycle,
 * an excessive depth or an unusable target. Both keep an explicit stack instead of recursing, so a
 * deep graph does not use up the call stack.
 */
#include "shaderdb/shaderdb_iteration.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_log.h"

#include <algorithm>

namespace QV {
namespace SHADERDB {

namespace {

int compare_text(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const char* text(const char* t)
{
    return t ? t : "";
}

// The targets of the attribute set's attachments in the set's order, interface ones left out.
template <class F>
void for_each_attachment(const ATTR::Attribute_set& attributes, F f)
{
    for (const auto& entry : attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const auto& attachments = attribute->get_attachments();
        for (std::uint64_t i = 0; i < attachments.size(); ++i)
            if (!attachments[i].is_interface())
                if (!f(*attribute, attachments[i]))
                    return;
    }
}

} // namespace

// Gives a total order over all four fields and returns 0 only when all of them agree. Sorting and
// the removal of duplicates both rely on that.
int Shadergraph_iterator::Link_info::compare(const Link_info& other) const
{
    if (int c = compare_text(parameter, other.parameter))
        return c;
    if (int c = compare_text(member, other.member))
        return c;
    if (target.get_uint() != other.target.get_uint())
        return target.get_uint() < other.target.get_uint() ? -1 : 1;
    return compare_text(target_output, other.target_output);
}

Shadergraph_iterator::Shadergraph_iterator(Tag root, DB::Transaction* transaction) : m_transaction(transaction)
{
    reset(root);
}

// Pushes a node with its outgoing links and makes it the current one; false if it was visited
// before. Links without a parameter name or a valid target are dropped. Sorting makes the visiting
// order independent of the order in which attachments are stored.
bool Shadergraph_iterator::traverse_parameters(const ATTR::Attribute_set& attributes, Tag tag)
{
    if (m_visited.count(tag))
        return false;
    Node_info node;
    node.tag = tag;
    for_each_attachment(attributes, [&node](const ATTR::Attribute& attribute, const ATTR::Attachment& a) {
        Link_info link{text(attribute.get_name()), text(a.get_name()), a.get_shader(), text(a.get_parameter())};
        if (!link.parameter.empty() && link.target.is_valid())
            node.links.push_back(link);
        return true;
    });
    std::sort(node.links.begin(), node.links.end(), Less_link_info());
    node.links.erase(std::unique(node.links.begin(), node.links.end(),
                                 [](const Link_info& a, const Link_info& b) { return a.compare(b) == 0; }),
                     node.links.end());
    // Marked when the node is pushed, not when it is finished, so a link leading back to a node
    // still on the stack is refused and a loop cannot trap the walk.
    m_visited.insert(tag);
    m_stack.push_back(std::move(node));
    return true;
}

bool Shadergraph_iterator::enter_node(Tag tag)
{
    // The class is checked before the element is opened as a function. A false result is no error
    // here: next() simply goes on to the following link.
    if (!tag.is_valid() || !m_transaction || m_transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return false;
    DB::Access<FUNCTION::Function> function(tag, m_transaction);
    if (!function.get_ptr())
        return false;
    return traverse_parameters(function->get_input(), tag);
}

void Shadergraph_iterator::reset(Tag root)
{
    m_stack.clear();
    m_visited.clear();
    if (!root.is_valid() || !m_transaction)
        return;
    const unsigned int class_id = m_transaction->get_class_id(root);
    // A material can only be the root; its inputs are followed like those of a function. Any root
    // that is neither leaves the stack empty, so the iteration is over at once.
    if (class_id == MATERIAL::Material::CLASS_ID) {
        DB::Access<MATERIAL::Material> material(root, m_transaction);
        if (material.get_ptr())
            traverse_parameters(material->get_input(), root);
    } else {
        enter_node(root);
    }
}

// Goes deeper first and backs up when a node has no links left. If the root links to A and B, and
// A links to C, the visits are root, A, C, B. An empty stack marks the end, and further calls
// change nothing.
void Shadergraph_iterator::next()
{
    while (!m_stack.empty()) {
        Node_info& top = m_stack.back();
        while (top.next_link < static_cast<int>(top.links.size())) {
            const Tag target = top.links[static_cast<std::size_t>(top.next_link)].target;
            ++top.next_link;
            // enter_node may grow the stack, so `top` is not used after a success.
            if (enter_node(target))
                return;
        }
        m_stack.pop_back();
    }
}

// The working lists are cleared first, so one object can order several trees in turn without
// mixing their results.
bool Order_functions_of_tree::operator()(Tag root, DB::Transaction* transaction, std::vector<Tag>* functions,
                                         std::vector<Tag>* declarations)
{
    m_functions.clear();
    m_declarations.clear();
    m_listed.clear();
    m_transaction = transaction;
    const bool ok = order(root, nullptr);
    hand_out(ok, functions, declarations);
    return ok;
}

bool Order_functions_of_tree::operator()(const ATTR::Attribute_set& attributes, DB::Transaction* transaction,
                                         std::vector<Tag>* functions, std::vector<Tag>* declarations)
{
    m_functions.clear();
    m_declarations.clear();
    m_listed.clear();
    m_transaction = transaction;
    const bool ok = order(Tag(), &attributes);
    hand_out(ok, functions, declarations);
    return ok;
}

namespace {
// One opened function whose targets are still being worked through. The targets are copied out, so
// the database access can end before the functions below are opened.
struct Frame {
    Tag tag;         // 0 for the attribute-set root
    Tag declaration; // of the function
    std::vector<Tag> targets;
    std::size_t next = 0;
};

// Repeated and invalid targets are kept on purpose: order() skips a repeat once it is listed, and
// fails on an invalid one.
std::vector<Tag> targets_of(const ATTR::Attribute_set& attributes)
{
    std::vector<Tag> targets;
    for_each_attachment(attributes, [&targets](const ATTR::Attribute&, const ATTR::Attachment& a) {
        targets.push_back(a.get_shader());
        return true;
    });
    return targets;
}
} // namespace

// Lists a function when its frame is popped, which is after all its targets. For root R with
// targets A and B, and C below A, the result is C, A, B, R.
bool Order_functions_of_tree::order(Tag root, const ATTR::Attribute_set* attributes)
{
    std::vector<Frame> stack;
    std::set<Tag> on_stack;
    // Opens a function as a new frame at the given depth; false after a warning.
    auto open = [&](Tag tag, std::size_t depth) {
        // A function still on the stack has been reached from itself, which is a cycle. One that
        // is merely shared is already listed and never gets this far.
        if (depth > static_cast<std::size_t>(MAX_DEPTH) || on_stack.count(tag)) {
            QV_SHDB_WARNING(10, "Shader tree node recursion failed");
            return false;
        }
        if (!tag.is_valid()) {
            QV_SHDB_WARNING(11, "Shader tree has invalid node");
            return false;
        }
        if (!m_transaction || m_transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID) {
            QV_SHDB_WARNING(12, "Shader tree has a non-function node");
            return false;
        }
        DB::Access<FUNCTION::Function> function(tag, m_transaction);
        if (!function.get_ptr()) {
            QV_SHDB_WARNING(12, "Shader tree has a non-function node");
            return false;
        }
        stack.push_back(Frame{tag, function->get_decl(), targets_of(function->get_input()), 0});
        on_stack.insert(tag);
        return true;
    };
    if (attributes)
        stack.push_back(Frame{Tag(), Tag(), targets_of(*attributes), 0});
    else if (!open(root, 0))
        return false;

    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.targets.size()) {
            const Tag target = top.targets[top.next++];
            if (!target.is_valid()) {
                QV_SHDB_WARNING(13, "Shader tree has invalid attachment target.");
                return false;
            }
            // A function listed already had its whole sub-tree listed before it.
            if (m_listed.count(target))
                continue;
            // Each frame below is one level: the root's targets are at depth 1.
            if (!open(target, stack.size()))
                return false;
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        // The frame of an attribute set has no function of its own, so it adds nothing to either
        // list.
        if (!done.tag.is_valid())
            continue;
        on_stack.erase(done.tag);
        if (m_listed.insert(done.tag).second)
            m_functions.push_back(done.tag);
        // Several calls may share a declaration; it is listed once, when the first of them is
        // finished.
        if (m_listed.insert(done.declaration).second)
            m_declarations.push_back(done.declaration);
    }
    return true;
}

// A failed run leaves both lists empty, so no partial order gets out. The caller may pass null for
// a list it does not need, or one vector for both.
void Order_functions_of_tree::hand_out(bool ok, std::vector<Tag>* functions, std::vector<Tag>* declarations)
{
    if (!ok) {
        if (functions)
            functions->clear();
        if (declarations)
            declarations->clear();
        return;
    }
    if (declarations)
        *declarations = m_declarations;
    if (functions && functions != declarations)
        *functions = m_functions;
    else if (functions)
        functions->insert(functions->end(), m_functions.begin(), m_functions.end());
}

bool get_shadertree_functions_in_order(Tag root, DB::Transaction* transaction, std::vector<Tag>* functions,
                                       std::vector<Tag>* declarations)
{
    Order_functions_of_tree order;
    return order(root, transaction, functions, declarations);
}

// Here the root is a bare attribute set, so only the functions attached below it are listed, not
// the element that owns the set.
bool get_shadertree_functions_in_order(const ATTR::Attribute_set& attributes, DB::Transaction* transaction,
                                       std::vector<Tag>* functions, std::vector<Tag>* declarations)
{
    Order_functions_of_tree order;
    return order(attributes, transaction, functions, declarations);
}

} // namespace SHADERDB
} // namespace QV
