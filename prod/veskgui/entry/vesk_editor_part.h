// What the entry library asks of the editor part (libveskcore_editor.so), which it opens
// beside itself the first time a host wants the editor's views, the exporters or a toolbox.
// The part reaches the rest of the system through the runtime library both link; across this
// table only plain functions pass.
#ifndef PROD_VESKGUI_ENTRY_VESK_EDITOR_PART_H
#define PROD_VESKGUI_ENTRY_VESK_EDITOR_PART_H

#include "compiler/driver/vesk_graph_impl.h"

#include <vector>

namespace QV {
namespace VSDK {
class IVesk_impl;
class Interface;
} // namespace VSDK

namespace VESKAPP {

struct Editor_part {
    // Starts the toolkit (when the host has none) and the editor module, and hands the
    // module the root. False when the editor module did not start.
    bool (*start)(VSDK::IVesk_impl* root);
    // Stops the editor module again; the toolkit stays, as it cannot start twice.
    void (*stop)();
    VSDK::Interface* (*gui_interface)();
    VSDK::Interface* (*export_interface)();
    COMPILER::Graph_library_manager* (*load_toolbox)(const char* path,
                                                      std::vector<COMPILER::Korvid_error>& errors);
};

} // namespace VESKAPP
} // namespace QV

// The part's one export, looked up by name.
#define VESK_EDITOR_PART_ENTRY "vesk_editor_part"
typedef const QV::VESKAPP::Editor_part* (*Vesk_editor_part_entry)();

#endif
