// The node of the shader toolbox tree: a tree item with the entry's flags, and the factory
// through which the toolbox model makes its nodes.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_ITEM_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_ITEM_H

#include "prod/veskgui/itemview/vexplore_default_tree_item.h"
#include "prod/veskgui/itemview/vexplore_shader_item_attribute.h"

namespace QV {
namespace VEXPLORE {

class Vexplore_shader_item : public Vexplore_default_tree_item
{
public:
    std::string to_string() const override;
    // The item's own colour when it has one (any of red, green, blue non-zero), else a
    // colour by kind and flags, for diagnostics.
    Vexplore_color get_text_color_debug() const;

    // Read and written directly by the toolbox model and its actions.
    Vexplore_shader_item_attribute attribute;
};

class Vexplore_shader_item_factory : public Vexplore_item_factory_if
{
public:
    Vexplore_default_tree_item* new_tree_item() override { return new Vexplore_shader_item; }
};

} // namespace VEXPLORE
} // namespace QV

#endif
