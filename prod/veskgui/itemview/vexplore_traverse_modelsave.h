// Writes the shader toolbox tree as tree-view file (".tvx") text: one "node_directory"
// (name, collapsed, readonly, system, icon) per folder and one "node_shader" (name, icon)
// per shader, nested as the tree is, inside the root element "zelvanvesk".
//
//   Vexplore_traverse_modelsave save;
//   save.set_model_ref(&model);
//   save.set_broken_shaders_ref(&broken);
//   save.start();
//   Vexplore_default_tree_model::traverse_strategy_depth_first(&save, root_item, 0);
//   save.finish();
//   save.get_string();
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_MODELSAVE_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_MODELSAVE_H

#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"
#include "prod/veskgui/itemview/vexplore_xml_writer.h"

#include <map>
#include <string>

namespace QV {
namespace VEXPLORE {

class Vexplore_traverse_modelsave : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_modelsave() : m_model(nullptr), m_broken_shaders(nullptr) {}
    void set_model_ref(Vexplore_shader_tree_model* model) { m_model = model; }
    // Shader name to the icon the shader had before it was found missing; not owned.
    void set_broken_shaders_ref(std::map<std::string, std::string>* broken) { m_broken_shaders = broken; }
    void start() { m_writer.start(); }
    void finish() { m_writer.finish(); }
    std::string get_string() const { return m_writer.get_string(); }

    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item* item, int depth) override;
    bool is_terminate_recursion() override { return m_model == nullptr; }

private:
    Vexplore_xml_writer m_writer;
    Vexplore_shader_tree_model* m_model;
    std::map<std::string, std::string>* m_broken_shaders;
};

} // namespace VEXPLORE
} // namespace QV

#endif
