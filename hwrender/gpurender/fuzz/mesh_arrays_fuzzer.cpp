// Triangle meshes as they come out of files and other hosts, into the arrays the driver
// draws. The input gives, from its first bytes: the vector count and the corner count (one
// byte each), then for normals, texture space 0 (two floats) and the derivatives a kind byte
// (0: none, 1: per vector, 2: per corner) and an element count; the rest fills corners and
// values. Every index of the arrays must name a vertex, every held array must be complete.
#include "hwrender/gpurender/hw_mesh_arrays.h"

#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

void attach(QV::SCENE::Object_tri& mesh, Reader& in, unsigned id, QV::ATTR::Type_code code, unsigned array_size,
            unsigned floats)
{
    const uint8_t kind = in.byte() % 3;
    const unsigned count = in.byte();
    if (kind == 0)
        return;
    auto* a = new QV::SCENE::Attribute_object(id, code, array_size, count,
                                              kind == 1 ? QV::SCENE::OBJ_PER_VECTOR : QV::SCENE::OBJ_PER_VERTEX);
    if (count != 0)
        if (auto* v = reinterpret_cast<float*>(a->set_values(0)))
            for (unsigned i = 0; i < count * floats; ++i)
                v[i] = float(int(in.byte()) - 128) / 16.0f;
    mesh.get_attributes().attach(QV::ATTR::Attribute_ptr(a));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    QV::SCENE::Object_tri mesh;
    const unsigned vectors = in.byte(), corners = in.byte();
    for (unsigned i = 0; i < vectors; ++i)
        mesh.add_vector(QV::SCENE::make_vector3(float(in.byte()), float(in.byte()), float(in.byte())));
    for (unsigned i = 0; i < corners; ++i)
        mesh.edit_corners().push_back(in.byte());
    attach(mesh, in, QV::SCENE::ATTR_OBJ_NORMAL, QV::ATTR::TYPE_VECTOR3, 1, 3);
    attach(mesh, in, QV::SCENE::ATTR_TEXTURE_0, QV::ATTR::TYPE_VECTOR2, 1, 2);
    attach(mesh, in, QV::SCENE::ATTR_OBJ_DERIVS, QV::ATTR::TYPE_VECTOR3, 2, 6);
    QV::HWLIB::Vertex_attribute_set wanted(in.byte());
    QV::HWLIB::Mesh_arrays arrays;
    if (!QV::HWLIB::setup_mesh_arrays(QV::SCENE::Access_object<QV::SCENE::Object_tri>(&mesh, nullptr), wanted,
                                      &arrays))
        return 0;
    const QV::HWLIB::Prim_arrays& a = arrays.arrays;
    if (a.index_count % 3 != 0 || !a.normals || arrays.normals.size() != size_t(a.vertex_count) * 3 ||
        arrays.positions.size() != size_t(a.vertex_count) * 3)
        __builtin_trap();
    for (uint32_t i = 0; i < a.index_count; ++i)
        if (a.indices[i] >= a.vertex_count)
            __builtin_trap();
    if (a.texcoords[0] && arrays.texcoords[0].size() != size_t(a.vertex_count) * a.texcoord_dims[0])
        __builtin_trap();
    if (a.derivatives && arrays.derivatives.size() != size_t(a.vertex_count) * 6)
        __builtin_trap();
    return 0;
}
