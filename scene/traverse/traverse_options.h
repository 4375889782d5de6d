// The render options as a traversal flattens them: the options element's reserved attributes
// and named scene options read once into plain per-effect fields that renderers read without
// attribute lookups. Render options are never refused: a mistyped option is reported and
// ignored for its default, an out-of-range value is replaced with a numbered warning.
#ifndef SCENE_TRAVERSE_TRAVERSE_OPTIONS_H
#define SCENE_TRAVERSE_TRAVERSE_OPTIONS_H

#include "base/config/any.h"
#include "base/serial/serial.h"
#include "scene/element/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace TRAVERSE {

// The settings of one rendering effect.
struct Option_trace {
    std::int32_t mode;
    float samples_min;
    float samples;
    float samples_adaptivity;
    float samples_shading;
    float samples_shading_adaptivity;
    float smoothing;
    std::int32_t filter;
    float radius;
    std::uint16_t depth_reflect;
    std::uint16_t depth_refract;
    std::uint16_t depth_transp;
    std::uint16_t depth_diffuse;
    std::uint16_t depth;
    float falloff_start;
    float falloff_stop;
    std::uint32_t gpu_technique;
    float importance_cutoff_min;
    float importance_cutoff_max;
    std::string filename;

    Option_trace() { clear(); }
    void clear();
    const std::string& get_filename() const { return filename; }
    std::string* get_filename_ptr() { return &filename; }
    // A null text empties the name.
    void set_filename(const char* text) { filename = text ? text : ""; }
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

class Leaf_options;

struct Bsp_options {
    bool folding = false;
    bool lazy_build = true;
    std::int32_t file_mode = 0; // 0 off, 1 save, 2 load, 3 cache
    std::string filename_prefix;

    void set(const Leaf_options& options);
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

struct Section_cull_options {
    float plane_normal[3] = {0.0f, 0.0f, 0.0f};
    float plane_origin[3] = {0.0f, 0.0f, 0.0f};
    float plane_distance = 0.0f;
    bool cull_eye = true;
    bool cull_reflect = false;
    bool cull_transparent = true;
    bool cull_refract = true;
    bool cull_shadow = false;
    bool cull_occlusion = false;
    bool fill_holes = true;

    // A zero or undefined normal switches every flag off.
    void set(const Leaf_options& options);
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

struct Progressive_rendering_options {
    bool enabled = false;
    std::int32_t min_samples = 4;
    std::int32_t subsampling_size = 8;
    float error_threshold = 0.05f;

    void set(const Leaf_options& options);
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

class Leaf_options : public OPTIONS::Options {
public:
    Leaf_options();

    void reset_own_values();
    // Fills the record from the options element; name is the element's name for messages.
    void setup(const OPTIONS::Options& options, const char* name = nullptr);
    // Clamps what renderers cannot use, with warnings; always true.
    bool check_and_fix();
    void serialize_leaf(SERIAL::Serializer* serializer) const;
    void deserialize_leaf(SERIAL::Deserializer* deserializer);
    // Logs the record at info level, one line each.
    void dump() const override;
    // The lines that dump logs.
    std::vector<std::string> dump_lines() const;

    // The effect records in member order.
    enum Effect { TRACE, AO, DL, FG, GLOSSY, CAUST, IBL, GI, VOLSC, EFFECT_COUNT };
    Option_trace& effect(Effect e) { return (&trace)[e]; }
    const Option_trace& effect(Effect e) const { return (&trace)[e]; }

    Option_trace trace, ao, dl, fg, glossy, caust, ibl, gi, volsc;
    Option_trace spare; // kept cleared; neither set nor streamed
    Bsp_options bsp;
    Section_cull_options section_cull;
    Progressive_rendering_options progressive;

    bool korvid_disable;
    bool korvid_disable_light;
    std::uint32_t korvid_target;
    double animation_time;
    std::uint32_t light_max_count;
    float jitter;
    bool ibl_jitter;
    bool ibl_irradiance_legacy;
    bool light_shader_area_scaling_legacy;
    float occlusion_threshold;
    std::uint32_t sample_sequence_offset;
    std::uint32_t ibl_texture_resolution;
    std::uint32_t flag_values;
    std::uint32_t flag_defined;
    std::uint32_t flag_override;

    // Settings the traversal module supplies; defaults as after its start.
    float trace_max_samples = 8192.0f;
    bool module_bsp_folding = false;
    bool module_korvid_disabled = false;
};

// Registers a named option with its default in the attribute registry; nothing without an
// attribute module.
void add_scene_option(const char* name, bool value, bool flag = false);
void add_scene_option(const char* name, int value, bool flag = false);
void add_scene_option(const char* name, float value, bool flag = false);
void add_scene_option(const char* name, const float (&value)[3], bool flag = false);
// The option's first value from the record's attributes (under its name, then its aliases),
// else its registered default. False, value unchanged, when neither exists or when the type
// found is not the one asked for (reported once per read).
bool get_scene_option(const Leaf_options& options, const char* name, bool& value);
bool get_scene_option(const Leaf_options& options, const char* name, int& value);
bool get_scene_option(const Leaf_options& options, const char* name, float& value);
bool get_scene_option(const Leaf_options& options, const char* name, float (&value)[3]);
// Adds an older name for an option.
void register_options_alias(const char* alias, const char* name);
// Registers the traversal's named options and their aliases.
void register_traversal_scene_options(bool light_shader_area_scaling_legacy);

} // namespace TRAVERSE
} // namespace QV

#endif
