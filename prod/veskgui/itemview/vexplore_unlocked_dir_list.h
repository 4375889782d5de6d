// The toolbox folders as a flat list for the other views (the graph editor's "Add to" menu
// and its create-node menu): a traversal writes the tree as explorer XML, every folder (with
// its lock state, or only the unlocked ones) and optionally the shaders, and a reader turns
// that text into Node_info records whose paths start below the root.
//
//   Vexplore_traverse_unlocked_dirs dirs;
//   dirs.include_locked_dirs = true;
//   dirs.set_model_ref(&model);
//   dirs.start();
//   Vexplore_default_tree_model::traverse_strategy_depth_first(&dirs, root_item, 0);
//   dirs.finish();
//   Vexplore_unlocked_dir_list().parse_dir_string(dirs.get_string(), records);
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_UNLOCKED_DIR_LIST_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_UNLOCKED_DIR_LIST_H

#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"
#include "prod/veskgui/itemview/vexplore_xml_parser.h"
#include "prod/veskgui/itemview/vexplore_xml_writer.h"

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

struct Node_info
{
    std::string path;
    std::string name;
    std::string parent_path;
    bool is_shader = false;
    bool locked = false;
};

class Vexplore_traverse_unlocked_dirs : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_unlocked_dirs() : include_shaders(false), include_locked_dirs(false), m_model(nullptr) {}
    void set_model_ref(Vexplore_shader_tree_model* model) { m_model = model; }
    void start() { m_writer.start(); }
    void finish() { m_writer.finish(); }
    std::string get_string() const { return m_writer.get_string(); }

    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item* item, int depth) override;
    bool is_terminate_recursion() override { return m_model == nullptr; }

    bool include_shaders;
    bool include_locked_dirs;

private:
    // Whether an element is written for the item, and whether it is a locked folder.
    bool is_written(Vexplore_default_tree_item* item, bool& folder, bool& locked) const;

    Vexplore_xml_writer m_writer;
    Vexplore_shader_tree_model* m_model;
};

class Vexplore_unlocked_dir_list : public Vexplore_xml_parser
{
public:
    // Appends to records; false for an empty or refused text.
    bool parse_dir_string(const std::string& text, std::vector<Node_info>& records);

private:
    struct Unlocked_dir_tracker
    {
        std::string path;
        std::size_t depth;
    };

    void Parse(std::vector<Node_info>& records);
    std::string get_parent(std::size_t depth) const;

    std::vector<Unlocked_dir_tracker> m_trackers;
};

} // namespace VEXPLORE
} // namespace QV

#endif
