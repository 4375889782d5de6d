// The names of the numbered state symbols, for messages and debug output, and the fixed
// strings of the shading interface (output names, coordinate spaces, BSDF components).
//
//   SHADER::get_sym_name(4000);   // "TEXTURE_TANGENT"
//   SHADER::get_sym_name(4001);   // "<unknown (4001)>": a space index is no name of its own
#ifndef SOFTSHADER_RUNTIME_STATE_SYMBOLS_H
#define SOFTSHADER_RUNTIME_STATE_SYMBOLS_H

#include <string>

namespace QV {
namespace SHADER {

// The name of a listed symbol number, else "<unknown (n)>".
std::string get_sym_name(int id);

extern const char* const RESULT_STRING;
extern const char* const TRANSPARENCY_STRING;
extern const char* const LIGHT_SHADOW_STRING;
extern const char* const WORLD_STRING;
extern const char* const RASTER_STRING;
extern const char* const CAMERA_STRING;
extern const char* const OBJECT_STRING;
extern const char* const INTERNAL_STRING;
extern const char* const DIFFUSE_STRING;
extern const char* const GLOSSY_STRING;
extern const char* const SPECULAR_STRING;
extern const char* const SUM_STRING;

inline const char* get_result_string() { return RESULT_STRING; }
inline const char* get_transparency_string() { return TRANSPARENCY_STRING; }
inline const char* get_light_shadow_string() { return LIGHT_SHADOW_STRING; }
inline const char* get_world_string() { return WORLD_STRING; }
inline const char* get_raster_string() { return RASTER_STRING; }
inline const char* get_camera_string() { return CAMERA_STRING; }
inline const char* get_object_string() { return OBJECT_STRING; }
inline const char* get_internal_string() { return INTERNAL_STRING; }
inline const char* get_diffuse_string() { return DIFFUSE_STRING; }
inline const char* get_glossy_string() { return GLOSSY_STRING; }
inline const char* get_specular_string() { return SPECULAR_STRING; }
inline const char* get_sum_string() { return SUM_STRING; }

} // namespace SHADER
} // namespace QV

#endif
