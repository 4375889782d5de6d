// The content of the shader toolbox: a tree of folders ("directory") and shaders under the
// folder "root", whose items are shader items with the "system" (locked) and "readonly"
// flags; items found and made from path infos; and the shell-like commands that change the
// tree (mkdir, rmdir, touch, rm, cp, mv, rename, chmod) with their permission checks.
//
//   Vexplore_shader_tree_model model;
//   std::string error;
//   model.add_shader_view_pathinfo(folder_info, -1, error, false);
//   model.com_cp_toplevel_blocks(selection, folder_info, -1, &no_flags, error, true, false);
//
// Commands report failure as false with the reason in the error text; a failed check leaves
// the tree unchanged.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TREE_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TREE_MODEL_H

#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include <wx/string.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VEXPLORE {

// What the toolbox asks of the editor's shader library; the editor hands one in, tests a
// fake.
class Vexplore_shader_library_if
{
public:
    virtual ~Vexplore_shader_library_if() {}
    virtual bool has_node_class(const std::string& class_name) const = 0;
    // The source file of the library's class of that name when it is a class defined by
    // Korvid source; false otherwise.
    virtual bool find_korvid_source(const std::string& class_name, std::string& path) const = 0;
    // Name and source file of every class defined by Korvid source, in the library's order.
    virtual std::vector<std::pair<std::string, std::string>> get_korvid_classes() const = 0;
    // When the library has no class of that name but the open project has, the project's
    // class is added to the library.
    virtual void register_project_class(const std::string& class_name) = 0;
    // For the tree-view filters.
    virtual bool is_ambrel_class(const std::string&) const { return false; }
    // A class of the library without a source file or with its source file directly in the
    // first folder of the shader search path.
    virtual bool is_default_node(const std::string&) const { return false; }
    // Whether a file of that name is found on the shader search path.
    virtual bool is_on_shader_path(const std::string&) const { return false; }
};

// Splits by the depth of each entry's parent path: those at level go to top, the others to
// rest. Always true.
bool get_separate_top_level_and_rest_pinfo(const std::vector<Vexplore_shader_view_pathinfo>& in,
                                           unsigned level,
                                           std::vector<Vexplore_shader_view_pathinfo>& top,
                                           std::vector<Vexplore_shader_view_pathinfo>& rest,
                                           std::string& error);

class Vexplore_shader_tree_model : public Vexplore_default_tree_model
{
public:
    Vexplore_shader_tree_model();
    ~Vexplore_shader_tree_model() override;

    // Not owned; null means no library (no Korvid paths, no class registration).
    void set_shader_library(Vexplore_shader_library_if* library) { m_library = library; }
    int get_lock_check_mode() const { return m_lock_check_mode; }
    void set_lock_check_mode(int mode) { m_lock_check_mode = mode; }

    Vexplore_shader_item* peek_shader_item(const Vexplore_model_index& index) const;
    // Component 0 names the root and is not compared; among twins the lowest row wins.
    Vexplore_model_index find_path_model_index(const std::vector<std::string>& path,
                                               std::string& error) const;
    bool get_shader_view_pathinfo(const Vexplore_model_index& index,
                                  Vexplore_shader_view_pathinfo& pinfo) const;
    // Appends the folder's path info and, unless only_collapsed and the folder is expanded,
    // those of its whole subtree; a shader's own path info.
    bool get_directory_pathinfo(const Vexplore_shader_view_pathinfo& pinfo,
                                std::vector<Vexplore_shader_view_pathinfo>& out,
                                std::string& error, bool only_collapsed) const;
    bool insert_pathinfo(const Vexplore_shader_view_pathinfo& pinfo, int row, std::string& error,
                         bool allow_duplicate);
    // Updates an existing entry in place unless allow_duplicate; records the shader's icon.
    bool add_shader_view_pathinfo(const Vexplore_shader_view_pathinfo& pinfo, int row,
                                  std::string& error, bool allow_duplicate);

    int get_name_set_in_sibling(const Vexplore_model_index& index, std::set<std::string>& names) const;
    bool is_name_found_in_sibling(const Vexplore_model_index& index, const std::string& name) const;
    // base, then base1 to base8.
    bool get_unique_name_in_sibling(const Vexplore_model_index& index, const std::string& base,
                                    std::string& name) const;
    std::string get_icon_for_shader(const std::string& name) const;
    void get_shaders_from_file(wxString file, std::vector<wxString>& out) const;
    void emit_label_edit_event(const Vexplore_model_index& index);

    bool eval_command(const std::string& command, const std::string& arguments,
                      std::string& error);
    bool com_ls_model_index(const Vexplore_model_index& index,
                            std::vector<Vexplore_model_index>& out, std::string& error);
    bool com_mkdir(const Vexplore_shader_view_pathinfo& pinfo, std::string& error);
    // Refuses a folder that is locked, lies in a locked folder or holds a locked entry.
    bool com_rmdir(const Vexplore_shader_view_pathinfo& pinfo, std::string& error);
    bool com_touch(const Vexplore_shader_view_pathinfo& pinfo, std::string& error);
    // With check_locks, refuses an entry in a locked folder and a folder that holds a
    // locked entry anywhere below it.
    bool com_rm(const Vexplore_shader_view_pathinfo& pinfo, std::string& error, bool check_locks);
    bool com_rename(const Vexplore_shader_view_pathinfo& pinfo, const std::string& name,
                    std::string& error);
    bool com_chmod(const Vexplore_shader_view_pathinfo& pinfo,
                   Vexplore_shader_item_attribute& attribute, std::string& error);
    bool com_cp_item(const Vexplore_shader_view_pathinfo& source, int level,
                     const Vexplore_shader_view_pathinfo& destination,
                     const Vexplore_shader_item_attribute* attribute, int row, std::string& error,
                     bool check_same_path, bool allow_duplicate);
    bool com_cp_all_items(const std::vector<Vexplore_shader_view_pathinfo>& sources,
                          const Vexplore_shader_view_pathinfo& destination, int row,
                          const Vexplore_shader_item_attribute* attribute, std::string& error,
                          bool check_same_path, bool allow_duplicate);
    bool com_cp_toplevel_blocks(const std::vector<Vexplore_shader_view_pathinfo>& sources,
                                const Vexplore_shader_view_pathinfo& destination, int row,
                                const Vexplore_shader_item_attribute* attribute,
                                std::string& error, bool check_same_path, bool allow_duplicate);
    // Moves the entries themselves, with their subtrees and flags, once every check has
    // passed; a refused move changes nothing. copy_first is kept for callers and has no
    // effect: nothing is copied or removed.
    bool com_mv_all_items(const std::vector<Vexplore_shader_view_pathinfo>& sources,
                          const Vexplore_shader_view_pathinfo& destination,
                          const Vexplore_shader_item_attribute* attribute, std::string& error,
                          int row, bool copy_first);
    bool com_lock_items_after_copy(std::vector<Vexplore_shader_view_pathinfo> pinfos, bool flag,
                                   std::string& error);

    bool can_rm(const Vexplore_model_index& index, std::string& error, bool check_locks) const;
    bool can_rename(const Vexplore_model_index& index) const;
    bool can_mkdir(const Vexplore_model_index& index) const;
    bool can_mv(const Vexplore_model_index& index) const;
    bool can_cp_to(const Vexplore_model_index& index) const;
    bool can_cp_in_tree_model(const Vexplore_shader_view_pathinfo& source, int level,
                              const Vexplore_shader_view_pathinfo& destination, int row,
                              Vexplore_model_index& index, std::string& error,
                              bool check_same_path);

private:
    bool is_folder(const Vexplore_model_index& index) const;
    // The folder a new entry of the path info goes under; an invalid index, with `prefix` and
    // the reason in `error`, for a path shorter than two or one whose base is no folder.
    // `kind` names the entry in the message ("A directory", "A shader").
    Vexplore_model_index folder_for_new_entry(const Vexplore_shader_view_pathinfo& pinfo, const std::string& prefix,
                                              const char* kind, std::string& error) const;
    // can_rm with locks checked for every entry of the subtree below index.
    bool can_rm_subtree(const Vexplore_model_index& index, std::string& error) const;
    bool erase_item(const Vexplore_model_index& index);

    int m_lock_check_mode;
    std::map<std::string, std::string> m_shader_icon_map;
    Vexplore_shader_library_if* m_library;
};

} // namespace VEXPLORE
} // namespace QV

#endif
