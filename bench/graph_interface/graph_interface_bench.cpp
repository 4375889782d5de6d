// What every graph library pays for its built-in classes, and what a host pays to load a large
// library through the public graph interface, each next to a peer doing comparable work:
// - making the 404 built-in classes (syntax trees, one translation, class descriptions), and
//   copying them into a new library as every undo step and library merge does, against the
//   front end parsing and translating the same classes written out as Korvid text;
// - loading a library of 1000 wired built-in nodes through IVesk_graph, against libxml2
//   reading the same file into a document.

#include "bench/ratio_reporter.h"
#include "base/log/log.h"
#include "compiler/driver/builtin_node_classes.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "qv/vesk_graph.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/graph_node_class_generator.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::SYNTAX_TREE::St_node;
using Ist = QV::VSDK::ISyntax_tree;

// main fills these three before any benchmark runs, and the benchmarks only read them. The text
// comes from the generator's own syntax trees, so the front end is timed on the same classes that
// the generator makes.
std::string g_source;          // the built-in classes as Korvid text
std::string g_library_path;    // the 1000-node library
int64_t g_library_bytes = 0;

// The generated trees written out as Korvid, for the peer: only the shapes the generator makes.
std::string korvid_of(const St_node* n)
{
    const std::string data = text_of(n);
    // Joins the children's text, with the separator before each child but the first: three
    // children with ", " give "a, b, c", and a node without children gives an empty string.
    auto children = [&](const char* separator) {
        std::string s;
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling())
            s += (c == n->get_first_child() ? "" : separator) + korvid_of(c);
        return s;
    };
    switch (n->get_node_type()) {
    case Ist::DECLARATION_LIST: return children("\n");
    case Ist::CLASS_DECLARATION:
        return data + " " + korvid_of(n->get_child(0)) + " {\n" + korvid_of(n->get_child(1)) + "};";
    case Ist::CLASS_BLOCK_LIST: return children("");
    case Ist::CLASS_BLOCK: return data + ":\n" + children("");
    case Ist::VARIABLE_DECLARATION: return korvid_of(n->get_child(0)) + " " + korvid_of(n->get_child(1)) + ";\n";
    case Ist::VARIABLE_SPECIFIERS:
    case Ist::INIT_IDENTIFIER_LIST:
    case Ist::CALL_ARGUMENTS: return children(", ");
    // The initialiser is a child of the name, so "x = 1" is written when there is one and plain
    // "x" when there is not.
    case Ist::INIT_IDENTIFIER: return n->has_children() ? data + " = " + children("") : data;
    case Ist::FUNCTION_DEFINITION: return korvid_of(n->get_child(0)) + " " + korvid_of(n->get_child(1)) + "\n";
    case Ist::FUNCTION_DECLARATION: return korvid_of(n->get_child(0)) + " " + korvid_of(n->get_child(1)) + "()";
    case Ist::FUNCTION_DECLARATOR: return children("");
    case Ist::BLOCK: return "{ " + children(" ") + " }";
    case Ist::EXPRESSION_STATEMENT: return children("") + ";";
    case Ist::CONSTRUCTOR_CALL: return korvid_of(n->get_child(0)) + "(" + korvid_of(n->get_child(1)) + ")";
    case Ist::FUNCTION_CALL: return data + "(" + children("") + ")";
    case Ist::CONDITIONAL_EXPRESSION:
        // The parentheses keep a conditional whole when it is an operand, since ?: binds more
        // loosely than the arithmetic and comparison operators around it.
        return "(" + korvid_of(n->get_child(0)) + " ? " + korvid_of(n->get_child(1)) + " : " + korvid_of(n->get_child(2)) + ")";
    case Ist::STATE_VARIABLE_REFERENCE: return St_node::get_state_variable_name(n->get_int_value());
    case Ist::STRING_LITERAL: return std::string("\"") + data + "\"";
    case Ist::ASSIGNMENT_EXPRESSION:
    case Ist::ADDITIVE_EXPRESSION:
    case Ist::MULTIPLICATIVE_EXPRESSION:
    case Ist::EQUALITY_EXPRESSION:
    case Ist::RELATIONAL_EXPRESSION:
    case Ist::AND_EXPRESSION:
    case Ist::OR_EXPRESSION:
        return korvid_of(n->get_child(0)) + " " + data + " " + korvid_of(n->get_child(1));
    // Leaves end up here and are written as their own text. Children are not visited, so an inner
    // node kind newly used by the generator needs a case above or its subtree is lost from the
    // source.
    default: return data;
    }
}

void BM_make_builtin_classes(benchmark::State& state)
{
    for (auto _ : state) {
        // Without this, only the first pass would make the classes and later ones would copy them,
        // which is what BM_copy_builtin_classes measures.
        QV::COMPILER::Graph_node_class_generator::cleanup_builtin_classes();
        std::vector<std::unique_ptr<QV::COMPILER::Graph_node_class>> copies;
        QV::COMPILER::Graph_node_class_generator::generate_builtin_classes(copies, QV::COMPILER::mod_compiler->get_graph_library_services().compiler);
        if (copies.size() != 404)
            state.SkipWithError("the built-in classes were not made");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 404);
}

void BM_copy_builtin_classes(benchmark::State& state)
{
    std::vector<std::unique_ptr<QV::COMPILER::Graph_node_class>> warm;
    // An untimed call first, so that the classes already exist and each pass of the loop measures
    // copying alone.
    QV::COMPILER::Graph_node_class_generator::generate_builtin_classes(warm, QV::COMPILER::mod_compiler->get_graph_library_services().compiler);
    for (auto _ : state) {
        std::vector<std::unique_ptr<QV::COMPILER::Graph_node_class>> copies;
        QV::COMPILER::Graph_node_class_generator::generate_builtin_classes(copies, QV::COMPILER::mod_compiler->get_graph_library_services().compiler);
        // Nothing reads the copies, so this keeps the compiler from treating them as unused.
        benchmark::DoNotOptimize(copies.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 404);
}

void BM_peer_compile_builtin_source(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<QV::SYNTAX_TREE::Compiler_error> messages;
        QV::SYNTAX_TREE::Compilation_unit* unit =
            QV::COMPILER::mod_compiler->pre_compile("builtins.kvd", g_source.c_str(), &messages);
        // Any message counts as a failure, even one that leaves a unit behind. The count of 404
        // shows that no class was lost when the trees were written out as text.
        if (!unit || unit->get_shader_count() != 404 || !messages.empty())
            state.SkipWithError("the written classes did not compile");
        if (unit)
            unit->release();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 404);
}

void BM_load_library_through_interface(benchmark::State& state)
{
    // Fetched once outside the loop, so the time is that of loading and tearing down a library,
    // not of finding the interface.
    QV::VSDK::IVesk_graph* graph = QV::VSDK::get_vesk_graph_interface();
    for (auto _ : state) {
        QV::VSDK::IGraph_library* library = graph->load_graph_library(g_library_path.c_str(), nullptr);
        if (!library || library->get_node_count() != 1000)
            state.SkipWithError("the library did not load");
        if (library) {
            library->destroy();
            library->release();
        }
    }
    graph->release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_library_bytes);
}

void BM_peer_libxml2_read(benchmark::State& state)
{
    for (auto _ : state) {
        xmlDocPtr document = xmlReadFile(g_library_path.c_str(), nullptr, XML_PARSE_NONET);
        if (!document)
            state.SkipWithError("libxml2 did not read the file");
        // Freed inside the loop, as the library is in the benchmark above, so both sides pay for
        // teardown. xmlFreeDoc accepts null, so a failed read needs no branch.
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_library_bytes);
}

BENCHMARK(BM_make_builtin_classes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_builtin_classes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_compile_builtin_source)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_library_through_interface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_libxml2_read)->Unit(benchmark::kMillisecond);

// 1000 built-in nodes in chains of ten, each fed from the one before, whole and by member.
std::string library_text()
{
    std::string text = "<root><version major=\"2\" minor=\"0\"/>\n<korvid_code intrinsic_nodes=\"true\"/>\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "n" + std::to_string(i);
        text += "<node name=\"" + name + "\" class=\"Math_float3_add\">\n";
        // Nodes 0, 10, 20 and so on start a chain with a constant. The other 900 read their
        // predecessor twice: n11 takes n10's whole result as "left", and n10's result.x as member
        // y of "right".
        if (i % 10 != 0) {
            const std::string before = "n" + std::to_string(i - 1);
            text += "  <input name=\"left\"><attachment target_name=\"result\" target_node=\"" + before +
                    "\"/></input>\n  <input name=\"right\"><attachment member_name=\"y\" target_name=\"result.x\" "
                    "target_node=\"" +
                    before + "\"/></input>\n";
        } else {
            text += "  <input name=\"left\" value=\"1 2 3\"/>\n";
        }
        text += "</node>\n";
    }
    return text + "</root>\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The log comes up before the compiler and goes down after it at the end of main.
    QV::LOG::Vsdk_log::init();
    QV::LOG::vsdk_log->set_severity_limit(0x3);
    QV::COMPILER::Mod_compiler::init();
    St_node* tree = QV::COMPILER::make_builtin_class_declarations(nullptr);
    if (!tree)
        return 1;
    g_source = korvid_of(tree);
    // korvid_of returned a string of its own, so the tree is no longer needed.
    tree->delete_tree();

    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vesk_graph_interface_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_library_path = std::string(pattern) + "/nodes.xkvd";
    const std::string text = library_text();
    g_library_bytes = static_cast<int64_t>(text.size());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any benchmark opens it.
    std::ofstream(g_library_path) << text;

    benchmark::Initialize(&argc, argv);
    // These names carry no suffix because the registrations above do not ask for real time. The
    // compile peer serves two pairs, one for making the classes and one for copying them.
    vesk_bench::Ratio_reporter reporter({{"BM_make_builtin_classes", "BM_peer_compile_builtin_source"},
                                         {"BM_copy_builtin_classes", "BM_peer_compile_builtin_source"},
                                         {"BM_load_library_through_interface", "BM_peer_libxml2_read"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The file goes first because rmdir removes only an empty directory.
    std::remove(g_library_path.c_str());
    rmdir(pattern);
    QV::COMPILER::Mod_compiler::exit();
    QV::LOG::Vsdk_log::exit();
    return 0;
}
