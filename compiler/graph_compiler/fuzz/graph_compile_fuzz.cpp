// Builds a graph from the input out of the built-in node classes and a few source classes that
// loop over lights, ask for the BRDF, look up the environment, trace, read the volume input or
// call a shader (nodes, wires between any two of them, member paths good and bad on both ends,
// constant values, and a packaged class of a few of them used by some nodes, possibly holding
// itself), picks lights, a BRDF, an environment and a volume among its nodes, and compiles its
// last node (as a node, with sized arrays, as a BSDF or as the packaged class's surface). A
// compile must never crash or hang, and must never answer without a unit and without saying
// why; a wire whose member path is no path must make the compile of the node fail.
#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace QV;
using namespace QV::COMPILER;

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    unsigned next() { return m_at < m_size ? m_data[m_at++] : 0; }
    size_t pick(size_t count) { return count ? next() % count : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char* const MEMBERS[] = {"", ".x", ".y", ".z", ".w", ".xy", "[0]", "[2]", "[3]", "[99999999]", "+1", ".q",
                               "[-1]", ".x.y", "[1].r", " ", ".rgb"};

// Classes whose methods the merges rewrite.
const char* const SOURCE_CLASSES =
    "annotation light_type(String type);\n"
    "shader Lit { input: Color base = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = base; foreach (li) { sum += li.contribution;\n"
    "    foreach (li) { sum += li.shadow; } } result = sum; } };\n"
    "shader Asks { output: Color result;\n"
    "  void main() { Spectrum a; Spectrum b; Spectrum c; String which = \"d\"; direct_light(\"d\", a);\n"
    "    direct_light(\"ds\", a, b); direct_light(which, a, b); direct_light(a, b, c); direct_light(c);\n"
    "    direct_light(\"diffuse\", a); result = Color(0.0, 0.0, 0.0, 1.0); result += a + b + c; } };\n"
    "shader Spectra { input: float3 d = float3(0.5, 0.0, 0.0); output: Spectrum diffuse; Spectrum specular;\n"
    "  Spectrum glossy; void main() { diffuse = Spectrum(d); specular = diffuse; glossy = diffuse;\n"
    "    Spectrum x; direct_light(x); } };\n"
    "shader Looks { input: const bool shadowed = false; output: Color result;\n"
    "  void main() { Trace_options o; Trace_options p; if (shadowed) o.set_ray_type(\"shadow\");\n"
    "    o.set_near(0.5); Ray r = Ray(position, direction); Color c = reflect_environment() + refract_environment();\n"
    "    bool hit = trace(r, r, r, o, \"result\", c); Color e = trace_environment(r) + trace_environment(r, r, r);\n"
    "    result = hit ? c + e : e; } };\n"
    "shader Fog { input: float3 filter = float3(1.0, 0.5, 0.0); output: Color result;\n"
    "  void main() { result = volume_input * Color(filter, 1.0) + reflect_environment(); } };\n"
    "shader Bulb { input: float3 intensity = float3(0.25, 0.25, 0.25); output: float3 result; float3 light_shadow;\n"
    "  void main() { result = intensity * light_dot_nl; light_shadow = light_direction; } } { light_type(\"spot\"); };\n"
    "shader Lamp { input: float3 intensity = float3(0.5, 0.0, 0.0); output: float3 result;\n"
    "  void main() { Light_iterator li; result = intensity * light_distance; foreach (li) { result += li.point; } } };\n"
    "shader Caller { input: Shader s; float3 v = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { float3 r = float3(0.0, 0.0, 0.0); s.call(\"input\", \"left\", v, \"output\", \"result\", r);\n"
    "    result = r; } };\n"
    "shader Nothing { void main() { } };\n";

struct Session {
    std::unique_ptr<Graph_library> library;
    std::vector<Graph_node_class*> classes;
    std::string folder;
    std::string file;
};

Session* g_session = nullptr;

// The compiler holds modules whose registrations go at process exit; it stops before them.
void stop()
{
    if (g_session) {
        std::remove(g_session->file.c_str());
        rmdir(g_session->folder.c_str());
    }
    delete g_session;
    g_session = nullptr;
    Mod_compiler::exit();
}

bool start()
{
    LOG::TESTING::start_quiet_logger();
    Mod_compiler::init();
    g_session = new Session;
    char folder[] = "/tmp/fuzz_graph_compile_XXXXXX";
    if (mkdtemp(folder)) {
        g_session->folder = folder;
        g_session->file = g_session->folder + "/classes.kvd";
        std::ofstream(g_session->file) << SOURCE_CLASSES;
    }
    std::atexit(&stop);
    if (!mod_compiler) {
        std::fprintf(stderr, "fuzz_graph_compile: the compiler module did not start\n");
        return false;
    }
    std::vector<Korvid_error> errors;
    const std::string text = "<root><korvid_code intrinsic_nodes=\"true\"/><korvid_code file_name=\"" + g_session->file +
                             "\"/></root>";
    // The source classes are compiled by the module, as the editor's libraries are.
    g_session->library = graph_library_from_string(
        text.c_str(), Graph_read_options(mod_compiler->get_graph_library_services()), &errors);
    if (g_session->library)
        for (Graph_node_class* node_class : g_session->library->all_classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Source_code &&
                (node_class->outputs().size() > 0 || node_class->get_name() == "Nothing"))
                g_session->classes.push_back(node_class);
    for (const Korvid_error& error : errors)
        std::fprintf(stderr, "fuzz_graph_compile: %s: %s\n", error.file.c_str(), error.first().text.c_str());
    return !g_session->classes.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without its classes every input would stop here and the search would test nothing: a
    // session that cannot start fails at once.
    static bool started = start();
    if (!started) {
        std::fprintf(stderr, "fuzz_graph_compile: no node classes to build graphs of\n");
        std::abort();
    }
    Session& session = *g_session;
    Bytes in(data, size);
    // A packaged class: inner nodes of built-in classes, one input and one output wired to them
    // as the input says.
    Ambrel_node_class packaged("Packed", false);
    const Graph_node_class* first = session.classes[in.pick(session.classes.size())];
    if (first->inputs().size() && first->outputs().size()) {
        packaged.append_parameter(true, Graph_parameter(first->inputs()[0].get_type(), "p"));
        packaged.append_parameter(false, Graph_parameter(first->outputs()[0].get_type(), "q"));
        const size_t inner_count = 1 + in.pick(3);
        std::vector<Graph_node*> inner;
        for (size_t i = 0; i < inner_count; ++i) {
            // Now and then the class holds an instance of itself.
            Graph_node_class* of = in.pick(8) == 0 ? static_cast<Graph_node_class*>(&packaged)
                                                   : session.classes[in.pick(session.classes.size())];
            inner.push_back(packaged.add_node(of->create_instance("i" + std::to_string(i))));
        }
        for (Graph_node* node : inner)
            if (node && node->inputs().size())
                node->inputs()[in.pick(node->inputs().size())].add_attachment("", nullptr, in.pick(4) ? "p" : "nope",
                                                                              false);
        Graph_node* feeding = inner[in.pick(inner.size())];
        if (feeding && feeding->outputs().size())
            packaged.outputs()[0].add_attachment("", feeding, feeding->outputs()[0].get_name(), false);
    }
    std::vector<std::unique_ptr<Graph_node>> nodes;
    const size_t count = 1 + in.pick(12);
    for (size_t i = 0; i < count; ++i) {
        Graph_node_class* of = packaged.outputs().size() && in.pick(4) == 0
                                   ? static_cast<Graph_node_class*>(&packaged)
                                   : session.classes[in.pick(session.classes.size())];
        nodes.push_back(of->create_instance("n" + std::to_string(i)));
    }
    while (in.more()) {
        const unsigned what = in.next() % 3;
        Graph_node* node = nodes[in.pick(nodes.size())].get();
        if (node->inputs().size() == 0)
            continue;
        Graph_parameter& input = node->inputs()[in.pick(node->inputs().size())];
        if (what == 0) {
            // A constant: numbers of the value's shape, or fewer.
            Graph_value value;
            const size_t numbers = in.pick(5);
            for (size_t n = 0; n < numbers; ++n)
                value.numbers.push_back(static_cast<double>(static_cast<int8_t>(in.next())) / 16.0);
            input.set_value(value);
            continue;
        }
        Graph_node* source = nodes[in.pick(nodes.size())].get();
        if (source->outputs().size() == 0)
            continue;
        const std::string output = source->outputs()[in.pick(source->outputs().size())].get_name();
        const char* target_member = MEMBERS[in.pick(sizeof MEMBERS / sizeof MEMBERS[0])];
        const char* own_member = what == 2 ? MEMBERS[in.pick(sizeof MEMBERS / sizeof MEMBERS[0])] : "";
        std::string own = own_member;
        if (!own.empty() && own[0] == '.')
            own = own.substr(1);
        // Shader inputs are wired by reference, as the editor does.
        const bool reference = input.get_type() && input.get_type()->kind == Graph_type_kind::Shader;
        input.add_attachment(own, source, output + target_member, reference);
    }
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    GRAPH_COMPILER::Graph_compiler::Options options;
    // The merges, each on a node the input picks, or none.
    const auto any_node = [&]() -> Graph_node* {
        const size_t at = in.pick(nodes.size() + 1);
        return at < nodes.size() ? nodes[at].get() : nullptr;
    };
    const unsigned merges = in.next();
    if (merges & 1) {
        options.lights_enabled = true;
        for (size_t n = in.pick(3); n > 0; --n)
            if (Graph_node* light = any_node())
                options.light_nodes.push_back(light);
        options.light_states.resize(in.pick(3));
        for (GRAPH_COMPILER::Light_state_values& values : options.light_states)
            values.light_type = static_cast<int>(in.pick(5));
        if (merges & 16) {
            options.external_light_function = "ext";
            options.external_light_count = static_cast<int>(in.pick(3));
        }
        if (merges & 32)
            options.external_shadow_function = "shade";
    }
    if (merges & 2) {
        options.brdf_enabled = true;
        options.brdf_node = any_node();
    }
    if (merges & 4)
        options.environment_node = any_node();
    if (merges & 8)
        options.volume_node = any_node();
    options.environment_swizzle_yz = (merges & 64) != 0;
    // The last byte also chooses the entry: the node compile with or without sized arrays, the
    // BSDF compile, or the packaged class's surface for the last node.
    const unsigned entry = size ? data[size - 1] % 4 : 0;
    options.resolve_unsized_arrays = entry == 1;
    options.compile_as_brdf = entry == 2;
    const std::vector<Graph_node*> path{nodes.back().get()};
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    if (entry == 3) {
        options.instance_path = &path;
        unit = compiler.compile(&packaged, "surface", options);
    } else {
        unit = compiler.compile(nodes.back().get(), options, nullptr);
    }
    if (!unit && compiler.problems().empty())
        std::abort();
    if (unit && !compiler.problems().empty())
        std::abort();
    // A wire the compiled node reaches whose path is no member path must fail the compile.
    if (unit && entry != 3) {
        std::vector<const Graph_node*> pending{nodes.back().get()};
        std::vector<const Graph_node*> seen;
        while (!pending.empty()) {
            const Graph_node* at = pending.back();
            pending.pop_back();
            bool known = false;
            for (const Graph_node* done : seen)
                known = known || done == at;
            if (known)
                continue;
            seen.push_back(at);
            for (const Graph_parameter& input : at->inputs())
                for (const Graph_attachment& wire : input.attachments()) {
                    // A shader wire names the shader, not a value: its path is never read.
                    if (wire.is_reference)
                        continue;
                    for (const char* bad : {"+1", " ", "[-1]"})
                        if (wire.target.find(bad) != std::string::npos || wire.member.find(bad) != std::string::npos)
                            std::abort();
                    if (wire.node)
                        pending.push_back(wire.node);
                }
        }
    }
    if (unit)
        unit->release();
    destroy_newest_first(nodes);
    for (const auto& inner : packaged.nodes())
        for (Graph_parameter& input : inner->inputs())
            input.attachments().clear();
    for (Graph_parameter& output : packaged.outputs())
        output.attachments().clear();
    packaged.remove_all_nodes();
    return 0;
}
