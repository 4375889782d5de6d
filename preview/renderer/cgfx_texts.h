// The Cg texts the CgFX preview carries itself: the built-in volume, environment and light
// sub-shaders that stand in for a scene shader that is not set or does not compile, the debug
// surfaces that show a light, environment or volume shader alone on the sample object, and
// the technique block that closes a debug surface.
#ifndef PREVIEW_RENDERER_CGFX_TEXTS_H
#define PREVIEW_RENDERER_CGFX_TEXTS_H

#include <string>

namespace QV {
namespace VRENDER {

extern const char* const DEF_VOLUME_TEXT;
extern const char* const DEF_ENVIRONMENT_TEXT;
extern const char* const LIGHT_SHADOW_DEFINE;
// The default light with the intensity written into both of its colours.
std::string def_light_text(float intensity);
// The technique "T0" with pass "P0" compiling vertex_main and fragment_main for the profiles.
std::string technique_block(const std::string& vertex_profile, const std::string& fragment_profile);
// The debug surface for a light (2), environment (3) or volume (4) shader; empty otherwise.
std::string debug_surface_text(int shader_type);

} // namespace VRENDER
} // namespace QV

#endif
