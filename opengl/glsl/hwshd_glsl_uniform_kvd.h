// The uniforms of one program that a shader instance's parameters feed: a value uniform holds
// the program's copy of the parameter and uploads it when it changed; a sampler uniform holds
// the texture element and the unit it was given.
//
//   auto u = make_uniform_kvd_variable(program.get_uniforms().at("kvd_tint"), value);
//   u->set_uniform_variable_values(new_value);   // per activation
//   u->set_uniform(&program);                    // uploads only a change
#ifndef OPENGL_GLSL_HWSHD_GLSL_UNIFORM_KVD_H
#define OPENGL_GLSL_HWSHD_GLSL_UNIFORM_KVD_H

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "shaderdb/shaderdb_leaf_value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {

// Item i of a parameter value as T (bool, int, tag, float or double items converted); false
// past the value's items, and for an invalid or array-announcing value.
bool leaf_value_item(const SHADERDB::Leaf_parameter_value& value, std::uint32_t i, float* out);
bool leaf_value_item(const SHADERDB::Leaf_parameter_value& value, std::uint32_t i, int* out);

class Uniform_kvd_variable_base {
public:
    virtual ~Uniform_kvd_variable_base() = default;
    virtual void set_uniform(const Hwshd_glsl_prog* program) const = 0;
    virtual void set_uniform_variable_values(const SHADERDB::Leaf_parameter_value&) {}
};

template <class T>
class Uniform_kvd_variable : public Uniform_kvd_variable_base {
public:
    // The driver lists an array of basic type once, with its size: this object is the whole
    // array. Items the value does not have stay 0.
    Uniform_kvd_variable(int location, unsigned gl_type, int array_size,
                         const SHADERDB::Leaf_parameter_value& value);
    // Takes the value's items, at most as many as it has and as the uniform holds.
    void set_uniform_variable_values(const SHADERDB::Leaf_parameter_value& value) override;
    void set_uniform(const Hwshd_glsl_prog* program) const override;

    bool is_changed() const { return m_changed; }
    const std::vector<T>& get_values() const { return m_values; }
    int get_array_size() const { return m_array_size; }

private:
    void upload(const Hwshd_glsl_prog* program) const;

    int m_location;
    unsigned m_gl_type;
    int m_components;
    int m_array_size;
    std::vector<T> m_values;
    bool m_changed = true;
    mutable bool m_uploaded = false;
};

class Uniform_kvd_texture : public Uniform_kvd_variable_base {
public:
    Uniform_kvd_texture(int location, std::uint32_t texture_tag, int texture_unit, unsigned sampler_type)
        : m_location(location), m_texture_tag(texture_tag), m_texture_unit(texture_unit),
          m_sampler_type(sampler_type)
    {
    }
    // A tag value replaces the texture; any other value is ignored.
    void set_uniform_variable_values(const SHADERDB::Leaf_parameter_value& value) override;
    // The unit goes up once.
    void set_uniform(const Hwshd_glsl_prog* program) const override;
    std::uint32_t get_texture_tag() const { return m_texture_tag; }
    int get_texture_unit() const { return m_texture_unit; }
    unsigned get_sampler_type() const { return m_sampler_type; }

private:
    int m_location;
    std::uint32_t m_texture_tag;
    int m_texture_unit;
    unsigned m_sampler_type;
    mutable bool m_uploaded = false;
};

// A value uniform for the types that take one (float, int and bool scalars and vectors,
// square float matrices); null for samplers and other types.
std::shared_ptr<Uniform_kvd_variable_base>
make_uniform_kvd_variable(const Hwshd_glsl_prog::Uniform_information& uniform,
                          const SHADERDB::Leaf_parameter_value& value);

} // namespace HWSHADER
} // namespace QV

#endif
