// Test scenes for the triangle BSP: objects of regions of triangle soups with transformations
// and flags, meshes read from OBJ files, generated meshes and rays, and the same triangles in
// an Embree scene to compare against.
#ifndef RAYTRACE_BSP_TESTING_BSP_FIXTURES_H
#define RAYTRACE_BSP_TESTING_BSP_FIXTURES_H

#include "db/core/access.h"
#include "raytrace/bsp/bsp_intersector.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/master_bvh.h"

#include <embree3/rtcore.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace QV {
namespace BSP {
namespace TESTING {

// Three vertices per triangle.
typedef std::vector<Vector3f> Soup;

struct Mesh_object {
    std::vector<Soup> regions;
    // Motion samples: motion[k - 1][region] holds the region's vertices at key k.
    std::vector<std::vector<Soup>> motion;
    Matrix4d to_world = Matrix4d::identity();
    bool has_matrix = false;
    std::uint32_t flags = 0xFFFFFFFFu;
};

class Mesh_geometry : public Bsp_geometry {
public:
    std::vector<Mesh_object> objects;
    std::uint64_t triangle_reads = 0;
    // Region estimates are the true counts times this, so that small meshes stand for large
    // ones where only the estimate matters (the master BSP's cuts).
    std::uint64_t estimate_scale = 1;
    // Flags of leaves that are none of the objects (placements of them, for instance).
    std::uint32_t other_leaf_flags = 0;

    std::uint64_t object_count(std::uint64_t) override { return objects.size(); }
    std::uint64_t get_region_triangle_estimate(std::uint64_t assembly, std::uint64_t object,
                                               std::uint64_t region) override
    {
        return estimate_scale * triangle_count(assembly, object, region);
    }

    std::uint64_t region_count(std::uint64_t assembly, std::uint64_t object) override;
    std::uint64_t triangle_count(std::uint64_t assembly, std::uint64_t object,
                                 std::uint64_t region) override;
    bool get_triangle(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                      std::uint64_t triangle, Vector3f out[3]) override;
    bool get_object_to_world(std::uint64_t assembly, std::uint64_t object, Matrix4d* out) override;
    std::uint32_t get_object_flags(std::uint32_t subassembly, std::uint32_t leaf) override;
    std::uint32_t get_motion_steps(std::uint64_t assembly, std::uint64_t object) override;
    bool is_object_moving(std::uint64_t assembly, std::uint64_t object) override
    {
        return get_motion_steps(assembly, object) > 0;
    }
    bool get_triangle_at_step(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                              std::uint64_t triangle, std::uint64_t step,
                              Vector3f out[3]) override;
    // Regions of the moving objects marked as moving, as the master BSP marks them.
    std::vector<Region> all_objects_moving() const;

    // One region list entry per object standing for all its regions.
    std::vector<Region> all_objects() const;
    // The box of every vertex, in world space.
    Bbox3f bounds() const;
    // Every triangle in world space, in (object, region, triangle) order.
    Soup world_soup() const;
};

// The triangles of every mesh of an OBJ file (one soup per mesh); empty when it does not read.
std::vector<Soup> load_obj(const std::string& path);
// n triangles of random size and orientation inside the unit cube.
Soup random_soup(std::mt19937& rng, std::size_t n, float size);
// A bumpy height field of 2 (cells x cells) triangles over [0, 1] x [0, 1].
Soup height_field(std::size_t cells);

// Arguments of a tree over the whole geometry.
Triangle_bsp::Arguments whole_arguments(const Bbox3f& bounds, bool fold, std::uint32_t space);

// Random rays: half aimed at a point of a random triangle, half in random directions, all
// starting around the box.
std::vector<SWRCLIB::Ray_data> random_rays(std::mt19937& rng, const Soup& world, const Bbox3f& box,
                                           std::size_t n);

// The triangles as one Embree geometry; primitive i is soup triangle i.
class Embree_reference {
public:
    explicit Embree_reference(const Soup& soup, const char* config = nullptr);
    ~Embree_reference();
    Embree_reference(const Embree_reference&) = delete;
    Embree_reference& operator=(const Embree_reference&) = delete;

    // Distance and primitive of the nearest hit in (tnear, tfar); false on a miss.
    bool intersect(const SWRCLIB::Ray_data& ray, float* t, unsigned* prim) const;
    bool occluded(const SWRCLIB::Ray_data& ray) const;

private:
    RTCDevice m_device;
    RTCScene m_scene;
};

// Moving triangles as Embree geometries of evenly spaced time steps: each geometry is its
// soups at times 0, 1 / (n - 1), ..., 1 (one soup: standing still). A hit names the
// triangle by its position in all geometries' soups in order.
class Embree_motion_reference {
public:
    explicit Embree_motion_reference(const std::vector<std::vector<Soup>>& geometries,
                                     const char* config = nullptr);
    ~Embree_motion_reference();
    Embree_motion_reference(const Embree_motion_reference&) = delete;
    Embree_motion_reference& operator=(const Embree_motion_reference&) = delete;

    // At the ray's time.
    bool intersect(const SWRCLIB::Ray_data& ray, float* t, unsigned* prim) const;
    bool occluded(const SWRCLIB::Ray_data& ray) const;

private:
    RTCDevice m_device;
    RTCScene m_scene;
    std::vector<unsigned> m_first;
};

// The soups of evenly spaced keys at time t, each vertex moving linearly between keys.
Soup soup_at_time(const std::vector<Soup>& keys, float t);

// Runs every job it is handed at once and keeps the elements by tag.
class Immediate_jobs : public Triangle_bsp_job_store, public Triangle_bsp_source {
public:
    explicit Immediate_jobs(Bsp_geometry& scene) : m_scene(scene) {}
    DB::Tag store(std::unique_ptr<Triangle_bsp_job> job) override;
    const Triangle_bsp* get_triangle_bsp(DB::Tag tag) override;
    std::size_t size() const { return m_elements.size(); }

private:
    Bsp_geometry& m_scene;
    std::vector<std::unique_ptr<Triangle_bsp_element>> m_elements;
};

// The cell trees and master BSPs that jobs stored in a database build, read by their tags as
// the renderer reads them; each stays open as long as this does.
class Stored_structures : public Triangle_bsp_source, public Master_bsp_source {
public:
    explicit Stored_structures(DB::Transaction* transaction) : m_transaction(transaction) {}
    const Triangle_bsp* get_triangle_bsp(DB::Tag tag) override
    {
        m_trees.emplace_back(new DB::Access<Triangle_bsp_element>(DB::Typed_tag<Triangle_bsp_element>(tag), m_transaction));
        return m_trees.back()->get_ptr() ? &m_trees.back()->get_ptr()->get_tree() : nullptr;
    }
    const Master_bsp* get_master_bsp(DB::Tag tag) override
    {
        m_masters.emplace_back(new DB::Access<Master_bsp_element>(DB::Typed_tag<Master_bsp_element>(tag), m_transaction));
        return m_masters.back()->get_ptr() ? &m_masters.back()->get_ptr()->get_tree() : nullptr;
    }

private:
    DB::Transaction* m_transaction;
    std::vector<std::unique_ptr<DB::Access<Triangle_bsp_element>>> m_trees;
    std::vector<std::unique_ptr<DB::Access<Master_bsp_element>>> m_masters;
};

// One object's triangles placed with each matrix (row-vector convention) as Embree instances.
class Embree_instances {
public:
    Embree_instances(const Soup& local, const std::vector<Matrix4d>& to_world,
                     const char* config = nullptr);
    ~Embree_instances();
    Embree_instances(const Embree_instances&) = delete;
    Embree_instances& operator=(const Embree_instances&) = delete;

    // Distance, instance and primitive of the nearest hit; false on a miss.
    bool intersect(const SWRCLIB::Ray_data& ray, float* t, unsigned* instance, unsigned* prim) const;
    bool occluded(const SWRCLIB::Ray_data& ray) const;

private:
    RTCDevice m_device;
    RTCScene m_object;
    RTCScene m_top;
};

// Whether the ray passes within a relative tolerance of an edge or vertex of the triangle,
// judged in double: such rays may be hit by one tracer and missed by another.
bool grazes(const SWRCLIB::Ray_data& ray, const Vector3f* triangle, double tolerance);

// The tree's stored bytes, and a tree read back from them: true when the reader took them
// whole and valid.
std::vector<std::uint8_t> stored(const Triangle_bsp& tree);
bool read_back(const std::vector<std::uint8_t>& bytes, Triangle_bsp* tree);

} // namespace TESTING
} // namespace BSP
} // namespace QV

#endif
