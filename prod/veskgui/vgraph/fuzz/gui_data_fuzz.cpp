// A node's gui_data block as a project file or an undo checkpoint holds it: any text must
// read without crash or hang, whatever its numbers, names, type names and array suffixes, and
// what it leaves must write again and read back to the same text.
#include "prod/veskgui/vgraph/gui_data_io.h"

#include "base/log/testing/log_capture.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace QV;

namespace {

std::string gui_text(const COMPILER::Graph_node* node)
{
    struct Writer : COMPILER::Xml_writer {
        const COMPILER::Graph_node* node = nullptr;
        void write_data() override
        {
            start_element("gui_data");
            COMPILER::Gui_data_writer writer(this);
            VGRAPH::write_gui_data(node, &writer);
            end_element();
        }
    } writer;
    writer.node = node;
    return writer.write_string();
}

// The block inside the writer's root element.
std::string block_of(const std::string& document)
{
    const std::string::size_type start = document.find("<gui_data");
    const std::string::size_type end = document.rfind("</root>");
    return start == std::string::npos || end == std::string::npos ? std::string() : document.substr(start, end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = (LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    static COMPILER::Source_node_class* node_class = [] {
        auto* made = new COMPILER::Source_node_class("Fuzzed", "");
        made->inputs().append(COMPILER::Graph_parameter(
            COMPILER::Graph_type_table::builtins().find("float3"), "a"));
        made->outputs().append(COMPILER::Graph_parameter(
            COMPILER::Graph_type_table::builtins().find("float"), "result"));
        return made;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<COMPILER::Graph_node> node = node_class->create_instance("n");
    VGRAPH::parse_gui_data(node.get(), text.c_str());
    const std::string written = gui_text(node.get());
    std::unique_ptr<COMPILER::Graph_node> again = node_class->create_instance("m");
    VGRAPH::parse_gui_data(again.get(), block_of(written).c_str());
    if (gui_text(again.get()) != written)
        std::abort();
    return 0;
}
