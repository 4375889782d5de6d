#ifndef RAYTRACE_PTLIB_PTLIB_SETTINGS_H
#define RAYTRACE_PTLIB_PTLIB_SETTINGS_H

// The path-tracer library's settings and how they are read from the configuration: the mask
// of scattering types walkers may use ("allow_scatter") and the subpath limits
// ("light_subpath_max", "eye_subpath_max").
//
// Scattering types: reflection diffuse 1, glossy 2, specular 4; transmission 16, 32, 64;
// emission 256, 512, 1024.

#include "base/config/any.h"

#include <cstdint>
#include <string>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace PTLIB {

const std::uint32_t ALL_SCATTERING = 0x777;
const std::uint32_t TRANSMISSION_SCATTERING = 0x70;

struct Ptlib_settings
{
    std::uint32_t allowed_scattering = ALL_SCATTERING;
    std::uint32_t light_subpath_max = 20;
    std::uint32_t eye_subpath_max = 20;
};

// A configuration value as an unsigned 32-bit setting: an unsigned or a non-negative int as
// it is, a text that is wholly a decimal number within range, a finite non-negative float
// truncated. false, and *out untouched, for anything else.
bool read_unsigned_value(const QV::detail::any& value, std::uint32_t* out);
bool parse_unsigned_text(const std::string& text, std::uint32_t* out);

// Reads the three keys from the registry (null: the defaults stay).
void read_settings(const CONFIG::Config_registry* registry, Ptlib_settings* settings);

// The table of allowed scattering types the module logs: rows reflection, transmission and
// emission, columns diffuse, glossy, specular, X for allowed and - for not.
std::string scattering_table(std::uint32_t mask);

} // namespace PTLIB
} // namespace QV

#endif
