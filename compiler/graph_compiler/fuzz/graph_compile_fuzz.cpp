// Builds a graph from the input out of the built-in node classes (nodes, wires between any two
// of them, member paths good and bad on both ends, constant values, and a packaged class of a
// few of them used by some nodes, possibly holding itself) and compiles its last node (as a
// node, with sized arrays, as a BSDF or as the packaged class's surface). A compile must never
// crash or hang, and must never answer without a unit and without saying why; a wire whose
// member path is no path must make the compile of the node fail.
#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

struct Session {
    std::unique_ptr<Graph_library> library;
    std::vector<Graph_node_class*> classes;
};

Session* g_session = nullptr;

// The compiler holds modules whose registrations go at process exit; it stops before them.
void stop()
{
    delete g_session;
    g_session = nullptr;
    Mod_compiler::exit();
}

bool start()
{
    LOG::TESTING::start_quiet_logger();
    Mod_compiler::init();
    g_session = new Session;
    std::vector<Korvid_error> errors;
    g_session->library = graph_library_from_string("<root><korvid_code intrinsic_nodes=\"true\"/></root>", &errors);
    if (g_session->library)
        for (Graph_node_class* node_class : g_session->library->all_classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Source_code && node_class->outputs().size() > 0)
                g_session->classes.push_back(node_class);
    std::atexit(&stop);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = start();
    if (!started || !g_session || g_session->classes.empty() || !mod_compiler)
        return 0;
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
        input.add_attachment(own, source, output + target_member, false);
    }
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    GRAPH_COMPILER::Graph_compiler::Options options;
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
