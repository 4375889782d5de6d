/*
 * Gives OpenGL tests a context on an X display, offscreen targets to draw into and ways to read
 * the result back. Construction connects and makes the context current, which the GL calls in the
 * other methods rely on; a failed step leaves its reason in m_problem. The free functions draw a
 * test shape and save pixels as an image.
 */
#include "opengl/testing/ogl_test_context.h"

#include "base/attr/type.h"
#include "opengl/ogl_pixmap_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace QV {
namespace OPENGL {
namespace TESTING {

std::string test_display()
{
    const char* name = std::getenv("DISPLAY");
    return name && *name ? name : ":0";
}

namespace {

// Mesa's GLX library allocates a block once per process inside the driver it loads and
// unloads the driver with the last connection, after which the block shows as a leak of an
// unknown module. One connection kept for the life of the test program keeps the driver,
// and its block, in place.
void keep_driver_loaded(const std::string& display)
{
    // The static initializer runs once, so the first display name counts and a failed open is not
    // retried. The connection is deliberately never closed.
    static Display* kept = [&display] {
        Display* d = XOpenDisplay(display.c_str());
        if (d) {
            int count = 0;
            // The GLX query brings the driver in, which opening the X connection alone does not
            // do. Only the returned array is freed.
            if (GLXFBConfig* configs = glXGetFBConfigs(d, DefaultScreen(d), &count))
                XFree(configs);
        }
        return d;
    }();
    (void)kept;
}

} // namespace

Ogl_test_context::Ogl_test_context() : m_rc(create_ogl_rc(true))
{
    const std::string display = test_display();
    // Comes before init so that the context's own connection is not the last one to close.
    keep_driver_loaded(display);
    if (!m_rc->init(display.c_str())) {
        m_problem = "no OpenGL context on " + display;
        return;
    }
    if (!m_rc->make_current()) {
        m_problem = "the context cannot be made current";
        return;
    }
    m_ready = true;
}

Ogl_test_context::~Ogl_test_context() = default;

std::vector<unsigned char> Ogl_test_context::read_rgba(int x, int y, int width, int height) const
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 0);
    // Rows must be tightly packed to fit the buffer; an alignment of 8 would pad rows of odd
    // width. Row 0 is the bottom one.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::array<unsigned char, 4> Ogl_test_context::pixel(int x, int y) const
{
    const std::vector<unsigned char> p = read_rgba(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<Ogl_framebuffer> Ogl_test_context::bind_rgba_target(int width, int height,
                                                                   const char* name) const
{
    std::unique_ptr<Ogl_framebuffer> framebuffer(new Ogl_framebuffer(m_rc.get(), name));
    framebuffer->attach_render_target(
        GL_COLOR_ATTACHMENT0,
        std::make_shared<Ogl_renderbuffer>(m_rc.get(), Ogl_pixmap_format(25, ext(), ATTR::TYPE_ILLEGAL),
                                           width, height, 1));
    // On failure the caller gets null and the viewport stays as it was.
    if (!framebuffer->bind())
        return nullptr;
    glViewport(0, 0, width, height);
    return framebuffer;
}

std::vector<unsigned> Ogl_test_context::drain_errors() const
{
    std::vector<unsigned> errors;
    // Each glGetError call returns and clears one flag, so it is repeated; the cap ends the loop
    // if errors keep coming.
    for (int i = 0; i < 64; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            break;
        errors.push_back(e);
    }
    return errors;
}

void draw_front_hemisphere(int slices, int stacks)
{
    const double pi = 3.14159265358979;
    for (int j = 0; j < stacks; ++j) {
        glBegin(GL_QUAD_STRIP);
        // Half the slices take phi from 0 to pi, where z is not negative: with 8 slices, i runs
        // from 0 to 4. An odd count stops short of pi.
        for (int i = 0; i <= slices / 2; ++i)
            for (int k = 1; k >= 0; --k) {
                const double theta = pi * double(j + k) / stacks;
                const double phi = 2.0 * pi * double(i) / slices;
                const double x = std::sin(theta) * std::cos(phi);
                const double y = std::cos(theta);
                const double z = std::sin(theta) * std::sin(phi);
                // On a unit sphere the normal equals the position. Normal and texture coordinate
                // precede the vertex because glVertex3d takes the current values.
                glNormal3d(x, y, z);
                glTexCoord2d(double(i) / slices, double(j + k) / stacks);
                glVertex3d(x, y, z);
            }
        glEnd();
    }
}

void keep_rgba_image(const std::string& name, const std::vector<unsigned char>& rgba, int width, int height)
{
    // Too small a buffer, like a file that cannot be opened, means no image and no error.
    if (rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return;
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // PPM stores the top row first while GL's rows start at the bottom, so rows are written in
    // reverse; alpha is dropped.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            std::fwrite(&rgba[4 * (std::size_t(y) * width + x)], 1, 3, f);
    std::fclose(f);
}

} // namespace TESTING
} // namespace OPENGL
} // namespace QV

