// Whether the CgFX path can work on a rendering context, asked once per path: a context that
// is there and not limited (an indirect GLX context takes no programs), the vp40 profile, and
// a Cg runtime of version 1.5 or later. The refusals are logged (module "HWSH").
#ifndef HWRENDER_CGFX_HWSHD_CGFX_SUPPORT_H
#define HWRENDER_CGFX_HWSHD_CGFX_SUPPORT_H

namespace QV {
namespace HWLIB {
class Hw_rc;
}
namespace HWSHADER {

// A version text as the runtime reports it: at least 1.5 by its leading number, or a number
// that compares with nothing. A text that does not start with a number reads as 0 and fails,
// with error 19.
bool cg_version_supported(const char* version);

// The whole test on the context, with the current OpenGL context; logs the refusals.
bool cgfx_supported(const HWLIB::Hw_rc* rc);

} // namespace HWSHADER
} // namespace QV

#endif
