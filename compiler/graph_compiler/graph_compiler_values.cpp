// Values known while compiling: what an expression over a node's inputs holds when no node
// computes it, found through the member paths attachments cover and, for an input fed from the
// interface of the enclosing packaged instance, through the instances outwards.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/syntax_tree/syntax_tree_node.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstdlib>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using COMPILER::Graph_type;
using COMPILER::Graph_type_kind;
using COMPILER::Graph_value;
using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

std::string remove_period_prefix(const std::string& text)
{
    return !text.empty() && text[0] == '.' ? text.substr(1) : text;
}

namespace {

bool has_text(const St_node* node) { return node && node->get_data_size() < 0; }

std::string join(const std::string& name, const std::string& rest)
{
    if (rest.empty() || rest[0] == '.' || rest[0] == '[')
        return name + rest;
    return name + "." + rest;
}

// The member of a value that a path of fields and indexes names, stepping through structs
// and arrays; null when a step names nothing the value holds.
const Graph_value* member_value(const Graph_type* type, const Graph_value* value, const std::string& path)
{
    size_t at = 0;
    while (type && value && at < path.size()) {
        if (path[at] == '.') {
            ++at;
            continue;
        }
        if (path[at] == '[') {
            const size_t close = path.find(']', at);
            if (type->kind != Graph_type_kind::Array || close == std::string::npos || close == at + 1)
                return nullptr;
            size_t index = 0;
            for (size_t i = at + 1; i < close; ++i) {
                if (path[i] < '0' || path[i] > '9' || index > 100000000)
                    return nullptr;
                index = index * 10 + static_cast<size_t>(path[i] - '0');
            }
            if (index >= value->elements.size())
                return nullptr;
            value = &value->elements[index];
            type = type->element.get();
            at = close + 1;
            continue;
        }
        const size_t end = path.find_first_of(".[", at);
        const std::string field = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (type->kind != Graph_type_kind::Struct)
            return nullptr;
        const int index = type->field_index(field);
        if (index < 0 || static_cast<size_t>(index) >= value->elements.size())
            return nullptr;
        value = &value->elements[static_cast<size_t>(index)];
        type = type->fields[static_cast<size_t>(index)].type.get();
        at = end == std::string::npos ? path.size() : end;
    }
    return at >= path.size() ? value : nullptr;
}

// The parameter's own value: for a struct or an array the member the path names, for any
// other type the whole value, whatever the path.
const Graph_value* own_value(const Graph_parameter& parameter, const std::string& path)
{
    if (!parameter.has_value())
        return nullptr;
    const Graph_type* type = parameter.get_type().get();
    if (type && type->is_compound() && !remove_period_prefix(path).empty())
        return member_value(type, &parameter.get_value(), remove_period_prefix(path));
    return &parameter.get_value();
}

} // namespace

const Graph_value* Graph_compiler::find_parameter_value(const Graph_node* node, const St_node* expression,
                                                        std::string suffix)
{
    // Each step goes one node inwards; an index is searched as an expression of its own,
    // which the steps of the outer expression bound.
    for (int steps = 0; node && expression && steps < 256; ++steps) {
        switch (expression->get_node_type()) {
        case Ist::VARIABLE_ID: {
            const auto* declaration = static_cast<const Declaration*>(expression->get_declaration());
            if (!declaration || declaration->is_local() || declaration->is_parameter() || !has_text(expression))
                return nullptr;
            const Graph_parameter* parameter = node->inputs().find(expression->get_data_str());
            return parameter ? resolve_parameter_value(parameter, suffix) : nullptr;
        }
        case Ist::INDEX_EXPRESSION: {
            const St_node* index = expression->get_first_child() ? expression->get_first_child()->get_sibling() : nullptr;
            long long value = -1;
            if (index && index->is_literal_node()) {
                value = index->parse_to_int();
            } else if (index && index->get_node_type() == Ist::VARIABLE_ID) {
                const Graph_value* held = find_parameter_value(node, index, std::string());
                if (!held || held->numbers.empty())
                    return nullptr;
                const double number = held->numbers[0];
                if (!(number >= -2147483648.0 && number <= 2147483647.0))
                    return nullptr;
                value = static_cast<long long>(number);
            } else {
                return nullptr;
            }
            if (value < 0)
                return nullptr;
            suffix = "[" + std::to_string(value) + "]" + suffix;
            expression = expression->get_first_child();
            break;
        }
        case Ist::SELECTION_EXPRESSION: {
            const St_node* member = expression->get_first_child() ? expression->get_first_child()->get_sibling() : nullptr;
            if (!has_text(member))
                return nullptr;
            suffix = "." + std::string(member->get_data_str()) + suffix;
            expression = expression->get_first_child();
            break;
        }
        default:
            return nullptr;
        }
    }
    return nullptr;
}

const Graph_value* Graph_compiler::resolve_parameter_value(const Graph_parameter* parameter, const std::string& whole)
{
    std::string path = remove_period_prefix(whole);
    std::string rest;
    for (;;) {
        const int at = parameter->find_attachment_by_member(remove_period_prefix(path));
        if (at >= 0) {
            const Graph_attachment& attachment = parameter->attachments()[static_cast<size_t>(at)];
            // A value a node computes is no constant.
            if (attachment.node)
                return nullptr;
            const Graph_node* owner = get_owning_ambrel_node();
            return owner ? find_parameter_value(owner, join(attachment.target, rest)) : nullptr;
        }
        if (path.empty())
            return own_value(*parameter, whole);
        const size_t cut = path.find_last_of(".[");
        const size_t from = cut == std::string::npos ? 0 : cut;
        rest = path.substr(from) + rest;
        path = path.substr(0, from);
    }
}

// Climbs through the owning instances one level per step, without recursion: the nesting
// comes from the graph.
const Graph_value* Graph_compiler::find_parameter_value(const Graph_node* node, const std::string& name_and_path)
{
    const int saved = m_depth;
    std::string wanted = name_and_path;
    const Graph_value* found = nullptr;
    for (int level = 0; node && level <= 256; ++level) {
        std::string name, member;
        Graph_parameter::split_attachment_name(wanted, name, member);
        const Graph_parameter* parameter = node->inputs().find(name);
        if (!parameter)
            break;
        const int at = parameter->find_attachment_by_member(remove_period_prefix(member));
        if (at < 0) {
            found = own_value(*parameter, member);
            break;
        }
        const Graph_attachment& attachment = parameter->attachments()[static_cast<size_t>(at)];
        if (attachment.node)
            break;
        ++m_depth;
        node = get_owning_ambrel_node();
        wanted = attachment.target;
    }
    m_depth = saved;
    return found;
}

} // namespace GRAPH_COMPILER
} // namespace QV
