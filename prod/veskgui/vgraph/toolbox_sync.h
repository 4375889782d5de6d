// Copying a class between the project and the toolbox's library, with every class it needs:
// a packaged class uses other classes through its inner nodes, so those travel with it, inner
// classes first, and the copies refer to their counterparts on the target side. A class the
// target has under the same name is brought up to date when it differs.
//
//   Graph_node_class* in_toolbox = Toolbox_sync::sync_toolbox(&project, &toolbox, node->get_class(), false);
#ifndef PROD_VESKGUI_VGRAPH_TOOLBOX_SYNC_H
#define PROD_VESKGUI_VGRAPH_TOOLBOX_SYNC_H

#include "prod/veskgui/project/project.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// The toolbox side: the library manager's classes and the tool view that stores new ones.
class Toolbox_host
{
public:
    virtual ~Toolbox_host() {}
    // Source-code classes first, then packaged classes.
    virtual std::vector<COMPILER::Graph_node_class*> toolbox_classes() = 0;
    virtual COMPILER::Graph_node_class* find_toolbox_class(const std::string& name) = 0;
    virtual bool has_tool_view() const = 0;
    // Stores the class in the toolbox's library (when it has no class of the name) and its
    // default palette; the class as the library holds it, or null.
    virtual COMPILER::Graph_node_class* add_to_toolbox(std::unique_ptr<COMPILER::Graph_node_class> node_class) = 0;
};

class Toolbox_sync
{
public:
    // The counterpart of node_class on the target side (the project when to_project, else
    // the toolbox) after the copy; null without a class or toolbox.
    static COMPILER::Graph_node_class* sync_toolbox(VESKGUI::Project* project, Toolbox_host* toolbox,
                                                    const COMPILER::Graph_node_class* node_class, bool to_project);
    // For a node: towards the toolbox its class, towards the project the toolbox class of
    // its class's name.
    static COMPILER::Graph_node_class* sync_toolbox(VESKGUI::Project* project, Toolbox_host* toolbox,
                                                    const COMPILER::Graph_node* node, bool to_project);
};

} // namespace VGRAPH
} // namespace QV

#endif
