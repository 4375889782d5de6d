// The shader database's two-way directory between database tags and the names under which
// the same shaders live in its graph library.
#ifndef SHADERDB_SHADERDB_MGR_H
#define SHADERDB_SHADERDB_MGR_H

#include "db/core/types.h"

#include <map>
#include <mutex>
#include <string>

namespace QV {
namespace SHADERDB {

using DB::Tag;

class ITag_name_directory {
public:
    // False, changing nothing, for tag 0 or an empty name.
    virtual bool insert(Tag tag, const std::string& name) = 0;
    // 0 when the name is absent.
    virtual Tag find(const std::string& name) const = 0;
    // "" when the tag is absent.
    virtual std::string find(Tag tag) const = 0;
    virtual bool has_element(Tag tag) const = 0;
    virtual bool has_element(const std::string& name) const = 0;
    virtual ~ITag_name_directory() = default;
};

// The two maps are kept in step but need not be inverse to each other: an insert overwrites
// the entries of its tag and of its name and leaves an earlier pairing of either in the other
// map, so a name a tag once had still finds that tag. Every operation is one locked step; a
// sequence of them is not.
class Tag_name_directory : public ITag_name_directory {
public:
    Tag_name_directory() = default;
    Tag_name_directory(const Tag_name_directory&) = delete;
    Tag_name_directory& operator=(const Tag_name_directory&) = delete;
    ~Tag_name_directory() override;

    bool insert(Tag tag, const std::string& name) override;
    Tag find(const std::string& name) const override;
    std::string find(Tag tag) const override;
    bool has_element(Tag tag) const override;
    bool has_element(const std::string& name) const override;

    // Erases the tag and the name entry of the name it maps to, whatever tag that holds.
    void remove(Tag tag);
    // Erases the name and the tag entry of the tag it maps to, whatever name that holds.
    void remove(const std::string& name);
    void clear();

private:
    std::map<Tag, std::string> m_tag_map;
    std::map<std::string, Tag> m_name_map;
    mutable std::mutex m_lock;
};

} // namespace SHADERDB
} // namespace QV

#endif
