/*
 * Keeps what rendering needs for one scene in a database element attached to the scene data, and
 * drives a render call from it. get_render_data_swrc_attachment creates the element when none is
 * attached; the render context refreshes it on construction and again when rendering. A call then
 * has the maps built and goes on to a single frame or to a progressive step. Edits must close
 * before the element is read back, and photon maps come before the maps that read them. The cache
 * id and the progressive context, with the versions it was used for, last from call to call.
 */
#include "raytrace/swrc/swrc_render_data.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_context_cache.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrclib/swrclib.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "softshader/simplify/simplify_shader.h"
#include "raytrace/swrc/swrc_progressive.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"
#include "scene/render/data/render_scene_data.h"

#include <mutex>

namespace QV {
namespace SWRC {

namespace {

// Two contexts made at once for one scene data would attach two render data.
std::mutex& attachment_lock()
{
    // The mutex is allocated and not deleted, so it stays usable while static objects are being
    // destroyed. The language makes the first initialization safe against concurrent calls.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Looks up the render data by its name. An invalid result means that the scene data is unusable or
// that nothing is attached yet; scene is filled only when the scene data could be read, which lets
// the caller tell the two apart.
DB::Tag attached(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data,
                 DB::Tag* scene)
{
    DB::Access<RENDER::Render_scene_data> scene_data(data, transaction);
    if (!scene_data.get_ptr() || scene_data.is_empty_stand_in())
        return DB::Tag();
    if (scene)
        *scene = scene_data->get_scene();
    return scene_data->get_data(RENDER_DATA_NAME);
}

} // namespace

// The order of the parts is the stream format and has to match deserialize.
const SERIAL::Serializable* Render_data_swrc::serialize(SERIAL::Serializer* serializer) const
{
    m_context.serialize(serializer);
    serializer->write(m_scene);
    serializer->write(m_lights_job);
    m_maps.serialize(serializer);
    m_cam_ior_stack.serialize(serializer);
    return this + 1;
}

// Each part is read only while the stream is still valid, so a failure stops the reading at that
// point.
SERIAL::Serializable* Render_data_swrc::deserialize(SERIAL::Deserializer* deserializer)
{
    m_context.deserialize(deserializer);
    if (deserializer->is_valid())
        deserializer->read(&m_scene);
    if (deserializer->is_valid())
        deserializer->read(&m_lights_job);
    if (deserializer->is_valid())
        m_maps.deserialize(deserializer);
    if (deserializer->is_valid())
        m_cam_ior_stack.deserialize(deserializer);
    // One failed part discards all of them, so the element does not end up with a scene but only
    // half of the data that belongs to it.
    if (!deserializer->is_valid()) {
        m_scene = DB::Tag();
        m_context = SWRCLIB::Intersection_context();
        m_lights_job = DB::Tag();
        m_maps = Map_manager();
        m_cam_ior_stack = SWRCLIB::Ior_stack();
    }
    return this + 1;
}

// The lights job is stored for reference counting, so it has to be reported here to count as in
// use by this element.
void Render_data_swrc::get_references(std::set<DB::Tag>* result) const
{
    m_context.get_references(result);
    m_maps.get_references(result);
    if (m_lights_job.is_valid())
        result->insert(m_lights_job);
}

void Render_data_swrc::init(DB::Transaction* transaction, DB::Tag scene)
{
    m_scene = scene;
    update(transaction);
    // A job made earlier is kept, and without a transaction there is nowhere to store one.
    if (!m_lights_job.is_valid() && transaction) {
        auto* job = new Swrc_lights_job(scene);
        job->set_isshared(false);
        job->set_islocal(true);
        m_lights_job = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
    }
}

// The small refresh: only the intersection context is brought up to date, and without a valid
// scene nothing happens. Maps and camera stack need the longer overload.
void Render_data_swrc::update(DB::Transaction* transaction)
{
    if (m_scene.is_valid())
        m_context.update(transaction, m_scene);
}

// The full refresh before rendering. The intersection context has to come first, because the
// camera's IOR stack is found by casting through it. The element's own tag is handed on to the
// maps.
void Render_data_swrc::update(DB::Transaction* transaction, DB::Tag own, bool ibl_map, bool ao_map)
{
    update(transaction);
    if (!m_scene.is_valid())
        return;
    update_cam_ior_stack(transaction);
    m_maps.update(transaction, m_scene, own, ibl_map, ao_map);
}

namespace {

// A surface the camera's ray crosses, as the render context shades it: its IOR function, or
// its surface function's simplified IOR where the surface lets light through.
class Render_ior_source : public SWRCLIB::Surface_ior_source {
public:
    explicit Render_ior_source(SWRCLIB::Swrclib_render_context& render) : m_render(render) {}

    // False means that the hit has no IOR function; value is then left untouched.
    bool evaluate_ior_function(SWRCLIB::Intersection_state& hit, float* value) override
    {
        Shaded state(m_render, hit);
        if (!state.get() || !state.get()->get_shader(SWRCLIB::KIND_IOR))
            return false;
        *value = state.get()->surface_ior();
        return true;
    }
    // False means that there is no simplified surface function to ask, and neither output is set.
    // Otherwise both are set, also for an opaque surface, which gives its IOR with transmits
    // false.
    bool surface_medium(SWRCLIB::Intersection_state& hit, float* ior, bool* transmits) override
    {
        Shaded state(m_render, hit);
        const TRAVERSE::Leaf_func* surface = state.get() ? state.get()->get_shader(SWRCLIB::KIND_SURFACE) : nullptr;
        if (!surface || !surface->m_simplified)
            return false;
        *ior = surface->m_simplified->ior;
        bool through = surface->m_simplified->transparency > 0.0f;
        if (!through && (state.get()->get_bsdf(0) || state.get()->get_shader(SWRCLIB::KIND_SURFACE))) {
            const SHADER::Brdf_geom* geom = nullptr;
            const SHADER::Brdf_state* bsdf_state = nullptr;
            const SHADER::Brdf* bsdf = state.get()->prepare_brdf(&geom, &bsdf_state);
            // A surface with transparency 0 can still let light through in its BSDF, so the BSDF's
            // components are asked too. It is prepared only if the cheaper transparency test did
            // not settle the matter.
            through = bsdf && (bsdf->get_components(*geom, *bsdf_state) & SHADER::TRANSMISSION_COMPONENTS) != 0;
        }
        *transmits = through;
        return true;
    }

private:
    // A shading state of the hit, released with the holder.
    class Shaded {
    public:
        // Without a hit there is nothing to shade and the state stays null, so users must test
        // get() before they use it.
        Shaded(SWRCLIB::Swrclib_render_context& render, const SWRCLIB::Intersection_state& hit)
            : m_state(hit.has_hit() ? render.shade(hit, SWRCLIB::RAY_TYPE_EYE, nullptr) : nullptr)
        {
        }
        ~Shaded()
        {
            if (m_state)
                m_state->release();
        }
        // A copy would release the same state a second time.
        Shaded(const Shaded&) = delete;
        Shaded& operator=(const Shaded&) = delete;
        SWRCLIB::Swrclib_state* get() const { return m_state; }

    private:
        SWRCLIB::Swrclib_state* m_state;
    };

    SWRCLIB::Swrclib_render_context& m_render;
};

} // namespace

// Finds the media the camera sits in, so that its rays start with the right IOR. Every early exit
// leaves the stack as it was.
void Render_data_swrc::update_cam_ior_stack(DB::Transaction* transaction)
{
    if ((SWRCLIB::mod_swrclib && SWRCLIB::mod_swrclib->assume_camera_in_vacuum) || !transaction ||
        !m_scene.is_valid())
        return;
    const TRAVERSE::Access_scene access(m_scene, transaction);
    const TRAVERSE::Scene& scene = access.get_scene();
    if (!scene.m_camera.is_valid())
        return;
    Vector3f position;
    {
        // The inner block ends the access to the camera before the casting starts; only the
        // position is kept.
        const DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.m_camera, transaction);
        if (!leaf.get_ptr() || leaf.is_empty_stand_in())
            return;
        const TRAVERSE::Matrix4d& to_world = leaf->m_camera.m_obj2world;
        // The matrix keeps its translation in row 3, which is the camera's place in the world.
        position = Vector3f(float(to_world(3, 0)), float(to_world(3, 1)), float(to_world(3, 2)));
    }
    qv::math::Bbox<float, 3> box(Vector3f(scene.m_bbox.min[0], scene.m_bbox.min[1], scene.m_bbox.min[2]),
                                 Vector3f(scene.m_bbox.max[0], scene.m_bbox.max[1], scene.m_bbox.max[2]));
    // Context and source refer to the objects made just before them, so the order of these
    // declarations also gives the right order of destruction.
    SWRCLIB::Scene_intersector intersector(transaction, m_scene, m_context);
    Swrc_context context(transaction, m_scene, &intersector);
    Render_ior_source source(context.get_shading());
    m_cam_ior_stack = SWRCLIB::cast_ior_stack(intersector, source, box, position);
}

// Returns the attached render data, creating it on first use. The result is invalid if the
// transaction is missing or closed, or if the scene data cannot be read or names no scene.
DB::Tag get_render_data_swrc_attachment(DB::Transaction* transaction,
                                        DB::Typed_tag<RENDER::Render_scene_data> data)
{
    if (!transaction || !transaction->is_open())
        return DB::Tag();
    // Held from the lookup to the attaching: a second caller waits and then finds the element the
    // first one attached. There is one lock for all scene data.
    std::lock_guard<std::mutex> guard(attachment_lock());
    DB::Tag scene;
    const DB::Tag tag = attached(transaction, data, &scene);
    // Covers two cases: the data is already there, or there is no scene to make it for and the
    // invalid tag goes back.
    if (tag.is_valid() || !scene.is_valid())
        return tag;
    auto* render_data = new Render_data_swrc;
    render_data->init(transaction, scene);
    const DB::Tag stored =
        transaction->store_for_reference_counting(render_data, nullptr, DB::Tag(), 0, 255);
    // Attaching comes last because it needs the tag that storing gives.
    DB::Edit<RENDER::Render_scene_data> edit(data, transaction, DB::JOURNAL_ALL);
    if (edit.get_ptr())
        edit->attach_data(RENDER_DATA_NAME, stored);
    return stored;
}

Render_context_swrc::Render_context_swrc(DB::Transaction* transaction,
                                         DB::Typed_tag<RENDER::Render_scene_data> data)
    : m_data(data)
{
    if (mod_swrc && mod_swrc->context_caches) {
        // Kept only to recognize the pool later; the pointer is compared in the destructor and not
        // followed.
        m_cache_pool = mod_swrc->context_caches.get();
        m_cache_id = mod_swrc->context_caches->create();
    }
    const DB::Tag tag = get_render_data_swrc_attachment(transaction, data);
    if (!tag.is_valid())
        return;
    // Refreshes only the intersection context; the maps and the camera stack wait for render,
    // which asks for them with the element's own tag.
    DB::Edit<Render_data_swrc> edit(tag, transaction, DB::JOURNAL_ALL);
    if (edit.get_ptr() && !edit.is_empty_stand_in())
        edit->update(transaction);
}

Render_context_swrc::~Render_context_swrc()
{
    // A module started again has a pool of its own, which knows nothing of this id.
    if (mod_swrc && m_cache_pool && mod_swrc->context_caches.get() == m_cache_pool)
        mod_swrc->context_caches->remove(m_cache_id);
}

int Render_context_swrc::render(DB::Transaction* transaction, RENDER::IRender_target* target,
                                RENDER::IProgress_callback* progress)
{
    return render(transaction, target, progress, nullptr);
}

// Returns -1 if the transaction is closed or no render data is attached and 0 for a map-only call;
// otherwise the result is that of the frame or of the progressive step.
int Render_context_swrc::render(DB::Transaction* transaction, RENDER::IRender_target* target,
                                RENDER::IProgress_callback* progress,
                                RENDER::ITonemap_callback* tonemap)
{
    if (!transaction || !transaction->is_open()) {
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 2,
                            "cannot render: the transaction is closed");
        return -1;
    }
    DB::Tag scene;
    const DB::Tag tag = attached(transaction, m_data, &scene);
    if (!tag.is_valid()) {
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 2,
                            "cannot render: the scene data holds no render data");
        return -1;
    }
    {
        // The block closes the edit before the element is opened for reading below, so that the
        // reader sees the updated maps.
        DB::Edit<Render_data_swrc> edit(tag, transaction, DB::JOURNAL_ALL);
        if (edit.get_ptr() && !edit.is_empty_stand_in())
            edit->update(transaction, tag, true, true);
    }
    // A map is built by its first reader: here, before the tiles, rather than in every tile
    // at once. The photon maps go first, as the direct-light map's records read them.
    {
        DB::Access<Render_data_swrc> render_data(tag, transaction);
        if (render_data.get_ptr()) {
            const Map_manager& maps = render_data->get_maps();
            // Opening the access is what matters here; the object is dropped again at once.
            for (const DB::Tag photons : {maps.get_global_photon_map(), maps.get_caustic_photon_map()})
                if (photons.is_valid())
                    DB::Access<PHOTONMAP::Photon_map_element> map(photons, transaction);
            // Frames read the direct-light map only through final gathering.
            const Map_manager::Options& o = maps.get_options();
            // All three conditions must hold: with either type or build_float_a at 0, an invalid
            // tag takes the map's place in the list and the loop skips it.
            const bool direct_light = o.fg.ic.type != 0 && o.dl.type != 0 && o.dl.build_float_a != 0.0f;
            for (const DB::Tag cache : {direct_light ? maps.get_dl_map() : DB::Tag(), maps.get_fg_map(),
                                        maps.get_glossy_map()})
                if (cache.is_valid())
                    DB::Access<ICMAP::IC_map_element> map(cache, transaction);
        }
    }
    // The options are copied out, so that the access to the scene can end before the rendering
    // starts.
    TRAVERSE::Leaf_options options;
    bool progressive = false;
    std::vector<DB::Tag_version> versions;
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, transaction);
        if (traversed.get_ptr() && !traversed.is_empty_stand_in()) {
            options = traversed->m_options;
            progressive = options.progressive.enabled;
            if (progressive) {
                // The versions of the scene, its camera leaf and the camera itself together
                // identify the view. They are gathered only for progressive rendering, the one
                // user of the list.
                versions.push_back(transaction->get_tag_version(scene));
                const DB::Tag leaf = traversed->m_camera;
                if (leaf.is_valid()) {
                    versions.push_back(transaction->get_tag_version(leaf));
                    DB::Access<TRAVERSE::Scene_leaf_camera> camera(leaf, transaction);
                    if (camera.get_ptr() && camera->m_camera.m_tag.is_valid())
                        versions.push_back(transaction->get_tag_version(camera->m_camera.m_tag));
                }
            }
        }
    }
    // A map-only call: the maps are up to date, and no frame is wanted.
    bool maps_only = false;
    // The option must be both present and true. This comes after the maps were built and before
    // the target is touched, so a map-only call works with a null target.
    if (TRAVERSE::get_scene_option(options, "ext_map_update_mode", maps_only) && maps_only)
        return 0;
    if (progressive) {
        const IMAGE::Canvas* canvas = target ? target->get_canvas(0) : nullptr;
        if (!m_progressive)
            m_progressive.reset(new Progressive_context);
        // Without a canvas the size is 0 x 0. A changed size, minimum or block size makes init
        // itself start the image over; the version check below covers changes that init cannot
        // see.
        m_progressive->init(&options, canvas ? canvas->get_size_x() : 0, canvas ? canvas->get_size_y() : 0);
        // Samples of another scene or view would blur into the new one.
        if (versions != m_progressive_versions)
            m_progressive->m_step = 0;
        m_progressive_versions = versions;
        return render_progressive(transaction, m_cache_id, m_progressive.get(), tag, target);
    }
    return render_frame(transaction, scene, tag, target, progress, tonemap);
}

} // namespace SWRC
} // namespace QV
