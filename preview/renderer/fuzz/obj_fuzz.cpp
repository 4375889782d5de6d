// The custom object reader on any text: a mesh it accepts must fit without reading outside
// its arrays, and every fitted corner must be finite.
#include "preview/renderer/custom_object.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::VRENDER::Obj_mesh mesh;
    std::string error;
    if (!QV::VRENDER::parse_obj(text, &mesh, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    QV::VRENDER::Fitted_object object;
    if (!QV::VRENDER::fit_object(mesh, &object))
        return 0;
    if (object.corners.size() != mesh.position_index.size() * 3)
        std::abort();
    for (const QV::VRENDER::Fitted_corner& corner : object.corners)
        for (double c : corner.position)
            if (!std::isfinite(c) || std::fabs(c) > 1.0 + 1e-6)
                std::abort();
    return 0;
}
