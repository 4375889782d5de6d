// The value that describes one entry of the shader toolbox tree apart from any control: its
// view path (names from the top of the tree down, the toolbox's own beginning with "root"),
// icon id, node type id ("directory" or "node_class"), Korvid path, flags, label colour and
// collapsed state; and its one-line record:
//
//   VSVP%1%node_class%0%0 0 0 255%0%/root/Surfaces/my_phong%my_phong.xpm%<dummykvdpath>
//
// In the record's text fields "&", "%", line breaks and (in path components) "/" are written
// as character references ("&amp;", "&#37;", "&#10;", "&#13;", "&#47;"), so that every value
// reads back as it was; a record of plain names is written without any.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_VIEW_PATHINFO_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_VIEW_PATHINFO_H

#include "prod/veskgui/itemview/vexplore_shader_item_attribute.h"
#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_shader_view_pathinfo
{
public:
    Vexplore_shader_view_pathinfo();
    Vexplore_shader_view_pathinfo(const std::vector<std::string>& view_path,
                                  const std::string& icon_id, const std::string& nodetype_id,
                                  const Vexplore_shader_item_attribute& attribute,
                                  const Vexplore_color& text_color, bool collapsed);
    // A refused path text leaves the view path empty, an unknown attribute name sets no flag;
    // both are logged.
    Vexplore_shader_view_pathinfo(const std::string& path_text, const std::string& separator,
                                  const std::string& icon_id, const std::string& nodetype_id,
                                  const std::string& attribute_text,
                                  const Vexplore_color& text_color, bool collapsed);
    Vexplore_shader_view_pathinfo(const Vexplore_shader_view_pathinfo&) = default;
    Vexplore_shader_view_pathinfo& operator=(const Vexplore_shader_view_pathinfo&) = default;
    virtual ~Vexplore_shader_view_pathinfo() {}

    std::string get_icon_id() const { return m_icon_id; }
    void set_icon_id(const std::string& id) { m_icon_id = id; }
    std::string get_nodetype_id() const { return m_nodetype_id; }
    void set_nodetype_id(const std::string& id) { m_nodetype_id = id; }
    std::string get_korvid_path() const { return m_korvid_path; }
    void set_korvid_path(const std::string& path) { m_korvid_path = path; }
    Vexplore_color get_text_color() const { return m_text_color; }
    void set_text_color(const Vexplore_color& color) { m_text_color = color; }
    bool get_collapsed_state() const { return m_collapsed; }
    void set_collapsed_state(bool collapsed) { m_collapsed = collapsed; }
    Vexplore_shader_item_attribute get_attribute() const { return m_attribute; }
    void set_attribute(const Vexplore_shader_item_attribute& attribute);
    std::string get_attribute_by_string() const { return m_attribute.get_attribute_by_string(); }
    bool set_attribute_by_string(const std::string& text)
    {
        return m_attribute.set_attribute_by_string(text);
    }

    bool set_path(const std::vector<std::string>& path)
    {
        m_view_path = path;
        return true;
    }
    std::vector<std::string> get_path() const { return m_view_path; }
    std::size_t get_depth() const { return m_view_path.size(); }
    std::string get_leaf_name() const;
    bool equal_path(const std::vector<std::string>& path) const { return path == m_view_path; }
    // The separator before each of the first n components; "/" for none.
    std::string get_nth_path(int n, const std::string& separator) const;
    std::string get_path_by_string(const std::string& separator) const;
    // The parent folder's path text; "/" for a path of fewer than two components.
    std::string get_base_name(const std::string& separator) const;
    std::vector<std::string> get_base_path() const;
    void replace_leaf_name(const std::string& name);
    // The text must begin with the separator's first character; empty text empties the path.
    bool set_path_by_string(const std::string& text, const std::string& separator);

    std::string to_string(const std::string& separator) const;
    std::string serialize() const;
    bool deserialize(const std::string& record);

private:
    std::vector<std::string> m_view_path;
    std::string m_icon_id;
    std::string m_nodetype_id;
    std::string m_korvid_path;
    Vexplore_shader_item_attribute m_attribute;
    Vexplore_color m_text_color;
    bool m_collapsed;
};

} // namespace VEXPLORE
} // namespace QV

#endif
