/*
 * Compiles a vertex and a fragment shader into one GL program, finds the uniforms that program
 * has, and uploads current values to them on each pass. The order is compile_and_link, then
 * init_uniforms, then per pass activate, the two update calls and deactivate, because glUniform
 * calls act on the program in use. Locations are kept in maps keyed by graph or state name, and
 * the update methods walk a list of values and upload those whose name is in the map. Values come
 * from the node (parameters, transforms) and from the host (scene state, lights, textures). A
 * program that failed or runs in software turns the activate, update and deactivate calls into
 * no-ops through usable().
 */
#include "preview/renderer/glsl_program.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/back_gl/gl_uniform_names.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace VSDK {

using COMPILER::Graph_annotation;
using COMPILER::Graph_parameter_list;
using COMPILER::Graph_type;
using COMPILER::Graph_type_kind;
using COMPILER::Graph_value;
typedef VRENDER::Matrix4<double> Matrix;

namespace {

// The order is shared with the values array in set_debug_variables and the switch in
// update_debug_uniforms, which address these names by index. Moving a name here means changing
// both.
const char* const DEBUG_UNIFORMS[7] = {"debug_map_to_color", "debug_range_min",   "debug_range_max", "debug_wrap",
                                       "debug_loop_break",   "debug_use_discard", "debug_gamma"};
// The index also selects the state in update_light_state_parameters, where 3 is the spread itself
// and 4 its cosine. Keep the order in step with the tables there.
const char* const LIGHT_SUFFIXES[6] = {"position", "direction", "type", "spread", "spread_cos", "distance_limit"};

// The do/while shape lets the macro stand as one statement in an unbraced if/else. Without a
// logger the arguments are not evaluated, so they must not have side effects.
#define LOG_ERROR(number, ...)                                                                           \
    do {                                                                                                 \
        if (LOG::mod_log)                                                                                \
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, number, __VA_ARGS__);                \
    } while (0)
#define LOG_INFO(...)                                                                                    \
    do {                                                                                                 \
        if (LOG::mod_log)                                                                                \
            LOG::mod_log->info(SYSTEM::M_VESK, LOG::ILogger::MISC, __VA_ARGS__);                         \
    } while (0)

// A component the value doesn't hold reads as 0, so a vec3 with two numbers uploads a zero z
// instead of reading past the end.
float number_of(const Graph_value& value, size_t i)
{
    return i < value.numbers.size() ? static_cast<float>(value.numbers[i]) : 0.0f;
}

// The first match wins and annotations without a type are skipped. The result points into the
// list, so it is good only while the list lives unchanged.
const Graph_annotation* find_annotation(const std::vector<Graph_annotation>& list, const char* name)
{
    for (const Graph_annotation& annotation : list)
        if (annotation.type && annotation.get_name() == name)
            return &annotation;
    return nullptr;
}

// The text of an annotation's first field (or of the annotation itself).
std::string annotation_text(const Graph_annotation& annotation)
{
    if (!annotation.value.text.empty())
        return annotation.value.text;
    return annotation.value.elements.empty() ? std::string() : annotation.value.elements[0].text;
}

} // namespace

int shader_type_of(const char* kind)
{
    const int type = find_shader_kind(kind);
    return type == SHADER_ENVIRONMENT || type == SHADER_VOLUME || type == SHADER_LIGHT ? type : SHADER_SURFACE;
}

const char* shader_type_option(int type)
{
    // The range test relies on the surface kind being the lowest number and the volume kind the
    // highest. A new kind outside that range would give the empty string.
    return type >= SHADER_SURFACE && type <= SHADER_VOLUME ? shader_kind_name(type) : "";
}

// atoi stops at the first non-digit, so "light12_color" gives 12, while "light" alone gives 0 and
// a negative number is raised to 0. Because `light` is untouched for other names, callers preset
// it to -1 and test for that afterwards.
std::string remap_shader_parameter_name(const std::string& name, int& light)
{
    if (name.size() > 4 && name.compare(0, 5, "light") == 0)
        light = std::atoi(name.c_str() + 5) < 0 ? 0 : std::atoi(name.c_str() + 5);
    // The generator's naming, the one the declared uniforms carry.
    return GEN_GL::collapse_underscores(name.c_str());
}

// The underscore in the prefix keeps light 1 from claiming "light12_type". What follows must equal
// a suffix in full: "light1_spread_cos" matches spread_cos and not spread, and "light1_position_x"
// matches nothing.
bool is_light_state(int light, const std::string& name)
{
    const std::string prefix = "light" + std::to_string(light) + "_";
    // A name shorter than the prefix fails here, so the compare below never starts past the end of
    // the name.
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (const char* suffix : LIGHT_SUFFIXES)
        if (name.compare(prefix.size(), std::string::npos, suffix) == 0)
            return true;
    return false;
}

// With max_units 16, bound 0 gives unit 1, bound 14 gives 15, and bound 15 gives -1. Unit 0 is
// never handed out.
int next_texture_unit(int bound, int max_units)
{
    return bound + 1 < max_units ? bound + 1 : -1;
}

const std::vector<std::string>& state_uniform_names()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = {
        "object_to_world", "object_to_camera", "object_to_raster", "object_to_ndc", "world_to_object",
        "world_to_camera", "world_to_raster", "camera_to_world", "camera_to_object", "camera_to_raster",
        "raster_to_object", "raster_to_world", "raster_to_camera", "ndc_to_camera", "ndc_to_raster",
        "refracted_ior", "incident_ior", "animation_time", "animation_frame", "shutter_time",
        "shutter_duration", "shutter_position", "shutter_open", "shutter_close", "orthographic",
        "focal_length", "aperture", "aspect_ratio", "near_clip", "far_clip", "camera_offset", "dof_radius",
        "dof_focus", "scene_ambient", "image_x_resolution", "image_y_resolution", "window_left",
        "window_right", "window_top", "window_bottom", "light_position", "light_direction", "light_type",
        "light_spread", "light_spread_cos", "light_distance_limit"};
    return names;
}

// Needs a current GL context, since it queries the texture unit limit. The node, host and
// extension table are kept as plain pointers and must outlive this object.
Glsl_shader_data::Glsl_shader_data(Vesk_activated_node_impl* node, Glsl_binding_host* host, const char* kind,
                                   int light_count, const std::string& key, const OPENGL::Ogl_extensions* extensions)
    : m_node(node), m_host(host), m_kind(shader_type_of(kind)), m_cache_key(key), m_ext(extensions)
{
    // At least one light slot exists even for a count of 0 or less. init_uniforms and
    // update_parameters index slot 0 without a check and depend on that.
    const size_t lights = light_count < 1 ? 1 : size_t(light_count);
    m_light_parameter_uniforms.resize(lights);
    m_light_state_uniforms.resize(lights);
    // Starting from 0 means a query that writes nothing leaves no units, and next_texture_unit
    // then refuses every texture.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    m_max_texture_units = units;
}

// Deletes GL objects through m_ext, so the context that owns them must be current and the
// extension table still alive.
Glsl_shader_data::~Glsl_shader_data()
{
    if (m_program) {
        // The shaders are detached first because GL only marks an attached shader for deletion and
        // keeps it until it is detached. The count is asked for since a stage that failed to
        // compile was never attached.
        GLint count = 0;
        m_ext->glGetProgramiv(m_program, GL_ATTACHED_SHADERS, &count);
        if (count > 0) {
            std::vector<GLuint> names(static_cast<size_t>(count));
            m_ext->glGetAttachedShaders(m_program, count, nullptr, names.data());
            for (GLuint name : names)
                m_ext->glDetachShader(m_program, name);
        }
        m_ext->glDeleteProgram(m_program);
    }
    if (m_vertex_shader)
        m_ext->glDeleteShader(m_vertex_shader);
    if (m_fragment_shader)
        m_ext->glDeleteShader(m_fragment_shader);
}

// Either stage failing, or the link failing, sets m_failed, which stays set. Both stages are still
// tried after a failure, so the log shows the messages of both.
bool Glsl_shader_data::compile_and_link(const std::string& vertex, const std::string& fragment)
{
    m_program = m_ext->glCreateProgram();
    // Each row carries the address of the member that receives the shader name, so the destructor
    // can delete a shader even when it didn't compile.
    struct Stage {
        GLenum kind;
        const std::string* text;
        unsigned* name;
    } stages[2] = {{GL_VERTEX_SHADER, &vertex, &m_vertex_shader}, {GL_FRAGMENT_SHADER, &fragment, &m_fragment_shader}};
    for (const Stage& stage : stages) {
        *stage.name = m_ext->glCreateShader(stage.kind);
        const GLchar* source = stage.text->c_str();
        // A null length array tells GL that the source ends at its zero byte, which c_str()
        // provides.
        m_ext->glShaderSource(*stage.name, 1, &source, nullptr);
        m_ext->glCompileShader(*stage.name);
        GLint status = 0;
        m_ext->glGetShaderiv(*stage.name, GL_COMPILE_STATUS, &status);
        if (status) {
            m_ext->glAttachShader(m_program, *stage.name);
        } else {
            print_compile_status(*stage.name);
            m_failed = true;
        }
    }
    m_ext->glLinkProgram(m_program);
    GLint linked = 0;
    m_ext->glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (linked) {
        // With both flags off, a successful link logs nothing from print_status. The failing
        // branch turns both on to get the validation result and the statistics too.
        print_status(m_program, "Korvid shader", false, false);
    } else {
        print_status(m_program, "Korvid shader", true, true);
        m_failed = true;
    }
    // Running in software doesn't count as a failure in the return value, but usable() is then
    // false and the program is never put to use.
    m_runs_in_software = run_in_software(m_program);
    if (m_runs_in_software)
        LOG_ERROR(2, "%s", "You might want to skip this node.\n");
    return !m_failed;
}

void Glsl_shader_data::print_compile_status(unsigned shader)
{
    GLint length = 0, status = 0;
    m_ext->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    m_ext->glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // The length GL reports includes the closing zero byte, so 1 or less means there is no text.
    if (length <= 1)
        return;
    GLint type = GL_FRAGMENT_SHADER;
    m_ext->glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    const char* kind = type == GL_FRAGMENT_SHADER ? "fragment shader"
                       : type == GL_VERTEX_SHADER ? "vertex shader"
                       : type == 0x8DD9           ? "geometry shader"
                                                  : "unknown shader";
    std::vector<GLchar> log(static_cast<size_t>(length));
    GLsizei written = 0;
    m_ext->glGetShaderInfoLog(shader, length, &written, log.data());
    // Warnings from a shader that did compile are fetched but not logged.
    if (written > 0 && status == 0)
        LOG_ERROR(2,
                  "The compile operation on the %s failed.\nThe following information might help to pinpoint the "
                  "problem:\n %s",
                  kind, log.data());
}

// Reports in two rounds: first the link log when the link failed, then, if asked for, the
// validation result and the program's counts.
void Glsl_shader_data::print_status(unsigned program, const char* name, bool statistics, bool validate)
{
    GLint linked = 0, length = 0;
    m_ext->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    m_ext->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::vector<GLchar> log(static_cast<size_t>(length));
        GLsizei written = 0;
        m_ext->glGetProgramInfoLog(program, length, &written, log.data());
        if (written > 0 && linked == 0)
            LOG_ERROR(1, "The last link operation on the shader program \"%s\" failed, see link log information:\n%s\n\n",
                      name, log.data());
    }
    if (validate)
        m_ext->glValidateProgram(program);
    // Validation writes its own text to the program's info log, so the length read before it may
    // no longer fit and is asked for again.
    length = 0;
    m_ext->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // An empty log ends the report here even when statistics were asked for, so the counts below
    // appear only along with some driver text.
    if (length <= 1 || !statistics)
        return;
    std::vector<GLchar> log(static_cast<size_t>(length));
    GLsizei written = 0;
    m_ext->glGetProgramInfoLog(program, length, &written, log.data());
    if (validate) {
        GLint valid = 0;
        m_ext->glGetProgramiv(program, GL_VALIDATE_STATUS, &valid);
        if (valid == 0 && written > 0)
            LOG_ERROR(1, "The validation operation on the shader program \"%s\" failed, \nsee log information:\n%s\n",
                      name, log.data());
        else
            LOG_INFO("The validation operation on the shader program \"%s\" passed.", name);
    }
    GLint attached = 0, attributes = 0, uniforms = 0;
    m_ext->glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    m_ext->glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &attributes);
    m_ext->glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    GLint attribute_limit = 0, uniform_limit = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribute_limit);
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &uniform_limit);
    LOG_INFO("Statistics for shader program \"%s\": \n   Link operation:        %s \n   Number of attached shader "
             "objects: %i \n   Number of active attributes:       %i\t(max. allowed: %i) \n   Number of active "
             "uniforms:         %i\t(max. allowed: %i) \n Info log:  \n%s\n",
             name, linked ? "passed" : "failed", attached, attributes, attribute_limit, uniforms, uniform_limit,
             log.data());
}

// GL has no query for a software fallback, so the driver's info log is searched for a phrase. A
// driver that words it otherwise, or leaves the log empty, gives false.
bool Glsl_shader_data::run_in_software(unsigned program)
{
    GLint length = 0;
    m_ext->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length < 2)
        return false;
    // The buffer is zeroed and one byte longer than reported, so the text is terminated even if
    // the driver writes nothing.
    std::vector<GLchar> log(static_cast<size_t>(length) + 1, 0);
    m_ext->glGetProgramInfoLog(program, length, nullptr, log.data());
    const std::string text(log.data());
    // The phrase has 11 characters, so a shorter text can't contain it and the search is skipped.
    if (text.size() > 10 && text.find("in software") != std::string::npos) {
        LOG_ERROR(2, "%s", text.c_str());
        return true;
    }
    return false;
}

// Starts a pass and must come before the update calls, which upload to the program in use.
void Glsl_shader_data::activate()
{
    if (!usable())
        return;
    m_ext->glUseProgram(m_program);
    // The number of entries decides the next texture unit. Without this reset each pass would
    // count on from the last one until no unit was left.
    m_texture_units.clear();
}

void Glsl_shader_data::deactivate()
{
    if (usable())
        m_ext->glUseProgram(0);
}

// A result of -1 covers both a program not yet created and a uniform the linked program doesn't
// use, and callers treat the two alike.
int Glsl_shader_data::get_location(const char* name) const
{
    return m_program ? m_ext->glGetUniformLocation(m_program, name) : -1;
}

// Call it after the link, as locations are fixed only then. It sorts each parameter into the
// state, plain or per-light maps that the update methods read later.
void Glsl_shader_data::init_uniforms(const Graph_parameter_list& list)
{
    for (int i = 0; i < 7; ++i)
        m_debug[i].location = get_location(DEBUG_UNIFORMS[i]);
    // Only names the program really has are stored, so absence from the map is what makes the
    // update methods skip a state.
    for (const std::string& name : state_uniform_names()) {
        const int location = get_location(name.c_str());
        if (location != -1)
            m_state_uniforms[name] = location;
    }
    for (const COMPILER::Graph_parameter& parameter : list) {
        const std::string& name = parameter.get_name();
        // Preset to -1 so that it still says "no light" after the call. Only this number is wanted
        // here; the returned name is ignored.
        int light = -1;
        remap_shader_parameter_name(name, light);
        // The location is looked up under the generator's name but stored under the graph's name,
        // because update_parameters searches the maps by graph name.
        const int location = get_location(GEN_GL::parameter_uniform_name(name).c_str());
        if (location == -1)
            continue;
        if (light == -1) {
            // A scene state wins over a parameter of the same name. Otherwise update_parameters
            // would overwrite the state value it had just uploaded.
            if (!m_state_uniforms.count(name))
                m_parameter_uniforms[name] = location;
            if (parameter.get_type() && parameter.get_type()->kind == Graph_type_kind::Texture) {
                const int props = get_location(GEN_GL::parameter_uniform_name(name + "_props").c_str());
                if (props != -1)
                    m_parameter_uniforms[name + "_props"] = props;
            }
        } else if (size_t(light) < m_light_state_uniforms.size()) {
            // A light number with no slot is dropped: with two slots, "light2_color" has light 2
            // and is not stored. State names get their values from the host, the rest from the
            // node's parameter list.
            if (is_light_state(light, name))
                m_light_state_uniforms[size_t(light)][name] = location;
            else
                m_light_parameter_uniforms[size_t(light)][name] = location;
        }
    }
    // A light program has its light in slot 0 under fixed names. These are stored even when the
    // location is -1, which is why update_light_state_parameters tests for -1 as well as for a
    // missing key.
    if (m_kind == SHADER_LIGHT)
        for (const char* name : GEN_GL::LIGHT_PROGRAM_STATE_UNIFORMS)
            m_light_state_uniforms[0][name] = get_location(name);
}

// Only stores the values, so it needs no program in use. They reach the shader at the next
// update_parameters.
void Glsl_shader_data::set_debug_variables(bool map_to_color, float range_min, float range_max, bool wrap,
                                           int loop_break, bool use_discard, float gamma)
{
    // Flags and the loop count travel as floats so that one array can hold all seven, and
    // update_debug_uniforms turns them back into ints.
    const float values[7] = {map_to_color ? 1.0f : 0.0f, range_min, range_max, wrap ? 1.0f : 0.0f,
                             float(loop_break), use_discard ? 1.0f : 0.0f, gamma};
    for (int i = 0; i < 7; ++i)
        m_debug[i].value = values[i];
}

void Glsl_shader_data::update_debug_uniforms()
{
    for (int i = 0; i < 7; ++i) {
        const int location = m_debug[i].location;
        if (location == -1)
            continue;
        const float value = m_debug[i].value;
        // GL rejects a glUniform call whose type doesn't match the declared one, so the two range
        // limits and gamma go up as floats and the others as ints.
        switch (i) {
        case 1:
        case 2: m_ext->glUniform1f(location, value); break;
        // The shader gets the reciprocal: a gamma of 2 uploads 0.5. Zero is passed on as 0 to
        // avoid the division.
        case 6: m_ext->glUniform1f(location, value == 0.0f ? 0.0f : 1.0f / value); break;
        default: m_ext->glUniform1i(location, int(value)); break;
        }
    }
}

// Uploads everything except the transforms, which update_tm_parameters handles. Texture units are
// taken in the order the parameters are met, plain ones before those of the lights.
void Glsl_shader_data::update_parameters()
{
    if (!usable())
        return;
    update_debug_uniforms();
    update_state_parameters(m_state_uniforms);
    const Graph_parameter_list& list = m_node->get_parameters();
    update_parameters(list, m_parameter_uniforms);
    if (m_light_state_uniforms.empty())
        return;
    const unsigned lights = m_host->get_light_count();
    // With no lights in the scene slot 0 is still filled, asking the host for light 0, so the
    // uniforms of the first light get what values there are.
    if (lights == 0) {
        update_light_state_parameters(m_light_state_uniforms[0], 0);
        update_parameters(list, m_light_parameter_uniforms[0]);
        return;
    }
    // Bounded by both counts: four scene lights with two slots upload lights 0 and 1, and one
    // scene light with two slots leaves slot 1 untouched.
    for (unsigned i = 0; i < lights && i < m_light_state_uniforms.size(); ++i) {
        update_light_state_parameters(m_light_state_uniforms[i], int(i));
        update_parameters(list, m_light_parameter_uniforms[i]);
    }
}

// Walks a fixed table and uploads the rows whose name the program has. The transform names in the
// same map have no row here, since update_tm_parameters sends them.
void Glsl_shader_data::update_state_parameters(const Uniform_map& map)
{
    struct Row {
        const char* name;
        char kind;         // 'f' state float, 'i' state int, 'c' constant float, 'a' ambient, '2' vec2 zero
        float constant;
    };
    // The kind must agree both with the uniform's type in the shader and with the type the host
    // stores, because the untyped state pointer is cast by it.
    static const Row rows[] = {
        {"animation_time", 'f', 0},   {"animation_frame", 'i', 0},  {"refracted_ior", 'c', 1.02f},
        {"incident_ior", 'c', 1.0f},  {"shutter_time", 'c', 0},     {"shutter_duration", 'c', 0},
        {"shutter_position", 'c', 0}, {"shutter_open", 'f', 0},     {"shutter_close", 'f', 0},
        {"orthographic", 'c', 0},     {"focal_length", 'f', 0},     {"aperture", 'f', 0},
        {"aspect_ratio", 'f', 0},     {"near_clip", 'f', 0},        {"far_clip", 'f', 0},
        {"camera_offset", '2', 0},    {"scene_ambient", 'a', 0},    {"dof_radius", 'c', 0},
        {"dof_focus", 'c', 0},        {"image_x_resolution", 'i', 0}, {"image_y_resolution", 'i', 0},
        {"window_left", 'c', 0},      {"window_right", 'c', 0},     {"window_top", 'c', 0},
        {"window_bottom", 'c', 0},
    };
    for (const Row& row : rows) {
        auto found = map.find(row.name);
        if (found == map.end())
            continue;
        const void* state = m_host->get_state_value(row.name, -1);
        switch (row.kind) {
        case 'c': m_ext->glUniform1f(found->second, row.constant); break;
        case '2': m_ext->glUniform2f(found->second, 0.0f, 0.0f); break;
        case 'f':
            // When the host has no value nothing is uploaded, and the uniform keeps what it last
            // held.
            if (state)
                m_ext->glUniform1f(found->second, *static_cast<const float*>(state));
            break;
        case 'i':
            if (state)
                m_ext->glUniform1i(found->second, *static_cast<const int*>(state));
            break;
        case 'a':
            if (state) {
                // The ambient state is read as four consecutive floats.
                const float* c = static_cast<const float*>(state);
                m_ext->glUniform4f(found->second, c[0], c[1], c[2], c[3]);
            }
            break;
        }
    }
}

// The index k picks the same state in the host names, the suffixes and the light program's names,
// so the three lists must stay in the same order.
void Glsl_shader_data::update_light_state_parameters(const Uniform_map& map, int light)
{
    // The spread is listed twice on purpose: k 3 uploads the stored value and k 4 its cosine, both
    // from the one host state.
    static const char* const states[6] = {"light_position", "light_direction", "light_type",
                                          "light_spread",   "light_spread",    "light_distance_limit"};
    const std::string prefix = "light" + std::to_string(light) + "_";
    for (int k = 0; k < 6; ++k) {
        // A light program looks up its fixed names, other kinds the numbered ones, such as
        // "light0_position" for light 0.
        const std::string key =
            m_kind == SHADER_LIGHT ? std::string(GEN_GL::LIGHT_PROGRAM_STATE_UNIFORMS[k]) : prefix + LIGHT_SUFFIXES[k];
        auto found = map.find(key);
        if (found == map.end() || found->second == -1)
            continue;
        void* state = m_host->get_state_value(states[k], light);
        if (!state)
            continue;
        const int location = found->second;
        float* f = static_cast<float*>(state);
        switch (k) {
        case 0: m_ext->glUniform3f(location, f[0], f[1], f[2]); break;
        case 1: {
            // The direction is normalised in the memory the host returned, so the host sees the
            // change too. For (0, 3, 4) the square sum is 25, the length 5 and the result (0, 0.6,
            // 0.8).
            const float squared = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
            if (squared == 0.0f) {
                // A zero direction has no length to divide by. The other two components are
                // already 0, so setting z gives the unit vector (0, 0, -1).
                f[2] = -1.0f;
            } else {
                const float length = std::sqrt(squared);
                f[0] /= length, f[1] /= length, f[2] /= length;
            }
            m_ext->glUniform3f(location, f[0], f[1], f[2]);
            break;
        }
        case 2: m_ext->glUniform1i(location, *static_cast<int*>(state)); break;
        case 3: m_ext->glUniform1f(location, f[0]); break;
        // std::cos takes radians, so the stored spread must be in radians; a spread of 0 uploads
        // 1.
        case 4: m_ext->glUniform1f(location, std::cos(f[0])); break;
        case 5: m_ext->glUniform1f(location, f[0]); break;
        }
    }
}

// Called with the same list but a different map for plain parameters and for each light; the map
// decides which parameters are sent. Those without a type or value are passed over and their
// uniforms keep the last value.
void Glsl_shader_data::update_parameters(const Graph_parameter_list& list, const Uniform_map& map)
{
    for (const COMPILER::Graph_parameter& parameter : list) {
        if (!parameter.get_type() || !parameter.has_value())
            continue;
        auto found = map.find(parameter.get_name());
        if (found != map.end())
            update_parameter(*parameter.get_type(), parameter.get_value(), found->second, parameter.annotations());
        if (parameter.get_type()->kind != Graph_type_kind::Texture)
            continue;
        // Looked up apart from the sampler, so the size is sent even if the program uses only the
        // size. The fourth component tells the cases apart: 1 with a real size, all zeros when the
        // host can't give one.
        auto props = map.find(parameter.get_name() + "_props");
        if (props == map.end() || parameter.get_value().text.empty())
            continue;
        unsigned width = 0, height = 0, depth = 0;
        if (m_host->get_texture_properties(parameter.get_value().text.c_str(), &width, &height, &depth))
            m_ext->glUniform4f(props->second, float(width), float(height), float(depth), 1.0f);
        else
            m_ext->glUniform4f(props->second, 0, 0, 0, 0);
    }
}

// Picks the glUniform call by the graph type. Types without a case upload nothing, and missing
// numbers go up as 0.
void Glsl_shader_data::update_parameter(const Graph_type& type, const Graph_value& value, int location,
                                        const std::vector<Graph_annotation>& annotations)
{
    if (type.kind == Graph_type_kind::Array) {
        if (!type.element)
            return;
        const Graph_type& element = *type.element;
        const size_t count = value.elements.size();
        // An empty array uploads nothing, so the uniform keeps its earlier contents.
        if (count == 0)
            return;
        std::vector<GLint> ints;
        std::vector<GLfloat> floats;
        switch (element.kind) {
        case Graph_type_kind::Bool:
        case Graph_type_kind::Int:
        case Graph_type_kind::Enum:
            for (const Graph_value& e : value.elements)
                ints.push_back(GLint(number_of(e, 0)));
            m_ext->glUniform1iv(location, GLsizei(count), ints.data());
            return;
        case Graph_type_kind::Float:
            for (const Graph_value& e : value.elements)
                floats.push_back(number_of(e, 0));
            m_ext->glUniform1fv(location, GLsizei(count), floats.data());
            return;
        case Graph_type_kind::Texture:
            for (const Graph_value& e : value.elements)
                update_parameter(element, e, location, annotations);
            return;
        case Graph_type_kind::Vector:
            if (element.element_kind != Graph_type_kind::Float || element.columns < 2 || element.columns > 4)
                return;
            // Components are packed without gaps: (1,2,3) and (4,5,6) become six floats. The count
            // given to GL is the number of vectors, here 2, and not the number of floats.
            for (const Graph_value& e : value.elements)
                for (int c = 0; c < element.columns; ++c)
                    floats.push_back(number_of(e, size_t(c)));
            if (element.columns == 2)
                m_ext->glUniform2fv(location, GLsizei(count), floats.data());
            else if (element.columns == 3)
                m_ext->glUniform3fv(location, GLsizei(count), floats.data());
            else
                m_ext->glUniform4fv(location, GLsizei(count), floats.data());
            return;
        default: return;
        }
    }
    switch (type.kind) {
    case Graph_type_kind::Bool: m_ext->glUniform1i(location, number_of(value, 0) != 0.0f ? 1 : 0); return;
    case Graph_type_kind::Int:
    case Graph_type_kind::Enum: m_ext->glUniform1i(location, GLint(number_of(value, 0))); return;
    case Graph_type_kind::Float: m_ext->glUniform1f(location, number_of(value, 0)); return;
    case Graph_type_kind::Texture:
        // A texture value is the file name in its text; an empty one takes no unit. The GL target
        // follows from the type's name, with 2D for names not listed.
        if (!value.text.empty())
            update_texture_parameter(value.text, location, annotations,
                                     type.name == "texture1D"     ? GL_TEXTURE_1D
                                     : type.name == "texture3D"   ? GL_TEXTURE_3D
                                     : type.name == "textureCUBE" ? GL_TEXTURE_CUBE_MAP
                                                                  : GL_TEXTURE_2D);
        return;
    case Graph_type_kind::Vector:
        if (type.element_kind != Graph_type_kind::Float && type.element_kind != Graph_type_kind::Half)
            return;
        if (type.columns == 2)
            m_ext->glUniform2f(location, number_of(value, 0), number_of(value, 1));
        else if (type.columns == 3)
            m_ext->glUniform3f(location, number_of(value, 0), number_of(value, 1), number_of(value, 2));
        else if (type.columns == 4)
            m_ext->glUniform4f(location, number_of(value, 0), number_of(value, 1), number_of(value, 2),
                               number_of(value, 3));
        return;
    case Graph_type_kind::Matrix: {
        const int rows = type.rows, columns = type.columns;
        if (rows < 2 || rows > 4 || columns < 2 || columns > 4)
            return;
        // The numbers are in row order. With 2 rows and 3 columns there are six, the first three
        // being the top row.
        std::vector<GLfloat> m(size_t(rows * columns));
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = number_of(value, i);
        // All the matrix setters share this signature, so the choice by shape is kept apart from
        // the single call below.
        typedef void(APIENTRYP Setter)(GLint, GLsizei, GLboolean, const GLfloat*);
        Setter setter = nullptr;
        // GL names its matrix setters columns first, so 2 rows by 3 columns needs
        // glUniformMatrix3x2fv.
        if (columns == rows)
            setter = columns == 2 ? m_ext->glUniformMatrix2fv : columns == 3 ? m_ext->glUniformMatrix3fv
                                                                             : m_ext->glUniformMatrix4fv;
        else if (columns == 2)
            setter = rows == 3 ? m_ext->glUniformMatrix2x3fv : m_ext->glUniformMatrix2x4fv;
        else if (columns == 3)
            setter = rows == 2 ? m_ext->glUniformMatrix3x2fv : m_ext->glUniformMatrix3x4fv;
        else
            setter = rows == 2 ? m_ext->glUniformMatrix4x2fv : m_ext->glUniformMatrix4x3fv;
        // A null entry point means the upload is skipped. GL_TRUE makes GL transpose the
        // row-ordered numbers into its own column order.
        if (setter)
            setter(location, 1, GL_TRUE, m.data());
        return;
    }
    default: return;
    }
}

// Binds a texture to the next free unit and points the sampler at it. If the texture can't be
// loaded or no unit is left, the sampler is left as it was.
void Glsl_shader_data::update_texture_parameter(const std::string& name, int location,
                                                const std::vector<Graph_annotation>& annotations, unsigned target)
{
    const int texture = m_host->get_texture(name.c_str());
    if (texture < 0)
        return;
    const int unit = next_texture_unit(int(m_texture_units.size()), m_max_texture_units);
    if (unit < 0)
        return;
    // This entry is what moves the next texture on to another unit, so it is added only once a
    // unit is certain.
    m_texture_units.push_back({texture, target});
    m_ext->glUniform1i(location, unit);
    // The unit must be made active before the bind, which acts on the active unit.
    m_ext->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glEnable(target);
    glBindTexture(target, GLuint(texture));
    // glTexParameteri changes the texture object and not the unit, so the settings stay with the
    // texture after this pass.
    if (find_annotation(annotations, "disable_filtering")) {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // Comes after disable_filtering, so where both are present this one has the last word on the
    // filters it sets.
    if (const Graph_annotation* filtering = find_annotation(annotations, "filtering")) {
        const std::string text = annotation_text(*filtering);
        if (text == "none") {
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        } else if (text == "linear") {
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        } else if (text == "trilinear") {
            // Mipmaps apply only when shrinking, and GL accepts no mipmap mode for magnification,
            // so that filter is left alone.
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        }
    }
    static const char* const wraps[3] = {"texture_coord_u", "texture_coord_v", "texture_coord_w"};
    static const GLenum axes[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    // The u, v and w annotations map to GL's S, T and R axes. An axis without an annotation, or
    // with another text, keeps its wrap mode.
    for (int i = 0; i < 3; ++i)
        if (const Graph_annotation* wrap = find_annotation(annotations, wraps[i])) {
            const std::string text = annotation_text(*wrap);
            if (text == "clamp")
                glTexParameteri(target, axes[i], GL_CLAMP);
            else if (text == "wrap")
                glTexParameteri(target, axes[i], GL_REPEAT);
            else if (text == "mirror")
                glTexParameteri(target, axes[i], GL_MIRRORED_REPEAT);
        }
    // This switches off only the fixed-function use of the target. Shaders ignore that switch, and
    // the texture stays bound to its unit for the draw.
    glDisable(target);
    // Going back to unit 0, which next_texture_unit never gives out, keeps later binds elsewhere
    // from replacing the texture just bound.
    m_ext->glActiveTexture(GL_TEXTURE0);
}

// Narrows the doubles to floats and sends them in stored order. GL_FALSE means no transpose,
// unlike the matrix parameters in update_parameter.
void Glsl_shader_data::set_uniform_matrix(int location, const Matrix& m)
{
    GLfloat f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = GLfloat(m[size_t(i)]);
    m_ext->glUniformMatrix4fv(location, 1, GL_FALSE, f);
}

// Scales by half the size and then shifts by half the size. For a width of 800 both are 400, so x
// = -1 lands on 0 and x = 1 on 800; z is unchanged.
Matrix raster_matrix(int width, int height)
{
    Matrix S = Matrix::identity();
    S(0, 0) = double(float(width)) * 0.5;
    S(1, 1) = double(float(height)) * 0.5;
    S(3, 0) = double(float(width)) * 0.5;
    S(3, 1) = double(float(height)) * 0.5;
    return S;
}

// A product is due when one of its factors changed. If only the camera moved, object_to_camera and
// world_to_raster are due, but object_to_world and camera_to_raster are not. ndc_to_raster uses
// none of the three, so it is always due.
std::vector<Transform_row> transform_rows(bool o, bool v, bool p)
{
    return {
        {"object_to_world", o},       {"object_to_camera", o || v}, {"object_to_raster", o || v || p},
        {"object_to_ndc", o || v || p}, {"world_to_object", o},     {"world_to_camera", v},
        {"world_to_raster", v || p},  {"camera_to_object", o || v}, {"camera_to_world", v},
        {"camera_to_raster", p},      {"raster_to_object", o || v || p}, {"raster_to_world", v || p},
        {"raster_to_camera", p},      {"ndc_to_camera", p},         {"ndc_to_raster", true},
    };
}

// Factors are multiplied in the order they apply: object to world, camera, projection, raster. The
// reverse transforms invert the whole product instead of multiplying separate inverses.
Matrix transform_value(const std::string& name, const Matrix& O, const Matrix& V, const Matrix& P, const Matrix& S)
{
    // The matrix is taken by value because invert works in place, so O, V and P stay as the node
    // holds them.
    auto inverse = [](Matrix m) {
        VRENDER::Matrix_inverter<double>::invert(m);
        return m;
    };
    const Matrix R = VRENDER::multiply(P, S);
    if (name == "object_to_world") return O;
    if (name == "object_to_camera") return VRENDER::multiply(O, V);
    if (name == "object_to_raster") return VRENDER::multiply(VRENDER::multiply(O, V), R);
    if (name == "object_to_ndc") return VRENDER::multiply(VRENDER::multiply(O, V), P);
    if (name == "world_to_object") return inverse(O);
    if (name == "world_to_camera") return V;
    if (name == "world_to_raster") return VRENDER::multiply(V, R);
    if (name == "camera_to_object") return inverse(VRENDER::multiply(O, V));
    if (name == "camera_to_world") return inverse(V);
    if (name == "camera_to_raster") return R;
    if (name == "raster_to_object") return inverse(VRENDER::multiply(VRENDER::multiply(O, V), R));
    if (name == "raster_to_world") return inverse(VRENDER::multiply(V, R));
    if (name == "raster_to_camera") return inverse(R);
    if (name == "ndc_to_camera") return inverse(P);
    // Reached for ndc_to_raster, and equally for a name not in the list, so a new transform needs
    // its own test above.
    return S;
}

void Glsl_shader_data::update_tm_parameters(const Uniform_map& map)
{
    const Matrix& O = m_node->get_transform(0);
    const Matrix& V = m_node->get_transform(1);
    const Matrix& P = m_node->get_transform(2);
    // The flags are turned round: a transform not yet uploaded counts as changed.
    const bool o = !m_node->is_uploaded(0), v = !m_node->is_uploaded(1), p = !m_node->is_uploaded(2);
    const void* wx = m_host->get_state_value("image_x_resolution", -1);
    const void* hx = m_host->get_state_value("image_y_resolution", -1);
    // A size the host doesn't know is taken as 0, which makes the x and y scales 0.
    const Matrix S = raster_matrix(wx ? *static_cast<const int*>(wx) : 0, hx ? *static_cast<const int*>(hx) : 0);
    const std::vector<Transform_row> rows = transform_rows(o, v, p);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto found = map.find(rows[i].name);
        // A transform that isn't due can be skipped because a program keeps its uniform values
        // between passes.
        if (found == map.end() || !rows[i].due)
            continue;
        set_uniform_matrix(found->second, transform_value(rows[i].name, O, V, P, S));
    }
}

// Needs the program in use, like update_parameters. An unusable program returns early and leaves
// the node's transforms marked as not uploaded.
void Glsl_shader_data::update_tm_parameters()
{
    if (!usable())
        return;
    update_tm_parameters(m_state_uniforms);
    for (const Uniform_map& map : m_light_parameter_uniforms)
        update_tm_parameters(map);
    // Has to come last: the uploads above read these flags, and with them already set only
    // ndc_to_raster would be sent.
    m_node->set_all_uploaded();
}

} // namespace VSDK
} // namespace QV
