/*
 * Connects the OpenGL driver to the GPU renderer while the module runs. The constructor reads the
 * options from an initialized configuration module, init installs callbacks that make renderers
 * and sketch renderers and report GPU limits, and exit replaces them with empty ones. A renderer
 * request goes through the installed callback into create_renderer, which sets up a new driver
 * with the stored options. The display that failed last is remembered under a lock shared by the
 * requests.
 */
#include "opengl/driver/ogl_module.h"

#include "base/config/config.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hwlib_module.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "opengl/driver/ogl_blueprint.h"
#include "opengl/ogl_rc.h"
#include "opengl/driver/ogl_renderer.h"
#include "opengl/ogl_rc_glx.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace QV {
namespace OPENGL {

namespace {

SYSTEM::Module_registration<Opengl_module_impl> s_module(SYSTEM::M_OGL, "OGL", "OGL");

// Accepts a whole decimal number only: "12" gives 12, while "12MB", an empty text or "3000000000"
// returns false and leaves out untouched.
bool parse_int(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The explicit bounds matter where long has 64 bits, since strtol then reports no range error
    // for values that merely exceed an int.
    if (errno != 0 || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = int(v);
    return true;
}

// Matches exact lower-case words, so "TRUE" is not recognized; out then stays as it was.
bool parse_flag(const std::string& text, bool* out)
{
    static const char* const yes[] = {"1", "true", "on", "yes"};
    static const char* const no[] = {"0", "false", "off", "no"};
    for (const char* y : yes)
        if (text == y) {
            *out = true;
            return true;
        }
    for (const char* n : no)
        if (text == n) {
            *out = false;
            return true;
        }
    return false;
}

// The field must hold its default beforehand, because an absent key, an unparsable text or another
// type writes nothing.
void read_int(const CONFIG::Config_registry& registry, const char* key, int* field)
{
    const detail::any value = registry.get_value(key);
    if (const int* i = detail::any_cast<int>(&value))
        *field = *i;
    else if (const std::string* s = detail::any_cast<std::string>(&value))
        parse_int(*s, field);
    else if (const float* f = detail::any_cast<float>(&value)) {
        // Truncated toward zero; values beyond the field keep the default.
        if (*f > -2147483648.0f && *f < 2147483648.0f)
            *field = int(*f);
    }
}

} // namespace

Opengl_options Opengl_options::read(const CONFIG::Config_registry* registry)
{
    Opengl_options o;
    if (!registry)
        return o;
    const detail::any flag = registry->get_value("use_occlusion_culling");
    if (const bool* b = detail::any_cast<bool>(&flag))
        o.use_occlusion_culling = *b;
    else if (const std::string* s = detail::any_cast<std::string>(&flag))
        parse_flag(*s, &o.use_occlusion_culling);
    else if (const float* f = detail::any_cast<float>(&flag))
        o.use_occlusion_culling = *f != 0.0f;
    read_int(*registry, "vbo_cache_memory", &o.vbo_cache_memory);
    read_int(*registry, "texture_memory", &o.texture_memory);
    return o;
}

SYSTEM::Module_registration_entry* Opengl_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

const char* Opengl_module::get_registration_name()
{
    return s_module.get_name();
}

Opengl_module_impl::Opengl_module_impl()
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    if (config.get() && config.get_status() == SYSTEM::INITIALIZED) {
        m_options = Opengl_options::read(config->get_configuration());
        // Every full context reports the GPU renderer's settings.
        if (const CONFIG::Config_registry* registry = config->get_configuration())
            HWLIB::read_hw_config(*registry, &Ogl_rc::configuration());
    }
}

bool Opengl_module_impl::init()
{
    // Every full context set up from now on has a sketch renderer of its own.
    Ogl_rc::set_blueprint_maker(make_blueprint_renderer);
    // The callback keeps a pointer to this module, so exit has to remove it before the module is
    // destroyed.
    HWLIB::set_renderer_maker([this](const char* device) -> HWLIB::Hw_renderer* {
        Ogl_renderer* driver = create_renderer(device);
        if (!driver)
            return nullptr;
        HWLIB::Hw_renderer* renderer = new HWLIB::Hw_renderer;
        renderer->set_driver(driver);
        return renderer;
    });
    HWRC::set_gpu_limit_query([](const std::string& display) {
        // The smaller limit counts: 16384 for textures and 8192 for render buffers give 8192. A
        // failed query gives 0.
        const unsigned names[2] = {GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE};
        int values[2] = {0, 0};
        if (!retrieve_opengl_capability(display.c_str(), names, 2, values))
            return 0;
        return std::min(values[0], values[1]);
    });
    return true;
}

void Opengl_module_impl::exit()
{
    Ogl_rc::set_blueprint_maker(Ogl_rc::Blueprint_maker());
    HWLIB::set_renderer_maker(HWLIB::Renderer_maker());
    HWRC::set_gpu_limit_query(HWRC::Gpu_limit_query());
}

bool Opengl_module_impl::set_up(Ogl_renderer& driver, const char* display)
{
    return driver.init(display);
}

Ogl_renderer* Opengl_module_impl::create_renderer(const char* display)
{
    const std::string name = display ? display : "";
    {
        std::lock_guard<std::mutex> guard(m_failed_lock);
        // Only the latest failure is held. After ":0" fails, asking for ":0" again returns null at
        // once, but a failure of ":1" takes its place and a success clears it, and either lets
        // ":0" be tried again.
        if (m_failed && name == m_failed_display)
            return nullptr;
    }
    std::unique_ptr<Ogl_renderer> driver(new Ogl_renderer(m_options));
    // The lock is not held during the set-up, so several threads can run it at the same time; the
    // request that finishes last decides what is remembered.
    const bool ok = set_up(*driver, name.c_str());
    std::lock_guard<std::mutex> guard(m_failed_lock);
    if (!ok) {
        m_failed = true;
        m_failed_display = name;
        return nullptr;
    }
    m_failed = false;
    m_failed_display.clear();
    return driver.release();
}

} // namespace OPENGL
} // namespace QV
