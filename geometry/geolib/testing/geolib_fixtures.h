// Small meshes and attribute helpers shared by the tests of the mesh library and the welders.
#ifndef GEOMETRY_GEOLIB_TESTING_GEOLIB_FIXTURES_H
#define GEOMETRY_GEOLIB_TESTING_GEOLIB_FIXTURES_H

#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <cstring>
#include <vector>

namespace QV {
namespace GEOLIB_TEST {

inline SCENE::Vector3 v3(float x, float y, float z)
{
    return SCENE::make_vector3(x, y, z);
}

template <class Mesh = SCENE::Object_tri>
Mesh make_mesh(const std::vector<SCENE::Vector3>& vectors, const std::vector<SCENE::Tri>& tris)
{
    Mesh mesh;
    for (const SCENE::Vector3& v : vectors)
        mesh.add_vector(v);
    for (const SCENE::Tri& t : tris)
        mesh.add_tri(t);
    return mesh;
}

// A per-vector attribute of array_size floats per value, values given flat.
inline void add_per_vector(SCENE::Object_tri& mesh, uint32_t id, const std::vector<float>& values,
                           uint32_t array_size = 1)
{
    const uint32_t count = static_cast<uint32_t>(values.size() / array_size);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_SCALAR, array_size, count,
                                                      SCENE::OBJ_PER_VECTOR));
    if (count)
        std::memcpy(a->set_values(0), values.data(), size_t(count) * array_size * sizeof(float));
    mesh.get_attributes().attach(a);
}

// Material runs with one entry per triangle (adjacent equal entries make one run).
inline void add_materials(SCENE::Object_tri& mesh, const std::vector<uint32_t>& per_triangle)
{
    auto* runs = new ATTR::Rle_uint_array;
    for (uint32_t m : per_triangle)
        runs->push_back(m, 1);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR,
                                                      1, 1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(a->set_values(0), &runs, sizeof runs);
    mesh.get_attributes().attach(a);
}

inline const ATTR::Rle_uint_array* materials_of(const SCENE::Object_tri& mesh)
{
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!a)
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    return runs;
}

// The material of every triangle, from the runs.
inline std::vector<uint32_t> material_list(const SCENE::Object_tri& mesh)
{
    std::vector<uint32_t> list;
    if (const ATTR::Rle_uint_array* runs = materials_of(mesh))
        for (uint32_t t = 0; t < runs->size(); ++t)
            list.push_back((*runs)[t]);
    return list;
}

} // namespace GEOLIB_TEST
} // namespace QV

#endif
