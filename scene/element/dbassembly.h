// Sub-assemblies: a reference to another scene file loaded only when the traversal reaches
// it, the interface through which importers store members into the assembly they fill, and
// meshes computed at traversal time.
#ifndef SCENE_ELEMENT_DBASSEMBLY_H
#define SCENE_ELEMENT_DBASSEMBLY_H

#include "base/stlext/pointers.h"
#include "scene/element/bbox.h"
#include "scene/element/scene.h"

#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace SCENE {

class Object_tri;

// Implemented by the loaded assembly of the render module.
class Assembly_base : public STLEXT::Abstract_interface {
public:
    virtual DB::Tag get_tag() const { return DB::Tag(); }
    // Takes the element, stores it under a new tag and returns the tag.
    virtual DB::Tag store_member(DB::Transaction* transaction, const char* name,
                                 Scene_element_base* element, uint8_t privacy_level) = 0;
    // The same under a tag the caller reserved.
    virtual void store_member(DB::Transaction*, const char*, Scene_element_base*, DB::Tag,
                              uint8_t)
    {
    }
    virtual void modify_member(DB::Transaction*, DB::Tag) {}
    virtual void delete_member(DB::Transaction*, DB::Tag) {}
    virtual DB::Tag get_context() const = 0;
};

} // namespace SCENE

namespace DBASSEMBLY {

class Assembly : public SCENE::Scene_element<Assembly, SCENE::make_class_id('_', 'A', 's', 'm')> {
public:
    Assembly() : m_bbox(SCENE::Bbox::empty()) {}
    // The context travels with copies (edits work on copies), never in streams.
    Assembly(const Assembly& other) = default;
    Assembly& operator=(const Assembly& other) = default;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A read reference has context 0.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override;
    DB::Journal_type get_journal_flags() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // Null while no file is set.
    const char* get_file() const { return m_has_file ? m_file.c_str() : nullptr; }
    void set_file(const char* file);
    const SCENE::Bbox& get_bbox() const { return m_bbox; }
    const SCENE::Bbox& get_bbox_m() const { return m_bbox_m; }
    void set_bbox(const SCENE::Bbox& box) { m_bbox = box; }
    void set_bbox_m(const SCENE::Bbox& box) { m_bbox_m = box; }
    DB::Tag get_context() const { return m_context; }
    void set_context(DB::Tag tag) { m_context = tag; }

private:
    std::string m_file;
    bool m_has_file = false;
    SCENE::Bbox m_bbox;
    SCENE::Bbox m_bbox_m;
    DB::Tag m_context;
};

} // namespace DBASSEMBLY

namespace ANIMATED_MESH {

class Animated_mesh
    : public SCENE::Scene_element<Animated_mesh, SCENE::make_class_id('_', 'A', 'M', 'e')> {
public:
    Animated_mesh() : m_bbox(SCENE::Bbox::empty()) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // The mesh for the animation time, owned by the caller; none here.
    virtual SCENE::Object_tri* get_mesh(DB::Transaction* transaction, double time) const;
    virtual SCENE::Bbox get_bbox() const { return m_bbox; }
    void set_bbox(const SCENE::Bbox& box) { m_bbox = box; }

private:
    SCENE::Bbox m_bbox;
};

} // namespace ANIMATED_MESH
} // namespace QV

#endif
