// The hooks of a depth-first walk over a tree model, and the framework's strategies:
// synchronising the view, filtering the view by names, collecting a subtree, the
// tree-structure text and the model dump. The keyword search lives beside them in
// vexplore_traverse_search.h.
//
// A strategy is a local object: made, given what it needs, walked over a tree from a start
// item at depth 0, then read.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_STRATEGY_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_STRATEGY_H

#include "prod/veskgui/itemview/vexplore_model_index.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_default_tree_item;
class Vexplore_default_tree_model;
class Vexplore_shader_tree_model;

class Vexplore_traverse_strategy_if
{
public:
    virtual ~Vexplore_traverse_strategy_if() {}
    virtual void run_before_recursion(Vexplore_default_tree_item* item, int depth) = 0;
    // Skipped for an item whose walk was stopped before one of its children.
    virtual void run_after_recursion(Vexplore_default_tree_item* item, int depth) = 0;
    // Asked before each child is entered; true stops the walk.
    virtual bool is_terminate_recursion() = 0;
};

// Tells the view to redraw every item, parents before children.
class Vexplore_traverse_syncmodel : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_syncmodel() : m_model(nullptr) {}
    void set_model_ref(Vexplore_default_tree_model* model) { m_model = model; }
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return false; }

private:
    Vexplore_default_tree_model* m_model;
};

// Hides from the view every item that is not a folder and not named in the list (the item
// stays in the model); with no list, shows every hidden item again.
class Vexplore_traverse_filtermodel : public Vexplore_traverse_strategy_if
{
public:
    // The names are copied into a hash set, so a filter that keeps thousands of names
    // costs one lookup an item.
    explicit Vexplore_traverse_filtermodel(const std::vector<std::string>* names);
    void set_model_ref(Vexplore_default_tree_model* model) { m_model = model; }
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return false; }

private:
    // The row of item below its parent. The walk visits siblings in row order, so the
    // search goes on from the row found last under the same parent.
    int row_of(const Vexplore_default_tree_item* item);

    Vexplore_default_tree_model* m_model;
    bool m_has_names;
    std::unordered_set<std::string> m_names;
    const Vexplore_default_tree_item* m_last_parent = nullptr;
    Vexplore_model_index m_last_parent_index;
    int m_last_row = 0;
};

// The walked items in pre-order, the start item first.
class Vexplore_strategy_collect_subtree : public Vexplore_traverse_strategy_if
{
public:
    void run_before_recursion(Vexplore_default_tree_item* item, int) override
    {
        m_collected.push_back(item);
    }
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return false; }
    const std::vector<Vexplore_default_tree_item*>& peek_collected_node_vec() const
    {
        return m_collected;
    }

private:
    std::vector<Vexplore_default_tree_item*> m_collected;
};

// Each item as "#n, node = <its text>", indented four blanks a level.
class Vexplore_strategy_tree_structure_string : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_strategy_tree_structure_string() : m_node_count(0) {}
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return false; }
    std::string get_string() const { return m_text; }
    int get_node_count() const { return m_node_count; }

private:
    std::string m_text;
    int m_node_count;
};

// Each item's text behind the texts of its ancestors, joined by "/", indented two blanks a
// level. The model is only recorded; the caller starts the walk at its root.
class Vexplore_traverse_modeldump : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_modeldump() : m_model(nullptr) {}
    void set_model_ref(Vexplore_default_tree_model* model) { m_model = model; }
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override
    {
        if (!m_path_stack.empty())
            m_path_stack.pop_back();
    }
    bool is_terminate_recursion() override { return false; }
    std::string get_string() const { return m_text; }

private:
    std::string m_text;
    std::vector<std::string> m_path_stack;
    Vexplore_default_tree_model* m_model;
};

// The path infos of the walked items in pre-order. Without a model the walk ends after the
// start item, which is logged and not collected.
class Vexplore_traverse_findpathinfo : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_findpathinfo() : m_model(nullptr) {}
    void set_model_ref(Vexplore_shader_tree_model* model) { m_model = model; }
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return m_model == nullptr; }
    const std::vector<Vexplore_shader_view_pathinfo>& peek_pathinfo_vector() const
    {
        return m_pathinfos;
    }

private:
    Vexplore_shader_tree_model* m_model;
    std::vector<Vexplore_shader_view_pathinfo> m_pathinfos;
};

// Locks (or, with lock false, unlocks) every folder of the walked subtree: both flags and
// the system-folder icons. Shaders stay as they are.
class Vexplore_lock_recursive : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_lock_recursive() : lock(true), m_model(nullptr) {}
    void set_model_ref(Vexplore_shader_tree_model* model) { m_model = model; }
    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override { return false; }

    bool lock;

private:
    Vexplore_shader_tree_model* m_model;
};

} // namespace VEXPLORE
} // namespace QV

#endif
