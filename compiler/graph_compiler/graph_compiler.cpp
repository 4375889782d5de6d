#include "compiler/graph_compiler/graph_compiler.h"

namespace QV {
namespace GRAPH_COMPILER {

Mod_graph_compiler* mod_graph_compiler = nullptr;

const char* const Graph_compiler::s_generated_file = "__generated";

bool Mod_graph_compiler::init()
{
    if (!mod_graph_compiler)
        mod_graph_compiler = new Mod_graph_compiler;
    return true;
}

void Mod_graph_compiler::exit()
{
    delete mod_graph_compiler;
    mod_graph_compiler = nullptr;
}

SYNTAX_TREE::Compilation_unit* Graph_compiler::compile(const COMPILER::Graph_node* node,
                                                       const Options& options, const char* name)
{
    (void)node;
    (void)options;
    (void)name;
    return nullptr;
}

SYNTAX_TREE::Compilation_unit* Graph_compiler::compile(const COMPILER::Ambrel_node_class* graph_class,
                                                       const char* component,
                                                       const Options& options)
{
    (void)graph_class;
    (void)component;
    (void)options;
    return nullptr;
}

SYNTAX_TREE::Compilation_unit*
Graph_compiler::compile(const COMPILER::Ambrel_node_class* graph_class,
                        const std::vector<COMPILER::Graph_node*>* group)
{
    (void)graph_class;
    (void)group;
    return nullptr;
}

SYNTAX_TREE::Compilation_unit*
Graph_compiler::generate_bsdf_passthrough(const COMPILER::Graph_node_class* node_class)
{
    (void)node_class;
    return nullptr;
}

SYNTAX_TREE::Compilation_unit*
Graph_compiler::factor_ctor_dtor_main(const COMPILER::Kvd_node_class* node_class)
{
    (void)node_class;
    return nullptr;
}

} // namespace GRAPH_COMPILER
} // namespace QV
