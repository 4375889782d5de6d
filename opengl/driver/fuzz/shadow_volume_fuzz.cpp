// The processor's side of stencil shadow volumes on hostile input: the first 13 little-endian
// 32-bit words are floats (box minimum and maximum, eye, light with w), the rest a triangle
// mesh: a vertex count (at most 64) and then corner indices, three a triangle, which may name
// vertices that do not exist. Missing bytes read as zero. For any input the eye test answers
// (true for an eye in the box), and every neighbour is -1 or a triangle of the mesh.
#include "hwrender/gpurender/hw_shadow_volumes.h"

#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (4 * n + i < size)
            v |= std::uint32_t(data[4 * n + i]) << (8 * i);
    return v;
}

float real(const std::uint8_t* data, std::size_t size, std::size_t n)
{
    const std::uint32_t bits = word(data, size, n);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using QV::HWLIB::Hw_shadow_volumes;
    float lo[3], hi[3], eye[3], light[4];
    for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = real(data, size, i);
        hi[i] = real(data, size, 3 + i);
        eye[i] = real(data, size, 6 + i);
    }
    for (std::size_t i = 0; i < 4; ++i)
        light[i] = real(data, size, 9 + i);
    const bool inside = Hw_shadow_volumes::pos_in_bbox_vol(lo, hi, eye, light);
    if (lo[0] <= eye[0] && eye[0] <= hi[0] && lo[1] <= eye[1] && eye[1] <= hi[1] && lo[2] <= eye[2] &&
        eye[2] <= hi[2] && !inside)
        __builtin_trap();

    const std::uint32_t vertices = word(data, size, 13) % 65;
    std::unique_ptr<QV::SCENE::Object_tri> mesh(new QV::SCENE::Object_tri);
    for (std::uint32_t v = 0; v < vertices; ++v)
        mesh->add_vector(QV::SCENE::make_vector3(float(v), float(v * v % 7), float(v % 3)));
    const std::size_t words = size / 4;
    for (std::size_t n = 14; n + 2 < words && n < 14 + 3 * 256; n += 3)
        mesh->add_tri(QV::SCENE::Tri{{word(data, size, n), word(data, size, n + 1), word(data, size, n + 2)}});
    const QV::SCENE::Access_object<QV::SCENE::Object_tri> object(mesh.get(), nullptr);
    bool open = false;
    const std::vector<int> neighbours = Hw_shadow_volumes::neighbours(object, &open);
    const std::size_t triangles = mesh->get_corner_count() / 3;
    if (neighbours.size() != 3 * triangles)
        __builtin_trap();
    for (int n : neighbours)
        if (n < -1 || (n >= 0 && std::size_t(n) >= triangles))
            __builtin_trap();
    return 0;
}
