#include "prod/veskgui/frame/project_files.h"

namespace QV {
namespace VESKGUI {

COMPILER::Graph_read_options Project_files::read_options(COMPILER::Graph_library_manager* manager)
{
    COMPILER::Graph_read_options options;
    options.manager = manager;
    options.add_intrinsics = true;
    return options;
}

void Project_files::adopt(std::unique_ptr<COMPILER::Graph_library> library)
{
    // The project lets go of the old library before it is freed.
    m_project.set_graph_lib(library.get());
    m_library = std::move(library);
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
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_file(path, read_options(manager), &errors);
    if (!library || errors.size() != before) {
        if (!library && errors.size() == before)
            errors.emplace_back();
        return false;
    }
    adopt(std::move(library));
    m_project.set_file_path(path);
    return true;
}

bool Project_files::open_string(const std::string& text, COMPILER::Graph_library_manager* manager)
{
    std::vector<COMPILER::Korvid_error> errors;
    std::unique_ptr<COMPILER::Graph_library> library =
        COMPILER::graph_library_from_string(text.c_str(), read_options(manager), &errors);
    if (!library || !errors.empty())
        return false;
    const std::string path = m_project.get_file_path();
    adopt(std::move(library));
    m_project.set_file_path(path);
    return true;
}

std::unique_ptr<COMPILER::Graph_library> Project_files::read_for_import(
    const std::string& path, COMPILER::Graph_library_manager* manager,
    std::vector<COMPILER::Korvid_error>& errors)
{
    return COMPILER::graph_library_from_file(path, read_options(manager), &errors);
}

bool Project_files::write(const std::string& path)
{
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library && COMPILER::graph_library_to_file(*library, path, 0);
}

std::string Project_files::to_string() const
{
    COMPILER::Graph_library* library = m_project.get_graph_lib();
    return library ? COMPILER::graph_library_to_string(*library, 0) : std::string();
}

} // namespace VESKGUI
} // namespace QV
