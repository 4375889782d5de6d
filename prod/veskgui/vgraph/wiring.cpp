/*
 * Decides whether two connectors may be joined, and makes or removes the wire. attachment_refusal
 * holds the rules: it checks that the ends can reach each other, sorts them into sink and source,
 * compares types through can_attach_types and searches for cycles through loop_test; an empty
 * string means the wire is allowed. create_attachment runs the same rules, sorts the ends again
 * and passes the change to Command_mgr. Inside a packaged graph the roles turn round:
 * ELEM_INTERFACE_INPUT is a sink there and ELEM_INTERFACE_OUTPUT a source.
 */
#include "prod/veskgui/vgraph/wiring.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using VSDK::IType;
using VSDK::IType_atomic;

typedef Graph_node_ui G;

namespace {

// A null type, or an alias that leads to null, comes back as null; can_attach_types tests for that
// after each call.
const IType* skip_aliases(const IType* type)
{
    // Alias chains of the compiler are short; the bound keeps a broken one finite.
    for (int i = 0; type && type->is_alias() && i < 64; ++i)
        type = type->as_alias()->get_aliased_type();
    return type;
}

// The declared type's atomic code, aliases not seen through; -1 for anything else.
int declared_code(const IType* type)
{
    return type && type->get_kind() == IType::KIND_ATOMIC ? int(type->as_atomic()->get_code()) : -1;
}

// Null for a null node, a node without a class and a class of another kind, so a non-null result
// also tells that the node is packaged.
Ambrel_node_class* packaged_class_of(const Graph_node* node)
{
    Graph_node_class* node_class = node ? node->get_class() : nullptr;
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel
               ? static_cast<Ambrel_node_class*>(node_class)
               : nullptr;
}

bool is_interface(G::Element e)
{
    return e == G::ELEM_INTERFACE_INPUT || e == G::ELEM_INTERFACE_OUTPUT || e == G::ELEM_MATERIAL_INPUT;
}

bool in(G::Element e, G::Element a, G::Element b) { return e == a || e == b; }

// Whether the node feeds a light shader: it is one, or a consumer downstream is.
bool feeds_light(const Graph_node* sink)
{
    std::vector<const Graph_node*> pending(1, sink);
    // A node enters seen when it is queued, not when it is popped, so one reached over several
    // wires is queued once and the walk ends even on a graph with a ring.
    std::set<const Graph_node*> seen;
    seen.insert(sink);
    while (!pending.empty()) {
        const Graph_node* node = pending.back();
        pending.pop_back();
        if (node->get_shader_type() == "light")
            return true;
        for (const Graph_parameter& output : node->outputs())
            for (const Graph_attachment& attachment : output.attachments())
                if (attachment.node && seen.insert(attachment.node).second)
                    pending.push_back(attachment.node);
    }
    return false;
}

// Whether the node's shader loops over lights; a class whose source no longer declares a
// shader of its name (a broken or renamed source) does not.
bool loops_over_lights(const Graph_node* node)
{
    const Graph_node_class* node_class = node->get_class();
    if (!node_class || node_class->get_kind() != Graph_node_class::Kind::Source_code)
        return false;
    const COMPILER::Source_node_class* source = static_cast<const COMPILER::Source_node_class*>(node_class);
    // A source-code class may have no source to ask; it then counts as having no light loop.
    if (!source->get_source())
        return false;
    const COMPILER::Korvid_shader_info* shader = source->get_source()->find_shader(node_class->get_name());
    return shader && shader->uses_lights;
}

} // namespace

// No conversion between sizes or element types is allowed: three floats feed three floats, but
// neither four floats nor three ints. Only the shader, BSDF and unsized array cases below are
// looser, and they depend on the sink, so swapping the arguments can change the answer.
bool Wiring::can_attach_types(const IType* source, const IType* sink)
{
    // Arrays nest: their element types are compared level by level, without recursion.
    for (int depth = 0; depth < 1024; ++depth) {
        source = skip_aliases(source);
        sink = skip_aliases(sink);
        if (!source || !sink)
            return false;
        // A shader sink takes any source type, structs included. As the test sits inside the loop
        // it also holds for array elements: float[2] feeds shader[2], the second round ending
        // here.
        if (sink->get_kind() == IType::KIND_ATOMIC && sink->as_atomic()->get_code() == IType_atomic::CODE_SHADER)
            return true;
        switch (source->get_kind()) {
        case IType::KIND_ATOMIC: {
            if (sink->get_kind() != IType::KIND_ATOMIC)
                return false;
            const int code = sink->as_atomic()->get_code();
            // A BSDF sink lets any atomic source through at this point; attachment_refusal looks
            // at the source node's class as well.
            return code == source->as_atomic()->get_code() || code == IType_atomic::CODE_SHADER ||
                   code == IType_atomic::CODE_BSDF;
        }
        case IType::KIND_VECTOR:
            return sink->get_kind() == IType::KIND_VECTOR &&
                   sink->as_vector()->get_size() == source->as_vector()->get_size() &&
                   sink->as_vector()->get_element_type()->get_code() ==
                       source->as_vector()->get_element_type()->get_code();
        case IType::KIND_MATRIX:
            return sink->get_kind() == IType::KIND_MATRIX &&
                   sink->as_matrix()->get_rows() == source->as_matrix()->get_rows() &&
                   sink->as_matrix()->get_columns() == source->as_matrix()->get_columns() &&
                   sink->as_matrix()->get_element_type()->get_code() ==
                       source->as_matrix()->get_element_type()->get_code();
        case IType::KIND_ARRAY: {
            if (sink->get_kind() != IType::KIND_ARRAY)
                return false;
            const VSDK::IType_array* from = source->as_array();
            const VSDK::IType_array* to = sink->as_array();
            // An unsized sink array takes any length, a sized one needs the same fixed length:
            // float[3] feeds float[] and float[3], while float[] and float[4] are refused by
            // float[3].
            if (to->is_sized() && (!from->is_sized() || from->get_size() != to->get_size()))
                return false;
            source = from->get_element_type();
            sink = to->get_element_type();
            // Goes on with the for loop, not the switch: the next round resolves the aliases of
            // the element types and compares them one level deeper.
            continue;
        }
        case IType::KIND_STRUCT:
            return sink->get_kind() == IType::KIND_STRUCT && source->equals(sink);
        case IType::KIND_ENUM:
            return sink->get_kind() == IType::KIND_ENUM && source->equals(sink);
        default:
            return false;
        }
    }
    // Reached when all 1024 rounds met arrays; a pair that deep is refused.
    return false;
}

// Walks upstream from source in search of sink, because a sink that already feeds source would
// close a ring. With A feeding B, a test of a wire from B to A starts at B, finds A among its
// attachments and returns true.
bool Wiring::loop_test(const Graph_node* source, const Graph_node* sink)
{
    // Nodes of different graphs are not walked, so a wire between a packaged node and a node
    // inside it passes here.
    if (!source || !sink || source->get_owner() != sink->get_owner())
        return false;
    // Worked out once, as it depends on the sink alone. Nodes upstream that loop over lights
    // matter only if the sink leads to a light shader.
    const bool light = feeds_light(sink);
    std::vector<const Graph_node*> pending(1, source);
    std::set<const Graph_node*> seen;
    seen.insert(source);
    while (!pending.empty()) {
        const Graph_node* node = pending.back();
        pending.pop_back();
        // The sink is looked for before anything else, so that no kind of class hides a
        // cycle, a node wired to itself included.
        if (node == sink)
            return true;
        if (light && loops_over_lights(node))
            return true;
        for (const Graph_parameter& input : node->inputs())
            for (const Graph_attachment& attachment : input.attachments())
                if (attachment.node && seen.insert(attachment.node).second)
                    pending.push_back(attachment.node);
    }
    return false;
}

bool Wiring::can_create_attachment(const Graph_node* a, Element ea, const IType* ta, const Graph_node* b,
                                   Element eb, const IType* tb)
{
    return attachment_refusal(a, ea, ta, b, eb, tb).empty();
}

// The first test that fails gives the message, so the order of the tests decides what is reported.
// eb may be rewritten on the way, to judge a row of a packaged node by its role inside the graph.
// That changes only the local copy, and create_attachment has to make the same change for itself.
std::string Wiring::attachment_refusal(const Graph_node* a, Element ea, const IType* ta, const Graph_node* b,
                                       Element eb, const IType* tb)
{
    static const std::string packaged = "a packaged graph's own connectors are wired only to the nodes inside it";
    if (!a || !b)
        return "a wire needs a connector at each end";
    const Ambrel_node_class* class_a = packaged_class_of(a);
    const Ambrel_node_class* class_b = packaged_class_of(b);
    if (a->get_owner() != b->get_owner()) {
        bool accepted = false;
        // An inner node's output feeds the connector of the packaged node around it, which holds
        // when the inner node's owner is that node's class object.
        if (in(ea, G::ELEM_INTERFACE_INPUT, G::ELEM_MATERIAL_INPUT) && in(eb, G::ELEM_OUTPUT, G::ELEM_OUTPUT_ROW))
            accepted = class_a && b->get_owner() == class_a;
        else if (in(ea, G::ELEM_OUTPUT, G::ELEM_OUTPUT_ROW) && in(eb, G::ELEM_INTERFACE_INPUT, G::ELEM_MATERIAL_INPUT))
            accepted = class_b && a->get_owner() == class_b;
        else if (ea == G::ELEM_INTERFACE_OUTPUT && in(eb, G::ELEM_INPUT, G::ELEM_INPUT_ROW))
            accepted = class_a && b->get_owner() == class_a;
        else if (in(ea, G::ELEM_INPUT, G::ELEM_INPUT_ROW) && eb == G::ELEM_INTERFACE_OUTPUT)
            accepted = class_b && a->get_owner() == class_b;
        else if (ea == G::ELEM_INPUT && eb == G::ELEM_INPUT_ROW) {
            // Here b is the packaged node around a. Its input row supplies a value to the inside,
            // so it becomes a source for the tests below; left as it is, the wire would count as
            // input to input and be refused.
            accepted = class_b && a->get_owner() == class_b;
            eb = G::ELEM_INTERFACE_OUTPUT;
        } else if (ea == G::ELEM_OUTPUT && eb == G::ELEM_OUTPUT_ROW) {
            // The mirror case: the output row of b takes its value from the inner node a and so
            // becomes a sink.
            accepted = class_b && a->get_owner() == class_b;
            eb = G::ELEM_INTERFACE_INPUT;
        } else if (ea == G::ELEM_INTERFACE_INPUT && eb == G::ELEM_INPUT_ROW)
            accepted = class_a && class_a == class_b;
        else if (ea == G::ELEM_INTERFACE_OUTPUT && eb == G::ELEM_OUTPUT_ROW)
            accepted = class_a && class_a == class_b;
        if (!accepted)
            return "the two ends lie in different graphs";
    }
    // Both ends on one packaged node mean a value passed straight through its graph. The row takes
    // its inner role, since otherwise both ends would be inputs, or both outputs.
    if (a == b) {
        if (ea == G::ELEM_INTERFACE_INPUT && eb == G::ELEM_INPUT_ROW)
            eb = G::ELEM_INTERFACE_OUTPUT;
        else if (ea == G::ELEM_INTERFACE_OUTPUT && eb == G::ELEM_OUTPUT_ROW)
            eb = G::ELEM_INTERFACE_INPUT;
    }
    // Tested for equal owners too, where the block above was skipped. A pass-through wire has a ==
    // b and is exempt, because its node is not expected to lie inside its own class.
    if (a != b) {
        if (is_interface(ea) && (!class_a || b->get_owner() != class_a))
            return packaged;
        if (is_interface(eb) && (!class_b || a->get_owner() != class_b))
            return packaged;
    }
    if (!(G::is_input(ea) || G::is_output(ea)) || !(G::is_input(eb) || G::is_output(eb)))
        return "a wire joins connectors only";
    // The same tests whichever end the wire was drawn from.
    const bool a_is_sink = G::is_input(ea);
    const Graph_node* sink = a_is_sink ? a : b;
    const Graph_node* source = a_is_sink ? b : a;
    const Element sink_element = a_is_sink ? ea : eb, source_element = a_is_sink ? eb : ea;
    const IType* sink_type = a_is_sink ? ta : tb;
    const IType* source_type = a_is_sink ? tb : ta;
    // The roles were dealt out by looking at ea alone. Two inputs leave an input as
    // source_element, two outputs leave an output as sink_element, and either pair is caught here.
    if (!G::is_input(sink_element) || !G::is_output(source_element))
        return a_is_sink ? "an input is fed by an output, not by another input"
                         : "an output feeds an input, not another output";
    const bool bsdf = declared_code(sink_type) == IType_atomic::CODE_BSDF;
    // Refuses both mismatches: a BSDF node into an ordinary input and an ordinary node into a BSDF
    // input. The source is judged by its class, the sink by its declared type.
    if (COMPILER::is_bsdf_class(source->get_class()) != bsdf)
        return bsdf ? "a BSDF input is fed by a BSDF node only" : "a BSDF node feeds BSDF inputs only";
    if (!can_attach_types(source_type, sink_type))
        return "the output's type cannot feed the input's type";
    // loop_test finds the sink at once when both ends are the same node. The exception lets a
    // packaged graph's parameter feed its own result, a wire that runs inside the graph and makes
    // no ring.
    if (loop_test(source, sink) &&
        !(a == b && sink_element == G::ELEM_INTERFACE_INPUT && source_element == G::ELEM_INTERFACE_OUTPUT))
        return "the wire would close a cycle, or bring a light loop into a light";
    return std::string();
}

void Wiring::create_attachment(Graph_node* a, Element ea, int index_a, const char* name_a, const IType* ta,
                               Graph_node* b, Element eb, int index_b, const char* name_b, const IType* tb,
                               VESKGUI::Project* project)
{
    (void)index_a, (void)index_b;
    // Checked again here, so a caller need not ask first; a refused wire changes nothing and gives
    // no message.
    if (!can_create_attachment(a, ea, ta, b, eb, tb))
        return;
    // Repeats the change of role that attachment_refusal made on its own copy of eb. Without it
    // both ends would land in the same group below, and the wire would have no source or no sink.
    if (eb == G::ELEM_INPUT_ROW && (ea == G::ELEM_INTERFACE_INPUT || ea == G::ELEM_INPUT))
        eb = G::ELEM_INTERFACE_OUTPUT;
    else if (eb == G::ELEM_OUTPUT_ROW && (ea == G::ELEM_INTERFACE_OUTPUT || ea == G::ELEM_OUTPUT))
        eb = G::ELEM_INTERFACE_INPUT;

    Graph_node* sink_node = nullptr;
    Ambrel_node_class* sink_class = nullptr;
    bool material = false;
    std::string sink_name, source_name;
    const IType* sink_type = nullptr;
    const IType* source_type = nullptr;
    Graph_node* source_node = nullptr;
    struct End {
        Graph_node* node;
        Element element;
        const char* name;
        const IType* type;
    };
    // Sorting by element makes the outcome independent of the end the wire was drawn from. Each
    // end fills either the sink or the source variables, and the check above ensures there is one
    // of each.
    const End ends[2] = {{a, ea, name_a, ta}, {b, eb, name_b, tb}};
    for (const End& end : ends) {
        const std::string name = end.name ? end.name : "";
        switch (end.element) {
        case G::ELEM_INPUT:
        case G::ELEM_INPUT_ROW:
            sink_node = end.node, sink_name = name, sink_type = end.type;
            break;
        case G::ELEM_OUTPUT:
        case G::ELEM_OUTPUT_ROW:
            source_node = end.node, source_name = name, source_type = end.type;
            break;
        case G::ELEM_INTERFACE_INPUT:
            sink_class = packaged_class_of(end.node), sink_name = name, sink_type = end.type;
            break;
        case G::ELEM_MATERIAL_INPUT:
            sink_class = packaged_class_of(end.node), sink_name = name, sink_type = end.type, material = true;
            break;
        case G::ELEM_INTERFACE_OUTPUT:
            // The source is the graph's own parameter, not a node inside it, so source_node stays
            // null and source_name alone tells which one is meant.
            source_node = nullptr, source_name = name, source_type = end.type;
            break;
        default:
            return;
        }
    }
    const int sink_code = declared_code(sink_type);
    const bool sink_array = sink_type && sink_type->get_kind() == IType::KIND_ARRAY;
    // Set when a value of another type goes into an input declared as a shader: float into shader
    // gives true, shader into shader false. An alias of the shader type gives -1 in declared_code
    // and counts as not being a shader, on either side.
    const bool shader_flag = sink_code == IType_atomic::CODE_SHADER && !sink_array &&
                             declared_code(source_type) != IType_atomic::CODE_SHADER;
    // An ordinary input is changed on its node, an interface or material input on the packaged
    // class, and so for the graph that the nodes of that class share.
    if (sink_node)
        Command_mgr::replace_input_attachment(sink_node, sink_name.c_str(), source_node, source_name.c_str(),
                                              shader_flag);
    else if (sink_class && material)
        Command_mgr::replace_material_component_attachment(sink_class, project, sink_name.c_str(), source_node);
    else if (sink_class)
        Command_mgr::replace_input_attachment(sink_class, sink_name.c_str(), source_node, source_name.c_str(),
                                              shader_flag);
}

void Wiring::remove_attachment(Graph_node* node, Element element, const char* name, VESKGUI::Project* project)
{
    if (!node)
        return;
    // Wires are removed from the sink end; outputs and rows fall through to the default and change
    // nothing.
    switch (element) {
    case G::ELEM_INPUT:
        Command_mgr::remove_input_attachment(node, name);
        break;
    case G::ELEM_INTERFACE_INPUT:
        Command_mgr::remove_input_attachment(packaged_class_of(node), name);
        break;
    case G::ELEM_MATERIAL_INPUT:
        // The material connector is cleared by replacing its attachment with no node, through the
        // command that create_attachment uses to set it.
        Command_mgr::replace_material_component_attachment(packaged_class_of(node), project, name, nullptr);
        break;
    default:
        break;
    }
}

// Wires the source to each input whose name equals answer exactly, in all candidates and not just
// the first that fits. Inputs that the rules refuse are passed over, so one call may make several
// wires or none.
void Wiring::attach_by_name(const std::vector<Graph_node*>& candidates, const std::string& answer,
                            Graph_node* source, Element source_element, int source_index,
                            const std::string& output_name, const IType* output_type, VESKGUI::Project* project)
{
    if (answer.empty() || !source)
        return;
    // Declared outside the loops, so that one token stays alive through all the attachments made
    // below.
    VUNDO::Undo_token token("attach by name");
    for (Graph_node* candidate : candidates) {
        if (!candidate)
            continue;
        // The input list is read afresh in each round, because create_attachment may have run a
        // command on this candidate in the round before.
        for (std::size_t i = 0; i < candidate->inputs().size(); ++i) {
            const Graph_parameter& input = candidate->inputs()[i];
            if (input.get_name() != answer)
                continue;
            // Kept in a local variable because both calls below work with the bare pointer taken
            // from it.
            const COMPILER::Itype_ref type = input.get_itype();
            if (can_create_attachment(candidate, G::ELEM_INPUT, type.get(), source, source_element, output_type))
                create_attachment(candidate, G::ELEM_INPUT, int(i), input.get_name().c_str(), type.get(), source,
                                  source_element, source_index, output_name.c_str(), output_type, project);
        }
    }
}

} // namespace VGRAPH
} // namespace QV
