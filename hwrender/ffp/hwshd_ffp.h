// The fixed-function shading path, the path of last resort: every material becomes an OpenGL
// material (ambient, diffuse, specular, shininess and at most one texture) and the scene's lights
// become OpenGL lights. It compiles nothing and keeps no cache of materials.
//
// Hwshd_ffp turns a material key into a plain material record and knows no graphics interface;
// Hwshd_ffp_ogl applies records and lights through OpenGL. The model-view matrix must hold the
// world-to-camera transform while lights are set up; it is unchanged afterwards.
#ifndef HWRENDER_FFP_HWSHD_FFP_H
#define HWRENDER_FFP_HWSHD_FFP_H

#include "db/core/types.h"
#include "hwrender/hwpath/hwshd_base.h"

namespace QV {
namespace DB {
class Transaction;
}
namespace HWLIB {
class Hw_texture;
}
namespace TRAVERSE {
class Access_scene;
}
namespace HWSHADER {

class Hwshd_ffp : public Hwshd_base {
public:
    struct Material_ffp {
        float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float diffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
        float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float shininess = 128.0f;
        DB::Tag texture;
        float texture_scale_u = 1.0f;
        float texture_scale_v = 1.0f;
    };

    using Hwshd_base::Hwshd_base;

    // One pass only: any pass but 0 is refused without touching the graphics state.
    bool activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                           const HWLIB::Output_names& output_names, bool* more_passes) override;
    virtual bool set_material(const Material_ffp& material, DB::Transaction* transaction) = 0;

    // The record of the key's surface: its simplified shader's colours with the transparency
    // folded into the diffuse colour, the shininess capped at 128, its texture.
    Material_ffp make_material(const HWLIB::Scene_context& context, const Material_key& key);
};

// One OpenGL light of a scene light, with every value inside what OpenGL accepts.
struct Ffp_light_values {
    bool spot_values = false; // false: the type sets no spot values
    float spot_cutoff = 180.0f;
    float spot_exponent = 0.0f;
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float constant_attenuation = 1.0f;
    float linear_attenuation = 0.0f;
    float diffuse[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
// From the light's type, spread (the cosine of the half angle), cone exponent, attenuation
// exponent and colour.
Ffp_light_values ffp_light_values(int type, float spread, float cone, float attenuation_exponent,
                                  const float colour[4]);

class Hwshd_ffp_ogl : public Hwshd_ffp {
public:
    // An OpenGL context must be current: the number of lights is asked for here.
    explicit Hwshd_ffp_ogl(Hwshader_manager* manager);

    void deactivate_material() override;
    bool is_supported() override { return true; }
    bool is_feature_supported(HWLIB::Shading_feature) const override { return false; }
    void set_light_shaders(const HWLIB::Scene_context& context) override;
    void set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object) override;
    void flush_shader_caches() override { m_current_texture = nullptr; }
    bool set_material(const Material_ffp& material, DB::Transaction* transaction) override;

    // One scene light as the next OpenGL light; the model-view matrix holds its transform.
    void enable_light(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene);

    int get_max_lights() const { return m_max_lights; }
    int get_enabled_lights() const { return m_enabled_lights; }

private:
    void place_and_enable(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene);
    // Switches off the OpenGL lights this set-up did not use.
    void disable_unused_lights();

    int m_max_lights;
    int m_enabled_lights = 0;
    HWLIB::Hw_texture* m_current_texture = nullptr;
};

// Makes the managers created from now on hold this path.
void install_ffp_path();

} // namespace HWSHADER
} // namespace QV

#endif
