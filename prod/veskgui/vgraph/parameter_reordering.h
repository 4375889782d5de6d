// Reordering the parameters of a packaged node by drag and drop: the selected parameter and
// group rows of one stack move before or after the row they are dropped at, into that row's
// group, on the class and on every instance. The canvas's mouse code keeps the drop cursor
// while the drag is under way and drops through drag_and_drop_parameters.
//
//   Parameter_reordering reordering;
//   reordering.set_parameter_drop_cursor(node, "e", false);    // while the pointer moves
//   reordering.drag_and_drop_parameters(node, true, context);   // the drop: one undo step
#ifndef PROD_VESKGUI_VGRAPH_PARAMETER_REORDERING_H
#define PROD_VESKGUI_VGRAPH_PARAMETER_REORDERING_H

#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

class Parameter_reordering
{
public:
    // node null (or name empty) clears the cursor.
    void set_parameter_drop_cursor(const COMPILER::Graph_node* node, const char* name, bool after);
    // 0 unless the row is the drop cursor's; 2 for a drop after it, 1 before.
    int is_parameter_drop_cursor(const COMPILER::Graph_node* node, const std::string& name) const;

    // Drops the selected rows of node's input (or output) stack at the cursor, then clears
    // it. False when nothing moved: no cursor, a target that is no class parameter, or a
    // target among the dragged rows.
    bool drag_and_drop_parameters(COMPILER::Graph_node* node, bool input, const std::string& context);

    // The target list follows the source's order and groups; "normal" and "position", which
    // only instances carry, go to the given indexes (-1: at the end).
    static void sync_parameter_groups_and_order(const COMPILER::Graph_parameter_list& source,
                                                COMPILER::Graph_parameter_list& target, int normal_index,
                                                int position_index);
    static void move_parameter_to_group(COMPILER::Graph_parameter& parameter, const std::string& target_path,
                                        const char* group_path);

private:
    const COMPILER::Graph_node* m_node = nullptr;
    std::string m_name;
    bool m_after = false;
};

} // namespace VGRAPH
} // namespace QV

#endif
