#include "shaderdb/shaderdb_mgr.h"

#include "shaderdb/shaderdb_access_vesk.h"

#include <vector>

namespace QV {
namespace SHADERDB {

Tag_name_directory::~Tag_name_directory()
{
    clear();
}

bool Tag_name_directory::insert(Tag tag, const std::string& name)
{
    if (!tag.is_valid() || name.empty())
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_tag_map[tag] = name;
    m_name_map[name] = tag;
    return true;
}

Tag Tag_name_directory::find(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_name_map.find(name);
    return it == m_name_map.end() ? Tag() : it->second;
}

std::string Tag_name_directory::find(Tag tag) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_tag_map.find(tag);
    return it == m_tag_map.end() ? std::string() : it->second;
}

bool Tag_name_directory::has_element(Tag tag) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tag_map.count(tag) != 0;
}

bool Tag_name_directory::has_element(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_name_map.count(name) != 0;
}

void Tag_name_directory::remove(Tag tag)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_tag_map.find(tag);
    if (it == m_tag_map.end())
        return;
    m_name_map.erase(it->second);
    m_tag_map.erase(it);
}

void Tag_name_directory::remove(const std::string& name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_name_map.find(name);
    if (it == m_name_map.end())
        return;
    Tag tag = it->second;
    m_name_map.erase(it);
    m_tag_map.erase(tag);
}

void Tag_name_directory::clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_tag_map.clear();
    m_name_map.clear();
}

Graph_library_manager::Graph_library_manager(Shaderdb_module* module) : m_module(module)
{
    Vesk_block block;
    if (IVesk_graph* graph = get_vesk_access().get_graph())
        m_library.reset(graph->create_graph_library());
}

Graph_library_manager::~Graph_library_manager()
{
    if (m_library)
        m_library->destroy();
    m_directory.clear();
    m_library.reset();
}

Tag Graph_library_manager::get_tag_from_shader(const char* name) const
{
    if (!name)
        return Tag();
    return m_directory.find(std::string(name));
}

std::string Graph_library_manager::get_name_from_shader(Tag tag) const
{
    return m_directory.find(tag);
}

bool Graph_library_manager::has_shader(Tag tag) const
{
    return m_directory.has_element(tag);
}

void Graph_library_manager::insert_tag_name(Tag tag, const char* name)
{
    m_directory.insert(tag, name ? name : "");
}

void Graph_library_manager::add_parameter_mapping(Shader_parameter_mapping& mapping, const std::string& name)
{
    Vesk_block block;
    mapping.add_parameter_mapping(name, m_library.get());
}

void Graph_library_manager::merge_graph_library(Interface_ptr<VSDK::IGraph_library> library)
{
    if (!library)
        return;
    Interface_ptr<VSDK::IGraph_library> previous = std::move(m_library);
    m_library = std::move(library);
    if (previous) {
        m_library->merge(previous.get());
        previous->destroy();
    }
}

void Graph_library_manager::remove_shader_instance(const char* name, DB::Transaction* transaction)
{
    if (!name || !*name)
        return;
    Vesk_block block;
    remove_shader_instance_nolock(name, transaction);
}

void Graph_library_manager::remove_shader_class(const char* name, DB::Transaction* transaction)
{
    if (!name || !*name)
        return;
    Vesk_block block;
    remove_shader_class_nolock(name, transaction);
}

void Graph_library_manager::remove_shader_instance_nolock(const char* name, DB::Transaction* transaction)
{
    if (m_library) {
        Interface_ptr<VSDK::IGraph_node> node(m_library->get_node(name));
        if (node)
            m_library->remove_node(node.get());
    }
    if (transaction) {
        Tag tag = m_directory.find(std::string(name));
        if (tag.is_valid())
            transaction->remove(tag, false);
    }
    m_directory.remove(std::string(name));
}

void Graph_library_manager::remove_shader_class_nolock(const char* name, DB::Transaction* transaction)
{
    if (m_library) {
        Interface_ptr<VSDK::IGraph_node_class> node_class(m_library->get_class(name));
        if (node_class) {
            // The instance list shrinks as nodes go, so the names are taken first.
            std::vector<std::string> instances;
            for (int i = 0; i < node_class->get_instance_count(); ++i) {
                Interface_ptr<VSDK::IGraph_node> node(node_class->get_instance(i));
                if (node && node->get_name())
                    instances.push_back(node->get_name());
            }
            for (const std::string& instance : instances)
                remove_shader_instance_nolock(instance.c_str(), transaction);
            m_library->remove_class(node_class.get());
        }
    }
    if (transaction) {
        Tag tag = m_directory.find(std::string(name));
        if (tag.is_valid())
            transaction->remove(tag, false);
    }
    m_directory.remove(std::string(name));
}

std::unique_ptr<IGraph_library_manager> create_graph_library_manager(Shaderdb_module* module)
{
    return std::unique_ptr<IGraph_library_manager>(new Graph_library_manager(module));
}

} // namespace SHADERDB
} // namespace QV
