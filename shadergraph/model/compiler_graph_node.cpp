/*
 * Implements the wiring of a shader graph: parameters that carry values, annotations and
 * attachments, lists that find parameters by name, and nodes that own copies of their class's
 * parameters. A name such as "color.r" is split into a head, which finds the parameter, and a
 * member, and is joined again when the record on the other end has to be found. The
 * parameter-level add and remove calls touch one end only; Graph_node keeps the two ends in step.
 * Connecting an input validates first, then writes both records, then tells the event handler, the
 * editor data and the owning graph. Copying a graph takes two steps, clone and then
 * retarget_attachments.
 */
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/model_log.h"


namespace QV {
namespace COMPILER {

// The tests run in an order where each one protects the next: the type pointer before its name,
// the field list before its first field, that field's type before its kind. The last test matters
// to set_display_name, which writes the text into the first element of the value.
bool is_display_name_annotation(const Graph_annotation& annotation)
{
    return annotation.type && annotation.type->name == "display_name" && !annotation.type->fields.empty() &&
           annotation.type->fields[0].type && annotation.type->fields[0].type->kind == Graph_type_kind::String &&
           !annotation.value.elements.empty();
}

// The name is held twice, in m_display_name and as the text of a "display_name" annotation, and
// both change here together. An empty name drops the annotation, after which get_display_name
// answers the parameter's own name.
void Graph_parameter::set_display_name(const std::string& name)
{
    m_display_name = name;
    int index = find_annotation("display_name");
    if (name.empty()) {
        if (index >= 0)
            m_annotations.erase(m_annotations.begin() + index);
        return;
    }
    // Only the annotation's own shape (one String first) carries the name; any other shape
    // under that name gives way to it rather than take a text in a member of another type.
    if (index >= 0 && !is_display_name_annotation(m_annotations[static_cast<size_t>(index)])) {
        m_annotations.erase(m_annotations.begin() + index);
        // Resetting the index sends the code into the creation branch below, so the replacement
        // annotation goes to the end of the list instead of the old position.
        index = -1;
    }
    if (index < 0) {
        // Each new annotation gets a type object of its own, a struct with a single String field
        // called "name".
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

// Writes this end only. The caller must add the matching record on the other side, as
// set_input_attachment does, or remove_mirror will find nothing there later.
int Graph_parameter::add_attachment(const std::string& member, Graph_node* node, const std::string& target, bool is_reference)
{
    m_attachments.push_back({member, node, target, is_reference});
    return static_cast<int>(m_attachments.size()) - 1;
}

void Graph_parameter::remove_attachment(const Graph_node* node, const std::string& target, const std::string& member)
{
    for (auto it = m_attachments.begin(); it != m_attachments.end(); ++it)
        if (it->node == node && it->target == target && it->member == member) {
            // Erasing invalidates the iterator, so the loop has to end here; a second identical
            // record would stay.
            m_attachments.erase(it);
            return;
        }
}

// The target is compared as a whole string: a search for "color" does not find an attachment whose
// target is "color.r".
int Graph_parameter::find_attachment_by_target(const Graph_node* node, const std::string& target) const
{
    for (size_t i = 0; i < m_attachments.size(); ++i)
        if (m_attachments[i].node == node && m_attachments[i].target == target)
            return static_cast<int>(i);
    return -1;
}

// Changes nothing, so a caller can refuse a connection before it touches existing wiring. A true
// result also promises that the head of source_name exists in the list searched here, which
// set_input_attachment relies on when it uses the output without another null test.
bool Graph_parameter::validate_attachment(const std::string& member, const Graph_node* source,
                                          const std::string& source_name, bool is_reference,
                                          const Graph_parameter_list* internal_outputs) const
{
    Graph_type_ptr input_type = member.empty() ? m_type : member_type(m_type, member);
    // A member the type does not have could never be read by a compile.
    if (!input_type) {
        QV_GRAPH_ERROR("Parameter member \"%s\" not found", member.c_str());
        return false;
    }
    if (!source && !internal_outputs) {
        QV_GRAPH_ERROR("Attachment target not found");
        return false;
    }
    std::string source_head, source_member;
    split_attachment_name(source_name, source_head, source_member);
    // The internal list may be dereferenced because the case with neither a source nor a list has
    // already returned.
    const Graph_parameter* output =
        source ? source->outputs().find(source_head) : internal_outputs->find(source_head);
    if (!output) {
        QV_GRAPH_ERROR("Parameter \"%s\" not found", source_head.c_str());
        return false;
    }
    Graph_type_ptr output_type =
        source_member.empty() ? output->get_type() : member_type(output->get_type(), source_member);
    if (!output_type) {
        QV_GRAPH_ERROR("Parameter \"%s\" not found", source_name.c_str());
        return false;
    }
    // A shader passed by reference is not a value: its type is not compared.
    if (is_reference && input_type->kind == Graph_type_kind::Shader)
        return true;
    // Reported, and made all the same: stored graphs hold such wiring and load as they were
    // saved.
    if (input_type != output_type && !itype_equal(*input_type, *output_type))
        QV_GRAPH_ERROR("Incompatible attachment between \"%s\" and \"%s\"", join_member(m_name, member).c_str(),
                       source_name.c_str());
    return true;
}

// The match is exact, and an empty member stands for the whole parameter. A connection to "color"
// and one to "color.r" are therefore separate entries, and looking up one does not return the
// other.
int Graph_parameter::find_attachment_by_member(const std::string& member) const
{
    for (size_t i = 0; i < m_attachments.size(); ++i)
        if (m_attachments[i].member == member)
            return static_cast<int>(i);
    return -1;
}

int Graph_parameter::find_annotation(const std::string& name) const
{
    // The type is tested first because get_name reads through it; an annotation without a type is
    // passed over.
    for (size_t i = 0; i < m_annotations.size(); ++i)
        if (m_annotations[i].type && m_annotations[i].get_name() == name)
            return static_cast<int>(i);
    return -1;
}

// Separators inside braces belong to the name. For "{a.b}.c" the dot at index 2 is skipped at
// depth 1 and the result is 5, the dot after the closing brace. If a brace is never closed, later
// separators do not count either.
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

// A dot is dropped but a bracket stays with the member, which lets join_member tell the two forms
// apart: "color.r" gives "color" and "r", while "m[2].x" gives "m" and "[2].x". The head must not
// be the same string object as the name, since it is written before the member is read from the
// name.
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

// The first character of the member decides the separator: "m" with "[2].x" gives "m[2].x", and
// "color" with "r" gives "color.r". Mirror removal compares such joined names with stored targets,
// so the form must stay the same as the one the targets were stored in.
std::string Graph_parameter::join_member(const std::string& name, const std::string& member)
{
    if (member.empty())
        return name;
    return member[0] == '[' ? name + member : name + "." + member;
}

int Graph_parameter_list::get_index(const std::string& name) const
{
    // A default-constructed parameter has an empty name; this test keeps an empty search from
    // matching it.
    if (name.empty())
        return -1;
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].get_name() == name)
            return static_cast<int>(i);
    return -1;
}

// The pointer leads into the list's own storage, so appending, inserting or removing a parameter
// can leave it dangling. Look the parameter up again after such a change.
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

void Graph_parameter_list::insert(int position, const Graph_parameter& parameter)
{
    // A position outside the list, before it as well as past it, appends.
    if (position < 0 || static_cast<size_t>(position) > m_list.size())
        position = static_cast<int>(m_list.size());
    m_list.insert(m_list.begin() + position, parameter);
}

// Attachments are compared position by position, so the same connections made in another order
// count as different. Annotations are compared by number, not by content.
bool Graph_parameter::equivalent(const Graph_parameter& other, Graph_class_map& map) const
{
    if (m_type != other.m_type || m_ignore_value != other.m_ignore_value || m_has_value != other.m_has_value ||
        (m_has_value && m_value != other.m_value) || m_annotations.size() != other.m_annotations.size() ||
        m_attachments.size() != other.m_attachments.size())
        return false;
    for (size_t i = 0; i < m_attachments.size(); ++i) {
        const Graph_attachment& a = m_attachments[i];
        const Graph_attachment& b = other.m_attachments[i];
        if (a.member != b.member || a.target != b.target)
            return false;
        // The same node on both sides, or none on both sides, needs no further look. Two different
        // nodes are accepted only when both exist and their classes are equivalent, with the map
        // handed on to that comparison.
        if (a.node == b.node)
            continue;
        if (!a.node || !b.node || !a.node->get_class() || !a.node->get_class()->equivalent(b.node->get_class(), &map))
            return false;
    }
    return true;
}

// Changes the records on the far side and leaves this parameter's own name to the caller. Renaming
// "color" to "tint" turns a far target "color.r" into "tint.r". If two attachments lead to the
// same far parameter and the names differ, the second pass finds nothing left under the old name,
// so no record is counted twice.
int Graph_parameter::rename_attachments(Graph_parameter_list* (*other_side)(const Graph_attachment&, void*),
                                        void* context, const Graph_node* from, const std::string& old_name,
                                        const std::string& new_name) const
{
    int count = 0;
    for (const Graph_attachment& attachment : m_attachments) {
        Graph_parameter_list* list = other_side(attachment, context);
        std::string head, member;
        split_attachment_name(attachment.target, head, member);
        Graph_parameter* other = list ? list->find(head) : nullptr;
        // An attachment whose other end cannot be found is skipped, and the remaining ones are
        // still followed.
        if (!other)
            continue;
        for (Graph_attachment& mirror : other->attachments()) {
            std::string mirror_head, mirror_member;
            split_attachment_name(mirror.target, mirror_head, mirror_member);
            // Members name the parameter too ("color.r"); they follow it.
            if (mirror.node == from && mirror_head == old_name) {
                mirror.target = join_member(new_name, mirror_member);
                ++count;
            }
        }
    }
    return count;
}

void Graph_parameter_list::remove(const std::string& name)
{
    int index = get_index(name);
    if (index >= 0)
        m_list.erase(m_list.begin() + index);
}

// Without a class the node starts with no parameters and is not listed anywhere; clone uses this
// form and fills in the rest itself.
Graph_node::Graph_node(Graph_node_class* node_class, const std::string& name) : m_class(node_class), m_name(name)
{
    if (!m_class)
        return;
    m_inputs = m_class->inputs();
    m_outputs = m_class->outputs();
    // A node starts with the class's defaults and annotations but none of its wiring.
    for (Graph_parameter_list* list : {&m_inputs, &m_outputs})
        for (Graph_parameter& parameter : *list) {
            // The class's parameter objects can carry attachments of their own, which describe
            // connections of the class and not of this new instance.
            parameter.attachments().clear();
            for (Graph_annotation& annotation : parameter.annotations())
                annotation.inherited = true;
        }
    m_class->add_instance(this);
}

Graph_node::~Graph_node()
{
    if (m_class)
        m_class->remove_instance(this);
}

// The handler and the editor data are told while the node still answers the old name, the library
// only after the change, with the old name passed along. Attachments hold node pointers and
// parameter names, so renaming a node needs no change to the wiring.
void Graph_node::set_name(const std::string& name)
{
    if (name == m_name)
        return;
    if (m_handler)
        m_handler->name_changed(this, m_name, name);
    if (m_data)
        m_data->event(Graph_data::NAME_CHANGED, this, m_name, name);
    std::string old_name = m_name;
    m_name = name;
    if (m_listing)
        m_listing->node_renamed(this, old_name);
}

void Graph_node::set_class(Graph_node_class* node_class)
{
    // Without this return, setting the same class again would take the node off the class's
    // instance list and put it back.
    if (node_class == m_class)
        return;
    if (m_class)
        m_class->remove_instance(this);
    m_class = node_class;
    if (m_class)
        m_class->add_instance(this);
}

bool Graph_node::class_declares_input(const std::string& name) const
{
    return m_class && m_class->inputs().get_index(name) >= 0;
}

// The handler is told before the value is stored, so it can still read the old one from the node.
// The 0 marks the input side, as in remove_attachment. The parameter pointer is held across that
// call, so a handler must not add or remove inputs of this node.
bool Graph_node::set_input_value(const std::string& name, const Graph_value& value)
{
    Graph_parameter* input = m_inputs.find(name);
    if (!input)
        return false;
    if (m_handler)
        m_handler->parameter_value_changed(this, 0, name);
    input->set_value(value);
    return true;
}

// An input is fed by the outputs of another node, and an output feeds another node's inputs. An
// attachment without a node leads to the interface of the owning graph, where the sides do not
// swap: an inner input reads the graph's inputs, and an inner output feeds the graph's outputs. A
// top-level node has no such interface, so the result is null.
Graph_parameter_list* Graph_node::other_side(const Graph_attachment& attachment, bool is_input) const
{
    if (attachment.node)
        return is_input ? &attachment.node->m_outputs : &attachment.node->m_inputs;
    if (m_owner)
        return is_input ? &m_owner->inputs() : &m_owner->outputs();
    return nullptr;
}

// Builds the far record by swapping the roles. If input "color" of this node is attached to
// "out.r", the code finds the output "out" and removes its record with member "r", this node and
// target "color". The attachment is passed separately because callers have already taken it out of
// the parameter.
void Graph_node::remove_mirror(const Graph_parameter& parameter, const Graph_attachment& attachment, bool is_input)
{
    Graph_parameter_list* list = other_side(attachment, is_input);
    if (!list)
        return;
    std::string head, member;
    Graph_parameter::split_attachment_name(attachment.target, head, member);
    // A parameter gone from the other side has no mirror left to remove.
    if (Graph_parameter* other = list->find(head))
        other->remove_attachment(this, Graph_parameter::join_member(parameter.get_name(), attachment.member), member);
}

bool Graph_node::set_input_attachment(const std::string& attached_name, Graph_node* source,
                                      const std::string& source_name, bool is_reference,
                                      Graph_parameter_list* graph_internal_outputs)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(attached_name, head, member);
    Graph_parameter* input = m_inputs.find(head);
    if (!input) {
        QV_GRAPH_ERROR("Node \"%s\" does not have a parameter named \"%s\"", m_name.c_str(), attached_name.c_str());
        return false;
    }
    // Seen from inside, the inputs of the owning graph act as sources, so they are the default
    // when no source node is given.
    if (!source && !graph_internal_outputs && m_owner)
        graph_internal_outputs = &m_owner->inputs();
    // Validation comes before any change, so a refused connection leaves the earlier one on this
    // input in place.
    if (!input->validate_attachment(member, source, source_name, is_reference, graph_internal_outputs)) {
        QV_GRAPH_ERROR("Error attaching node \"%s\" parameter \"%s\"", m_name.c_str(), head.c_str());
        return false;
    }
    std::string source_head, source_member;
    Graph_parameter::split_attachment_name(source_name, source_head, source_member);
    Graph_parameter* output = source ? source->outputs().find(source_head) : graph_internal_outputs->find(source_head);
    // One connection per input member.
    int existing = input->find_attachment_by_member(member);
    if (existing >= 0) {
        // A copy is needed, as the erase below destroys the entry while remove_mirror still has to
        // read its node, target and member.
        const Graph_attachment old = input->attachments()[static_cast<size_t>(existing)];
        input->attachments().erase(input->attachments().begin() + existing);
        remove_mirror(*input, old, true);
    }
    // The two records mirror each other. Connecting "color.r" to "out.x" stores member "r" with
    // target "out.x" on the input, and member "x" with target "color.r" on the output.
    input->add_attachment(member, source, source_name, is_reference);
    output->add_attachment(source_member, this, attached_name, is_reference);
    if (m_handler)
        m_handler->attachment_created(this, 0, attached_name, std::string());
    if (m_data)
        m_data->event(Graph_data::PARAMETER_CHANGED, this, attached_name, std::string());
    // The wiring inside the owning graph has changed, so a flattened form made from the former
    // wiring must not be kept.
    if (m_owner)
        m_owner->drop_flattened();
    return true;
}

void Graph_node::remove_attachment(const std::string& name, bool is_input)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(name, head, member);
    Graph_parameter* parameter = (is_input ? m_inputs : m_outputs).find(head);
    if (!parameter)
        return;
    // One output member can feed many inputs, so several entries may match. The search restarts
    // after each removal because erasing shifts the indices of the entries behind it.
    for (int index; (index = parameter->find_attachment_by_member(member)) >= 0;) {
        const Graph_attachment old = parameter->attachments()[static_cast<size_t>(index)];
        parameter->attachments().erase(parameter->attachments().begin() + index);
        remove_mirror(*parameter, old, is_input);
    }
    if (m_handler)
        m_handler->attachment_deleted(this, is_input ? 0 : 1, head, member);
    if (m_data)
        m_data->event(Graph_data::PARAMETER_CHANGED, this, head, std::string());
    if (m_owner)
        m_owner->drop_flattened();
}

// Duplicate names are not refused here, and lookups by name find the first. The editor data is
// told once the list has already changed.
void Graph_node::add_parameter(bool is_input, const Graph_parameter& parameter)
{
    (is_input ? m_inputs : m_outputs).append(parameter);
    if (m_data)
        m_data->event(Graph_data::PARAMETER_LIST_CHANGED, this, std::string(), std::string());
}

void Graph_node::remove_parameter(bool is_input, const std::string& name)
{
    (is_input ? m_inputs : m_outputs).remove(name);
    // This is sent whether or not a parameter of that name was found.
    if (m_data)
        m_data->event(Graph_data::PARAMETER_LIST_CHANGED, this, std::string(), std::string());
}

void Graph_node::rename_parameter(const std::string& old_name, const std::string& new_name,
                                  const std::string& display_name, bool is_input)
{
    Graph_parameter* parameter = (is_input ? m_inputs : m_outputs).find(old_name);
    // An empty new name is refused because Graph_parameter_list never finds a parameter by an
    // empty name, which would make it unreachable for the mirrors.
    if (!parameter || new_name.empty())
        return;
    // rename_attachments takes a plain function pointer, which a capturing lambda cannot become,
    // so the node and the direction travel through the context pointer.
    struct Side {
        const Graph_node* node;
        bool is_input;
    } side{this, is_input};
    parameter->rename_attachments(
        [](const Graph_attachment& attachment, void* context) {
            const Side* s = static_cast<const Side*>(context);
            return s->node->other_side(attachment, s->is_input);
        },
        &side, this, old_name, new_name);
    // The far records were matched by old_name above; this node's own attachments name the far
    // parameters and need no change.
    parameter->set_name(new_name);
    parameter->set_display_name(display_name);
}

const Graph_annotation* Graph_node::find_annotation(const std::string& name) const
{
    for (const Graph_annotation& annotation : m_annotations)
        if (annotation.type && annotation.get_name() == name)
            return &annotation;
    // The class is asked only when the node has no annotation of that name, so a node's own entry
    // hides the class's.
    if (m_class) {
        int index = m_class->find_annotation(name);
        if (index >= 0)
            return &m_class->annotations()[static_cast<size_t>(index)];
    }
    return nullptr;
}

std::string Graph_node::get_shader_type() const
{
    const Graph_annotation* annotation = find_annotation("shader_type");
    // A node annotation without elements gives an empty result and does not fall through to the
    // class, because find_annotation has already settled on the node's entry.
    if (!annotation || annotation->value.elements.empty())
        return std::string();
    return annotation->value.elements[0].text;
}

void Graph_node::detach_all()
{
    for (bool is_input : {true, false})
        for (Graph_parameter& parameter : is_input ? m_inputs : m_outputs) {
            // The list is taken out of the parameter before the mirrors are followed. If the node
            // feeds itself, the input pass also removes the record on its own output, and the
            // output pass then no longer meets that connection.
            const std::vector<Graph_attachment> attachments = std::move(parameter.attachments());
            parameter.attachments().clear();
            for (const Graph_attachment& attachment : attachments)
                remove_mirror(parameter, attachment, is_input);
        }
}

void Graph_node::remove_input_attachment(const std::string& input_name, const std::string& member)
{
    remove_attachment(Graph_parameter::join_member(input_name, member), true);
}

// The class kind must be checked before the cast, since only a source class has a compiled source
// to ask. The result is null when neither the library nor such a source gives a compiler.
Korvid_source_compiler* Graph_node::source_compiler() const
{
    if (m_listing && m_listing->get_services().compiler)
        return m_listing->get_services().compiler;
    const auto* source = m_class && m_class->get_kind() == Graph_node_class::Kind::Source_code
                             ? static_cast<const Source_node_class*>(m_class)->get_source().get()
                             : nullptr;
    return source ? source->get_compiler() : nullptr;
}

// New lists are built from the class while the old ones stay readable, and they replace the old
// ones only at the end. Inputs that are not carried over have their mirrors removed, so no other
// node keeps a record of a parameter that is gone.
void Graph_node::graph_node_class_changed()
{
    if (!m_class)
        return;
    Korvid_source_compiler* compiler = source_compiler();
    Graph_parameter_list inputs = m_class->inputs();
    for (Graph_parameter& parameter : inputs)
        parameter.attachments().clear();
    std::vector<const Graph_parameter*> state_inputs;
    for (const Graph_parameter& input : m_inputs) {
        Graph_parameter* declared = inputs.find(input.get_name());
        // Types match when they are the same object or structurally equal. A missing type on
        // either side never matches, so such an input counts as changed.
        bool same_type = declared && declared->get_type() && input.get_type() &&
                         (declared->get_type() == input.get_type() || itype_equal(*declared->get_type(), *input.get_type()));
        if (same_type) {
            // The node's display and external names are its own settings too, and survive.
            declared->take_node_settings(input);
            continue;
        }
        // State-variable inputs belong to the node, so their absence from the class does not mean
        // they were removed. Recognising them needs a compiler; without one they are dropped like
        // other undeclared inputs.
        if (!declared && compiler && compiler->is_state_variable(input.get_name())) {
            state_inputs.push_back(&input);
            continue;
        }
        for (const Graph_attachment& attachment : input.attachments())
            remove_mirror(input, attachment, true);
    }
    // Appended after the loop so that the class's inputs keep their positions. The pointers still
    // lead into m_inputs, which therefore must not be replaced before this point.
    for (const Graph_parameter* input : state_inputs)
        inputs.append(*input);

    Graph_parameter_list outputs = m_class->outputs();
    for (Graph_parameter& parameter : outputs)
        parameter.attachments().clear();
    for (const Graph_parameter& output : m_outputs) {
        Graph_parameter* declared = outputs.find(output.get_name());
        if (declared) {
            *declared = output;
            continue;
        }
        // An output that the class no longer has must also vanish from the inputs it fed.
        for (const Graph_attachment& attachment : output.attachments())
            remove_mirror(output, attachment, false);
    }
    m_inputs = std::move(inputs);
    m_outputs = std::move(outputs);
}

std::unique_ptr<Graph_node> Graph_node::clone() const
{
    // Constructed without a class so that the constructor neither fills in class defaults nor
    // registers the node; the copied parameters would replace those defaults anyway. The library
    // listing is not copied, so the clone is in no name index.
    auto copy = std::make_unique<Graph_node>(nullptr, m_name);
    copy->m_inputs = m_inputs;
    copy->m_outputs = m_outputs;
    copy->m_owner = m_owner;
    copy->gui_data = gui_data;
    copy->m_annotations = m_annotations;
    if (m_data)
        copy->m_data = m_data->clone(copy.get());
    // Registers the finished copy among the class's instances, without deriving its parameters
    // again.
    copy->set_class(m_class);
    return copy;
}

// Completes a copy of several nodes: with A mapped to its clone, an attachment that a cloned
// neighbour still has to A moves to the clone. Attachments to nodes outside the map, and those to
// the graph's interface, stay as they are.
void Graph_node::retarget_attachments(const std::map<const Graph_node*, Graph_node*>& map)
{
    for (Graph_parameter_list* list : {&m_inputs, &m_outputs})
        for (Graph_parameter& parameter : *list)
            for (Graph_attachment& attachment : parameter.attachments()) {
                auto it = map.find(attachment.node);
                if (attachment.node && it != map.end())
                    attachment.node = it->second;
            }
}

// A packaged graph is read only from the flattened form it already has cached; nothing is
// flattened here, and without that form it adds no sets. Among the shaders of the source, only the
// first one with the class's name is used.
void Graph_node::collect_class_techniques(Technique_set_merger& merger) const
{
    const Korvid_source_info* source = nullptr;
    if (!m_class)
        return;
    if (m_class->get_kind() == Graph_node_class::Kind::Source_code) {
        const auto* source_class = static_cast<const Source_node_class*>(m_class);
        if (source_class->get_source())
            source = &source_class->get_source()->get_info();
    } else if (const Flattened_graph* flattened =
                   static_cast<const Ambrel_node_class*>(m_class)->get_cached_flattened()) {
        source = flattened->get_info();
    }
    if (!source)
        return;
    for (const Korvid_shader_info& shader : source->shaders)
        if (shader.name == m_class->get_name()) {
            collect_techniques(*source, shader, merger);
            return;
        }
}

void Graph_node::get_technique_sets(std::vector<Technique_set>& sets) const
{
    Technique_set_merger merger(sets);
    collect_class_techniques(merger);
}

void Graph_node::get_graph_technique_sets(std::vector<Technique_set>& sets) const
{
    // Sources before the node that they feed, walked with an explicit stack: graphs may be
    // long chains. A node's own sets depend on its class alone, so each class is asked once.
    struct Frame {
        const Graph_node* node;
        size_t input;
        size_t attachment;
    };
    Technique_set_merger merger(sets);
    std::set<const Graph_node*> seen{this};
    std::set<const Graph_node_class*> collected;
    std::vector<Frame> stack{{this, 0, 0}};
    while (!stack.empty()) {
        // This reference ends its life at the next push or pop, since both change the stack. That
        // is why the position is advanced before a push, and why the node is copied out before the
        // pop.
        Frame& frame = stack.back();
        const Graph_parameter_list& inputs = frame.node->m_inputs;
        if (frame.input < inputs.size()) {
            const std::vector<Graph_attachment>& attachments = inputs[frame.input].attachments();
            if (frame.attachment >= attachments.size()) {
                ++frame.input;
                frame.attachment = 0;
                continue;
            }
            const Graph_node* source = attachments[frame.attachment++].node;
            // Nodes are marked when pushed, not when finished, so a cycle cannot push one again.
            // If C takes A and then B, and B also takes A, the order of completion is A, B, C.
            if (source && seen.insert(source).second)
                stack.push_back({source, 0, 0});
            continue;
        }
        const Graph_node* done = frame.node;
        stack.pop_back();
        // Nodes without a class share one null entry here, and collect_class_techniques returns at
        // once for them.
        if (collected.insert(done->m_class).second)
            done->collect_class_techniques(merger);
    }
}

// Parameters are paired by position, not looked up by name, so a different order makes two nodes
// differ. Classes come last, and the same class object needs no deeper comparison.
bool Graph_node::equivalent(const Graph_node* other, Graph_class_map& map) const
{
    if (!other || other->m_name != m_name || other->m_inputs.size() != m_inputs.size() ||
        other->m_outputs.size() != m_outputs.size())
        return false;
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (!m_inputs[i].equivalent(other->m_inputs[i], map))
            return false;
    for (size_t i = 0; i < m_outputs.size(); ++i)
        if (!m_outputs[i].equivalent(other->m_outputs[i], map))
            return false;
    if (m_class == other->m_class)
        return true;
    return m_class && m_class->equivalent(other->m_class, &map);
}

} // namespace COMPILER
} // namespace QV
