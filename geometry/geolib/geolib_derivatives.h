// Surface derivatives dP/du and dP/dv of texture space 0 per vector: face values from
// positions and texture coordinates, averaged at each vector, and the attribute that computes
// them the first time a reader asks.
#ifndef GEOMETRY_GEOLIB_GEOLIB_DERIVATIVES_H
#define GEOMETRY_GEOLIB_GEOLIB_DERIVATIVES_H

#include "scene/element/access_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <vector>

namespace QV {
namespace GEOLIB {

// A triangle or quad corner that names no vector.
const uint32_t MISSING_CORNER = 0xFFFFFFFFu;

// Fills derivs (two vectors per base vector) with the mean face derivatives of the base mesh.
// A refined mesh's triangles add to the base vectors they name; its own vectors get an
// attribute of their own the first time (later calls leave that one as it is). Nothing
// happens without texture space 0 of at least two coordinates.
void compute_derivatives(const SCENE::Access_object<SCENE::Object>& base, ATTR::Attribute* derivs,
                         SCENE::Object_tri* refined);

// Sizes derivs to the base vectors, zeroes it and adds every face's derivative to its corners'
// entries, counting each in counts (sized and zeroed by the caller). False when the mesh has
// no usable texture coordinates (derivs is then untouched).
bool init_and_add_face_derivatives(const SCENE::Access_object<SCENE::Object>& base,
                                   ATTR::Attribute* derivs, std::vector<unsigned int>* counts);

// Divides each pair of derivative vectors by its count, where the count is not zero.
void average_derivatives(const std::vector<unsigned int>& counts, qv::math::Vector<float, 3>* values);

class Triquad_deriv_attr : public SCENE::Attribute_object_on_demand {
public:
    static constexpr uint32_t CLASS_ID = SCENE::make_class_id('*', 'T', 'A', 'D');

    Triquad_deriv_attr();
    Triquad_deriv_attr(const Triquad_deriv_attr& other) = default;

    uint32_t get_class_id() const override { return CLASS_ID; }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object_on_demand::is_type_of(class_id);
    }
    ATTR::Attribute* copy() const override { return new Triquad_deriv_attr(*this); }
    void dump() const override;
    static SERIAL::Serializable* factory() { return new Triquad_deriv_attr; }

protected:
    void compute_values(const SCENE::Access_object<SCENE::Object>& object) override;
};

} // namespace GEOLIB
} // namespace QV

#endif
