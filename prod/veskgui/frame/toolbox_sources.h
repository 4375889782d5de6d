// What the tree-view toolbox reads of the editor: the shader library's classes and their
// source files (for the tree, its filters and the searches) and the current project's classes
// and broken files (for the project searches). Both are read afresh at every call, so the
// panel always sees the library and project as they are now.
//
//   Toolbox_sources sources(library_manager, &project);
//   panel->set_shader_library(&sources);
//   panel->set_class_library(&sources);
//   panel->set_project_ref(sources.project_view());
#ifndef PROD_VESKGUI_FRAME_TOOLBOX_SOURCES_H
#define PROD_VESKGUI_FRAME_TOOLBOX_SOURCES_H

#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VESKGUI {

class Project;
class Veskgui_library_manager;

class Toolbox_sources : public VEXPLORE::Vexplore_shader_library_if,
                        public VEXPLORE::Vexplore_shader_class_library_if
{
public:
    // Neither is owned; either may be null.
    Toolbox_sources(Veskgui_library_manager* library, const Project* project) : m_library(library), m_project(project)
    {
    }

    // The shader library.
    bool has_node_class(const std::string& class_name) const override;
    bool find_korvid_source(const std::string& class_name, std::string& path) const override;
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override;
    void register_project_class(const std::string& class_name) override;
    bool is_ambrel_class(const std::string& class_name) const override;
    bool is_default_node(const std::string& class_name) const override;
    bool is_on_shader_path(const std::string& file_name) const override;
    std::vector<std::string> get_kvd_class_names() const override;
    std::vector<std::string> get_ambrel_class_names() const override;

    // The project; the two lists of names above answer for the library, these for the project.
    std::vector<std::pair<std::string, std::string>> get_project_korvid_classes() const;
    std::vector<std::string> get_project_ambrel_class_names() const;
    bool has_builtin_classes() const;
    std::vector<std::string> get_broken_shader_files() const;

    // The project as the panel's project searches see it.
    const VEXPLORE::Vexplore_project_if* project_view() const { return &m_project_view; }

private:
    // The project's interface shares two names with the library's: the project is read
    // through this small adapter.
    class Project_view : public VEXPLORE::Vexplore_project_if
    {
    public:
        explicit Project_view(const Toolbox_sources& sources) : m_sources(sources) {}
        std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
        {
            return m_sources.get_project_korvid_classes();
        }
        std::vector<std::string> get_ambrel_class_names() const override
        {
            return m_sources.get_project_ambrel_class_names();
        }
        bool has_builtin_classes() const override { return m_sources.has_builtin_classes(); }
        std::vector<std::string> get_broken_shader_files() const override { return m_sources.get_broken_shader_files(); }

    private:
        const Toolbox_sources& m_sources;
    };

    Veskgui_library_manager* m_library;
    const Project* m_project;
    Project_view m_project_view{*this};
};

} // namespace VESKGUI
} // namespace QV

#endif
