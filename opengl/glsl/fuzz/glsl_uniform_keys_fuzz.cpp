// Instance and parameter names of any bytes through the uniform key rules: the owner up to
// the first zero byte, the parameter after it.
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string owner = input.substr(0, zero);
    const std::string parameter = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    const std::string remapped = QV::HWSHADER::remap_shader_name(owner);
    // Remapping leaves no doubled, leading or trailing underscore, and is idempotent.
    if (remapped.find("__") != std::string::npos || (!remapped.empty() && (remapped.front() == '_' || remapped.back() == '_')) ||
        QV::HWSHADER::remap_shader_name(remapped) != remapped)
        std::abort();
    QV::HWSHADER::remap_light_name(parameter);
    const std::string key = QV::HWSHADER::shader_parameter_uniform_key(owner, parameter);
    if (key.compare(0, 4, "kvd_") != 0)
        std::abort();
    QV::HWSHADER::default_light_parameter_prefix(owner, int(size));
    return 0;
}
