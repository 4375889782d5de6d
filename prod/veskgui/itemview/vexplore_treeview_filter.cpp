/*
 * Turns the active hide settings into a list of shader names to keep and has the tree model hide
 * the other shader items. filter_treeview is the entry point: it gets the keep list from
 * analize_filters, which draws it from the tree, the library's classes or the last search results,
 * and hands it to the model's filter_view. The panel pointer must be set first; without it the
 * tree stays as it is. An added setting shows in the tree only after the next filter_treeview.
 */
#include "prod/veskgui/itemview/vexplore_treeview_filter.h"

#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"

#include <algorithm>

namespace QV {
namespace VEXPLORE {

namespace {

std::string file_name_of(std::string path)
{
    // Both separators count, so "lib\kvd/a.kvd" gives "a.kvd"; a text without one comes back
    // whole.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void Vexplore_treeview_filter::add_filter(FILTER_SETTING setting)
{
    // This setting replaces the ones turned on before it, so its keep list is the search result
    // itself, not narrowed by them.
    if (setting == FILTER_SHOW_ONLY_SEARCH_RESULTS) {
        m_filters.clear();
        m_filters.push_back(setting);
        return;
    }
    if (std::find(m_filters.begin(), m_filters.end(), setting) == m_filters.end())
        m_filters.push_back(setting);
}

bool Vexplore_treeview_filter::remove_filter(FILTER_SETTING setting)
{
    const auto found = std::find(m_filters.begin(), m_filters.end(), setting);
    if (found != m_filters.end())
        m_filters.erase(found);
    // FILTER_NONE fills an emptied list. A later add_filter appends behind it and filter_treeview
    // looks at the last entry, so {NONE, HIDE_USER} filters while {NONE} does not.
    if (m_filters.empty())
        m_filters.push_back(FILTER_NONE);
    m_keep_list.clear();
    unfilter_treeview();
    return true;
}

bool Vexplore_treeview_filter::unfilter_treeview()
{
    Vexplore_default_tree_model* model =
        m_panel ? dynamic_cast<Vexplore_default_tree_model*>(m_panel->peek_tree_model_ref()) : nullptr;
    if (model)
        model->filter_view(nullptr);
    return true;
}

bool Vexplore_treeview_filter::delete_not_referenced_items(const std::vector<std::string>& keep)
{
    Vexplore_default_tree_model* model =
        m_panel ? dynamic_cast<Vexplore_default_tree_model*>(m_panel->peek_tree_model_ref()) : nullptr;
    // An empty keep list is still a filter; it differs from the null pointer with which
    // unfilter_treeview lifts the filter.
    if (model)
        model->filter_view(&keep);
    return true;
}

bool Vexplore_treeview_filter::filter_treeview()
{
    if (!m_panel)
        return true;
    Vexplore_tree_view* tree = m_panel->peek_tree_view_ref();
    tree->Hide();
    const bool none = m_filters.empty() || m_filters.back() == FILTER_NONE;
    if (none)
        unfilter_treeview();
    else
        delete_not_referenced_items(analize_filters());
    const wxTreeItemId root = tree->GetRootItem();
    if (root.IsOk()) {
        tree->SetItemText(root, none ? "root" : "root <filtered>");
        tree->SetItemTextColour(root, none ? *wxBLACK : *wxRED);
    }
    tree->Show();
    return true;
}

bool Vexplore_treeview_filter::passes(FILTER_SETTING setting, const std::string& name) const
{
    const Vexplore_shader_library_if* library = m_panel ? m_panel->peek_shader_library() : nullptr;
    if (!library)
        return true;
    std::string source;
    const bool korvid = library->find_korvid_source(name, source);
    switch (setting) {
    case FILTER_HIDE_INTRINSICS:
        // A Korvid class with an empty source counts as built-in, so this keeps classes that have
        // a source file, and Ambrels.
        return (korvid && !source.empty()) || library->is_ambrel_class(name);
    case FILTER_HIDE_DEFAULT:
        return !library->is_default_node(name);
    case FILTER_HIDE_AMBRELS:
        return korvid;
    case FILTER_HIDE_BROKEN_MISSING:
        return korvid || library->is_ambrel_class(name);
    case FILTER_HIDE_USER:
        return library->is_default_node(name);
    case FILTER_HIDE_NOT_IN_PATH:
        // A name without a source file has no path to check and stays visible.
        return !korvid || source.empty() || library->is_on_shader_path(file_name_of(source));
    default:
        return true;
    }
}

std::vector<std::string> Vexplore_treeview_filter::analize_filters()
{
    m_keep_list.clear();
    if (!m_panel)
        return m_keep_list;
    bool first = true;
    for (FILTER_SETTING setting : m_filters) {
        if (setting == FILTER_NONE || setting > FILTER_SHOW_ONLY_SEARCH_RESULTS)
            continue;
        if (setting == FILTER_SHOW_ONLY_SEARCH_RESULTS) {
            m_keep_list = *m_panel->get_last_search_results();
        } else if (first) {
            if (setting == FILTER_HIDE_AMBRELS) {
                const Vexplore_shader_library_if* library = m_panel->peek_shader_library();
                if (library)
                    for (const auto& named : library->get_korvid_classes())
                        m_keep_list.push_back(named.first);
            } else {
                std::vector<Node_info> entries;
                m_panel->get_treeview_structure(entries);
                for (const Node_info& entry : entries)
                    if (entry.is_shader && passes(setting, entry.name))
                        m_keep_list.push_back(entry.name);
            }
        } else {
            // Settings after the first can only take names away: if the first kept {a, b, c} and b
            // fails this one, {a, c} is left.
            m_keep_list.erase(std::remove_if(m_keep_list.begin(), m_keep_list.end(),
                                             [&](const std::string& name) { return !passes(setting, name); }),
                              m_keep_list.end());
        }
        first = false;
    }
    return m_keep_list;
}

} // namespace VEXPLORE
} // namespace QV
