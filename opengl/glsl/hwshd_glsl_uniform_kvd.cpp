/*
 * Keeps a program's uniforms in step with shader parameter values. The factory picks a float or
 * int holder from the GL type; the holder converts the parameter's items into its own array, notes
 * whether one differs, and hands the whole array to the program on the first upload or after a
 * change. A sampler's holder uploads its texture unit once. On each activation the values are
 * refreshed first and set_uniform follows.
 */
#include "opengl/glsl/hwshd_glsl_uniform_kvd.h"

#include <algorithm>
#include <type_traits>

namespace QV {
namespace HWSHADER {

namespace {

typedef SHADERDB::Leaf_parameter_value Value;

// More than any driver lets a program declare; a larger reported size is cut to it.
const int MAX_UNIFORM_ITEMS = 1 << 16;

// Reads item i through the pointer the value gives for its type. The output is written only when
// the result is true, so a caller's default survives an unlisted type, an index past the end or a
// null pointer.
template <class T>
bool item(const Value& value, std::uint32_t i, T* out)
{
    if (i >= value.item_count())
        return false;
    switch (value.type()) {
    case Value::BOOL: {
        const bool* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return false;
        *out = T(p[i] ? 1 : 0);
        return true;
    }
    case Value::INT32: {
        const int* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return false;
        *out = T(p[i]);
        return true;
    }
    case Value::TAG: {
        const unsigned* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return false;
        *out = T(p[i]);
        return true;
    }
    case Value::FLOAT32: {
        const float* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return false;
        *out = T(p[i]);
        return true;
    }
    case Value::FLOAT64: {
        const double* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return false;
        *out = T(p[i]);
        return true;
    }
    default:
        return false;
    }
}

bool is_float_type(unsigned type)
{
    switch (type) {
    case GL_FLOAT: case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2: case GL_FLOAT_MAT3: case GL_FLOAT_MAT4:
        return true;
    default:
        return false;
    }
}

// Bools are held and uploaded as ints. Unsigned types are in neither list, so the factory returns
// null for them.
bool is_int_type(unsigned type)
{
    switch (type) {
    case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4:
    case GL_BOOL: case GL_BOOL_VEC2: case GL_BOOL_VEC3: case GL_BOOL_VEC4:
        return true;
    default:
        return false;
    }
}

// A NaN is unequal to itself, so it counts as a change each time; 0.0 and -0.0 compare equal and
// count as none.
bool differs(float a, float b) { return !(a == b); }
bool differs(int a, int b) { return a != b; }

} // namespace

bool leaf_value_item(const Value& value, std::uint32_t i, float* out) { return item(value, i, out); }
bool leaf_value_item(const Value& value, std::uint32_t i, int* out)
{
    // Floats outside int's range would make the conversion undefined.
    if (value.type() == Value::FLOAT32 || value.type() == Value::FLOAT64) {
        double d = 0.0;
        if (!item(value, i, &d))
            return false;
        // Written so that NaN fails the test too: 3.9 gives 3, while 3e9 and NaN give 0 and still
        // count as read.
        if (!(d >= -2147483648.0 && d <= 2147483647.0))
            d = 0.0;
        *out = int(d);
        return true;
    }
    return item(value, i, out);
}

template <class T>
Uniform_kvd_variable<T>::Uniform_kvd_variable(int location, unsigned gl_type, int array_size,
                                              const Value& value)
    : m_location(location),
      m_gl_type(gl_type),
      m_components(std::max(glsl_type_components(gl_type), 1)),
      m_array_size(std::max(1, std::min(array_size, MAX_UNIFORM_ITEMS)))
{
    // Bounds the allocation to 65536 * 16 = 1048576 items; dividing back by the components keeps
    // whole elements only.
    const int items = std::min(m_components * m_array_size, MAX_UNIFORM_ITEMS * 16);
    m_array_size = std::max(1, items / m_components);
    m_values.assign(std::size_t(m_components) * std::size_t(m_array_size), T(0));
    set_uniform_variable_values(value);
    // The setter clears the flag when the value equals the zero fill, yet a new uniform has to
    // report a change.
    m_changed = true;
}

template <class T>
void Uniform_kvd_variable<T>::set_uniform_variable_values(const Value& value)
{
    // The flag speaks for this call alone, so set_uniform has to run before the next refresh.
    m_changed = false;
    const std::uint32_t count =
        std::min<std::uint32_t>(value.item_count(), std::uint32_t(m_values.size()));
    // Every activation comes here with the same kind of value: the items are read in place.
    if (std::is_same<T, float>::value && value.type() == Value::FLOAT32) {
        const float* p = nullptr;
        value.get_value_p(p);
        if (!p)
            return;
        for (std::uint32_t i = 0; i < count; ++i)
            if (differs(T(p[i]), m_values[i])) {
                m_values[i] = T(p[i]);
                m_changed = true;
            }
        return;
    }
    // Other types are converted one by one; the first item that cannot be read ends the loop, and
    // the rest keep what they held.
    for (std::uint32_t i = 0; i < count; ++i) {
        T v = T(0);
        if (!leaf_value_item(value, i, &v))
            break;
        if (differs(v, m_values[i])) {
            m_values[i] = v;
            m_changed = true;
        }
    }
}

template <class T>
void Uniform_kvd_variable<T>::set_uniform(const Hwshd_glsl_prog* program) const
{
    if (!program || (m_uploaded && !m_changed))
        return;
    m_uploaded = true;
    upload(program);
}

template <>
void Uniform_kvd_variable<float>::upload(const Hwshd_glsl_prog* program) const
{
    // The count is in array elements, not floats: a vec3[4] passes 4 with 12 values behind the
    // pointer.
    program->set_uniform(m_location, m_gl_type, m_array_size, m_values.data(), false);
}

template <>
void Uniform_kvd_variable<int>::upload(const Hwshd_glsl_prog* program) const
{
    program->set_uniform(m_location, m_gl_type, m_array_size, m_values.data());
}

// The member templates are defined only here, so both types are instantiated here, after the
// upload specialisations they need.
template class Uniform_kvd_variable<float>;
template class Uniform_kvd_variable<int>;

void Uniform_kvd_texture::set_uniform_variable_values(const Value& value)
{
    if (value.type() != Value::TAG || value.item_count() == 0)
        return;
    // Only the texture changes; the uniform holds the unit, so no new upload is due.
    const unsigned* p = nullptr;
    value.get_value_p(p);
    if (p)
        m_texture_tag = p[0];
}

void Uniform_kvd_texture::set_uniform(const Hwshd_glsl_prog* program) const
{
    if (!program || m_uploaded)
        return;
    program->set_uniform(m_location, m_texture_unit);
    m_uploaded = true;
}

std::shared_ptr<Uniform_kvd_variable_base>
make_uniform_kvd_variable(const Hwshd_glsl_prog::Uniform_information& uniform, const Value& value)
{
    if (is_float_type(uniform.type))
        return std::make_shared<Uniform_kvd_variable<float>>(uniform.location, uniform.type,
                                                             uniform.size, value);
    if (is_int_type(uniform.type))
        return std::make_shared<Uniform_kvd_variable<int>>(uniform.location, uniform.type,
                                                           uniform.size, value);
    return nullptr;
}

} // namespace HWSHADER
} // namespace QV
