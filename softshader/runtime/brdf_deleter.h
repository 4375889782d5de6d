#ifndef SOFTSHADER_RUNTIME_BRDF_DELETER_H
#define SOFTSHADER_RUNTIME_BRDF_DELETER_H

#include "softshader/runtime/brdf_types.h"

namespace QV {
namespace SWBUILTIN {

// Deleter of the shared BSDFs that the built-in shaders make.
struct Brdf_deleter
{
    // Destroys a non-null BSDF through its virtual destructor; null is ignored.
    void operator()(SHADER::Brdf* brdf) const { delete brdf; }
};

} // namespace SWBUILTIN
} // namespace QV

#endif
