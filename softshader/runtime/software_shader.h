#ifndef SOFTSHADER_RUNTIME_SOFTWARE_SHADER_H
#define SOFTSHADER_RUNTIME_SOFTWARE_SHADER_H

#include "base/stlext/pointers.h"

#include <qv/korvid_runtime.h>

namespace QV {

namespace SOFTSHAD {

// A loaded software shader. The BSDFs it makes go back to it, since only the plug-in that
// made a BSDF knows how to free it.
class Software_shader : public STLEXT::Abstract_interface
{
public:
    // Takes back a BSDF that this shader made; null is ignored.
    virtual void release_brdf_shader_instance(SHADER::Brdf* brdf) = 0;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
