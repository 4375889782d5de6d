// The abstract drawing surface the graph canvas, its node previews and the off-screen preview
// renders draw through. Matrices are 4 x 4 floats, row-major, applied to row vectors; screen
// positions have their origin at the bottom left.
#ifndef PROD_VESKGUI_GWINDOW_GRAPHICS_WINDOW_H
#define PROD_VESKGUI_GWINDOW_GRAPHICS_WINDOW_H

#include "qv/math.h"

#include <utility>
#include <vector>

class wxWindow;

namespace QV {
namespace VGRAPH {
class Graph_view;
}
namespace VESKGUI {

typedef qv::math::Vector<float, 2> Vec2;
typedef qv::math::Vector<float, 3> Vec3;
typedef qv::math::Vector<float, 4> Colour;
typedef qv::math::Matrix<float, 4, 4> Matrix4;

class Graphics_window {
public:
    enum Font_type { FONT_SANS_SERIF = 0, FONT_COURIER = 1 };
    enum Draw_style { STYLE_SOLID = 0, STYLE_DASHED = 1, STYLE_FILLED = 2, STYLE_OUTLINE = 3 };
    enum Texture_format { FORMAT_RGBA8 = 0, FORMAT_RGBA32F = 1, FORMAT_ALPHA32F = 2 };
    enum Texture_type { TEXTURE_1D = 0, TEXTURE_2D = 1, TEXTURE_3D = 2, TEXTURE_CUBE = 3 };
    // A cube-map face selector; callers pass 6, which the OpenGL surface ignores.
    typedef int Cube_target;

    virtual wxWindow* get_window() = 0;
    virtual void initialize() = 0;
    virtual void set_drop_target(VGRAPH::Graph_view* view) = 0;
    virtual void begin_draw() = 0;
    virtual void end_draw() = 0;
    virtual void push_viewport() = 0;
    virtual void pop_viewport() = 0;
    virtual void set_viewport(int x, int y, int width, int height) = 0;
    virtual void set_viewport(const Vec2& min, const Vec2& max) = 0;
    virtual void set_projection_perspective(double fovy, double aspect, double near_plane,
                                            double far_plane) = 0;
    virtual void set_projection_ortho(double left, double right, double bottom, double top,
                                      double near_plane, double far_plane) = 0;
    virtual void set_view_transform(const Matrix4& view) = 0;
    virtual void set_model_transform(const Matrix4& model) = 0;
    virtual void clear(const Colour& colour, double depth) = 0;
    // True when both fonts could be loaded.
    virtual bool load_fonts() = 0;
    virtual int create_texture(unsigned width, unsigned height, Texture_format format,
                               Texture_type type) = 0;
    virtual void* create_render_target(unsigned width, unsigned height) = 0;
    virtual void begin_render_target(void* target, int texture, Cube_target face) = 0;
    virtual void end_render_target(void* target) = 0;
    // Reads RGBA floats (four per pixel, rows bottom-up) into dst, whatever the texture's
    // format; dst holds width * height * 4 floats.
    virtual void read_pixels(void* target, int texture, Texture_format format, Texture_type type,
                             Cube_target face, unsigned x, unsigned y, unsigned width,
                             unsigned height, float* dst) = 0;
    virtual void draw_rectangle(Draw_style style, const Colour& colour, float x, float y, float w,
                                float h, float line_width) = 0;
    virtual void draw_rectangle(const Colour& border, const Colour& fill, float x, float y,
                                float w, float h, float line_width) = 0;
    virtual void draw_texture(int texture, float x, float y, float w, float h) = 0;
    virtual void draw_line(const Colour& colour, const Vec2& from, const Vec2& to) = 0;
    virtual void draw_line(const Colour& colour, const Vec3& from, const Vec3& to) = 0;
    // Lines of one colour, each from its first point to its second, as draw_line draws them.
    // A surface that can draws them together: the canvas's grid is hundreds of lines.
    virtual void draw_lines(const Colour& colour, const std::vector<std::pair<Vec2, Vec2>>& lines)
    {
        for (const auto& line : lines)
            draw_line(colour, line.first, line.second);
    }
    virtual void draw_spline(const Colour& colour, const Vec2& p0, const Vec2& t0, const Vec2& p1,
                             const Vec2& t1, float width, bool stippled, bool fade_start,
                             bool fade_end) = 0;
    virtual bool hit_test_spline(const Vec2& point, const Vec2& p0, const Vec2& t0,
                                 const Vec2& p1, const Vec2& t1, float tolerance) = 0;
    virtual void draw_point(const Colour& colour, const Vec2& point, float size) = 0;
    virtual void draw_arrow_axis(const Colour& colour, const Vec3& origin, const Vec3& axis,
                                 float size, bool use_axis_length) = 0;
    virtual void draw_text(Font_type font, const Colour& colour, bool bold, const char* text,
                           float x, float y, float height, float max_width) = 0;
    virtual float measure_text(Font_type font, const char* text, float height) = 0;
    virtual float fit_text(Font_type font, const char* text, float width) = 0;
    virtual void enable_scissor_rect(const Vec2& min, const Vec2& max) = 0;
    virtual void enable_scissor_rect(int x, int y, int width, int height) = 0;
    virtual void disable_scissor_rect() = 0;
    virtual Vec2 transform_point(const Vec2& point) = 0;
    virtual void set_animation_time(float seconds) = 0;
    virtual float get_animation_time() = 0;
    virtual void set_animation_frame(int frame) = 0;
    virtual int get_animation_frame() = 0;
    virtual int get_maximum_resolution() = 0;
    virtual bool as_rectangle_texture() = 0;
    virtual void set_alpha_blending(bool on) = 0;

protected:
    // Surfaces are destroyed through their own type.
    ~Graphics_window() = default;
};

} // namespace VESKGUI
} // namespace QV

#endif
