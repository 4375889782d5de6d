#include "shadergraph/model/graph_node_class_generator.h"

#include "shadergraph/model/compiler_graph_class.h"

namespace QV {
namespace COMPILER {

namespace {

struct Builtin_lists {
    std::vector<std::unique_ptr<Graph_node_class>> classes;
    std::vector<std::string> names;
};

// Touched by the compiler's start and stop only, on the thread that drives the compiler.
std::unique_ptr<Builtin_lists> lists;

const std::vector<std::unique_ptr<Graph_node_class>> no_classes;

} // namespace

void Graph_node_class_generator::init()
{
    if (!lists)
        lists.reset(new Builtin_lists);
}

void Graph_node_class_generator::cleanup_builtin_classes()
{
    if (!lists)
        return;
    lists->classes.clear();
    lists->names.clear();
}

void Graph_node_class_generator::exit()
{
    lists.reset();
}

bool Graph_node_class_generator::is_initialized()
{
    return lists != nullptr;
}

const std::vector<std::unique_ptr<Graph_node_class>>& Graph_node_class_generator::get_builtin_classes()
{
    return lists ? lists->classes : no_classes;
}

bool Graph_node_class_generator::add_builtin_class(std::unique_ptr<Graph_node_class> node_class,
                                                   const std::string& name)
{
    if (!lists || !node_class)
        return false;
    lists->classes.push_back(std::move(node_class));
    lists->names.push_back(name);
    return true;
}

} // namespace COMPILER
} // namespace QV
