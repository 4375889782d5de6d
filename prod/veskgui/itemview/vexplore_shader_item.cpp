/*
 * Describes a toolbox node as text and picks its diagnostic colour from its kind and flags.
 */
#include "prod/veskgui/itemview/vexplore_shader_item.h"

namespace QV {
namespace VEXPLORE {

std::string Vexplore_shader_item::to_string() const
{
    return Vexplore_default_tree_item::to_string() + " Vexplore_shader_item: " +
           attribute.to_string();
}

Vexplore_color Vexplore_shader_item::get_text_color_debug() const
{
    const Vexplore_color own = get_text_color();
    // Alpha is not looked at, so opaque black counts as no colour.
    if (own[0] != 0 || own[1] != 0 || own[2] != 0)
        return own;
    static const Vexplore_color table[2][3] = {
        {Vexplore_color(0, 0, 0, 255), Vexplore_color(255, 0, 0, 255),
         Vexplore_color(128, 0, 255, 255)},
        {Vexplore_color(0, 0, 0, 255), Vexplore_color(128, 128, 0, 255),
         Vexplore_color(255, 128, 0, 255)}};
    // System wins over readonly: a node_class with both flags takes row 1, column 1, which is
    // (128, 128, 0).
    const int column = attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM)
                           ? 1
                           : (attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY) ? 2 : 0);
    const int row = get_nodetype_id() == "node_class" ? 1 : 0;
    return table[row][column];
}

} // namespace VEXPLORE
} // namespace QV
