// Module "FFSCONV": decides whether a free-form object needs converting to piecewise Bezier
// form and produces the converted object.
//
// In the converted form every curve and surface is Bezier. Rational items hold weighted
// (premultiplied) control points; once any surface is rational, the surface weights hold one
// weight per vector (1 for the points of non-rational surfaces), and likewise the curve
// weights one per curve point once any curve is rational. A curve or surface that cannot be
// converted is left out with its message; a surface whose trimming curve was left out goes
// with it; the rest converts.
#ifndef GEOMETRY_FFSCONV_FFSCONV_H
#define GEOMETRY_FFSCONV_FFSCONV_H

#include "base/system/module.h"
#include "db/core/access.h"
#include "scene/element/scene_object_ffs.h"

namespace QV {
namespace FFSCONV {

class Ffsconv_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}

    // True as soon as one basis is a B-spline or a rational Bezier.
    static bool needs_conversion_to_bezier(const DB::Access<SCENE::Object_ffs>* object);
    // A new object in Bezier form, owned by the caller; the input is not changed.
    static SCENE::Object_ffs* conversion_to_bezier(const DB::Access<SCENE::Object_ffs>* object);
};

// The same conversion on an object given directly; name is what messages call it.
SCENE::Object_ffs* convert_to_bezier(const SCENE::Object_ffs& in, const char* name);

} // namespace FFSCONV
} // namespace QV

#endif
