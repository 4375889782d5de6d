// The undo checkpoints of the open project: the project's graph library as text with every
// node's editor state (and the preview renderer's scene settings when a writer for them is
// handed over), and back. A restore reads the whole text into a new library first and only
// then puts it in place of the old one, so a text that does not load leaves the project as it
// was.
//
//   Project_checkpoint_host host(&project, library_manager);
//   VUNDO::Undo_strategy_string strategy(&host);
//   VUNDO::Undo_mgr::instance()->set_strategy(&strategy);
#ifndef PROD_VESKGUI_VGRAPH_PROJECT_CHECKPOINTS_H
#define PROD_VESKGUI_VGRAPH_PROJECT_CHECKPOINTS_H

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/gui_data_io.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <functional>
#include <memory>
#include <string>

namespace QV {
namespace VGRAPH {

class Interactive_change_target;

// An undo step of a value edit without a rebuild: when target (read from target_text) differs
// from present only in values of top-level nodes' inputs, present takes those values in place,
// each heard first by the renderer r and then by the change notifier, so that the previews
// keep their programs and the canvas its nodes. present_text writes present as target_text was
// written. False, with present as it was, for any other difference, for none, or without r.
bool restore_values_in_place(COMPILER::Graph_library& present, const COMPILER::Graph_library& target,
                             const std::string& target_text, const std::function<std::string()>& present_text,
                             Interactive_change_target* r);

class Project_checkpoint_host : public VUNDO::Checkpoint_host
{
public:
    typedef std::function<void(std::unique_ptr<COMPILER::Graph_library>)> Installer;

    // manager: where the text's classes not declared in it are found (may be null).
    Project_checkpoint_host(VESKGUI::Project* project, COMPILER::Graph_library_manager* manager = nullptr)
        : m_project(project), m_manager(manager)
    {
    }

    // The renderer whose scene settings checkpoints hold; a checkpoint restores only through
    // the renderer it was written with.
    void set_renderer(VSDK::IVesk_renderer* renderer) { m_renderer = renderer; }
    void set_render_data(std::function<void(COMPILER::Render_data_writer&)> writer,
                         std::function<void(const std::string&)> reader)
    {
        m_render_writer = std::move(writer);
        m_render_reader = std::move(reader);
    }
    void set_selection_target(Selection_target* selection) { m_selection = selection; }
    // The preview renderer an undo step of values reaches in place (not owned; null: every
    // step installs the checkpoint's library).
    void set_interactive_renderer(Interactive_change_target* renderer) { m_live = renderer; }
    // Takes a restored library; by default the host keeps it and the project edits it.
    void set_installer(Installer installer) { m_installer = std::move(installer); }

    std::string project_text(VSDK::IVesk_renderer*& renderer) override;
    bool restore_project_text(const std::string& text, VSDK::IVesk_renderer* renderer) override;
    bool write_project_file(const std::string& path) override;
    bool open_project_file(const std::string& path) override;

    COMPILER::Graph_write_options write_options(bool with_render_data) const;

private:
    bool install(std::unique_ptr<COMPILER::Graph_library> library);
    COMPILER::Graph_read_options read_options(Gui_data_reading& reading) const;

    VESKGUI::Project* m_project;
    COMPILER::Graph_library_manager* m_manager;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    std::function<void(COMPILER::Render_data_writer&)> m_render_writer;
    std::function<void(const std::string&)> m_render_reader;
    Selection_target* m_selection = nullptr;
    Interactive_change_target* m_live = nullptr;
    Installer m_installer;
    std::unique_ptr<COMPILER::Graph_library> m_owned;
};

} // namespace VGRAPH
} // namespace QV

#endif
