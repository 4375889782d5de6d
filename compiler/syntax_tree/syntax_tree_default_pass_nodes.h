// Small node operations the files of the default semantic pass share.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {
namespace PASS_NODES {

// Two texts that are both there and the same.
inline bool equals(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Takes `child` out of `parent` with its sibling link cleared, so it can move elsewhere.
inline St_node* detach(St_node* parent, St_node* child)
{
    if (!child)
        return nullptr;
    int index = 0;
    for (St_node* c = parent->get_first_child(); c; c = c->get_sibling(), ++index)
        if (c == child)
            return parent->acquire_child(index);
    return nullptr;
}

// The state-variable or state-function id a reference node holds; -1 when it holds none.
inline int id_of(const St_node* node)
{
    int id = -1;
    if (node->get_data_size() == 4 && node->get_data())
        std::memcpy(&id, node->get_data(), 4);
    return id;
}

} // namespace PASS_NODES
} // namespace SYNTAX_TREE
} // namespace QV
