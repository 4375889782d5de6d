/*
 * Queries and small edits on Korvid shader graphs: translating external parameter names, finding
 * parameters and values by attribute path, detecting "brdf_type" annotations, fetching generated
 * source and rewriting a class's root attachment. The name tables are built by walking the graph
 * upstream from a root with find_attached_nodes and making one table per node that has renamed
 * parameters. Path lookups move the iterator they are given and hand back a positioned iterator,
 * so position is state shared with the caller. Some calls also write: find_parameter_value can
 * size an array, the brdf queries can add an annotation to the target, and
 * simplify_root_attachment changes the class.
 */
#include "shaderdb/shaderdb_vsdk_utils.h"

#include "shaderdb/shaderdb_log.h"

#include <set>

namespace QV {
namespace SHADERDB {

using VSDK::IAttachment_iterator;
using VSDK::IGraph_node_class;

std::string get_external_name(IParameter_iterator* parameter)
{
    if (!parameter)
        return std::string();
    const char* external = parameter->get_external_name();
    // An empty external name counts as none, the same as null, so such a parameter goes by its own
    // name.
    if (external && *external)
        return external;
    const char* name = parameter->get_name();
    return name ? name : "";
}

// Names are appended without clearing the vector, which lets the graph walk gather the targets of
// a whole level in one list. The iterator is rewound first and left at its end, so a caller that
// had it positioned loses that position.
void find_attached_nodes(const Interface_ptr<IParameter_iterator>& parameters,
                         std::vector<std::string>& names)
{
    if (!parameters)
        return;
    for (parameters->to_first(); !parameters->at_end(); parameters->to_next(1)) {
        if (parameters->get_attachment_count() == 0)
            continue;
        Interface_ptr<IAttachment_iterator> attachments(parameters->get_attachments());
        if (!attachments)
            continue;
        for (attachments->to_first(); !attachments->at_end(); attachments->to_next(1)) {
            Interface_ptr<IGraph_node> target(attachments->get_target_node());
            // An attachment need not lead to a node, for instance when it goes to an input of the
            // enclosing class; such attachments add no name.
            if (target) {
                const char* name = target->get_name();
                names.push_back(name ? name : "");
            }
        }
    }
}

Parameter_name_map::Parameter_name_map(IGraph_node* node)
{
    if (!node)
        return;
    // Inputs go in before outputs because add_params keeps an entry that already exists: where an
    // input and an output both need an entry for the same external name, the input's stays.
    add_params(node, IGraph_node_class::INPUTS);
    add_params(node, IGraph_node_class::OUTPUTS);
}

void Parameter_name_map::add_params(IGraph_node* node, int parameter_type)
{
    if (!node)
        return;
    // The names come from the node's class and not from the node, so nodes of one class get equal
    // tables.
    Interface_ptr<IGraph_node_class> node_class(node->get_class());
    if (!node_class)
        return;
    Interface_ptr<IParameter_iterator> parameters(node_class->get_parameters(parameter_type));
    if (!parameters)
        return;
    for (parameters->to_first(); !parameters->at_end(); parameters->to_next(1)) {
        const char* name = parameters->get_name();
        const std::string internal = name ? name : "";
        const std::string external = get_external_name(parameters.get());
        // A parameter whose two names agree needs no entry, because get_internal_name returns an
        // unknown name unchanged. With external "tint" and internal "tint_in" the table gets tint
        // -> tint_in; with "x" for both it gets nothing.
        if (external != internal)
            m_names.emplace(external, internal);
    }
}

std::string Parameter_name_map::get_internal_name(const std::string& external) const
{
    auto it = m_names.find(external);
    return it == m_names.end() ? external : it->second;
}

void Shader_parameter_mapping::add_parameter_mapping(IGraph_node* node)
{
    if (!node)
        return;
    Parameter_name_map names(node);
    // A node left out here still resolves correctly: lookup_parameter_mapping gives null for it
    // and get_internal_name then returns the external name as it stands.
    if (names.is_empty())
        return;
    const char* name = node->get_name();
    m_nodes[name ? name : ""] = names;
}

void Shader_parameter_mapping::add_parameter_mapping(const std::string& root, IGraph_library* library)
{
    if (!library)
        return;
    // Breadth first with a set of seen names, so a cycle is walked once and nothing recurses.
    std::set<std::string> seen;
    // Each round handles one level of the graph. If A is attached to B and C, and both of these to
    // D, the rounds are {A}, {B, C} and {D, D}; the second D is dropped because its insertion into
    // the seen set fails.
    std::vector<std::string> current{root};
    while (!current.empty()) {
        std::vector<std::string> next;
        for (const std::string& name : current) {
            // The name is recorded before the node is looked up, so a name the library lacks also
            // ends up in the set and is reported once by the loop below.
            if (!seen.insert(name).second)
                continue;
            Interface_ptr<IGraph_node> node(library->get_node(name.c_str()));
            if (!node)
                continue;
            Interface_ptr<IParameter_iterator> inputs(node->get_parameters(IGraph_node_class::INPUTS));
            find_attached_nodes(inputs, next);
        }
        current.swap(next);
    }
    for (const std::string& name : seen) {
        Interface_ptr<IGraph_node> node(library->get_node(name.c_str()));
        if (!node)
            QV_SHDB_WARNING(35, "Shader '%s' not found for parameter mapping, was it not yet compiled with Korvid?",
                            name.c_str());
        // A null node is passed on after the warning; the overload for nodes returns at once for
        // it, so one missing node does not stop the rest.
        add_parameter_mapping(node.get());
    }
}

const Parameter_name_map* Shader_parameter_mapping::lookup_parameter_mapping(const std::string& node) const
{
    auto it = m_nodes.find(node);
    // The pointer refers into the map. It stays good while other nodes are added, and becomes
    // invalid when clear() is called or the mapping is destroyed.
    return it == m_nodes.end() ? nullptr : &it->second;
}

std::string Shader_parameter_mapping::get_internal_name(const std::string& node,
                                                        const std::string& external) const
{
    const Parameter_name_map* names = lookup_parameter_mapping(node);
    return names ? names->get_internal_name(external) : external;
}

} // namespace SHADERDB
} // namespace QV

namespace QV {
namespace SHADERDB {

using VSDK::IGraph_annotations;
using VSDK::IType;

namespace DETAIL {

// The result is the same iterator object that was passed in, moved to the parameter; on failure
// the iterator has been moved all the same.
Interface_ptr<IParameter_iterator> find_parameter_name(const Interface_ptr<IParameter_iterator>& parameters,
                                                       const std::string& path)
{
    if (!parameters)
        return Interface_ptr<IParameter_iterator>();
    // The head ends at the first dot or bracket: "p[3].x" and "p.x" both give "p", and a path with
    // neither is taken whole.
    const std::string head = path.substr(0, path.find_first_of(".["));
    parameters->to_first();
    // The first parameter is compared before the iterator is moved on by name, so a match there is
    // not stepped over. The name is then compared again, and a position that does not match
    // exactly yields null.
    if (!parameters->at_end() && head != (parameters->get_name() ? parameters->get_name() : ""))
        parameters->to_next(head.c_str());
    if (!parameters->at_end() && head == (parameters->get_name() ? parameters->get_name() : ""))
        return parameters;
    return Interface_ptr<IParameter_iterator>();
}

} // namespace DETAIL

Interface_ptr<IParameter_iterator> find_parameter(IGraph_node_class* node_class, int parameter_type,
                                                  const std::string& path)
{
    if (!node_class)
        return Interface_ptr<IParameter_iterator>();
    return DETAIL::find_parameter_name(Interface_ptr<IParameter_iterator>(node_class->get_parameters(parameter_type)),
                                       path);
}

Interface_ptr<IParameter_iterator> find_parameter(IGraph_node* node, int parameter_type, const std::string& path)
{
    if (!node)
        return Interface_ptr<IParameter_iterator>();
    return DETAIL::find_parameter_name(Interface_ptr<IParameter_iterator>(node->get_parameters(parameter_type)), path);
}

// Descends one level. The child iterator is a separate object, so selecting a field in it leaves
// the choice of field out of the caller's iterator; only an empty member name returns the caller's
// own.
Interface_ptr<IValue_iterator> find_member_value(const Interface_ptr<IValue_iterator>& value,
                                                 const std::string& member)
{
    if (!value)
        return Interface_ptr<IValue_iterator>();
    if (member.empty())
        return value;
    Interface_ptr<IValue_iterator> child(value->get_child());
    if (!child) {
        // An element of an array of structs is reached through its struct view.
        Interface_ptr<IValue_iterator> element(value->get_struct());
        if (!element)
            return child;
        // The struct view has to stand on an entry before its child can be asked for; a view
        // without a child gives null.
        element->to_first();
        child.reset(element->get_child());
        if (!child)
            return child;
    }
    child->to_first();
    // Values without field names, or without any fields, cannot be searched by member name.
    if (child->at_end() || !child->get_field_name())
        return Interface_ptr<IValue_iterator>();
    // The first field is tested by hand because the search by name moves on from the current
    // position; running off the end means there is no such member.
    if (member == child->get_field_name())
        return child;
    child->to_next(member.c_str());
    if (child->at_end())
        return Interface_ptr<IValue_iterator>();
    return child;
}

namespace {
// Tells an element number from a member name in a split path, since identifiers do not begin with
// a digit.
bool starts_with_digit(const std::string& token)
{
    return !token.empty() && token[0] >= '0' && token[0] <= '9';
}

// The decimal number at the token's start, saturated so a long number cannot overflow.
int index_of(const std::string& token)
{
    // The value is at most 0x7FFFFFFF before each step, so the multiplication by ten fits in 64
    // bits. "12" gives 12, "2147483648" gives 2147483647, and reading stops at the first character
    // that is not a digit.
    long long value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return static_cast<int>(value);
}
} // namespace

Interface_ptr<IValue_iterator> find_parameter_value(const Interface_ptr<IValue_iterator>& value,
                                                    const std::string& path, bool starts_with_parameter,
                                                    int array_size)
{
    if (!value)
        return Interface_ptr<IValue_iterator>();
    std::string rest = path;
    if (starts_with_parameter) {
        // Drops the parameter name, which `value` already stands for. "p.x" leaves "x", while
        // "p[3].x" leaves "[3].x"; the bracket kept there only produces an empty token later.
        std::size_t at = path.find_first_of(".[");
        if (at == std::string::npos) {
            // The path names the whole parameter, so there is nothing to descend into and the
            // array itself takes the requested size.
            if (value->get_array_size() != array_size)
                value->set_array_size(array_size);
            return value;
        }
        rest = path.substr(path[at] == '.' ? at + 1 : at);
    }
    // This is the caller's iterator and not a copy: sizes and indexes set on it before the first
    // member step show in `value` too.
    Interface_ptr<IValue_iterator> current = value;
    bool sized_one = false;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        // Dots and both brackets all act as separators. "[3].x" splits into "", "3", "" and "x";
        // the empty tokens are skipped, leaving one index step and one member step.
        std::size_t end = rest.find_first_of(".[]", pos);
        if (end == std::string::npos)
            end = rest.size();
        const std::string token = rest.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty())
            continue;
        if (starts_with_digit(token)) {
            // Size 0 marks an array that has no size yet. It must be sized before set_index, or
            // there would be no element to select. Just one array per path can take array_size, as
            // a single number cannot describe two dimensions.
            if (current->get_array_size() == 0) {
                if (!sized_one) {
                    current->set_array_size(array_size);
                    sized_one = true;
                } else {
                    QV_SHDB_WARNING(47, "Nested dynamic arrays are not supported: '%s'.", path.c_str());
                }
            }
            if (!current->set_index(index_of(token))) {
                // With a requested size of 0 no element can be expected, so the failure is
                // returned without a warning.
                if (array_size != 0)
                    QV_SHDB_WARNING(48, "Could not set array index in '%s' to '%s'.", path.c_str(), token.c_str());
                return Interface_ptr<IValue_iterator>();
            }
        } else {
            current = find_member_value(current, token);
        }
        // Checked after each step, so the next token is never applied to a null or exhausted
        // iterator.
        if (!current || current->at_end())
            return Interface_ptr<IValue_iterator>();
    }
    return current;
}

namespace {

// Copies the class's "brdf_type" annotation to the target unless the target has one already:
// a query that is asked again must not grow the target.
bool copy_brdf_annotation(IGraph_node_class* node_class, IGraph_node_class* target)
{
    Interface_ptr<IGraph_annotations> annotations(node_class->get_annotations());
    if (!annotations)
        return false;
    const int index = annotations->find("brdf_type");
    if (index < 0)
        return false;
    // The result says whether the class has the annotation, not whether a copy was made. It is
    // therefore true as well when there is no target, or when the target already has one.
    if (!target)
        return true;
    Interface_ptr<IGraph_annotations> target_annotations(target->get_annotations());
    if (!target_annotations || target_annotations->find("brdf_type") >= 0)
        return true;
    Interface_ptr<IType> type(annotations->get_type(index));
    Interface_ptr<IValue_iterator> value(annotations->get_value_iterator(index));
    // The value iterator is set to its first entry before append reads from it.
    if (value)
        value->to_first();
    target_annotations->append("brdf_type", type.get(), value.get());
    return true;
}

} // namespace

bool has_brdf_annotation(const Interface_ptr<IGraph_node_class>& node_class,
                         const Interface_ptr<IGraph_node_class>& target)
{
    if (!node_class)
        return false;
    // Depth first over the classes the packaged classes' outputs lead to, with an explicit
    // stack and a set of classes seen.
    std::vector<Interface_ptr<IGraph_node_class>> stack{node_class};
    std::set<std::string> seen;
    while (!stack.empty()) {
        Interface_ptr<IGraph_node_class> current = stack.back();
        stack.pop_back();
        const char* name = current->get_class_name();
        // Classes are told apart by name, so one reached along several paths, or from inside
        // itself, is expanded once.
        if (!seen.insert(name ? name : "").second)
            continue;
        // The annotation is looked for in classes that are not packaged. A packaged class only
        // contributes the classes of the nodes its outputs are attached to, and the search ends at
        // the first hit.
        if (current->get_class_type() != IGraph_node_class::PACKAGED_GRAPH) {
            if (copy_brdf_annotation(current.get(), target.get()))
                return true;
            continue;
        }
        std::vector<Interface_ptr<IGraph_node_class>> inner;
        // These are the class's outputs seen from inside, where the inner nodes that feed them are
        // attached.
        Interface_ptr<IParameter_iterator> outputs(current->get_parameters(IGraph_node_class::INTERNAL_INPUTS));
        if (!outputs)
            continue;
        for (outputs->to_first(); !outputs->at_end(); outputs->to_next(1)) {
            Interface_ptr<VSDK::IAttachment_iterator> attachments(outputs->get_attachments());
            if (!attachments)
                continue;
            for (attachments->to_first(); !attachments->at_end(); attachments->to_next(1)) {
                Interface_ptr<IGraph_node> node(attachments->get_target_node());
                // get_class may yield null; such entries are filtered out when the list is moved
                // to the stack.
                if (node)
                    inner.emplace_back(node->get_class());
            }
        }
        // Pushed in reverse so that they are examined in attachment order.
        for (auto it = inner.rbegin(); it != inner.rend(); ++it)
            if (*it)
                stack.push_back(*it);
    }
    return false;
}

bool is_brdf_shader(IGraph_node_class* node_class)
{
    if (!node_class)
        return false;
    // Interface_ptr takes over a reference instead of adding one. The raw pointer belongs to the
    // caller, so a reference is added first; otherwise the release at the end of this function
    // would use up the caller's.
    node_class->reference();
    Interface_ptr<IGraph_node_class> held(node_class);
    Interface_ptr<IGraph_node_class> target;
    // A packaged class is its own target, so asking about it can add the annotation found inside
    // to the class itself. For other classes there is nothing to copy.
    if (node_class->get_class_type() == IGraph_node_class::PACKAGED_GRAPH)
        target = held;
    return has_brdf_annotation(held, target);
}

std::string get_source(IGenerated_shader* shader, int index)
{
    if (!shader)
        return std::string();
    const int size = shader->get_source_code_size(index);
    if (size <= 0)
        return std::string();
    // The extra zero byte ends the text even if the source fills all `size` bytes. The string is
    // then built up to the first zero, so a terminator counted in the size does not become part of
    // it.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    shader->get_source_code(index, buffer.data(), size);
    buffer[static_cast<std::size_t>(size)] = '\0';
    return std::string(buffer.data());
}

namespace {

// Picks the library class that can carry a value of this type, or null when there is none. A
// vector of three floating components gives "pass_through_float3"; an integer, a vector of five or
// a matrix gives null.
const char* pass_through_class(IType* type)
{
    if (!type)
        return nullptr;
    // Colour is tested on the type as given, before aliases are followed.
    if (type->is_color())
        return "pass_through_color";
    IType* plain = type;
    // The bound of 64 steps ends the loop even if aliases lead back to each other.
    for (int guard = 0; plain && plain->is_alias() && guard < 64; ++guard)
        plain = plain->as_alias()->get_aliased_type();
    if (!plain)
        return nullptr;
    if (plain->is_atomic())
        return plain->is_floating() ? "pass_through_float" : nullptr;
    if (plain->is_vector()) {
        VSDK::IType_vector* vector = plain->as_vector();
        if (!vector->get_element_type() || !vector->get_element_type()->is_floating())
            return nullptr;
        switch (vector->get_size()) {
        case 2: return "pass_through_float2";
        case 3: return "pass_through_float3";
        case 4: return "pass_through_float4";
        default: return nullptr;
        }
    }
    return nullptr;
}

int count_parameters(IGraph_node* node, int type)
{
    Interface_ptr<IParameter_iterator> it(node->get_parameters(type));
    int n = 0;
    if (it)
        for (it->to_first(); !it->at_end(); it->to_next(1))
            ++n;
    return n;
}

} // namespace

// True means the root needs no change or has been changed; this includes a class whose root is
// missing or unattached. Only the first internal input is looked at. The steps run from checks,
// through choosing a class and a free name, to the edit itself.
bool simplify_root_attachment(IAmbrel_node_class* ambrel, IGraph_library* library)
{
    if (!ambrel)
        return false;
    Interface_ptr<IGraph_node_class> node_class(static_cast<IGraph_node_class*>(
        ambrel->get_interface(IGraph_node_class::INTERFACE_ID)));
    if (!node_class)
        return false;
    Interface_ptr<IParameter_iterator> root(node_class->get_parameters(IGraph_node_class::INTERNAL_INPUTS));
    if (!root)
        return true;
    root->to_first();
    if (root->at_end() || root->get_attachment_count() == 0)
        return true;
    Interface_ptr<VSDK::IAttachment_iterator> attachment(root->get_attachments());
    if (!attachment)
        return true;
    attachment->to_first();
    if (attachment->at_end())
        return true;
    Interface_ptr<IGraph_node> target(attachment->get_target_node());
    const std::string member = attachment->get_member_name() ? attachment->get_member_name() : "";
    const std::string target_name = attachment->get_target_name() ? attachment->get_target_name() : "";
    if (!member.empty())
        return false;
    // An attachment straight to one of the class's own inputs has no node to pass through.
    if (!target || !library)
        return false;
    // With one output and a target name such as "result", the attachment already takes a whole
    // output. "result.x", or a node with two outputs, needs the extra node, whose own single
    // output is then whole.
    if (count_parameters(target.get(), IGraph_node_class::OUTPUTS) == 1 &&
        target_name.find_first_of(".[") == std::string::npos)
        return true;
    Interface_ptr<IType> type(root->get_type());
    const char* pass_name = pass_through_class(type.get());
    if (!pass_name)
        return false;
    Interface_ptr<IGraph_node_class> pass(library->get_class(pass_name));
    if (!pass)
        return false;
    const std::string base = std::string("output_fix_") + (target->get_name() ? target->get_name() : "");
    std::string name;
    // Tries the plain name first and then the suffixes _0 to _99, giving up after 101 names that
    // are taken.
    for (int k = -1; k < 100 && name.empty(); ++k) {
        const std::string candidate = k < 0 ? base : base + "_" + std::to_string(k);
        Interface_ptr<IGraph_node> taken(library->get_node(candidate.c_str()));
        if (!taken)
            name = candidate;
    }
    if (name.empty())
        return false;
    const std::string output = root->get_name() ? root->get_name() : "";
    // Everything is found before the old attachment goes, so a failure changes nothing.
    // The node is made in the library and moved inside the class, where the class's output
    // and the target node can reach it.
    Interface_ptr<IGraph_node> fix(library->create_node(pass.get(), name.c_str()));
    if (!fix)
        return false;
    if (!library->remove_node(fix.get()) || !ambrel->add_node(fix.get()))
        return false;
    // The new node reads exactly what the root read, member part included. On failure the root
    // attachment is still in place, so taking the node out again is enough.
    if (!fix->set_input_attachment("x", target.get(), target_name.c_str())) {
        ambrel->remove_node(fix.get());
        return false;
    }
    // The old attachment is removed before the output is attached to the new node's "result"; from
    // here on a failure has to restore it.
    ambrel->remove_internal_input_attachment(output.c_str());
    if (!ambrel->set_internal_input_attachment(output.c_str(), fix.get(), "result")) {
        // Put the class back as it was.
        ambrel->set_internal_input_attachment(output.c_str(), target.get(), target_name.c_str());
        ambrel->remove_node(fix.get());
        return false;
    }
    return true;
}

} // namespace SHADERDB
} // namespace QV
