/*
 * Compiles GLSL shaders, links them into an OpenGL program, reports the driver's logs and uploads
 * uniform values. A program object owns three shader objects; creating a program releases the old
 * one, compiles and attaches the given stages, and links on request. Listing the uniforms needs a
 * successful link, while asking for the vertex attribute flags may itself bind locations and link
 * again. The uniform setters write to whichever program is current in the GL context, so
 * activate() comes before them. The table of GL entry points is borrowed and is used in the
 * destructors, so it has to outlive these objects.
 */
#include "opengl/glsl/hwshd_glsl_prog.h"

#include "base/disk/file.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "opengl/glsl/hwshd_glsl_log.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {

namespace {

const LOG::ILogger::Category REND = LOG::ILogger::REND;
const LOG::ILogger::Category GPU = LOG::ILogger::GPU;

// Sends each analysed log line as error 28, so it stays with the message it explains.
class Compile_log_receiver : public STRING::I_line_receiver {
public:
    void operator()(const char* line) const override
    {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_HWSH, REND, 28, "%s", line ? line : "");
    }
};

// A std::string must not be built from a null pointer, so the constructors below pass their names
// through here.
std::string name_or_unknown(const char* name)
{
    return name ? name : "<unknown>";
}

} // namespace

// An unexpected enum still gives text, so the result can go straight to a %s in a message.
const char* glsl_shader_kind_name(unsigned shader_type)
{
    switch (shader_type) {
    case GL_VERTEX_SHADER:
        return "vertex shader";
    case GL_FRAGMENT_SHADER:
        return "fragment shader";
    case GL_GEOMETRY_SHADER_EXT:
        return "geometry shader";
    default:
        return "unknown shader";
    }
}

// The result is static text and never null. Arrays do not show in it: GL reports a vec3[4] uniform
// as GL_FLOAT_VEC3 with size 4, and the name is "vec3".
const char* glsl_type_name(unsigned type)
{
    switch (type) {
    case GL_INT: return "int";
    case GL_FLOAT: return "float";
    case GL_FLOAT_VEC2: return "vec2";
    case GL_FLOAT_VEC3: return "vec3";
    case GL_FLOAT_VEC4: return "vec4";
    case GL_INT_VEC2: return "ivec2";
    case GL_INT_VEC3: return "ivec3";
    case GL_INT_VEC4: return "ivec4";
    case GL_BOOL: return "bool";
    case GL_BOOL_VEC2: return "bvec2";
    case GL_BOOL_VEC3: return "bvec3";
    case GL_BOOL_VEC4: return "bvec4";
    case GL_FLOAT_MAT2: return "mat2";
    case GL_FLOAT_MAT3: return "mat3";
    case GL_FLOAT_MAT4: return "mat4";
    case GL_SAMPLER_1D: return "sampler1D";
    case GL_SAMPLER_2D: return "sampler2D";
    case GL_SAMPLER_3D: return "sampler3D";
    case GL_SAMPLER_CUBE: return "samplerCube";
    case GL_SAMPLER_1D_SHADOW: return "sampler1DShadow";
    case GL_SAMPLER_2D_SHADOW: return "sampler2DShadow";
    case GL_SAMPLER_2D_RECT_ARB: return "sampler2DRect";
    case GL_SAMPLER_2D_RECT_SHADOW_ARB: return "sampler2DRectShadow";
    default: return "undefined";
    }
}

// The two scalar enums lie far below the shader types and are tested by themselves. The rest
// relies on the GLSL types forming one block of values, from GL_FLOAT_VEC2 (0x8B50) to
// GL_SAMPLER_2D_RECT_SHADOW_ARB (0x8B64): GL_BOOL (0x8B56) is inside, GL_UNSIGNED_INT (0x1405) and
// GL_FLOAT_MAT2x3 (0x8B65) are not.
bool is_supported_uniform_type(unsigned type)
{
    return type == GL_INT || type == GL_FLOAT ||
           (type >= GL_FLOAT_VEC2 && type <= GL_SAMPLER_2D_RECT_SHADOW_ARB);
}

// Scalars in one array element, so a mat3 array of 4 holds 4 * 9 = 36 floats. Samplers and unknown
// types give 0, which a caller must expect before dividing by the result or sizing a buffer with
// it.
int glsl_type_components(unsigned type)
{
    switch (type) {
    case GL_INT: case GL_FLOAT: case GL_BOOL: return 1;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_BOOL_VEC2: return 2;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_BOOL_VEC3: return 3;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_BOOL_VEC4: case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_obj::Hwshd_glsl_obj(unsigned shader_type, const OPENGL::Ogl_extensions* extensions,
                               const char* name)
    : m_shader_type(shader_type), m_ext(extensions), m_name(name_or_unknown(name))
{
}

Hwshd_glsl_obj::~Hwshd_glsl_obj() { del(); }

// Zeroing the handle makes a second call harmless, which release() and the destructors rely on.
// While the shader is still attached to a program, GL only marks it for deletion and frees it once
// it is detached.
void Hwshd_glsl_obj::del()
{
    if (m_handle)
        m_ext->glDeleteShader(m_handle);
    m_handle = 0;
}

// Each compile uses a new shader object. A failed compile keeps its handle, because print_status()
// still has to read the log from it; the next compile, release() or the destructor deletes it.
bool Hwshd_glsl_obj::compile_from_string(const char** source)
{
    del();
    m_handle = m_ext->glCreateShader(m_shader_type);
    if (!m_handle) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_OGL, REND, 27,
                                "Cannot create the OpenGL shading language shader for %s.",
                                glsl_shader_kind_name(m_shader_type));
        return false;
    }
    static const char* const empty = "";
    // Only the first string of the array is used. The null length argument below makes GL read up
    // to the terminating zero byte, so the text must be terminated, and a null source is replaced
    // before it gets there.
    const char* text = source && source[0] ? source[0] : empty;
    m_ext->glShaderSource(m_handle, 1, &text, nullptr);
    m_ext->glCompileShader(m_handle);
    // Starts as failure, so a query that writes nothing is not taken for a successful compile.
    GLint status = 0;
    m_ext->glGetShaderiv(m_handle, GL_COMPILE_STATUS, &status);
    print_status(text);
    return status != 0;
}

bool Hwshd_glsl_obj::compile_from_source(const char* file_name)
{
    DISK::File file(true);
    if (!file_name || !file.open(file_name, DISK::File::MODE_READ)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_OGL, REND, 1,
                                  "The source file %s for the %s cannot be found",
                                  file_name ? file_name : "<null>",
                                  glsl_shader_kind_name(m_shader_type));
        return false;
    }
    std::int64_t size = file.filesize();
    if (size < 0)
        size = 0;
    std::string text(std::size_t(size), '\0');
    file.seek(0);
    std::int64_t got = size > 0 ? file.read(&text[0], std::uint64_t(size)) : 0;
    // A read error is logged but does not end the call: the text becomes empty, is compiled like
    // any other, and the compiler's verdict is what the caller gets.
    if (got < 0) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_OGL, REND, 26,
                                "Error while reading the %s source code from file %s",
                                glsl_shader_kind_name(m_shader_type), file_name);
        got = 0;
    }
    // Cuts off the padding after a short read: with a size of 1000 and 900 bytes read, the text
    // shrinks to 900.
    text.resize(std::size_t(got));
    file.close();
    // A zero byte in the file ends the text, as the driver would read it.
    const char* source = text.c_str();
    return compile_from_string(&source);
}

void Hwshd_glsl_obj::print_status(const char* source) const
{
    if (!m_handle)
        return;
    GLint length = 0;
    GLint status = 0;
    m_ext->glGetShaderiv(m_handle, GL_INFO_LOG_LENGTH, &length);
    m_ext->glGetShaderiv(m_handle, GL_COMPILE_STATUS, &status);
    // GL counts the terminating zero in the log length, so 1 means an empty log, just as 0 does. A
    // success without text is silent, a success with text goes to the debug level, and a failure
    // is reported either way.
    if (length <= 1 && status)
        return;
    GLint kind = GL_FRAGMENT_SHADER;
    m_ext->glGetShaderiv(m_handle, GL_SHADER_TYPE, &kind);
    const char* kind_name = glsl_shader_kind_name(unsigned(kind));
    // One zero byte more than GL asks for keeps the text terminated whatever the driver writes:
    // for a length of 120 the buffer has 121 bytes and GL may fill 120. With no log it has 2 zero
    // bytes and prints as an empty string.
    std::vector<char> log(std::size_t(length > 1 ? length : 1) + 1, '\0');
    if (length > 1)
        m_ext->glGetShaderInfoLog(m_handle, GLsizei(log.size() - 1), nullptr, log.data());
    if (!LOG::mod_log)
        return;
    if (status) {
        LOG::mod_log->debug(SYSTEM::M_HWSH, REND, "Info log for the \"%s\" (%s): \n\"%s\"",
                            m_name.c_str(), kind_name, log.data());
        return;
    }
    // A driver may fail a compile without a word; the failure is still reported.
    LOG::mod_log->error(SYSTEM::M_HWSH, REND, 28,
                        "The compile operation on \"%s\" (%s) failed!\nThe following "
                        "information might help to pinpoint the problem:",
                        m_name.c_str(), kind_name);
    // The source must be the very text that was compiled, since the log's line numbers are looked
    // up in it. The temporary receiver lives until the whole call returns. A log in none of the
    // known forms adds nothing to the message above.
    if (length > 1)
        analyse_compile_log(log.data(), source, Compile_log_receiver());
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_prog::Hwshd_glsl_prog(const OPENGL::Ogl_extensions* ext, const char* name)
    : m_vertex_shader(GL_VERTEX_SHADER, ext, name),
      m_fragment_shader(GL_FRAGMENT_SHADER, ext, name),
      m_geometry_shader(GL_GEOMETRY_SHADER_EXT, ext, name),
      m_name(name_or_unknown(name)),
      m_ext(ext)
{
}

Hwshd_glsl_prog::~Hwshd_glsl_prog() { release(); }

// Leaves no program, an empty uniform map and three shader objects without handles, so it can be
// called at any time and repeatedly. The GL context has to be current, also when the destructor
// makes the call.
void Hwshd_glsl_prog::release()
{
    if (m_program) {
        GLint count = 0;
        m_ext->glGetProgramiv(m_program, GL_ATTACHED_SHADERS, &count);
        if (count > 0) {
            std::vector<GLuint> names(std::size_t(count), 0);
            GLsizei got = 0;
            m_ext->glGetAttachedShaders(m_program, count, &got, names.data());
            // Attached names are matched against the three members, so only shaders this object
            // owns are detached and deleted here. Detaching first lets the deletion take effect at
            // once instead of waiting for the program to go.
            for (GLsizei i = 0; i < got && i < count; ++i)
                for (Hwshd_glsl_obj* shader :
                     {&m_vertex_shader, &m_fragment_shader, &m_geometry_shader})
                    if (shader->get_shader_object_handle() &&
                        names[std::size_t(i)] == shader->get_shader_object_handle()) {
                        m_ext->glDetachShader(m_program, names[std::size_t(i)]);
                        shader->del();
                    }
        }
        m_ext->glDeleteProgram(m_program);
        m_program = 0;
    }
    m_uniforms.clear();
    // Still needed after the loop: a stage that failed to compile holds a handle but was never
    // attached, so the loop cannot find it. For stages already deleted these calls do nothing.
    m_vertex_shader.del();
    m_fragment_shader.del();
    m_geometry_shader.del();
}

// The source argument is GLSL text, or a file name when from_file is set. On failure nothing is
// attached and the create call stops, leaving an unlinked program object that the next create call
// or the destructor frees.
bool Hwshd_glsl_prog::attach(Hwshd_glsl_obj& shader, const char* source, bool from_file)
{
    const bool ok = from_file ? shader.compile_from_source(source)
                              : shader.compile_from_string(&source);
    if (!ok)
        return false;
    m_ext->glAttachShader(m_program, shader.get_shader_object_handle());
    return true;
}

// A null stage is skipped, not treated as an error. With link false the caller can still call
// bind_attribute() and has to call relink() afterwards; until then m_linked is false and
// get_active_uniform_variables() gives an empty map.
bool Hwshd_glsl_prog::create_program_from_string(const char* vertex, const char* fragment,
                                                 const char* geometry, bool link)
{
    // Every user builds one program per object; a second call starts over rather than
    // leaking the first program object.
    release();
    m_program = m_ext->glCreateProgram();
    m_linked = false;
    if (vertex && !attach(m_vertex_shader, vertex, false))
        return false;
    if (fragment && !attach(m_fragment_shader, fragment, false))
        return false;
    if (geometry) {
        if (!attach(m_geometry_shader, geometry, false))
            return false;
        // The entry point belongs to an extension and may be null. GL reads these parameters when
        // it links, so they have to be set before relink(). Each input primitive brings six
        // vertices, a triangle's three and three adjacent ones, and one run of the shader may emit
        // at most 18.
        if (m_ext->glProgramParameteriEXT) {
            m_ext->glProgramParameteriEXT(m_program, GL_GEOMETRY_INPUT_TYPE_EXT,
                                          GL_TRIANGLES_ADJACENCY_EXT);
            m_ext->glProgramParameteriEXT(m_program, GL_GEOMETRY_OUTPUT_TYPE_EXT,
                                          GL_TRIANGLE_STRIP);
            m_ext->glProgramParameteriEXT(m_program, GL_GEOMETRY_VERTICES_OUT_EXT, 18);
        }
    }
    return link ? relink() : true;
}

// Both files are required here, unlike the stages of the string form: a null name makes
// compile_from_source() warn and return false, which ends the call before the link.
bool Hwshd_glsl_prog::create_program_from_file(const char* vertex_file,
                                               const char* fragment_file, bool link)
{
    release();
    m_program = m_ext->glCreateProgram();
    m_linked = false;
    if (!attach(m_vertex_shader, vertex_file, true))
        return false;
    if (!attach(m_fragment_shader, fragment_file, true))
        return false;
    return link ? relink() : true;
}

// The result is kept in m_linked, which the uniform queries check before they ask GL. A successful
// link puts uniforms back to their initial values and may move their locations, so locations found
// earlier must be looked up again and values sent again.
bool Hwshd_glsl_prog::relink()
{
    if (!m_ext->glIsProgram(m_program) && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_OGL, REND, 29, "The shader program \"%s\" is not valid!",
                            m_name.c_str());
    m_ext->glLinkProgram(m_program);
    print_status(true, false);
    GLint status = 0;
    m_ext->glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    m_linked = status != 0;
    return m_linked;
}

// With verbose set, an empty log does not end the report, so the statistics are written for every
// link made through relink(). Validation has to run before the log is read, because it replaces
// the log's text, and its outcome depends on the GL state at that moment.
void Hwshd_glsl_prog::print_status(bool verbose, bool validate) const
{
    if (!m_program)
        return;
    if (validate)
        m_ext->glValidateProgram(m_program);
    GLint length = 0;
    m_ext->glGetProgramiv(m_program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1 && !verbose)
        return;
    std::vector<char> log(std::size_t(length > 1 ? length : 1) + 1, '\0');
    if (length > 1)
        m_ext->glGetProgramInfoLog(m_program, GLsizei(log.size() - 1), nullptr, log.data());
    const bool empty = length <= 1 || log[0] == '\0';
    if (!LOG::mod_log)
        return;
    GLint link_status = 0;
    m_ext->glGetProgramiv(m_program, GL_LINK_STATUS, &link_status);
    if (!link_status)
        LOG::mod_log->error(SYSTEM::M_OGL, REND, 5,
                            "The last link operation on the shader program \"%s\" failed, see "
                            "log information:\n%s\n\n",
                            m_name.c_str(), log.data());
    if (validate) {
        GLint valid = 0;
        m_ext->glGetProgramiv(m_program, GL_VALIDATE_STATUS, &valid);
        if (valid)
            LOG::mod_log->info(SYSTEM::M_HWSH, GPU,
                               "The validation operation on the shader program \"%s\" passed.",
                               m_name.c_str());
        else
            LOG::mod_log->error(SYSTEM::M_HWSH, GPU, 6,
                                "The validation operation on the shader program \"%s\" failed, "
                                "\nsee log information:\n%s\n",
                                m_name.c_str(), log.data());
    }
    if (verbose) {
        GLint attached = 0, attributes = 0, uniforms = 0, max_attributes = 0, max_locals = 0;
        m_ext->glGetProgramiv(m_program, GL_ATTACHED_SHADERS, &attached);
        m_ext->glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &attributes);
        m_ext->glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &uniforms);
        // Without this extension's entry point the two limits stay 0 in the report.
        if (m_ext->glGetProgramivARB) {
            m_ext->glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB,
                                     &max_attributes);
            m_ext->glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB,
                                     GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &max_locals);
        }
        LOG::mod_log->vstat(SYSTEM::M_HWSH, GPU,
                            "Statistics for shader program \"%s\": \n   Link operation:        "
                            "%s \n   Number of attached shader objects: %i \n   Number of "
                            "active attributes:       %i\t(max. allowed: %i) \n   Number of "
                            "active uniforms:         %i\t(max. allowed: %i) \n Info log:  "
                            "\n%s\n",
                            m_name.c_str(), link_status ? "passed" : "failed", attached,
                            attributes, max_attributes, uniforms, max_locals,
                            empty ? " - " : log.data());
    }
}

// GL applies a binding at the next link only, so a program that is already linked keeps its old
// locations until relink().
void Hwshd_glsl_prog::bind_attribute(unsigned long index, const char* name) const
{
    if (name)
        m_ext->glBindAttribLocation(m_program, GLuint(index), name);
}

void Hwshd_glsl_prog::activate() const { m_ext->glUseProgram(m_program); }

void Hwshd_glsl_prog::deactivate() const { m_ext->glUseProgram(0); }

// The result is -1 for a missing program, a null name, or a uniform that is not active, for
// example one the linker removed as unused. GL ignores uploads to -1, so the result can be passed
// to set_uniform() untested.
int Hwshd_glsl_prog::get_uniform_location(const char* name) const
{
    if (!m_program || !name)
        return -1;
    return m_ext->glGetUniformLocation(m_program, name);
}

// GL offers no query from location to name, so this asks for the location of each active uniform
// until one fits, at two driver calls per uniform. An array is compared by its first element only:
// if w[0] is at 5 and w[1] at 6, asking for 6 does not find it.
std::string Hwshd_glsl_prog::get_uniform_variable_name(int location) const
{
    if (!m_program)
        return "<no active uniforms>";
    GLint count = 0;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &count);
    if (count <= 0 || !m_linked)
        return "<no active uniforms>";
    GLint max_length = 0;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_length);
    if (max_length <= 0)
        return "<no active uniforms>";
    std::vector<char> name(std::size_t(max_length) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLint size = 1;
        GLenum type = 0;
        name[0] = '\0';
        m_ext->glGetActiveUniform(m_program, GLuint(i), max_length, nullptr, &size, &type,
                                  name.data());
        if (m_ext->glGetUniformLocation(m_program, name.data()) == location)
            return name.data();
    }
    return "<active uniforms not present>";
}

// Rebuilds the map at each call and returns a reference to the member, so a reference from an
// earlier call sees the new contents, iterators into the map become invalid, and release() empties
// it.
const Hwshd_glsl_prog::Uniform_map& Hwshd_glsl_prog::get_active_uniform_variables()
{
    m_uniforms.clear();
    if (!m_program || !m_linked)
        return m_uniforms;
    GLint count = 0;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &count);
    if (count <= 0)
        return m_uniforms;
    GLint max_length = 0;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_length);
    if (max_length <= 0)
        return m_uniforms;
    std::vector<char> name(std::size_t(max_length) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLint size = 1;
        GLenum type = 0;
        // Cleared on each turn, so that a query that writes nothing cannot leave the previous
        // uniform's name to be entered twice.
        name[0] = '\0';
        m_ext->glGetActiveUniform(m_program, GLuint(i), max_length, nullptr, &size, &type,
                                  name.data());
        const int location = m_ext->glGetUniformLocation(m_program, name.data());
        // Built-in uniforms such as gl_ModelViewMatrix count as active but have no location, and
        // no value can be sent to them.
        if (location == -1)
            continue;
        if (!is_supported_uniform_type(type)) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_HWSH, REND, 29, "Type %i not supported by glsl.",
                                      int(type));
            continue;
        }
        Uniform_information& info = m_uniforms[name.data()];
        info.name = name.data();
        info.location = location;
        info.type = type;
        info.size = size;
    }
    return m_uniforms;
}

// Prints what the last get_active_uniform_variables() call collected and asks GL nothing, so
// without such a call there is no output.
void Hwshd_glsl_prog::print_active_uniforms() const
{
    if (!LOG::mod_log)
        return;
    for (const auto& entry : m_uniforms)
        LOG::mod_log->info(SYSTEM::M_HWSH, REND, "Location %i: %s  \t(type %s, count %i) ",
                           entry.second.location, entry.first.c_str(),
                           glsl_type_name(entry.second.type), entry.second.size);
}

// The first call fixes the answer for later ones, even if it comes before a program exists, so
// make it after linking. It may relink, which is a reason to make it before locating uniforms or
// sending values.
const Vertex_attribute_set& Hwshd_glsl_prog::get_vertex_attribute_flags()
{
    if (m_attribute_flags_known)
        return m_attribute_flags;
    m_attribute_flags_known = true;
    m_attribute_flags.reset();
    // Bit 0 is set without looking at the program, so the result is never empty.
    m_attribute_flags.set(0);
    if (!m_program)
        return m_attribute_flags;
    GLint count = -1;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &count);
    if (count <= 0)
        return m_attribute_flags;
    GLint max_length = 0;
    m_ext->glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &max_length);
    if (max_length <= 0)
        return m_attribute_flags;
    struct Attribute_bit {
        const char* name;
        int bit;
        int location; // -1: a built-in the driver places
    };
    // Texture coordinate sets 4 and 5 share bit 1, and sets 0 to 3 take bits 2 to 5. A program
    // that reads gl_MultiTexCoord1 and vertex_attrib_occlusion thus gives bits 0, 3 and 6, and its
    // occlusion attribute is bound to its fixed location.
    static const Attribute_bit table[] = {
        {"gl_MultiTexCoord4", 1, -1},
        {"gl_MultiTexCoord5", 1, -1},
        {"gl_MultiTexCoord0", 2, -1},
        {"gl_MultiTexCoord1", 3, -1},
        {"gl_MultiTexCoord2", 4, -1},
        {"gl_MultiTexCoord3", 5, -1},
        {"vertex_attrib_occlusion", 6, int(ATTRIB_LOCATION_OCCLUSION)},
        {"vertex_attrib_finalgather_front", 7, int(ATTRIB_LOCATION_FINALGATHER_FRONT)},
        {"vertex_attrib_finalgather_back", 8, int(ATTRIB_LOCATION_FINALGATHER_BACK)},
    };
    std::vector<char> name(std::size_t(max_length) + 1, '\0');
    bool bound = false;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        m_ext->glGetActiveAttrib(m_program, GLuint(i), max_length, nullptr, &size, &type,
                                 name.data());
        const std::string attribute = name.data();
        for (const Attribute_bit& entry : table)
            if (attribute == entry.name) {
                m_attribute_flags.set(std::size_t(entry.bit));
                if (entry.location >= 0) {
                    bind_attribute(static_cast<unsigned long>(entry.location), entry.name);
                    bound = true;
                }
                break;
            }
    }
    // One link applies all the bindings together. It waits until the loop is done because a link
    // may renumber the active attributes that the loop is going through by index.
    if (bound)
        relink();
    return m_attribute_flags;
}

// ---------------------------------------------------------------------------------------------

void Hwshd_glsl_prog::set_uniform(int location, bool value) const
{
    // GL has no upload call for booleans; a bool uniform accepts the integer call, with 0 as
    // false.
    m_ext->glUniform1i(location, value ? 1 : 0);
}

void Hwshd_glsl_prog::set_uniform(int location, int value) const
{
    // Serves sampler uniforms too, whose value is a texture unit number; GL rejects the float call
    // for them.
    m_ext->glUniform1i(location, value);
}

void Hwshd_glsl_prog::set_uniform(int location, float value) const
{
    m_ext->glUniform1f(location, value);
}

void Hwshd_glsl_prog::set_uniform(int location, float a, float b) const
{
    const float v[2] = {a, b};
    m_ext->glUniform2fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, float a, float b, float c) const
{
    const float v[3] = {a, b, c};
    m_ext->glUniform3fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<float, 2>& value) const
{
    // Copying the components by name keeps the upload independent of how the vector type lays them
    // out in memory.
    const float v[2] = {value.x, value.y};
    m_ext->glUniform2fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<float, 3>& value) const
{
    const float v[3] = {value.x, value.y, value.z};
    m_ext->glUniform3fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<float, 4>& value) const
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    m_ext->glUniform4fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Color& value) const
{
    // Alpha is sent as well, so the uniform has to be a vec4; GL rejects a four-component upload
    // to a vec3.
    const float v[4] = {value.r, value.g, value.b, value.a};
    m_ext->glUniform4fv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<int, 2>& value) const
{
    const GLint v[2] = {value.x, value.y};
    m_ext->glUniform2iv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<int, 3>& value) const
{
    const GLint v[3] = {value.x, value.y, value.z};
    m_ext->glUniform3iv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Vector<int, 4>& value) const
{
    const GLint v[4] = {value.x, value.y, value.z, value.w};
    m_ext->glUniform4iv(location, 1, v);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Matrix<float, 4, 4>& value,
                                  bool transpose) const
{
    // With transpose false, GL takes the 16 elements as four columns, so elements 0 to 3 are the
    // first column; with true, they are the first row.
    m_ext->glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, value.elements);
}

void Hwshd_glsl_prog::set_uniform(int location, const qv::math::Matrix<double, 4, 4>& value,
                                  bool transpose) const
{
    float v[16];
    // The GL call takes floats, so each element is narrowed and keeps about seven significant
    // digits.
    for (int i = 0; i < 16; ++i)
        v[i] = float(value.elements[i]);
    m_ext->glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, v);
}

// The count is in array elements, not floats: GL_FLOAT_VEC3 with count 4 reads 12 floats from
// values, and the caller has to provide that many. A type not listed sends nothing and logs
// nothing, and transpose matters only to the three matrix types.
void Hwshd_glsl_prog::set_uniform(int location, unsigned type, int count, const float* values,
                                  bool transpose) const
{
    if (!values || count <= 0)
        return;
    const GLboolean t = transpose ? GL_TRUE : GL_FALSE;
    switch (type) {
    case GL_FLOAT: m_ext->glUniform1fv(location, count, values); break;
    case GL_FLOAT_VEC2: m_ext->glUniform2fv(location, count, values); break;
    case GL_FLOAT_VEC3: m_ext->glUniform3fv(location, count, values); break;
    case GL_FLOAT_VEC4: m_ext->glUniform4fv(location, count, values); break;
    case GL_FLOAT_MAT2: m_ext->glUniformMatrix2fv(location, count, t, values); break;
    case GL_FLOAT_MAT3: m_ext->glUniformMatrix3fv(location, count, t, values); break;
    case GL_FLOAT_MAT4: m_ext->glUniformMatrix4fv(location, count, t, values); break;
    default: break;
    }
}

// Boolean types share the integer calls. Sampler types are not listed and send nothing, so the
// texture units of a sampler array have to be passed with type GL_INT.
void Hwshd_glsl_prog::set_uniform(int location, unsigned type, int count,
                                  const int* values) const
{
    if (!values || count <= 0)
        return;
    switch (type) {
    case GL_INT: case GL_BOOL: m_ext->glUniform1iv(location, count, values); break;
    case GL_INT_VEC2: case GL_BOOL_VEC2: m_ext->glUniform2iv(location, count, values); break;
    case GL_INT_VEC3: case GL_BOOL_VEC3: m_ext->glUniform3iv(location, count, values); break;
    case GL_INT_VEC4: case GL_BOOL_VEC4: m_ext->glUniform4iv(location, count, values); break;
    default: break;
    }
}

// Narrows the values into a temporary float array and passes that to the float overload. For
// GL_FLOAT_MAT3 and count 2 it reads 2 * 9 = 18 doubles. An unlisted type returns before anything
// is allocated or read.
void Hwshd_glsl_prog::set_uniform(int location, unsigned type, int count,
                                  const double* values) const
{
    if (!values || count <= 0)
        return;
    int components = 0;
    switch (type) {
    case GL_FLOAT: components = 1; break;
    case GL_FLOAT_VEC2: components = 2; break;
    case GL_FLOAT_VEC3: components = 3; break;
    case GL_FLOAT_VEC4: case GL_FLOAT_MAT2: components = 4; break;
    case GL_FLOAT_MAT3: components = 9; break;
    case GL_FLOAT_MAT4: components = 16; break;
    default: return;
    }
    std::vector<float> converted(std::size_t(count) * std::size_t(components));
    for (std::size_t i = 0; i < converted.size(); ++i)
        converted[i] = float(values[i]);
    // This overload takes no transpose argument, so matrices go up in the element order they are
    // stored in.
    set_uniform(location, type, count, converted.data(), false);
}

// Takes booleans stored one per byte and widens them to int, since GL has no byte upload for
// uniforms: GL_BOOL_VEC3 with count 2 reads 6 bytes. Any nonzero byte arrives as true.
void Hwshd_glsl_prog::set_uniform(int location, unsigned type, int count,
                                  const unsigned char* values) const
{
    if (!values || count <= 0)
        return;
    int components = 0;
    switch (type) {
    case GL_BOOL: components = 1; break;
    case GL_BOOL_VEC2: components = 2; break;
    case GL_BOOL_VEC3: components = 3; break;
    case GL_BOOL_VEC4: components = 4; break;
    default: return;
    }
    std::vector<int> widened(std::size_t(count) * std::size_t(components));
    for (std::size_t i = 0; i < widened.size(); ++i)
        widened[i] = values[i];
    set_uniform(location, type, count, widened.data());
}

} // namespace HWSHADER
} // namespace QV
