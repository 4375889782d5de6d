// Selects: group-like elements that show one member, chosen at traversal time by the rule of
// a selector function (area metric, animation or attribute). The select caches what the
// function says and refreshes the cache when the function's stored version changes.
#ifndef SCENE_ELEMENT_SELECT_H
#define SCENE_ELEMENT_SELECT_H

#include "scene/element/scene.h"

#include <string>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace SELECT {

enum Select_method : uint32_t {
    SIMPLE_AREA_METRIC = 0,
    ANIMATION = 1,
    ATTRIBUTE = 2,
    UNDEFINED = 3
};

const uint32_t NO_MEMBER = 0xFFFFFFFFu;

class Select : public SCENE::Scene_element<Select, SCENE::make_class_id('_', 'S', 'e', 'l')> {
public:
    Select() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    // The members; the selector function is not among them.
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    void attach(DB::Tag tag);
    void detach(DB::Tag tag);
    size_t count() const { return m_members.size(); }
    DB::Tag get(unsigned int index) const { return m_members[index]; }
    void clear() { m_members.clear(); }

    void set_function(DB::Tag tag) { m_function = tag; }
    DB::Tag get_function() const { return m_function; }
    bool has_changed_selector(DB::Transaction* transaction) const;
    uint32_t get_select_method() const { return m_method; }
    const std::vector<uint32_t>& get_values() const { return m_values; }
    float get_animation_offset() const { return m_animation_offset; }
    float get_animation_length() const { return m_animation_length; }
    const std::string& get_attribute_name() const { return m_attribute_name; }
    void update_selector_data(DB::Transaction* transaction);

    // Member indices, NO_MEMBER for none.
    uint32_t select_ascending_by_value(float value) const;
    uint32_t select_descending_by_value(float value) const;
    uint32_t area_metric(float area) const { return select_descending_by_value(area); }
    uint32_t select_animation(double time) const;
    uint32_t select_by_attribute(const ATTR::Attribute_set& attributes) const;

private:
    std::vector<DB::Tag> m_members;
    DB::Tag m_function;
    DB::Tag_version m_selector_version;
    uint32_t m_method = UNDEFINED;
    std::vector<uint32_t> m_values;
    float m_animation_offset = 0.0f;
    float m_animation_length = 0.0f;
    std::string m_attribute_name;
};

} // namespace SELECT
} // namespace QV

#endif
