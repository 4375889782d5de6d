// What the debug processors read of the editor through the main window: the shader library's
// classes and the editor module's path module.
#include "prod/veskgui/frame/vesk_frame.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "shadergraph/model/compiler_graph_class.h"

namespace QV {
namespace VESKGUI {

bool Vesk_frame::list_node_classes(std::vector<const COMPILER::Graph_node_class*>& classes)
{
    classes.clear();
    Veskgui_library_manager* library = library_manager();
    if (!library)
        return false;
    std::vector<const COMPILER::Graph_node_class*> listed;
    for (const COMPILER::Source_node_class* node_class : library->get_kvd_node_classes())
        listed.push_back(node_class);
    for (const COMPILER::Ambrel_node_class* node_class : library->get_ambrel_classes())
        listed.push_back(node_class);
    // Each class as the library finds it again by name, so a class shadowed by another of
    // the same name is listed as the one the editor uses.
    for (const COMPILER::Graph_node_class* node_class : listed)
        if (const COMPILER::Graph_node_class* found = library->find_node_class(node_class->get_name()))
            classes.push_back(found);
    return true;
}

SYSTEM::Access_module<PATH::Path_module>* Vesk_frame::peek_path_module()
{
    return mod_veskgui ? &mod_veskgui->peek_path_module() : nullptr;
}

} // namespace VESKGUI
} // namespace QV
