// The File menu's entries for single exporters: one command per exporter of the export manager,
// each exporting the canvas's selected node with that exporter's remembered settings, without
// the export dialog.
#ifndef PROD_VESKGUI_FRAME_EXPORT_MENU_HOST_H
#define PROD_VESKGUI_FRAME_EXPORT_MENU_HOST_H

#include "qv/exporter.h"

#include <vector>

class wxMenu;

namespace QV {
namespace VESKGUI {

// Inserts into the menu, after the item of id `after` (at the end when the menu has none), the
// submenu "Export with" holding one item per exporter with a name, labelled with that name,
// of id first_id + the exporter's index; exporters whose id would pass last_id are left out.
// Null, and nothing added, when no exporter has a name.
wxMenu* add_exporter_menu(wxMenu* menu, int after, const std::vector<VSDK::IExporter*>& exporters, int first_id,
                          int last_id);

} // namespace VESKGUI
} // namespace QV

#endif
