/*
 * Runs the life of one OpenGL context, from setup to the ordered release of its GL objects. init()
 * creates the entry-point table, lets the subclass open the window-system context through
 * setup_windows(), and for a full context goes on to the shader manager, the version and extension
 * checks and the texture, framebuffer and query managers. destroy() takes these down with the
 * context made current, dependants first. In between, render outputs come from a pair of reusable
 * sets, and support questions are settled by building a small trial set and caching the verdict.
 * init_lock() guards initialisation and the process-wide blueprint maker.
 */
#include "opengl/ogl_rc.h"
#include "hwrender/hwlib/hw_blueprint_renderer.h"
#include "hwrender/cgfx/hwshd_cgfx_path.h"
#include "hwrender/ffp/hwshd_ffp.h"
#include "opengl/glsl/hwshd_native_ogl.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/hwshader/hwshader_module.h"

#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_framebuffer_manager.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_query.h"
#include "opengl/ogl_render_output_set.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <cstring>

namespace QV {
namespace OPENGL {

namespace {

// glGetString returns null when no context is current, and a null must not reach a %s in the log
// calls.
const char* text_or_none(const GLubyte* text)
{
    return text ? reinterpret_cast<const char*>(text) : "<none>";
}

// One set of counters for the whole process: get_stats() hands the same address to each full
// context.
HWRC::Hw_stats g_stats;

} // namespace

std::mutex& init_lock()
{
    // Built on the first call, so a static initialiser elsewhere that installs a blueprint maker
    // already finds a constructed mutex.
    static std::mutex lock;
    return lock;
}

HWLIB::Hw_config_impl& Ogl_rc::configuration()
{
    static HWLIB::Hw_config_impl config;
    return config;
}

namespace {

// Read and written under the context-creation lock.
Ogl_rc::Blueprint_maker& blueprint_maker()
{
    static Ogl_rc::Blueprint_maker maker;
    return maker;
}

} // namespace

void Ogl_rc::set_blueprint_maker(Blueprint_maker maker)
{
    // Waits for a running init() to finish, so a context being set up keeps the maker it started
    // with.
    std::lock_guard<std::mutex> guard(init_lock());
    blueprint_maker() = std::move(maker);
}

void Ogl_rc::set_blueprint_renderer(HWLIB::Hw_blueprint_renderer* renderer)
{
    if (m_blueprint && m_valid)
        make_current();
    m_blueprint.reset(renderer);
}

// Slot 1 counts as the last one used, so the first output set lands in slot (1 + 1) % 2 = 0.
Ogl_rc::Ogl_rc(bool full) : m_valid(false), m_gpu_id(0), m_current_slot(1), m_full(full) {}

Ogl_rc::~Ogl_rc()
{
    // The entry-point table is dropped after destroy(), since the objects released there may still
    // call GL through it.
    destroy();
    m_shd_manager.reset();
    m_ext.reset();
    m_support_cache.clear();
}

int Ogl_rc::gpu_id_of(const char* name)
{
    if (!name || !*name)
        return 0;
    // For ":0.3" the last character gives 3; a name that ends in anything but a digit gives 0.
    const char last = name[std::strlen(name) - 1];
    return last >= '0' && last <= '9' ? last - '0' : 0;
}

namespace {

// The image-based-lighting tables as textures of three float channels, read texel by texel.
HWLIB::Hw_texture* make_ibl_texture(HWLIB::Hw_rc* rc, const std::vector<float>& table, int width, int height)
{
    Ogl_rc* ogl = dynamic_cast<Ogl_rc*>(rc);
    Ogl_texture_manager* textures = ogl ? ogl->get_ogl_texture_manager() : nullptr;
    // Three floats per texel: a 64 by 32 table needs at least 6144 entries. The factors are
    // widened before multiplying so that the product cannot overflow int.
    if (!textures || width <= 0 || height <= 0 || table.size() < std::size_t(width) * std::size_t(height) * 3)
        return nullptr;
    Ogl_texture* texture = textures->create_ogl_texture_buffer();
    if (!texture)
        return nullptr;
    if (!texture->create(table.data(), GL_TEXTURE_2D, HWLIB::PIXFMT_R32G32B32F, unsigned(width), unsigned(height), 1)) {
        textures->free_texture_buffer(texture);
        return nullptr;
    }
    // Nearest filtering returns table entries unblended and needs no mipmap levels, which GL's
    // default minifying filter would require. Clamping keeps lookups at one edge from wrapping
    // round to the other.
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// The GLSL path reads the limits and entry points of the context whose manager it serves.
std::unique_ptr<HWSHADER::Hwshd_base> make_glsl_path(HWSHADER::Hwshader_manager* manager)
{
    // A manager whose context is not an Ogl_rc still gets a path, but with a null entry-point
    // table.
    const Ogl_rc* rc = manager ? dynamic_cast<const Ogl_rc*>(manager->get_rc()) : nullptr;
    return std::unique_ptr<HWSHADER::Hwshd_base>(
        new HWSHADER::Hwshd_native_ogl(manager, rc ? rc->get_ogl_ext() : nullptr));
}

} // namespace

bool Ogl_rc::init(const char* display_name)
{
    // Held until init() returns, including while the blueprint maker runs. The mutex is not
    // recursive, so a maker must not install another maker or initialise another context.
    std::lock_guard<std::mutex> guard(init_lock());
    m_gpu_id = gpu_id_of(display_name);
    if (m_full)
        OGL_INFO(GPU, "Initializing OpenGL Context - GPU(%d)", m_gpu_id);
    else
        OGL_DEBUG(GPU, "Initializing OpenGL Context Partially - GPU(%d)", m_gpu_id);
    // Must exist before setup_windows(), which fills it through edit_ogl_ext().
    m_ext.reset(new Ogl_extensions());
    m_valid = true;
    m_valid = setup_windows(display_name);
    // A partial context stops here, without managers and without the version and extension checks.
    if (!m_full)
        return m_valid;
    // The manager's paths ask the context for its limits, so it comes after the window; a
    // limited (indirect) context gets a manager without paths.
    if (m_valid) {
        HWSHADER::install_ffp_path();
        HWSHADER::install_cgfx_path();
        HWSHADER::set_path_maker(HWSHADER::NATIVE, make_glsl_path);
        HWSHADER::set_ibl_texture_maker(make_ibl_texture);
        m_shd_manager.reset(HWSHADER::Hwshader_module::create_shader_manager(this));
    }
    if (m_valid) {
        OGL_INFO(GPU, "OpenGL Version: %s", text_or_none(glGetString(GL_VERSION)));
        OGL_INFO(GPU, "OpenGL Vendor: %s", text_or_none(glGetString(GL_VENDOR)));
        OGL_INFO(GPU, "OpenGL Renderer: %s", text_or_none(glGetString(GL_RENDERER)));
        // The version is checked first, so a driver that is too old logs that error alone.
        m_valid = check_version() && check_required_extensions();
    }
    if (!m_valid)
        return false;
    // Sets left from an earlier initialisation hold framebuffers of the old managers.
    m_output_sets[0].reset();
    m_output_sets[1].reset();
    m_query_manager.reset();
    m_framebuffer_manager.reset();
    m_texture_manager.reset(new Ogl_texture_manager(this));
    m_framebuffer_manager.reset(new Ogl_framebuffer_manager(this));
    m_query_manager.reset(new Ogl_query_manager(this, true));
    // A context set up again gets a new sketch renderer on the new managers.
    m_blueprint.reset();
    if (blueprint_maker())
        m_blueprint.reset(blueprint_maker()(this));
    return true;
}

bool Ogl_rc::check_version()
{
    if (m_ext && m_ext->gl_version >= GPU::Version_string("2.0"))
        return true;
    OGL_ERROR(REND, 35,
              "The minimum version for OpenGL is 2.0 and the current version is: %s. OpenGL "
              "rendering will be disabled.",
              text_or_none(glGetString(GL_VERSION)));
    return false;
}

bool Ogl_rc::check_required_extensions()
{
    if (m_ext && m_ext->has_GL_EXT_direct_state_access)
        return true;
    OGL_ERROR(REND, 36, "The OpenGL driver does not offer GL_EXT_direct_state_access. OpenGL "
                        "rendering will be disabled.");
    return false;
}

void Ogl_rc::destroy()
{
    // init() gives a partial context none of these, so destroying one normally leaves the current
    // context alone.
    const bool holds = m_query_manager || m_output_sets[0] || m_output_sets[1] ||
                       m_framebuffer_manager || m_texture_manager || m_blueprint;
    // GL names belong to this context: deleting them while another context is current
    // would delete that context's objects.
    if ((holds || m_shd_manager) && m_valid)
        make_current();
    // The paths, light lists and image-based-lighting tables go first, while the textures they
    // point at still exist; the manager itself goes with the context.
    if (m_shd_manager)
        m_shd_manager->cleanup_api_resources();
    // The sketch renderer gives its textures and framebuffers back to the managers.
    m_blueprint.reset();
    m_query_manager.reset();
    // Output sets hold framebuffers, so they go before the framebuffer manager; the texture
    // manager goes last.
    m_output_sets[0].reset();
    m_output_sets[1].reset();
    m_framebuffer_manager.reset();
    m_texture_manager.reset();
    if (m_valid) {
        if (m_full)
            OGL_INFO(GPU, "Destroyed OpenGL Context - GPU(%d)", m_gpu_id);
        else
            OGL_DEBUG(GPU, "Destroyed partially initialized OpenGL Context - GPU(%d)", m_gpu_id);
    }
    // Clearing the flag makes a second destroy() skip make_current() and the log line. The base
    // destructor relies on this, because by then the subclass that implements make_current() is
    // gone.
    m_valid = false;
}

Ogl_framebuffer* Ogl_rc::get_bound_framebuffer() const
{
    return m_framebuffer_manager ? m_framebuffer_manager->get_bound_framebuffer() : nullptr;
}

HWLIB::Hw_texture_manager* Ogl_rc::get_texture_manager() const { return m_texture_manager.get(); }

// Keeps the two latest configurations alive, so a caller switching between two of them rebuilds
// nothing. With A in slot 0 and B just made in slot 1, asking for C rebuilds slot 0 and A is lost.
// The context owns the returned set, and a later call may rebuild it for other parameters.
HWLIB::Hw_render_output_set* Ogl_rc::set_current_output_set(
    const std::vector<HWLIB::Hw_render_output_param>& params)
{
    // A failed create() leaves its slot null, so both are refilled before is_same_as() is called
    // on them.
    for (auto& set : m_output_sets)
        if (!set)
            set.reset(new Ogl_render_output_set());
    if (m_output_sets[0]->is_same_as(params)) {
        m_current_slot = 0;
        return m_output_sets[0].get();
    }
    if (m_output_sets[1]->is_same_as(params)) {
        m_current_slot = 1;
        return m_output_sets[1].get();
    }
    m_current_slot = (m_current_slot + 1) % 2;
    if (!m_output_sets[m_current_slot]->create(params, this, "main Ogl_rc output set")) {
        OGL_DEBUG(REND, "Failed to create render output set.");
        // The slot stays selected while empty, so this call and get_current_output_set() both
        // return null until a later request succeeds.
        m_output_sets[m_current_slot].reset();
    }
    return m_output_sets[m_current_slot].get();
}

HWLIB::Hw_render_output_set* Ogl_rc::get_current_output_set()
{
    return m_output_sets[m_current_slot].get();
}

bool Ogl_rc::is_output_set_supported(const std::vector<HWLIB::Hw_render_output_param>& params)
{
    // Size and name are made uniform before the key is formed, so requests that differ only in
    // those share one cached verdict and the trial stays at 128 by 128.
    std::vector<HWLIB::Hw_render_output_param> copy = params;
    for (HWLIB::Hw_render_output_param& p : copy) {
        p.width = 128;
        p.height = 128;
        p.name = "test output for Ogl_rc::is_output_set_supported()";
    }
    const std::int32_t key = HWLIB::signature_sum(copy);
    // This test runs before the cache lookup, so a refused set reaches the warning on each call.
    // One unsuitable output refuses the whole set.
    for (const HWLIB::Hw_render_output_param& p : params) {
        const HWLIB::Hw_pixmap_format format(p.format);
        if (p.filter == HWLIB::FILTER_FAST && p.samples > 1.0f &&
            (format.has_component_of_type(HWLIB::Component::FLOAT16) ||
             format.has_component_of_type(HWLIB::Component::FLOAT32)) &&
            !(m_ext && m_ext->has_GL_EXT_gpu_shader4 && m_ext->has_GL_EXT_texture_integer &&
              m_ext->has_GL_EXT_texture_array)) {
            m_support_cache[key] = false;
            OGL_WARNING(REND, 69,
                        "Your hardware does not support multisampling on floating point color "
                        "buffers.\nHardware multisampling will not be applied.");
            return false;
        }
    }
    auto found = m_support_cache.find(key);
    if (found != m_support_cache.end())
        return found->second;
    bool supported;
    {
        // The inner block ends the trial set before the verdict is stored, so only the bool
        // outlives the test.
        Ogl_render_output_set test;
        supported = test.create(copy, this, "Ogl_rc support test");
    }
    m_support_cache[key] = supported;
    return supported;
}

bool Ogl_rc::is_format_supported(const HWLIB::Hw_pixmap_format& format) const
{
    return m_ext && Ogl_pixmap_format::is_format_supported(m_ext.get(), format.get_value());
}

void Ogl_rc::insert_debug_string(const char* text)
{
    if (!m_ext || !m_ext->has_GL_GREMEDY_string_marker)
        return;
    const char* marker = text && *text ? text : "----OpenGl debug marker----";
    OGL_INFO(GPU, "%s", marker);
    // The extension string and the entry point are separate facts, so the pointer is tested as
    // well.
    if (m_ext->glStringMarkerGREMEDY)
        m_ext->glStringMarkerGREMEDY(GLsizei(std::strlen(marker)), marker);
}

HWRC::Hw_stats* Ogl_rc::get_stats() { return m_full ? &g_stats : nullptr; }

const HWLIB::Hw_configuration* Ogl_rc::get_config() const
{
    // Null for a partial context, so callers must test the pointer before reading limits from it.
    return m_full ? &configuration() : nullptr;
}

} // namespace OPENGL
} // namespace QV
