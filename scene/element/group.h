// Groups: ordered lists of member tags (instances, groups, selects, shader functions...).
#ifndef SCENE_ELEMENT_GROUP_H
#define SCENE_ELEMENT_GROUP_H

#include "scene/element/scene.h"

#include <vector>

namespace QV {
namespace GROUP {

class Group : public SCENE::Scene_element<Group, SCENE::make_class_id('_', 'G', 'r', 'p')> {
public:
    Group() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    // Appends; duplicates and tag 0 are kept.
    void attach(DB::Tag tag);
    // Removes the first member equal to tag; a warning when there is none.
    void detach(DB::Tag tag);
    size_t count() const { return m_members.size(); }
    // index below count() only.
    DB::Tag get(unsigned int index) const { return m_members[index]; }
    void clear() { m_members.clear(); }
    size_t capacity() const { return m_members.capacity(); }

private:
    std::vector<DB::Tag> m_members;
};

// Grows members for one more entry: to the larger of 1.5 times the capacity and count + 1.
void grow_for_one_more(std::vector<DB::Tag>& members);
// Reads a u32 count and that many tags into members; false (members empty) on failure.
bool read_members(SERIAL::Deserializer* deserializer, std::vector<DB::Tag>& members,
                  const char* what);
void write_members(SERIAL::Serializer* serializer, const std::vector<DB::Tag>& members);

} // namespace GROUP
} // namespace QV

#endif
