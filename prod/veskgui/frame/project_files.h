// The graph library the open project edits, as read from and written to project files.
// With a preview renderer the renderer builds the project's scene from the file or text
// (`load_scene`) and keeps the library, which the project then edits; saving writes the
// renderer's scene settings as the file's render data. Without one the project keeps the
// library it read itself, and the render data goes back as it was read.
//
//   Project project;
//   Project_files files(project);
//   std::vector<COMPILER::Korvid_error> errors;
//   if (!files.open_file("car.xkvd", manager, errors)) ...   // project empty, errors say why
//   files.write("car.xkvd");                                   // through a temporary file
//
// An undo step restores a project from its text; a text that does not load leaves the project
// as it was rather than empty, so a failed restore loses nothing. Files and texts carry every
// node's editor state (position, size, open state, selection, previews) as its gui_data; a
// selection read from a file joins the canvas's selection after the load, as no undo step.
#ifndef PROD_VESKGUI_FRAME_PROJECT_FILES_H
#define PROD_VESKGUI_FRAME_PROJECT_FILES_H

#include "preview/renderer/vesk_renderer.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/gui_data_io.h"
#include "qv/vesk_graph.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {

class Project_files {
public:
    explicit Project_files(Project& project) : m_project(project) {}
    Project_files(const Project_files&) = delete;
    Project_files& operator=(const Project_files&) = delete;

    // The project edits an empty placeholder and has no file path.
    void clear();
    // A new, empty library for the project, without file path.
    void make_new();
    // Reads the file; on success the project edits it and takes its path. Any error leaves
    // the project cleared, with the reasons in errors.
    bool open_file(const std::string& path, COMPILER::Graph_library_manager* manager,
                   std::vector<COMPILER::Korvid_error>& errors);
    // Replaces the project by the one the text holds, keeping the project's file path. A text
    // that does not load changes nothing and gives false.
    bool open_string(const std::string& text, COMPILER::Graph_library_manager* manager);
    // Reads another file for merging into the project; null with the reasons in errors.
    static std::unique_ptr<COMPILER::Graph_library> read_for_import(
        const std::string& path, COMPILER::Graph_library_manager* manager,
        std::vector<COMPILER::Korvid_error>& errors);
    // The old file stays whole when writing fails.
    bool write(const std::string& path);
    std::string to_string() const;
    // Writes the project to path (beside it first, then renamed over it) without making path
    // the project's file.
    bool write_copy(const std::string& path) const;
    // The project edits library (an undo step restored it), keeping its file path.
    void install(std::unique_ptr<COMPILER::Graph_library> library);
    // Where selections read from files go; null: straight into the nodes' editor state.
    void set_selection_target(VGRAPH::Selection_target* selection) { m_selection = selection; }

    static COMPILER::Graph_write_options write_options();
    // The interface object that owns the open library; null for the placeholder.
    VSDK::IGraph_library* peek_interface() const { return m_library.get(); }

    // The renderer that builds scenes from now on (not owned; null: none). The project must
    // not edit a library of the renderer bound before: clear() first.
    void set_renderer(VSDK::IVesk_renderer* renderer) { m_renderer = renderer; }
    VSDK::IVesk_renderer* get_renderer() const { return m_renderer; }
    // Whether the project edits the renderer's scene library.
    bool edits_renderer_library() const;

private:
    // Loads through the renderer (a file, a text, or an empty scene when both are null).
    // False with the reasons in errors; the renderer keeps its scene then.
    bool load_through_renderer(const char* path, const char* text, COMPILER::Graph_library_manager* manager,
                               VGRAPH::Gui_data_reading& reading, std::vector<COMPILER::Korvid_error>& errors);
    // The renderer's scene library, or null when it has none of this process's graph model.
    COMPILER::Graph_library* renderer_library() const;
    // The render data to write: the renderer's scene, or what was read without one.
    void refresh_render_data() const;

    COMPILER::Graph_read_options read_options(COMPILER::Graph_library_manager* manager,
                                              VGRAPH::Gui_data_reading& reading) const;
    void adopt(std::unique_ptr<COMPILER::Graph_library> library);

    struct Releaser {
        void operator()(VSDK::IGraph_library* library) const { library->release(); }
    };

    Project& m_project;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    VGRAPH::Selection_target* m_selection = nullptr;
    // The open library, owned through its interface object, so that exports and other users
    // of the programming interface reach the project's nodes.
    std::unique_ptr<VSDK::IGraph_library, Releaser> m_library;
};

} // namespace VESKGUI
} // namespace QV

#endif
