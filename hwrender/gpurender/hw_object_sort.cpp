#include "hwrender/gpurender/hw_object_sort.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWLIB {

std::size_t sort_scene_objects(std::vector<Sort_entry>* entries)
{
    // A strict weak order even with NaN depths: comparing NaN with < would make the sort's
    // behaviour undefined.
    std::stable_sort(entries->begin(), entries->end(), [](const Sort_entry& a, const Sort_entry& b) {
        if (a.transparent != b.transparent)
            return !a.transparent;
        const bool na = std::isnan(a.depth), nb = std::isnan(b.depth);
        if (na || nb)
            return !na && nb;
        return a.transparent ? a.depth > b.depth : a.depth < b.depth;
    });
    std::size_t opaque = 0;
    while (opaque < entries->size() && !(*entries)[opaque].transparent)
        ++opaque;
    return opaque;
}

} // namespace HWLIB
} // namespace QV
