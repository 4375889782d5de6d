// The shader toolbox's own behaviour behind the tree-view panel's actions: the process's copy
// buffer and the path infos of a selection, and copy, cut, paste and delete of tree entries,
// with the shader library's classes that a deletion leaves unused.
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/itemview/vexplore_shader_toolbox_text.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "prod/veskgui/itemview/vexplore_item_selection_model.h"
#include "prod/veskgui/itemview/vexplore_listview_confirmation_dialog.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_traverse_search.h"
#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_filter.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>

namespace QV {
namespace VEXPLORE {

using toolbox_text::ASK_TITLE;
using toolbox_text::DIRECTORY;
using toolbox_text::is_folder_info;
using toolbox_text::log_info;
using toolbox_text::prefix_of;

// --- copy buffer and path infos ---

std::string Vexplore_shader_toolbox_action::get_copy_buffer() const
{
    // Read afresh from the clipboard on each call, so two calls can return different text if the
    // clipboard changes between them.
    return VWXHELPER::get_text_data_from_clipboard();
}

void Vexplore_shader_toolbox_action::set_copy_buffer(const std::string& text)
{
    VWXHELPER::set_text_data_to_clipboard(text);
}

// Shared by the tree and the list: Model needs only get_full_path_name. A false return has already
// shown an error dialog, so callers can simply return, and true means that path holds at least one
// element.
template <class Model>
bool Vexplore_shader_toolbox_action::full_path_name_with_check(Model* model, const Vexplore_model_index& index,
                                                               const std::string& prefix, const char* no_path,
                                                               std::vector<std::string>& path)
{
    // Both checks come before the lookup because model is dereferenced straight after them.
    // Callers rely on this too: once the path check has succeeded, they use the model without a
    // null test of their own.
    if (!index.is_valid() || !model) {
        show_error("Internal Error!", prefix + "midx is not valid.");
        return false;
    }
    // path is overwritten even when the lookup yields nothing, so after a failure here it is empty
    // and does not keep the caller's old value.
    path = model->get_full_path_name(index);
    if (!path.empty())
        return true;
    show_error("Internal Error!", prefix + no_path);
    return false;
}

bool Vexplore_shader_toolbox_action::get_tree_full_path_name_with_check(const Vexplore_model_index& index,
                                                                        const std::string& prefix,
                                                                        std::vector<std::string>& path)
{
    return full_path_name_with_check(peek_model(), index, prefix, "Can not get full path.", path);
}

bool Vexplore_shader_toolbox_action::get_list_full_path_name_with_check(const Vexplore_model_index& index,
                                                                        const std::string& prefix,
                                                                        std::vector<std::string>& path)
{
    return full_path_name_with_check(peek_list_model(), index, prefix, "Can not get a list full path.", path);
}

// Builds the path info of one tree entry from its full path and its item. An invalid index, a
// missing model or an empty path shows a dialog through the path check, whereas a missing item
// returns false silently. pinfo is assigned only on success.
bool Vexplore_shader_toolbox_action::get_tree_pathinfo(const Vexplore_model_index& index,
                                                       Vexplore_shader_view_pathinfo& pinfo)
{
    std::vector<std::string> path;
    if (!get_tree_full_path_name_with_check(index, prefix_of("get_tree_pathinfo"), path))
        return false;
    const Vexplore_standard_item* item = peek_model()->peek_data(index);
    if (!item)
        return false;
    // Not every tree item has to be a shader item. The cast gives null for the others, and they
    // get a default attribute instead.
    const Vexplore_shader_item* shader = dynamic_cast<const Vexplore_shader_item*>(item);
    pinfo = Vexplore_shader_view_pathinfo(path, item->get_icon_id(), item->get_nodetype_id(),
                                          shader ? shader->attribute : Vexplore_shader_item_attribute(),
                                          item->get_text_color(), item->get_collapsed_state());
    return true;
}

// Same steps as get_tree_pathinfo but against the list model. No cast to a shader item is made
// here, so the attribute is always a default one.
bool Vexplore_shader_toolbox_action::get_list_pathinfo(const Vexplore_model_index& index,
                                                       Vexplore_shader_view_pathinfo& pinfo)
{
    std::vector<std::string> path;
    if (!get_list_full_path_name_with_check(index, prefix_of("get_list_pathinfo"), path))
        return false;
    const Vexplore_standard_item* item = peek_list_model()->peek_data(index);
    if (!item)
        return false;
    pinfo = Vexplore_shader_view_pathinfo(path, item->get_icon_id(), item->get_nodetype_id(),
                                          Vexplore_shader_item_attribute(), item->get_text_color(),
                                          item->get_collapsed_state());
    return true;
}

// Runs the given single-index getter over all indexes, keeping their order, so pinfos[i] belongs
// to indexes[i] on success. The member pointer lets the tree and list versions share one loop.
bool Vexplore_shader_toolbox_action::get_pathinfo_vector(
    bool (Vexplore_shader_toolbox_action::*one)(const Vexplore_model_index&, Vexplore_shader_view_pathinfo&),
    const std::vector<Vexplore_model_index>& indexes, std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    pinfos.clear();
    for (const Vexplore_model_index& index : indexes) {
        Vexplore_shader_view_pathinfo pinfo;
        // The first failure ends the loop and leaves the earlier results in pinfos: if the third
        // of five indexes fails, two entries remain. Callers must go by the return value and not
        // by the size of the vector.
        if (!(this->*one)(index, pinfo))
            return false;
        pinfos.push_back(pinfo);
    }
    return true;
}

bool Vexplore_shader_toolbox_action::get_tree_pathinfo_vector(const std::vector<Vexplore_model_index>& indexes,
                                                              std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    return get_pathinfo_vector(&Vexplore_shader_toolbox_action::get_tree_pathinfo, indexes, pinfos);
}

bool Vexplore_shader_toolbox_action::get_list_pathinfo_vector(const std::vector<Vexplore_model_index>& indexes,
                                                              std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    return get_pathinfo_vector(&Vexplore_shader_toolbox_action::get_list_pathinfo, indexes, pinfos);
}

// Compares the parent of every further index with the parent of the first. With parents A, A, B
// the loop stops at i = 2 and returns false. An empty selection counts as a failure, not as
// trivially true.
bool Vexplore_shader_toolbox_action::is_tree_all_item_in_selection_sibling(
    const std::vector<Vexplore_model_index>& indexes)
{
    const std::string prefix = prefix_of("is_tree_all_item_in_selection_sibling");
    if (indexes.empty()) {
        vexplore_out(prefix + "no midx.\n");
        return false;
    }
    // A lone index is accepted before any parent is looked up, so an entry without a valid parent
    // passes here when it is selected alone.
    if (indexes.size() == 1)
        return true;
    Vexplore_shader_tree_model* model = peek_model();
    // A missing model yields a default index, which is meant to fall into the invalid-parent exit
    // below; past that exit model can be used in the loop without another check.
    const Vexplore_model_index parent = model ? model->get_parent(indexes[0]) : Vexplore_model_index();
    if (!parent.is_valid()) {
        vexplore_out(prefix + "invalid parent.\n");
        return false;
    }
    for (std::size_t i = 1; i < indexes.size(); ++i) {
        const Vexplore_model_index other = model->get_parent(indexes[i]);
        if (!other.is_valid()) {
            vexplore_out(prefix + "invalid parent detected.\n");
            return false;
        }
        if (!other.equals(parent))
            return false;
    }
    return true;
}

// Linear search by internal id, not by equals. Returns the position of the first match, or -1 when
// there is none, so 0 is a hit and the result must not be tested as a boolean.
int Vexplore_shader_toolbox_action::is_find_modex_index(const std::vector<Vexplore_model_index>& indexes,
                                                        const Vexplore_model_index& index)
{
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i].get_internal_id() == index.get_internal_id())
            return static_cast<int>(i);
    return -1;
}

std::vector<Vexplore_model_index> Vexplore_shader_toolbox_action::tree_selection()
{
    // The override, when set, replaces the model's selection completely, even if it is empty.
    // Every operation here that asks for the tree selection goes through this function and so
    // follows it.
    if (m_selection_override)
        return *m_selection_override;
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return std::vector<Vexplore_model_index>();
    return model->get_item_selection_model().get_selection_vector();
}

std::vector<Vexplore_model_index> Vexplore_shader_toolbox_action::list_selection()
{
    Vexplore_default_list_model* model = peek_list_model();
    if (!model)
        return std::vector<Vexplore_model_index>();
    return model->get_item_selection_model().get_selection_vector();
}

// Gate for copy, cut and delete: the selection must be non-empty, consist of siblings and convert
// completely. The reason goes to error for the caller to show, though a failing path lookup
// further down also opens its own dialog.
bool Vexplore_shader_toolbox_action::get_selection_pathinfo_vector(std::vector<Vexplore_shader_view_pathinfo>& pinfos,
                                                                   std::string& error)
{
    const std::string prefix = prefix_of("get_selection_pathinfo_vector");
    const std::vector<Vexplore_model_index> selection = tree_selection();
    if (selection.empty()) {
        error = prefix + "No selection.";
        return false;
    }
    if (!is_tree_all_item_in_selection_sibling(selection)) {
        error = prefix + "Selection contains at least one non-siblings.";
        return false;
    }
    pinfos.clear();
    if (!get_tree_pathinfo_vector(selection, pinfos)) {
        error = prefix + "failed get pathinfo vector.";
        return false;
    }
    return true;
}

// Copying asks nothing of the model beyond what the path infos need; unlike removal, there is no
// permission check for each entry. On success pinfos is ready for serialization and error is left
// untouched.
bool Vexplore_shader_toolbox_action::can_tree_selection_copyable(std::vector<Vexplore_shader_view_pathinfo>& pinfos,
                                                                 std::string& error)
{
    std::string reason;
    if (get_selection_pathinfo_vector(pinfos, reason))
        return true;
    error = prefix_of("can_tree_selection_copyable") + "can not get selection pathinfo\n" + reason;
    return false;
}

// Checks the whole selection before anything is removed, so an entry that may not go blocks the
// operation while the tree is still unchanged. It stops at the first refusal and reports that
// entry only.
bool Vexplore_shader_toolbox_action::can_tree_selection_removeable(std::string& error)
{
    const std::vector<Vexplore_model_index> selection = tree_selection();
    if (selection.empty()) {
        error = "No selection.";
        return false;
    }
    if (!is_tree_all_item_in_selection_sibling(selection)) {
        error = "Selection contains at least one non-siblings.";
        return false;
    }
    Vexplore_shader_tree_model* model = peek_model();
    for (const Vexplore_model_index& index : selection) {
        std::string reason;
        if (model->can_rm(index, reason, true))
            continue;
        // The path info is fetched only to name the refused entry in the message; the answer is
        // false whether or not this succeeds.
        Vexplore_shader_view_pathinfo pinfo;
        if (get_tree_pathinfo(index, pinfo))
            error = "can not remove selection.\nfor [" + pinfo.get_path_by_string("/") + "]\n" + reason;
        else
            error = prefix_of("can_tree_selection_moveable") + "Internal Error! invalid pathinfo";
        return false;
    }
    return true;
}

// Replaces each folder by what the model lists for it and passes other entries through in order.
// For an input of shader, folder, shader, the folder's entries land between the two shaders.
bool Vexplore_shader_toolbox_action::expand_pathinfo_vector(const std::vector<Vexplore_shader_view_pathinfo>& input,
                                                            std::vector<Vexplore_shader_view_pathinfo>& output,
                                                            std::string& error)
{
    bool any_folder = false;
    for (const Vexplore_shader_view_pathinfo& pinfo : input)
        any_folder = any_folder || is_folder_info(pinfo);
    if (!any_folder) {
        // Without a folder the output is replaced by the input, while the path below appends to
        // it. Callers pass an empty vector, for which both give the same result.
        output = input;
        return true;
    }
    Vexplore_shader_tree_model* model = peek_model();
    // Results are gathered locally because get_directory_pathinfo adds to the vector it is given.
    // If a later folder fails, the entries collected so far are dropped and output stays as it
    // was.
    std::vector<Vexplore_shader_view_pathinfo> result;
    for (const Vexplore_shader_view_pathinfo& pinfo : input) {
        if (!is_folder_info(pinfo)) {
            std::fprintf(stderr, "DEBUG: add shader [%s]\n", pinfo.get_nodetype_id().c_str());
            result.push_back(pinfo);
            continue;
        }
        std::fprintf(stderr, "DEBUG: directory detected [%s]\n", pinfo.get_nodetype_id().c_str());
        std::string reason;
        if (!model || !model->get_directory_pathinfo(pinfo, result, reason, true)) {
            log_info(prefix_of("expand_pathinfo_vector") + "fail to expand directy.\n" + reason + "\n");
            // The caller's one dialog says it, with the reason.
            error = "Failed directory expansion.\n" + reason;
            return false;
        }
    }
    output.insert(output.end(), result.begin(), result.end());
    return true;
}

// Selection to path infos, folders expanded, then to text. The text is both returned and placed in
// the copy buffer, and a failure at either of the first two steps leaves the copy buffer as it
// was.
bool Vexplore_shader_toolbox_action::serialize_treeview_selection(std::string& text, std::string& error)
{
    const std::string prefix = prefix_of("serialize_selection");
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    std::string reason;
    if (!can_tree_selection_copyable(pinfos, reason)) {
        error = prefix + reason;
        return false;
    }
    std::vector<Vexplore_shader_view_pathinfo> expanded;
    std::string expansion_reason;
    if (!expand_pathinfo_vector(pinfos, expanded, expansion_reason)) {
        error = prefix + expansion_reason;
        return false;
    }
    text.clear();
    serialize_pathinfo_vector(expanded, text);
    set_copy_buffer(text);
    return true;
}

// List counterpart of the tree version, with three differences: no sibling check, no folder
// expansion, and the copy buffer is not touched. The caller receives the text and decides what to
// do with it.
bool Vexplore_shader_toolbox_action::serialize_listview_selection(std::string& text, std::string& error)
{
    const std::string prefix = prefix_of("serialize_listview_selection");
    const std::vector<Vexplore_model_index> selection = list_selection();
    if (selection.empty()) {
        error = prefix + "No selection.";
        return false;
    }
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!get_list_pathinfo_vector(selection, pinfos)) {
        error = prefix + "failed get pathinfo vector.";
        return false;
    }
    // Cleared first so that text holds this selection only, whatever the caller passed in.
    text.clear();
    if (!serialize_pathinfo_vector(pinfos, text)) {
        error = prefix + "failed serialization.";
        return false;
    }
    return true;
}

// --- copy, cut, paste, delete ---

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_copyshader(const Vexplore_model_index&)
{
    std::string text, error;
    if (serialize_treeview_selection(text, error))
        set_copy_buffer(text);
    else
        show_error("Error! Copy", error);
}

// Returns true at once when no folder is among the entries, otherwise the user's answer. The
// return inside the loop means one question for the selection, however many folders it contains.
bool Vexplore_shader_toolbox_action::ask_about_folders(const std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    for (const Vexplore_shader_view_pathinfo& pinfo : pinfos) {
        if (!is_folder_info(pinfo))
            continue;
        std::vector<std::string> none;
        return show_ask_user_custom(ASK_TITLE, "The selection contains a directory.", "Do you want to proceed?", none,
                                    false);
    }
    return true;
}

// Removes the entries one by one and stops at the first failure, after showing it. There is no
// rollback: if the second of three fails, the first is gone and the third remains. The model is
// dereferenced unchecked, so callers must have established that it exists.
bool Vexplore_shader_toolbox_action::remove_entries(const std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    Vexplore_shader_tree_model* model = peek_model();
    for (const Vexplore_shader_view_pathinfo& pinfo : pinfos) {
        std::string error;
        // Entries are addressed by path infos captured beforehand, not by model indexes, so the
        // loop does not depend on row positions that shift as siblings disappear.
        if (!model->com_rm(pinfo, error, true)) {
            show_error("Error!", error);
            return false;
        }
    }
    return true;
}

// The order matters: check, ask, serialize, fill the copy buffer, and only then remove. Every exit
// before the removal leaves the tree as it was. The index serves only for the root test; what is
// cut is the tree selection.
void Vexplore_shader_toolbox_action::tree_itemmenu_cb_cutshader(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    if (index.equals(model->get_root())) {
        show_error("Error! Cut", "can not cut the root.");
        return;
    }
    std::string error;
    if (!can_tree_selection_removeable(error)) {
        show_error("Error! Cut", error);
        return;
    }
    error.clear();
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!get_selection_pathinfo_vector(pinfos, error)) {
        show_error("Error! Cut", error);
        return;
    }
    if (!ask_about_folders(pinfos))
        return;
    // The subtree of an expanded folder is written too: the copy buffer is all that is left
    // of a cut folder's content once it is removed.
    std::vector<Vexplore_shader_view_pathinfo> expanded;
    // This loop resembles expand_pathinfo_vector but passes false as the last argument of
    // get_directory_pathinfo, where that function passes true. Swapping one for the other would
    // change what is written for a cut folder.
    for (const Vexplore_shader_view_pathinfo& pinfo : pinfos) {
        if (!is_folder_info(pinfo)) {
            expanded.push_back(pinfo);
            continue;
        }
        std::string reason;
        if (!model->get_directory_pathinfo(pinfo, expanded, reason, false)) {
            log_info(prefix_of("expand_pathinfo_vector") + "fail to expand directy.\n" + reason + "\n");
            show_error("Error! Cut", "Failed directory expansion.\n" + reason);
            return;
        }
    }
    std::string text;
    serialize_pathinfo_vector(expanded, text);
    // Empty text means there would be nothing to paste back, so the cut ends here, before the copy
    // buffer is overwritten or an entry is removed.
    if (text.empty()) {
        show_error("Error!", "no path info.");
        return;
    }
    // Filled before the removal, so if removing fails halfway the buffer already holds the entries
    // that are gone.
    set_copy_buffer(text);
    // The unexpanded list is passed, so a folder is removed by one call for the folder itself and
    // not by one for each entry beneath it.
    if (!remove_entries(pinfos))
        return;
    // Reached only when every entry has been removed; a partial removal returns above and leaves
    // the search alone.
    if (Vexplore_treeview_panel* panel = peek_panel())
        panel->clear_search();
}

// Follows the same checks as the cut but writes nothing to the copy buffer. True means that all
// selected entries were removed. False covers a refusal, the user's no and a failure partway
// through, so it does not prove that the tree is unchanged.
bool Vexplore_shader_toolbox_action::tree_itemmenu_cb_deleteshader(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return false;
    if (index.equals(model->get_root())) {
        show_error("Error! Delete", "Can not delete the root folder.");
        return false;
    }
    std::string error;
    if (!can_tree_selection_removeable(error)) {
        show_error("Error! Delete", error);
        return false;
    }
    error.clear();
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!get_selection_pathinfo_vector(pinfos, error)) {
        show_error("Error! Delete", error);
        return false;
    }
    if (!ask_about_folders(pinfos))
        return false;
    std::vector<Vexplore_shader_view_pathinfo> expanded;
    // A folder that cannot be expanded stops the deletion before the first entry is removed.
    if (!expand_pathinfo_vector(pinfos, expanded, error)) {
        show_error("Error!", error);
        return false;
    }
    return remove_entries(pinfos);
}

// Decides whether a paste may go ahead and which folder receives it: the parent of index when
// beside is true, index itself otherwise. target is filled before the permission check, since the
// refusal message names its leaf, so it may be set even when the result is false.
bool Vexplore_shader_toolbox_action::can_paste_item(const Vexplore_model_index& index, bool beside,
                                                    Vexplore_shader_view_pathinfo& target, std::string& error)
{
    const std::string prefix = prefix_of("can_paste_item");
    Vexplore_shader_tree_model* model = peek_model();
    if (get_copy_buffer().empty()) {
        error = prefix + "Copy buffer is empty.";
        return false;
    }
    if (!model) {
        error = prefix + "Internal. Can not convert path info.";
        return false;
    }
    if (beside) {
        // The root has no siblings, so a paste beside it has no folder to go to.
        if (index.equals(model->get_root())) {
            error = prefix + "Can not paste to the same level to the root.";
            return false;
        }
        const Vexplore_model_index parent = model->get_parent(index);
        if (!parent.is_valid()) {
            error = prefix + "Can not paste under an invalid parent.";
            return false;
        }
        if (!get_tree_pathinfo(parent, target)) {
            error = prefix + "Internal. Can not convert path info.";
            return false;
        }
        // Permission is asked of the parent because that is where the new entries will be
        // inserted; whether index itself could take children is irrelevant here.
        if (!model->can_cp_to(parent)) {
            error = prefix + "Can not paste to [" + target.get_leaf_name() + "].\n";
            return false;
        }
        return true;
    }
    if (!get_tree_pathinfo(index, target)) {
        error = prefix + "Internal. Can not convert path info.";
        return false;
    }
    if (!model->can_cp_to(index)) {
        error = prefix + "Can not paste to [" + target.get_leaf_name() + "].";
        return false;
    }
    return true;
}

// False means that the text could not be deserialized. The buffer can hold arbitrary clipboard
// text, so callers must be ready for this even after can_paste_item has found it non-empty.
bool Vexplore_shader_toolbox_action::read_copy_buffer(std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    return deserialize_pathinfo_vector(get_copy_buffer(), pinfos);
}

// Pastes into the entry at index, which is itself the target. The check runs first and fills
// target; a success also shows that the model exists, which the unchecked use of peek_model below
// relies on.
void Vexplore_shader_toolbox_action::tree_itemmenu_cb_pasteshaderin(const Vexplore_model_index& index)
{
    Vexplore_shader_view_pathinfo target;
    std::string error;
    if (!can_paste_item(index, false, target, error)) {
        show_error("Error!", error);
        return;
    }
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!read_copy_buffer(pinfos)) {
        show_error("Error!", prefix_of("tree_itemmenu_cb_pasteshaderin") + "fail to deserialize the data." +
                                 get_copy_buffer() + "\n");
        return;
    }
    // An empty attribute is handed over, and -1 takes the place of the row that
    // paste_shader_before_after computes from an index.
    Vexplore_shader_item_attribute none;
    if (!peek_model()->com_cp_toplevel_blocks(pinfos, target, -1, &none, error, true, false))
        show_error("Error!", error);
}

// Pastes as siblings of index: the target is its parent, and the row is derived from index. Errors
// are returned in error and not shown, so that each caller can choose its own wording.
bool Vexplore_shader_toolbox_action::paste_shader_before_after(const Vexplore_model_index& index, bool after,
                                                               std::string& error)
{
    const std::string prefix = prefix_of("paste_shader_before_after");
    Vexplore_shader_view_pathinfo target;
    std::string reason;
    if (!can_paste_item(index, true, target, reason)) {
        error = prefix + "Can not paste item in this level\n" + reason;
        return false;
    }
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!read_copy_buffer(pinfos)) {
        error = prefix + "fail to deserialize the data." + get_copy_buffer();
        return false;
    }
    // The row counts within the parent, which is the target. For an entry at row 3, pasting before
    // uses row 3 and pushes the entry down, while pasting after uses row 4.
    const int row = index.get_row_index() + (after ? 1 : 0);
    Vexplore_shader_item_attribute none;
    reason.clear();
    if (!peek_model()->com_cp_toplevel_blocks(pinfos, target, row, &none, reason, true, false)) {
        error = prefix + "copy failed.\n" + reason;
        return false;
    }
    return true;
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_pasteshaderbefore(const Vexplore_model_index& index)
{
    std::string error;
    if (!paste_shader_before_after(index, false, error))
        show_error("Error!", error);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_pasteshaderafter(const Vexplore_model_index& index)
{
    std::string error;
    if (!paste_shader_before_after(index, true, error))
        show_error("Error!", error);
}

// Chooses the place from the type of the entry: a folder receives the content inside it, any other
// entry gets it inserted before itself. An index without an item is ignored silently.
void Vexplore_shader_toolbox_action::tree_itemmenu_cb_pasteshader(const Vexplore_model_index& index)
{
    const Vexplore_standard_item* item = index.peek_internal_pointer();
    if (!item)
        return;
    const char* const refused = "It is not possible to copy shaders_in_file in the selected folder.";
    if (item->get_nodetype_id() == DIRECTORY) {
        Vexplore_shader_view_pathinfo target;
        std::string error;
        // Checked here first so that a refused folder gets the short message.
        // tree_itemmenu_cb_pasteshaderin then repeats the check and reports later failures, such
        // as unreadable buffer text, in its own words.
        if (can_paste_item(index, false, target, error))
            tree_itemmenu_cb_pasteshaderin(index);
        else
            show_error("Error", refused);
        return;
    }
    std::string error;
    // The detailed reason in error is dropped in favour of the fixed message, so every failure of
    // this branch reads the same to the user.
    if (!paste_shader_before_after(index, false, error))
        show_error("Error", refused);
}

// Returns true when the class was removed, and also when it was not there and report_missing is
// false. The flag thus decides whether an absent class is an error or an already reached goal.
bool Vexplore_shader_toolbox_action::delete_one_shader_from_library(const std::string& name, bool report_missing,
                                                                    std::string& error)
{
    const std::string prefix = prefix_of("delete_shader_from_library");
    // Both the host and its library manager are required, and this is tested before the name, so
    // without them even an absent class gives an error.
    if (!m_host || !m_host->has_library_manager()) {
        error = prefix + "fail to get graph library manager.";
        return false;
    }
    if (m_host->find_library_class(name)) {
        if (m_host->remove_library_class(name))
            return true;
        error = prefix + "Can not remove the shader [" + name + "].";
        return false;
    }
    if (report_missing) {
        error = prefix + "no such shader [" + name + "] in the graph library.";
        return false;
    }
    return true;
}

// Goes through the entries in order and drops the library class of each shader that the toolbox no
// longer contains. Folders are skipped because they have no class of their own to remove.
void Vexplore_shader_toolbox_action::delete_shader_vector_from_library_if_not_in_treeview(
    const std::vector<Vexplore_shader_view_pathinfo>& pinfos)
{
    for (const Vexplore_shader_view_pathinfo& pinfo : pinfos) {
        if (is_folder_info(pinfo))
            continue;
        const std::string name = pinfo.get_leaf_name();
        // The lookup is by leaf name alone, not by path, so one remaining entry of that name is
        // enough to keep the class.
        if (is_shader_existent_in_toolbox_lib(name))
            continue;
        std::string error;
        // False is passed for report_missing, so a name listed twice does no harm: the first pass
        // removes the class and the second finds nothing and still succeeds. A real failure ends
        // the whole run, leaving later entries unprocessed and earlier removals in place.
        if (!delete_one_shader_from_library(name, false, error)) {
            show_error("Error!", error);
            return;
        }
        log_info("Vexplore_shader_toolbox_action::tree_itemmenu_cb_deleteshader: removed shader [" + name +
                 "] from library.\n");
    }
}

} // namespace VEXPLORE
} // namespace QV
