// Auxiliary geometry of the GPU renderer in immediate mode, in the caller's transform and
// state: the glyph that marks a light, boxes (plain and with 3-D texture coordinates equal to
// their positions) and debug lines of normals and tangent frames.
#ifndef OPENGL_OGL_PRIMITIVE_RENDERER_H
#define OPENGL_OGL_PRIMITIVE_RENDERER_H

#include "hwrender/hwlib/hw_mesh.h"
#include "opengl/ext/ogl_ext.h"

#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_rc;

// The 24 vertices (six quads) of an axis-aligned box, 3 floats each.
std::vector<float> box_vertices(const float min[3], const float max[3]);

// The line end points of a light glyph: pairs of points (origin and end) for the rays of a
// spot cone or point star; `spread` above 1 is taken as 1 and below 0 as a point light.
std::vector<float> light_glyph_rays(float size, bool directional, float spread);

class Ogl_primitive_renderer {
public:
    explicit Ogl_primitive_renderer(Ogl_rc* rc) : m_rc(rc) {}
    void render_light_glyph(float size, bool directional, float spread);
    void send_quads(const float* vertices, unsigned count);
    void send_tex3_quads(const float* vertices, const float* texcoords, unsigned count);
    void render_box(const float min[3], const float max[3]);
    void render_box_textured(const float min[3], const float max[3]);
    void render_normals(const HWLIB::Prim_arrays& arrays, float length);
    const Ogl_extensions* get_ogl_ext() const;

private:
    Ogl_rc* m_rc;
};

} // namespace OPENGL
} // namespace QV

#endif
