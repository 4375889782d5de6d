/*
 * Presents a stored render data as the scene that photon map jobs emit into and trace. The scene
 * object turns the collected light records into photon lights once, on construction, and serves as
 * its own allocator of trace contexts. Each context bundles an intersector, a shading context and
 * a surface source over the same scene. A photon's hit stays in the context's intersector, and the
 * surface source shades from that record, so a surface must be asked for after its trace and
 * before the next one.
 */
#include "raytrace/swrc/swrc_photon_scene.h"

#include "db/core/access.h"
#include "raytrace/ptlib/ptlib_intersector.h"
#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrclib/swrclib_intersection_context.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"

#include <mutex>
#include <vector>

namespace QV {
namespace SWRC {

namespace {

using namespace PHOTONMAP;

// The shading state of the last surface a photon met, kept until the next one: its BSDF
// state lives in it.
class Render_surfaces : public Photon_surface_source {
public:
    Render_surfaces(SWRCLIB::Swrclib_render_context& render, PTLIB::Scene_intersector& intersector)
        : m_render(render), m_intersector(intersector)
    {
    }
    ~Render_surfaces() override { release(); }
    Render_surfaces(const Render_surfaces&) = delete;
    Render_surfaces& operator=(const Render_surfaces&) = delete;

    // Ignores both the intersection and the ray it is passed and reads the hit record of the
    // intersector it was built with. It returns false without touching *out when there is no hit,
    // no shading state or an incomplete BSDF.
    bool surface(const PTLIB::Intersection&, const RDIFF::Ray&, Photon_surface* out) override
    {
        // From here on the bsdf and state pointers given out by the previous call are no longer
        // valid.
        release();
        const SWRCLIB::Intersection_state& hit = m_intersector.get_record();
        if (!hit.has_hit())
            return false;
        m_state = m_render.shade(hit, SWRCLIB::RAY_TYPE_REFLECT, nullptr);
        if (!m_state)
            return false;
        const SHADER::Brdf_geom* geom = nullptr;
        const SHADER::Brdf_state* state = nullptr;
        const SHADER::Brdf* bsdf = m_state->prepare_brdf(&geom, &state);
        // The state is kept even on this failure; the next call or the destructor releases it.
        if (!bsdf || !geom || !state)
            return false;
        out->bsdf = bsdf;
        // The geometry is copied, while bsdf and state stay borrowed from m_state.
        out->geom = *geom;
        out->state = state;
        const TRAVERSE::Access_scene* scene = m_render.get_scene_access();
        out->object_flags = scene ? scene->get_object_flag(hit.get_object_index()) : 0;
        return true;
    }

private:
    void release()
    {
        if (m_state)
            m_state->release();
        // Nulling the pointer keeps the destructor from releasing a state a second time.
        m_state = nullptr;
    }

    SWRCLIB::Swrclib_render_context& m_render;
    PTLIB::Scene_intersector& m_intersector;
    SWRCLIB::Swrclib_state* m_state = nullptr;
};

class Render_context : public Photon_trace_context {
public:
    Render_context(DB::Transaction* transaction, DB::Tag scene, const SWRCLIB::Intersection_context& context)
        : m_scene_intersector(transaction, scene, context), m_intersector(m_scene_intersector.get_sources()),
          m_render(transaction, scene, &m_scene_intersector), m_surfaces(m_render, m_intersector)
    {
    }
    SWRCLIB::Swrclib_context& get_context() override { return m_render; }
    PTLIB::Intersector& get_intersector() override { return m_intersector; }
    Photon_surface_source& get_surfaces() override { return m_surfaces; }

private:
    // The order of these members matters: each is built from those above it. Destruction runs in
    // reverse, so m_surfaces releases its last shading state while m_render still exists.
    SWRCLIB::Scene_intersector m_scene_intersector;
    PTLIB::Scene_intersector m_intersector;
    SWRCLIB::Swrclib_render_context m_render;
    Render_surfaces m_surfaces;
};

class Render_photon_scene : public Photon_scene, public Photon_context_allocator {
public:
    Render_photon_scene(DB::Transaction* transaction, DB::Tag render_data)
        : m_transaction(transaction), m_render_data(render_data, transaction)
    {
        // Without render data the scene stays empty and valid() is false; the factory function
        // then discards it.
        if (!m_render_data.get_ptr())
            return;
        const DB::Tag scene = m_render_data->get_scene();
        SWRC::collect_lights(transaction, scene, &m_records);
        m_lights.reserve(m_records.size());
        for (const SWRC::Swrc_light& record : m_records) {
            // Environment lights emit no photons here, so an index into m_lights need not match
            // one into m_records.
            if (record.environment)
                continue;
            Photon_light light;
            // Borrowed from the record, which is why m_records is kept as a member for as long as
            // m_lights. An infinite or planar light may go on with a null source.
            light.source = record.source.get();
            light.infinite = record.type == SWRC::SWRC_INFINITE || record.type == SWRC::SWRC_PLANAR;
            // Point and spot lights are sampled from their records when shading; photons
            // leave through an emission distribution, which a light-source object carries.
            if (!light.source && !light.infinite) {
                SWRCLIGHT::Light_desc desc;
                desc.shape = SWRCLIGHT::SHAPE_POINT;
                // Any type but SWRC_SPOT that reaches this point emits as a point light.
                desc.emission = record.type == SWRC::SWRC_SPOT ? SWRCLIGHT::EMIT_SPOT : SWRCLIGHT::EMIT_POINT;
                desc.spread_cos = record.spread;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        desc.transform[r * 4 + c] = record.light_to_world(std::size_t(r), std::size_t(c));
                desc.colour = SWRC::light_colour(transaction, scene, record);
                m_made.push_back(SWRCLIGHT::Light::make_light(desc));
                // m_made owns the new light through a pointer, so the address taken here still
                // holds when the vector grows.
                light.source = m_made.back().get();
            }
            light.gi_photons_store = record.gi_photons_store;
            light.gi_photons_emit = record.gi_photons_emit;
            light.c_photons_store = record.c_photons_store;
            light.c_photons_emit = record.c_photons_emit;
            m_lights.push_back(light);
        }
    }

    bool valid() const { return m_render_data.get_ptr() != nullptr; }
    const std::vector<Photon_light>& get_lights() const override { return m_lights; }
    Photon_context_allocator& get_contexts() override { return *this; }

    // The caller gives the context back through destroy(). It is built on the render data's
    // intersection context, so this scene, which holds the access to that data, should outlive it.
    // The render data is not tested here, so valid() must hold.
    Photon_trace_context* alloc() override
    {
        return new Render_context(m_transaction, m_render_data->get_scene(), m_render_data->get_intersection_context());
    }
    void destroy(Photon_trace_context* context) override { delete context; }

private:
    DB::Transaction* m_transaction;
    DB::Access<SWRC::Render_data_swrc> m_render_data;
    SWRC::Swrc_light_vector m_records;
    std::vector<std::unique_ptr<SWRCLIGHT::Light>> m_made;
    std::vector<Photon_light> m_lights;
};

} // namespace

// Returns null when the tag gives no render data. Otherwise the caller owns the scene, which keeps
// the transaction pointer for later allocations, so the transaction must outlast it.
std::unique_ptr<PHOTONMAP::Photon_scene> make_render_photon_scene(DB::Transaction* transaction, DB::Tag render_data)
{
    std::unique_ptr<Render_photon_scene> scene(new Render_photon_scene(transaction, render_data));
    if (!scene->valid())
        return nullptr;
    return std::unique_ptr<PHOTONMAP::Photon_scene>(scene.release());
}

} // namespace SWRC
} // namespace QV
