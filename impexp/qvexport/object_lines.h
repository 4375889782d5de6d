// The lines the object writers share: the primitive lines of polygon and subdivision groups,
// and the approximation statements of free-form and subdivision objects.
#ifndef IMPEXP_QVEXPORT_OBJECT_LINES_H
#define IMPEXP_QVEXPORT_OBJECT_LINES_H

#include "base/attr/attribute.h"
#include "scene/element/scene_object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace EXPQV {

// One polygon or subdivision face awaiting its line.
struct Primitive {
    char kind = 'c'; // 'c' a convex polygon, 'p' any other polygon or a subdivision face
    std::string label;
    std::vector<uint32_t> vertices;
    std::vector<std::vector<uint32_t>> holes;
    // A subdivision face's crease values: three for a triangle, four for a quad, or none.
    std::vector<float> edge_values;
};

// "\t\t\t<kind>  <label>  <vertex>  ...", each hole as " hole  <vertex>  ...", the creases as
// "crease 7" (triangle) or "crease 15" (quad) with their values, and a line break; a label is
// quoted unless the object is tagged. `legal` turns false at a value the format cannot hold.
void append_primitive(const Primitive& primitive, bool tagged, std::string& text, bool* legal);

// The approximation method's word: "length", "view length", "distance ratio", or
// "parametric" for every other method.
const char* technique_word(uint8_t method);

struct Approximation {
    enum Thing { SURFACE, SUBDIVISION_SURFACE, CURVE } thing;
    SCENE::Approx record;
};

// The records of an approximation attribute ("approx" or "approx_curve"); none where its
// values are too small to hold one.
std::vector<Approximation> approximations(const ATTR::Attribute* attribute, Approximation::Thing thing);

// "\t\tapproximate <thing> <technique><parameters> \"<name>\"" for each entry and each name
// of its kind: surfaces take const_u and const_v when parametric, else const_u; subdivision
// surfaces their level (const_u cut to a whole number) or const_u; curves const_u when
// parametric, else nothing.
void append_approximations(const std::vector<Approximation>& entries, const std::vector<std::string>& surfaces,
                           const std::vector<std::string>& curves, std::string& text);

} // namespace EXPQV
} // namespace QV

#endif
