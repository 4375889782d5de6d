// Shoots one ray at a time through triangle BSPs and reports the nearest triangle hit, or only
// whether anything is hit. One intersector belongs to one thread.
#ifndef RAYTRACE_BSP_BSP_INTERSECTOR_H
#define RAYTRACE_BSP_BSP_INTERSECTOR_H

#include "raytrace/bsp/master_bsp.h"
#include "raytrace/bsp/ray_data.h"
#include "raytrace/bsp/tri_run_cache.h"
#include "raytrace/bsp/triangle_bsp.h"

#include <memory>
#include <vector>

namespace QV {
namespace BSP {

typedef qv::math::Vector<double, 4> Vector4d;

// The triangle BSPs of master cells by tag: in the renderer the elements of their jobs, read
// through the transaction.
class Triangle_bsp_source {
public:
    virtual ~Triangle_bsp_source() = default;
    // Null when the tag names no tree.
    virtual const Triangle_bsp* get_triangle_bsp(DB::Tag tag) = 0;
};

class Bsp_intersector {
public:
    explicit Bsp_intersector(Bsp_geometry* scene);
    // Hands the cache set back to the pool for the next intersector over the same scene.
    ~Bsp_intersector();
    Bsp_intersector(const Bsp_intersector&) = delete;
    Bsp_intersector& operator=(const Bsp_intersector&) = delete;

    RAL::Object_flags_checker& get_flags_checker() { return m_checker; }
    void set_triangle_bsp_source(Triangle_bsp_source* source) { m_trees = source; }

    // The nearest hit (or any hit) through a master BSP and its cells' trees; the outcome is
    // in hit (kind 0: nothing).
    void intersect(const Master_bsp* master, const SWRCLIB::Ray_data& ray, bool any_hit,
                   Bsp_hit* hit);
    // The same through an instance's master BSP, the ray already in the instance's space.
    void intersect(const Bsp_instance& instance, const Master_bsp* master,
                   const SWRCLIB::Ray_data& ray, bool any_hit, Bsp_hit* hit);

    // The ray against one tree on its own: clipped to the tree's cell, then walked.
    void intersect(const Triangle_bsp& tree, const SWRCLIB::Ray_data& ray, bool any_hit,
                   Bsp_hit* hit);

    // The walk of one tree over [segment_start, segment_end] of the ray. Runs accept hits
    // between min_distance and the hit's distance.
    void intersect_triangle_bsp(const Triangle_bsp& tree, const Vector4d& origin,
                                const Vector4d& direction, const Vector4d& inverse,
                                const int* sign, double min_distance, float time,
                                unsigned ray_mask, bool any_hit, double segment_start,
                                double segment_end, Bsp_hit* hit);

    // Ray parameter where the ray meets the plane of the hit's triangle (inside it or not).
    static double intersect_triangle_plane(const RDIFF::Ray& ray, const Bsp_hit& hit);

    // Leaves of folded trees unfolded by this intersector; a leaf is unfolded again only
    // when its entry of the run cache was reused for another.
    std::uint64_t get_unfold_count() const
    {
        return m_caches ? m_caches->run_cache.get_num_fills() : 0;
    }
    std::uint64_t get_run_cache_hits() const
    {
        return m_caches ? m_caches->run_cache.get_num_hits() : 0;
    }
    // Null until the first folded leaf.
    const Local_cache_set* get_cache_set() const { return m_caches.get(); }

private:
    Bsp_geometry* m_scene;
    RAL::Object_flags_checker m_checker;
    Triangle_bsp_source* m_trees = nullptr;
    const std::uint32_t* unfolded_run(const Triangle_bsp& tree, std::uint64_t node_index,
                                      const Node& leaf);
    // Taken on the first folded leaf: from the pool when the scene can say what its state
    // is, else a set of its own that dies with the intersector.
    std::unique_ptr<Local_cache_set> m_caches;
    bool m_caches_pooled = false;
};

} // namespace BSP
} // namespace QV

#endif
