// A change detector for a shader and everything it depends on: the stored versions of the
// element of one tag and of every element reachable from it through database references.
#ifndef SHADERDB_SHADERDB_SHADER_VERSION_H
#define SHADERDB_SHADERDB_SHADER_VERSION_H

#include "db/core/transaction.h"
#include "db/core/types.h"

#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

// Two records taken at different times are equal exactly when no reachable element was stored
// again in between and the same elements are reachable.
class Shader_tags_version {
public:
    // Empty and not valid.
    Shader_tags_version() = default;
    // Tag 0 gives one all-zero entry, which is valid. Each element is opened once, so
    // reference cycles end the walk.
    Shader_tags_version(DB::Tag tag, DB::Transaction* transaction);

    bool is_valid() const { return !m_versions.empty(); }
    // -1, 0 or 1; an empty record is less than any other.
    int compare(const Shader_tags_version& other) const;
    bool operator==(const Shader_tags_version& other) const { return compare(other) == 0; }
    bool operator!=(const Shader_tags_version& other) const { return compare(other) != 0; }
    // "[2](12.3.7 15.1.2 )": the count, then tag.version.transaction of each entry.
    std::string get_info() const;
    const std::vector<DB::Tag_version>& get_versions() const { return m_versions; }

private:
    std::vector<DB::Tag_version> m_versions;
};

} // namespace SHADERDB
} // namespace QV

#endif
