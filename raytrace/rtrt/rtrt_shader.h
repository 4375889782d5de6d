// The shading context of the real-time ray tracer: one per fragment and thread, serving every
// material of the scene. A ray finds its nearest hit in the kd-tree, the hit triangle's
// material as its simplified shader, and is shaded with Phong lighting, shadows through
// transparent occluders, refraction and reflection (most materials) or matte shading (black
// diffuse and specular). A packet of four rays is traced and lit together while its lanes
// agree on what they need (all hit, shown faces, Phong materials) and goes lane by lane
// through the single-ray path as soon as they do not; either way each lane answers as its
// single ray would, up to the rounding of the packet query.
#ifndef RAYTRACE_RTRT_RTRT_SHADER_H
#define RAYTRACE_RTRT_RTRT_SHADER_H

#include "db/core/types.h"
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/rtrt_cache.h"

#include <qv/color.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {
namespace BRDF {
class Access_brdf;
}
namespace SCENE {
class Access_texture;
}
namespace SSHAD {
class Simplify_shader;
}
namespace RTRT {

struct alignas(16) Color4 {
    float r[4], g[4], b[4], a[4];

    Color4 operator*(const Color4& other) const;
};

// Lane `lane` of the packet as a single ray with the unbounded far distance.
void extract_single_ray(RTI::Ray& ray, const RTI::SSE_Rays& rays, int lane);
// Unpolarised reflectance for the relative index eta at cosine c.
float fresnel(float eta, float c);
// The generator of the rank-1 lattice of n points (0 for n below 4 or no candidate).
int lattice_generator(int n);

// Secondary ray kinds.
const unsigned RAY_REFRACTION = 4;
const unsigned RAY_REFLECTION = 8;
// Flag bits of the triangle's leaf.
const std::uint32_t FLAG_VISIBLE = 0x2;
const std::uint32_t FLAG_SHADOW_CAST = 0x100;
const std::uint32_t FLAG_SHADOW_RECEIVE = 0x200;
const std::uint32_t FLAG_FRONT = 0x200000;
const std::uint32_t FLAG_BACK = 0x400000;
const std::uint32_t FLAG_PICKABLE = 0x800000;
// Bounds on one ray's walk: faces passed through, occluders passed by a shadow ray, depth.
const unsigned MAX_PASS_THROUGH = 256;
const unsigned MAX_OCCLUDERS = 256;
const unsigned MAX_DEPTH = 64;

class Rtrt_shader {
public:
    Rtrt_shader(DB::Transaction* transaction, DB::Tag env_texture, qv::math::Color top, qv::math::Color bottom,
                RTI::Boundary& boundary, int samples, const RTI::Vector* vertex_normals, const RTI::V2D* vertex_uvs,
                const std::int32_t* triangle_materials, const std::vector<Rtrt_light>& lights, unsigned max_depth,
                unsigned max_refraction_depth, unsigned max_reflection_depth, float min_weight, float fade_weight,
                const TRAVERSE::Access_scene& scene, RTI::Leaf_flag_cache& flag_cache, Leaf_func_cache& func_cache);
    ~Rtrt_shader();
    Rtrt_shader(const Rtrt_shader&) = delete;
    Rtrt_shader& operator=(const Rtrt_shader&) = delete;

    qv::math::Color execute(RTI::Ray ray, int sample, RTI::V2D offset, float weight);
    // Per lane, as execute of that lane's ray; the packet's far distances are not read.
    Color4 execute(const RTI::SSE_Rays& rays, int sample, const RTI::V2D offsets[4], const float weights[4]);
    // Each lane through single-ray execute, traced to the unbounded distance.
    Color4 shoot_single_rays(const RTI::SSE_Rays& rays, int sample, const RTI::V2D offsets[4],
                             const float weights[4]);
    // The packet form of call_recursive: one packet while every weight reaches the cut-off,
    // otherwise lane by lane.
    Color4 call_recursive(const RTI::SSE_Rays& rays, unsigned type, int sample, const RTI::V2D offsets[4],
                          const float weights[4]);
    // The packet form of cast_shadow_ray on the rgb of both colours (alphas are left alone);
    // a lane with far distance 0 takes no part.
    void cast_shadow_rays(const RTI::SSE_Rays& rays, Color4& first, Color4& second, float factor);

    // Darkens both colours by what lies on the ray up to its far distance: transparent
    // occluders filter, an opaque one leaves `factor` of first and nothing of second.
    void cast_shadow_ray(RTI::Ray ray, qv::math::Color* first, qv::math::Color* second, float factor);
    // Shading through a measured BSDF: its mirror directions and one lattice direction traced,
    // and direct light with shadows; all times pi. Secondary rays only below the depth limit.
    qv::math::Color brdf_evaluate(RTI::Ray ray, int sample, RTI::V2D offset, RTI::Vector normal, int triangle,
                                  const BRDF::Access_brdf* bsdf, float diffuse_scale, float specular_scale,
                                  float weight);
    qv::math::Color call_recursive(RTI::Ray ray, unsigned type, int sample, RTI::V2D offset, float weight);
    qv::math::Color environment_lookup(const RTI::Ray& ray);
    qv::math::Color texture_lookup(const SSHAD::Simplify_shader* s, RTI::V2D uv);

    unsigned get_ray_count() const { return ray_count; }
    // Whether shading read a pixel offset since the last clear: only measured materials do,
    // so a caller may hand out offsets it has not computed until they are read once.
    bool offsets_read() const { return read_offsets; }
    void clear_offsets_read() { read_offsets = false; }
    float get_inv_samples() const { return inv_samples; }
    float get_lattice_generator() const { return lattice_generator_value; }
    unsigned get_depth() const { return depth; }
    DB::Transaction* get_transaction() const { return transaction; }
    const std::int32_t* get_triangle_materials() const { return triangle_materials; }

private:
    // The simplified shader of the triangle's material, null when it has none. The context
    // keeps a copy of every one it handed out until it ends: the page that holds the function
    // leaf may leave the scene access's cache while a recursion reads others. (A share would
    // have every context write the count that sits next to the fields all threads read.)
    const SSHAD::Simplify_shader* material_of(std::uint32_t triangle);
    // What shading needs of a hit beyond its triangle: the shading normal N, the normal facing
    // the ray with the index ratio of the side the ray comes from, and the texture coordinate.
    struct Surface {
        RTI::Vector N, facing;
        float eta;
        RTI::V2D uv;
        bool has_uv;
    };
    // w1 and w2: the kernel's barycentric weights of the hit, read only where a corner value is.
    Surface surface_at(std::uint32_t id, bool back, const RTI::Vector& Ng, float w1, float w2, float ior) const;
    qv::math::Color execute_at(RTI::Ray ray, int sample, RTI::V2D offset, float weight, unsigned passes);
    Color4 environment_packet(const RTI::SSE_Rays& rays);
    qv::math::Color matte(const SSHAD::Simplify_shader& s, RTI::Ray ray, float t, std::uint32_t id, bool has_uv,
                          RTI::V2D uv);

    const TRAVERSE::Access_scene& scene;
    qv::math::Color env_color_top;
    qv::math::Color env_color_bottom;
    std::unique_ptr<SCENE::Access_texture> env_texture;
    int samples;
    RTI::Boundary& boundary;
    const RTI::Vector* vertex_normals;
    const RTI::V2D* vertex_uvs;
    const std::int32_t* triangle_materials;
    std::vector<Rtrt_light> lights;
    unsigned max_depth;
    unsigned max_refraction_depth;
    unsigned max_reflection_depth;
    float min_weight;
    float fade_weight;
    Texture_cache texture_cache;
    Brdf_cache brdf_cache;
    unsigned ray_count = 0;
    unsigned depth = 0;
    unsigned reflection_depth = 0;
    unsigned refraction_depth = 0;
    RTI::Leaf_flag_cache& flag_cache;
    float inv_samples = 1;
    float lattice_generator_value = 0;
    int diffuse_samples = 1;
    bool read_offsets = false;
    DB::Transaction* transaction;
    Leaf_func_cache& func_cache;
    std::unordered_map<std::uint64_t, std::unique_ptr<const SSHAD::Simplify_shader>> held_materials;
    std::uint64_t last_material_key = ~std::uint64_t(0);
    const SSHAD::Simplify_shader* last_material = nullptr;
};

} // namespace RTRT
} // namespace QV

#endif
