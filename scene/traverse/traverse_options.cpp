/*
 * Turns an options element and its attributes into the flat set of values that a traversal uses,
 * and registers the named scene options with their defaults and older names. Leaf_options::setup
 * does the main work in a fixed order: it copies the element's fields and attributes, lays down
 * defaults per effect, overlays named options and then reserved attributes, derives the missing
 * sample counts and finally repairs ranges. Named options fall back to the defaults held by the
 * attribute module, so they have to be registered before setup reads them. The finished record can
 * be written, read back and dumped as text.
 */
#include "scene/traverse/traverse_options.h"

#include "base/attr/attr_module.h"
#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "base/system/module.h"
#include "scene/element/scene.h"
#include "scene/traverse/traverse_module.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace QV {
namespace TRAVERSE {

namespace {

// Declared apart from the definition so that GCC and Clang can check the arguments against the
// format: parameter 2 is the format, the values start at 3.
void warn(unsigned int number, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void warn(unsigned int number, const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign from an option name is not read
    // as a format.
    LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, number, "%s", text);
}

void report_error(unsigned int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, number, "%s", text.c_str());
}

// Guards aliases(). Both are function-local statics, built on first use, so that an alias can be
// registered during static initialisation of another source file.
std::mutex& alias_lock()
{
    static std::mutex lock;
    return lock;
}

// Option name to its older names, in the order they were added.
std::multimap<std::string, std::string>& aliases()
{
    static std::multimap<std::string, std::string> map;
    return map;
}

// Finds an attribute by its current name, or by the older names in the order they were registered.
// The current name wins when a scene carries both.
const ATTR::Attribute* lookup_with_alias(const ATTR::Attribute_set& set, const char* name)
{
    if (const ATTR::Attribute* found = set.lookup(name))
        return found;
    // The names are copied out under the lock so that the lookups in the attribute set run without
    // holding it.
    std::vector<std::string> older;
    {
        std::lock_guard<std::mutex> hold(alias_lock());
        auto range = aliases().equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            older.push_back(it->second);
    }
    for (const std::string& alias : older)
        if (const ATTR::Attribute* found = set.lookup(alias.c_str()))
            return found;
    return nullptr;
}

const ATTR::Attribute_spec* registered(const char* name)
{
    SYSTEM::Access_module<ATTR::Attr_module> attr;
    ATTR::Attr_module* module = attr.get();
    return module ? module->get_reserved_attr_spec(ATTR::Attribute::id_lookup(name)) : nullptr;
}

// Declares name as a reserved attribute, under an id made from the name, with value as its
// default. Without the attribute module nothing is registered, and read_option then finds no
// default for the option.
template <class T>
void add_option(const char* name, ATTR::Type_code code, const T& value, bool flag)
{
    SYSTEM::Access_module<ATTR::Attr_module> attr;
    if (ATTR::Attr_module* module = attr.get())
        module->set_reserved_attr(ATTR::Attribute::id_create(name), name, code,
                                  SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE, flag,
                                  detail::any(value));
}

// The first value of a found attribute when it has the code asked for; a value of another type
// is not read at the wrong size.
template <class T>
bool read_option(const Leaf_options& options, const char* name, ATTR::Type_code code,
                 unsigned int count, T* out)
{
    // An attribute set in the scene comes first; the registered default is consulted only when
    // there is none. An attribute of the wrong type, or with no value, is reported and ends the
    // search, so out keeps what the caller put there.
    if (const ATTR::Attribute* found = lookup_with_alias(options.get_attributes(), name)) {
        const char* bytes = found->get_values(0);
        if (found->get_type_code() != code || found->get_arraysize() < 1 || !bytes) {
            report_error(3, std::string("scene option \"") + name + "\" has type " +
                                ATTR::Type::type_name(found->get_type_code()) + ", expected " +
                                ATTR::Type::type_name(code) + "; ignoring");
            return false;
        }
        std::memcpy(out, bytes, sizeof(T) * count);
        return true;
    }
    const ATTR::Attribute_spec* declared = registered(name);
    if (!declared)
        return false;
    // The default comes back only when it was stored as exactly T, which is why add_option and
    // read_option must use the same C++ type for a given option.
    if (const T* value = detail::any_cast<T>(&declared->get_default())) {
        std::memcpy(out, value, sizeof(T) * count);
        return true;
    }
    return false;
}

// Three floats as a value type: unlike a bare array it can be held in an any and asked for by
// type.
struct Vec3 {
    float v[3];
};

} // namespace

// ---- Option_trace

void Option_trace::clear()
{
    // Base values shared by the effects. Leaf_options::setup then overwrites mode, samples_min,
    // samples, samples_shading, smoothing, radius and depth from its own table; the others, such
    // as filter 5 (fast) and the zero falloffs and cutoffs, stay as set here until an attribute
    // changes them.
    mode = 3;
    samples_min = samples = samples_adaptivity = samples_shading = 1.0f;
    samples_shading_adaptivity = smoothing = 1.0f;
    filter = 5;
    radius = 1.0f;
    depth_reflect = depth_refract = depth_transp = depth_diffuse = depth = 2;
    falloff_start = falloff_stop = 0.0f;
    gpu_technique = 0;
    importance_cutoff_min = importance_cutoff_max = 0.0f;
    filename.clear();
}

void Option_trace::serialize(SERIAL::Serializer* s) const
{
    // The stream holds bare values without names, so deserialize must read the same fields in the
    // same order and widths: depths take 16 bits, mode and filter 32. A new field has to be added
    // to both at the same place.
    s->write(SERIAL::i32(mode));
    s->write(samples_min);
    s->write(samples);
    s->write(samples_adaptivity);
    s->write(samples_shading);
    s->write(samples_shading_adaptivity);
    s->write(smoothing);
    s->write(SERIAL::i32(filter));
    s->write(radius);
    s->write(SERIAL::u16(depth_reflect));
    s->write(SERIAL::u16(depth_refract));
    s->write(SERIAL::u16(depth_transp));
    s->write(SERIAL::u16(depth_diffuse));
    s->write(SERIAL::u16(depth));
    s->write(falloff_start);
    s->write(falloff_stop);
    s->write(SERIAL::u32(gpu_technique));
    s->write(importance_cutoff_min);
    s->write(importance_cutoff_max);
    s->write(filename.c_str());
}

void Option_trace::deserialize(SERIAL::Deserializer* d)
{
    d->read(&mode);
    d->read(&samples_min);
    d->read(&samples);
    d->read(&samples_adaptivity);
    d->read(&samples_shading);
    d->read(&samples_shading_adaptivity);
    d->read(&smoothing);
    d->read(&filter);
    d->read(&radius);
    d->read(&depth_reflect);
    d->read(&depth_refract);
    d->read(&depth_transp);
    d->read(&depth_diffuse);
    d->read(&depth);
    d->read(&falloff_start);
    d->read(&falloff_stop);
    d->read(&gpu_technique);
    d->read(&importance_cutoff_min);
    d->read(&importance_cutoff_max);
    // The reader hands out the text, so it is given back with release once set_filename has taken
    // it.
    char* text = nullptr;
    d->read(&text);
    set_filename(text);
    d->release(text);
}

// ---- sub-options

void Bsp_options::set(const Leaf_options& options)
{
    // Only lazy_build is a named option. Folding, file mode and file name prefix come from
    // reserved attributes 63 to 65 in Leaf_options::setup.
    get_scene_option(options, "bsp_lazy_build", lazy_build);
}

void Bsp_options::serialize(SERIAL::Serializer* s) const
{
    s->write(folding);
    s->write(lazy_build);
    s->write(SERIAL::i32(file_mode));
    s->write(filename_prefix);
}

void Bsp_options::deserialize(SERIAL::Deserializer* d)
{
    d->read(&folding);
    d->read(&lazy_build);
    d->read(&file_mode);
    d->read(&filename_prefix);
}

void Section_cull_options::set(const Leaf_options& options)
{
    get_scene_option(options, "section_plane_origin", plane_origin);
    get_scene_option(options, "section_plane_normal", plane_normal);
    const float length = std::sqrt(plane_normal[0] * plane_normal[0] +
                                   plane_normal[1] * plane_normal[1] +
                                   plane_normal[2] * plane_normal[2]);
    const float inverse = 1.0f / length;
    // A zero normal gives 1 / 0, which is infinite, and a NaN component gives NaN; both mean that
    // there is no plane, so each switch goes off and the switches in the scene are not read.
    if (!std::isfinite(inverse)) {
        plane_distance = 0.0f;
        cull_eye = cull_reflect = cull_transparent = cull_refract = false;
        cull_shadow = cull_occlusion = fill_holes = false;
        return;
    }
    plane_distance = 0.0f;
    // Scales the normal to length 1 and takes its dot product with the origin. Normal (0, 0, 2)
    // and origin (5, 0, 3) give inverse 0.5, normal (0, 0, 1) and plane_distance 3.
    for (int i = 0; i < 3; ++i) {
        plane_normal[i] *= inverse;
        plane_distance += plane_normal[i] * plane_origin[i];
    }
    get_scene_option(options, "section_cull_eye", cull_eye);
    get_scene_option(options, "section_cull_reflect", cull_reflect);
    get_scene_option(options, "section_cull_transparent", cull_transparent);
    get_scene_option(options, "section_cull_refract", cull_refract);
    get_scene_option(options, "section_cull_shadow", cull_shadow);
    get_scene_option(options, "section_cull_occlusion", cull_occlusion);
    get_scene_option(options, "section_fill_holes", fill_holes);
}

void Section_cull_options::serialize(SERIAL::Serializer* s) const
{
    for (float v : plane_normal)
        s->write(v);
    for (float v : plane_origin)
        s->write(v);
    s->write(plane_distance);
    const bool flags[] = {cull_eye,    cull_reflect,   cull_transparent, cull_refract,
                          cull_shadow, cull_occlusion, fill_holes};
    for (bool f : flags)
        s->write(f);
}

void Section_cull_options::deserialize(SERIAL::Deserializer* d)
{
    for (float& v : plane_normal)
        d->read(&v);
    for (float& v : plane_origin)
        d->read(&v);
    d->read(&plane_distance);
    bool* flags[] = {&cull_eye,    &cull_reflect,   &cull_transparent, &cull_refract,
                     &cull_shadow, &cull_occlusion, &fill_holes};
    for (bool* f : flags)
        d->read(f);
}

void Progressive_rendering_options::set(const Leaf_options& options)
{
    get_scene_option(options, "progressive_rendering", enabled);
    // Goes through a local so that the field is assigned only when the read succeeds; otherwise it
    // keeps its value.
    int value = min_samples;
    if (get_scene_option(options, "progressive_rendering_min_samples", value))
        min_samples = value;
    value = subsampling_size;
    if (get_scene_option(options, "progressive_rendering_subsampling_size", value))
        subsampling_size = value;
    get_scene_option(options, "progressive_rendering_error_threshold", error_threshold);
}

void Progressive_rendering_options::serialize(SERIAL::Serializer* s) const
{
    s->write(enabled);
    s->write(SERIAL::i32(min_samples));
    s->write(SERIAL::i32(subsampling_size));
    s->write(error_threshold);
}

void Progressive_rendering_options::deserialize(SERIAL::Deserializer* d)
{
    d->read(&enabled);
    d->read(&min_samples);
    d->read(&subsampling_size);
    d->read(&error_threshold);
}

// ---- named options

void add_scene_option(const char* name, bool value, bool flag)
{
    // The overloads tie one C++ type to one attribute type: bool to BOOLEAN, int to INT32, float
    // to SCALAR and three floats to VECTOR3. The get_scene_option overloads use the same pairs, so
    // an option must be read with the type it was added with.
    add_option(name, ATTR::TYPE_BOOLEAN, value, flag);
}
void add_scene_option(const char* name, int value, bool flag)
{
    add_option(name, ATTR::TYPE_INT32, value, flag);
}
void add_scene_option(const char* name, float value, bool flag)
{
    add_option(name, ATTR::TYPE_SCALAR, value, flag);
}
void add_scene_option(const char* name, const float (&value)[3], bool flag)
{
    Vec3 v;
    std::memcpy(v.v, value, sizeof(v.v));
    add_option(name, ATTR::TYPE_VECTOR3, v, flag);
}

bool get_scene_option(const Leaf_options& options, const char* name, bool& value)
{
    return read_option(options, name, ATTR::TYPE_BOOLEAN, 1, &value);
}
bool get_scene_option(const Leaf_options& options, const char* name, int& value)
{
    return read_option(options, name, ATTR::TYPE_INT32, 1, &value);
}
bool get_scene_option(const Leaf_options& options, const char* name, float& value)
{
    return read_option(options, name, ATTR::TYPE_SCALAR, 1, &value);
}
bool get_scene_option(const Leaf_options& options, const char* name, float (&value)[3])
{
    // Works on a copy, so value changes only when the whole vector was read.
    Vec3 v;
    std::memcpy(v.v, value, sizeof(v.v));
    if (!read_option(options, name, ATTR::TYPE_VECTOR3, 1, &v))
        return false;
    std::memcpy(value, v.v, sizeof(v.v));
    return true;
}

void register_options_alias(const char* alias, const char* name)
{
    // Held over both the search and the insertion, so two threads cannot add the same alias twice.
    // A repeated registration changes nothing, and the insertion order decides which alias
    // lookup_with_alias tries first.
    std::lock_guard<std::mutex> hold(alias_lock());
    auto range = aliases().equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == alias)
            return;
    aliases().insert(std::make_pair(std::string(name), std::string(alias)));
}

void register_traversal_scene_options(bool light_shader_area_scaling_legacy)
{
    // The zero normal means that section culling is off by default: Section_cull_options::set
    // finds no plane and clears the switches, although some of them are registered as true below.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    add_scene_option("bsp_lazy_build", true);
    add_scene_option("section_plane_origin", zero);
    add_scene_option("section_plane_normal", zero);
    add_scene_option("section_cull_eye", true);
    add_scene_option("section_cull_reflect", false);
    add_scene_option("section_cull_transparent", true);
    add_scene_option("section_cull_refract", true);
    add_scene_option("section_cull_shadow", false);
    add_scene_option("section_cull_occlusion", false);
    add_scene_option("section_fill_holes", true);
    // Options that also answer to an older spelling with spaces. The value is kept as a double and
    // converted by kind, so 0.05 of kind 2 is registered as a float and 100 of kind 1 as an int.
    struct Aliased {
        const char* name;
        const char* alias;
        int kind; // 0 bool, 1 int, 2 float
        double value;
    } const aliased[] = {
        {"progressive_rendering", "progressive", 0, 0},
        {"progressive_rendering_samples", "progressive samples", 1, 1},
        {"progressive_rendering_min_samples", "progressive min samples", 1, 4},
        {"progressive_rendering_max_samples", "progressive max samples", 1, 100},
        {"progressive_rendering_max_time", "progressive max time", 1, 3600},
        {"progressive_rendering_subsampling_size", "progressive subsampling size", 1, 8},
        {"progressive_rendering_error_threshold", "progressive error threshold", 2, 0.05},
        {"progressive_rendering_interactive", "progressive interactive", 0, 1},
        {"progressive_rendering_filtering", "progressive filtering", 0, 0},
        {"environment_lighting_resolution", "environment lighting resolution", 1, 512},
        {"environment_lighting_shader_samples", "environment lighting shader samples", 1, 2},
        {"environment_lighting_blur", "environment lighting blur", 0, 1},
    };
    for (const Aliased& a : aliased) {
        if (a.kind == 0)
            add_scene_option(a.name, a.value != 0);
        else if (a.kind == 1)
            add_scene_option(a.name, int(a.value));
        else
            add_scene_option(a.name, float(a.value));
        register_options_alias(a.alias, a.name);
    }
    // The caller's value becomes the registered default, which setup reads back unless the scene
    // sets the option itself.
    add_scene_option("light_shader_area_scaling_legacy", light_shader_area_scaling_legacy);
}

// ---- Leaf_options

Leaf_options::Leaf_options()
{
    reset_own_values();
}

// Resets the plain fields of the record, but not the effects, the sub-options or the values taken
// from the module. setup relies on it when a record is filled again, because later steps write
// only the fields whose attributes are present and only OR bits into the three flag masks.
void Leaf_options::reset_own_values()
{
    korvid_disable = korvid_disable_light = false;
    korvid_target = 0;
    animation_time = 0.0;
    light_max_count = 0;
    jitter = 1.0f;
    ibl_jitter = true;
    ibl_irradiance_legacy = false;
    light_shader_area_scaling_legacy = false;
    occlusion_threshold = 1.0f;
    sample_sequence_offset = 0;
    ibl_texture_resolution = 1024;
    flag_values = flag_defined = flag_override = 0;
}

namespace {

// Names the Option_trace member that an attribute sets. A new entry needs a case in
// store_effect_field, and one in field_type unless it is a float.
enum Field {
    F_MODE,
    F_SAMPLES_MIN,
    F_SAMPLES,
    F_ADAPTIVITY,
    F_SHADING,
    F_SHADING_ADAPTIVITY,
    F_SMOOTHING,
    F_FILTER,
    F_RADIUS,
    F_DEPTH_REFLECT,
    F_DEPTH_REFRACT,
    F_DEPTH_TRANSP,
    F_DEPTH_DIFFUSE,
    F_DEPTH,
    F_FALLOFF_START,
    F_FALLOFF_STOP,
    F_GPU_TECHNIQUE,
    F_CUTOFF_MIN,
    F_CUTOFF_MAX,
    F_FILENAME
};

struct Effect_attribute {
    unsigned int id;
    Leaf_options::Effect effect;
    Field field;
};

typedef Leaf_options L;

// The ids follow no regular offset: ao has adaptivity at 93 and shading at 94, while ibl has
// shading at 147 and adaptivity at 148. Effects also differ in what can be set: only trace has a
// filter, ibl has no depth or cutoffs, gi has no samples, and volsc has no entry, so it keeps the
// defaults of setup.
const Effect_attribute effect_attributes[] = {
    {78, L::TRACE, F_MODE}, {171, L::TRACE, F_SAMPLES_MIN}, {72, L::TRACE, F_SAMPLES},
    {73, L::TRACE, F_ADAPTIVITY}, {74, L::TRACE, F_SHADING}, {75, L::TRACE, F_SHADING_ADAPTIVITY},
    {80, L::TRACE, F_FILTER}, {81, L::TRACE, F_RADIUS}, {82, L::TRACE, F_DEPTH_REFLECT},
    {83, L::TRACE, F_DEPTH_REFRACT}, {84, L::TRACE, F_DEPTH_TRANSP},
    {85, L::TRACE, F_DEPTH_DIFFUSE}, {86, L::TRACE, F_DEPTH}, {87, L::TRACE, F_FALLOFF_START},
    {88, L::TRACE, F_FALLOFF_STOP}, {89, L::TRACE, F_CUTOFF_MIN}, {90, L::TRACE, F_CUTOFF_MAX},
    // ao
    {91, L::AO, F_MODE}, {172, L::AO, F_SAMPLES_MIN}, {92, L::AO, F_SAMPLES},
    {93, L::AO, F_ADAPTIVITY}, {94, L::AO, F_SHADING}, {95, L::AO, F_SHADING_ADAPTIVITY},
    {96, L::AO, F_SMOOTHING}, {97, L::AO, F_RADIUS}, {98, L::AO, F_FILENAME},
    {99, L::AO, F_DEPTH}, {100, L::AO, F_FALLOFF_START}, {101, L::AO, F_FALLOFF_STOP},
    {102, L::AO, F_CUTOFF_MIN}, {103, L::AO, F_CUTOFF_MAX}, {104, L::AO, F_GPU_TECHNIQUE},
    // dl
    {105, L::DL, F_MODE}, {173, L::DL, F_SAMPLES_MIN}, {106, L::DL, F_SAMPLES},
    {107, L::DL, F_ADAPTIVITY}, {108, L::DL, F_SHADING}, {109, L::DL, F_SHADING_ADAPTIVITY},
    {110, L::DL, F_SMOOTHING}, {111, L::DL, F_RADIUS}, {112, L::DL, F_FILENAME},
    {113, L::DL, F_DEPTH}, {114, L::DL, F_FALLOFF_START}, {115, L::DL, F_FALLOFF_STOP},
    {116, L::DL, F_CUTOFF_MIN}, {117, L::DL, F_CUTOFF_MAX},
    // fg
    {118, L::FG, F_MODE}, {174, L::FG, F_SAMPLES_MIN}, {119, L::FG, F_SAMPLES},
    {120, L::FG, F_ADAPTIVITY}, {121, L::FG, F_SHADING}, {122, L::FG, F_SHADING_ADAPTIVITY},
    {123, L::FG, F_SMOOTHING}, {124, L::FG, F_RADIUS}, {125, L::FG, F_FILENAME},
    {126, L::FG, F_DEPTH}, {127, L::FG, F_FALLOFF_START}, {128, L::FG, F_FALLOFF_STOP},
    {129, L::FG, F_CUTOFF_MIN}, {130, L::FG, F_CUTOFF_MAX}, {131, L::FG, F_GPU_TECHNIQUE},
    // glossy
    {132, L::GLOSSY, F_MODE}, {175, L::GLOSSY, F_SAMPLES_MIN}, {133, L::GLOSSY, F_SAMPLES},
    {134, L::GLOSSY, F_ADAPTIVITY}, {135, L::GLOSSY, F_SHADING},
    {136, L::GLOSSY, F_SHADING_ADAPTIVITY}, {137, L::GLOSSY, F_SMOOTHING},
    {138, L::GLOSSY, F_RADIUS}, {139, L::GLOSSY, F_FILENAME}, {140, L::GLOSSY, F_DEPTH},
    {141, L::GLOSSY, F_FALLOFF_START}, {142, L::GLOSSY, F_FALLOFF_STOP},
    {143, L::GLOSSY, F_CUTOFF_MIN}, {144, L::GLOSSY, F_CUTOFF_MAX},
    // ibl
    {145, L::IBL, F_MODE}, {176, L::IBL, F_SAMPLES_MIN}, {146, L::IBL, F_SAMPLES},
    {148, L::IBL, F_ADAPTIVITY}, {147, L::IBL, F_SHADING}, {149, L::IBL, F_SHADING_ADAPTIVITY},
    {150, L::IBL, F_SMOOTHING}, {151, L::IBL, F_RADIUS}, {152, L::IBL, F_FILENAME},
    {153, L::IBL, F_FALLOFF_START}, {154, L::IBL, F_FALLOFF_STOP},
    // caust
    {158, L::CAUST, F_MODE}, {177, L::CAUST, F_SAMPLES_MIN}, {159, L::CAUST, F_SAMPLES},
    {160, L::CAUST, F_ADAPTIVITY}, {161, L::CAUST, F_SHADING},
    {162, L::CAUST, F_SHADING_ADAPTIVITY}, {163, L::CAUST, F_SMOOTHING},
    {164, L::CAUST, F_RADIUS}, {165, L::CAUST, F_FILENAME}, {166, L::CAUST, F_DEPTH},
    {167, L::CAUST, F_FALLOFF_START}, {168, L::CAUST, F_FALLOFF_STOP},
    {169, L::CAUST, F_CUTOFF_MIN}, {170, L::CAUST, F_CUTOFF_MAX},
    // gi
    {178, L::GI, F_MODE}, {179, L::GI, F_SAMPLES_MIN}, {180, L::GI, F_ADAPTIVITY},
    {181, L::GI, F_SHADING}, {182, L::GI, F_SHADING_ADAPTIVITY}, {183, L::GI, F_SMOOTHING},
    {184, L::GI, F_RADIUS}, {185, L::GI, F_FILENAME}, {186, L::GI, F_DEPTH},
    {187, L::GI, F_FALLOFF_START}, {188, L::GI, F_FALLOFF_STOP}, {189, L::GI, F_CUTOFF_MIN},
    {190, L::GI, F_CUTOFF_MAX},
};

const Effect_attribute* find_effect_attribute(unsigned int id)
{
    for (const Effect_attribute& e : effect_attributes)
        if (e.id == id)
            return &e;
    return nullptr;
}

ATTR::Type_code field_type(Field field)
{
    switch (field) {
    case F_MODE:
    case F_FILTER:
    case F_DEPTH_REFLECT:
    case F_DEPTH_REFRACT:
    case F_DEPTH_TRANSP:
    case F_DEPTH_DIFFUSE:
    case F_DEPTH:
    case F_GPU_TECHNIQUE: return ATTR::TYPE_INT32;
    case F_FILENAME: return ATTR::TYPE_STRING;
    // Members not listed above are floats, so a new integer member that is left out would be
    // expected as a scalar.
    default: return ATTR::TYPE_SCALAR;
    }
}

// Depths are 16-bit: a value outside 0 to 65535 is clamped with a warning instead of wrapping.
std::uint16_t depth_value(const char* name, std::int32_t value)
{
    // A plain cast would turn 65536 into 0 and -1 into 65535.
    if (value < 0 || value > 65535) {
        const std::int32_t clamped = value < 0 ? 0 : 65535;
        warn(28, "option %s depth %d is outside 0 to 65535, using %d", name, int(value),
             int(clamped));
        value = clamped;
    }
    return static_cast<std::uint16_t>(value);
}

std::int32_t mode_value(std::int32_t value)
{
    // Modes other than 1, 2 and 3 count as off, without a warning. setup uses the same rule for
    // the bsp file mode.
    return value >= 1 && value <= 3 ? value : 0;
}

// A value that is not a number takes the field's default.
float float_value(const char* name, float value, float fallback)
{
    // Only NaN is caught here, since it would slip through comparisons such as radius < 0 in
    // check_and_fix; negative values are left to those.
    if (std::isnan(value)) {
        warn(29, "option %s is not a number, using %g", name, double(fallback));
        return fallback;
    }
    return value;
}

// Copies one attribute value into its member of t. setup has already matched the type code against
// field_type, so the copied size fits. defaults is the effect as it stood before any attribute,
// which makes a NaN for ao samples fall back to 128.
void store_effect_field(Option_trace& t, const Option_trace& defaults, Field field,
                        const char* name, const ATTR::Attribute& attribute)
{
    const char* bytes = attribute.get_values(0);
    std::int32_t i = 0;
    float f = 0.0f;
    const char* text = nullptr;
    // Without value bytes the member receives 0 or a null text. A string attribute stores a
    // pointer to its characters, so the pointer is what gets copied.
    if (bytes) {
        if (field_type(field) == ATTR::TYPE_INT32)
            std::memcpy(&i, bytes, 4);
        else if (field_type(field) == ATTR::TYPE_SCALAR)
            std::memcpy(&f, bytes, 4);
        else
            std::memcpy(&text, bytes, sizeof(text));
    }
    switch (field) {
    case F_MODE: t.mode = mode_value(i); break;
    case F_SAMPLES_MIN: t.samples_min = float_value(name, f, defaults.samples_min); break;
    case F_SAMPLES: t.samples = float_value(name, f, defaults.samples); break;
    case F_ADAPTIVITY:
        t.samples_adaptivity = float_value(name, f, defaults.samples_adaptivity);
        break;
    case F_SHADING: t.samples_shading = float_value(name, f, defaults.samples_shading); break;
    case F_SHADING_ADAPTIVITY:
        t.samples_shading_adaptivity = float_value(name, f, defaults.samples_shading_adaptivity);
        break;
    case F_SMOOTHING: t.smoothing = float_value(name, f, defaults.smoothing); break;
    case F_FILTER:
        if (i < 0) {
            warn(15, "unknown %s filter type %d, using fast filter", name, int(i));
            i = 5;
        }
        t.filter = i;
        break;
    case F_RADIUS: t.radius = float_value(name, f, defaults.radius); break;
    case F_DEPTH_REFLECT: t.depth_reflect = depth_value(name, i); break;
    case F_DEPTH_REFRACT: t.depth_refract = depth_value(name, i); break;
    case F_DEPTH_TRANSP: t.depth_transp = depth_value(name, i); break;
    case F_DEPTH_DIFFUSE: t.depth_diffuse = depth_value(name, i); break;
    case F_DEPTH: t.depth = depth_value(name, i); break;
    case F_FALLOFF_START: t.falloff_start = float_value(name, f, defaults.falloff_start); break;
    case F_FALLOFF_STOP: t.falloff_stop = float_value(name, f, defaults.falloff_stop); break;
    case F_GPU_TECHNIQUE: t.gpu_technique = static_cast<std::uint32_t>(i); break;
    case F_CUTOFF_MIN:
        t.importance_cutoff_min = float_value(name, f, defaults.importance_cutoff_min);
        break;
    case F_CUTOFF_MAX:
        t.importance_cutoff_max = float_value(name, f, defaults.importance_cutoff_max);
        break;
    case F_FILENAME: t.set_filename(text); break;
    }
}

// Rejects a negative count, which as an unsigned number would be huge: -1 would become 4294967295.
std::uint32_t non_negative(const char* name, std::int32_t value, std::uint32_t fallback)
{
    if (value < 0) {
        warn(30, "option %s is %d, must be >= 0, using %u", name, int(value),
             unsigned(fallback));
        return fallback;
    }
    return static_cast<std::uint32_t>(value);
}

// Name and sample limit of an effect for the messages of check_and_fix. Going above the limit only
// draws a warning; the value stays.
struct Effect_check {
    Leaf_options::Effect effect;
    const char* name;
    float limit;
};

const Effect_check effect_checks[] = {
    {L::TRACE, "trace", 256.0f},           {L::AO, "AO", 10000.0f},
    {L::FG, "FG", 10000.0f},               {L::GI, "globillum", 100000000.0f},
    {L::CAUST, "caustic", 100000000.0f},   {L::VOLSC, "volscatter", 100000000.0f},
    {L::IBL, "IBL", 10000.0f},             {L::GLOSSY, "glossy", 10000.0f},
    {L::DL, "DL", 10000.0f},
};

} // namespace

void Leaf_options::setup(const OPTIONS::Options& options, const char* name)
{
    // Taken first because step 5 copies the folding switch into bsp and check_and_fix uses the
    // sample ceiling. Without a module both keep their present values.
    if (const Traverse_module* module = Traverse_module::get_module_instance()) {
        trace_max_samples = module->get_trace_max_samples();
        module_bsp_folding = module->get_use_bsp_folding();
    }
    // 1. The element's own fields.
    set_renderer(options.get_renderer());
    for (const std::string& off : options.get_disabled_renderers())
        enable_renderer(off, false);
    set_contrast(options.get_contrast());
    float open = options.get_shutter_open();
    float close = options.get_shutter_close();
    // An interval that runs backwards collapses to a moment: open 0.5 and close 0.25 give 0.5 for
    // both.
    if (open > close) {
        warn(26, "shutter open %g > close %g, setting close to %g", double(open), double(close),
             double(open));
        close = open;
    }
    set_shutter(open, close);
    set_diagnostics_flags(options.get_diagnostics_flags());
    set_diagnostic_render_mode(options.get_diagnostic_render_mode());
    set_diagnostics_shading_mode(options.get_diagnostics_shading_mode());
    set_diagnostic_scalar(options.get_diagnostic_scalar());
    set_diagnostic_flag(options.get_diagnostic_flag());
    // 2, 3.
    get_attributes() = options.get_attributes();
    reset_own_values();
    // 4. Per-effect defaults.
    struct Defaults {
        // Row n is read for the effect with value n, so the rows have to stay in the order of the
        // Effect enumeration. The columns follow the members declared here: the ao row means mode
        // 0, samples_min 1, samples 128, shading 16, smoothing 1, radius 1 and depth 2.
        std::int32_t mode;
        float samples_min, samples, shading, smoothing, radius;
        std::uint16_t depth;
    } const defaults[EFFECT_COUNT] = {
        {3, 1, 1, 1, 1, 0.5f, 2},        // trace
        {0, 1, 128, 16, 1, 1, 2},        // ao
        {0, 1, 1, 1, 1, 2, 2},           // dl
        {0, 1, 128, 16, 1, 1, 2},        // fg
        {0, 1, 8, 16, 1, 1, 16},         // glossy
        {0, 1, 1, 100, 1, 1, 2},         // caust
        {0, 128, 128, 16, 10, 8, 2},     // ibl
        {0, 1, 1, 100, 1, 1, 2},         // gi
        {0, 1024, 1024, 1024, 1, 1, 2}}; // volsc
    Option_trace base[EFFECT_COUNT];
    for (int e = 0; e < EFFECT_COUNT; ++e) {
        Option_trace& t = effect(Effect(e));
        // Clears first so that members without a column in the table, such as the cutoffs and the
        // file name, do not survive from an earlier setup.
        t.clear();
        t.mode = defaults[e].mode;
        t.samples_min = defaults[e].samples_min;
        t.samples = defaults[e].samples;
        t.samples_shading = defaults[e].shading;
        t.smoothing = defaults[e].smoothing;
        t.radius = defaults[e].radius;
        t.depth = defaults[e].depth;
        base[e] = t;
    }
    // 5, 6.
    bsp = Bsp_options();
    bsp.folding = module_bsp_folding;
    progressive.set(*this);
    section_cull.set(*this);
    bsp.set(*this);
    get_scene_option(*this, "light_shader_area_scaling_legacy", light_shader_area_scaling_legacy);

    // 7. Reserved attributes in ascending id order.
    bool met_adaptivity[EFFECT_COUNT] = {};
    // met_jitter and met_adaptivity record that an attribute was met, so that steps 10 and 11 can
    // tell a given value from a default and derive the others.
    bool met_jitter = false;
    const std::string element_name = name ? name : "";
    for (const auto& entry : get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const unsigned int id = entry.first;
        // An id is looked for among the effect members first, then among the plain fields. Ids
        // found in neither are passed over, among them the object flags 0 to 25 that step 8
        // handles.
        const Effect_attribute* effect_attribute = find_effect_attribute(id);
        ATTR::Type_code expected;
        if (effect_attribute) {
            expected = field_type(effect_attribute->field);
        } else {
            // Fixes the type that the value must have. Each id here has its case in the storing
            // switch further down, and that switch reads the variable which belongs to the type; a
            // new field goes into both.
            switch (id) {
            case 63: case 66: case 67: case 155: case 156: expected = ATTR::TYPE_BOOLEAN; break;
            case 64: case 68: case 71: case 77: case 157: expected = ATTR::TYPE_INT32; break;
            case 65: expected = ATTR::TYPE_STRING; break;
            case 69: expected = ATTR::TYPE_DSCALAR; break;
            case 70: case 79: expected = ATTR::TYPE_SCALAR; break;
            default: continue; // not a field of this record
            }
        }
        if (id == 79)
            met_jitter = true;
        if (effect_attribute && effect_attribute->field == F_ADAPTIVITY)
            met_adaptivity[effect_attribute->effect] = true;
        const char* attribute_name = attribute->get_name() ? attribute->get_name() : "";
        if (attribute->get_type_code() != expected) {
            report_error(3, std::string("attribute \"") + attribute_name +
                                "\" of the options scene element \"" + element_name +
                                "\" has type " +
                                ATTR::Type::type_name(attribute->get_type_code()) +
                                ", expected " + ATTR::Type::type_name(expected) +
                                "; ignoring");
            continue;
        }
        if (effect_attribute) {
            store_effect_field(effect(effect_attribute->effect), base[effect_attribute->effect],
                               effect_attribute->field, attribute_name, *attribute);
            // gi has no attribute for samples, so the count is derived here. Ascending order puts
            // samples_min (179) ahead of adaptivity (180): 4 and 8 give 32 samples. With only
            // samples_min given, samples stays at its default 1.
            if (id == 180)
                gi.samples = gi.samples_adaptivity * gi.samples_min;
            continue;
        }
        const char* bytes = attribute->get_values(0);
        bool b = false;
        std::int32_t i = 0;
        float f = 0.0f;
        double d = 0.0;
        const char* text = nullptr;
        if (bytes) {
            switch (expected) {
            case ATTR::TYPE_BOOLEAN: b = *bytes != 0; break;
            case ATTR::TYPE_INT32: std::memcpy(&i, bytes, 4); break;
            case ATTR::TYPE_SCALAR: std::memcpy(&f, bytes, 4); break;
            case ATTR::TYPE_DSCALAR: std::memcpy(&d, bytes, 8); break;
            default: std::memcpy(&text, bytes, sizeof(text)); break;
            }
        }
        switch (id) {
        case 63: bsp.folding = b; break;
        case 64: bsp.file_mode = mode_value(i); break;
        case 65: bsp.filename_prefix = text ? text : ""; break;
        case 66: korvid_disable = b; break;
        case 67: korvid_disable_light = b; break;
        case 68: korvid_target = static_cast<std::uint32_t>(i); break;
        case 69:
            animation_time = std::isnan(d) ? 0.0 : d;
            break;
        case 70: occlusion_threshold = float_value(attribute_name, f, 1.0f); break;
        case 71: light_max_count = non_negative(attribute_name, i, 0); break;
        case 77: sample_sequence_offset = static_cast<std::uint32_t>(i); break;
        case 79: jitter = float_value(attribute_name, f, 1.0f); break;
        case 155: ibl_jitter = b; break;
        case 156: ibl_irradiance_legacy = b; break;
        case 157: ibl_texture_resolution = non_negative(attribute_name, i, 1024); break;
        default: break;
        }
    }

    // 8. Object flags.
    for (unsigned int id = 0; id <= 25; ++id) {
        const ATTR::Attribute* flag = get_attributes().lookup(id);
        if (!flag)
            continue;
        // Bit id stands for attribute id in the three masks. Attribute 3, true and with override
        // propagation, sets bit 3 (value 8) in each. An attribute that is present but false, or
        // not a boolean, counts as defined with value 0.
        flag_defined |= 1u << id;
        const char* bytes = flag->get_values(0);
        if (flag->get_type_code() == ATTR::TYPE_BOOLEAN && bytes && *bytes)
            flag_values |= 1u << id;
        if (flag->get_propagation() == ATTR::PROPAGATION_OVERRIDE)
            flag_override |= 1u << id;
    }
    // 9.
    if (module_korvid_disabled)
        korvid_disable = true;
    // 10. Derived sample counts.
    struct Derive {
        // above_zero selects the looser test, > 0 instead of >= 1. With a null warning, as for dl,
        // the adaptivity is computed from the two counts when samples_min is not 0, never the
        // other way round. gi and volsc have no row and keep their counts.
        Effect effect;
        const char* warning;
        bool above_zero;
    } const derive[] = {
        {TRACE, "trace samples_adaptivity is %g, must be >= 1, setting to 1", false},
        {AO, "ao samples_adaptivity is %g, must be >= 1, setting to 1", false},
        {DL, nullptr, false},
        {FG, "fg samples_adaptivity is %g, must be >= 1, setting to 1", false},
        {GLOSSY, "glossy samples_adaptivity is %g, must be >= 1, setting to 1", false},
        {IBL, "ibl samples_adaptivity is %g, must be > 0, setting to 1", true},
        {CAUST, "ca samples_adaptivity is %g, must be >= 1, setting to 1", false},
    };
    for (const Derive& step : derive) {
        Option_trace& t = effect(step.effect);
        // A given adaptivity fixes the lower count: ao with 128 samples and adaptivity 4 gets
        // samples_min 32, whatever samples_min said before. An adaptivity of 0 counts as not
        // given. Otherwise the adaptivity follows from the counts, so ao by default gets 128 / 1 =
        // 128; a samples_min of 0 leaves it alone, which avoids a division by zero.
        if (step.warning && met_adaptivity[step.effect] && t.samples_adaptivity != 0.0f) {
            const bool bad = step.above_zero ? !(t.samples_adaptivity > 0.0f)
                                             : !(t.samples_adaptivity >= 1.0f);
            if (bad) {
                warn(12, step.warning, double(t.samples_adaptivity));
                t.samples_adaptivity = 1.0f;
            }
            t.samples_min = t.samples / t.samples_adaptivity;
        } else if (t.samples_min != 0.0f) {
            t.samples_adaptivity = t.samples / t.samples_min;
        }
    }
    // 11.
    if (!met_jitter)
        jitter = trace.samples > 1.0f ? 1.0f : 0.0f;
    check_and_fix();
}

bool Leaf_options::check_and_fix()
{
    // Ranges are repaired with a warning rather than refused. This ceiling applies to trace alone;
    // the limits in effect_checks below only warn.
    if (trace.samples > trace_max_samples) {
        warn(10, "trace samples %g exceeds the maximum %g support by rendering, setting to %g",
             double(trace.samples), double(trace_max_samples), double(trace_max_samples));
        trace.samples = trace_max_samples;
    }
    // The tests build on each other: a negative lower bound is lifted to 0 before it is compared
    // with its upper bound, and the comparison with samples uses the corrected count.
    for (const Effect_check& c : effect_checks) {
        Option_trace& t = effect(c.effect);
        if (t.samples_min < 0.0f) {
            warn(27, "%s samples_min is %g, must be >= 0, setting to 0", c.name,
                 double(t.samples_min));
            t.samples_min = 0.0f;
        }
        // The negation also catches NaN, which is neither above 0 nor below it.
        if (!(t.samples > 0.0f)) {
            warn(12, "%s samples is %g, must be > 0, setting to 1", c.name, double(t.samples));
            t.samples = 1.0f;
        }
        if (t.samples > c.limit)
            warn(13, "excessive %s samples %g > %g, may be very slow", c.name, double(t.samples),
                 double(c.limit));
        // ibl is left out because its adaptivity may lie below 1: 128 samples at adaptivity 0.5
        // give samples_min 256 in setup.
        if (c.effect != IBL && t.samples < t.samples_min)
            warn(14, "%s samples_min is %g, should be <= samples = %g", c.name,
                 double(t.samples_min), double(t.samples));
        if (t.filter > 5 || t.filter < 0) {
            warn(15, "unknown %s filter type, using fast filter", c.name);
            t.filter = 5;
        }
        if (t.radius < 0.0f) {
            warn(16, "illegal negative %s radius %g, using 1.0", c.name, double(t.radius));
            t.radius = 1.0f;
        }
        if (t.falloff_start < 0.0f) {
            warn(17, "illegal negative %s falloff_start %g, using 0.0", c.name,
                 double(t.falloff_start));
            t.falloff_start = 0.0f;
        }
        // The stop value wins. An element that sets only falloff_start, say to 5, meets the
        // default stop of 0 and ends with a start of 0. The cutoffs below follow the same rule.
        if (t.falloff_start > t.falloff_stop) {
            warn(18, "%s falloff_start %g > falloff_stop %g, using %g", c.name,
                 double(t.falloff_start), double(t.falloff_stop), double(t.falloff_stop));
            t.falloff_start = t.falloff_stop;
        }
        if (t.importance_cutoff_min < 0.0f) {
            warn(19, "illegal negative %s importance_cutoff_min %g, using 0.0", c.name,
                 double(t.importance_cutoff_min));
            t.importance_cutoff_min = 0.0f;
        }
        if (t.importance_cutoff_min > t.importance_cutoff_max) {
            warn(20, "%s importance_cutoff_min %g > importance_cutoff_max %g, using %g", c.name,
                 double(t.importance_cutoff_min), double(t.importance_cutoff_max),
                 double(t.importance_cutoff_max));
            t.importance_cutoff_min = t.importance_cutoff_max;
        }
    }
    return true;
}

void Leaf_options::serialize_leaf(SERIAL::Serializer* s) const
{
    // The base element goes first, then the effects in the order of this array, which differs from
    // the order of the defaults in setup and of the columns in dump_lines. deserialize_leaf has to
    // use the same order, because the stream does not name the effects.
    OPTIONS::Options::serialize(s);
    const Option_trace* order[] = {&trace, &ao, &dl, &fg, &glossy, &gi, &caust, &volsc, &ibl};
    for (const Option_trace* t : order)
        t->serialize(s);
    // The module's folding switch and sample ceiling are not written; bsp carries the folding that
    // setup settled on.
    bsp.serialize(s);
    progressive.serialize(s);
    section_cull.serialize(s);
    s->write(jitter);
    s->write(ibl_jitter);
    s->write(ibl_irradiance_legacy);
    s->write(light_shader_area_scaling_legacy);
    s->write(korvid_disable);
    s->write(korvid_disable_light);
    s->write(SERIAL::u32(korvid_target));
    s->write(animation_time);
    s->write(SERIAL::u32(light_max_count));
    s->write(occlusion_threshold);
    s->write(SERIAL::u32(sample_sequence_offset));
    s->write(SERIAL::u32(ibl_texture_resolution));
    s->write(SERIAL::u32(flag_values));
    s->write(SERIAL::u32(flag_defined));
    s->write(SERIAL::u32(flag_override));
}

void Leaf_options::deserialize_leaf(SERIAL::Deserializer* d)
{
    // Fills the record without running setup or check_and_fix: counts, adaptivities and masks
    // arrive as they were written. Each read must have the width of the matching write.
    OPTIONS::Options::deserialize(d);
    Option_trace* order[] = {&trace, &ao, &dl, &fg, &glossy, &gi, &caust, &volsc, &ibl};
    for (Option_trace* t : order)
        t->deserialize(d);
    bsp.deserialize(d);
    progressive.deserialize(d);
    section_cull.deserialize(d);
    d->read(&jitter);
    d->read(&ibl_jitter);
    d->read(&ibl_irradiance_legacy);
    d->read(&light_shader_area_scaling_legacy);
    d->read(&korvid_disable);
    d->read(&korvid_disable_light);
    d->read(&korvid_target);
    d->read(&animation_time);
    d->read(&light_max_count);
    d->read(&occlusion_threshold);
    d->read(&sample_sequence_offset);
    d->read(&ibl_texture_resolution);
    d->read(&flag_values);
    d->read(&flag_defined);
    d->read(&flag_override);
}

namespace {

// Builds one table line. The format must take ten strings, the label and nine cells, and cells
// must have nine entries; a line over 511 characters is cut.
std::string row(const char* format, const char* label, const std::string cells[9])
{
    char text[512];
    std::snprintf(text, sizeof(text), format, label, cells[0].c_str(), cells[1].c_str(),
                  cells[2].c_str(), cells[3].c_str(), cells[4].c_str(), cells[5].c_str(),
                  cells[6].c_str(), cells[7].c_str(), cells[8].c_str());
    return text;
}

std::string number(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

const char* on_off(bool value)
{
    return value ? "on" : "off";
}

} // namespace

std::vector<std::string> Leaf_options::dump_lines() const
{
    static const char* const FORMAT = "%-24s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s";
    // Column order of the dump.
    const Option_trace* columns[9] = {&trace, &ao, &fg, &gi, &caust, &volsc, &ibl, &glossy, &dl};
    // These indices, columns and header have to keep one order, as the dashes below are placed by
    // them.
    enum { C_TRACE, C_AO, C_FG, C_GI, C_CAUST, C_VOLSC, C_IBL, C_GLOSSY, C_DL };
    std::vector<std::string> lines;
    const std::string header[9] = {"trace", "ao", "fg", "gi", "caust", "volsc", "ibl", "glossy",
                                   "dl"};
    lines.push_back(row(FORMAT, "", header));
    static const char* const modes[] = {"off", "rebuild", "freeze", "update"};
    // Row r of the table prints labels[r] with the value of case r in the switch below; a new row
    // needs a label, a case and a higher loop bound. The row max samples shows the member samples.
    const char* labels[] = {"mode",          "min samples",          "max samples",
                            "smoothing",     "sample radius",        "falloff start",
                            "falloff stop",  "trace depth",          "min importance cutoff",
                            "max importance cutoff", "map filename"};
    for (int r = 0; r < 11; ++r) {
        std::string cells[9];
        for (int c = 0; c < 9; ++c) {
            const Option_trace& t = *columns[c];
            switch (r) {
            // setup leaves only modes 0 to 3; the test keeps a record read from a stream from
            // indexing past the names.
            case 0: cells[c] = t.mode >= 0 && t.mode <= 3 ? modes[t.mode] : "?"; break;
            case 1: cells[c] = number("%g", t.samples_min); break;
            case 2: cells[c] = number("%g", t.samples); break;
            case 3: cells[c] = number("%g", t.smoothing); break;
            case 4: cells[c] = number("%g", t.radius); break;
            case 5: cells[c] = number("%g", t.falloff_start); break;
            case 6: cells[c] = number("%g", t.falloff_stop); break;
            case 7: cells[c] = std::to_string(int(t.depth)); break;
            case 8: cells[c] = number("%g", t.importance_cutoff_min); break;
            case 9: cells[c] = number("%g", t.importance_cutoff_max); break;
            default: cells[c] = t.filename.empty() ? "no" : "yes"; break;
            }
        }
        // Cells of values an effect does not have.
        const bool cutoff = r == 8 || r == 9;
        // Trace has no attribute for smoothing or a map file, so the base values in its column are
        // replaced by dashes.
        if (r == 3 || r == 10)
            cells[C_TRACE] = "--";
        if (r == 7 || cutoff)
            cells[C_AO] = cells[C_IBL] = "--";
        if (cutoff)
            cells[C_GLOSSY] = cells[C_DL] = "--";
        lines.push_back(row(FORMAT, labels[r], cells));
    }
    static const char* const filters[] = {"box", "triangle", "gauss", "cmitchell", "clanczos",
                                          "fast"};
    char text[512];
    // Only trace is shown because it is the only effect with a filter attribute; after setup the
    // others have filter 5 from clear.
    std::snprintf(text, sizeof(text), "trace filter type: %s",
                  trace.filter >= 0 && trace.filter <= 5 ? filters[trace.filter] : "?");
    lines.push_back(text);
    std::snprintf(text, sizeof(text), "trace depth: reflect %d, refract %d, transparency %d, diffuse %d",
                  int(trace.depth_reflect), int(trace.depth_refract), int(trace.depth_transp),
                  int(trace.depth_diffuse));
    lines.push_back(text);
    std::snprintf(text, sizeof(text), "pixel jitter %f", double(jitter));
    lines.push_back(text);
    lines.push_back(std::string("ibl jitter ") + on_off(ibl_jitter));
    lines.push_back(std::string("ibl irradiance legacy ") + on_off(ibl_irradiance_legacy));
    lines.push_back(std::string("light shader area scaling legacy ") +
                    on_off(light_shader_area_scaling_legacy));
    static const char* const file_modes[] = {"off", "save", "load", "cache"};
    // A file mode outside 0 to 3 is shown as off. A long prefix is cut by the 512-byte buffer,
    // which may also drop the closing quote.
    std::snprintf(text, sizeof(text),
                  "bsp folding %s, bsp lazy build: %s, bsp file mode: %s, bsp filename prefix: "
                  "\"%s\", ",
                  on_off(bsp.folding), on_off(bsp.lazy_build),
                  bsp.file_mode >= 0 && bsp.file_mode <= 3 ? file_modes[bsp.file_mode] : "off",
                  bsp.filename_prefix.c_str());
    lines.push_back(text);
    // Both Korvid members mean disabled, so they are printed the other way round: true shows as
    // off.
    std::snprintf(text, sizeof(text),
                  "Korvid %s, Korvid lights %s, max %d lights, animation time %g, occlusion "
                  "threshold %g, sample sequence offset: %u, IBL texture resolution: %u",
                  korvid_disable ? "off" : "on", korvid_disable_light ? "off" : "on",
                  int(light_max_count), animation_time, double(occlusion_threshold),
                  unsigned(sample_sequence_offset), unsigned(ibl_texture_resolution));
    lines.push_back(text);
    return lines;
}

void Leaf_options::dump() const
{
    if (!LOG::mod_log)
        return;
    // Each line is passed as an argument, not as the format, since the file name prefix may
    // contain percent signs.
    for (const std::string& line : dump_lines())
        LOG::mod_log->info(SYSTEM::M_TRAV, LOG::ILogger::DB, "%s", line.c_str());
}

} // namespace TRAVERSE
} // namespace QV
