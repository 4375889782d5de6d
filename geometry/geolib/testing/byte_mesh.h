// Meshes from untrusted bytes: any float bit pattern, indexes beyond the vectors, per-vector
// values shorter than the vector list and material runs with huge indexes that cover too few
// or too many triangles. Bytes that run out read as zero.
#ifndef GEOMETRY_GEOLIB_TESTING_BYTE_MESH_H
#define GEOMETRY_GEOLIB_TESTING_BYTE_MESH_H

#include "scene/element/scene_object_tri.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QV {
namespace GEOLIB_TESTING {

struct Byte_reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <class T>
    T next()
    {
        T value{};
        if (at + sizeof(T) <= size)
            std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    bool done() const { return at >= size; }
};

// Header: vector count, triangle count, attribute length, material run count (one byte each);
// then the vectors' floats, the corners (a byte each; 255 is 0xFFFFFFFF), the per-vector
// normal attribute's floats and the runs (value, length).
void build_mesh(Byte_reader& in, SCENE::Object_tri& mesh);

// Whether every corner names a vector of the mesh itself.
bool names_own_vectors(const SCENE::Object_tri& mesh);

} // namespace GEOLIB_TESTING
} // namespace QV

#endif
