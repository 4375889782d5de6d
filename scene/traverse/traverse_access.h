// Read access to a traversed scene element by tag: leaf records by Leaf_id (also inside
// sub-assemblies) through fixed page caches, composed transforms, object counts and inherited
// object flags. An access pins the scene and the pages it read until it is destroyed, assigned
// or rebound, so it shows each page as its transaction opened it. It takes no lock and every
// read changes its caches: one access per thread; threads open or copy their own.
//
//   Access_scene scene(scene_tag, transaction);
//   Access_leaf_object object(scene);
//   for (Leaf_iterator<Access_leaf_object, 0> it(&object); object.get_record(); ++it)
//       draw(object.get_obj2world(), *object.get_record());
#ifndef SCENE_TRAVERSE_TRAVERSE_ACCESS_H
#define SCENE_TRAVERSE_TRAVERSE_ACCESS_H

#include "base/attr/attribute_set.h"
#include "db/core/access.h"
#include "scene/traverse/traverse_leaf.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace TRAVERSE {

// One word with the assembly in the low half.
inline std::uint64_t to_word(const Leaf_id& id)
{
    return (std::uint64_t(id.m_index) << 32) | id.m_assembly;
}
inline Leaf_id from_word(std::uint64_t word)
{
    return Leaf_id(static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32));
}

struct Cache_line {
    Leaf_id m_leaf_id{Leaf_id::TOP_LEVEL, Leaf_id::NO_LEAF};
    std::uint32_t m_flags = 0;
    std::uint32_t m_mirrored = 0;
};

// The inherited flag word of an object, from the options' values and overrides, its
// sub-assembly leaf's flags and overrides, and its own flags. "disable" anywhere on the path
// gives the word 1.
std::uint32_t inherited_flags(std::uint32_t options_values, std::uint32_t options_override,
                              const Leaf_assembly* assembly, const Leaf& object);

class Access_scene_impl {
public:
    Access_scene_impl(DB::Tag scene, DB::Transaction* transaction);
    Access_scene_impl(const Access_scene_impl&) = delete;
    Access_scene_impl& operator=(const Access_scene_impl&) = delete;
    virtual ~Access_scene_impl() = default;

    // Rebinds: every cache and flag line starts empty.
    void set(DB::Tag scene, DB::Transaction* transaction);

    DB::Tag get_scene_tag() const { return m_scene.get_tag(); }
    DB::Transaction* get_transaction() const { return m_transaction; }
    // The top-level scene; an empty one when the tag names none.
    const Scene& get_scene() const;
    // The scene of a sub-assembly index (all ones: the top level); null when the sub-assembly
    // has no traversed scene or no such sub-assembly is live.
    const Scene* scene_of(std::uint32_t assembly_index) const;
    // Slots of the top-level sub-assembly set: stable indexes are slots, and a freed slot
    // reads as no sub-assembly.
    std::uint64_t nr_of_assembly_slots() const;
    // Null past the slots and for a freed slot.
    const Leaf_assembly* lookup_assembly(std::uint64_t index) const;
    // Null where the id names no leaf.
    const Leaf_object* get_object(const Leaf_id& id) const;
    const Leaf_light* get_light(const Leaf_id& id) const;
    const Movable_group* get_movable_group(const Leaf_id& id) const;
    // The function leaf the id names; null for index 0, all ones, an empty slot or one past
    // the table.
    const Leaf_func* function_ptr(const Leaf_id& id) const;
    // The top-level scene's lights.
    std::uint64_t nr_of_lights() const;
    // All ones names the top level; 0 for a sub-assembly without a scene.
    std::uint64_t nr_of_objects(std::uint64_t assembly_index) const;
    std::uint64_t nr_of_movable_groups(std::uint64_t assembly_index) const;
    Matrix4d get_obj2world(const Leaf& leaf, std::uint64_t assembly_index) const;
    Matrix4d get_world2obj(const Leaf& leaf, std::uint64_t assembly_index) const;

protected:
    void clear_flag_lines();
    // The index as a sub-assembly of the top level, or false for the top level / too large.
    static bool is_top_level(std::uint64_t assembly_index)
    {
        return assembly_index == Leaf_id::TOP_LEVEL;
    }

    DB::Transaction* m_transaction;
    DB::Access<Scene> m_scene;
    mutable std::unique_ptr<DB::Access_cache<DB::Access<Scene>>> m_scene_cache;
    mutable Object_vector::Page::Access_cache m_object_pages;
    mutable Light_vector::Page::Access_cache m_light_pages;
    mutable Assembly_set::Page::Access_cache m_assembly_pages;
    mutable Assembly_set::Page::Access_cache m_assembly_lookup_pages;
    mutable Cache_line m_flag_cache[256];
    mutable Group_vector::Page::Access_cache m_movable_group_pages;
    mutable Function_set::Page::Access_cache m_function_pages;

    friend struct Leaf_assembly_traits;
};

// What an accessor of one kind binds to.
struct Leaf_object_traits {
    typedef Leaf_object Record;
    static const Record* find(const Access_scene_impl& scene, const Leaf_id& id)
    {
        return scene.get_object(id);
    }
};
struct Leaf_light_traits {
    typedef Leaf_light Record;
    // Lights live in the top-level scene only.
    static const Record* find(const Access_scene_impl& scene, const Leaf_id& id)
    {
        return id.m_assembly == Leaf_id::TOP_LEVEL ? scene.get_light(id) : nullptr;
    }
};
struct Movable_group_traits {
    typedef Movable_group Record;
    static const Record* find(const Access_scene_impl& scene, const Leaf_id& id)
    {
        return scene.get_movable_group(id);
    }
};
struct Leaf_assembly_traits {
    typedef Leaf_assembly Record;
    static const Record* find(const Access_scene_impl& scene, const Leaf_id& id);
};

// Stands on one leaf record; m_id is kept even when it names none. The record lives in a page
// of the access's cache and stays valid until further reads of that kind evict it.
template <class Traits>
class Access_leaf {
public:
    typedef typename Traits::Record Record;
    explicit Access_leaf(const Access_scene_impl& scene) : m_scene_access(&scene) {}

    const Record* set(const Leaf_id& id)
    {
        m_id = id;
        m_record = Traits::find(*m_scene_access, id);
        return m_record;
    }
    const Leaf_id& get_id() const { return m_id; }
    const Record* get_record() const { return m_record; }
    const Access_scene_impl& get_scene_access() const { return *m_scene_access; }

protected:
    const Access_scene_impl* m_scene_access;
    Leaf_id m_id{Leaf_id::TOP_LEVEL, Leaf_id::NO_LEAF};
    const Record* m_record = nullptr;
};

typedef Access_leaf<Leaf_light_traits> Access_leaf_light;
typedef Access_leaf<Movable_group_traits> Access_movable_group;
typedef Access_leaf<Leaf_assembly_traits> Access_leaf_assembly;

class Access_leaf_object : public Access_leaf<Leaf_object_traits> {
public:
    using Access_leaf<Leaf_object_traits>::Access_leaf;

    // Composed with the sub-assembly's transform; the record must be set.
    Matrix4d get_obj2world() const;
    Matrix4d get_world2obj() const;
    // The function leaf of a shader type and material slot as one word (leaf index high,
    // assembly low), or all ones for none.
    std::uint64_t get_function_i(unsigned int type, std::uint32_t slot) const;
    // Appends the tags from the object up to the top-level root.
    void get_dag_path(std::vector<DB::Tag>* path) const;
    // Appends the object's material tags (its node's children, in order) and copies the
    // attributes inherited down to its first material; nothing when the node has no child.
    void get_materials_and_attributes(std::vector<DB::Tag>* materials,
                                      ATTR::Attribute_set* attributes) const;
};

// Walks the objects of the top level, then of each sub-assembly in index order through one
// accessor, which holds the position. Variant 0 passes over disabled sub-assemblies (by their
// flags or the options'); variant 1 only over empty ones. Freed sub-assembly slots and
// sub-assemblies without a scene are always passed over.
template <class Accessor, int VARIANT>
class Leaf_iterator {
public:
    explicit Leaf_iterator(Accessor* accessor) : m_accessor(accessor) { begin(); }
    void begin();
    Leaf_iterator& operator++();
    bool at_end() const { return m_accessor->get_record() == nullptr; }

private:
    Accessor* m_accessor;
};

template <class Region_list>
class Static_region_iterator;

class Access_scene : public Access_scene_impl {
public:
    Access_scene(DB::Tag scene, DB::Transaction* transaction);
    // An independent access on the same scene and transaction.
    Access_scene(const Access_scene& other);
    Access_scene& operator=(const Access_scene& other);

    const Access_leaf_object& get_leaf_object(const Leaf_id& id) const;
    // Top-level lights only: the id's assembly is replaced by the top level.
    const Access_leaf_light& get_leaf_light(const Leaf_id& id) const;
    const Access_leaf_light& get_leaf_light(std::uint32_t index) const;
    // The inherited flag word, through 256 lines; a miss leaves every accessor as it was.
    // 0 for an id that names no object.
    std::uint32_t get_object_flag(Leaf_id id) const;
    // Whether the object's composed world-to-object transform mirrors: its own mirrored flag
    // XOR its sub-assembly's. Through the same lines.
    bool get_object_mirrored(Leaf_id id) const;

    // The static regions of the top-level objects, object by object; the region list class
    // is the approximation's, which stands above this folder (traverse_static_regions.h).
    template <class Region_list>
    Static_region_iterator<Region_list> static_regions_begin() const;
    template <class Region_list>
    Static_region_iterator<Region_list> static_regions_end() const;

private:
    void reset_accessors();
    // The line of id, loaded; null for an id that names no object.
    const Cache_line* flag_line(Leaf_id id) const;

    mutable Access_leaf_object m_leaf_object;
    mutable Access_leaf_light m_leaf_light;
    mutable Access_leaf_assembly m_leaf_assembly;
    mutable Access_movable_group m_movable_group;
};

} // namespace TRAVERSE
} // namespace QV

#endif
