/*
 * Brings a mesh into the form is_hw_conform tests for: attributes aligned and triangles grouped by
 * material. make_hw_conform runs the aligner first, then the sort, then the derivatives, and
 * points source at target whenever target has become the current mesh. If neither step was needed,
 * source still names the original mesh.
 */
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attribute_aligner.h"

namespace QV {
namespace GEOLIB {

bool Geolib_module::is_hw_conform(const SCENE::Object_tri& mesh, uint32_t materials)
{
    return is_attribute_aligned(mesh) && is_material_sorted(mesh, materials);
}

void Geolib_module::make_hw_conform(SCENE::Access_object<SCENE::Object_tri>& source, SCENE::Object_tri* target,
                                    uint32_t materials)
{
    if (!target || !source.get_ptr())
        return;
    {
        Attribute_aligner aligner(source, target);
        if (aligner.run())
            source.set(target);
    }
    // source may be the aligned target by now, so the test sees the runs of the current mesh.
    if (!is_material_sorted(*source, materials)) {
        // Fewer than three corners means target holds no triangle yet, so it needs a copy it can
        // sort without changing the source.
        if (target->get_corner_count() < 3) {
            copy_triangles(source, target);
            // Triangles alone would name vectors the target does not have.
            if (target->get_vector_count() == 0 && !target->get_vector_source().is_valid()) {
                unparent(SCENE::Access_object<SCENE::Object>(source), target, 0);
                copy_vertex_attributes(*source, target);
            }
        }
        sort_triangles_by_material(target, materials);
        source.set(target);
    }
    // A target left without triangles gets no derivatives.
    if (target->get_corner_count() > 2)
        attach_derivatives(source, target);
}

} // namespace GEOLIB
} // namespace QV
