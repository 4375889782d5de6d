/*
 * Chooses one member of an ordered list by a threshold value, by time or by an attribute of the
 * caller. The choice is set up by a selector function: its declaration's name decides the method,
 * and its input attributes supply the thresholds, the animation timing or the name of the
 * attribute to look up. These settings are cached together with the function's version, so
 * has_changed_selector() can tell when update_selector_data() has to run again. The select methods
 * work on the cached data alone and return positions in the member list.
 */
#include "scene/element/select.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/function.h"
#include "scene/element/group.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace SELECT {

namespace {

// The values of a dynamic array of int32; none for any other attribute.
std::vector<uint32_t> int_array_values(const ATTR::Attribute& attribute)
{
    // The slot of a dynamic array holds a count and a pointer to the elements, not the elements
    // themselves. Both are copied out with memcpy, which needs no particular alignment. A missing
    // slot or null storage gives an empty result.
    std::vector<uint32_t> out;
    const ATTR::Type& type = attribute.get_type();
    if (type.get_code() != ATTR::TYPE_INT32 || !type.is_dynamic_array())
        return out;
    const char* slot = attribute.get_values(0);
    if (!slot)
        return out;
    uint32_t count = 0;
    std::memcpy(&count, slot, sizeof count);
    const char* storage = nullptr;
    std::memcpy(&storage, slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof storage);
    if (!storage)
        return out;
    out.resize(count);
    std::memcpy(out.data(), storage, count * sizeof(uint32_t));
    return out;
}

// The first value of a scalar attribute, 0 when it has none; false for any other type.
bool first_scalar(const ATTR::Attribute& attribute, float* value)
{
    // A dynamic array is refused because its slot starts with a count, not with a float. On
    // refusal the target keeps its former value.
    if (attribute.get_type_code() != ATTR::TYPE_SCALAR || attribute.get_type().is_dynamic_array())
        return false;
    *value = attribute.get_listsize() > 0 ? attribute.get_value_scalar(0) : 0.0f;
    return true;
}

} // namespace

// Appends without looking for duplicates. The position matters, because thresholds are matched to
// members by index.
void Select::attach(DB::Tag tag)
{
    GROUP::grow_for_one_more(m_members);
    m_members.push_back(tag);
}

void Select::detach(DB::Tag tag)
{
    auto found = std::find(m_members.begin(), m_members.end(), tag);
    if (found == m_members.end()) {
        if (LOG::ILogger* log = SCENE::logger())
            log->warning(SYSTEM::M_SELECT, LOG::ILogger::TRAC, 1,
                         "removing nonexisting select member");
        return;
    }
    // Removes the first match only; a tag attached twice stays in once. Later members move down by
    // one position.
    m_members.erase(found);
}

bool Select::has_changed_selector(DB::Transaction* transaction) const
{
    const DB::Tag_version current = transaction->get_tag_version(m_function);
    return current != m_selector_version;
}

void Select::update_selector_data(DB::Transaction* transaction)
{
    // Recorded before the early returns, so a function that yields no settings is not reported as
    // changed again until its version differs.
    m_selector_version = transaction->get_tag_version(m_function);
    m_values.clear();
    if (!m_function.is_valid())
        return;
    DB::Access<FUNCTION::Function> function(m_function, transaction);
    // Without usable function data the thresholds stay empty, and both threshold searches then
    // return NO_MEMBER.
    if (!function.get_ptr() || function.is_empty_stand_in())
        return;
    const char* name = transaction->tag_to_name(function->get_decl());
    if (!name)
        return;
    // As a std::string the name is compared by content below; comparing the raw pointers would not
    // do that.
    const std::string decl_name = name;
    const ATTR::Attribute_set& input = function->get_input();
    if (decl_name == "simple_area_metric") {
        m_method = SIMPLE_AREA_METRIC;
        // Attribute names play no part here: the values of each int32 array in the input are
        // appended in the set's iteration order, and other types add nothing.
        for (const auto& entry : input.get_attributes()) {
            if (!entry.second)
                continue;
            const std::vector<uint32_t> values = int_array_values(*entry.second);
            m_values.insert(m_values.end(), values.begin(), values.end());
        }
    } else if (decl_name == "select_animation") {
        m_method = ANIMATION;
        for (const auto& entry : input.get_attributes()) {
            if (!entry.second)
                continue;
            const ATTR::Attribute& attribute = *entry.second;
            const char* attribute_name = attribute.get_name();
            if (!attribute_name)
                continue;
            // Points at the setting the attribute's name selects; it stays null for other names,
            // which are skipped.
            float* target = nullptr;
            if (std::strcmp(attribute_name, "animation_offset") == 0)
                target = &m_animation_offset;
            else if (std::strcmp(attribute_name, "animation_length") == 0)
                target = &m_animation_length;
            if (!target)
                continue;
            // A matching attribute of the right type but without values sets the target to 0,
            // while a wrong type leaves it alone and logs a warning.
            if (!first_scalar(attribute, target)) {
                const char* function_name = transaction->tag_to_name(m_function);
                if (LOG::ILogger* log = SCENE::logger())
                    log->warning(SYSTEM::M_SELECT, LOG::ILogger::DB, 1,
                                 "Attribute \"%s\" of Select function \"%s\" must have type float.",
                                 attribute_name, function_name ? function_name : "unkown");
            }
        }
    } else if (decl_name == "select_attribute") {
        m_method = ATTRIBUTE;
        for (const auto& entry : input.get_attributes()) {
            if (!entry.second)
                continue;
            const ATTR::Attribute& attribute = *entry.second;
            const char* attribute_name = attribute.get_name();
            if (!attribute_name)
                continue;
            // The type and list size are tested first because the slot is then read as a pointer
            // to the text, which holds only for a plain string with at least one value.
            if (std::strcmp(attribute_name, "attribute_name") == 0 &&
                attribute.get_type_code() == ATTR::TYPE_STRING &&
                !attribute.get_type().is_dynamic_array() && attribute.get_listsize() > 0) {
                const char* text = nullptr;
                std::memcpy(&text, attribute.get_values(0), sizeof text);
                if (text)
                    m_attribute_name = text;
            } else if (std::strcmp(attribute_name, "values") == 0) {
                const std::vector<uint32_t> values = int_array_values(attribute);
                m_values.insert(m_values.end(), values.begin(), values.end());
            }
        }
    }
}

// Expects ascending thresholds and searches from the back for the last one not above value. With
// 10, 20, 50 and a value of 25 the result is index 1; a value of 5 is below them all and gives
// NO_MEMBER.
uint32_t Select::select_ascending_by_value(float value) const
{
    // The test decrements i after comparing, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps inside the loop.
    for (size_t i = m_values.size(); i-- > 0;) {
        if (!(static_cast<float>(m_values[i]) > value))
            return i < m_members.size() ? static_cast<uint32_t>(i) : NO_MEMBER;
    }
    return NO_MEMBER;
}

// Expects descending thresholds and takes the first one not above value: with 50, 20, 10 and a
// value of 25 that is index 1. Thresholds without a member are not searched.
uint32_t Select::select_descending_by_value(float value) const
{
    const size_t m = std::min(m_members.size(), m_values.size());
    for (size_t i = 0; i < m; ++i)
        if (!(static_cast<float>(m_values[i]) > value))
            return static_cast<uint32_t>(i);
    return NO_MEMBER;
}

// Maps time to a position in a repeating cycle. With offset 1, length 4 and 8 members, time 6
// gives x = 1.25, phase 0.25 and index 2.
uint32_t Select::select_animation(double time) const
{
    const double x = (time - m_animation_offset) / m_animation_length;
    // Subtracting the floor keeps times before the offset in the cycle too: x = -0.25 gives phase
    // 0.75. For a tiny negative x the phase can round to 1, which the upper bound below catches.
    const double phase = x - std::floor(x);
    const double index = std::floor(static_cast<double>(m_members.size()) * phase);
    // A zero length or a huge time gives no usable phase; converting it would be undefined.
    if (!std::isfinite(index) || index < 0.0 || index >= static_cast<double>(m_members.size()))
        return 0;
    return static_cast<uint32_t>(index);
}

// Falls back to index 0 when the attribute is missing or not a plain scalar, whereas a value below
// all thresholds gives NO_MEMBER.
uint32_t Select::select_by_attribute(const ATTR::Attribute_set& attributes) const
{
    const ATTR::Attribute* attribute = attributes.lookup(m_attribute_name.c_str());
    float value = 0.0f;
    if (!attribute || !first_scalar(*attribute, &value))
        return 0;
    return select_ascending_by_value(value);
}

// Writes the cached selector data along with the members, so a restored object can select without
// evaluating the function first. The order has to match deserialize().
const SERIAL::Serializable* Select::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    GROUP::write_members(serializer, m_members);
    serializer->write(m_function);
    // The version's tag is wrapped in a DB::Tag so that it is written as a tag; deserialize()
    // reads it through a temporary and unwraps it.
    serializer->write(DB::Tag(m_selector_version.m_tag));
    serializer->write(m_selector_version.m_transaction_id);
    serializer->write(m_selector_version.m_version);
    serializer->write(m_method);
    serializer->write(static_cast<uint32_t>(m_values.size()));
    serializer->write_array(m_values.data(), m_values.size());
    serializer->write(m_animation_offset);
    serializer->write(m_animation_length);
    serializer->write(m_attribute_name);
    return this + 1;
}

SERIAL::Serializable* Select::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    GROUP::read_members(deserializer, m_members, "select members");
    deserializer->read(&m_function);
    DB::Tag selector;
    deserializer->read(&selector);
    m_selector_version.m_tag = selector.get_uint();
    deserializer->read(&m_selector_version.m_transaction_id);
    deserializer->read(&m_selector_version.m_version);
    deserializer->read(&m_method);
    m_values.clear();
    uint32_t count = 0;
    deserializer->read(&count);
    // The count comes from the stream, so it is checked against 4 bytes per value before memory is
    // allocated for it.
    if (deserializer->is_valid() && deserializer->check_count(count, 4, "select values")) {
        m_values.resize(count);
        deserializer->read_array(m_values.data(), count);
    }
    deserializer->read(&m_animation_offset);
    deserializer->read(&m_animation_length);
    m_attribute_name.clear();
    deserializer->read(&m_attribute_name);
    return this + 1;
}

void Select::dump() const
{
    const char* method = m_method == SIMPLE_AREA_METRIC ? "simple area metric "
                         : m_method == ANIMATION        ? "animation"
                                                        : "undefined";
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SELECT, LOG::ILogger::DB, "   Select: %d items. %s based selection.",
                  static_cast<int>(m_members.size()), method);
}

DB::Journal_type Select::get_journal_flags() const
{
    // Combines three kinds of change, shader attributes, other attributes and topology, into one
    // mask.
    return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_TOPOLOGY;
}

// Copies at most size members in order and returns how many were written; a result equal to size
// can mean that more remain.
unsigned int Select::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    for (; n < size && n < m_members.size(); ++n)
        results[n] = m_members[n];
    return n;
}

void Select::get_scene_element_references(std::set<DB::Tag>* result) const
{
    // Invalid tags are left out and the set merges duplicates, unlike bundle(), which copies the
    // list as it stands.
    for (const DB::Tag& tag : m_members)
        if (tag.is_valid())
            result->insert(tag);
}

} // namespace SELECT
} // namespace QV
