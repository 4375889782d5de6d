/*
 * Gathers the lights of a traversed scene into the records that shading samples from.
 * Swrc_lights_job runs collect_lights and returns the list in a Swrc_lights_element, which can be
 * copied and sent over the wire. Each enabled light leaf becomes one record: its fields are
 * filled, its frame and type settled, and then a replaceable maker builds its sampling source. An
 * environment record may follow, and at the end visible area lights are moved to the front. Copies
 * and the wire format carry the plain fields but not the sources.
 */
#include "raytrace/swrc/swrc_light.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace QV {
namespace SWRC {

namespace {

const std::uint32_t DISABLE_BIT = 1u << 0;
const std::uint32_t VISIBLE_BIT = 1u << 1;
const std::uint32_t SHADOW_CAST_BIT = 1u << 8;
// The index of the light shaders in a leaf's table of functions.
const unsigned LIGHT_SHADER_KIND = 7;

// The bytes one record takes on the wire: six words, eleven floats (3 sizes, 2 vectors),
// three bools, two 4 x 4 double matrices and five more words.
const std::uint64_t RECORD_WIRE_BYTES = 4 * 6 + 4 * 9 + 3 + 2 * 16 * 8 + 4 * 5;

// The first form began with the record count. Later forms begin with a word no count can be
// (a list that long could not be stored), then their number; form 2 adds the light leaf
// behind each record.
const std::uint32_t FORM_MARK = 0xFFFFFFFFu;
const std::uint32_t LEAF_FORM = 2;

// The format must take the count first and then an int; it arrives as a variable, so a mismatch is
// easy to overlook.
void log_debug(const char* format, std::size_t found, std::uint32_t visible)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND, format, found, int(visible));
}

void warn(int number, const char* format, std::uint32_t value)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, number, format, int(value));
}

// Lights at infinity travel along their direction; area lights get the source of their shape,
// sized and placed as the record says and sending the light's colour; point and spot lights
// are sampled from their records alone.
std::unique_ptr<SWRCLIGHT::Light> scene_sources(DB::Transaction* transaction, DB::Tag scene, std::uint32_t,
                                                const Swrc_light& record)
{
    // Null is a normal result for a point or spot light without a shape. For a light with a shape
    // it means failure, and collect_lights then takes the shape away.
    if (record.area_shape == AREA_NONE) {
        if (record.type != SWRC_INFINITE && record.type != SWRC_PLANAR)
            return nullptr;
        SHADER::Vector travel(record.direction.x, record.direction.y, record.direction.z);
        return std::unique_ptr<SWRCLIGHT::Light>(new SWRCLIGHT::Infinite_light(travel));
    }
    SWRCLIGHT::Light_desc desc;
    switch (record.area_shape) {
    case AREA_RECTANGLE:
        desc.shape = SWRCLIGHT::SHAPE_RECTANGLE;
        break;
    case AREA_DISC:
        desc.shape = SWRCLIGHT::SHAPE_DISC;
        break;
    case AREA_SPHERE:
        desc.shape = SWRCLIGHT::SHAPE_SPHERE;
        break;
    case AREA_CYLINDER:
        desc.shape = SWRCLIGHT::SHAPE_CYLINDER;
        break;
    default:
        return nullptr;
    }
    // Only spot lights keep a cone; whatever other type arrives with a shape emits as a plain
    // area.
    desc.emission = record.type == SWRC_SPOT ? SWRCLIGHT::EMIT_SPOT : SWRCLIGHT::EMIT_AREA;
    desc.spread_cos = record.spread;
    desc.radius = record.area_radius;
    desc.size_x = record.area_size_x;
    desc.size_y = record.area_size_y;
    // Row by row, so element (3, 1) lands at index 13 and the translation, held in row 3, at 12 to
    // 14.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            desc.transform[r * 4 + c] = record.light_to_world(std::size_t(r), std::size_t(c));
    // The colour is fixed in the source when it is made, so a changed shader parameter needs a new
    // collection.
    desc.colour = light_colour(transaction, scene, record);
    return SWRCLIGHT::Light::make_light(desc);
}

// Atomic because the maker can be replaced while another thread starts a collection.
std::atomic<Light_source_maker> s_maker{&scene_sources};

// The order of these writes is the wire format, and read_record has to follow it exactly. A new
// field also changes RECORD_WIRE_BYTES and calls for a new form number. The leaf index is written
// by serialize, since the first form lacks it.
void write_record(SERIAL::Serializer* out, const Swrc_light& l)
{
    out->write(SERIAL::u32(l.shader_function.m_assembly));
    out->write(SERIAL::u32(l.shader_function.m_index));
    out->write(SERIAL::u32(l.type));
    out->write(l.distance_limit);
    out->write(l.spread);
    out->write(SERIAL::u32(l.area_shape));
    out->write(l.area_radius);
    out->write(l.area_size_x);
    out->write(l.area_size_y);
    out->write(l.position);
    out->write(l.direction);
    out->write(l.shadow);
    out->write(SERIAL::u32(l.area_samples));
    out->write(l.world_to_light);
    out->write(l.light_to_world);
    out->write(l.visible_area_light);
    out->write(l.environment);
    out->write(SERIAL::u32(l.gi_photons_store));
    out->write(SERIAL::u32(l.gi_photons_emit));
    out->write(SERIAL::u32(l.c_photons_store));
    out->write(SERIAL::u32(l.c_photons_emit));
}

void read_record(SERIAL::Deserializer* in, Swrc_light* l)
{
    // The two words are read into locals first, because the shader's id is built from both at
    // once.
    SERIAL::u32 assembly = 0, index = 0;
    in->read(&assembly);
    in->read(&index);
    l->shader_function = TRAVERSE::Leaf_id(assembly, index);
    in->read(&l->type);
    in->read(&l->distance_limit);
    in->read(&l->spread);
    in->read(&l->area_shape);
    in->read(&l->area_radius);
    in->read(&l->area_size_x);
    in->read(&l->area_size_y);
    in->read(&l->position);
    in->read(&l->direction);
    in->read(&l->shadow);
    in->read(&l->area_samples);
    in->read(&l->world_to_light);
    in->read(&l->light_to_world);
    in->read(&l->visible_area_light);
    in->read(&l->environment);
    in->read(&l->gi_photons_store);
    in->read(&l->gi_photons_emit);
    in->read(&l->c_photons_store);
    in->read(&l->c_photons_emit);
}

} // namespace

// Lists the fields by hand, leaving out the source, so a field added to the record has to be added
// here too.
Swrc_light Swrc_light::copy_fields() const
{
    Swrc_light c;
    c.shader_function = shader_function;
    c.type = type;
    c.distance_limit = distance_limit;
    c.spread = spread;
    c.area_shape = area_shape;
    c.position = position;
    c.direction = direction;
    c.shadow = shadow;
    c.area_radius = area_radius;
    c.area_size_x = area_size_x;
    c.area_size_y = area_size_y;
    c.area_samples = area_samples;
    c.world_to_light = world_to_light;
    c.light_to_world = light_to_world;
    c.visible_area_light = visible_area_light;
    c.environment = environment;
    c.gi_photons_store = gi_photons_store;
    c.gi_photons_emit = gi_photons_emit;
    c.c_photons_store = c_photons_store;
    c.c_photons_emit = c_photons_emit;
    c.leaf_index = leaf_index;
    return c;
}

// ---- Swrc_lights_element

Swrc_lights_element::Swrc_lights_element(const Swrc_lights_element& other)
    : SCENE::Scene_element<Swrc_lights_element, SCENE::make_class_id('=', 'S', 'L', 'G')>(other)
{
    m_lights.reserve(other.m_lights.size());
    for (const Swrc_light& l : other.m_lights)
        m_lights.push_back(l.copy_fields());
}

size_t Swrc_lights_element::get_size() const
{
    // Counts the reserved room, not only the records in use; memory held by the sources is not
    // included.
    return sizeof(*this) + m_lights.capacity() * sizeof(Swrc_light);
}

const SERIAL::Serializable* Swrc_lights_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(SERIAL::u32(FORM_MARK));
    serializer->write(SERIAL::u32(LEAF_FORM));
    serializer->write(SERIAL::u32(m_lights.size()));
    for (const Swrc_light& l : m_lights) {
        write_record(serializer, l);
        serializer->write(SERIAL::u32(l.leaf_index));
    }
    return this + 1;
}

// Reads both forms. The first word is either the mark or, in the first form, the record count
// itself. On failure the list is left empty.
SERIAL::Serializable* Swrc_lights_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    m_lights.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    bool with_leaves = false;
    if (count == FORM_MARK) {
        SERIAL::u32 form = 0;
        deserializer->read(&form);
        // Any marked form other than 2 is refused, since the length of its records is unknown.
        if (deserializer->is_valid() && form != LEAF_FORM) {
            deserializer->fail("light list of form %u, newer than this reader (%u)", unsigned(form),
                               unsigned(LEAF_FORM));
            return this + 1;
        }
        with_leaves = true;
        deserializer->read(&count);
    }
    // That is 339 bytes for a record of the first form and 343 with the leaf index. The count is
    // checked against this size before reserve allocates room for it.
    const std::uint64_t record_bytes = RECORD_WIRE_BYTES + (with_leaves ? 4 : 0);
    if (!deserializer->check_count(count, record_bytes, "light records"))
        return this + 1;
    m_lights.reserve(count);
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        Swrc_light l;
        read_record(deserializer, &l);
        if (with_leaves)
            deserializer->read(&l.leaf_index);
        m_lights.push_back(std::move(l));
    }
    // Drops the records read before the failure, so that no one gets a partial list.
    if (!deserializer->is_valid())
        m_lights.clear();
    return this + 1;
}

// ---- the steps of the collection

std::uint32_t area_sample_count(std::uint32_t area_shape, float area_samples)
{
    if (area_shape == AREA_NONE)
        return 1;
    // Truncated; NaN, negative and huge counts are no usable sample budget.
    if (!(area_samples >= 1.0f))
        return 1;
    // 4294967040 is the largest float below 2^32 and equals 0xFFFFFF00. Converting anything larger
    // to 32 bits would be undefined.
    if (area_samples >= 4294967040.0f)
        return 0xFFFFFF00u;
    return std::uint32_t(area_samples);
}

float distance_limit_from(float element_distance)
{
    // Zero, negative and NaN distances all mean no limit.
    return element_distance > 0.0f ? element_distance : NO_DISTANCE_LIMIT;
}

// Needs type and light_to_world to be set. Matrices act on row vectors, so the position is row 3.
// Types above SWRC_PLANAR get a zero direction.
void set_frame(Swrc_light* light)
{
    const Matrix4d& m = light->light_to_world;
    light->position = Vector3f(float(m(3, 0)), float(m(3, 1)), float(m(3, 2)));
    if (light->type > SWRC_PLANAR) {
        light->direction = Vector3f();
        return;
    }
    // (0, 0, -1) as a row vector through the 3 x 3 part.
    Vector3f d(float(-m(2, 0)), float(-m(2, 1)), float(-m(2, 2)));
    // Takes out scaling: a third row of (0, 0, 2) gives (0, 0, -2) and then (0, 0, -1).
    d.normalize();
    light->direction = d;
}

// Only point and spot lights may have a shape. An infinite light with a disc becomes a point light
// with that disc, which scene_sources gives area emission. It has to run before the maker, which
// goes by the type.
void fix_area_type(Swrc_light* light)
{
    if (light->area_shape != AREA_NONE && light->type != SWRC_POINT && light->type != SWRC_SPOT) {
        warn(1, "unsupported area light type %d", light->type);
        light->type = SWRC_POINT;
    }
}

// Leaves the record untouched and returns false when the mode is 0, the legacy irradiance is
// chosen or the samples are below 1 or NaN. Otherwise the count is truncated, 16.7 to 16, under
// the same upper bound as area samples.
bool make_environment_light(std::int32_t ibl_mode, float ibl_samples, bool ibl_irradiance_legacy, Swrc_light* light)
{
    if (ibl_mode == 0 || ibl_irradiance_legacy || !(ibl_samples >= 1.0f))
        return false;
    *light = Swrc_light();
    light->type = SWRC_INFINITE;
    light->area_shape = AREA_NONE;
    light->environment = true;
    light->area_samples = ibl_samples >= 4294967040.0f ? 0xFFFFFF00u : std::uint32_t(ibl_samples);
    return true;
}

// Moves visible area lights to the front by swapping and returns their number. They keep their
// order, the others may not: with b and d visible, A b C d becomes b d C A. A record's place
// therefore says nothing about its leaf; leaf_index does.
std::uint32_t visible_area_lights_first(Swrc_light_vector* lights)
{
    std::uint32_t visible = 0;
    for (const Swrc_light& l : *lights)
        visible += l.visible_area_light ? 1 : 0;
    std::size_t front = 0;
    while (front < lights->size() && (*lights)[front].visible_area_light)
        ++front;
    for (std::size_t i = front + 1; i < lights->size(); ++i) {
        if ((*lights)[i].visible_area_light) {
            std::swap((*lights)[i], (*lights)[front]);
            ++front;
        }
    }
    return visible;
}

// White unless the light's shader gives a colour, which is then scaled by its intensity: (1, 0.5,
// 0) at 200 gives (200, 100, 0). The fourth component is ignored.
SHADER::Spectrum light_colour(DB::Transaction* transaction, DB::Tag scene, const Swrc_light& record)
{
    SHADER::Spectrum colour(1.0f);
    if (!record.has_shader() || !transaction)
        return colour;
    const TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Leaf_func* function = access.function_ptr(record.shader_function);
    if (!function)
        return colour;
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The parameter may be declared as either type, so the second is tried when the first does not
    // match.
    if (SWRCLIB::copy_input_parameter(function, "color", int(SOFTSHAD::Type_code::COLOR), rgba) ||
        SWRCLIB::copy_input_parameter(function, "color", int(SOFTSHAD::Type_code::SPECTRUM), rgba))
        colour = SHADER::Spectrum(rgba[0], rgba[1], rgba[2]);
    float intensity = 1.0f;
    if (SWRCLIB::copy_input_parameter(function, "intensity", int(SOFTSHAD::Type_code::SCALAR), &intensity))
        colour = colour * intensity;
    // An infinite or NaN colour would spread through each sum it enters, so it is replaced by
    // black.
    const bool finite = std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]);
    return finite ? colour : SHADER::Spectrum(0.0f);
}

// Null brings back the built-in maker. Collections already running keep the one they read at their
// start.
void set_light_source_maker(Light_source_maker maker)
{
    s_maker.store(maker ? maker : &scene_sources);
}

Light_source_maker get_light_source_maker()
{
    return s_maker.load();
}

void collect_lights(DB::Transaction* transaction, DB::Tag scene_tag, Swrc_light_vector* lights)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND, "collecting light sources...");
    TRAVERSE::Access_scene scene(scene_tag, transaction);
    const TRAVERSE::Scene& traversed = scene.get_scene();
    const TRAVERSE::Leaf_options& options = traversed.m_options;
    const std::uint64_t count = scene.nr_of_lights();
    lights->clear();
    // The reservation is capped at 1048576 records, beyond which the vector grows by itself; the
    // extra one is for the environment light.
    lights->reserve(std::size_t(std::min<std::uint64_t>(count, 1u << 20)) + 1);
    const Light_source_maker maker = get_light_source_maker();
    std::uint32_t visible = 0;
    for (std::uint64_t i = 0; i < count && i < 0xFFFFFFFFu; ++i) {
        const TRAVERSE::Leaf_light* leaf =
            scene.get_light(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        if (!leaf)
            continue;
        const std::uint32_t effective =
            TRAVERSE::inherited_flags(options.flag_values, options.flag_override, nullptr, *leaf);
        // A disable bit in the scene options, the leaf or the inherited result is enough, so an
        // override cannot switch a disabled light back on.
        if (((options.flag_values | leaf->m_flags | effective) & DISABLE_BIT) != 0)
            continue;
        DB::Access<LIGHT::Light> element(leaf->m_tag, transaction);
        const LIGHT::Light* source_element = element.get_ptr();
        if (!source_element)
            continue;
        Swrc_light l;
        l.leaf_index = std::uint32_t(i);
        const std::vector<std::uint32_t>& shaders = leaf->m_materials.m_functions[LIGHT_SHADER_KIND];
        // An index of 0 means no shader, and light_colour then answers white.
        if (!shaders.empty() && shaders[0] != 0)
            l.shader_function = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, shaders[0]);
        l.shadow = (effective & SHADOW_CAST_BIT) != 0;
        l.type = std::uint32_t(source_element->get_type());
        l.spread = source_element->get_spread();
        l.distance_limit = distance_limit_from(source_element->get_distance());
        l.gi_photons_store = leaf->m_gi_photons_store;
        l.gi_photons_emit = leaf->m_gi_photons_emit;
        l.c_photons_store = leaf->m_c_photons_store;
        l.c_photons_emit = leaf->m_c_photons_emit;
        l.light_to_world = leaf->m_obj2world;
        l.world_to_light = leaf->m_world2obj;
        l.area_shape = std::uint32_t(source_element->get_area_shape());
        l.area_radius = source_element->get_area_radius();
        l.area_size_x = source_element->get_area_size_x();
        l.area_size_y = source_element->get_area_size_y();
        l.area_samples = area_sample_count(l.area_shape, leaf->m_area_samples);
        // The frame follows the type the element declares, before fix_area_type can change it. The
        // maker comes after both, since it reads the finished direction, type and sizes.
        set_frame(&l);
        fix_area_type(&l);
        l.source = maker(transaction, scene_tag, std::uint32_t(i), l);
        // A light whose shape has no source goes on without a shape and with one sample. This has
        // to come before the visibility test, which only a light with a shape can pass.
        if (!l.source && l.area_shape != AREA_NONE) {
            warn(2, "could not create sampler for unsupported light type %d", l.type);
            l.area_shape = AREA_NONE;
            l.area_samples = 1;
        }
        if (l.area_shape != AREA_NONE && (effective & VISIBLE_BIT) != 0) {
            l.visible_area_light = true;
            ++visible;
        }
        lights->push_back(std::move(l));
    }
    Swrc_light environment;
    // Appended after the leaves and, like them, subject to the reordering that follows.
    if (make_environment_light(options.ibl.mode, options.ibl.samples, options.ibl_irradiance_legacy, &environment))
        lights->push_back(std::move(environment));
    visible = visible_area_lights_first(lights);
    log_debug("collecting light sources... done (%lu found, incl. %d visible area lights).", lights->size(), visible);
}

// ---- Swrc_lights_job

Swrc_lights_job::Swrc_lights_job(DB::Tag scene) : m_scene(scene)
{
    set_isflushable(true);
    set_isshared(false);
    set_islocal(true);
}

// The element is returned as a bare pointer and not kept here, so the caller takes charge of it.
DB::Element_base* Swrc_lights_job::execute(DB::Transaction* transaction) const
{
    Swrc_lights_element* element = new Swrc_lights_element;
    collect_lights(transaction, m_scene, &element->get_lights());
    return element;
}

const SERIAL::Serializable* Swrc_lights_job::serialize(SERIAL::Serializer* serializer) const
{
    // The base class's part goes first, as deserialize reads it first.
    Job::serialize(serializer);
    serializer->write(m_scene);
    return this + 1;
}

SERIAL::Serializable* Swrc_lights_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_scene);
    return this + 1;
}

// Both classes are registered, so a job and its result can each be rebuilt from a stream by class
// id.
void register_light_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Swrc_lights_element::CLASS_ID, &Swrc_lights_element::factory);
    manager->register_class(Swrc_lights_job::CLASS_ID, &Swrc_lights_job::factory);
}

} // namespace SWRC
} // namespace QV
