/*
 * Records the stored version of a tag's element and of the elements reachable from it, so that two
 * records can be compared to detect a change. The constructor walks the references level by level,
 * then reads the versions in tag order; compare and get_info work on that list alone.
 */
#include "shaderdb/shaderdb_shader_version.h"

#include "db/core/element.h"
#include "db/core/info.h"

#include <algorithm>
#include <set>

namespace QV {
namespace SHADERDB {

Shader_tags_version::Shader_tags_version(DB::Tag tag, DB::Transaction* transaction)
{
    // A null transaction is treated like tag 0: one default entry, without a walk.
    if (!tag.is_valid() || !transaction) {
        m_versions.emplace_back();
        return;
    }
    std::set<DB::Tag> all{tag};
    std::vector<DB::Tag> frontier{tag};
    while (!frontier.empty()) {
        std::set<DB::Tag> found;
        for (DB::Tag current : frontier) {
            DB::Info* info = transaction->get_element(current, true);
            if (!info)
                continue;
            if (const DB::Element_base* element = info->get_element())
                element->get_references(&found);
            // The references are already copied into found, so the element can be unpinned before
            // the next one is opened.
            info->unpin();
        }
        frontier.clear();
        // Only tags new to the whole walk enter the next level, which is what ends it on a cycle.
        for (DB::Tag next : found)
            if (next.is_valid() && all.insert(next).second)
                frontier.push_back(next);
    }
    m_versions.reserve(all.size());
    for (DB::Tag current : all)
        m_versions.push_back(transaction->get_tag_version(current));
}

int Shader_tags_version::compare(const Shader_tags_version& other) const
{
    if (m_versions.empty() || other.m_versions.empty()) {
        if (m_versions.size() == other.m_versions.size())
            return 0;
        return m_versions.size() < other.m_versions.size() ? -1 : 1;
    }
    // With equal leading entries the shorter record is less: one entry against the same entry plus
    // another gives -1.
    const std::size_t common = std::min(m_versions.size(), other.m_versions.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (m_versions[i] == other.m_versions[i])
            continue;
        return m_versions[i] < other.m_versions[i] ? -1 : 1;
    }
    if (m_versions.size() == other.m_versions.size())
        return 0;
    return m_versions.size() < other.m_versions.size() ? -1 : 1;
}

std::string Shader_tags_version::get_info() const
{
    std::string out = "[" + std::to_string(m_versions.size()) + "](";
    for (const DB::Tag_version& entry : m_versions)
        out += std::to_string(entry.m_tag) + "." + std::to_string(entry.m_version) + "." +
               std::to_string(entry.m_transaction_id) + " ";
    return out + ")";
}

} // namespace SHADERDB
} // namespace QV
