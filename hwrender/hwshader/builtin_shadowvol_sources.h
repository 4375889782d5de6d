// The compiled-in texts of the shadow-volume program that extrudes a mesh's volume from its
// triangles with adjacency on the GPU. Its uniforms are a contract with the driver that feeds
// them: "l_pos" (the light in eye space, w 0 for a direction towards it), "robust" (1 for a
// mesh that is not closed: triangles turned from the light make volumes too) and "zpass" (0
// when the volume must be closed by caps for depth-fail counting).
#ifndef HWRENDER_HWSHADER_BUILTIN_SHADOWVOL_SOURCES_H
#define HWRENDER_HWSHADER_BUILTIN_SHADOWVOL_SOURCES_H

namespace QV {
namespace HWSHADER {

extern const char glsl_shadowvol_vertex_source[];
extern const char glsl_shadowvol_geometry_source[];

} // namespace HWSHADER
} // namespace QV

#endif
