#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

namespace QV {
namespace COMPILER {

void Graph_parameter::set_display_name(const std::string& name)
{
    m_display_name = name;
    int index = find_annotation("display_name");
    if (name.empty()) {
        if (index >= 0)
            m_annotations.erase(m_annotations.begin() + index);
        return;
    }
    if (index < 0) {
        auto type = std::make_shared<Graph_type>();
        type->kind = Graph_type_kind::Struct;
        type->name = "display_name";
        type->fields.push_back({"name", Graph_type_table::builtins().find("String")});
        Graph_annotation annotation;
        annotation.type = type;
        annotation.value = make_zero_value(*type);
        m_annotations.push_back(annotation);
        index = static_cast<int>(m_annotations.size()) - 1;
    }
    Graph_value& value = m_annotations[static_cast<size_t>(index)].value;
    if (!value.elements.empty())
        value.elements[0].text = name;
}

int Graph_parameter::add_attachment(const std::string& member, Graph_node* node, const std::string& target, bool is_reference)
{
    m_attachments.push_back({member, node, target, is_reference});
    return static_cast<int>(m_attachments.size()) - 1;
}

void Graph_parameter::remove_attachment(const Graph_node* node, const std::string& target, const std::string& member)
{
    for (auto it = m_attachments.begin(); it != m_attachments.end(); ++it)
        if (it->node == node && it->target == target && it->member == member) {
            m_attachments.erase(it);
            return;
        }
}

int Graph_parameter::find_attachment_by_member(const std::string& member) const
{
    for (size_t i = 0; i < m_attachments.size(); ++i)
        if (m_attachments[i].member == member)
            return static_cast<int>(i);
    return -1;
}

int Graph_parameter::find_annotation(const std::string& name) const
{
    for (size_t i = 0; i < m_annotations.size(); ++i)
        if (m_annotations[i].type && m_annotations[i].get_name() == name)
            return static_cast<int>(i);
    return -1;
}

int Graph_parameter::parse_attachment_name(const std::string& name)
{
    int depth = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (depth == 0 && (c == '.' || c == '['))
            return static_cast<int>(i);
    }
    return -1;
}

void Graph_parameter::split_attachment_name(const std::string& name, std::string& head, std::string& member)
{
    int index = parse_attachment_name(name);
    if (index < 0) {
        head = name;
        member.clear();
        return;
    }
    head = name.substr(0, static_cast<size_t>(index));
    member = name[static_cast<size_t>(index)] == '.' ? name.substr(static_cast<size_t>(index) + 1)
                                                     : name.substr(static_cast<size_t>(index));
}

std::string Graph_parameter::join_member(const std::string& name, const std::string& member)
{
    if (member.empty())
        return name;
    return member[0] == '[' ? name + member : name + "." + member;
}

int Graph_parameter_list::get_index(const std::string& name) const
{
    if (name.empty())
        return -1;
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].get_name() == name)
            return static_cast<int>(i);
    return -1;
}

Graph_parameter* Graph_parameter_list::find(const std::string& name)
{
    int index = get_index(name);
    return index < 0 ? nullptr : &m_list[static_cast<size_t>(index)];
}

const Graph_parameter* Graph_parameter_list::find(const std::string& name) const
{
    int index = get_index(name);
    return index < 0 ? nullptr : &m_list[static_cast<size_t>(index)];
}

int Graph_parameter_list::append(const Graph_parameter& parameter)
{
    m_list.push_back(parameter);
    return static_cast<int>(m_list.size()) - 1;
}

void Graph_parameter_list::remove(const std::string& name)
{
    int index = get_index(name);
    if (index >= 0)
        m_list.erase(m_list.begin() + index);
}

Graph_node::Graph_node(Graph_node_class* node_class, const std::string& name) : m_class(node_class), m_name(name)
{
    if (!m_class)
        return;
    m_inputs = m_class->inputs();
    m_outputs = m_class->outputs();
    // A node starts with the class's defaults and annotations but none of its wiring.
    for (Graph_parameter_list* list : {&m_inputs, &m_outputs})
        for (Graph_parameter& parameter : *list) {
            parameter.attachments().clear();
            for (Graph_annotation& annotation : parameter.annotations())
                annotation.inherited = true;
        }
}

bool Graph_node::class_declares_input(const std::string& name) const
{
    return m_class && m_class->inputs().get_index(name) >= 0;
}

bool Graph_node::set_input_attachment(const std::string& attached_name, Graph_node* source,
                                      const std::string& source_name, bool is_reference,
                                      Graph_parameter_list* graph_internal_outputs)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(attached_name, head, member);
    Graph_parameter* input = m_inputs.find(head);
    if (!input)
        return false;
    std::string source_head, source_member;
    Graph_parameter::split_attachment_name(source_name, source_head, source_member);
    Graph_parameter* output = source ? source->outputs().find(source_head)
                                     : (graph_internal_outputs ? graph_internal_outputs->find(source_head) : nullptr);
    if (!output)
        return false;
    // One connection per input member.
    int existing = input->find_attachment_by_member(member);
    if (existing >= 0) {
        const Graph_attachment old = input->attachments()[static_cast<size_t>(existing)];
        input->attachments().erase(input->attachments().begin() + existing);
        if (old.node) {
            std::string old_head, old_member;
            Graph_parameter::split_attachment_name(old.target, old_head, old_member);
            if (Graph_parameter* old_output = old.node->outputs().find(old_head))
                old_output->remove_attachment(this, attached_name, old_member);
        }
    }
    input->add_attachment(member, source, source_name, is_reference);
    if (source)
        output->add_attachment(source_member, this, attached_name, is_reference);
    return true;
}

void Graph_node::remove_input_attachment(const std::string& input_name, const std::string& member)
{
    Graph_parameter* input = m_inputs.find(input_name);
    if (!input)
        return;
    int index = input->find_attachment_by_member(member);
    if (index < 0)
        return;
    const Graph_attachment old = input->attachments()[static_cast<size_t>(index)];
    input->attachments().erase(input->attachments().begin() + index);
    if (old.node) {
        std::string head, source_member;
        Graph_parameter::split_attachment_name(old.target, head, source_member);
        if (Graph_parameter* output = old.node->outputs().find(head))
            output->remove_attachment(this, Graph_parameter::join_member(input_name, member), source_member);
    }
}

Graph_node* Ambrel_node_class::add_node(std::unique_ptr<Graph_node> node)
{
    if (!node || find_node(node->get_name()))
        return nullptr;
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

Graph_node* Ambrel_node_class::find_node(const std::string& name) const
{
    for (const auto& node : m_nodes)
        if (node->get_name() == name)
            return node.get();
    return nullptr;
}

} // namespace COMPILER
} // namespace QV
