/*
 * Prints a syntax tree depth first with a stack of its own in place of recursion, so the depth of
 * a tree is bounded by memory and not by the call stack. Each entry pairs a node with a flag for
 * the first child, which decides whether a blank goes in front.
 */
#include "compiler/back_gl/testing/gl_tree_text.h"

#include <vector>

namespace QV {
namespace GEN_GL {
namespace TESTING {

using SYNTAX_TREE::St_node;

std::string tree_text(const St_node* root, const std::function<std::string(int)>& type_name)
{
    if (!root)
        return "null";
    std::string text;
    // Entries are nodes to open, or null for a closing parenthesis.
    std::vector<std::pair<const St_node*, bool>> pending{{root, true}};
    while (!pending.empty()) {
        const St_node* node = pending.back().first;
        const bool first = pending.back().second;
        pending.pop_back();
        if (!node) {
            text += ")";
            continue;
        }
        if (!first)
            text += " ";
        text += St_node::get_node_type_name(node->get_node_type());
        if (node->get_node_type() == VSDK::ISyntax_tree::STATE_VARIABLE_REFERENCE ||
            node->get_node_type() == VSDK::ISyntax_tree::STATE_FUNCTION_REFERENCE)
            text += "#" + std::to_string(node->get_int_value());
        else if (const char* data = SYNTAX_TREE::node_text(node))
            if (*data)
                text += "\"" + std::string(data) + "\"";
        if (node->get_user_value() >= 0 && type_name) {
            const std::string name = type_name(node->get_user_value());
            if (!name.empty())
                text += ":" + name;
        }
        if (!node->has_children())
            continue;
        text += "(";
        // The closing mark goes in below the children and so comes out after the last of them.
        pending.push_back({nullptr, false});
        std::vector<const St_node*> children;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            children.push_back(child);
        // Pushed from last to first, since the stack hands out the newest entry first: children B
        // and C of A print as A(B C), with only B marked as first.
        for (size_t k = children.size(); k-- > 0;)
            pending.push_back({children[k], k == 0});
    }
    return text;
}

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
