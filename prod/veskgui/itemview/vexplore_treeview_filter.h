// The hide filters of the tree-view panel: the active settings in the order they were turned
// on, the names of the shaders that stay visible (the keep list) and the tree model hiding
// every other shader item. Folders are never hidden.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_FILTER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_FILTER_H

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_treeview_panel;

enum FILTER_SETTING
{
    FILTER_HIDE_INTRINSICS = 0,
    FILTER_HIDE_DEFAULT = 1,
    FILTER_HIDE_AMBRELS = 2,
    FILTER_HIDE_BROKEN_MISSING = 3,
    FILTER_HIDE_USER = 4,
    FILTER_HIDE_NOT_IN_PATH = 5,
    FILTER_SHOW_ONLY_SEARCH_RESULTS = 6,
    FILTER_NONE = 7
};

class Vexplore_treeview_filter
{
public:
    void set_panel_pointer(Vexplore_treeview_panel* panel) { m_panel = panel; }
    void add_filter(FILTER_SETTING setting);
    bool remove_filter(FILTER_SETTING setting);
    const std::vector<FILTER_SETTING>& peek_filters() const { return m_filters; }
    bool filter_treeview();
    bool unfilter_treeview();
    bool delete_not_referenced_items(const std::vector<std::string>& keep);
    std::vector<std::string> analize_filters();

private:
    // Whether a shader of that name stays visible under the setting.
    bool passes(FILTER_SETTING setting, const std::string& name) const;

    Vexplore_treeview_panel* m_panel = nullptr;
    std::vector<FILTER_SETTING> m_filters;
    std::vector<std::string> m_keep_list;
};

} // namespace VEXPLORE
} // namespace QV

#endif
