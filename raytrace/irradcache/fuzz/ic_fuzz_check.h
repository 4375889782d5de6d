// What every irradiance-cache map that a hostile input produced must still answer: rows that
// fit the points, finite positions, and lookups that stay within the map and write only the
// map's values.
#ifndef RAYTRACE_IRRADCACHE_FUZZ_IC_FUZZ_CHECK_H
#define RAYTRACE_IRRADCACHE_FUZZ_IC_FUZZ_CHECK_H

#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_map_element.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ic_fuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "irradiance cache fault: %s\n", what);
    std::abort();
}

inline void check_map(QV::ICMAP::IC_map_element& e)
{
    using namespace QV::ICMAP;
    const std::size_t n = e.get_particles().size();
    if (e.value_dimension() > MAX_VALUE_DIMENSION)
        fail("a value dimension past the limit was accepted");
    if (e.get_values().size() != n * e.value_dimension())
        fail("values do not fit the points");
    for (const IC_particle& p : e.get_particles())
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
            fail("a point that is not finite was accepted");
    IC_particle_functor functor = e.build_part_func();
    IC_map_access access{&e.get_map(), &functor};
    IC_map map(access, nullptr, nullptr, 2, 0, 0.1f, 8);
    std::vector<float> values(e.value_dimension() + 1, -12345.0f);
    const Vector3f up(0, 0, 1);
    for (std::size_t i = 0; i < n && i < 4; ++i) {
        map.eval(e.get_particles()[i].position, up, 1e36f, values.data());
        if (values.back() != -12345.0f)
            fail("a lookup wrote past the map's values");
    }
    map.eval(Vector3f(0, 0, 0), up, 1.0f, values.data());
}

} // namespace ic_fuzz

#endif
