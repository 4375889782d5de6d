// The built-in surface shaders: what the software renderer shades with when a material has no
// compiled shader, or compiled shaders are switched off. Surface_shader lights the simplified
// shader's material with soft ambient occlusion and traces its refraction and reflection with
// a Fresnel term; Brdf_surface_shader returns the light a material's BSDF reflects, split into
// its diffuse, glossy and specular parts; the others show one geometric quantity as a colour,
// and Chrome_shader is a perfect mirror. They keep no state of their own, so one instance may
// run on many threads at once.
//
//   SHADER::Shader* shader = surface_shader_factory(SURFACE_SHADER, leaf_simplified_shader);
//   shader->main(state, block);   // the block's "result": a colour of four floats
//   shader->release();
#ifndef SOFTSHADER_BUILTIN_SURFACE_SHADERS_H
#define SOFTSHADER_BUILTIN_SURFACE_SHADERS_H

#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

namespace QV {
namespace SWBUILTIN {

enum Surface_shader_type : int {
    SURFACE_SHADER = 0,
    NORMAL_SHADER,
    TANGENT_SHADER,
    BINORMAL_SHADER,
    OCCLUSION_SHADER,
    CHROME_SHADER,
    AREA_SHADER,
    TEXTURE_AREA_SHADER
};

// The outputs a built-in shader writes, taken from its data block; a block may leave out all
// but "result".
struct Surface_shader_output {
    explicit Surface_shader_output(SOFTSHAD::Data_block* block);
    float* result;
    float* diffuse;
    float* glossy;
    float* specular;
    float* sum;
};

// Dielectric Fresnel reflectance for the relative index `eta` at the cosine `c`; 1 under
// total internal reflection.
float dielectric_fresnel(float eta, float c);

// Ray differentials at a hit: moved along the ray by the ray length and its derivatives,
// mirrored about the normal, or refracted with the relative index `eta` (false, and mirrored
// instead, under total internal reflection).
void move_to_hit(SOFTSHAD::Ray_diff_struct* ray, const SOFTSHAD::Vector3& length);
void mirror(SOFTSHAD::Ray_diff_struct* ray, const SOFTSHAD::Vector3& normal);
bool refract(SOFTSHAD::Ray_diff_struct* ray, const SOFTSHAD::Vector3& normal, float eta);

class Builtin_surface_shader : public SOFTSHAD::Shader {
public:
    void release() const override { delete this; }
    void initialize_constant(SOFTSHAD::State*) override {}
    void finalize_constant(SOFTSHAD::State*) override {}
    void initialize_uniform(SOFTSHAD::State*) override {}
    void finalize_uniform(SOFTSHAD::State*) override {}

protected:
    ~Builtin_surface_shader() override {}
};

class Surface_shader : public Builtin_surface_shader {
public:
    // The shader is the traversal's function leaf's, which outlives this one.
    explicit Surface_shader(const SSHAD::Simplify_shader* shader) : m_shader(shader) {}
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
    // The local illumination: ambient (textured) plus diffuse and glossy light, softened by
    // ambient occlusion, added to "result".
    void phong(SOFTSHAD::State* state, Surface_shader_output* output) const;

private:
    const SSHAD::Simplify_shader* m_shader;
};

class Brdf_surface_shader : public Builtin_surface_shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
};

// One of NORMAL, TEXTURE_TANGENT and TEXTURE_BINORMAL, mapped from [-1, 1] to [0, 1].
class Vector_shader : public Builtin_surface_shader {
public:
    explicit Vector_shader(SOFTSHAD::State_sym::Id symbol) : m_symbol(symbol) {}
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;

private:
    SOFTSHAD::State_sym::Id m_symbol;
};
class Normal_shader : public Vector_shader {
public:
    Normal_shader() : Vector_shader(SOFTSHAD::State_sym::NORMAL) {}
};
class Tangent_shader : public Vector_shader {
public:
    Tangent_shader() : Vector_shader(SOFTSHAD::State_sym::TEXTURE_TANGENT) {}
};
class Binormal_shader : public Vector_shader {
public:
    Binormal_shader() : Vector_shader(SOFTSHAD::State_sym::TEXTURE_BINORMAL) {}
};

class Area_shader : public Builtin_surface_shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
};
class Texture_area_shader : public Builtin_surface_shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
};
class Occlusion_shader : public Builtin_surface_shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
};
class Chrome_shader : public Builtin_surface_shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
};

// A new shader of the kind (a normal shader for a value outside the list); only the surface
// shader keeps `shader`. The caller ends it with release().
SOFTSHAD::Shader* surface_shader_factory(Surface_shader_type type, const SSHAD::Simplify_shader* shader);
SOFTSHAD::Shader* brdf_surface_shader_factory();

} // namespace SWBUILTIN
} // namespace QV

#endif
