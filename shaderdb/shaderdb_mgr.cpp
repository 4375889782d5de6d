#include "shaderdb/shaderdb_mgr.h"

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

} // namespace SHADERDB
} // namespace QV
