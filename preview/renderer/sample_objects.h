// The sample objects the preview draws a shader on, each built once into a display list in
// immediate mode (the sphere into a vertex buffer as well) with z up and counter-clockwise
// outer faces. Every vertex carries a position and a normal; with attributes on, texture
// units 0 to 3 carry the texture coordinates at scale 1, 2, 4 and 8, unit 4 the tangent and
// unit 5 the binormal (read by generated GLSL as "tex_coord0" to "tex_coord3", "tex_tangent"
// and "tex_binormal").
#ifndef PREVIEW_RENDERER_SAMPLE_OBJECTS_H
#define PREVIEW_RENDERER_SAMPLE_OBJECTS_H

#include "opengl/ext/ogl_ext.h"

#include <vector>

namespace QV {
namespace VRENDER {

enum Sample_object { PLANE = 0, CUBE = 1, SPHERE = 2, TORUS = 3, TERRAIN = 4, CUSTOM = 5, SAMPLE_COUNT = 6 };

// The list index that draws the object of that name ("cube", "sphere", "torus", "terrain",
// "custom"); the plane for every other name.
int sample_object_of(const char* name);

// Whether a GL version carries the texture attributes: above 1.3.
bool has_sample_attributes(const OPENGL::Ogl_extensions& ext);

// Each issues the object's geometry only; called between glNewList and glEndList.
void generate_plane(const OPENGL::Ogl_extensions& ext);
void generate_cube(const OPENGL::Ogl_extensions& ext);
void generate_sphere(const OPENGL::Ogl_extensions& ext);
void generate_torus(const OPENGL::Ogl_extensions& ext);
void generate_terrain(const OPENGL::Ogl_extensions& ext);

// An object's vertices for a vertex buffer, in the order its generator issues them: per
// vertex the position and the normal, then with attributes the four texture coordinates
// and the tangent and binormal (at the offsets below); `strips` quad strips of
// `strip_length` vertices each.
struct Sample_mesh {
    static constexpr int POSITION = 0, NORMAL = 3, TEX_COORDS = 6, TANGENT = 14, BINORMAL = 17;
    std::vector<float> floats;
    bool attributes = false;
    int strips = 0;
    int strip_length = 0;
    int stride() const { return attributes ? 20 : 6; }
};

// The sphere's, the same floats generate_sphere gives the driver.
Sample_mesh make_sphere_mesh(const OPENGL::Ogl_extensions& ext);
// Enables and points the vertex arrays at the bound array buffer holding vertices of the
// mesh's layout; the caller keeps the client state to give back.
void point_sample_arrays(const OPENGL::Ogl_extensions& ext, const Sample_mesh& mesh);
// Makes a vertex's normal and texture coordinates current, as issuing it in immediate mode
// leaves them.
void set_current_attributes(const OPENGL::Ogl_extensions& ext, const Sample_mesh& mesh, const float* vertex);

} // namespace VRENDER
} // namespace QV

#endif
