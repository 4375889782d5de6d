#ifndef SOFTSHADER_BSDF_STORED_ACCESS_BRDF_H
#define SOFTSHADER_BSDF_STORED_ACCESS_BRDF_H

// A read handle on a measured BSDF grid in the database, and its table lookups: the diffuse
// part by incoming and outgoing polar angle and azimuth difference, the one mirror component
// by incoming polar angle. Directions are in the local frame whose z axis is the normal.

#include "db/core/access.h"
#include "scene/element/brdfdata.h"

#include "qv/math.h"

namespace QV {
namespace BRDF {

using Grid_color = BRDFDATA::Color;

// The lookups on a grid itself. A grid with an empty axis, or tables shorter than their
// bounds, and directions with a component that is not a number give no value (zero).
Grid_color grid_specular(const BRDFDATA::Brdf_data_grid& grid, const qv::math::Vector<float, 3>& in);
Grid_color grid_diffuse(const BRDFDATA::Brdf_data_grid& grid, const qv::math::Vector<float, 3>& in,
                        const qv::math::Vector<float, 3>& out);

class Access_brdf
{
public:
    // The component type of the mirror lobe.
    static const unsigned SPECULAR_TYPE = 8;

    Access_brdf(DB::Tag tag, DB::Transaction* transaction);

    unsigned num_specular_components() const { return 1; }
    Grid_color eval_specular(const void* context, const qv::math::Vector<float, 3>& in,
                             qv::math::Vector<float, 3>* out, unsigned* type, unsigned index) const;
    Grid_color eval_diffuse(const void* context, const qv::math::Vector<float, 3>& in,
                            const qv::math::Vector<float, 3>& out) const;
    Grid_color eval_diffuse_base(const void* context) const;
    Grid_color eval_glossy_base(const void* context) const;
    Grid_color eval_diffuse(const void* context, const qv::math::Vector<float, 3>& direction) const;
    Grid_color eval_glossy(const void* context, const qv::math::Vector<float, 3>& in,
                           const qv::math::Vector<float, 3>& out) const;
    Grid_color eval_glossy(const void* context, const qv::math::Vector<float, 3>& direction) const;

private:
    DB::Access<BRDFDATA::Brdf_data_grid> m_grid;
};

} // namespace BRDF
} // namespace QV

#endif
