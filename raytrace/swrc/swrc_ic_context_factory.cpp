/*
 * Builds and pools the render contexts with which map jobs fill irradiance-cache maps. The factory
 * hands out a Base_trace_context, or a DL_trace_context for the direct-light map, and takes it
 * back in release_context. A context owns its frame parameters, its trace context and a
 * Map_lighting. The map to be filled has to be installed with set_ic_map before rays are traced;
 * Map_lighting reads the context's own slot array, so the shading that follows sees it at once.
 * Tracing then fills the map, either through the lookups that shading makes or, for direct light,
 * through a walk that inserts records itself.
 */
#include "raytrace/swrc/swrc_ic_context_factory.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrc/swrc_lighting.h"
#include "raytrace/swrc/swrc_map_manager.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrclib/swrclib_indirect_light.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRC {

namespace {

using SHADER::Spectrum;

// The single-precision 1e36 as far as a map's rays reach.
const double REACH = double(1e36f);
// Marks final-gather rays. Map_gather_point sets it on the rays it sends, and
// Map_lighting::gathers turns away a marked hit, so a gather does not start another one at what it
// meets.
const unsigned FINAL_GATHER_MARK = 524288u;
// A flag of the scene's objects, unlike the ray flag above; the two sets of bits must not be
// mixed.
const std::uint32_t FINAL_GATHER_RECEIVE = 1u << 12;

const unsigned FINAL_GATHER_FLAGS = 1024u | FINAL_GATHER_MARK;

// A gather point whose final-gather rays take the light at what they meet from the
// direct-light map, where one is installed, instead of computing it.
class Map_gather_point : public State_gather_point {
public:
    // The pointers are borrowed, and the state has to outlive this point, which is made for a
    // single lookup. A null direct_light is allowed and selects the base class's tracing.
    Map_gather_point(SWRCLIB::Swrclib_state* state, ICMAP::IC_map* direct_light, const Gather_maps* photons)
        : State_gather_point(state, photons), m_state(state), m_direct_light(direct_light)
    {
    }

    // Returns whether the ray met a surface. The early exits for depth, importance and a failed
    // trace leave radiance and distance as the caller set them.
    bool trace_final_gather(const RDIFF::Ray_diff& ray, float max_distance, Spectrum* radiance,
                            float* distance) override
    {
        if (!m_direct_light)
            return State_gather_point::trace_final_gather(ray, max_distance, radiance, distance);
        SWRCLIB::Swrclib_render_context* render = m_state->get_render_context();
        // With a max_trace_depth of 4, a point at total depth 4 sends no gather rays. The
        // importance test is a negated greater-than, so that a NaN importance stops the ray too.
        if (!render || std::uint32_t(m_state->get_total_depth()) >= render->max_trace_depth ||
            !(m_state->get_importance() > render->min_importance_cutoff))
            return false;
        // A max_distance of zero or less means no limit.
        double far = max_distance > 0.0f ? double(max_distance) : SWRCLIB::NO_HIT_DISTANCE;
        double light_distance = SWRCLIB::NO_HIT_DISTANCE;
        Spectrum light(0.0f);
        const bool light_first =
            render->lighting && render->lighting->visible_light(ray, 0.0, far, &light_distance, &light);
        if (light_first)
            far = std::min(far, light_distance);
        const SWRCLIB::Intersection_state* skip =
            m_state->get_intersection().has_hit() ? &m_state->get_intersection() : nullptr;
        SWRCLIB::Swrclib_state* child = render->trace(ray, SWRCLIB::RAY_TYPE_OCCLUSION, 0.0, far,
                                                      &m_state->get_sampling().get_current(), skip, m_state);
        if (!child)
            return false;
        // The parent's flags are merged in, so marks set further up the path are kept. Flags and
        // importance are set before the miss branch below reads the child's result.
        child->set_extra_ray_flags(child->get_extra_ray_flags() | FINAL_GATHER_FLAGS | m_state->get_extra_ray_flags());
        child->set_importance(m_state->get_importance());
        // Kept in a local because the child is released before the return.
        const bool hit = child->get_intersection().has_hit();
        *distance = hit ? float(child->get_intersection().hit.distance) : (max_distance > 0.0f ? max_distance : 1e36f);
        if (hit) {
            const SHADER::Vector p = child->get_vector3(SHADER::State_sym::POINT);
            const SHADER::Vector n = child->get_vector3(SHADER::State_sym::NORMAL);
            float values[3] = {0.0f, 0.0f, 0.0f};
            // The 1e36 stands where DL_trace_context::record passes a squared reach, so the radius
            // is practically unlimited here. If the map has no answer, radiance keeps the caller's
            // value while the hit is still reported.
            if (m_direct_light->eval(qv::math::Vector<float, 3>(p.x, p.y, p.z), qv::math::Vector<float, 3>(n.x, n.y, n.z),
                                     1e36f, values))
                *radiance = Spectrum(values[0], values[1], values[2]);
        } else if (!light_first) {
            *radiance = child->gather_result_spectrum();
        }
        // Each path that got a child comes through here. A return added between the trace and this
        // line would leave the state unreleased.
        child->release();
        return hit;
    }

private:
    SWRCLIB::Swrclib_state* m_state;
    ICMAP::IC_map* m_direct_light;
};

// The lighting of a map-building context: the frame's lighting, with diffuse interreflection
// looked up in and added to the final-gather map at its slot, its gathers reading the
// direct-light map at theirs.
class Map_lighting : public Swrc_lighting {
public:
    // Keeps the address of the slot array and not copies of its entries, so a later set_ic_map of
    // the owning context is seen by the next lookup. The array has to outlive this object;
    // Base_trace_context holds both.
    Map_lighting(SWRCLIB::Swrclib_render_context* render, std::shared_ptr<const Frame_lights> lights,
                 const Lighting_options& options, float radius_factor, ICMAP::IC_map* const* slots)
        : Swrc_lighting(render, std::move(lights), options), m_render(render), m_radius_factor(radius_factor),
          m_slots(slots)
    {
    }

    // Splits the work: glossy and specular light come from Swrc_lighting with diffuse switched
    // off, diffuse light from the lookup made here. Each output pointer may be null. Without a
    // diffuse request, a map, gather rays or a radius factor, the whole call goes to the base
    // class unchanged.
    void indirect_light(SWRCLIB::Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                        Spectrum* diffuse_out, Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum) override
    {
        // Glossy lookups fill the glossy map at its slot, the one being built.
        ICMAP::IC_map* glossy_map = m_slots[ICMAP::MAP_GLOSSY];
        // The wrapper is rebuilt only when the slot holds another map than last time. The options
        // must get the new pointer in the same step, because reset destroys the wrapper they
        // pointed to.
        if (glossy_map != m_glossy_source) {
            m_glossy_source = glossy_map;
            m_glossy_slot.reset(glossy_map ? new SWRCLIB::Ic_map_slot(glossy_map) : nullptr);
            options.glossy_map = m_glossy_slot.get();
        }
        ICMAP::IC_map* map = m_slots[ICMAP::MAP_FINAL_GATHER];
        if (!diffuse || !map || options.final_gather_rays == 0 || m_radius_factor == 0.0f) {
            Swrc_lighting::indirect_light(state, diffuse, glossy, specular, diffuse_out, glossy_out, specular_out,
                                          sum);
            return;
        }
        Spectrum d(0.0f), g(0.0f), s(0.0f);
        // The sum argument is null because this call lacks the diffuse part; the total is formed
        // at the end from d, g and s.
        Swrc_lighting::indirect_light(state, false, glossy, specular, nullptr, &g, &s, nullptr);
        if (gathers(state)) {
            const SHADER::Brdf_geom* geom = nullptr;
            const SHADER::Brdf_state* bsdf_state = nullptr;
            const SHADER::Brdf* bsdf = state.prepare_brdf(&geom, &bsdf_state);
            // A surface without diffuse reflection gets no lookup, so d stays black and nothing is
            // computed for the map there.
            if (bsdf && (bsdf->get_components(*geom, *bsdf_state) & SHADER::DIFFUSE_REFLECTION) != 0) {
                const SHADER::Vector outgoing = -state.get_vector3(SHADER::State_sym::DIR);
                Spectrum f(1.0f);
                // One evaluation along the shading normal stands for all gather directions; an
                // ideally diffuse surface has the same value in each of them.
                bsdf->eval(*geom, *bsdf_state, outgoing, state.get_vector3(SHADER::State_sym::NORMAL), &f, false,
                           SHADER::DIFFUSE_REFLECTION);
                SWRCLIB::Final_gather_settings settings;
                settings.enabled = true;
                settings.rays = options.final_gather_rays;
                settings.max_distance = options.final_gather_max_distance;
                settings.radius_factor = m_radius_factor;
                Map_gather_point point(&state, m_slots[ICMAP::MAP_DIRECT_LIGHT], &options.gather_maps);
                // The gather point and this wrapper last for one lookup, while the map behind them
                // stays with its owner.
                SWRCLIB::Ic_map_slot slot(map);
                SWRCLIB::diffuse_lookup(point, state.compute_shifted_ray(), f, settings, &slot, &d);
            }
        }
        if (diffuse_out)
            *diffuse_out = d;
        if (glossy_out)
            *glossy_out = g;
        if (specular_out)
            *specular_out = s;
        if (sum)
            *sum = d + g + s;
    }

private:
    // A surface hit of an object that receives final gather, met by a ray that is neither a
    // shadow ray nor a final-gather ray itself.
    bool gathers(const SWRCLIB::Swrclib_state& state) const
    {
        // The ray type is compared in the low eight bits only, hence the mask. A NaN importance
        // fails the last test and gets no gather.
        if (!state.get_intersection().has_hit() || (state.get_extra_ray_flags() & FINAL_GATHER_MARK) != 0 ||
            (state.get_ray_type() & 255u) == SWRCLIB::RAY_TYPE_SHADOW ||
            !(state.get_importance() > m_render->min_importance_cutoff))
            return false;
        // Without a scene access the object flag cannot be read, and the object counts as not
        // receiving.
        const TRAVERSE::Access_scene* scene = m_render->get_scene_access();
        return scene && (scene->get_object_flag(state.get_intersection().get_object_index()) & FINAL_GATHER_RECEIVE);
    }

    SWRCLIB::Swrclib_render_context* m_render;
    float m_radius_factor;
    ICMAP::IC_map* const* m_slots;
    ICMAP::IC_map* m_glossy_source = nullptr;
    std::unique_ptr<SWRCLIB::Ic_map_slot> m_glossy_slot;
};

// A render context of the render data's scene, set up for building maps of one type.
class Base_trace_context : public ICMAP::IC_trace_context {
public:
    // Works in dependent order: the parameters, the trace context that is given a pointer to them,
    // the lights and options, the lighting, and last the remaining shading settings. If the render
    // data is missing it returns early with m_trace null. valid() reports that, and the tracing
    // methods must not be called on such a context.
    Base_trace_context(DB::Transaction* transaction, DB::Tag render_data, std::uint32_t map_type)
        : m_data(render_data, transaction)
    {
        // The array has no initial value of its own, and an empty slot must read as null for the
        // lighting to take its path without a map.
        std::fill(std::begin(m_slots), std::end(m_slots), nullptr);
        if (!m_data.get_ptr())
            return;
        const DB::Tag scene = m_data->get_scene();
        m_params.reset(new Frame_params(transaction, scene));
        m_trace.reset(new Trace_context(transaction, *m_data, m_params.get()));
        SWRCLIB::Swrclib_render_context& shading = m_trace->get_context().get_shading();

        // Ambient-occlusion and image-based-lighting maps see no lights.
        auto lights = std::make_shared<Frame_lights>();
        if (map_type != ICMAP::MAP_AMBIENT_OCCLUSION && map_type != ICMAP::MAP_IMAGE_BASED_LIGHTING)
            collect_frame_lights(transaction, scene, lights.get());
        Lighting_options options;
        options.optimal_light_sampling = mod_swrc ? mod_swrc->use_opt_light_sampling : true;
        // Stays 0 when final gather is off. Map_lighting then leaves diffuse light to the base
        // class, and a glossy build does not open the final-gather map.
        float radius_factor = 0.0f;
        {
            const TRAVERSE::Access_scene traversed(scene, transaction);
            const TRAVERSE::Option_trace& fg = traversed.get_scene().m_options.fg;
            if (fg.mode != 0) {
                // At least one ray and at most 65536: 0.5 gives 1, 100.7 gives 100 and a million
                // gives 65536. NaN fails the comparison and gives 1, so the cast gets only values
                // it can represent.
                options.final_gather_rays = fg.samples >= 1.0f ? std::uint32_t(std::min(fg.samples, 65536.0f)) : 1u;
                options.final_gather_max_distance = fg.falloff_stop > 0.0f ? fg.falloff_stop : 0.0f;
                radius_factor = fg.radius;
            }
            // Glossy interreflection as the frames trace it; the glossy map's own build
            // inserts what its lookups compute.
            const TRAVERSE::Option_trace& glossy = traversed.get_scene().m_options.glossy;
            // The sample count is clamped as above. The radius factor goes into the options, since
            // the glossy lookup is made by the base class and not by Map_lighting.
            if (glossy.mode != 0) {
                options.glossy_rays =
                    glossy.samples >= 1.0f ? std::uint32_t(std::min(glossy.samples, 65536.0f)) : 1u;
                options.glossy_trace_depth = glossy.depth;
                options.glossy_radius_factor = glossy.radius;
            }
        }
        m_radius_factor = radius_factor;
        m_direct_light_radius_factor = m_data->get_maps().get_options().dl.build_float_a;
        // What gathers meet holds the photon maps' light as it does in frames; the photon maps
        // are read here, so their jobs run before the first record.
        if (map_type != ICMAP::MAP_AMBIENT_OCCLUSION && map_type != ICMAP::MAP_IMAGE_BASED_LIGHTING) {
            const Map_manager& maps = m_data->get_maps();
            const Map_manager::Options& o = maps.get_options();
            m_global = open_photon_lookup(maps.get_global_photon_map(), transaction, o.global_photon);
            m_caustic = open_photon_lookup(maps.get_caustic_photon_map(), transaction, o.caustic_photon);
            // The options hold bare pointers. m_global and m_caustic own the lookups and have to
            // stay in place as long as the lighting uses them.
            options.gather_maps.global_photons = m_global.get();
            options.gather_maps.global_radius2 = o.global_photon.radius2;
            options.gather_maps.caustic_photons = m_caustic.get();
            options.gather_maps.caustic_radius2 = o.caustic_photon.radius2;
        }
        // The final-gather map's gathers read the direct-light map where it is offered, as the
        // frames' gathers do; the glossy map's diffuse light reads the final-gather map, with
        // four records to a lookup.
        {
            const Map_manager& maps = m_data->get_maps();
            const Map_manager::Options& o = maps.get_options();
            if (map_type == ICMAP::MAP_FINAL_GATHER && o.dl.type != 0 && o.dl.build_float_a != 0.0f)
                m_read = open_ic_map(maps.get_dl_map(), transaction, o.dl.smoothing);
            if (map_type == ICMAP::MAP_GLOSSY && o.glossy.ic.build_float_a != 0.0f && o.fg.ic.type != 0 &&
                radius_factor != 0.0f)
                m_read = open_ic_map(maps.get_fg_map(), transaction, o.fg.ic.smoothing, 3, 4);
            // A map without records is dropped, not installed. For a final-gather build the
            // direct-light slot then stays null, and the gather rays compute the light instead of
            // asking a map that has none. The index is the kind of the map being read, not of the
            // one being built.
            if (m_read && m_read->record_count() > 0)
                m_slots[map_type == ICMAP::MAP_FINAL_GATHER ? ICMAP::MAP_DIRECT_LIGHT : ICMAP::MAP_FINAL_GATHER] =
                    m_read->map();
            else
                m_read.reset();
        }
        // Image-based light reaches every map but the occlusion map. The direct-light map's
        // walks read the finished visibility map; the visibility map's own build inserts into
        // the map its job puts into slot 3.
        if (map_type != ICMAP::MAP_AMBIENT_OCCLUSION && m_trace->get_ibl()) {
            options.ibl = m_trace->get_ibl();
            options.ibl_as_indirect = m_data->get_maps().get_options().ibl.ibl.irradiance_legacy;
            const ICMAP::IC_options& ibl = m_data->get_maps().get_options().ibl.interpolation;
            m_ibl_radius_factor = ibl.build_float_a;
            if (map_type == ICMAP::MAP_DIRECT_LIGHT && m_ibl_radius_factor != 0.0f) {
                m_ibl_map = open_ic_map(m_data->get_maps().get_ibl_map(), transaction, ibl.smoothing, 1);
                // A map without records would leave the environment black.
                if (m_ibl_map && m_ibl_map->record_count() > 0) {
                    // Wrapper and radius factor are set together, so the factor is given only
                    // where there is a map to use it with.
                    options.ibl_map = m_ibl_map->slot();
                    options.ibl_radius_factor = m_ibl_radius_factor;
                } else {
                    m_ibl_map.reset();
                }
            }
        }
        shading.image_based_lighting = options.ibl != nullptr;
        // Ambient occlusion as the frames ask for it; the occlusion map's own build inserts
        // into the map its job puts into slot 1.
        options.occlusion.take_map_options(m_data->get_maps().get_options().ao);
        // Built only now because it takes the collected options; later changes, as in set_ic_map,
        // go through m_lighting->options. The shading context gets a bare pointer, which the
        // destructor clears before the lighting is destroyed.
        m_lighting.reset(new Map_lighting(&shading, lights, options, radius_factor, m_slots));
        shading.lighting = m_lighting.get();

        shading.environment_function = m_params->m_environment_function;
        shading.set_environment_map(m_params->m_environment_map);
        const SERIAL::Color& top = m_params->m_environment_top_color;
        const SERIAL::Color& bottom = m_params->m_environment_bottom_color;
        shading.background_top = SOFTSHAD::Vector4(top[0], top[1], top[2], top[3]);
        shading.background_bottom = SOFTSHAD::Vector4(bottom[0], bottom[1], bottom[2], bottom[3]);
        shading.max_trace_depth = m_params->m_trace.depth;
        shading.max_reflection_depth = m_params->m_trace.depth_reflect;
        shading.max_refraction_depth = m_params->m_trace.depth_refract;
        shading.min_importance_cutoff = m_params->m_trace.importance_cutoff_min;
        shading.max_importance_cutoff = m_params->m_trace.importance_cutoff_max;
        shading.map_build_kind = map_type;
    }

    // The lighting's blocks come from the render context's pools: it goes first.
    ~Base_trace_context() override
    {
        if (m_trace)
            m_trace->get_context().get_shading().lighting = nullptr;
        m_lighting.reset();
        m_trace.reset();
    }
    Base_trace_context(const Base_trace_context&) = delete;
    Base_trace_context& operator=(const Base_trace_context&) = delete;

    bool valid() const { return m_trace != nullptr; }

    // A null map empties the slot. Occlusion and image-based lighting reach their maps through
    // wrappers in the lighting options, so those are renewed here; the other kinds are taken from
    // the array when the shading or the walk asks for them. The old wrapper is destroyed on the
    // spot, so this must not run while the context is tracing.
    void set_ic_map(unsigned slot, ICMAP::IC_map* map) override
    {
        // Slot numbers come from map jobs that may have crossed the wire.
        if (slot < 1 || slot > ICMAP::MAP_KIND_LAST)
            return;
        m_slots[slot] = map;
        if (slot == ICMAP::MAP_AMBIENT_OCCLUSION && m_lighting && m_lighting->options.occlusion.enabled) {
            m_ao_slot.reset(map ? new SWRCLIB::Ic_map_slot(map) : nullptr);
            m_lighting->options.occlusion.map = m_ao_slot.get();
        }
        if (slot == ICMAP::MAP_IMAGE_BASED_LIGHTING && m_lighting && m_lighting->options.ibl) {
            m_ibl_slot.reset(map ? new SWRCLIB::Ic_map_slot(map) : nullptr);
            Lighting_options& o = m_lighting->options;
            // With null, the options go back to the finished visibility map if the constructor
            // opened one. With neither, the map is null and the radius factor 0, so the two always
            // agree.
            o.ibl_map = m_ibl_slot ? m_ibl_slot.get() : m_ibl_map ? m_ibl_map->slot() : nullptr;
            o.ibl_radius_factor = o.ibl_map ? m_ibl_radius_factor : 0.0f;
        }
    }
    void set_raster_coords(const qv::math::Vector<float, 2>& raster, const qv::math::Vector<float, 2>& dx,
                           const qv::math::Vector<float, 2>& dy) override
    {
        // The values stay in the context until the next call, even through its time in the pool,
        // so they have to be set before the trace they belong to.
        SWRCLIB::Swrclib_render_context& shading = m_trace->get_context().get_shading();
        shading.raster[0] = raster.x;
        shading.raster[1] = raster.y;
        shading.raster_dx[0] = dx.x;
        shading.raster_dx[1] = dx.y;
        shading.raster_dy[0] = dy.x;
        shading.raster_dy[1] = dy.y;
    }
    void trace(const RDIFF::Ray_diff& ray, const SAMP::Sample_context& sample) override
    {
        // No result is returned: the map is filled as a side effect of shading the hits, through
        // the lighting set up in the constructor.
        m_trace->get_context().get_shading().trace_main(ray, SWRCLIB::RAY_TYPE_EYE, 0.0, REACH, &sample, true);
    }
    void trace_through(const RDIFF::Ray_diff& ray, const SAMP::Sample_context& sample) override
    {
        m_trace->get_context().get_shading().trace_through(ray, SWRCLIB::RAY_TYPE_EYE, 0.0, REACH, &sample);
    }

    // Counts indexed by ray type. The pointer leads into the trace context, so the counts have to
    // be read before this object is deleted.
    const std::uint64_t* get_ray_stats() const { return m_trace->get_context().get_shading().ray_count; }

protected:
    SWRCLIB::Swrclib_render_context& shading() { return m_trace->get_context().get_shading(); }
    float radius_factor() const { return m_radius_factor; }
    // Needs a valid context, since the lighting does not exist otherwise.
    const Gather_maps& photon_maps() const { return m_lighting->options.gather_maps; }
    // The direct-light map's records reach by its own factor, not the final gather's.
    float direct_light_radius_factor() const { return m_direct_light_radius_factor; }
    ICMAP::IC_map* slot(unsigned kind) const { return m_slots[kind]; }

private:
    DB::Access<Render_data_swrc> m_data;
    float m_radius_factor = 0.0f;
    float m_direct_light_radius_factor = 0.0f;
    // Declared before m_trace and so destroyed after it, as the trace context was built with a
    // pointer to these parameters.
    std::unique_ptr<Frame_params> m_params;
    // Indexed directly by map kind, hence one entry more than the highest kind; set_ic_map does
    // not accept slot 0. The maps are not owned here.
    ICMAP::IC_map* m_slots[ICMAP::MAP_KIND_LAST + 1];
    std::unique_ptr<PHOTONMAP::Photon_map_lookup> m_global, m_caustic;
    // The visibility map: the one being built at slot 3, or the finished one read.
    float m_ibl_radius_factor = 0.0f;
    std::unique_ptr<SWRCLIB::Ic_map_slot> m_ibl_slot, m_ao_slot;
    std::unique_ptr<Built_ic_map> m_ibl_map;
    // The finished map another map's build reads: the direct-light map for the final-gather
    // map, the final-gather map for the glossy map.
    std::unique_ptr<Built_ic_map> m_read;
    std::unique_ptr<Map_lighting> m_lighting;
    std::unique_ptr<Trace_context> m_trace;
};

// Random eye walks that insert direct-light records at their vertices: the value of a vertex
// is the diffuse direct light there, kept where the map cannot answer yet.
class DL_trace_context : public Base_trace_context {
public:
    using Base_trace_context::Base_trace_context;

    // Each step traces a ray, adds the hit's distance to path_length and lets record store the
    // light there. The walk ends at a miss, a lost roulette or a depth limit. One state is held
    // between steps, because the next direction is sampled from its material. Without a map the
    // walk runs but stores nothing.
    void trace(const RDIFF::Ray_diff& eye, const SAMP::Sample_context& caller) override
    {
        SWRCLIB::Swrclib_render_context& render = shading();
        ICMAP::IC_map* map = slot(ICMAP::MAP_DIRECT_LIGHT);
        // Drawing numbers changes the sample context and the caller's is const, so the walk draws
        // from a copy.
        SAMP::Sample_context sample = caller;
        // The footprint the eye ray's x differential gives a unit of path length.
        const RDIFF::Vector3f d = eye.direction, dd = eye.dx.direction;
        const float c = d.x * dd.x + d.y * dd.y + d.z * dd.z;
        // With unit directions c is a cosine and spread the sine of the same angle. A c of 0.8
        // gives 0.6; after a path of 10 and with a direct-light factor of 2 the reach is 0.6 * 10
        // * 2 = 12. The max keeps the root real when rounding lifts c above 1.
        const float spread = std::sqrt(std::max(0.0f, 1.0f - c * c));
        std::uint32_t remaining = render.max_trace_depth, bounces = 0, reflections = 0, transmissions = 0;
        float path_length = 0.0f;
        RDIFF::Ray_diff ray = eye;
        // The differentials are needed for spread alone; the walk's rays carry zeros, here and
        // after each bounce.
        ray.dx.origin = ray.dx.direction = ray.dy.origin = ray.dy.direction = RDIFF::Vector3f(0, 0, 0);
        SWRCLIB::Swrclib_state* last = nullptr;
        while (remaining > 0) {
            --remaining;
            const double u = sample.sample();
            float p = 1.0f;
            if (bounces > 0) {
                const SHADER::Brdf_geom* geom = nullptr;
                const SHADER::Brdf_state* bsdf_state = nullptr;
                const SHADER::Brdf* bsdf = last->prepare_brdf(&geom, &bsdf_state);
                double xi[3] = {sample.sample(), sample.sample(), sample.sample()};
                SHADER::Vector out(0.0f);
                Spectrum w(1.0f);
                float pdf = 0.0f;
                const SHADER::Vector wo = -SHADER::Vector(ray.direction.x, ray.direction.y, ray.direction.z);
                const unsigned event = bsdf ? bsdf->sample(*geom, *bsdf_state, wo, &out, xi, &w, &pdf, true, 0x777) : 0;
                // Only specular events count towards the reflection and transmission limits; other
                // bounces use up the total depth alone.
                if (event == SHADER::SPECULAR_REFLECTION)
                    ++reflections;
                if (event == SHADER::SPECULAR_TRANSMISSION)
                    ++transmissions;
                // Roulette on the largest component of the sample weight, cut to 1: a weight of
                // (0.2, 0.5, 0.1) goes on while u is below 0.5. Event 0, also the result of a
                // missing material, ends the walk. The weight is not carried along, because a
                // record holds the light at its own vertex and not what reaches the eye.
                p = std::min(1.0f, std::max(w[0], std::max(w[1], w[2])));
                if (event == 0 || !(u < double(p)))
                    break;
                // The shifted ray supplies the starting point; its direction is replaced by the
                // sampled one.
                ray = last->compute_shifted_ray();
                ray.direction = RDIFF::Vector3f(out.x, out.y, out.z);
                ray.dx.origin = ray.dx.direction = ray.dy.origin = ray.dy.direction = RDIFF::Vector3f(0, 0, 0);
            }
            ++bounces;
            // The previous state may be released only after this call, as the trace is given a
            // pointer to its intersection.
            SWRCLIB::Swrclib_state* next =
                render.trace(ray, SWRCLIB::RAY_TYPE_EYE, 0.0, REACH, &sample, last ? &last->get_intersection() : nullptr,
                             nullptr);
            if (last)
                last->release();
            last = next;
            // A state without a hit still has to be released, which happens after the loop as for
            // the other exits.
            if (!last || !last->get_intersection().has_hit())
                break;
            path_length += float(last->get_intersection().hit.distance);
            if (map)
                record(*last, ray, spread * path_length * direct_light_radius_factor(), map);
            if (bounces >= render.max_trace_depth || reflections >= render.max_reflection_depth ||
                transmissions >= render.max_refraction_depth)
                break;
        }
        if (last)
            last->release();
    }
    // This context makes its records in trace alone.
    void trace_through(const RDIFF::Ray_diff&, const SAMP::Sample_context&) override {}

private:
    Spectrum photons(SWRCLIB::Swrclib_state& state) { return photon_maps_light(state, photon_maps()); }

    // Stores one record unless the map already answers at this point. The light is computed only
    // after the lookup has failed, which spares the cost where records are dense.
    void record(SWRCLIB::Swrclib_state& state, const RDIFF::Ray_diff& ray, float reach, ICMAP::IC_map* map)
    {
        // The reach is zero when the spread or the direct-light factor is; the negated test
        // catches NaN as well.
        if (!(reach > 0.0f))
            return;
        const SHADER::Vector p = state.get_vector3(SHADER::State_sym::POINT);
        const SHADER::Vector n = state.get_vector3(SHADER::State_sym::NORMAL);
        State_gather_point point(&state);
        const float h = point.occlusion_distance(state.compute_shifted_ray(), reach);
        // A near obstacle shortens the record's reach: a reach of 12 with an occlusion distance of
        // 3 gives 3.
        const float r = std::min(reach, h);
        const qv::math::Vector<float, 3> P(p.x, p.y, p.z), N(n.x, n.y, n.z);
        float values[3] = {0.0f, 0.0f, 0.0f};
        // The lookup is given the squared radius, 9 for an r of 3, while the insertion below is
        // given r itself.
        if (map->eval(P, N, r * r, values))
            return;
        Spectrum diffuse(0.0f);
        // Only diffuse light is asked for, since a record's single colour has to suit each viewing
        // direction.
        state.direct_light(true, false, false, &diffuse, nullptr, nullptr, nullptr);
        // The light of longer paths, as final-gather rays add it where no map stands in.
        diffuse += photons(state);
        const float value[3] = {diffuse[0], diffuse[1], diffuse[2]};
        // The record's reach is a distance, as every other insertion's is.
        map->insert(P, N, r, 0.3f, value);
        (void)ray;
    }

};

} // namespace

// The fallback is an empty string and not null, so the result can go straight into a %s.
const char* map_type_name(std::uint32_t map_type)
{
    switch (map_type) {
    case ICMAP::MAP_AMBIENT_OCCLUSION:
        return "ao";
    case ICMAP::MAP_FINAL_GATHER:
        return "fg";
    case ICMAP::MAP_IMAGE_BASED_LIGHTING:
        return "ibl";
    case ICMAP::MAP_DIRECT_LIGHT:
        return "dl";
    case ICMAP::MAP_GLOSSY:
        return "glossy";
    default:
        return "";
    }
}

IC_context_factory::IC_context_factory(DB::Tag render_data, std::uint32_t map_type)
    : m_render_data(render_data), m_map_type(map_type)
{
}

// Deletes only what lies in the pool, so contexts handed out must be released first. The lock is
// not taken, and no other thread may still be using the factory. Counts are added up over all
// pooled contexts, so two with 100 and 250 eye rays are logged as 350.
IC_context_factory::~IC_context_factory()
{
    static const std::uint32_t TYPES[6] = {SWRCLIB::RAY_TYPE_EYE,       SWRCLIB::RAY_TYPE_TRANSPARENT,
                                           SWRCLIB::RAY_TYPE_SHADOW,    SWRCLIB::RAY_TYPE_OCCLUSION,
                                           SWRCLIB::RAY_TYPE_REFLECT,   SWRCLIB::RAY_TYPE_REFRACT};
    std::uint64_t sums[6] = {0, 0, 0, 0, 0, 0};
    while (!m_pool.empty()) {
        ICMAP::IC_trace_context* context = m_pool.back();
        m_pool.pop_back();
        // The pool holds the interface type, and only this file's contexts have counts; others
        // would just be deleted. The counts have to be read before the delete.
        if (auto* base = dynamic_cast<Base_trace_context*>(context))
            for (int k = 0; k < 6; ++k)
                sums[k] += base->get_ray_stats()[TYPES[k]];
        delete context;
    }
    // The order must match TYPES, because both arrays are indexed by the same k.
    static const char* const LINES[6] = {"  eye         rays : %llu", "  transparent rays : %llu",
                                         "  shadow      rays : %llu", "  occlusion   rays : %llu",
                                         "  reflection  rays : %llu", "  refraction  rays : %llu"};
    if (LOG::mod_log)
        for (int k = 0; k < 6; ++k)
            LOG::mod_log->vstat(SYSTEM::M_SWRC, LOG::ILogger::REND, LINES[k], (unsigned long long)sums[k]);
}

// Writes the tag and then the type, the order deserialize reads them in. Pooled contexts are not
// written.
const SERIAL::Serializable* IC_context_factory::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_render_data);
    serializer->write(static_cast<SERIAL::u32>(m_map_type));
    return this + 1;
}

SERIAL::Serializable* IC_context_factory::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 type = 0;
    deserializer->read(&m_render_data);
    deserializer->read(&type);
    // Types index the slot array later, so 0 or anything above MAP_KIND_LAST fails the stream
    // here.
    if (deserializer->is_valid() && (type < 1 || type > ICMAP::MAP_KIND_LAST))
        deserializer->fail("trace-context factory of map type %u", unsigned(type));
    // After a failure the object gets the constructor's default map type and an empty tag, not
    // half-read values.
    if (!deserializer->is_valid()) {
        m_render_data = DB::Tag();
        type = ICMAP::MAP_FINAL_GATHER;
    }
    m_map_type = type;
    return this + 1;
}

ICMAP::IC_context_factory* IC_context_factory::copy() const
{
    return new IC_context_factory(m_render_data, m_map_type);
}

// A pooled context keeps the transaction it was built with; the argument matters only for a new
// one. The lock is held while a context is built, so workers asking at the same time build one
// after another, and the building must not call back into this factory, as the mutex is not
// recursive.
ICMAP::IC_trace_context* IC_context_factory::get_context(DB::Transaction* transaction) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_pool.empty()) {
        ICMAP::IC_trace_context* context = m_pool.back();
        m_pool.pop_back();
        return context;
    }
    // Direct light needs its own walk; the other kinds are filled by ordinary shading.
    std::unique_ptr<Base_trace_context> made(m_map_type == ICMAP::MAP_DIRECT_LIGHT
                                                 ? new DL_trace_context(transaction, m_render_data, m_map_type)
                                                 : new Base_trace_context(transaction, m_render_data, m_map_type));
    // The unusable context is destroyed by its unique_ptr and does not reach the pool. The caller
    // has to handle the null.
    if (!made->valid()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 40,
                                "no render data under tag %u to build a %s map with", m_render_data.get_uint(),
                                map_type_name(m_map_type));
        return nullptr;
    }
    return made.release();
}

// The factory takes the context over again and may hand it to another thread at once, so the
// caller must not touch it afterwards. Null is ignored.
void IC_context_factory::release_context(ICMAP::IC_trace_context* context) const
{
    if (!context)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_pool.push_back(context);
}

const char* IC_context_factory::get_name() const
{
    return map_type_name(m_map_type);
}

void register_factory_class(SERIAL::Deserialization_manager* manager)
{
    if (manager)
        manager->register_class(IC_context_factory::CLASS_ID, &IC_context_factory::factory);
}

} // namespace SWRC
} // namespace QV
