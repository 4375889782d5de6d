#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"

#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <memory>

namespace QV {
namespace VEXPLORE {

namespace {

const char* const DIRECTORY = "directory";

// Every item of this model comes from the shader item factory.
Vexplore_shader_item* as_shader_item(Vexplore_default_tree_item* item)
{
    return static_cast<Vexplore_shader_item*>(item);
}

std::string path_text(const std::vector<std::string>& path)
{
    std::string text;
    for (const std::string& name : path)
        text += name + "/";
    return text;
}

// Whether descendant is item or lies below it.
bool is_within(const Vexplore_default_tree_item* descendant, const Vexplore_default_tree_item* item)
{
    for (const Vexplore_default_tree_item* at = descendant; at; at = at->peek_parent_node())
        if (at == item)
            return true;
    return false;
}

} // namespace

bool get_separate_top_level_and_rest_pinfo(const std::vector<Vexplore_shader_view_pathinfo>& in,
                                           unsigned level,
                                           std::vector<Vexplore_shader_view_pathinfo>& top,
                                           std::vector<Vexplore_shader_view_pathinfo>& rest,
                                           std::string&)
{
    for (const Vexplore_shader_view_pathinfo& pinfo : in) {
        if (pinfo.get_base_path().size() == level)
            top.push_back(pinfo);
        else
            rest.push_back(pinfo);
    }
    return true;
}

Vexplore_shader_tree_model::Vexplore_shader_tree_model()
    : Vexplore_default_tree_model(
          std::unique_ptr<Vexplore_item_factory_if>(new Vexplore_shader_item_factory)),
      m_lock_check_mode(0),
      m_library(nullptr)
{
}

Vexplore_shader_tree_model::~Vexplore_shader_tree_model()
{
    m_shader_icon_map.clear();
}

Vexplore_shader_item* Vexplore_shader_tree_model::peek_shader_item(
    const Vexplore_model_index& index) const
{
    return as_shader_item(peek_tree_item(index));
}

bool Vexplore_shader_tree_model::is_folder(const Vexplore_model_index& index) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    return item && item->get_nodetype_id() == DIRECTORY;
}

Vexplore_model_index Vexplore_shader_tree_model::find_path_model_index(
    const std::vector<std::string>& path, std::string&) const
{
    const Vexplore_default_tree_item* current = peek_tree_item(get_root());
    for (std::size_t i = 1; i < path.size() && current; ++i)
        current = current->find_child_by_name(path[i]);
    return current ? get_model_index_by_item(current) : Vexplore_model_index();
}

bool Vexplore_shader_tree_model::get_shader_view_pathinfo(const Vexplore_model_index& index,
                                                          Vexplore_shader_view_pathinfo& pinfo) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    if (!item) {
        vexplore_out("Error! Vexplore_default_tree_model::get_shader_view_pathinfo: "
                     "invalid modelindex.\n");
        return false;
    }
    Vexplore_shader_view_pathinfo result(get_full_path_name(index), item->get_icon_id(),
                                         item->get_nodetype_id(), item->attribute,
                                         item->get_text_color(), item->get_collapsed_state());
    std::string source;
    if (m_library && m_library->find_korvid_source(item->get_display_name(), source))
        result.set_korvid_path(source);
    pinfo = result;
    return true;
}

bool Vexplore_shader_tree_model::get_directory_pathinfo(
    const Vexplore_shader_view_pathinfo& pinfo, std::vector<Vexplore_shader_view_pathinfo>& out,
    std::string& error, bool only_collapsed) const
{
    std::string unused;
    const Vexplore_model_index index = find_path_model_index(pinfo.get_path(), unused);
    Vexplore_default_tree_item* item = peek_tree_item(index);
    if (!item) {
        error = "Error! Vexplore_shader_tree_model::get_directory_pathinfo: invalid pathinfo.";
        return false;
    }
    if (item->get_nodetype_id() == DIRECTORY) {
        Vexplore_traverse_findpathinfo find;
        find.set_model_ref(const_cast<Vexplore_shader_tree_model*>(this));
        traverse_strategy_depth_first(&find, item, 0);
        const std::vector<Vexplore_shader_view_pathinfo>& found = find.peek_pathinfo_vector();
        if (only_collapsed && !item->get_collapsed_state()) {
            if (!found.empty())
                out.push_back(found.front());
        } else {
            out.insert(out.end(), found.begin(), found.end());
        }
    } else {
        Vexplore_shader_view_pathinfo own;
        if (get_shader_view_pathinfo(index, own))
            out.push_back(own);
    }
    return true;
}

bool Vexplore_shader_tree_model::insert_pathinfo(const Vexplore_shader_view_pathinfo& pinfo,
                                                 int row, std::string& error, bool allow_duplicate)
{
    const std::string prefix = "Error! Vexplore_shader_tree_model::insert_pathinfo: ";
    if (pinfo.get_depth() < 2) {
        error = prefix + "path is not valid (no root?). can not add an item.\n" + pinfo.serialize();
        return false;
    }
    std::string unused;
    if (find_path_model_index(pinfo.get_path(), unused).is_valid() && !allow_duplicate) {
        error = prefix + "path exists.\n" + pinfo.serialize();
        return false;
    }
    const Vexplore_model_index parent = find_path_model_index(pinfo.get_base_path(), unused);
    if (!parent.is_valid()) {
        error = prefix + "path is not valid (no parent exists)\n" + error;
        return false;
    }
    const Item_fill fill = [&pinfo](Vexplore_default_tree_item& item) {
        vexplore_set_shader_view_pathinfo_to_item(as_shader_item(&item), pinfo);
    };
    Vexplore_model_index index;
    if (row < 0) {
        if (!append_filled_row_element(parent, fill)) {
            error = prefix + "can not append an item";
            return false;
        }
        index = get_index(parent, get_row_element_count(parent) - 1, 0);
    } else {
        if (!insert_filled_row_element(parent, row, fill)) {
            error += prefix + "can not insert an item at " + std::to_string(row) + ".";
            return false;
        }
        index = get_index(parent, row, 0);
    }
    notify_view_update_row_element(index);
    return true;
}

bool Vexplore_shader_tree_model::add_shader_view_pathinfo(const Vexplore_shader_view_pathinfo& pinfo,
                                                          int row, std::string& error,
                                                          bool allow_duplicate)
{
    const std::string prefix = "Error! Vexplore_shader_tree_model::add_shader_view_pathinfo: ";
    const std::vector<std::string> path = pinfo.get_path();
    if (path.empty()) {
        vexplore_out(prefix + "no view path\n");
        return false;
    }
    if (path[0] != "root") {
        vexplore_out(prefix + "no root at the root\n");
        return false;
    }
    std::string unused;
    const Vexplore_model_index found = find_path_model_index(path, unused);
    if (found.is_valid() && !allow_duplicate) {
        vexplore_set_shader_view_pathinfo_to_item(peek_shader_item(found), pinfo);
        notify_view_update_row_element(found);
    } else {
        if (path.size() < 2) {
            vexplore_out(prefix + "path is not valid (no root?). can not add an item.\n");
            return false;
        }
        std::string local;
        if (!insert_pathinfo(pinfo, row, local, allow_duplicate)) {
            error = prefix + "fail to insert pathinfo\n" + local;
            return false;
        }
    }
    m_shader_icon_map[pinfo.get_leaf_name()] = pinfo.get_icon_id();
    return true;
}

int Vexplore_shader_tree_model::get_name_set_in_sibling(const Vexplore_model_index& index,
                                                        std::set<std::string>& names) const
{
    names.clear();
    const Vexplore_default_tree_item* item = peek_tree_item(index);
    for (int row = 0; item && row < item->children_count(); ++row)
        names.insert(item->get_child(row)->get_display_name());
    return static_cast<int>(names.size());
}

bool Vexplore_shader_tree_model::is_name_found_in_sibling(const Vexplore_model_index& index,
                                                          const std::string& name) const
{
    const Vexplore_default_tree_item* item = peek_tree_item(index);
    return item && item->find_child_by_name(name);
}

bool Vexplore_shader_tree_model::get_unique_name_in_sibling(const Vexplore_model_index& index,
                                                            const std::string& base,
                                                            std::string& name) const
{
    std::set<std::string> names;
    get_name_set_in_sibling(index, names);
    for (int trial = 0; trial < 9; ++trial) {
        const std::string candidate = trial == 0 ? base : base + std::to_string(trial);
        if (names.count(candidate) == 0) {
            name = candidate;
            return true;
        }
    }
    vexplore_out("Error! Vexplore_shadertoolbox_action::get_unique_name_in_sibling: "
                 "internal. can not find a unique name after 9 trials.\n");
    return false;
}

std::string Vexplore_shader_tree_model::get_icon_for_shader(const std::string& name) const
{
    const auto found = m_shader_icon_map.find(name);
    return found == m_shader_icon_map.end() ? std::string() : found->second;
}

void Vexplore_shader_tree_model::get_shaders_from_file(wxString file,
                                                       std::vector<wxString>& out) const
{
    if (!m_library)
        return;
    const std::string wanted(file.utf8_str());
    for (const auto& named : m_library->get_korvid_classes())
        if (named.second == wanted)
            out.push_back(wxString::FromUTF8(named.first.c_str()));
}

void Vexplore_shader_tree_model::emit_label_edit_event(const Vexplore_model_index& index)
{
    Vexplore_tree_view* view = dynamic_cast<Vexplore_tree_view*>(peek_view_ref());
    if (!view) {
        vexplore_out("Error! Vexplore_shader_tree_model::emit_label_edit_event: no view.\n");
        return;
    }
    view->emit_label_edit_event(index);
}

bool Vexplore_shader_tree_model::eval_command(const std::string&, const std::string&, std::string&)
{
    vexplore_out("Error! Vexplore_default_tree_model::eval_command: NIN\n");
    return false;
}

bool Vexplore_shader_tree_model::com_ls_model_index(const Vexplore_model_index& index,
                                                    std::vector<Vexplore_model_index>& out,
                                                    std::string& error)
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    if (!item) {
        error = "Error! Vexplore_default_tree_model::com_ls_modelindex: invalid modelindex.";
        return false;
    }
    std::vector<Vexplore_model_index> listed;
    if (item->get_nodetype_id() == DIRECTORY) {
        out.clear();
        for (int row = 0; row < item->children_count(); ++row)
            listed.push_back(get_index(index, row, 0));
    } else {
        listed.push_back(index);
    }
    for (const Vexplore_model_index& entry : listed) {
        out.push_back(entry);
        Vexplore_shader_view_pathinfo pinfo;
        get_shader_view_pathinfo(entry, pinfo);
        vexplore_out("DEBUG ls: " + pinfo.to_string("/") + "\n");
    }
    return true;
}

Vexplore_model_index Vexplore_shader_tree_model::folder_for_new_entry(const Vexplore_shader_view_pathinfo& pinfo,
                                                                     const std::string& prefix, const char* kind,
                                                                     std::string& error) const
{
    if (pinfo.get_depth() < 2) {
        error = prefix + "illegal path length. the depth should be >= 2.";
        return Vexplore_model_index();
    }
    std::string unused;
    const Vexplore_model_index parent = find_path_model_index(pinfo.get_base_path(), unused);
    if (!parent.is_valid()) {
        error = prefix + "invalid pathinfo. no such path.\n";
        return Vexplore_model_index();
    }
    if (!is_folder(parent)) {
        error = prefix + kind + " can be added only under a directory (not under a shader).";
        return Vexplore_model_index();
    }
    return parent;
}

bool Vexplore_shader_tree_model::com_mkdir(const Vexplore_shader_view_pathinfo& pinfo,
                                           std::string& error)
{
    const std::string prefix = "Error! Vexplore_default_tree_model::com_mkdir: ";
    if (pinfo.get_nodetype_id() != DIRECTORY) {
        error = prefix + "adding non-directory.";
        return false;
    }
    const Vexplore_model_index parent = folder_for_new_entry(pinfo, prefix, "A directory", error);
    if (!parent.is_valid())
        return false;
    std::string name;
    if (!get_unique_name_in_sibling(parent, pinfo.get_leaf_name(), name)) {
        error = prefix + "Fail to find a unique name. Not able to create a new folder\n with this name.";
        return false;
    }
    Vexplore_model_index index;
    if (!append_row_element_n_peek_data(parent, index)) {
        error = prefix + "can not append an item";
        return false;
    }
    Vexplore_shader_view_pathinfo named(pinfo);
    named.replace_leaf_name(name);
    vexplore_set_shader_view_pathinfo_to_item(peek_shader_item(index), named);
    notify_view_update_row_element(index);
    if (Vexplore_tree_view* view = dynamic_cast<Vexplore_tree_view*>(peek_view_ref())) {
        wxTreeItemId id;
        if (view->find_wxitemid(index, id)) {
            view->EnsureVisible(id);
            view->EditLabel(id);
        }
    }
    return true;
}

bool Vexplore_shader_tree_model::can_rm_subtree(const Vexplore_model_index& index,
                                                std::string& error) const
{
    Vexplore_default_tree_item* item = peek_tree_item(index);
    if (!item)
        return false;
    Vexplore_strategy_collect_subtree collect;
    traverse_strategy_depth_first(&collect, item, 0);
    for (Vexplore_default_tree_item* entry : collect.peek_collected_node_vec())
        if (!can_rm(get_model_index_by_item(entry), error, true))
            return false;
    return true;
}

bool Vexplore_shader_tree_model::erase_item(const Vexplore_model_index& index)
{
    const Vexplore_default_tree_item* item = peek_tree_item(index);
    if (!item || !item->peek_parent_node())
        return false;
    const Vexplore_model_index fresh = get_model_index_by_item(item);
    return erase_row_element(get_parent(fresh), fresh.get_row_index(), 0);
}

bool Vexplore_shader_tree_model::com_rmdir(const Vexplore_shader_view_pathinfo& pinfo,
                                           std::string& error)
{
    const std::string prefix = "Error while deleting a Toolbox folder: ";
    if (pinfo.get_nodetype_id() != DIRECTORY) {
        error = prefix + "Trying to delete a non-folder.";
        return false;
    }
    if (pinfo.get_depth() < 2) {
        error = prefix + "The root folder can't be deleted.\n" + pinfo.get_path_by_string("/");
        return false;
    }
    std::string unused;
    const Vexplore_model_index index = find_path_model_index(pinfo.get_path(), unused);
    if (!index.is_valid()) {
        error = prefix + "invalid pathinfo. no such path.\n";
        return false;
    }
    if (!is_folder(index)) {
        error = prefix + "This is not a folder.";
        return false;
    }
    std::string denied;
    if (!can_rm(get_parent(index), denied, true) || !can_rm_subtree(index, denied)) {
        error = prefix + denied;
        return false;
    }
    return erase_item(index);
}

bool Vexplore_shader_tree_model::com_touch(const Vexplore_shader_view_pathinfo& pinfo,
                                           std::string& error)
{
    const std::string prefix = "Error! Vexplore_default_tree_model::com_touch: ";
    if (pinfo.get_nodetype_id() == DIRECTORY) {
        error = prefix + "adding directory. Can not touch directory, use com_mkdir instead.";
        return false;
    }
    const Vexplore_model_index parent = folder_for_new_entry(pinfo, prefix, "A shader", error);
    if (!parent.is_valid())
        return false;
    if (is_name_found_in_sibling(parent, pinfo.get_leaf_name()))
        return true;
    Vexplore_model_index index;
    if (!append_row_element_n_peek_data(parent, index)) {
        error = prefix + "can not append an item";
        return false;
    }
    vexplore_set_shader_view_pathinfo_to_item(peek_shader_item(index), pinfo);
    notify_view_update_row_element(index);
    return true;
}

bool Vexplore_shader_tree_model::com_rm(const Vexplore_shader_view_pathinfo& pinfo,
                                        std::string& error, bool check_locks)
{
    const std::string prefix = "Error while trying to delete a Toolbox shader/Ambrel: ";
    if (pinfo.get_depth() < 2) {
        error = prefix + "The root folder can't be deleted.\n";
        return false;
    }
    std::string unused;
    const Vexplore_model_index index = find_path_model_index(pinfo.get_path(), unused);
    if (!index.is_valid()) {
        error = prefix + "invalid pathinfo. no such path.\n";
        return false;
    }
    if (is_folder(index))
        vexplore_out("Info: This is a folder. Recursive remove\n.");
    std::string denied;
    if (!can_rm(get_parent(index), denied, check_locks) ||
        (check_locks && !can_rm_subtree(index, denied))) {
        error = prefix + denied;
        return false;
    }
    return erase_item(index);
}

bool Vexplore_shader_tree_model::com_rename(const Vexplore_shader_view_pathinfo& pinfo,
                                            const std::string& name, std::string& error)
{
    const std::string prefix = "Error! Vexplore_default_tree_model::com_rename: ";
    if (pinfo.get_depth() < 2) {
        error = prefix + "illegal path length. the depth should be >= 2.\n" +
                pinfo.get_path_by_string("/");
        return false;
    }
    vexplore_out("DEBUG: rename [" + pinfo.get_path_by_string("/") + "] -> [" + name + "]\n");
    if (!vexplore_is_valid_folder_name(name)) {
        error = prefix + "name [" + name + "] is not valid for directory/shader.\n";
        return false;
    }
    std::string unused;
    const Vexplore_model_index index = find_path_model_index(pinfo.get_path(), unused);
    Vexplore_shader_item* item = peek_shader_item(index);
    if (!item) {
        error = prefix + "invalid pathinfo. no such path.\n";
        return false;
    }
    if (name == item->get_display_name())
        return true;
    if (is_name_found_in_sibling(get_parent(index), name)) {
        error = prefix + "the name [" + name + "] is already exists in the same level.\nCan not rename.";
        return false;
    }
    item->set_display_name(name);
    notify_view_update_row_element(index);
    return true;
}

bool Vexplore_shader_tree_model::com_chmod(const Vexplore_shader_view_pathinfo& pinfo,
                                           Vexplore_shader_item_attribute& attribute,
                                           std::string& error)
{
    const std::string prefix = "Error!  Vexplore_shader_tree_model::com_chmod_item: ";
    if (!Vexplore_shader_item_attribute::is_valid_bitmap(attribute.get_attribute_bitmap())) {
        error = prefix + "invalid attribute.";
        return false;
    }
    std::string unused;
    const Vexplore_model_index index = find_path_model_index(pinfo.get_path(), unused);
    Vexplore_shader_item* item = peek_shader_item(index);
    if (!item) {
        error = prefix + "can not find [" + pinfo.get_leaf_name() + "]\n";
        return false;
    }
    item->attribute.set_attribute_bitmap(attribute.get_attribute_bitmap());
    notify_view_update_row_element(index);
    return true;
}

bool Vexplore_shader_tree_model::can_rm(const Vexplore_model_index& index, std::string& error,
                                        bool check_locks) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    if (!item)
        return false;
    if (!check_locks)
        return true;
    if (item->attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM)) {
        error = "The Toolbox folder or shader is locked (" + item->get_display_name() + ").";
        return false;
    }
    if (item->attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY)) {
        error = "The Toolbox shader/Ambrel has a read-only attribute.";
        return false;
    }
    return true;
}

namespace {

bool is_unlocked(const Vexplore_shader_item* item)
{
    return !item->attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM) &&
           !item->attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY);
}

} // namespace

bool Vexplore_shader_tree_model::can_rename(const Vexplore_model_index& index) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    return item && item->get_nodetype_id() == DIRECTORY && item->peek_parent_node() &&
           !item->attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY);
}

bool Vexplore_shader_tree_model::can_mkdir(const Vexplore_model_index& index) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    return item && item->get_nodetype_id() == DIRECTORY &&
           (m_lock_check_mode == 0 || !item->peek_parent_node() || is_unlocked(item));
}

bool Vexplore_shader_tree_model::can_mv(const Vexplore_model_index& index) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    return item && is_unlocked(item);
}

bool Vexplore_shader_tree_model::can_cp_to(const Vexplore_model_index& index) const
{
    const Vexplore_shader_item* item = peek_shader_item(index);
    return item && item->get_nodetype_id() == DIRECTORY && is_unlocked(item);
}

bool Vexplore_shader_tree_model::can_cp_in_tree_model(const Vexplore_shader_view_pathinfo& source,
                                                      int level,
                                                      const Vexplore_shader_view_pathinfo& destination,
                                                      int row, Vexplore_model_index& index,
                                                      std::string& error, bool check_same_path)
{
    const std::string prefix = "Error! Vexplore_shader_tree_model::can_cp_in_tree_model: ";
    if (check_same_path && source.equal_path(destination.get_path())) {
        error = prefix + "source path and destination path are the same.";
        return false;
    }
    if (destination.get_nodetype_id() != DIRECTORY) {
        error = prefix + "copy destination path is not a directory.";
        return false;
    }
    const std::vector<std::string> source_path = source.get_path();
    if (level < 0 || static_cast<std::size_t>(level) >= source_path.size()) {
        error = prefix + "invalid source path length. Too short.";
        return false;
    }
    std::vector<std::string> target = destination.get_path();
    target.insert(target.end(), source_path.begin() + level, source_path.end() - 1);
    std::string unused;
    const Vexplore_model_index found = find_path_model_index(target, unused);
    if (!found.is_valid()) {
        error = prefix + "can not find the destination directory in the tree [" + path_text(target) + "]";
        return false;
    }
    index = found;
    const int count = get_row_element_count(found);
    if (row >= 0 && row > count) {
        error = prefix + "row_idx (" + std::to_string(row) + ") is out of range (< " +
                std::to_string(count) + ")";
        return false;
    }
    if (is_name_found_in_sibling(found, source.get_leaf_name())) {
        error = prefix + "the same name [" + source.get_leaf_name() + "] found in [" +
                destination.get_leaf_name() + "].";
        return false;
    }
    return true;
}

bool Vexplore_shader_tree_model::com_cp_item(const Vexplore_shader_view_pathinfo& source, int level,
                                             const Vexplore_shader_view_pathinfo& destination,
                                             const Vexplore_shader_item_attribute* attribute,
                                             int row, std::string& error, bool check_same_path,
                                             bool allow_duplicate)
{
    const std::string prefix = "Error! Vexplore_shader_tree_model::com_cp_item: ";
    Vexplore_model_index target;
    std::string check;
    if (!can_cp_in_tree_model(source, level, destination, row, target, check, check_same_path)) {
        error = prefix + "can not copy.\n" + check;
        return false;
    }
    const std::vector<std::string> source_path = source.get_path();
    std::vector<std::string> path = destination.get_path();
    path.insert(path.end(), source_path.begin() + level, source_path.end());
    Vexplore_shader_view_pathinfo copy(source);
    copy.set_path(path);
    if (attribute)
        copy.set_attribute(*attribute);
    std::string local;
    if (!add_shader_view_pathinfo(copy, row, local, allow_duplicate)) {
        error = prefix + "copy failed. can not touch.\n" + local;
        return false;
    }
    return true;
}

bool Vexplore_shader_tree_model::com_cp_all_items(
    const std::vector<Vexplore_shader_view_pathinfo>& sources,
    const Vexplore_shader_view_pathinfo& destination, int row,
    const Vexplore_shader_item_attribute* attribute, std::string& error, bool check_same_path,
    bool allow_duplicate)
{
    if (sources.empty())
        return true;
    const int level = static_cast<int>(sources.front().get_base_path().size());
    std::vector<Vexplore_shader_view_pathinfo> top;
    std::vector<Vexplore_shader_view_pathinfo> rest;
    get_separate_top_level_and_rest_pinfo(sources, static_cast<unsigned>(level), top, rest, error);
    for (std::size_t i = 0; i < top.size(); ++i) {
        const int at = row < 0 ? -1 : row + static_cast<int>(i);
        if (!com_cp_item(top[i], level, destination, attribute, at, error, check_same_path,
                         allow_duplicate)) {
            error += "top level copy failed.\n";
            return false;
        }
    }
    for (const Vexplore_shader_view_pathinfo& deeper : rest) {
        if (!com_cp_item(deeper, level, destination, attribute, -1, error, check_same_path,
                         allow_duplicate)) {
            error += "deep level copy failed.\n";
            return false;
        }
    }
    return true;
}

bool Vexplore_shader_tree_model::com_cp_toplevel_blocks(
    const std::vector<Vexplore_shader_view_pathinfo>& sources,
    const Vexplore_shader_view_pathinfo& destination, int row,
    const Vexplore_shader_item_attribute* attribute, std::string& error, bool check_same_path,
    bool allow_duplicate)
{
    if (sources.empty()) {
        error = "Error! Vexplore_shader_tree_model::com_cp_toplevel_blocks: no source pathinfo. ";
        return false;
    }
    // A selected folder takes with it every selected entry whose parent is the folder or
    // a folder it took already, so a folder selected with its contents is copied with its
    // nesting kept; a folder taken so copies no block of its own.
    std::vector<std::vector<Vexplore_shader_view_pathinfo>> blocks;
    std::vector<bool> taken(sources.size(), false);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (taken[i] || sources[i].get_nodetype_id() != DIRECTORY)
            continue;
        taken[i] = true;
        std::vector<Vexplore_shader_view_pathinfo> block(1, sources[i]);
        std::set<std::string> folders{sources[i].get_path_by_string("/")};
        for (std::size_t j = 0; j < sources.size(); ++j) {
            if (taken[j] || folders.count(sources[j].get_base_name("/")) == 0)
                continue;
            taken[j] = true;
            block.push_back(sources[j]);
            if (sources[j].get_nodetype_id() == DIRECTORY)
                folders.insert(sources[j].get_path_by_string("/"));
        }
        blocks.push_back(block);
    }
    std::vector<Vexplore_shader_view_pathinfo> loose;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!taken[i])
            loose.push_back(sources[i]);
    if (!loose.empty())
        blocks.push_back(loose);

    bool failed = false;
    for (const std::vector<Vexplore_shader_view_pathinfo>& block : blocks) {
        if (!com_cp_all_items(block, destination, row, attribute, error, check_same_path,
                              allow_duplicate))
            failed = true;
        if (m_library)
            m_library->register_project_class(block.back().get_leaf_name());
        if (block.front().get_icon_id().find("system") != std::string::npos) {
            std::vector<Vexplore_shader_view_pathinfo> copies;
            for (const Vexplore_shader_view_pathinfo& entry : block) {
                std::vector<std::string> path = destination.get_path();
                const std::vector<std::string> own = entry.get_path();
                if (!own.empty())
                    path.insert(path.end(), own.begin() + 1, own.end());
                Vexplore_shader_view_pathinfo copy(entry);
                copy.set_path(path);
                copies.push_back(copy);
            }
            std::string unused;
            com_lock_items_after_copy(copies, true, unused);
        }
    }
    return !failed;
}

bool Vexplore_shader_tree_model::com_lock_items_after_copy(
    std::vector<Vexplore_shader_view_pathinfo> pinfos, bool, std::string&)
{
    for (const Vexplore_shader_view_pathinfo& pinfo : pinfos) {
        std::string unused;
        Vexplore_default_tree_item* item = peek_tree_item(find_path_model_index(pinfo.get_path(), unused));
        if (!item)
            continue;
        Vexplore_lock_recursive lock;
        lock.set_model_ref(this);
        traverse_strategy_depth_first(&lock, item, 0);
    }
    return true;
}

bool Vexplore_shader_tree_model::com_mv_all_items(
    const std::vector<Vexplore_shader_view_pathinfo>& sources,
    const Vexplore_shader_view_pathinfo& destination,
    const Vexplore_shader_item_attribute* attribute, std::string& error, int row, bool)
{
    const std::string prefix = "Error! Vexplore_shader_tree_model::com_mv_all_items: ";
    if (sources.empty()) {
        error = prefix + "no source pathinfo.";
        return false;
    }
    const int level = static_cast<int>(sources.front().get_base_path().size());
    std::vector<Vexplore_shader_view_pathinfo> top;
    std::vector<Vexplore_shader_view_pathinfo> rest;
    get_separate_top_level_and_rest_pinfo(sources, static_cast<unsigned>(level), top, rest, error);

    // The entries are moved as they are, subtrees and flags included, so nothing is removed
    // before it has its new place and nothing is lost when a check refuses.
    std::string unused;
    const Vexplore_model_index destination_index = find_path_model_index(destination.get_path(), unused);
    const Vexplore_default_tree_item* destination_item = peek_tree_item(destination_index);
    if (!destination_item || destination.get_nodetype_id() != DIRECTORY ||
        destination_item->get_nodetype_id() != DIRECTORY) {
        error = prefix + "move destination is not a directory [" + destination.serialize() + "]";
        return false;
    }
    std::vector<Vexplore_default_tree_item*> moved;
    for (const Vexplore_shader_view_pathinfo& entry : top) {
        const Vexplore_model_index index = find_path_model_index(entry.get_path(), unused);
        Vexplore_default_tree_item* item = peek_tree_item(index);
        if (!item || entry.get_depth() < 2) {
            error = prefix + "illegal toplevel path [" + entry.serialize() + "]";
            return false;
        }
        std::string local;
        if (!can_rm(index, local, true) || !can_rm_subtree(index, local) ||
            !can_rm(get_parent(index), local, true)) {
            error = prefix + "can not mv path [" + entry.serialize() + "]";
            return false;
        }
        if (is_within(destination_item, item)) {
            error = prefix + "can not mv path [" + entry.serialize() + "] into itself";
            return false;
        }
        if (item->peek_parent_node() != destination_item &&
            is_name_found_in_sibling(destination_index, item->get_display_name())) {
            error = prefix + "the same name [" + item->get_display_name() + "] found in [" +
                    destination.get_leaf_name() + "].";
            return false;
        }
        moved.push_back(item);
    }
    // Deeper entries travel inside the folders above them; one whose folder is not moved
    // would have nowhere to go.
    for (const Vexplore_shader_view_pathinfo& entry : rest) {
        const Vexplore_default_tree_item* item = peek_tree_item(find_path_model_index(entry.get_path(), unused));
        bool inside = false;
        for (const Vexplore_default_tree_item* folder : moved)
            inside = inside || (item && is_within(item, folder));
        if (!inside) {
            error = prefix + "illegal deep path [" + entry.serialize() + "]";
            return false;
        }
    }
    const int count = get_row_element_count(destination_index);
    if (row > count) {
        error = prefix + "row_idx (" + std::to_string(row) + ") is out of range (< " +
                std::to_string(count) + ")";
        return false;
    }

    int at = row;
    for (Vexplore_default_tree_item* item : moved) {
        int target_row = at;
        // Taking an item out from above its new place moves that place up by one.
        if (target_row >= 0 && item->peek_parent_node() == destination_item &&
            destination_item->get_index_of_child(item) < target_row)
            --target_row;
        move_row_element(get_model_index_by_item(item), destination_index, target_row);
        if (attribute) {
            Vexplore_shader_item* shader = static_cast<Vexplore_shader_item*>(item);
            shader->attribute.set_attribute_bitmap(attribute->get_attribute_bitmap());
            notify_view_update_row_element(get_model_index_by_item(item));
        }
        if (at >= 0)
            at = get_model_index_by_item(item).get_row_index() + 1;
    }
    return true;
}

} // namespace VEXPLORE
} // namespace QV
