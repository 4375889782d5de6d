/*
 * Turns a byte stream into a triangle mesh without correcting what it reads, and offers a check of
 * whether the corners stay within the mesh's vectors. The sections share one reader, so the order
 * of the reads is the input format.
 */
#include "geometry/geolib/testing/byte_mesh.h"

namespace QV {
namespace GEOLIB_TESTING {

void build_mesh(Byte_reader& in, SCENE::Object_tri& mesh)
{
    const uint32_t vectors = in.next<uint8_t>();
    const uint32_t triangles = in.next<uint8_t>();
    const uint32_t attribute = in.next<uint8_t>();
    // Keeps the run count between 0 and 7: a byte of 10 gives 2.
    const uint32_t runs = in.next<uint8_t>() % 8;
    // The count is an upper limit, since the list stops when the bytes run out.
    for (uint32_t i = 0; i < vectors && !in.done(); ++i) {
        const float x = in.next<float>(), y = in.next<float>(), z = in.next<float>();
        mesh.add_vector(SCENE::make_vector3(x, y, z));
    }
    for (uint32_t t = 0; t < triangles && !in.done(); ++t) {
        SCENE::Tri tri;
        for (uint32_t& v : tri.v) {
            const uint8_t b = in.next<uint8_t>();
            // A single byte reaches only 254 here; 255 stands in for the largest 32-bit index.
            v = b == 0xFF ? 0xFFFFFFFFu : b;
        }
        mesh.add_tri(tri);
    }
    if (attribute) {
        ATTR::Attribute_ptr normals(new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_SCALAR, 1,
                                                                attribute, SCENE::OBJ_PER_VECTOR));
        // Does not stop at the end of the bytes, so the remaining values become zero.
        for (uint32_t i = 0; i < attribute; ++i) {
            const float value = in.next<float>();
            std::memcpy(normals->set_values(i), &value, sizeof value);
        }
        mesh.get_attributes().attach(normals);
    }
    if (runs) {
        auto* array = new ATTR::Rle_uint_array;
        for (uint32_t r = 0; r < runs; ++r) {
            const uint32_t value = in.next<uint32_t>();
            array->push_back(value, in.next<uint8_t>());
        }
        ATTR::Attribute_ptr material(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                                 ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                                 SCENE::OBJ_PER_OBJECT));
        std::memcpy(material->set_values(0), &array, sizeof array);
        mesh.get_attributes().attach(material);
    }
}

bool names_own_vectors(const SCENE::Object_tri& mesh)
{
    // A mesh without corners passes.
    for (uint32_t v : mesh.get_corners())
        if (v >= mesh.get_vector_count())
            return false;
    return true;
}

} // namespace GEOLIB_TESTING
} // namespace QV
