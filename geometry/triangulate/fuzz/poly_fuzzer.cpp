// Polygon objects and bare polygons with holes from untrusted bytes through the tessellator
// and the ear clipper: no crash, no hang, every triangle names corners of its own polygon.
//   first byte even: the bytes build a polygon object (vectors, primitive kinds, corners) that
//                    the polygon tessellator turns into a triangle or triangle/quad mesh;
//   first byte odd:  the bytes are loops of 2-D points (outer loop, then holes) for the ear
//                    clipper in single and double precision.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "geometry/triangulate/testing/poly_shapes.h"
#include "geometry/triangulate/triangulate_poly_tessellator.h"

#include <cstdlib>

namespace {

void run_object(const uint8_t* data, size_t size, bool keep_quads)
{
    std::unique_ptr<QV::SCENE::Object_poly> object = QV::TRIANGULATE_TEST::object_from_bytes(data, size);
    std::unique_ptr<QV::SCENE::Object_tri> out(keep_quads ? new QV::SCENE::Object_triquad : new QV::SCENE::Object_tri);
    {
        QV::SCENE::Access_object<QV::SCENE::Object_poly> access(object.get(), nullptr);
        QV::TRIANGULATE::Poly_tessellator tessellator(access, out.get(), keep_quads);
        tessellator.run();
    }
    const uint32_t vectors = object->get_vector_count();
    for (uint32_t v : out->get_corners())
        if (v >= vectors)
            abort();
}

void run_loops(const uint8_t* data, size_t size)
{
    QV::TRIANGULATE_TEST::Polygon2 polygon;
    polygon.loops.resize(1);
    size_t at = 0;
    while (at + 1 < size && polygon.point_count() < 512) {
        const uint8_t x = data[at++], y = data[at++];
        // 0xFF starts a hole; other values are points on a small grid, so that points
        // coincide, line up and cross often.
        if (x == 0xFF) {
            polygon.loops.emplace_back();
            continue;
        }
        polygon.loops.back().push_back(QV::TRIANGULATE_TEST::P2((x % 32) * 0.5, (y % 32) * 0.5 + (y >> 5) * 1e-7));
    }
    const uint32_t n = uint32_t(polygon.point_count());
    for (const auto& tris : {QV::TRIANGULATE_TEST::triangulate<float>(polygon), QV::TRIANGULATE_TEST::triangulate<double>(polygon)}) {
        for (const auto& t : tris)
            for (uint32_t i : t)
                if (i >= n)
                    abort();
        // Each clip removes a vertex; bridges add two per hole.
        if (tris.size() > n + 2 * polygon.loops.size())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    if (size < 1 || size > 4096)
        return 0;
    if (data[0] % 2 == 0)
        run_object(data + 1, size - 1, data[0] & 2);
    else
        run_loops(data + 1, size - 1);
    return 0;
}
