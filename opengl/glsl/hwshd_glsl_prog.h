// GLSL shader and program objects: the one way the system compiles, links and feeds GLSL
// programs. Every GL call goes through the context's entry-point table; problems go to the
// log (compile logs read against the source, link logs, statistics) and come back as bool
// results. Objects are used and destroyed on the thread whose context created them.
//
//   Hwshd_glsl_prog program(ext, "resize filter");
//   if (program.create_program_from_string(vertex, fragment, nullptr, true)) {
//       int kernel = program.get_uniform_location("kernel");   // once, after linking
//       program.activate();
//       program.set_uniform(kernel, 3);                         // per draw: one GL call
//   }
#ifndef OPENGL_GLSL_HWSHD_GLSL_PROG_H
#define OPENGL_GLSL_HWSHD_GLSL_PROG_H

#include "opengl/ext/ogl_ext.h"

#include <qv/color.h>
#include <qv/math.h>

#include <bitset>
#include <map>
#include <string>

namespace QV {
namespace HWSHADER {

// Vertex data a program reads: bit 0 normals, 1 texture-space derivatives, 2 to 5 texture
// coordinates 0 to 3, 6 per-vertex occlusion, 7 and 8 per-vertex final gathering front and
// back.
typedef std::bitset<9> Vertex_attribute_set;

// Where the per-vertex attributes live, shared with the vertex-buffer code.
enum : unsigned {
    ATTRIB_LOCATION_OCCLUSION = 1,
    ATTRIB_LOCATION_FINALGATHER_FRONT = 6,
    ATTRIB_LOCATION_FINALGATHER_BACK = 7
};

// "vertex shader", "fragment shader", "geometry shader" or "unknown shader".
const char* glsl_shader_kind_name(unsigned shader_type);
// The GLSL spelling of a uniform type ("vec3", "sampler2D", ...); "undefined" for others.
const char* glsl_type_name(unsigned type);
// Whether the active-uniform table keeps a uniform of this type: int, float, the float, int
// and bool vectors, square float matrices and the 1D/2D/3D/cube/shadow/rectangle samplers.
bool is_supported_uniform_type(unsigned type);
// Scalars per element of a uniform type; 0 for samplers and unknown types.
int glsl_type_components(unsigned type);

class Hwshd_glsl_obj {
public:
    Hwshd_glsl_obj(unsigned shader_type, const OPENGL::Ogl_extensions* extensions,
                   const char* name);
    ~Hwshd_glsl_obj();
    Hwshd_glsl_obj(const Hwshd_glsl_obj&) = delete;
    Hwshd_glsl_obj& operator=(const Hwshd_glsl_obj&) = delete;

    unsigned get_shader_object_handle() const { return m_handle; }
    unsigned get_shader_type() const { return m_shader_type; }
    const char* get_name() const { return m_name.c_str(); }
    void del();
    // Deletes any previous object first; a shader that failed keeps its object until the
    // next compile, del() or destruction.
    bool compile_from_string(const char** source);
    bool compile_from_source(const char* file_name);
    void print_status(const char* source) const;

private:
    unsigned m_handle = 0;
    unsigned m_shader_type;
    const OPENGL::Ogl_extensions* m_ext;
    std::string m_name;
};

class Hwshd_glsl_prog {
public:
    struct Uniform_information {
        std::string name;
        int location = -1;
        unsigned type = 0;
        int size = 1;
    };
    typedef std::map<std::string, Uniform_information> Uniform_map;

    Hwshd_glsl_prog(const OPENGL::Ogl_extensions* ext, const char* name);
    ~Hwshd_glsl_prog();
    Hwshd_glsl_prog(const Hwshd_glsl_prog&) = delete;
    Hwshd_glsl_prog& operator=(const Hwshd_glsl_prog&) = delete;

    // Null stages are skipped; false at the first stage that fails to compile (later ones
    // are left alone), else the link result when `link`, else true.
    bool create_program_from_string(const char* vertex, const char* fragment,
                                    const char* geometry, bool link);
    bool create_program_from_file(const char* vertex_file, const char* fragment_file, bool link);
    bool relink();
    void print_status(bool verbose, bool validate) const;
    void bind_attribute(unsigned long index, const char* name) const;

    void activate() const;
    void deactivate() const;
    void validate() const {}
    bool is_linked() const { return m_linked; }

    unsigned get_program_handle() const { return m_program; }
    unsigned get_program() const { return m_program; }
    const char* get_program_name() const { return m_name.c_str(); }

    // -1 without a GL call when no program exists; nothing is logged for a missing name.
    int get_uniform_location(const char* name) const;
    std::string get_uniform_variable_name(int location) const;
    // Refills the table of active uniforms; the reference holds until the next call.
    const Uniform_map& get_active_uniform_variables();
    const Uniform_map& get_uniforms() const { return m_uniforms; }
    void print_active_uniforms() const;
    // Computed once per program object; binding a per-vertex attribute relinks once.
    const Vertex_attribute_set& get_vertex_attribute_flags();

    // Uploads to the current program; no look-up, no test: GL ignores location -1.
    void set_uniform(int location, bool value) const;
    void set_uniform(int location, int value) const;
    void set_uniform(int location, float value) const;
    void set_uniform(int location, float a, float b) const;
    void set_uniform(int location, float a, float b, float c) const;
    void set_uniform(int location, const qv::math::Vector<float, 2>& value) const;
    void set_uniform(int location, const qv::math::Vector<float, 3>& value) const;
    void set_uniform(int location, const qv::math::Vector<float, 4>& value) const;
    void set_uniform(int location, const qv::math::Color& value) const;
    void set_uniform(int location, const qv::math::Vector<int, 2>& value) const;
    void set_uniform(int location, const qv::math::Vector<int, 3>& value) const;
    void set_uniform(int location, const qv::math::Vector<int, 4>& value) const;
    void set_uniform(int location, const qv::math::Matrix<float, 4, 4>& value,
                     bool transpose) const;
    void set_uniform(int location, const qv::math::Matrix<double, 4, 4>& value,
                     bool transpose) const;
    // Arrays by GL type; types that do not take the element kind upload nothing.
    void set_uniform(int location, unsigned type, int count, const float* values,
                     bool transpose) const;
    void set_uniform(int location, unsigned type, int count, const int* values) const;
    void set_uniform(int location, unsigned type, int count, const double* values) const;
    void set_uniform(int location, unsigned type, int count, const unsigned char* values) const;

    const OPENGL::Ogl_extensions* get_ogl_ext() const { return m_ext; }
    const Hwshd_glsl_obj& get_vertex_shader() const { return m_vertex_shader; }
    const Hwshd_glsl_obj& get_fragment_shader() const { return m_fragment_shader; }
    const Hwshd_glsl_obj& get_geometry_shader() const { return m_geometry_shader; }

private:
    bool attach(Hwshd_glsl_obj& shader, const char* source, bool from_file);
    void release();

    Hwshd_glsl_obj m_vertex_shader;
    Hwshd_glsl_obj m_fragment_shader;
    Hwshd_glsl_obj m_geometry_shader;
    unsigned m_program = 0;
    bool m_linked = false;
    std::string m_name;
    const OPENGL::Ogl_extensions* m_ext;
    bool m_attribute_flags_known = false;
    Vertex_attribute_set m_attribute_flags;
    Uniform_map m_uniforms;
};

} // namespace HWSHADER
} // namespace QV

#endif
