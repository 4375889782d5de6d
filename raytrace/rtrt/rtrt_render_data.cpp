/*
 * Keeps the ray tracer's per-scene state in the database current and answers renders and picks
 * from it. The context's constructor creates the state once per render scene data: a job whose
 * result is the tree, and the scene versions that tree belongs to. Each render or pick first goes
 * through update_render_data, which swaps in a new job when a version differs and reads its
 * result, and then takes the job's tag from the render data. One process-wide lock covers both
 * creation and update, so neither can run twice at once for a scene. Contexts themselves hold just
 * the tag of the scene data.
 */
#include "raytrace/rtrt/rtrt_render_data.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "raytrace/rtrt/rtrt_cache.h"
#include "raytrace/rtrt/rtrt_frame.h"
#include "raytrace/rtrt/rtrt_shader.h"
#include "raytrace/rtrt/rtrt_tree.h"
#include "scene/element/camera.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cmath>
#include <mutex>

namespace QV {
namespace RTRT {

namespace {

const char* const RENDERER = "RTRT";
const char* const KEY = "data";

// Render data are created and brought up to date one at a time in the process: two renders of
// one scene must not both create it, nor both invalidate and edit it.
std::mutex& render_data_lock()
{
    // Allocated and not deleted, so the mutex stays usable while other static objects are being
    // destroyed.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void copy_version(std::uint32_t out[2], const TRAVERSE::Scene_version& v)
{
    out[0] = v.m_host;
    out[1] = v.m_counter;
}

bool same(const std::uint32_t in[2], const TRAVERSE::Scene_version& v)
{
    return in[0] == v.m_host && in[1] == v.m_counter;
}

DB::Tag render_data_of(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
{
    DB::Access<RENDER::Render_scene_data> scene_data(data, transaction);
    // An invalid tag stands for "no render data" here; the callers test for it and give up or
    // create the data.
    if (!scene_data.get_ptr() || scene_data.is_empty_stand_in())
        return DB::Tag();
    return scene_data->get_private_renderer_data(RENDERER, KEY);
}

DB::Tag scene_of(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
{
    DB::Access<RENDER::Render_scene_data> scene_data(data, transaction);
    return scene_data.get_ptr() && !scene_data.is_empty_stand_in() ? scene_data->get_scene() : DB::Tag();
}

typedef float Vec3[3];

void scale_by_inverse_length(float v[3])
{
    // A zero vector gives an infinite reciprocal and is left as it is, instead of being filled
    // with NaN. Otherwise (3, 0, 4) is multiplied by 0.2 and becomes (0.6, 0, 0.8).
    const float f = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (std::isfinite(f))
        for (int k = 0; k < 3; ++k)
            v[k] *= f;
}

DB::Tag store_tree_job(DB::Transaction* transaction, DB::Tag scene)
{
    // The job is what gets stored, yet readers open its tag as a Bsp_tree_rtrt: the access yields
    // the job's result. The tag is reference counted, so the job lasts as long as some element
    // names it through get_references.
    Bsp_job_rtrt* job = new Bsp_job_rtrt(scene);
    job->set_isshared(true);
    job->set_islocal(true);
    return transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace

const SERIAL::Serializable* Render_data_rtrt::serialize(SERIAL::Serializer* serializer) const
{
    // The order is the stored format: two tags, then three version pairs, each host before
    // counter. deserialize reads in the same order, and a change to one needs the same change in
    // the other.
    serializer->write(spare_tag);
    serializer->write(bsp_job);
    for (const std::uint32_t* v : {topology_version, assembly_version, object_version}) {
        serializer->write(SERIAL::u32(v[0]));
        serializer->write(SERIAL::u32(v[1]));
    }
    return this + 1;
}

SERIAL::Serializable* Render_data_rtrt::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&spare_tag);
    deserializer->read(&bsp_job);
    for (std::uint32_t* v : {topology_version, assembly_version, object_version}) {
        deserializer->read(&v[0]);
        deserializer->read(&v[1]);
    }
    // A truncated or damaged stream must not leave half-read members. The reset gives an invalid
    // job tag and versions of all ones.
    if (!deserializer->is_valid())
        *this = Render_data_rtrt();
    return this + 1;
}

void Render_data_rtrt::get_references(std::set<DB::Tag>* result) const
{
    // This reference is what keeps the counted job alive. Once a newer version of the element
    // names another job, the old one loses this holder.
    if (bsp_job.is_valid())
        result->insert(bsp_job);
}

void Render_data_rtrt::set_versions(const TRAVERSE::Scene& scene)
{
    copy_version(topology_version, scene.m_topology);
    copy_version(assembly_version, scene.m_assembly_transform);
    copy_version(object_version, scene.m_object_transform);
}

bool Render_data_rtrt::same_versions(const TRAVERSE::Scene& scene) const
{
    // Versions are tested for equality, not order, so a stamp from another host or an older
    // counter also leads to a rebuild.
    return same(topology_version, scene.m_topology) && same(assembly_version, scene.m_assembly_transform) &&
           same(object_version, scene.m_object_transform);
}

Render_context_rtrt::Render_context_rtrt(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
    : m_data(data)
{
    if (!transaction)
        return;
    std::lock_guard<std::mutex> guard(render_data_lock());
    // A context made earlier for the same scene data has already attached its state, which this
    // one shares. The test is made under the lock, so two constructors cannot both find nothing
    // and both create.
    if (render_data_of(transaction, data).is_valid())
        return;
    const DB::Tag scene = scene_of(transaction, data);
    if (!scene.is_valid())
        return;
    Render_data_rtrt* render_data = new Render_data_rtrt;
    // Storing the job does not wait for the tree; update_render_data reads the result before a
    // render or pick needs it.
    render_data->bsp_job = store_tree_job(transaction, scene);
    {
        TRAVERSE::Access_scene traversed(scene, transaction);
        // The versions are stamped from the scene as traversed in this transaction, so a first
        // render of the unchanged scene finds them equal and keeps the job.
        render_data->set_versions(traversed.get_scene());
    }
    // The render data must be stored before the edit below, which needs its tag to attach it under
    // the private key.
    const DB::Tag tag = transaction->store_for_reference_counting(render_data, nullptr, DB::Tag(), 0, 255);
    DB::Edit<RENDER::Render_scene_data> edit(data, transaction, DB::JOURNAL_ALL);
    if (edit.get_ptr())
        edit->attach_private_renderer_data(RENDERER, KEY, tag);
}

DB::Tag update_render_data(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
{
    // Held to the end, through the reading of the tree, so a second render of the scene waits here
    // and then finds versions and job up to date.
    std::lock_guard<std::mutex> guard(render_data_lock());
    const DB::Tag tag = render_data_of(transaction, data);
    if (!tag.is_valid())
        return DB::Tag();
    DB::Tag job;
    {
        DB::Access<Render_data_rtrt> render_data(tag, transaction);
        if (!render_data.get_ptr() || render_data.is_empty_stand_in())
            return DB::Tag();
        job = render_data->bsp_job;
        TRAVERSE::Access_scene traversed(scene_of(transaction, data), transaction);
        if (!render_data->same_versions(traversed.get_scene())) {
            // A new job under a new tag: its first read builds the tree for the scene as it
            // is now, and the old job goes with the last version that names it. (Invalidating
            // the old job's result in the transaction that made it would not run it again.)
            job = store_tree_job(transaction, scene_of(transaction, data));
            DB::Edit<Render_data_rtrt> edit(tag, transaction, DB::JOURNAL_ALL);
            // Job and versions change in one edit. If the versions moved without the job, later
            // calls would take the old tree for a current one.
            if (edit.get_ptr()) {
                edit->bsp_job = job;
                edit->set_versions(traversed.get_scene());
            }
        }
    }
    if (job.is_valid()) {
        // Reading the job's result runs it (or waits for its run) when it is missing.
        DB::Access<Bsp_tree_rtrt> tree(job, transaction);
        (void)tree.get_ptr();
    }
    return tag;
}

int Render_context_rtrt::render(DB::Transaction* transaction, RENDER::IRender_target* target,
                                RENDER::IProgress_callback* progress)
{
    if (!transaction)
        return -1;
    const DB::Tag tag = update_render_data(transaction, m_data);
    DB::Tag job;
    {
        DB::Access<Render_data_rtrt> render_data(tag, transaction);
        if (render_data.get_ptr() && !render_data.is_empty_stand_in())
            job = render_data->bsp_job;
    }
    // Without a transaction, scene data or a stored job there is nothing to trace, and -1 tells
    // the caller so.
    if (!job.is_valid())
        return -1;
    return RTRT::render(transaction, scene_of(transaction, m_data), job, target, progress);
}

int Render_context_rtrt::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
                              const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result)
{
    qv::math::Vector<float, 2> position, size;
    for (int k = 0; k < 2; ++k) {
        // The two corners, in either order, become a centre and a size of at least one pixel. From
        // (10, 20) to (14, 20) gives the centre (12, 20) and the size (4, 1), so a plain click
        // still casts a ray.
        position[k] = 0.5f * (from[k] + to[k]);
        size[k] = std::fabs(to[k] - from[k]);
        if (size[k] < 1.0f)
            size[k] = 1.0f;
    }
    std::vector<Rtrt_pick> hits;
    pick(transaction, position, size, &hits);
    if (hits.empty() || !result)
        return 0;
    // The hits come pixel by pixel, so the nearest may stand anywhere in the list. The strict
    // comparison keeps the earlier of two equal distances.
    const Rtrt_pick* nearest = &hits[0];
    for (const Rtrt_pick& hit : hits)
        if (hit.distance < nearest->distance)
            nearest = &hit;
    result->reset();
    result->m_value = nearest->distance;
    result->m_name = nearest->name;
    result->m_path = nearest->path;
    return 1;
}

bool Render_context_rtrt::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
                               const qv::math::Vector<float, 2>& size, std::vector<Rtrt_pick>* results)
{
    if (!transaction || !results)
        return true;
    const DB::Tag tag = update_render_data(transaction, m_data);
    DB::Tag job;
    {
        DB::Access<Render_data_rtrt> render_data(tag, transaction);
        if (render_data.get_ptr() && !render_data.is_empty_stand_in())
            job = render_data->bsp_job;
    }
    if (!job.is_valid())
        return true;
    const DB::Tag scene_tag = scene_of(transaction, m_data);
    Rtrt_render_cache cache(transaction, scene_tag, job);
    RTI::Boundary& boundary = *cache.get_boundary();
    if (boundary.triangle_count == 0 || !boundary.nodes)
        return true;
    // Picks see what is pickable and not disabled; a disabled object's inherited word is the
    // disable bit alone.
    RTI::Leaf_flag_slot slot{0xFFFFFFFFu, 0};
    // A flag cache of its own, with one slot: the mask 0 sends all lookups to that slot. Picks can
    // thus ask for pickable faces without touching the flags that the render cache uses.
    RTI::Leaf_flag_cache flags;
    flags.slots = &slot;
    flags.slot_mask = 0;
    flags.required_flags = FLAG_PICKABLE;
    flags.source = cache.visibility_cache.source;
    const Scene_flag_source* source = static_cast<const Scene_flag_source*>(flags.source);

    const TRAVERSE::Scene& scene = cache.get_scene();
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.m_camera, transaction);
    if (!leaf.get_ptr() || leaf.is_empty_stand_in())
        return true;
    DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, transaction);
    if (!camera.get_ptr() || camera.is_empty_stand_in())
        return true;
    // Row 3 of the matrix is the camera's position and row 2 points backwards, hence the minus
    // sign for D. R and U are negated too: the raster starts at the corner on their positive side
    // and steps against them.
    const TRAVERSE::Matrix4d& m = leaf->m_camera.m_obj2world;
    float P[3], D[3], R[3], U[3];
    for (int k = 0; k < 3; ++k) {
        P[k] = float(m(3, k));
        D[k] = -float(m(2, k));
        R[k] = -float(m(0, k));
        U[k] = -float(m(1, k));
    }
    scale_by_inverse_length(D);
    scale_by_inverse_length(R);
    scale_by_inverse_length(U);
    const bool ortho = camera->get_orthographic();
    // An orthographic camera has no focal length to divide by, so its aperture is the width of the
    // view itself.
    const float focal = ortho ? 1.0f : camera->get_focal();
    const float h = camera->get_aperture() * 0.5f / focal;
    const float hh = h / camera->get_aspect();
    // dx and dy are half a pixel, so the corner is the centre of the first pixel and one pixel
    // step is 2 dx or 2 dy.
    const float dx = h / float(camera->get_resolution_x());
    const float dy = hh / float(camera->get_resolution_y());
    float corner[3];
    for (int k = 0; k < 3; ++k)
        corner[k] = (h - dx) * R[k] + (hh - dy) * U[k] + (ortho ? P[k] : D[k]);
    // Whole raster positions name pixel centres. Position 0 with size 1 starts at x = -0.5, the
    // term (x + 0.5) vanishes, and the ray goes through the corner pixel's centre.
    const float x0 = camera->get_offset_x() + position[0] - 0.5f * size[0];
    const float y0 = camera->get_offset_y() + position[1] - 0.5f * size[1], y1 = y0 + size[1];
    // A rectangle of more pixels than a large frame is no pick.
    if (!(size[0] >= 0 && size[1] >= 0) || double(size[0]) * double(size[1]) > double(1u << 22))
        return true;

    TRAVERSE::Access_leaf_object object(cache);
    // Counted steps: far from the origin a float does not grow by 1.
    const std::int64_t rows = std::int64_t(std::ceil(double(size[1]))), columns = std::int64_t(std::ceil(double(size[0])));
    for (std::int64_t j = 0; j < rows; ++j) {
        const float y = y0 + float(j);
        // Drops rows that rounding has put on or past the far edge; the first row is kept in any
        // case, so a pick casts at least one row.
        if (!(y < y1) && j > 0)
            break;
        for (std::int64_t i = 0; i < columns; ++i) {
            const float x = x0 + float(i);
            RTI::Ray ray{};
            float Q[3];
            for (int k = 0; k < 3; ++k)
                Q[k] = corner[k] + (-2.0f * dy) * (y + 0.5f) * U[k] + (-2.0f * dx) * (x + 0.5f) * R[k];
            // Orthographic rays start on the raster and share one direction, while perspective
            // rays start at the camera. D enters a perspective direction with weight 1, so with
            // perpendicular axes t measures depth along D, not the length of the slanted ray.
            for (int k = 0; k < 3; ++k) {
                ray.org[k] = ortho ? Q[k] : P[k];
                ray.dir[k] = ortho ? D[k] : Q[k];
            }
            RTI::inverse_direction(ray.dir, ray.inv_dir);
            float along = 0;
            // Each pass finds one surface and restarts just behind it. The distance is summed over
            // the passes: hits at t = 2 and then 3 further on are reported at 2 and 5.
            for (unsigned pass = 0; pass < MAX_PASSES; ++pass) {
                ray.t_max = RTI::FLOAT33E38;
                const RTI::Intersection hit = boundary.Intersect(ray, flags);
                if (hit.id < 0)
                    break;
                along += hit.t;
                Rtrt_pick pick;
                pick.distance = along;
                for (int k = 0; k < 3; ++k)
                    pick.position[k] = double(ray.org[k] + hit.t * ray.dir[k]);
                object.set(source->leaf_of(std::uint32_t(hit.id)));
                // A hit whose object has no record is still reported, with an empty path and name.
                if (object.get_record()) {
                    object.get_dag_path(&pick.path);
                    if (object.get_record()->m_tag.is_valid()) {
                        const char* name = transaction->tag_to_name(object.get_record()->m_tag);
                        pick.name = name ? name : "";
                    }
                }
                results->push_back(pick);
                for (int k = 0; k < 3; ++k)
                    ray.org[k] += hit.t * ray.dir[k];
                boundary.RefineAndOffsetBehind(std::uint32_t(hit.id), ray);
            }
        }
    }
    return true;
}

} // namespace RTRT
} // namespace QV
