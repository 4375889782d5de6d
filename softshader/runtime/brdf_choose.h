#ifndef SOFTSHADER_RUNTIME_BRDF_CHOOSE_H
#define SOFTSHADER_RUNTIME_BRDF_CHOOSE_H

// Choosing one component of a layered BSDF by weight, and the text of a component set.

#include "softshader/runtime/brdf_types.h"

#include <string>

namespace QV {
namespace SHADER {
// The plug-in header for generated code (qv/korvid_runtime.h) has functions of these names and
// arguments for the plug-ins' own use. The library's are kept in a namespace of their own, so a
// program that holds both never has two definitions of one symbol.
inline namespace library {

// What choose_component returns when no entry can be chosen.
const unsigned NO_COMPONENT = ~0u;

// The sum, in index order, of the weights of the entries whose type shares a bit with mask.
float component_sum(const float* weights, const unsigned* types, unsigned count, unsigned mask);

// The index of the first entry of the mask's entries whose running weight sum exceeds
// total * x, with the total written into *sum; NO_COMPONENT when none qualifies or the total is 0.
unsigned choose_component(const float* weights, const unsigned* types, unsigned count, double x, unsigned mask,
                          float* sum);

// As choose_component; on success *x is rescaled into [0, 1) within the chosen entry, so that
// one number both chooses a component and drives it.
unsigned choose_component_reuse(const float* weights, const unsigned* types, unsigned count, unsigned mask,
                                double* x, float* sum);

// Turns the tangent pair by angle radians about the normal.
void rotate_basis(const Vector& normal, Vector& axis_u, Vector& axis_v, float angle);

// "RD, RG, ..." for the set bits in their fixed order; "invalid" for a set without any.
std::string sct_to_string(unsigned set);

} // namespace library
} // namespace SHADER
} // namespace QV

#endif
