// Type nodes of declarations: recognising them, their text, and building them from a text.
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstring>
#include <string>

namespace QV {
namespace SYNTAX_TREE {

bool St_node::is_type_node() const
{
    return m_node_type == SIMPLE_TYPE || m_node_type == NESTED_TYPE;
}

St_node* St_node::get_type_child(const St_node* node)
{
    if (!node)
        return nullptr;
    if (St_node* simple = node->get_child(SIMPLE_TYPE))
        return simple;
    return node->get_child(NESTED_TYPE);
}

namespace {

char* new_text(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

char* St_node::build_type_name() const
{
    if (m_node_type == SIMPLE_TYPE) {
        const char* data = node_text(this);
        return new_text(data ? data : "");
    }
    std::string text;
    for (const St_node* part = m_first_child; part; part = part->m_sibling) {
        if (part != m_first_child)
            text += "::";
        const char* data = node_text(part);
        text += data ? data : "";
    }
    return new_text(text);
}

St_node* St_node::create_from_type_name(const char* type_name, const char* file)
{
    std::string rest = type_name ? type_name : "";
    // Modifiers are part of the declaration, not of its type node.
    for (;;) {
        if (rest.compare(0, 6, "const ") == 0)
            rest.erase(0, 6);
        else if (rest.compare(0, 8, "uniform ") == 0)
            rest.erase(0, 8);
        else
            break;
    }
    St_node* nested = nullptr;
    St_node* last = nullptr;
    std::string part;
    const size_t length = rest.size();
    size_t i = 0;
    while (i < length) {
        if (rest[i] == ':' && i + 1 < length && rest[i + 1] == ':') {
            if (!nested)
                nested = new St_node(NESTED_TYPE, file);
            last = nested->append_child(new St_node(IDENTIFIER, file, part.c_str()), last);
            part.clear();
            i += 2;
            // The first character of a part is never a separator, so ":::" leaves a ":" in
            // the next part.
            if (i < length)
                part += rest[i++];
            continue;
        }
        part += rest[i++];
    }
    if (!nested)
        return new St_node(SIMPLE_TYPE, file, rest.c_str());
    nested->append_child(new St_node(IDENTIFIER, file, part.c_str()), last);
    return nested;
}

} // namespace SYNTAX_TREE
} // namespace QV
