/*
 * Builds and draws the shadow volumes of the lights that cast shadows without a shadow map. The
 * update step gathers those lights, compares them, the object list and the scene's version
 * counters with what the last build stored, and rebuilds the meshes only on a difference.
 * Depending on a scene option and the driver, a mesh region gets either one adjacency mesh shared
 * by the lights or one finished volume per light. The render step then works from the stored
 * lights and regions alone, so update has to run first, and the order of the stored lights must
 * match the order of a region's meshes.
 */
#include "hwrender/gpurender/hw_shadow_volumes.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/topology/topology_dual.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwlib/hw_rc.h"
#include "scene/element/access_object.h"
#include "scene/element/light.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {
namespace HWLIB {

namespace {

const std::uint32_t FLAG_SHADOW_CAST = 1u << 8;
// Bits 6 to 8 of a triangle's packed dual word mark its singular corners.
const std::uint32_t SINGULAR_CORNERS = 7u << 6;

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// False when the vector has no finite direction.
bool normalise(float v[3])
{
    // Written as a negated comparison so that a NaN length fails too. A length so small that its
    // reciprocal overflows is refused as well, and the vector is left unchanged on failure.
    const float length = std::sqrt(dot3(v, v));
    if (!(length > 0.0f) || !std::isfinite(1.0f / length))
        return false;
    for (int k = 0; k < 3; ++k)
        v[k] /= length;
    return true;
}

bool inside(const float lo[3], const float hi[3], const float p[3])
{
    return lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1] && lo[2] <= p[2] && p[2] <= hi[2];
}

// The bits of k choose the high or low side per axis: k = 5 (binary 101) gives high x, low y, high
// z, and k from 0 to 7 visits the eight corners.
void corner(const float lo[3], const float hi[3], int k, float out[3])
{
    out[0] = (k & 1) ? hi[0] : lo[0];
    out[1] = (k & 2) ? hi[1] : lo[1];
    out[2] = (k & 4) ? hi[2] : lo[2];
}

// Maps a slot of m_versions to the scene counter it mirrors. The loops in changed and update both
// run over slots 0 to 6, so a further counter needs a case here, a larger array and both loops
// extended.
const TRAVERSE::Scene_version& watched(const TRAVERSE::Scene& scene, int i)
{
    switch (i) {
    case 0: return scene.m_topology;
    case 1: return scene.m_object_topology;
    case 2: return scene.m_assembly_transform;
    case 3: return scene.m_object_transform;
    case 4: return scene.m_light_transform;
    case 5: return scene.m_object_disable;
    default: return scene.m_object_shadow;
    }
}

} // namespace

Hw_shadow_volumes::~Hw_shadow_volumes()
{
    clear();
}

void Hw_shadow_volumes::clear()
{
    // How many ids belong to a mesh depends on m_use_gpu, so this must run while the flag still
    // describes the stored regions. An id of 0 stands for no mesh and is skipped.
    for (const Region& region : m_regions)
        for (unsigned id : region.meshes)
            if (id != 0 && m_driver) {
                m_driver->delete_mesh_id(id);
                // A volume made on the processor keeps its caps in the next id.
                if (!m_use_gpu)
                    m_driver->delete_mesh_id(id + 1);
            }
    m_regions.clear();
}

bool Hw_shadow_volumes::light_uses_volumes(const TRAVERSE::Access_leaf_light& light)
{
    return HWSHADER::light_uses_shadows(light) && !HWSHADER::light_uses_shadowmap(light);
}

// With row vectors, row 3 of the matrix is the light's origin and row 2 its z axis. For a matrix
// that only translates by (1, 2, 3), a point or spot light yields (1, 2, 3, 1) and another type
// yields (0, 0, 1, 0). The fourth component therefore tells later code whether it has a position
// or a direction; only the first three are normalised.
void Hw_shadow_volumes::get_lightpos(const TRAVERSE::Leaf_light& leaf, int type, float out[4])
{
    const TRAVERSE::Matrix4d& m = leaf.m_obj2world;
    const int row = (type == LIGHT::POINT || type == LIGHT::SPOT) ? 3 : 2;
    for (int k = 0; k < 4; ++k)
        out[k] = float(m(row, k));
    if (row == 2)
        normalise(out);
}

// Tells whether the eye may lie in the shadow that the box casts, which decides how render draws
// the volume. Box, eye and light must share one space, here the world. The test errs towards true:
// degenerate directions count as inside, and the shadow is bounded by a cone or cylinder around
// the whole box.
bool Hw_shadow_volumes::pos_in_bbox_vol(const float lo[3], const float hi[3], const float eye[3], const float light[4])
{
    if (inside(lo, hi, eye))
        return true;
    const float centre[3] = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
    // A positive fourth component means a position, anything else a direction pointing back
    // towards the light.
    if (light[3] > 0.0f) {
        const float* p = light;
        if (inside(lo, hi, p))
            return true;
        float a[3] = {centre[0] - p[0], centre[1] - p[1], centre[2] - p[2]};
        if (!normalise(a))
            return true;
        float u[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        if (!normalise(u))
            return true;
        // Inside the cone from the light around the box when some corner is no nearer the
        // axis than the eye.
        const float eye_cos = dot3(u, a);
        // Take a box from -1 to 1 on each axis and a light at (0, 0, 10), so the axis is (0, 0,
        // -1). The near corners have a cosine of about 0.988 and the far ones about 0.992. An eye
        // at (5, 0, 0) has 0.894 and is outside; an eye at (0, 0, -5) has 1 and is in the cone.
        bool in_cone = false;
        float nearest = std::numeric_limits<float>::max();
        for (int k = 0; k < 8; ++k) {
            float c[3];
            corner(lo, hi, k, c);
            float d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
            // The distance along the axis has to be taken before normalise overwrites d with a
            // unit vector.
            nearest = std::min(nearest, dot3(d, a));
            if (normalise(d) && dot3(d, a) <= eye_cos)
                in_cone = true;
        }
        if (!in_cone)
            return false;
        const float e[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        // Being in the cone is not enough: the eye must also be at least as far along the axis as
        // the nearest corner. In the example that corner is at 9, so an eye at (0, 0, -5), at 15,
        // is inside, while one at (0, 0, 9.5), at 0.5, is not.
        return nearest <= dot3(e, a);
    }
    // The light travels along d; the eye must lie downstream of the box and within its
    // cylinder along d.
    const float d[3] = {-light[0], -light[1], -light[2]};
    // The squared length of the cross product with the unit vector d is the squared distance from
    // a line along d, which spares the square roots.
    auto cross2 = [&d](const float v[3]) {
        const float c[3] = {v[1] * d[2] - v[2] * d[1], v[2] * d[0] - v[0] * d[2], v[0] * d[1] - v[1] * d[0]};
        return dot3(c, c);
    };
    for (int k = 0; k < 8; ++k) {
        float c[3];
        corner(lo, hi, k, c);
        const float to_corner[3] = {c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]};
        // A corner still downstream of the eye proves nothing, so the search goes on. The first
        // corner level with or upstream of the eye settles the answer, as the cylinder test below
        // does not depend on k.
        if (dot3(d, to_corner) > 0.0f)
            continue;
        const float ce[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
        float widest = 0.0f;
        for (int j = 0; j < 8; ++j) {
            float q[3];
            corner(lo, hi, j, q);
            const float cq[3] = {centre[0] - q[0], centre[1] - q[1], centre[2] - q[2]};
            widest = std::max(widest, cross2(cq));
        }
        // For the box from -1 to 1 and light direction (0, 0, 1), the widest squared distance is
        // 2. An eye at (1, 0, -5) has 1 and is inside, one at (2, 0, -5) has 4 and is outside.
        return cross2(ce) <= widest;
    }
    return false;
}

// The factor handed to the driver when a light's volumes are finished. It comes from the
// simplified light shader; a light without a record or without a shader function gets 0.3.
float Hw_shadow_volumes::get_shadow_factor(const TRAVERSE::Access_leaf_light& light,
                                           const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return 0.3f;
    std::uint32_t index = leaf->m_materials.lookup(MATERIAL::SHADER_LIGHT, 0);
    // A failed lookup falls back to index 0 of the light's assembly; the check below then decides
    // whether a function exists there.
    if (index == TRAVERSE::Leaf_id::NO_LEAF)
        index = 0;
    if (!scene.function_ptr(TRAVERSE::Leaf_id(light.get_id().m_assembly, index)))
        return 0.3f;
    return HWSHADER::simplify_light(light, scene).factor;
}

// Returns three entries a triangle, entry 3 * t + e holding the triangle across edge e of triangle
// t, or -1 for none. `open` becomes true when the mesh is not known to be closed: an edge lacks a
// neighbour, a corner is singular or the dual ends early. A null object gives an empty list with
// `open` false.
std::vector<int> Hw_shadow_volumes::neighbours(const SCENE::Access_object<SCENE::Object_tri>& object, bool* open)
{
    *open = false;
    std::vector<int> result;
    if (!object.get_ptr())
        return result;
    const std::size_t triangles = object->get_corner_count() / 3;
    result.assign(3 * triangles, -1);
    TOPOLOGY::Dual_tri dual;
    TOPOLOGY::build_dual(&dual, object, true);
    const std::vector<std::uint32_t>& words = dual.m_tri_dual;
    for (std::size_t t = 0; t < triangles; ++t) {
        // The three edge words and the flag word must all be present; otherwise the remaining
        // triangles keep -1.
        if (TOPOLOGY::TRI_WORDS * t + 3 >= words.size()) {
            *open = true;
            break;
        }
        const std::uint32_t* w = &words[TOPOLOGY::TRI_WORDS * t];
        for (int e = 0; e < 3; ++e) {
            // The neighbour's index sits above the lowest bit, so the words 14 and 15 both name
            // triangle 7. An index beyond the mesh is treated like a missing neighbour.
            if (w[e] == TOPOLOGY::NO_NEIGHBOUR || (w[e] >> 1) >= triangles) {
                *open = true;
                continue;
            }
            result[3 * t + std::size_t(e)] = int(w[e] >> 1);
        }
        if (w[3] & SINGULAR_CORNERS)
            *open = true;
    }
    return result;
}

bool Hw_shadow_volumes::changed(const TRAVERSE::Access_scene& scene) const
{
    for (int i = 0; i < 7; ++i)
        if (watched(scene.get_scene(), i) != m_versions[i])
            return true;
    return false;
}

// Returns true when the stored volumes were replaced, even by nothing, and false when the old ones
// still hold. The arguments are first turned into local lists, and the members are touched only
// after the comparison has found a difference.
bool Hw_shadow_volumes::update(const Scene_context& context, const std::vector<TRAVERSE::Leaf_id>& objects,
                               const Transparency& is_transparent)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    DB::Transaction* transaction = context.get_transaction();
    const Hw_rc* rc = m_driver ? m_driver->get_context() : nullptr;
    const Hw_configuration* config = rc ? rc->get_config() : nullptr;
    std::vector<Light> lights;
    // Without a configuration volumes count as enabled. Without a transaction, or with volumes
    // switched off, the light list stays empty, which makes the code below drop what was built
    // before.
    if (transaction && (!config || config->use_shadow_volume())) {
        TRAVERSE::Access_leaf_light light(scene);
        for (std::uint64_t i = 0; i < scene.nr_of_lights(); ++i) {
            const TRAVERSE::Leaf_light* leaf =
                light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
            if (!leaf || !light_uses_volumes(light) || !leaf->m_tag.is_valid())
                continue;
            DB::Access<LIGHT::Light> element(DB::Typed_tag<LIGHT::Light>(leaf->m_tag), transaction);
            if (!element.get_ptr())
                continue;
            Light l;
            l.id = light.get_id();
            l.version = transaction->get_tag_version(leaf->m_tag);
            l.type = int(element->get_type());
            get_lightpos(*leaf, l.type, l.position);
            lights.push_back(l);
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
    for (const TRAVERSE::Leaf_id& id : objects)
        ids.emplace_back(id.m_assembly, id.m_index);
    // Lights are compared slot by slot, so a changed order forces a rebuild as well. That matters
    // because the meshes made on the processor are found by the light's slot.
    bool same_lights = lights.size() == m_lights.size();
    for (std::size_t i = 0; same_lights && i < lights.size(); ++i) {
        const Light& a = lights[i];
        const Light& b = m_lights[i];
        same_lights = a.id.m_assembly == b.id.m_assembly && a.id.m_index == b.id.m_index &&
                      a.version.m_tag == b.version.m_tag && a.version.m_transaction_id == b.version.m_transaction_id &&
                      a.version.m_version == b.version.m_version &&
                      std::equal(a.position, a.position + 4, b.position);
    }
    int gpu_asked = 0;
    // The scene must ask for the GPU path with a value above 0 and the driver must offer it. A
    // change of this choice alone also causes a rebuild, since the two kinds of mesh are not
    // interchangeable.
    const bool use_gpu = !lights.empty() && m_driver &&
                         TRAVERSE::get_scene_option(scene.get_scene().m_options, "ext_dynamic_gpu_shadow_volumes",
                                                    gpu_asked) &&
                         gpu_asked > 0 && m_driver->gpu_shadow_volumes_available();
    if (same_lights && ids == m_objects && use_gpu == m_use_gpu && !changed(scene))
        return false;

    // Has to come before m_use_gpu is overwritten, because clear reads the old value to know which
    // ids to delete.
    clear();
    m_use_gpu = use_gpu;
    m_lights = lights;
    m_objects = ids;
    for (int i = 0; i < 7; ++i)
        m_versions[i] = watched(scene.get_scene(), i);
    // The new state is already stored, so an identical call next time returns false. Going past
    // this point also implies a transaction, since lights are collected only with one.
    if (m_lights.empty() || !m_driver)
        return true;

    for (const TRAVERSE::Leaf_id& id : objects) {
        const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(id);
        const TRAVERSE::Leaf_object* leaf = object.get_record();
        const std::uint32_t flags = scene.get_object_flag(id);
        // Only enabled objects that cast shadows and have a region list get volumes. The
        // transparency test is optional: an empty function excludes nothing.
        if (!leaf || (flags & TRAVERSE::FLAG_DISABLE) || !(flags & FLAG_SHADOW_CAST) ||
            !leaf->m_static_region_list.is_valid() || (is_transparent && is_transparent(object)))
            continue;
        const TRAVERSE::Matrix4d obj2world = object.get_obj2world();
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(leaf->m_static_region_list),
                                                 transaction);
        if (!list.get_ptr())
            continue;
        for (std::uint32_t r = 0; r < list->size(); ++r) {
            const GAP::Static_region& static_region = (*list)[r];
            // The tessellation made for the hardware is preferred, with the general one as
            // fallback.
            const DB::Tag tag =
                static_region.hw_tess_job_tag.is_valid() ? static_region.hw_tess_job_tag : static_region.tess_job_tag;
            if (!tag.is_valid() || GAP::is_empty_bbox(static_region.bbox))
                continue;
            SCENE::Access_object<SCENE::Object_tri> mesh(tag, transaction);
            if (!mesh.get_ptr())
                continue;
            Region region;
            // The box starts inverted, so the first transformed corner sets both bounds.
            for (int k = 0; k < 3; ++k) {
                region.box_min[k] = std::numeric_limits<float>::max();
                region.box_max[k] = -std::numeric_limits<float>::max();
            }
            // The world box of the region's object box.
            for (int k = 0; k < 8; ++k) {
                float c[3];
                corner(&static_region.bbox.min[0], &static_region.bbox.max[0], k, c);
                double w[4];
                for (int j = 0; j < 4; ++j)
                    w[j] = c[0] * obj2world(0, j) + c[1] * obj2world(1, j) + c[2] * obj2world(2, j) + obj2world(3, j);
                // Divides only for a transform that yields a w other than 1; a w of 0 is left
                // undivided.
                const bool divide = w[3] != 0.0 && w[3] != 1.0;
                for (int j = 0; j < 3; ++j) {
                    const float v = float(divide ? w[j] / w[3] : w[j]);
                    region.box_min[j] = std::min(region.box_min[j], v);
                    region.box_max[j] = std::max(region.box_max[j], v);
                }
            }
            bool open = false;
            const std::vector<int> adjacency = neighbours(mesh, &open);
            region.obj2world = obj2world;
            region.open = open;
            // The adjacency mesh does not depend on a light, so one per region is enough. Its
            // transform is kept in the region and pushed when it is drawn.
            if (m_use_gpu) {
                region.meshes.push_back(m_driver->generate_adjacency_mesh_id(mesh, adjacency));
                m_regions.push_back(region);
                continue;
            }
            // One mesh per light, in the order of m_lights. The id is stored even when it is 0, so
            // that the slots stay aligned with the lights. The transform goes into the making of
            // the mesh, and render therefore pushes none.
            for (const Light& l : m_lights) {
                const qv::math::Vector<float, 4> position(l.position[0], l.position[1], l.position[2], l.position[3]);
                region.meshes.push_back(m_driver->generate_volume_mesh_id(obj2world, mesh, position, adjacency, open));
            }
            m_regions.push_back(region);
        }
    }
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Shadow volumes of %u regions for %u lights, made %s.",
                            unsigned(m_regions.size()), unsigned(m_lights.size()),
                            m_use_gpu ? "on the GPU" : "on the processor");
    return true;
}

// Draws the stored volumes light by light, each light between its own begin and end call. The eye
// must be given in world space, as it is tested against the regions' world boxes.
void Hw_shadow_volumes::render(const Scene_context& context, const float eye[3],
                               const qv::math::Matrix<double, 4, 4>& world_to_camera)
{
    m_drawn = 0;
    if (!m_driver || m_regions.empty())
        return;
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    TRAVERSE::Access_leaf_light light(scene);
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        if (!light.set(m_lights[i].id) || !HWSHADER::light_uses_shadows(light))
            continue;
        // When the driver cannot begin, the light is skipped without a matching end call.
        if (!m_driver->begin_shadow_volumes(false))
            continue;
        const float* p = m_lights[i].position;
        qv::math::Vector<float, 4> in_camera;
        // A row vector times the matrix. For a directional light the fourth component is 0, so the
        // camera's translation drops out and only the direction is rotated.
        for (int j = 0; j < 4; ++j)
            in_camera[j] = float(p[0] * world_to_camera(0, j) + p[1] * world_to_camera(1, j) +
                                 p[2] * world_to_camera(2, j) + p[3] * world_to_camera(3, j));
        for (const Region& region : m_regions) {
            const unsigned id = m_use_gpu ? (region.meshes.empty() ? 0 : region.meshes[0])
                                          : (i < region.meshes.size() ? region.meshes[i] : 0);
            if (id == 0)
                continue;
            // Chosen per region and light: an eye outside the possible shadow allows the
            // depth-pass method, which needs no caps. With the eye possibly inside, that count
            // would be wrong, so the other method is used and the caps are drawn too.
            const bool depth_pass = !pos_in_bbox_vol(region.box_min, region.box_max, eye, m_lights[i].position);
            m_driver->set_shadow_method(depth_pass);
            if (m_use_gpu) {
                m_driver->push_transform(region.obj2world);
                m_driver->render_gpu_shadow_volume(id, in_camera, region.open, depth_pass);
                m_driver->pop_transform();
                ++m_drawn;
                continue;
            }
            m_driver->render_mesh_id(id);
            // The caps lie in the id after the sides, the same pairing that clear relies on when
            // deleting.
            if (!depth_pass)
                m_driver->render_mesh_id(id + 1);
            // Counts pairs of region and light, not meshes: three regions under two lights give at
            // most 6, with or without caps.
            ++m_drawn;
        }
        m_driver->end_shadow_volumes(get_shadow_factor(light, scene));
    }
}

} // namespace HWLIB
} // namespace QV
