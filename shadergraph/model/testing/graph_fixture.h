// Test support: a stand-in Korvid source compiler with a fixed set of classes, and a sample
// library that uses every value type, packaged graphs, attachments and annotations.
#pragma once

#include "shadergraph/model/compiler_graph_io.h"

#include <memory>
#include <string>

namespace QV {
namespace COMPILER {
namespace TESTING {

// Answers the file "shaders.kvd" (any directory) with the classes Texture_lookup, Mix,
// Everything and Bsdf_lambert and the user types Mode and Light_desc; any other file fails
// as unreadable. Installs itself, and as the shader search that finds "shaders.kvd", while it
// lives.
class Fake_source_compiler : public Korvid_source_compiler, public File_search {
public:
    Fake_source_compiler();
    ~Fake_source_compiler() override;

    bool compile(const std::string& path, std::vector<std::unique_ptr<Graph_node_class>>& classes,
                 std::vector<Graph_type_ptr>& types, std::vector<Korvid_error>& errors) override;
    void intrinsic_classes(std::vector<std::unique_ptr<Graph_node_class>>& classes) override;
    std::string search(const std::string& kind, const std::string& name) override;

    Graph_type_ptr mode_type;
    Graph_type_ptr light_type;
};

// Needs a Fake_source_compiler alive.
std::unique_ptr<Graph_library> make_sample_library();
// A library of `count` nodes in chains of Mix nodes.
std::unique_ptr<Graph_library> make_chain_library(int count);

} // namespace TESTING
} // namespace COMPILER
} // namespace QV
