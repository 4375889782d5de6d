#include "prod/veskgui/itemview/vexplore_standard_item.h"

namespace QV {
namespace VEXPLORE {

Vexplore_standard_item::Vexplore_standard_item()
    : m_key_id("<nokey>"),
      m_display_name("<nodisplay>"),
      m_icon_id("vtool_icon_default_shader.xpm"),
      m_nodetype_id("<nonodetype>"),
      m_text_color(0, 0, 0, 255),
      m_collapsed_state(true)
{
}

Vexplore_standard_item::~Vexplore_standard_item() {}

std::string Vexplore_standard_item::to_string() const
{
    const Vexplore_color color = get_text_color();
    std::string text = "Key: " + get_key_id() + ", displayname:" + get_display_name() +
                       ", iconid: " + get_icon_id() + ", nodetypeid: " + get_nodetype_id() +
                       ", tooltip: " + get_tooltip_text() + ", textcolor: ";
    for (std::size_t i = 0; i < 4; ++i)
        text += std::to_string(static_cast<unsigned>(color[i])) + " ";
    text += ", collapsed: ";
    text += get_collapsed_state() ? "t" : "f";
    return text;
}

} // namespace VEXPLORE
} // namespace QV
