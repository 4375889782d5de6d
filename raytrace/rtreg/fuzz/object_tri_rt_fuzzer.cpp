// A mesh and rays from the input: a mesh whose corners name missing positions must be refused
// with a message, any other is built and shot at, and every hit returned must be a true hit
// of that triangle at the distance reported. Input: counts of positions, triangles and rays
// (one byte each, scaled), then positions, corners and rays as raw numbers.
#include "raytrace/rtreg/rtreg_object_tri_rt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    template <typename T>
    T next()
    {
        T value{};
        if (at + sizeof(T) <= size)
            std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "triangle hierarchy fault: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    if (size < 3)
        return 0;
    Reader in{data + 3, size - 3};
    const std::uint32_t positions = 4u * data[0];
    const std::uint32_t triangles = 4u * data[1];
    const std::uint32_t rays = data[2];
    std::unique_ptr<SCENE::Object_tri> mesh(new SCENE::Object_tri);
    for (std::uint32_t i = 0; i < positions; ++i) {
        const float x = in.next<float>(), y = in.next<float>(), z = in.next<float>();
        mesh->add_vector(SCENE::make_vector3(x, y, z));
    }
    // Corners by a byte each, so that most name a position; 0xFF stands for a wild number.
    for (std::uint32_t i = 0; i < 3 * triangles; ++i) {
        const std::uint8_t b = in.next<std::uint8_t>();
        mesh->edit_corners().push_back(b == 0xFF ? in.next<std::uint32_t>() : b);
    }
    RTREG::Object_tri_rt rt;
    std::string error;
    if (!rt.set(std::move(mesh), &error)) {
        if (error.empty())
            fail("a refused mesh gave no message");
        return 0;
    }
    RTREG::Object_tri_rt_ctxt* ctxt = RTREG::Object_tri_rt::begin();
    const RTTRI::Mesh_view view = RTTRI::Mesh_view::of(*rt.get_object());
    for (std::uint32_t r = 0; r < rays; ++r) {
        RDIFF::Ray ray;
        for (std::size_t a = 0; a < 3; ++a)
            ray.origin[a] = in.next<float>();
        for (std::size_t a = 0; a < 3; ++a)
            ray.direction[a] = in.next<float>();
        double t_min = in.next<float>();
        double t_max = in.next<float>();
        if (!(t_max <= RTBVH::FAR_DISTANCE))
            t_max = RTBVH::FAR_DISTANCE;
        RDIFF::Ray_info info;
        info.set(ray);
        double t = t_max;
        RTTRI::Vector2d b;
        const int hit = rt.intersect(ctxt, ray, info, 0.0f, t_min, t_max, &t, &b);
        if (hit < -1 || hit >= static_cast<int>(rt.get_tri_count()))
            fail("hit number out of range");
        if (hit >= 0) {
            double check = 0;
            RTTRI::Vector2d cb;
            if (!RTTRI::Triangle::of(view, static_cast<std::uint32_t>(hit))
                     .intersect(view, ray, 0.0f, t_min, t_max, &check, &cb) ||
                check != t)
                fail("a reported hit is no hit of its triangle");
            RTTRI::Vector3f normal, vertices[3], normals[3];
            float offset;
            rt.get_info(static_cast<std::uint32_t>(hit), &normal, &offset, vertices, normals);
            float coords[12] = {};
            rt.get_tex_coords(static_cast<std::uint32_t>(hit), r, coords);
            rt.get_material(static_cast<std::uint32_t>(hit));
        }
    }
    RTREG::Object_tri_rt::end(ctxt);
    return 0;
}
