#include "prod/veskgui/frame/project_files.h"

#include "compiler/driver/vesk_graph_impl.h"

#include <cstdio>

namespace QV {
namespace VESKGUI {

COMPILER::Graph_read_options Project_files::read_options(COMPILER::Graph_library_manager* manager,
                                                         VGRAPH::Gui_data_reading& reading) const
{
    COMPILER::Graph_read_options options;
    options.manager = manager;
    options.add_intrinsics = true;
    options.gui_data_callback = [&reading](COMPILER::Graph_node* node, const std::string& text) {
        reading.parse(node, text);
    };
    return options;
}

COMPILER::Graph_write_options Project_files::write_options()
{
    COMPILER::Graph_write_options options;
    options.gui_data_writer = [](const COMPILER::Graph_node& node, COMPILER::Gui_data_writer& writer) {
        VGRAPH::write_gui_data(&node, &writer);
    };
    return options;
}

bool Project_files::write_copy(const std::string& path) const
{
    if (!m_project.get_graph_lib())
        return false;
    const std::string text = to_string();
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void Project_files::install(std::unique_ptr<COMPILER::Graph_library> library)
{
    if (!library)
        return;
    const std::string path = m_project.get_file_path();
    adopt(std::move(library));
    m_project.set_file_path(path);
}

void Project_files::adopt(std::unique_ptr<COMPILER::Graph_library> library)
{
    // The project lets go of the old library before it is freed.
    COMPILER::Graph_library* model = library.get();
    VSDK::IGraph_library* wrapped = VSDK::wrap_graph_library(std::move(library));
    m_project.set_graph_lib(model);
    m_library.reset(wrapped);
}

void Project_files::clear()
{
    m_project.make_placeholder_graph_lib();
    m_library.reset();
    m_project.set_file_path("");
}

void Project_files::make_new()
{
    clear();
    adopt(std::unique_ptr<COMPILER::Graph_library>(new COMPILER::Graph_library()));
}

bool Project_files::open_file(const std::string& path, COMPILER::Graph_library_manager* manager,
                              std::vector<COMPILER::Korvid_error>& errors)
{
    clear();
    const std::size_t before = errors.size();
    VGRAPH::Gui_data_reading reading(m_selection);
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_file(path, read_options(manager, reading), &errors);
    if (!library || errors.size() != before) {
        if (!library && errors.size() == before)
            errors.emplace_back();
        reading.finish(false);
        return false;
    }
    adopt(std::move(library));
    m_project.set_file_path(path);
    reading.finish(true);
    return true;
}

bool Project_files::open_string(const std::string& text, COMPILER::Graph_library_manager* manager)
{
    std::vector<COMPILER::Korvid_error> errors;
    VGRAPH::Gui_data_reading reading(m_selection);
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_string(text.c_str(), read_options(manager, reading), &errors);
    if (!library || !errors.empty()) {
        reading.finish(false);
        return false;
    }
    install(std::move(library));
    reading.finish(true);
    return true;
}

std::unique_ptr<COMPILER::Graph_library> Project_files::read_for_import(
    const std::string& path, COMPILER::Graph_library_manager* manager,
    std::vector<COMPILER::Korvid_error>& errors)
{
    // The merged nodes keep their editor state; their selection is not the project's.
    VGRAPH::Gui_data_reading reading;
    COMPILER::Graph_read_options options;
    options.manager = manager;
    options.add_intrinsics = true;
    options.gui_data_callback = [&reading](COMPILER::Graph_node* node, const std::string& text) {
        reading.parse(node, text);
    };
    std::unique_ptr<COMPILER::Graph_library> library = COMPILER::graph_library_from_file(path, options, &errors);
    reading.finish(false);
    return library;
}

bool Project_files::write(const std::string& path)
{
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library && COMPILER::graph_library_to_file(*library, path, write_options());
}

std::string Project_files::to_string() const
{
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library ? COMPILER::graph_library_to_string(*library, write_options()) : std::string();
}

} // namespace VESKGUI
} // namespace QV
