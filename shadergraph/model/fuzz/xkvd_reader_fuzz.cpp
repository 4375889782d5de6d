// Reads a graph-library text; whatever library comes out must write and read back to the
// same text.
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
    std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), &errors);
    if (!library)
        return 0;
    std::string first = graph_library_to_string(*library);
    std::unique_ptr<Graph_library> again = graph_library_from_string(first.c_str(), &errors);
    if (!again)
        std::abort();
    if (graph_library_to_string(*again) != first)
        std::abort();
    return 0;
}
