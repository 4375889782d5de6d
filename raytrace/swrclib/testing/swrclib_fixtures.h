// A world of triangle soups for the scene intersector: static objects in a master BSP and
// placements of one more object through the master BVH, with the meshes finalisation reads
// (vertex indices, optional normals and material runs) and the same triangles in world space.
#ifndef RAYTRACE_SWRCLIB_TESTING_SWRCLIB_FIXTURES_H
#define RAYTRACE_SWRCLIB_TESTING_SWRCLIB_FIXTURES_H

#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/swrclib/swrclib_intersector.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace TESTING {

using BSP::TESTING::Soup;

// What one region's mesh holds beyond its soup.
struct Region_extras {
    std::vector<Vector3f> normals;
    std::vector<std::uint32_t> run_ends;
    std::vector<std::uint32_t> run_materials;
    std::uint32_t region_material = NO_MATERIAL;
    // Corner indices in place of 0, 1, 2, ...; empty for the plain order.
    std::vector<std::uint32_t> corners;
    // Texture spaces by number: components per vertex, then the values of every vertex.
    std::map<unsigned, std::pair<unsigned, std::vector<float>>> textures;
    // Surface derivatives per vertex, du and dv; empty for none.
    std::vector<Vector3f> du, dv;
};

class Soup_world : public Hit_scene {
public:
    // Static objects: one soup per region, with their object-to-world matrices.
    void add_static(const std::vector<Soup>& regions,
                    const Matrix4d& to_world = Matrix4d::identity());
    // The placed object's regions (one object, placed any number of times).
    void set_placed(const std::vector<Soup>& regions) { m_placed_regions = regions; }
    void place(const Matrix4d& to_world) { m_placements.push_back(to_world); }
    Region_extras& extras(std::uint64_t leaf, std::uint64_t region);

    // Builds the structures; call after the scene is complete.
    void build();
    Intersector_sources sources();

    // Every triangle in world space: the statics in order, then each placement.
    const Soup& world_soup() const { return m_world; }
    // The world triangle index of a hit, for comparing with Embree.
    std::size_t world_triangle(const BSP::Bsp_hit& hit) const;
    std::size_t static_count() const { return m_statics; }
    // The exact distance along the ray to the plane of the hit's triangle, the triangle placed
    // in double precision; NaN when the hit names no triangle of the world.
    double exact_distance(const Ray_data& ray, const BSP::Bsp_hit& hit) const;

    bool get_hit_mesh(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region,
                      Hit_mesh* out) override;
    bool get_corner_texture(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region,
                            std::uint64_t triangle, unsigned s, Vector4f out[3]) override;
    bool get_corner_derivatives(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region,
                                std::uint64_t triangle, unsigned which, Vector3f out[3]) override;

private:
    struct Mesh_data {
        std::vector<Vector3f> positions;
        std::vector<std::uint32_t> corners;
        Region_extras extras;
    };
    Mesh_data* mesh(std::uint64_t leaf, std::uint64_t region);

    BSP::TESTING::Mesh_geometry m_geometry;
    std::size_t m_statics = 0;
    std::vector<Soup> m_placed_regions;
    std::vector<Matrix4d> m_placements;
    std::vector<std::vector<Mesh_data>> m_meshes; // statics, then the placed object
    std::vector<std::vector<std::size_t>> m_first; // world index of each region's first triangle
    Soup m_world;
    std::unique_ptr<BSP::TESTING::Immediate_jobs> m_jobs;
    std::unique_ptr<BSP::Master_bsp> m_top;
    std::unique_ptr<BSP::Master_bsp> m_object_master;
    std::unique_ptr<BSP::Master_bvh> m_bvh;
    struct Masters : BSP::Master_bsp_source {
        const BSP::Master_bsp* master = nullptr;
        const BSP::Master_bsp* get_master_bsp(DB::Tag tag) override
        {
            return tag.m_tag == 1 ? master : nullptr;
        }
    } m_masters;
};

Matrix4d inverse(const Matrix4d& m);
Matrix4d translation(double x, double y, double z);
Matrix4d rotation_z(double angle, double scale);

} // namespace TESTING
} // namespace SWRCLIB
} // namespace QV

#endif
