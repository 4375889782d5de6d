// Test support: a stand-in Korvid source compiler with a fixed set of classes, and a sample
// library that uses every value type, packaged graphs, attachments and annotations.
#pragma once

#include "shadergraph/model/compiler_graph_io.h"

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace QV {
namespace COMPILER {
namespace TESTING {

// Answers the file "shaders.kvd" (any directory) with the shaders Texture_lookup, Mix,
// Everything and Bsdf_lambert and the user types Mode and Light_desc, all described through
// compiler type objects as the compiler driver would; any other file fails as unreadable. Installs itself, and as the shader search that finds "shaders.kvd", while it
// lives, and keeps the built-in class lists for that time.
class Fake_source_compiler : public Korvid_source_compiler, public File_search {
public:
    Fake_source_compiler();
    ~Fake_source_compiler() override;

    void compile_file(const std::string& path, Korvid_source_info& info) override;
    void intrinsic_shaders(Korvid_source_info& info) override;
    // "normal" and "position".
    bool is_state_variable(const std::string& name) const override;
    std::string search(const std::string& kind, const std::string& name) override;
    // This object as the compiler and file search of a library.
    Graph_library_services services() { return Graph_library_services{this, this}; }

    Graph_type_ptr mode_type;
    Graph_type_ptr light_type;
    // Files answered as given here before anything else; tests change them to reload.
    std::map<std::string, Korvid_source_info> sources;
    int compile_count = 0;
    int intrinsic_count = 0;
    // The thread of the last intrinsic_shaders.
    std::thread::id intrinsic_thread;
};

// Libraries compiled through the fake.
std::unique_ptr<Graph_library> make_sample_library(Fake_source_compiler& compiler);
// A library of `count` nodes in chains of Mix nodes.
std::unique_ptr<Graph_library> make_chain_library(Fake_source_compiler& compiler, int count);

} // namespace TESTING
} // namespace COMPILER
} // namespace QV
