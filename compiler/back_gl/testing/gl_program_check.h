// Checks generated GLSL the way the preview uses it: compiled and linked by the OpenGL driver
// in a compatibility-profile context, and by glslangValidator, the reference front end. Also
// draws a program over the whole of a small off-screen surface and reads a pixel back.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace GEN_GL {
namespace TESTING {

struct Rgba {
    unsigned char r, g, b, a;
};

// A uniform set before drawing: bool and int uniforms take `value` as an integer.
struct Uniform_value {
    std::string name;
    float value;
    bool integer;
};

// A vec3 uniform set before drawing.
struct Uniform_vector3 {
    std::string name;
    float x, y, z;
};

// A vec4 uniform set before drawing.
struct Uniform_vector4 {
    std::string name;
    float x, y, z, w;
};

// A sampler2D uniform given a texture of one texel, each on a texture unit of its own.
struct Uniform_texel {
    std::string name;
    Rgba texel;
};

// A sampler2D uniform given an image of width by height texels, row 0 first (the row at
// texture coordinate t = 0), wrapped by repetition and filtered bilinearly or by nearest texel.
struct Uniform_image {
    std::string name;
    int width, height;
    std::vector<Rgba> texels;
    bool bilinear;
};

// A mat4 uniform set before drawing; `m[column][row]`, as OpenGL stores it.
struct Uniform_matrix4 {
    std::string name;
    float m[4][4];
};

// Everything set before drawing; a name the program does not read is passed over. Textures
// take the units first, then images. The quad is drawn through `modelview` and `projection`
// (identity unless set, column-major like the uniforms). With `has_clip_plane`, user clip plane
// 0 is on with `clip_plane` as its equation in eye space.
struct Draw_inputs {
    std::vector<Uniform_value> scalars;
    std::vector<Uniform_vector3> vectors3;
    std::vector<Uniform_vector4> vectors4;
    std::vector<Uniform_texel> textures;
    std::vector<Uniform_image> images;
    std::vector<Uniform_matrix4> matrices4;
    bool has_modelview = false;
    float modelview[4][4] = {};
    bool has_projection = false;
    float projection[4][4] = {};
    bool has_clip_plane = false;
    double clip_plane[4] = {};
};

class Gl_program_checker {
public:
    // Opens the display named by DISPLAY (":0" when unset) and makes a compatibility-profile
    // context with a small pbuffer current. `ready()` says whether that worked and `problem()`
    // why not.
    Gl_program_checker();
    ~Gl_program_checker();
    Gl_program_checker(const Gl_program_checker&) = delete;
    Gl_program_checker& operator=(const Gl_program_checker&) = delete;

    bool ready() const;
    const std::string& problem() const;
    // The driver's GLSL version text.
    std::string glsl_version() const;

    // Compiles both stages and links them; false with the driver's logs in `log`.
    bool compile_and_link(const std::string& vertex, const std::string& fragment, std::string* log);
    // Links the program and lists the names of its active uniforms (glGetActiveUniform); false
    // with the driver's logs in `log` when it does not link.
    bool active_uniforms(const std::string& vertex, const std::string& fragment, std::vector<std::string>* names,
                         std::string* log);
    // Draws a quad over the whole surface with the program and reads back its centre pixel.
    bool render_centre(const std::string& vertex, const std::string& fragment, Rgba* pixel,
                       std::string* log);
    // The same with uniforms set first; one the program does not read is passed over.
    bool render_centre(const std::string& vertex, const std::string& fragment,
                       const std::vector<Uniform_value>& uniforms, Rgba* pixel, std::string* log);
    bool render_centre(const std::string& vertex, const std::string& fragment,
                       const std::vector<Uniform_value>& uniforms, const std::vector<Uniform_vector3>& vectors,
                       Rgba* pixel, std::string* log);
    // The same with every kind of input.
    bool render_centre_with(const std::string& vertex, const std::string& fragment, const Draw_inputs& inputs,
                            Rgba* pixel, std::string* log);
    // Every pixel of the surface, row 0 (the bottom) first, `surface_size()` to a side.
    bool render_all_with(const std::string& vertex, const std::string& fragment, const Draw_inputs& inputs,
                         std::vector<Rgba>* pixels, std::string* log);
    static int surface_size();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Whether glslangValidator can be run.
bool have_glslang();
// Runs glslangValidator on the text as a vertex ("vert") or fragment ("frag") shader; false
// with its output in `log` when it rejects the text.
bool glslang_accepts(const std::string& text, const char* stage, std::string* log);

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
