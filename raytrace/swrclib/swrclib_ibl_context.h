// The renderer's per-thread view of the image-based-lighting map: the environment as light
// regions with a kd-tree over the environment's (u, v) square. `compute` integrates the
// regions against a shading point's BSDF and cosine, then estimates how much of that light
// gets through with shadow rays drawn from the kd-tree in proportion to each region's share;
// `sample_env` draws a direction from the environment alone for the light sampler.
//
// The point (u, v) of the square is the direction y = 1 - 2u, x = r cos 2 pi v,
// z = -r sin 2 pi v with r = sqrt(1 - y^2); a rectangle of area A covers 4 pi A steradians.
//
//   IBL_context ibl;
//   ibl.init(&element, settings);             // or set_regions for regions of one's own
//   Ibl_outputs out;
//   out.diffuse = &diffuse;
//   ibl.compute(point, out);
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_IBL_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_IBL_CONTEXT_H

#include "db/core/access.h"
#include "raytrace/ibl/ibl_map.h"
#include "raytrace/swrclib/swrclib_intersector.h"
#include "raytrace/swrclib/swrclib_sampling_context.h"
#include "softshader/runtime/brdf_types.h"

#include <qv/korvid_runtime.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace IBL {
class IBL_map_element;
}
namespace SWRCLIB {

class Irradiance_map;

using SHADER::Spectrum;
using SHADER::Vector;

// What the render data's image-based-lighting options give the context beyond the map's own.
struct Ibl_settings {
    IBL::IBL_options map_options;
    // Shadow rays per call at importance pi / 2; 0 switches shadow sampling off.
    std::int32_t ray_count = 0;
    float max_distance = 1e36f;
};

// The section plane of the scene intersector, when it applies to occlusion rays.
struct Ibl_section_plane {
    Vector3f normal;
    float offset = 0.0f;
};

// The shading point and what its shadow rays go through.
struct Ibl_point {
    const Intersection_state* hit = nullptr;
    Intersector* intersector = nullptr;
    const Ibl_section_plane* section = nullptr;
    // The caller's sampling context; used when the map's options ask for it.
    Swrclib_sampling_context* sampling = nullptr;
    std::uint32_t instance = 0;
    Vector normal = Vector(0.0f);
    Vector outgoing = Vector(0.0f);
    const SHADER::Brdf* bsdf = nullptr;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* state = nullptr;
    float importance = 1.0f;
};

// Any of these may be null; each one given is overwritten.
struct Ibl_outputs {
    Spectrum* diffuse = nullptr;
    Spectrum* glossy = nullptr;
    Spectrum* diffuse_unshadowed = nullptr;
    Spectrum* glossy_unshadowed = nullptr;
    float* visibility = nullptr;
    float* distance = nullptr;
};

// The position a walk through the tree reached.
struct Ibl_warp {
    std::int64_t region = -1;
    float density = 1.0f;
    float area = 1.0f;
};

class IBL_context {
public:
    IBL_context();
    ~IBL_context();
    IBL_context(const IBL_context&) = delete;
    IBL_context& operator=(const IBL_context&) = delete;

    // The transaction the next init opens its map in.
    void set_transaction(DB::Transaction* transaction);
    // Opens the map element ('*IBM') of `tag` and takes its global partition and tree; false,
    // leaving an empty context, when the tag names no such element.
    bool init(DB::Tag tag, const Ibl_settings& settings);
    // Lets the element go and forgets the transaction.
    void release_transaction();
    // The map element's global partition and its tree; the element must outlive the use.
    void init(const IBL::IBL_map_element* element, const Ibl_settings& settings);
    // Regions and tree of the caller's own; both must outlive the use. Leaf k names region k.
    void set_regions(const std::vector<IBL::IBL_partition_node>* partition,
                     const std::vector<IBL::IBL_local_kd_node>* tree, const Ibl_settings& settings);
    // Back to an empty context.
    void release();

    // Returns false, leaving every output as it was, when the environment has no light.
    bool compute(const Ibl_point& point, const Ibl_outputs& out);
    // A direction from the environment alone with its solid-angle density and radiance;
    // density 1, black and no direction where the environment gives nothing.
    Vector sample_env(double u1, double u2, float* density, Spectrum* radiance);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    DB::Transaction* m_transaction = nullptr;
    std::unique_ptr<DB::Access<IBL::IBL_map_element>> m_access;
};

// The image-based light a shading state adds to its direct (or indirect) light.
struct Ibl_query {
    IBL_context* context = nullptr;
    Ibl_point point;
    // Where the point is, for the visibility map.
    Vector position = Vector(0.0f);
    bool final_gather_ray = false;
    bool enabled = false;
    // 0 rendering; 1 ambient occlusion, 2 final gather, 3 image-based lighting, 4 direct
    // light, 5 glossy map being built.
    int map_build_kind = 0;
    // Bit 12 ("finalgather_recv") of the hit object.
    bool receives_final_gather = true;
    // The visibility map (one value per point) and its radius factor; with none, or a factor
    // of 0, every call computes the visibility afresh.
    Irradiance_map* map = nullptr;
    float radius_factor = 0.0f;
    // The larger length of the lookup ray's two origin differentials.
    float footprint = 0.0f;
};
// Writes the shadowed diffuse and glossy light of the environment (either may be null); does
// nothing where image-based light does not apply.
void image_based_light(const Ibl_query& query, Spectrum* diffuse, Spectrum* glossy);

// The diffuse and glossy direct light of all lights at a shading point, as a shader asks for
// it: nothing for a state direct light is not computed for (direct_light_wanted), the lights'
// estimate, then the environment's image-based light unless it is booked as indirect light.
// Each output given is overwritten.
struct Direct_light_request {
    unsigned ray_type = 1;
    int map_build_kind = 0;
    unsigned extra_ray_flags = 0;
    bool want_diffuse = true;
    bool want_glossy = true;
    // "ibl_irradiance_legacy": image-based light comes with the indirect light instead.
    bool ibl_as_indirect = false;
};
class Direct_light_source;
struct Direct_light_query;
void direct_light_dg(const Direct_light_request& request, const Direct_light_query& query,
                     Direct_light_source& lights, const Ibl_query* ibl, Spectrum* diffuse, Spectrum* glossy);

// The direction of a point of the square.
Vector ibl_direction(float u, float v);

// Node sums: each leaf's region weight, added into every ancestor. A tree without nodes
// leaves the sums as they are.
void compute_sums(const std::vector<IBL::IBL_local_kd_node>& tree, const std::vector<float>& weights,
                  std::vector<float>* sums);
// Moves a uniform point of the square to one distributed by the node sums; the density
// relative to uniform, and the area of the rectangle reached.
Ibl_warp warp_sample(const std::vector<IBL::IBL_local_kd_node>& tree, const std::vector<float>& sums, float p[2]);
// The density warp_sample gives the point p, and the area of its leaf.
Ibl_warp eval_sample(const std::vector<IBL::IBL_local_kd_node>& tree, const std::vector<float>& sums,
                     const float p[2]);

} // namespace SWRCLIB
} // namespace QV

#endif
