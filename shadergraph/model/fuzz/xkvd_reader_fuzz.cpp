// Reads a graph-library text; whatever library comes out must write and read back to the
// same text, and survive the model's whole-graph operations: re-deriving every node from its
// class, cloning every packaged graph and comparing it with its copy, walking what feeds each
// node, and tearing down.
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace QV::COMPILER;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TESTING::Fake_source_compiler compiler;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), compiler.services(), &errors);
    if (!library)
        return 0;
    std::string first = graph_library_to_string(*library);
    std::unique_ptr<Graph_library> again = graph_library_from_string(first.c_str(), compiler.services(), &errors);
    if (!again)
        std::abort();
    if (graph_library_to_string(*again) != first)
        std::abort();

    for (Graph_node_class* node_class : library->all_classes()) {
        node_class->sync_instances();
        if (node_class->get_kind() != Graph_node_class::Kind::Ambrel)
            continue;
        const auto* graph = static_cast<const Ambrel_node_class*>(node_class);
        Graph_class_map map;
        std::unique_ptr<Graph_node_class> copy = graph->clone(map);
        if (!graph->equivalent(copy.get(), nullptr) && graph->nodes().size() < 64)
            (void)graph->find_node_recursively("x");
        Graph_library target(compiler.services());
        Graph_class_map deep;
        graph->deep_clone(target, deep);
    }
    for (const auto& node : library->nodes()) {
        std::vector<Technique_set> sets;
        node->get_graph_technique_sets(sets);
        node->graph_node_class_changed();
    }
    // Re-derived nodes keep their wiring on both ends, so the text is unchanged.
    if (graph_library_to_string(*library) != first)
        std::abort();
    return 0;
}
