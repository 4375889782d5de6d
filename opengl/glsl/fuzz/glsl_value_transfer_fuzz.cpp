// A parameter value of any type, count and array size against a uniform of any GL type and
// reported size, transferred twice: byte 0 picks the value type, bytes 1 and 2 its count and
// array size, byte 3 the GL type, byte 4 the uniform's size; the rest is the value's data.
#include "opengl/glsl/hwshd_glsl_uniform_kvd.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const unsigned GL_TYPES[] = {GL_FLOAT,      GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4,
                             GL_FLOAT_MAT2, GL_FLOAT_MAT3, GL_FLOAT_MAT4, GL_INT,
                             GL_INT_VEC3,   GL_BOOL,       GL_BOOL_VEC4,  GL_SAMPLER_2D,
                             GL_FLOAT_MAT2x3, 0u,          0xFFFFFFFFu,   GL_INT_VEC4};

template <class T>
QV::SHADERDB::Leaf_parameter_value make(const std::uint8_t* data, std::size_t size,
                                        std::uint64_t count, std::uint64_t array_size)
{
    // The value's own data is what it claims, zero-filled when the input is shorter.
    const std::uint64_t items = count * (array_size ? array_size : 1);
    std::vector<T> values(static_cast<std::size_t>(items));
    if (!values.empty())
        std::memcpy(values.data(), data, std::min<std::size_t>(size, values.size() * sizeof(T)));
    return QV::SHADERDB::Leaf_parameter_value(values.data(), count, array_size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const int type = data[0] % 7;
    const std::uint64_t count = data[1] % 20;
    const std::uint64_t array_size = data[2] % 20;
    QV::HWSHADER::Hwshd_glsl_prog::Uniform_information uniform;
    uniform.location = 3;
    uniform.type = GL_TYPES[data[3] % 16];
    uniform.size = int(std::int8_t(data[4])) * 1000;
    data += 5;
    size -= 5;
    QV::SHADERDB::Leaf_parameter_value value;
    switch (type) {
    case 0: {
        std::vector<std::uint8_t> bytes(data, data + size);
        const std::uint64_t items = count * (array_size ? array_size : 1);
        std::unique_ptr<bool[]> flags(new bool[std::size_t(items) + 1]);
        for (std::uint64_t i = 0; i < items; ++i)
            flags[std::size_t(i)] = i < bytes.size() && (bytes[std::size_t(i)] & 1);
        value = QV::SHADERDB::Leaf_parameter_value(flags.get(), count, array_size);
        break;
    }
    case 1: value = make<int>(data, size, count, array_size); break;
    case 2: value = make<float>(data, size, count, array_size); break;
    case 3: value = make<double>(data, size, count, array_size); break;
    case 4: value = make<unsigned>(data, size, count, array_size); break;
    case 5: value = QV::SHADERDB::Leaf_parameter_value(unsigned(array_size)); break;
    default: break;
    }
    auto variable = QV::HWSHADER::make_uniform_kvd_variable(uniform, value);
    if (variable) {
        variable->set_uniform_variable_values(value);
        variable->set_uniform_variable_values(QV::SHADERDB::Leaf_parameter_value());
    }
    QV::HWSHADER::Uniform_kvd_texture texture(1, 0, 2, GL_SAMPLER_2D);
    texture.set_uniform_variable_values(value);
    return 0;
}
