/*
 * Offers the exporters as a submenu of the file menu and runs the one that is picked. A command id
 * is the first id plus the exporter's place in the manager's list, and the command handler
 * subtracts it again. That list must therefore keep its order between building the menu and
 * running a command.
 */
#include "prod/veskgui/frame/export_menu_host.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/export/export_mgr.h"
#include "prod/veskgui/frame/vesk_frame.h"
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include "qv/vesk_gui.h"

#include <wx/menu.h>

namespace QV {
namespace VESKGUI {

wxMenu* add_exporter_menu(wxMenu* menu, int after, const std::vector<VSDK::IExporter*>& exporters, int first_id,
                          int last_id)
{
    if (!menu)
        return nullptr;
    wxMenu* submenu = nullptr;
    for (std::size_t index = 0; index < exporters.size(); ++index) {
        const char* name = exporters[index] ? exporters[index]->get_name() : nullptr;
        // Skipped exporters still use up their id: with a first id of 100 and no name at index 1,
        // indices 0 and 2 get 100 and 102. The wide type keeps the sum from overflowing before the
        // range check.
        const long long id = static_cast<long long>(first_id) + static_cast<long long>(index);
        if (!name || !*name || id > last_id)
            continue;
        // Made only for the first usable exporter, so there is no empty submenu to delete.
        if (!submenu)
            submenu = new wxMenu();
        // A name is a label, not a mnemonic: "&" stays visible.
        wxString label = wxString::FromUTF8(name);
        label.Replace("&", "&&");
        submenu->Append(static_cast<int>(id), label);
    }
    if (!submenu)
        return nullptr;
    std::size_t position = menu->GetMenuItemCount();
    // A failed search overwrites position, hence the fresh count in the else branch. An item found
    // at 3 puts the submenu at 4.
    if (menu->FindChildItem(after, &position))
        ++position;
    else
        position = menu->GetMenuItemCount();
    // The menu owns the submenu from here on; the caller merely borrows the returned pointer.
    menu->Insert(position, wxID_ANY, "Export &with", submenu, "Export with one exporter and its last settings");
    return submenu;
}

void Vesk_frame::menus_built()
{
    if (!m_actions)
        return;
    VWXHELPER::Vwxhelper_menu* file = m_actions->peek_repository().peek_vwxhelpermenu("file-popup");
    if (!file || !file->peek_wxmenu())
        return;
    VWXHELPER::Vwxhelper_menu* item = file->peek_menu("file-newexport");
    add_exporter_menu(file->peek_wxmenu(), item ? item->get_wxid() : wxID_NONE, Export_mgr::instance()->get_exporters(),
                      ID_FIRST_EXPORTER, ID_LAST_EXPORTER);
}

void Vesk_frame::run_exporter_command(int id)
{
    // An id below the range would otherwise wrap to a huge unsigned index.
    if (id < ID_FIRST_EXPORTER || id > ID_LAST_EXPORTER)
        return;
    VSDK::IGraph_view* view = new_graph_view_interface();
    Export_mgr::instance()->do_export(mod_veskgui ? mod_veskgui->get_vesk_interface() : nullptr, view,
                                      static_cast<unsigned>(id - ID_FIRST_EXPORTER));
    if (view)
        view->release();
}

} // namespace VESKGUI
} // namespace QV
