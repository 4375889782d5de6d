// One entry of an item model: identity, label, icon, kind, tooltip, label colour and whether
// it is shown collapsed.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_STANDARD_ITEM_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_STANDARD_ITEM_H

#include "qv/math.h"

#include <string>

namespace QV {
namespace VEXPLORE {

// Red, green, blue, alpha.
typedef qv::math::Vector<unsigned char, 4> Vexplore_color;

class Vexplore_standard_item
{
public:
    Vexplore_standard_item();
    virtual ~Vexplore_standard_item();

    virtual void set_key_id(const std::string& key_id) { m_key_id = key_id; }
    virtual std::string get_key_id() const { return m_key_id; }
    virtual void set_display_name(const std::string& name) { m_display_name = name; }
    virtual std::string get_display_name() const { return m_display_name; }
    virtual void set_icon_id(const std::string& icon_id) { m_icon_id = icon_id; }
    virtual std::string get_icon_id() const { return m_icon_id; }
    virtual void set_nodetype_id(const std::string& nodetype_id) { m_nodetype_id = nodetype_id; }
    virtual std::string get_nodetype_id() const { return m_nodetype_id; }
    virtual void set_tooltip_text(const std::string& text) { m_tooltip_text = text; }
    virtual std::string get_tooltip_text() const { return m_tooltip_text; }
    virtual void set_text_color(const Vexplore_color& color) { m_text_color = color; }
    virtual Vexplore_color get_text_color() const { return m_text_color; }
    virtual void set_collapsed_state(bool collapsed) { m_collapsed_state = collapsed; }
    virtual bool get_collapsed_state() const { return m_collapsed_state; }

    virtual std::string to_string() const;

private:
    std::string m_key_id;
    std::string m_display_name;
    std::string m_icon_id;
    std::string m_nodetype_id;
    std::string m_tooltip_text;
    Vexplore_color m_text_color;
    bool m_collapsed_state;
};

} // namespace VEXPLORE
} // namespace QV

#endif
