/*
 * Turns state symbol numbers into text for messages and defines the fixed strings that the
 * header's inline getters return. get_sym_name sorts a number into one of four ranges: two dense
 * ones, from 0 and from 50000, index their own tables, and two in steps of 1000 share the texture
 * table, the higher one with a prefix. A number outside them, or on a null entry, comes back
 * inside a placeholder text.
 */
#include "softshader/runtime/state_symbols.h"

namespace QV {
namespace SHADER {

// A const pointer at namespace scope is private to its file unless it is first declared extern, so
// these definitions rely on the header included above.
const char* const RESULT_STRING = "result";
const char* const TRANSPARENCY_STRING = "transparency";
const char* const LIGHT_SHADOW_STRING = "light_shadow";
const char* const WORLD_STRING = "world";
const char* const RASTER_STRING = "raster";
const char* const CAMERA_STRING = "camera";
const char* const OBJECT_STRING = "object";
const char* const INTERNAL_STRING = "internal";
const char* const DIFFUSE_STRING = "diffuse";
const char* const GLOSSY_STRING = "glossy";
const char* const SPECULAR_STRING = "specular";
const char* const SUM_STRING = "sum";

namespace {

// The position is the symbol number, so the order is fixed: 12 is NORMAL_GEOM and 41 is INSIDE.
const char* const surface_names[42] = {
    "ORG", "ORG_DX", "ORG_DY", "DIR", "DIR_DX", "DIR_DY", "POINT", "POINT_DX", "POINT_DY",
    "NORMAL", "NORMAL_DX", "NORMAL_DY", "NORMAL_GEOM", "NORMAL_GEOM_DX", "NORMAL_GEOM_DY",
    "MOTION", "MOTION_DX", "MOTION_DY", "UV", "UV_DX", "UV_DY", "RASTER", "RASTER_DX",
    "RASTER_DY", "RAY_LENGTH", "RAY_LENGTH_DX", "RAY_LENGTH_DY", "RAY_LENGTH_DIFF", "DOT_ND",
    "DOT_ND_DX", "DOT_ND_DY", "DOT_ND_DIFF", "BACKSIDE", "REFRACTED_IOR", "INCIDENT_IOR", "TIME",
    "IMPORTANCE", "TRACE_DEPTH", "VOLUME_INPUT", "VOLUME_INPUT_DX", "VOLUME_INPUT_DY", "INSIDE"};

// Texture spaces: base (k + 1) * 1000 for the k-th name; lights add 50000.
const char* const texture_names[15] = {
    "TEXTURE", "TEXTURE_DX", "TEXTURE_DY", "TEXTURE_TANGENT", "TEXTURE_TANGENT_DX",
    "TEXTURE_TANGENT_DY", "TEXTURE_BINORMAL", "TEXTURE_BINORMAL_DX", "TEXTURE_BINORMAL_DY",
    "TEXTURE_DU", "TEXTURE_DU_DX", "TEXTURE_DU_DY", "TEXTURE_DV", "TEXTURE_DV_DX",
    "TEXTURE_DV_DY"};

// 50000 onwards; null where a number carries no name.
const char* const light_names[29] = {
    "LIGHT_POINT", "LIGHT_POINT_DX", "LIGHT_POINT_DY", "LIGHT_DIRECTION", "LIGHT_DIRECTION_DX",
    "LIGHT_DIRECTION_DY", "LIGHT_NORMAL", "LIGHT_NORMAL_DX", "LIGHT_NORMAL_DY", "LIGHT_UV",
    "LIGHT_UV_DX", "LIGHT_UV_DY", "LIGHT_SPREAD", "LIGHT_TYPE", nullptr, "LIGHT_DOT_NL",
    "LIGHT_DOT_NL_DX", "LIGHT_DOT_NL_DY", "LIGHT_DISTANCE", "LIGHT_DISTANCE_DX",
    "LIGHT_DISTANCE_DY", "LIGHT_TO_SURFACE", "LIGHT_TO_SURFACE_DX", "LIGHT_TO_SURFACE_DY",
    "LIGHT_SPREAD_COS", "LIGHT_DISTANCE_LIMIT", "LIGHT_AREA", nullptr, "LIGHT_CONTRIBUTION"};

} // namespace

std::string get_sym_name(int id)
{
    if (id >= 0 && id < 42)
        return surface_names[id];
    // 4000 gives index 3, TEXTURE_TANGENT; the remainder test turns 4001 away.
    if (id >= 1000 && id <= 15000 && id % 1000 == 0)
        return texture_names[id / 1000 - 1];
    // The null test keeps 50014 and 50027 from building a string out of a null pointer.
    if (id >= 50000 && id < 50029 && light_names[id - 50000])
        return light_names[id - 50000];
    // 54000 gives index 3 and so LIGHT_TEXTURE_TANGENT.
    if (id >= 51000 && id <= 65000 && id % 1000 == 0)
        return std::string("LIGHT_") + texture_names[id / 1000 - 51];
    return "<unknown (" + std::to_string(id) + ")>";
}

} // namespace SHADER
} // namespace QV
