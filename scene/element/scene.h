// The common kind of every scene record: an attribute set, the sub-assembly the element
// belongs to, the class-id binding, printable class names, the scene change bits and the
// reserved scene attributes.
//
//   class Camera : public SCENE::Scene_element<Camera, 0x5F43616D> { ... };
//
// A class writes its attribute set (the base's serialize) first and then its own fields;
// what it reads from a stream comes from files and other hosts, so every reader checks what
// it reads before anything trusts it.
#ifndef SCENE_ELEMENT_SCENE_H
#define SCENE_ELEMENT_SCENE_H

#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "db/core/element.h"
#include "db/core/types.h"

#include <cstdint>
#include <set>
#include <string>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace SCENE {

typedef uint32_t u32;
typedef uint32_t Attr_resv_id;

// Builds a class id from its four characters, the first in the most significant byte.
constexpr u32 make_class_id(char a, char b, char c, char d)
{
    return (u32(uint8_t(a)) << 24) | (u32(uint8_t(b)) << 16) | (u32(uint8_t(c)) << 8) |
           u32(uint8_t(d));
}

// Change kinds the scene layer reports through the database's journal type.
const DB::Journal_type JOURNAL_CHANGE_UNKNOWN(0xFFFFFFFFu);
const DB::Journal_type JOURNAL_CHANGE_FIELD(0x01u);
const DB::Journal_type JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE(0x02u);
const DB::Journal_type JOURNAL_CHANGE_SHADER_ATTRIBUTE(0x04u);
const DB::Journal_type JOURNAL_CHANGE_TRANSFORM(0x08u);
const DB::Journal_type JOURNAL_CHANGE_SHADOW(0x10u);
const DB::Journal_type JOURNAL_CHANGE_GEOMETRY(0x20u);
const DB::Journal_type JOURNAL_CHANGE_TOPOLOGY(0x40u);
const DB::Journal_type JOURNAL_CHANGE_SHADER(0x80u);

// The printable name of a class id: the scene classes' names, else the four characters of
// the id, else (a zero byte among them) its decimal value.
std::string get_class_name(u32 class_id);

// One reserved attribute: id, name, value type, global flag and change bits.
struct Reserved_attribute {
    Attr_resv_id id;
    const char* name;
    ATTR::Type_code type;
    bool global;
    u32 journal;
};

// The reserved rows in id order, ending with the closing row (id 447, no name).
const Reserved_attribute* get_reserved_attributes();
// Old names mapped to reserved ids, ending with the closing row (id 447, no name).
struct Deprecated_attribute {
    Attr_resv_id id;
    const char* name;
};
const Deprecated_attribute* get_deprecated_attributes();
const Attr_resv_id RESERVED_ATTRIBUTE_END = 447;

class Scene_element_base : public DB::Element_base {
public:
    Scene_element_base() {}
    Scene_element_base(const Scene_element_base& other)
        : DB::Element_base(other), m_attributes(other.m_attributes), m_assembly(other.m_assembly)
    {
    }
    Scene_element_base& operator=(const Scene_element_base& other)
    {
        if (this != &other) {
            m_attributes = other.m_attributes;
            m_assembly = other.m_assembly;
        }
        return *this;
    }
    ~Scene_element_base() override {}

    // The attribute set alone; classes write their own fields after it.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Replaces the attribute set by the stream's.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return SCENE::get_class_name(get_class_id()); }
    // The attribute set's tags, the assembly when set, then the class's own references.
    void get_references(std::set<DB::Tag>* result) const override;
    virtual void get_scene_element_references(std::set<DB::Tag>* result) const = 0;

    // Stores tag in every case; false when a different non-zero assembly was set before.
    bool set_assembly(DB::Tag tag);
    DB::Tag get_assembly() const { return m_assembly; }
    // Exchanges attribute sets and assembly tags.
    void swap(Scene_element_base& other);

    ATTR::Attribute_set& get_attributes() { return m_attributes; }
    const ATTR::Attribute_set& get_attributes() const { return m_attributes; }

protected:
    ATTR::Attribute_set m_attributes;
    DB::Tag m_assembly;
};

// Binds the element class T to its class id over a base class (Scene_element_base or
// another scene class): factory, copy, class id, type test and size.
template <class T, u32 ID, class B = Scene_element_base>
using Scene_element = DB::Element<T, ID, B>;

// Logging that stays silent while no logger runs (fuzz targets, early start-up).
LOG::ILogger* logger();

// Whether a stream read so far holds together; fails the reader with message otherwise.
bool check_read(SERIAL::Deserializer* deserializer, bool condition, const char* message);

} // namespace SCENE
} // namespace QV

#endif
