// A full rendering context on the display the tests run on (DISPLAY, ":0" when unset), made
// current, with helpers that draw and read pixels back:
//
//   QV::OPENGL::TESTING::Ogl_test_context gl;
//   ASSERT_TRUE(gl.ready()) << gl.problem();
//   auto pixels = gl.read_rgba(0, 0, 4, 4);
#ifndef OPENGL_TESTING_OGL_TEST_CONTEXT_H
#define OPENGL_TESTING_OGL_TEST_CONTEXT_H

#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_rc_glx.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
namespace TESTING {

// The display the tests use.
std::string test_display();
// The half of a unit sphere that faces the viewer (+z), with unit normals and (u, v) texture
// coordinates, in immediate mode on the current context.
void draw_front_hemisphere(int slices, int stacks);
// Writes rows of RGBA bytes, bottom row first as GL reads them, as a binary PPM (colour only),
// for a failing test to keep; nothing when the file cannot be opened.
void keep_rgba_image(const std::string& name, const std::vector<unsigned char>& rgba, int width, int height);

class Ogl_test_context {
public:
    Ogl_test_context();
    ~Ogl_test_context();
    Ogl_test_context(const Ogl_test_context&) = delete;
    Ogl_test_context& operator=(const Ogl_test_context&) = delete;

    bool ready() const { return m_ready; }
    const std::string& problem() const { return m_problem; }
    Ogl_rc* rc() const { return m_rc.get(); }
    Ogl_rc_glx* glx() const { return static_cast<Ogl_rc_glx*>(m_rc.get()); }
    const Ogl_extensions* ext() const { return m_rc->get_ogl_ext(); }

    // RGBA bytes of a rectangle of the current read buffer, rows bottom-up.
    std::vector<unsigned char> read_rgba(int x, int y, int width, int height) const;
    std::array<unsigned char, 4> pixel(int x, int y) const;
    // Removes and returns the pending GL errors.
    std::vector<unsigned> drain_errors() const;
    // An off-screen RGBA8 target of width by height, bound and made the viewport; null when it
    // cannot be bound.
    std::unique_ptr<Ogl_framebuffer> bind_rgba_target(int width, int height, const char* name) const;

private:
    std::unique_ptr<Ogl_rc> m_rc;
    bool m_ready = false;
    std::string m_problem;
};

} // namespace TESTING
} // namespace OPENGL
} // namespace QV

#endif
