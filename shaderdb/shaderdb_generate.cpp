/*
 * Turns the shader named in a set of compile options into generated code in the requested
 * language. The entry point checks the options, picks a primary output when none is given, then
 * compiles a whole material group, a single node or a class, and writes its choices back into the
 * caller's options as it goes. Before a node, or a surface with an environment, volume or lights,
 * is compiled, its graph is walked breadth first for wires whose ends differ in type, and
 * converter nodes are spliced into those between colours and three-component vectors. That repair
 * changes the library, so it has to come before the compile.
 */
#include "base/string/string_util.h"
#include "compiler/driver/vesk_compiler_impl.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/vsdk/shader_kinds.h"
#include "shaderdb/shaderdb_compile.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_utils.h"
#include "shaderdb/shaderdb_vsdk_types.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace QV {
namespace SHADERDB {

using VSDK::IAttachment_iterator;
using VSDK::ICompilation_unit;
using VSDK::ICompiler_errors;
using VSDK::ICompiler_options;
using VSDK::IType;

namespace {

// Null and the empty string both count as unset, so an option present without text is treated like
// an absent one.
bool is_set(const char* value)
{
    return value && *value;
}

// A switch option is on for "true", "1", "yes" or "on" (any case); "false" turns it off.
bool is_on(const char* value)
{
    // An absent option arrives as null and counts as off. The test has to come first, because
    // building a std::string from null is undefined behaviour.
    if (!value)
        return false;
    std::string text = value;
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text == "true" || text == "1" || text == "yes" || text == "on";
}

// Maps null to the empty string, so names from the programming interface can be compared, joined
// and stored without a null test at each use.
std::string text_of(const char* value)
{
    return value ? value : "";
}

// The result is null for a null class as well as for a class that does not offer the Ambrel
// interface. The compile step uses that null to tell classes that need an instance from those it
// can compile directly.
Interface_ptr<IAmbrel_node_class> as_ambrel(IGraph_node_class* node_class)
{
    return Interface_ptr<IAmbrel_node_class>(
        node_class ? static_cast<IAmbrel_node_class*>(node_class->get_interface(IAmbrel_node_class::INTERFACE_ID))
                   : nullptr);
}

// True only for a vector of exactly three floating-point elements; null is accepted and gives
// false. Colour types are tested separately with is_color(), which is what lets the repair tell
// the two sides of a conversion apart.
bool is_float3(const IType* type)
{
    const VSDK::IType_vector* vector = type ? type->as_vector() : nullptr;
    if (!vector || vector->get_size() != 3)
        return false;
    const VSDK::IType_atomic* element = vector->get_element_type();
    return element && element->is_floating();
}

} // namespace

namespace DETAIL {

// Both the shader's name and its type must be set, and the type must be one of the known material
// shader kinds. The name is not looked up here, so a name the library lacks still passes and is
// reported later.
bool are_valid_options(ICompiler_options* options)
{
    if (!options)
        return false;
    const char* type = options->get("shader_type");
    if (!is_set(options->get("shader_name")) || !is_set(type))
        return false;
    return VSDK::is_material_shader_kind(type);
}

// On success `found` holds the access path of the leaf, starting with `path`; on failure it is
// left as it was. For a struct output "out" with fields float a and Color c, the search for a
// colour tries "out.a", rejects it, and returns "out.c".
bool recursive_find_typed_param(bool want_color, IType* type, const std::string& path, std::string& found)
{
    // An explicit stack of (type, path): arrays lead to their first element, structs to their
    // fields in order, and the first leaf of the wanted kind wins.
    std::vector<std::pair<IType*, std::string>> stack{{type, path}};
    while (!stack.empty()) {
        std::pair<IType*, std::string> top = std::move(stack.back());
        stack.pop_back();
        IType* current = top.first;
        if (!current)
            continue;
        // Colours are values of their own, whatever they alias and whatever their members.
        auto matches = [want_color](const IType* type) {
            return want_color ? (type->is_color() || type->is_color3() || type->is_spectrum()) : type->is_floating();
        };
        // Tested before aliases and structs are taken apart, so a colour type is reported whole
        // instead of as one of its components. The test is repeated after the aliases are removed,
        // for an alias that does not itself answer as a colour or a float.
        if (matches(current)) {
            found = top.second;
            return true;
        }
        while (current && current->is_alias() && current->as_alias())
            current = current->as_alias()->get_aliased_type();
        if (!current)
            continue;
        if (matches(current)) {
            found = top.second;
            return true;
        }
        if (current->is_array()) {
            // Only element 0 stands for the array, so an array output "layers" of floats yields
            // the path "layers[0]".
            stack.emplace_back(current->as_array()->get_element_type(), top.second + "[0]");
            continue;
        }
        if (current->is_struct()) {
            VSDK::IType_struct* as_struct = current->as_struct();
            const std::size_t first = stack.size();
            for (int i = 0; as_struct && i < as_struct->get_field_count(); ++i) {
                IType* field = nullptr;
                const char* name = nullptr;
                as_struct->get_field(i, &field, &name, nullptr);
                stack.emplace_back(field, top.second + "." + text_of(name));
            }
            // The stack is popped from its end, so the fields just pushed are reversed to make the
            // first declared field come out first. Entries below `first` belong to outer levels
            // and must keep their places.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
        }
    }
    return false;
}

// Both shaders name their input x and their output y, and fix_attachments() wires them by those
// names, so a rename has to be made in both places. A vector has no alpha, so the conversion to a
// colour sets it to 1.
const char* const Fix_shader_graph_attachments::CONVERTER_SOURCE =
    "shader _convert_color_to_vector3 {\n"
    "    input: Color x;\n"
    "    output: Vector3 y;\n"
    "    void main() { y[0] = x.r; y[1] = x.g; y[2] = x.b; }\n"
    "};\n"
    "\n"
    "shader _convert_vector3_to_color {\n"
    "    input: Vector3 x;\n"
    "    output: Color y;\n"
    "    void main() { y.r = x[0]; y.g = x[1]; y.b = x[2]; y.a = 1; }\n"
    "};\n";

// Orders by the four names that identify a wire and leaves `types_differ` out. It must use the
// same fields as same_as(), because removing duplicates after the sort depends on equal wires
// standing next to each other.
bool Fix_shader_graph_attachments::Attachment::operator<(const Attachment& other) const
{
    if (from_node != other.from_node)
        return from_node < other.from_node;
    if (from_parameter != other.from_parameter)
        return from_parameter < other.from_parameter;
    if (to_node != other.to_node)
        return to_node < other.to_node;
    return to_parameter < other.to_parameter;
}

bool Fix_shader_graph_attachments::Attachment::same_as(const Attachment& other) const
{
    return from_node == other.from_node && from_parameter == other.from_parameter && to_node == other.to_node &&
           to_parameter == other.to_parameter;
}

void Fix_shader_graph_attachments::trace(const char* text)
{
    STRING::split_lines(text, LOGGING_HELPER::Line_logger(SYSTEM::M_SHDB, 512, LOG::ILogger::REND, 0));
}

bool Fix_shader_graph_attachments::analyze_shader_graph(const char* name)
{
    // Cleared before the name is checked, so a call with an unusable name cannot leave the wires
    // of an earlier graph behind for fix_attachments().
    m_attachments.clear();
    if (!is_set(name)) {
        m_shader_name.clear();
        return false;
    }
    m_shader_name = name;
    m_mismatches = 0;
    std::vector<std::string> frontier{m_shader_name};
    std::set<std::string> visited;
    while (!frontier.empty()) {
        std::vector<std::string> next;
        // Each round handles the names found by the round before. A name enters `visited` once, so
        // shared nodes are examined a single time and graphs with loops still come to an end.
        for (const std::string& current : frontier)
            if (visited.insert(current).second)
                find_shader_attachments(current, next);
        frontier.swap(next);
    }
    if (m_attachments.empty())
        return false;
    // A wire whose two nodes are both visited is recorded twice, once from its output end and once
    // from its input end. Sorting brings the two records together and unique() keeps one, so a
    // mismatch is counted and repaired once.
    std::stable_sort(m_attachments.begin(), m_attachments.end());
    m_attachments.erase(std::unique(m_attachments.begin(), m_attachments.end(),
                                    [](const Attachment& a, const Attachment& b) { return a.same_as(b); }),
                        m_attachments.end());
    for (const Attachment& attachment : m_attachments)
        if (attachment.types_differ)
            ++m_mismatches;
    // The return value says whether there is anything to repair. A graph whose wires all agree in
    // type gives false, and so does one without recorded wires.
    return m_mismatches != 0;
}

// Appends to `names` what the walk should visit next. A name may stand for a node instance or a
// class: instances have their input and output wires recorded, and either way a packaged graph
// class adds the nodes its parameters are attached to.
void Fix_shader_graph_attachments::find_shader_attachments(const std::string& name, std::vector<std::string>& names)
{
    if (!m_library)
        return;
    Interface_ptr<IGraph_node_class> node_class;
    Interface_ptr<IGraph_node> node(m_library->get_node(name.c_str()));
    if (node) {
        find_attachments(node.get(), IGraph_node_class::INPUTS, names);
        find_attachments(node.get(), IGraph_node_class::OUTPUTS, names);
        node_class.reset(node->get_class());
    } else {
        node_class.reset(m_library->get_class(name.c_str()));
    }
    if (node_class && node_class->get_class_type() == IGraph_node_class::PACKAGED_GRAPH) {
        find_attached_nodes(Interface_ptr<IParameter_iterator>(node_class->get_parameters(2)), names);
        find_attached_nodes(Interface_ptr<IParameter_iterator>(node_class->get_parameters(3)), names);
    }
}

// Records the wires at one side of a node, `kind` choosing inputs or outputs. Target names are
// queued even when a type cannot be resolved, so one unreadable wire does not stop the walk from
// reaching the nodes behind it.
void Fix_shader_graph_attachments::find_attachments(IGraph_node* node, int kind, std::vector<std::string>& names)
{
    Interface_ptr<IParameter_iterator> parameters(node->get_parameters(kind));
    if (!parameters)
        return;
    // The walk starts from nodes the library names, which are top-level ones: an attachment
    // without a target node then leads out of the graph being repaired.
    for (parameters->to_first(); !parameters->at_end(); parameters->to_next(1)) {
        if (parameters->get_attachment_count() == 0)
            continue;
        Interface_ptr<IAttachment_iterator> attachments(parameters->get_attachments());
        if (!attachments)
            continue;
        Interface_ptr<IType> own_type(parameters->get_type());
        const std::string own_name = text_of(parameters->get_name());
        for (attachments->to_first(); !attachments->at_end(); attachments->to_next(1)) {
            const std::string target_text = text_of(attachments->get_target_name());
            Interface_ptr<IGraph_node> target(attachments->get_target_node());
            const std::string member = text_of(attachments->get_member_name());
            IType* other_type = nullptr;
            Interface_ptr<IType> other_hold;
            if (target) {
                const std::string target_name = text_of(target->get_name());
                names.push_back(target_name);
                // The far end lies on the opposite side: an input is fed by an output of the
                // target (1), and an output feeds one of its inputs (0). The target text may name
                // a part of a parameter, so the type is then narrowed to that part.
                Interface_ptr<IParameter_iterator> other =
                    find_parameter(target.get(), kind == IGraph_node_class::INPUTS ? 1 : 0, target_text);
                if (other && !other->at_end()) {
                    other_hold.reset(other->get_type());
                    other_type = lookup_subtype(other_hold.get(), target_text);
                }
                if (!other_type) {
                    Trace_stream out;
                    out << "Could not resolve shader attachment " << target_name << "." << target_text;
                    trace(out);
                }
            } else {
                Trace_stream out;
                out << "Could not resolve shader-ambr attachment, no ambr present (" << target_text << ")";
                trace(out);
            }
            std::string path = own_name;
            // An index already carries its bracket and is appended as it is, while a field needs a
            // dot: parameter "c" with member "r" gives "c.r", with member "[2]" it gives "c[2]".
            if (!member.empty())
                path += member[0] == '[' ? member : "." + member;
            IType* this_type = member.empty() ? own_type.get() : lookup_subtype(own_type.get(), path);
            // A wire is recorded only when the types at both ends are known, since nothing could
            // be said about a mismatch otherwise. Attachments without a target node end here too.
            if (!other_type || !this_type)
                continue;
            Attachment record;
            record.from_node = text_of(node->get_name());
            record.from_parameter = path;
            record.to_node = target ? text_of(target->get_name()) : std::string();
            record.to_parameter = target_text;
            record.types_differ = !other_type->equals(this_type);
            // Records always run from output to input. Seen from input "in" of node b, a wire from
            // output "out" of node a is first noted as b.in to a.out; the swap makes it a.out to
            // b.in, the same record the walk from a produces.
            if (kind == IGraph_node_class::INPUTS) {
                std::swap(record.from_node, record.to_node);
                std::swap(record.from_parameter, record.to_parameter);
            }
            m_attachments.push_back(record);
        }
    }
}

// Tries names such as "wood_conv_1" until the library has no node of that name. The counter is a
// member and keeps rising between calls, so names handed out earlier in the same repair are not
// tried again; its limit keeps the search finite.
std::string Fix_shader_graph_attachments::get_new_node_name()
{
    auto candidate = [this]() { return m_shader_name + "_conv_" + std::to_string(++m_counter); };
    std::string name = candidate();
    while (m_counter <= 9999) {
        Interface_ptr<IGraph_node> existing(m_library ? m_library->get_node(name.c_str()) : nullptr);
        if (!existing)
            break;
        name = candidate();
    }
    return name;
}

// Works on the list left by analyze_shader_graph(), which must have run first. Each mismatched
// wire is handled on its own, and one that cannot be converted is skipped without affecting the
// others.
void Fix_shader_graph_attachments::fix_attachments()
{
    if (!m_compiler || !m_library)
        return;
    Interface_ptr<ICompilation_unit> unit;
    {
        Interface_ptr<ICompiler_errors> errors(m_compiler->create_errors());
        unit.reset(m_compiler->compile_string(CONVERTER_SOURCE, errors.get(), nullptr));
        for (int i = 0; errors && i < errors->get_msg_count(); ++i) {
            const int length = errors->get_msg_string_length(i);
            std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
            errors->get_msg_string(i, text.data(), static_cast<int>(text.size()));
            text.back() = '\0';
            QV_SHDB_ERROR(19, "%s", text.data());
        }
    }
    if (unit) {
        for (int i = 0; i < unit->get_shader_count(); ++i) {
            const char* name = unit->get_shader_name(i);
            Interface_ptr<IGraph_node_class> existing(m_library->get_class(name));
            if (existing)
                continue;
            // The unit's classes are made the way the manager makes them from Korvid source.
            Interface_ptr<IGraph_library> made = library_from_compilation_unit(unit.get(), std::string());
            if (made) {
                m_library->merge(made.get());
                made->destroy();
            }
            // The merge brings in the classes of the whole unit, so one pass is enough and the
            // first missing converter triggers it. When both classes are already in the library,
            // the loop ends without merging anything.
            break;
        }
    } else {
        QV_SHDB_ERROR(20, "Cannot compile. Shaders from string will be ignored.");
        trace("Could not load converter shaders.");
    }
    for (const Attachment& attachment : m_attachments) {
        if (!attachment.types_differ)
            continue;
        if (attachment.from_node.empty() || attachment.to_node.empty()) {
            trace("Ambrel field attachment conversions not yet supported.");
            continue;
        }
        Interface_ptr<IGraph_node> to(m_library->get_node(attachment.to_node.c_str()));
        if (!to)
            continue;
        Interface_ptr<IParameter_iterator> input = find_parameter(to.get(), 0, attachment.to_parameter);
        if (!input || input->at_end())
            continue;
        Interface_ptr<IType> input_type(input->get_type());
        IType* destination = lookup_subtype(input_type.get(), attachment.to_parameter);
        const char* converter = nullptr;
        // The destination alone selects the converter here; whether the source is the matching
        // other type is checked further down. Any other destination type leaves `converter` null
        // and the wire as it is.
        if (is_float3(destination))
            converter = "_convert_color_to_vector3";
        else if (destination && destination->is_color())
            converter = "_convert_vector3_to_color";
        if (!converter)
            continue;
        Interface_ptr<IGraph_node> from(m_library->get_node(attachment.from_node.c_str()));
        if (!from)
            continue;
        Interface_ptr<IParameter_iterator> output = find_parameter(from.get(), 1, attachment.from_parameter);
        if (!output || output->at_end())
            continue;
        Interface_ptr<IType> output_type(output->get_type());
        IType* source = lookup_subtype(output_type.get(), attachment.from_parameter);
        if (!source) {
            Trace_stream out;
            out << "Could not resolve shader attachment target " << attachment.from_node << "."
                << attachment.from_parameter;
            trace(out);
            continue;
        }
        // Only the pair of colour and three-float vector qualifies, in either direction. A scalar
        // feeding a colour, for example, is a recorded mismatch but stays wired as it was.
        const bool convertible = (is_float3(source) && destination->is_color()) ||
                                 (source->is_color() && is_float3(destination));
        if (!convertible)
            continue;
        // The converter class must be there before the wire is cut, or the graph would lose it.
        Interface_ptr<IGraph_node_class> converter_class(m_library->get_class(converter));
        if (!converter_class)
            continue;
        // The attachment counts of both ends are taken before and after the cut. Exactly one wire
        // must have gone from each, for example 1 to 0 at the input and 3 to 2 at an output that
        // feeds others; with any other result no converter is inserted.
        const int to_before = input->get_attachment_count();
        const int from_before = output->get_attachment_count();
        to->remove_input_attachment(attachment.to_parameter.c_str());
        const int to_after = input->get_attachment_count();
        const int from_after = output->get_attachment_count();
        if (to_after != to_before - 1 || from_after != from_before - 1) {
            Trace_stream out;
            out << "Attachment removal failed " << to_before << " " << to_after << "  " << from_before << " "
                << from_after;
            trace(out);
            continue;
        }
        const std::string name = get_new_node_name();
        Interface_ptr<IGraph_node> node(m_library->create_node(converter_class.get(), name.c_str()));
        if (!node) {
            // The cut wire goes back rather than leave the input unfed.
            to->set_input_attachment(attachment.to_parameter.c_str(), from.get(), attachment.from_parameter.c_str());
            continue;
        }
        // Completes the detour: the source now feeds x of the converter, and y of the converter
        // feeds the input that was cut loose.
        to->set_input_attachment(attachment.to_parameter.c_str(), node.get(), "y");
        node->set_input_attachment("x", from.get(), attachment.from_parameter.c_str());
    }
}

// The analysis fills the list the repair works on, so the order is fixed. Without a mismatch the
// library is left untouched, and not even the converter shaders are compiled.
void fix_shadergraph_attachments(VSDK::IVesk_compiler* compiler, VSDK::IGraph_library* library,
                                 const char* shader_name)
{
    Fix_shader_graph_attachments repair(compiler, library);
    if (repair.analyze_shader_graph(shader_name))
        repair.fix_attachments();
}

} // namespace DETAIL

// Returns null for invalid options, a missing compiler or library, a failed compile or failed
// generation. The options are working state as well as input: "primary_output" and "shader_name"
// may hold different values afterwards, so a caller that reuses them has to set them again.
VSDK::IGenerated_shader* generate_korvid_shader(const char* language, VSDK::IVesk_compiler* compiler,
                                                ICompiler_options* options, IGraph_library* library,
                                                ICompiler_errors* errors)
{
    if (!DETAIL::are_valid_options(options)) {
        QV_SHDB_WARNING(45, "Invalid compile options for Korvid compiler.");
        return nullptr;
    }
    if (!compiler || !library)
        return nullptr;
    // Copied, because "shader_name" in the options is overwritten before generation while the
    // plain name is still needed for lookups and messages.
    const std::string shader_name = options->get("shader_name");
    if (!is_set(options->get("primary_output"))) {
        Interface_ptr<IGraph_node_class> node_class;
        {
            Interface_ptr<IGraph_node> node(library->get_node(shader_name.c_str()));
            // An instance of that name takes precedence over a class of the same name, as it also
            // does in the compile step below.
            node_class.reset(node ? node->get_class() : library->get_class(shader_name.c_str()));
        }
        Interface_ptr<IAmbrel_node_class> ambrel = as_ambrel(node_class.get());
        const char* component = options->get("material_component");
        if (ambrel && ambrel->is_graph() && component) {
            for (int i = 0; i < ambrel->get_node_count(); ++i) {
                Interface_ptr<IGraph_node> inner(ambrel->get_node(i));
                if (inner && std::strcmp(text_of(inner->get_name()).c_str(), component) == 0) {
                    // With a material component requested, the outputs to choose from are those of
                    // the inner node of that name, not those of the enclosing graph. If no inner
                    // node matches, the graph's own class is kept.
                    node_class.reset(inner->get_class());
                    break;
                }
            }
        }
        std::string primary;
        if (node_class) {
            // The passes go from the strongest hint to the weakest: an output called "result",
            // then the first colour, then the first float. With outputs float alpha and Color
            // tint, the second pass picks tint although alpha is declared first.
            for (int pass = 0; pass < 3 && primary.empty(); ++pass) {
                Interface_ptr<IParameter_iterator> outputs(node_class->get_parameters(1));
                if (!outputs)
                    break;
                for (outputs->to_first(); !outputs->at_end() && primary.empty(); outputs->to_next(1)) {
                    if (pass == 0) {
                        // The comparison uses the external name, but the option receives the name
                        // the parameter itself reports, as it does in the other two passes.
                        if (get_external_name(outputs.get()) == "result")
                            primary = text_of(outputs->get_name());
                        continue;
                    }
                    Interface_ptr<IType> type(outputs->get_type());
                    std::string found;
                    if (DETAIL::recursive_find_typed_param(pass == 1, type.get(), text_of(outputs->get_name()), found))
                        primary = found;
                }
            }
        }
        if (!primary.empty()) {
            options->set("primary_output", primary.c_str());
            QV_SHDB_DEBUG("Using shader output '%s' for shader '%s'.", primary.c_str(), shader_name.c_str());
        } else {
            QV_SHDB_DEBUG("Could not detect primary shader output for shader '%s'.", shader_name.c_str());
            options->set("primary_output", "result");
        }
    }
    Interface_ptr<ICompiler_errors> own_errors;
    // The message count is read after the compile, so a list is needed even when the caller passes
    // none. The local holder keeps it alive until the function returns.
    if (!errors) {
        own_errors.reset(compiler->create_errors());
        errors = own_errors.get();
    }
    const std::string shader_type = text_of(options->get("shader_type"));
    const int shader_kind = VSDK::find_shader_kind(shader_type.c_str());
    const bool as_material = is_on(options->get("compile_as_material"));
    // The graph compiler's settings are read from the options once, after the repairs, which
    // change the library they look the lights and the environment up in.
    auto compile_group = [&]() -> ICompilation_unit* {
        const COMPILER::Graph_library* model = VSDK::unwrap_graph_library(library);
        // A library that cannot be unwrapped to the graph compiler's own model goes through the
        // general interface, which is handed the options themselves.
        if (!model)
            return compiler->compile_group(library, errors, options);
        return COMPILER::compile_group(compiler, library, errors, COMPILER::read_group_compile_request(*options, *model));
    };
    Interface_ptr<ICompilation_unit> unit;
    // A surface shader with an environment, a volume or lights is compiled together with them as a
    // group, even if "compile_as_material" is off. Other requests are compiled alone unless that
    // option is on.
    if (shader_kind == VSDK::SHADER_KIND_SURFACE &&
        (is_set(options->get("environment")) || is_set(options->get("volume")) || is_set(options->get("lights")))) {
        DETAIL::fix_shadergraph_attachments(compiler, library, shader_name.c_str());
        unit.reset(compile_group());
    } else if (!as_material) {
        Interface_ptr<IGraph_node> node(library->get_node(shader_name.c_str()));
        Interface_ptr<IGraph_node_class> node_class(node ? nullptr : library->get_class(shader_name.c_str()));
        if (node) {
            DETAIL::fix_shadergraph_attachments(compiler, library, shader_name.c_str());
            unit.reset(compiler->compile(node.get(), errors, options));
        } else if (node_class && (is_on(options->get("compile_as_brdf_class")) || !as_ambrel(node_class.get()))) {
            // A class compiled from source is compiled through an instance of its own, which
            // the graph compiler turns into the class's code.
            const bool brdf = is_on(options->get("compile_as_brdf_class"));
            // Class "glossy" gets the instance "shdb_decl_inst_glossy". It is looked up before it
            // is created and is not removed here, so a later call with the same library can use it
            // again.
            const std::string instance = "shdb_decl_inst_" + shader_name;
            Interface_ptr<IGraph_node> made(library->get_node(instance.c_str()));
            if (!made)
                made.reset(library->create_node(node_class.get(), instance.c_str()));
            if (!made) {
                QV_SHDB_WARNING(46, "Could not generate shader declaration instance '%s'", shader_name.c_str());
            } else {
                // The switch may have been given as "1", "yes" or "on"; the compile then sees the
                // single spelling "true".
                if (brdf)
                    options->set("compile_as_brdf_class", "true");
                options->set("shader_name", shader_name.c_str());
                unit.reset(compiler->compile(made.get(), errors, options));
            }
        } else if (node_class) {
            unit.reset(compiler->compile(as_ambrel(node_class.get()).get(), errors, options));
        } else {
            QV_SHDB_WARNING(33, "Invalid shader name to compile '%s'", shader_name.c_str());
        }
    } else {
        QV_SHDB_INFO("Compiling complete material '%s' (%s).", shader_name.c_str(), shader_type.c_str());
        unit.reset(compile_group());
    }
    // Messages alone do not fail the call, as they may accompany a usable unit. Only a missing
    // unit ends it, just below.
    if (errors->get_msg_count() > 0)
        QV_SHDB_WARNING(34, "Korvid compile errors (generate shader): \n%s", format_errors(errors).c_str());
    if (!unit)
        return nullptr;
    // The suffix is added after the compile, whose lookups need the plain name. Shader "wood" with
    // component "bark" is generated as "wood_bark", and as a complete material without a component
    // as "wood_surface". The component wins when both apply.
    if (const char* component = options->get("material_component"))
        options->set("shader_name", (shader_name + "_" + component).c_str());
    else if (as_material)
        options->set("shader_name", (shader_name + "_surface").c_str());
    Interface_ptr<VSDK::Interface> made(unit->generate_shader(language, options));
    if (!made)
        return nullptr;
    return static_cast<VSDK::IGenerated_shader*>(made->get_interface(VSDK::IGenerated_shader::INTERFACE_ID));
}

} // namespace SHADERDB
} // namespace QV
