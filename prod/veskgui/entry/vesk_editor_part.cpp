// The editor side of the embeddable library: the toolkit, the editor module and the views a
// host embeds. The entry library opens this part when a host first needs it, so a host that
// only compiles or builds graphs never loads the toolkit, GTK or OpenGL.
//
// The library makes its toolkit application object itself, without the toolkit's application
// factory: the program links the same component libraries with an application class and
// factory of its own, and a program that links both must still find only one.

#include "prod/veskgui/entry/vesk_editor_part.h"

#include "base/system/root/root.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/guiapi/vesk_gui_impl.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/shader_export/export_interface.h"
#include "prod/veskgui/vparam/vparam_pane.h"
#include "prod/veskgui/vtool/views/vtool_tree_tool_view.h"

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

bool start_editor(QV::VSDK::IVesk_impl* root)
{
    start_toolkit();
    if (!QV::VESKGUI::Mod_veskgui::init() || !QV::VESKGUI::mod_veskgui)
        return false;
    QV::VESKGUI::mod_veskgui->set_graphics_api(QV::VESKGUI::Mod_veskgui::GRAPHICS_API_OPENGL);
    QV::VESKGUI::mod_veskgui->setup_gui_data_callbacks();
    QV::VESKGUI::Editor_views views;
    // The host's parameter views are the parameter editor.
    views.parameter = QV::VPARAM::parameter_pane_factory();
    QV::VPARAM::install_parameter_value_dialog();
    // The host's tool views are the tree-view toolbox.
    views.tool = QV::VTOOL::tree_tool_view_factory();
    QV::VESKGUI::mod_veskgui->set_views(std::move(views));
    QV::VESKGUI::mod_veskgui->set_vesk_interface(root);
    return true;
}

// The editor module holds the plug-in, path and image modules, which must not be left to the
// process's static destructors after the modules beneath them are gone.
void stop_editor()
{
    if (QV::VESKGUI::mod_veskgui)
        QV::VESKGUI::mod_veskgui->set_vesk_interface(nullptr);
    QV::VESKGUI::Mod_veskgui::exit();
}

QV::VSDK::Interface* gui_interface()
{
    return QV::VESKGUI::get_this_vesk_gui_interface();
}

QV::VSDK::Interface* export_interface()
{
    return QV::SHADER_EXPORT::get_export_interface();
}

QV::COMPILER::Graph_library_manager* load_toolbox(const char* path,
                                                  std::vector<QV::COMPILER::Korvid_error>& errors)
{
    if (!path)
        return nullptr;
    return QV::VESKGUI::Veskgui_library_manager::load_file(QV::VESKGUI::editor_module_library_host(),
                                                          path, errors);
}

const QV::VESKAPP::Editor_part s_part = {&start_editor, &stop_editor, &gui_interface,
                                         &export_interface, &load_toolbox};

} // namespace

extern "C" __attribute__((visibility("default"))) const QV::VESKAPP::Editor_part* vesk_editor_part()
{
    return &s_part;
}
