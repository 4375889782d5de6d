// The ray tracer's read-only view of one traversed scene: its top-level objects, the
// sub-assemblies placed in it and their objects, movable groups, the static regions of each
// object with their tessellated meshes, and (ral_light.h) its lights. Nothing here is stored:
// every value comes from the traversed scene, the scene elements and the static region lists,
// and the few derived ones (inherited flags, boxes, counts) are computed when asked.
//
// The views of one kind share the scene's one cursor of that kind, so only the view that was
// reassigned last may be read; iterators reassign on every dereference. One Scene per thread.
//
//   RAL::Scene scene(transaction, params);
//   for (auto o = scene.begin_obj(); o != scene.end_obj(); ++o)
//       for (auto r = o->begin_reg(); r != o->end_reg(); ++r)
//           use(r->get_tri_count_approx(), r->access_tess());
#ifndef RAYTRACE_RAL_RAL_SCENE_H
#define RAYTRACE_RAL_RAL_SCENE_H

#include "raytrace/ral/ral_types.h"

#include "db/core/access.h"
#include "geometry/gap/gap_static_region.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_access.h"

#include "qv/math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace RAL {

typedef qv::math::Bbox<float, 3> Bbox3f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;
typedef qv::math::Vector<float, 3> Vector3f;

// Flag bits of the traversal leaves that the ray tracer reads.
enum : std::uint32_t {
    FLAG_DISABLE = 1u << 0,
    FLAG_VISIBLE = 1u << 1,
    FLAG_MOTION = 1u << 19,
    FLAG_MOVABLE = 1u << 20
};

// No index: 0xFFFFFFFF in the low 32 bits.
const std::uint64_t NO_INDEX = 0xFFFFFFFFull;

// The flag word a leaf inherits from the scene-wide values s and overrides r, and, inside a
// sub-assembly, from that sub-assembly leaf. "disable" anywhere on the path makes every
// inherited flag false (only bit 0 stays set, so that users can tell).
std::uint32_t inherit_flags(std::uint32_t s, std::uint32_t r, const TRAVERSE::Leaf_assembly* assembly,
                            const TRAVERSE::Leaf& leaf);

// The box of the eight corners of box moved by m (row vectors); an empty box stays empty.
Bbox3f transform_box(const Matrix4d& m, const Bbox3f& box);
Bbox3f empty_box();
bool is_empty(const Bbox3f& box);

class Scene;
class Object;
class Assembly;

// A small least-recently-used set of open accesses keyed by tag.
template <class T>
class Access_lru {
public:
    explicit Access_lru(std::size_t lines) : m_lines(lines) {}
    // The open access of tag, opening it over the least recently used line on a miss.
    const DB::Access<T>& get(DB::Tag tag, DB::Transaction* transaction)
    {
        ++m_clock;
        for (Line& l : m_entries)
            if (l.tag == tag) {
                l.used = m_clock;
                return *l.access;
            }
        Line* line = nullptr;
        if (m_entries.size() < m_lines) {
            m_entries.push_back(Line());
            line = &m_entries.back();
        } else {
            line = &m_entries[0];
            for (Line& l : m_entries)
                if (l.used < line->used)
                    line = &l;
        }
        line->tag = tag;
        line->used = m_clock;
        line->access.reset(new DB::Access<T>(DB::Typed_tag<T>(tag), transaction));
        return *line->access;
    }
    void clear() { m_entries.clear(); }

private:
    struct Line {
        DB::Tag tag;
        std::uint64_t used = 0;
        std::unique_ptr<DB::Access<T>> access;
    };
    std::size_t m_lines;
    std::uint64_t m_clock = 0;
    std::vector<Line> m_entries;
};

class Object_const_iterator;
class Region_const_iterator;

class Assembly {
public:
    Assembly(const Scene* scene, std::uint64_t index);
    void reassign(std::uint64_t index);
    void unassign() {}

    std::uint64_t get_index() const { return m_index; }
    // Null past the scene's sub-assemblies and for a freed slot.
    const TRAVERSE::Leaf_assembly* get_leaf() const;
    // The inherited flag word of the sub-assembly leaf.
    std::uint32_t get_flags() const;
    Object_const_iterator begin_obj() const;
    Object_const_iterator end_obj() const;
    // Without a leaf, the box of the whole scene.
    const Bbox3f& get_world_bbox() const;

private:
    const Scene* m_scene;
    std::uint64_t m_index = NO_INDEX;
    mutable Bbox3f m_world_bbox;
    mutable bool m_world_bbox_valid = false;
};

class Object {
public:
    explicit Object(const Scene* scene, const Assembly* assembly = nullptr);
    Object(const Scene* scene, std::uint64_t index);
    Object(const Scene* scene, const Assembly* assembly, std::uint64_t index);
    Object(const Object& other);
    Object& operator=(const Object&) = delete;

    void reassign(std::uint64_t index);
    void unassign() {}

    std::uint64_t get_index() const { return m_index; }
    const Assembly* get_assembly() const { return m_assembly; }
    const Scene* get_scene() const { return m_scene; }
    TRAVERSE::Leaf_id get_leaf_id() const;
    // The leaf under the shared cursor when this view put it there; null otherwise.
    const TRAVERSE::Leaf_object* get_leaf() const;
    // Inherited flag word; 0 without a leaf.
    std::uint32_t get_flags() const;
    bool is_movable() const { return m_movable; }
    bool is_visible() const;
    // The leaf's object-to-world matrix (inside a sub-assembly: into the sub-assembly's space).
    bool get_obj2world(Matrix4d* out) const;
    const Bbox3f& get_world_bbox() const;

    Region_const_iterator begin_reg() const;
    Region_const_iterator end_reg() const;
    std::uint64_t get_region_count() const;
    std::uint64_t get_tri_count_approx() const;
    std::uint64_t get_tri_count() const;
    void advise_splitting_job() const {}

    // The object's static region list; null when it has none.
    const GAP::Static_region_list* get_region_list() const;

private:
    void compute_region_count() const;

    const Scene* m_scene;
    const Assembly* m_assembly;
    std::uint64_t m_index = NO_INDEX;
    bool m_movable = false;
    mutable std::uint64_t m_region_count = 0;
    mutable Bbox3f m_world_bbox;
    mutable bool m_region_count_valid = false;
    mutable bool m_world_bbox_valid = false;
};

class Region {
public:
    Region(const Scene* scene, const Object* object);
    Region(const Scene* scene, const Object* object, std::uint64_t index);
    Region(const Region& other);
    Region& operator=(const Region&) = delete;

    void reassign(std::uint64_t index);
    void unassign() {}

    std::uint64_t get_index() const { return m_index; }
    bool has_motion() const { return m_motion; }
    // The region's record; null past the object's regions.
    const GAP::Static_region* access_region() const;
    // The tessellated mesh (running the tessellation job on first read); the access holds no
    // mesh for a region without a job or past the object's regions.
    const DB::Access<SCENE::Object_tri>& access_tess() const;
    std::uint32_t get_tri_count_approx() const;
    std::uint32_t get_tri_count() const;
    const Bbox3f& get_object_bbox() const;
    const Bbox3f& get_world_bbox() const;
    // A triangle's vertices in object space; false when there is no such triangle or it
    // names vertices the mesh does not have.
    bool get_triangle(std::uint64_t triangle, Vector3f out[3]) const;
    // Motion samples per vertex of the mesh: the array length of its motion attribute, found
    // on the mesh or on the object holding its vertices; 0 without one (or one whose values
    // are not float triples).
    std::uint32_t get_motion_steps() const;
    // The triangle at a motion step: 0 its positions, k each vertex's k-th motion sample;
    // steps beyond the samples give the positions.
    bool get_triangle_at_step(std::uint64_t triangle, std::uint64_t step, Vector3f out[3]) const;

private:
    void compute_bboxes() const;
    const ATTR::Attribute* motion_attribute() const;

    const Scene* m_scene;
    const Object* m_object;
    std::uint64_t m_index = NO_INDEX;
    bool m_motion = false;
    mutable Bbox3f m_object_bbox;
    mutable Bbox3f m_world_bbox;
    mutable bool m_boxes_valid = false;
    // The mesh's motion data, looked up (and evaluated) once per assignment.
    mutable std::unique_ptr<SCENE::Access_object<SCENE::Object_tri>> m_motion_view;
    mutable const ATTR::Attribute* m_motion_data = nullptr;
    mutable bool m_motion_looked = false;
};

class Object_const_iterator {
public:
    Object_const_iterator(const Scene* scene, std::uint64_t index);
    Object_const_iterator(const Scene* scene, const Assembly* assembly, std::uint64_t index);
    Object_const_iterator(const Object_const_iterator& other);

    const Object& operator*() const;
    const Object* operator->() const { return &**this; }
    Object_const_iterator& operator++()
    {
        ++m_index;
        return *this;
    }
    bool operator==(const Object_const_iterator& o) const
    {
        return m_scene == o.m_scene && m_assembly == o.m_assembly && m_index == o.m_index;
    }
    bool operator!=(const Object_const_iterator& o) const { return !(*this == o); }
    std::uint64_t get_index() const { return m_index; }

private:
    const Scene* m_scene;
    const Assembly* m_assembly;
    std::uint64_t m_index;
    mutable Object m_object;
};

class Region_const_iterator {
public:
    Region_const_iterator(const Scene* scene, const Object* object, std::uint64_t index);
    Region_const_iterator(const Region_const_iterator& other);

    const Region& operator*() const;
    const Region* operator->() const { return &**this; }
    Region_const_iterator& operator++()
    {
        ++m_index;
        return *this;
    }
    bool operator==(const Region_const_iterator& o) const
    {
        return m_scene == o.m_scene && m_object == o.m_object && m_index == o.m_index;
    }
    bool operator!=(const Region_const_iterator& o) const { return !(*this == o); }

private:
    const Scene* m_scene;
    const Object* m_object;
    std::uint64_t m_index;
    mutable Region m_region;
};

// A movable group leaf: the shared group cursor is pointed at it on construction; its
// matrices are read once and remembered.
class Group {
public:
    Group(const Scene* scene, const Object_id& id);

    const Object_id& get_id() const { return m_id; }
    // Null when the id names no group.
    const TRAVERSE::Movable_group* get_leaf() const;
    const Matrix4d& get_obj2world() const;
    const Matrix4d& get_world2obj() const;

private:
    const Scene* m_scene;
    Object_id m_id;
    mutable bool m_obj2world_cached = false;
    mutable bool m_world2obj_cached = false;
    mutable Matrix4d m_obj2world = Matrix4d::identity();
    mutable Matrix4d m_world2obj = Matrix4d::identity();
};

class Light;
class Light_const_iterator;

class Scene {
public:
    // Lines of each of the two access caches.
    static const std::size_t CACHE_LINES = 32;

    Scene(DB::Transaction* transaction, const Scene_params& params);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    DB::Transaction* get_transaction() const { return m_transaction; }
    const Scene_params& get_params() const { return m_params; }
    const TRAVERSE::Access_scene& get_scene_access() const { return *m_access; }
    // False when the tag names no traversed scene.
    bool is_valid() const;

    std::uint64_t get_assembly_count() const;
    std::uint64_t get_object_count(std::uint64_t assembly = NO_INDEX) const;
    Object_const_iterator begin_obj() const { return Object_const_iterator(this, 0); }
    Object_const_iterator end_obj() const;
    const Bbox3f& get_bbox() const { return m_bbox; }

    std::uint64_t get_light_count() const;
    Light get_light(std::uint64_t index) const;
    Light_const_iterator light_begin() const;
    Light_const_iterator light_end() const;

    // Shared by the views (the cursors and caches are the scene's).
    TRAVERSE::Access_leaf_object& object_cursor() const { return *m_object_cursor; }
    TRAVERSE::Access_movable_group& group_cursor() const { return *m_group_cursor; }
    const GAP::Static_region_list* region_list(DB::Tag tag) const;
    const DB::Access<SCENE::Object_tri>& triangle_object(DB::Tag tag) const;
    std::uint32_t scene_flag_values() const;
    std::uint32_t scene_flag_override() const;

private:
    DB::Transaction* m_transaction;
    Scene_params m_params;
    std::unique_ptr<TRAVERSE::Access_scene> m_access;
    std::unique_ptr<TRAVERSE::Access_leaf_object> m_object_cursor;
    std::unique_ptr<TRAVERSE::Access_movable_group> m_group_cursor;
    Bbox3f m_bbox;
    mutable Access_lru<GAP::Static_region_list> m_region_lists;
    mutable Access_lru<SCENE::Object_tri> m_triangle_objects;
    mutable Access_lru<SCENE::Object> m_vector_sources;
    friend class Region;
};

} // namespace RAL
} // namespace QV

#endif
