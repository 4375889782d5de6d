// Picking through the software ray tracer: one camera ray through each pixel centre of the
// rectangle, followed through the whole scene, every object reported once.
#include "raytrace/swrc/swrc_render_data.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrclib/swrclib_intersection_context.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace QV {
namespace SWRC {

namespace {

// Pick's own visibility: what is pickable, beside the bits of the ray types.
const std::uint32_t PICK_VISIBILITY = 0xe00000u;

// Scales the ray to unit length, so that the t of a hit is a distance, and carries both
// differentials through the same division. The derivative of d/|d| is dd/|d| - d(d.dd)/|d|^3: with
// d = (0, 0, 2) and dd = (1, 0, 1), len and dot are both 2 and the result is (0.5, 0, 0).
RDIFF::Ray_diff unit_ray(RDIFF::Ray_diff ray)
{
    const RDIFF::Vector3f d = ray.direction;
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The negated test also catches a NaN length; such a ray, like one of zero length, goes back
    // unchanged.
    if (!(len > 0.0f))
        return ray;
    for (RDIFF::Ray_struct* diff : {&ray.dx, &ray.dy}) {
        const RDIFF::Vector3f dd = diff->direction;
        const float dot = d[0] * dd[0] + d[1] * dd[1] + d[2] * dd[2];
        for (int k = 0; k < 3; ++k)
            diff->direction[k] = dd[k] / len - d[k] * dot / (len * len * len);
    }
    for (int k = 0; k < 3; ++k)
        ray.direction[k] = d[k] / len;
    return ray;
}

} // namespace

// Appends to results without clearing them, pixel by pixel and along the ray within a pixel. The
// return value is 1 on every path, so a caller learns from the list whether anything was hit.
int Render_context_swrc::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
                              const qv::math::Vector<float, 2>& size, std::vector<Swrc_pick>* results)
{
    if (!transaction || !transaction->is_open() || !results)
        return 1;
    DB::Tag tag;
    {
        DB::Access<RENDER::Render_scene_data> data(m_data, transaction);
        if (!data.get_ptr() || data.is_empty_stand_in())
            return 1;
        tag = data->get_data(RENDER_DATA_NAME);
    }
    if (!tag.is_valid())
        return 1;
    {
        // The edit has a block of its own so that it is closed before the same element is opened
        // for reading below.
        DB::Edit<Render_data_swrc> edit(tag, transaction, DB::JOURNAL_ALL);
        if (!edit.get_ptr() || edit.is_empty_stand_in())
            return 1;
        edit->update(transaction);
    }
    DB::Access<Render_data_swrc> render_data(tag, transaction);
    if (!render_data.get_ptr() || render_data.is_empty_stand_in() || !render_data->get_scene().is_valid())
        return 1;
    const DB::Tag scene = render_data->get_scene();
    TRAVERSE::Access_scene traversed(scene, transaction);
    SWRCLIB::Scene_intersector intersector(transaction, scene, render_data->get_intersection_context());
    const Frame_params params(transaction, scene);

    // Shared by all pixels: an object that covers many of them is reported at the first pixel
    // whose ray meets it, with the point and distance of that hit.
    std::set<std::pair<std::uint32_t, std::uint32_t>> reported;
    // The position is the centre of the rectangle. With no offset, position 10 and size 4 give x0
    // = 8 and rays at 8.5, 9.5, 10.5 and 11.5.
    const float x0 = params.m_offset_x + position[0] - 0.5f * size[0];
    const float y0 = params.m_offset_y + position[1] - 0.5f * size[1];
    if (!(size[0] > 0.0f) || !(size[1] > 0.0f))
        return 1;
    // The rows and columns are counted so that a huge rectangle of floats that no longer
    // step by one still ends.
    const double rows = std::ceil(double(size[1])), columns = std::ceil(double(size[0]));
    // A height of 2.5 is rounded up to three rows, at y0, y0 + 1 and y0 + 2.
    for (double j = 0; j < rows; ++j) {
        const float y = y0 + float(j);
        for (double i = 0; i < columns; ++i) {
            const float x = x0 + float(i);
            const RDIFF::Ray_diff ray = unit_ray(params.m_camera_sampler.from_raster(x + 0.5f, y + 0.5f));
            SWRCLIB::Intersection_state state, previous;
            bool have_previous = false;
            double t_min = 0.0;
            // Walks along one ray: each turn asks for a hit from t_min on, then moves t_min just
            // past it and hands the hit back as the previous one, until nothing is left.
            for (;;) {
                state.reset();
                intersector.intersect(state, ray, PICK_VISIBILITY, 0.0f, t_min, 1e36, false,
                                      have_previous ? &previous : nullptr);
                if (!state.has_hit())
                    break;
                const double t = state.hit.distance;
                const TRAVERSE::Leaf_id leaf = state.get_object_index();
                if (!reported.count({leaf.m_assembly, leaf.m_index})) {
                    TRAVERSE::Access_leaf_object object(traversed);
                    const bool top = leaf.m_assembly == TRAVERSE::Leaf_id::TOP_LEVEL;
                    const std::uint64_t objects = traversed.nr_of_objects(leaf.m_assembly);
                    // A leaf that does not resolve to an object of the traversed scene is neither
                    // reported nor remembered, but the ray still steps past it.
                    const bool resolves = leaf.m_index < objects && (top || objects > 0) && object.set(leaf);
                    if (resolves) {
                        Swrc_pick pick;
                        object.get_dag_path(&pick.path);
                        const DB::Tag element = object.get_record()->m_tag;
                        if (element.is_valid())
                            if (const char* name = transaction->tag_to_name(element))
                                pick.name = name;
                        for (int k = 0; k < 3; ++k)
                            pick.point[k] = double(ray.origin[k]) + t * double(ray.direction[k]);
                        pick.distance = t;
                        // The material index is read from the state just below, so the state has
                        // to be finalized first; hits on objects already reported skip that work.
                        if (!state.finalized)
                            state.finalize();
                        pick.material_index = state.material.material_index;
                        pick.leaf = leaf;
                        results->push_back(std::move(pick));
                        reported.insert({leaf.m_assembly, leaf.m_index});
                    }
                }
                // A hit that gets no further would loop for ever.
                const double next = t + double(0.000001f);
                // From a t of about 1.7e10 the added 1e-6 is lost in the rounding of a double, so
                // a repeated hit at t_min ends the ray here, as does a NaN.
                if (!(next > t_min))
                    break;
                previous = state;
                have_previous = true;
                t_min = next;
            }
        }
    }
    return 1;
}

// Turns two corners, in either order, into the centre and size that the other pick takes, and
// keeps the nearest object. A click with from = to = 10 gives size 1 and x0 = 9.5, so the single
// ray passes through 10 exactly.
int Render_context_swrc::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
                              const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result)
{
    qv::math::Vector<float, 2> position, size;
    for (int k = 0; k < 2; ++k) {
        position[k] = 0.5f * (from[k] + to[k]);
        size[k] = std::max(1.0f, std::fabs(to[k] - from[k]));
    }
    std::vector<Swrc_pick> hits;
    pick(transaction, position, size, &hits);
    // On a miss the caller's result is left as it was, without a reset.
    if (hits.empty() || !result)
        return 0;
    const Swrc_pick* nearest = &hits[0];
    // The strict comparison keeps the object reported first when two distances are equal.
    for (const Swrc_pick& hit : hits)
        if (hit.distance < nearest->distance)
            nearest = &hit;
    result->reset();
    result->m_value = nearest->distance;
    result->m_name = nearest->name;
    result->m_path = nearest->path;
    // The assembly fills the upper 32 bits and the index the lower: assembly 2 and index 5 give
    // 8589934597. Widening before the shift keeps the upper half from being lost.
    result->m_id = std::int64_t(std::uint64_t(nearest->leaf.m_assembly) << 32 | nearest->leaf.m_index);
    result->m_flags = nearest->material_index;
    return 1;
}

} // namespace SWRC
} // namespace QV
