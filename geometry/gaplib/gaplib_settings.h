// The four tuning values of the approximation module, read by region builders, contexts and
// criteria. The module writes them while it starts, before any job runs; readers take them
// without locking.
#ifndef GEOMETRY_GAPLIB_GAPLIB_SETTINGS_H
#define GEOMETRY_GAPLIB_GAPLIB_SETTINGS_H

#include <cstdint>

namespace QV {
namespace GAPLIB {

struct Approx_settings {
    uint32_t static_region_size = 65536;
    float dynamic_region_size = 16.0f;
    float dynamic_region_size_outside_view_factor = 50.0f;
    bool enable_vertex_welding = false;
};

// The defaults until the approximation module has read its configuration.
const Approx_settings& get_approx_settings();
void set_approx_settings(const Approx_settings& settings);

} // namespace GAPLIB
} // namespace QV

#endif
