#include "shadergraph/model/compiler_library.h"

namespace QV {
namespace COMPILER {

namespace {
Korvid_source_compiler* installed_compiler = nullptr;
}

Graph_library::Graph_library() = default;

Graph_library::~Graph_library()
{
    // Nodes go before the classes they are instances of.
    m_node_index.clear();
    m_nodes.clear();
    m_classes.clear();
}

void Graph_library::set_source_compiler(Korvid_source_compiler* compiler) { installed_compiler = compiler; }
Korvid_source_compiler* Graph_library::get_source_compiler() { return installed_compiler; }

Graph_node_class* Graph_library::add_class(std::unique_ptr<Graph_node_class> node_class)
{
    if (!node_class || m_read_only)
        return nullptr;
    for (const auto& existing : m_classes)
        if (existing->get_name() == node_class->get_name())
            return nullptr;
    m_classes.push_back(std::move(node_class));
    return m_classes.back().get();
}

Graph_node* Graph_library::add_node(std::unique_ptr<Graph_node> node)
{
    if (!node || m_read_only || lookup_node(node->get_name()))
        return nullptr;
    m_node_index[node->get_name()] = node.get();
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

Graph_node_class* Graph_library::lookup_class(const std::string& name) const
{
    for (const auto& node_class : m_classes)
        if (node_class->get_name() == name)
            return node_class.get();
    for (const auto& library : m_imports)
        if (Graph_node_class* found = library->lookup_class(name))
            return found;
    return nullptr;
}

Graph_node* Graph_library::lookup_node(const std::string& name) const
{
    auto it = m_node_index.find(name);
    return it == m_node_index.end() ? nullptr : it->second;
}

void Graph_library::add_import(std::unique_ptr<Graph_library> library)
{
    if (library)
        m_imports.push_back(std::move(library));
}

bool Graph_library::read_korvid(const std::string& path, std::vector<Korvid_error>& errors)
{
    if (!installed_compiler) {
        Korvid_error error;
        error.code = 28;
        error.file = path;
        error.line = -1;
        error.argument = path;
        error.text = "Unable to open file '" + path + "'.";
        errors.push_back(error);
        return false;
    }
    std::vector<std::unique_ptr<Graph_node_class>> classes;
    std::vector<Graph_type_ptr> new_types;
    bool ok = installed_compiler->compile(path, classes, new_types, errors);
    for (Graph_type_ptr& type : new_types)
        m_types.add(type);
    for (auto& node_class : classes)
        add_class(std::move(node_class));
    return ok;
}

} // namespace COMPILER
} // namespace QV
