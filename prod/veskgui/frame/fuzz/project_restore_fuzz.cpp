// A project restored from text (an undo step) either becomes what the text holds, which then
// writes back into a text that loads again, or stays exactly as it was.
#include "prod/veskgui/frame/project_files.h"

#include "shadergraph/model/compiler_graph_class.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class Mix_library : public QV::COMPILER::Graph_library_manager {
public:
    Mix_library() : m_mix(new QV::COMPILER::Source_node_class("Mix", "mix.kvd"))
    {
        const auto color = QV::COMPILER::Graph_type_table::builtins().find("Color");
        m_mix->append_parameter(true, QV::COMPILER::Graph_parameter(color, "a"));
        m_mix->append_parameter(false, QV::COMPILER::Graph_parameter(color, "result"));
    }
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return name == "Mix" ? m_mix.get() : nullptr;
    }
    bool has_intrinsics() const override { return true; }
    // A written project names the source files of its classes; these come from the library.
    std::vector<std::string> source_files() const override { return {"mix.kvd"}; }

private:
    std::unique_ptr<QV::COMPILER::Graph_node_class> m_mix;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Mix_library library;
    QV::VESKGUI::Project project;
    QV::VESKGUI::Project_files files(project);
    if (!files.open_string("<root><node name=\"kept\" class=\"Mix\"/></root>", &library))
        std::abort();
    project.set_file_path("/p/kept.xkvd");
    const std::string before = files.to_string();

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!files.open_string(text, &library)) {
        if (files.to_string() != before || project.get_file_path() != "/p/kept.xkvd" || !project.find_node("kept"))
            std::abort();
        return 0;
    }
    if (project.get_file_path() != "/p/kept.xkvd")
        std::abort();
    const std::string written = files.to_string();
    QV::VESKGUI::Project again;
    QV::VESKGUI::Project_files reread(again);
    if (!reread.open_string(written, &library)) {
        std::fprintf(stderr, "%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
