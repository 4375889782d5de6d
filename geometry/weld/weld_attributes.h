// Carrying attribute values through tolerance welding: the attributes every input carries,
// the per-corner slots whose values are welded, and the writing of partitioned slot values
// into an indexed attribute of the welded mesh.
#ifndef GEOMETRY_WELD_WELD_ATTRIBUTES_H
#define GEOMETRY_WELD_WELD_ATTRIBUTES_H

#include "geometry/geolib/geolib_weld.h"
#include "geometry/weld/weld_partitioner.h"
#include "qv/math.h"
#include "scene/element/scene_object_attr.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace WELD {

// One corner of an output triangle: how many corner values its floats sum and where they are.
struct Attribute_value_ptr {
    uint8_t corner;
    uint32_t triangle;
    uint32_t count;
    float* value;
};

struct Attribute_value_swo {
    static float coordinate(const Attribute_value_ptr& p, unsigned int i) { return p.value[i]; }
};

typedef Nd_Partitioner<float, Attribute_value_ptr, Attribute_value_swo> Value_partitioner;

// Floats per value of a type: its array size times its components; an array's element is
// used one level deep, and an array of arrays or a struct gives 0.
unsigned int floats_per_value(const ATTR::Type& type);

// Appends the ids of the first mesh's attribute objects that every mesh carries, ascending;
// each one some mesh lacks is reported once and left out.
void get_common_attribute_ids(const std::vector<GEOLIB::Welder_mesh_input>& meshes, std::vector<unsigned>& ids);

// Appends the values of attribute id of mesh, one per corner of each triangle in order, with
// floats_per_value(type) floats each, and sets type to the attribute's type. Normals (37) go
// through the inverse transpose of transform and motion (38) through transform itself, each
// float triple without the translation and without renormalising; other attributes are copied.
// A corner without a value (an index beyond the values, a binding other than per vertex or per
// vector) keeps zeros. Nothing is appended for an attribute the mesh lacks.
void unroll_vertex_attribute(const GEOLIB::Welder_mesh_input& mesh, const qv::math::Matrix<double, 4, 4>& transform,
                             unsigned id, std::vector<float>& values, ATTR::Type& type);

// For each cell of a built partition, in order: the mean of its slots becomes the next value
// of output, and every slot's corner index names it.
void export_attribute(unsigned int id, unsigned int floats, std::vector<float> values, Value_partitioner& partition,
                      SCENE::Attribute_object_shared* output);

} // namespace WELD
} // namespace QV

#endif
