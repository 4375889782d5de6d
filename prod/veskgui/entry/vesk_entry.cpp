// Entry point of the embeddable library. A host application loads veskcore and calls
// initialize_vesk to obtain the root object of the programming interface; it owns the one
// reference it gets, and the last release stops the base modules again.
//
// The library makes its toolkit application object itself, without the toolkit's application
// factory: the program links the same component libraries with an application class and
// factory of its own, and a program that links both must still find only one.

#include "base/system/root/root.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/guiapi/vesk_gui_impl.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/shader_export/export_interface.h"
#include "prod/veskgui/vparam/vparam_pane.h"
#include "prod/veskgui/vtool/views/vtool_tree_tool_view.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <wx/app.h>
#include <wx/init.h>

namespace QV {
namespace VESKAPP {

// The toolkit runs inside the host's main loop: the application object only has to exist.
class Vesk_host_app : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 1; }
};

} // namespace VESKAPP
} // namespace QV

namespace {

// Every get_interface(2) on the root hands out a new compiler object.
QV::VSDK::Interface* compiler_accessor()
{
    return QV::VSDK::get_vesk_compiler_interface();
}

// Every get_interface(3) hands out a new graph interface object.
QV::VSDK::Interface* graph_accessor()
{
    return QV::VSDK::get_vesk_graph_interface();
}

QV::COMPILER::Graph_library_manager* load_toolbox(const char* path,
                                                  std::vector<QV::COMPILER::Korvid_error>& errors)
{
    if (!path)
        return nullptr;
    return QV::VESKGUI::Veskgui_library_manager::load_file(QV::VESKGUI::editor_module_library_host(),
                                                          path, errors);
}

// Without a display the toolkit does not start; the root then hands out the compiler and
// graph interfaces, and the GUI interface makes no views.
void start_toolkit()
{
    if (wxTheApp)
        return;
    int argc = 0;
    wxChar* argv[] = {nullptr};
    // The toolkit takes the instance set here over its factory, and deletes it when it fails
    // to start.
    wxApp::SetInstance(new QV::VESKAPP::Vesk_host_app);
    if (!wxEntryStart(argc, argv))
        return;
    wxTheApp->CallOnInit();
}

// Stops in the reverse order of the start: the editor module holds the plug-in, path and
// image modules, which must not be left to the process's static destructors after the
// modules beneath them are gone.
void exit_vesk()
{
    if (QV::VESKGUI::mod_veskgui)
        QV::VESKGUI::mod_veskgui->set_vesk_interface(nullptr);
    QV::VESKGUI::Mod_veskgui::exit();
    QV::VSDK::IVesk_impl::exit_veskbase_modules();
}

} // namespace

extern "C" __attribute__((visibility("default"))) QV::VSDK::IVesk* initialize_vesk(void)
{
    start_toolkit();
    if (!QV::VSDK::IVesk_impl::init_veskbase_modules())
        return nullptr;
    QV::VESKGUI::Mod_veskgui::init();
    QV::VESKGUI::mod_veskgui->set_graphics_api(QV::VESKGUI::Mod_veskgui::GRAPHICS_API_OPENGL);
    QV::VESKGUI::mod_veskgui->setup_gui_data_callbacks();
    // The host's parameter views are the parameter editor.
    QV::VPARAM::install_parameter_pane();
    // The host's tool views are the tree-view toolbox.
    QV::VTOOL::install_tree_tool_views();
    QV::VSDK::IVesk_impl* root = new QV::VSDK::IVesk_impl;
    root->set_exit_callback(&exit_vesk);
    root->set_gui_accessor(&QV::VESKGUI::get_this_vesk_gui_interface);
    root->set_compiler_accessor(&compiler_accessor);
    root->set_graph_accessor(&graph_accessor);
    root->set_export_accessor(&QV::SHADER_EXPORT::get_export_interface);
    QV::VESKGUI::mod_veskgui->set_vesk_interface(root);
    QV::VSDK::set_toolbox_loader_callback(&load_toolbox);
    return root;
}
