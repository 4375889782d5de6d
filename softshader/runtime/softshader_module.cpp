/*
 * Runs the software shader module: it owns one shader builder, made by a registered factory, and
 * passes shader requests and settings to it. init() reads a configuration switch, tries to make
 * the builder and publishes the module as running; exit() withdraws it. While there is no builder,
 * requests that need one try the factory again, so one registered after start-up still takes
 * effect; if that fails, they return null. m_lock guards the making and use of the builder.
 */
#include "softshader/runtime/softshader_module.h"

#include "base/config/config.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace QV {
namespace SOFTSHAD {

namespace {

SYSTEM::Module_registration<Softshader_module_impl> s_registration(SYSTEM::M_SOFT, "SOFT", "SOFT");

// Deleters run on any thread, so the running module is published atomically.
std::atomic<Softshader_module*> s_running{nullptr};
std::atomic<Software_shader_builder_factory> s_builder_factory{nullptr};
// Written during static initialisation, read when the render module starts.
std::atomic<void (*)()> s_linked_loader{nullptr};

// Converting an out-of-range floating value to int is undefined, so callers test here first; 3e9
// is refused. Both limits are exact in double.
bool fits_int(double value)
{
    return value >= double(std::numeric_limits<int>::min()) && value <= double(std::numeric_limits<int>::max());
}

} // namespace

void set_software_shader_builder_factory(Software_shader_builder_factory factory)
{
    s_builder_factory.store(factory);
}

// Stores only the pointer, and a later registration replaces it. The atomic is
// constant-initialised, so a static object in another source file may register before this file's
// own dynamic initialisation.
Software_shader_loader_registration::Software_shader_loader_registration(void (*install)())
{
    s_linked_loader.store(install);
}

bool install_linked_software_shader_loader()
{
    void (*install)() = s_linked_loader.load();
    if (!install)
        return false;
    install();
    return true;
}

int builtin_brdf_switch_from(const CONFIG::Config_registry* registry)
{
    if (!registry)
        return 0;
    const ::QV::detail::any value = registry->get_value("carpaint_h");
    // The cast yields null for another type, so the stored type picks the branch. Fractions are
    // cut toward zero (2.9 gives 2), and an unlisted type ends as 0.
    if (const int* whole = ::QV::detail::any_cast<int>(&value))
        return *whole;
    if (const float* real = ::QV::detail::any_cast<float>(&value))
        return std::isfinite(*real) && fits_int(*real) ? static_cast<int>(*real) : 0;
    if (const double* real = ::QV::detail::any_cast<double>(&value))
        return std::isfinite(*real) && fits_int(*real) ? static_cast<int>(*real) : 0;
    if (const std::string* text = ::QV::detail::any_cast<std::string>(&value)) {
        if (text->empty())
            return 0;
        // strtol leaves errno alone on success, so an old error would otherwise reject a good
        // number.
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(text->c_str(), &end, 10);
        // The text must be a number to its end: "12" gives 12, "12a" gives 0. The int limits
        // matter where long has 64 bits, since "3000000000" then parses without an error.
        if (errno != 0 || *end != '\0' || number < std::numeric_limits<int>::min() ||
            number > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(number);
    }
    return 0;
}

SYSTEM::Module_registration_entry* Softshader_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Softshader_module* Softshader_module::get_running_module()
{
    return s_running.load();
}

Softshader_module_impl::~Softshader_module_impl()
{
    // The builder's shaders unload their plug-ins before the configuration goes.
    m_builder.reset();
}

bool Softshader_module_impl::init()
{
    {
        // The switch is read before builder() runs, because builder() passes it on only when it
        // makes the builder.
        SYSTEM::Access_module<CONFIG::Config_module, SYSTEM::OPTIONAL> config;
        if (config.get() && config.get_status() == SYSTEM::INITIALIZED)
            m_builtin_brdf_switch = builtin_brdf_switch_from(config->get_configuration());
    }
    std::lock_guard<std::mutex> hold(m_lock);
    builder();
    s_running.store(this);
    return true;
}

void Softshader_module_impl::exit()
{
    s_running.store(nullptr);
}

// Callers hold m_lock, since this may create the builder. The settings are handed over once, at
// creation; later changes of the temp directory go through set_temp_directory().
Software_shader_builder* Softshader_module_impl::builder()
{
    if (!m_builder)
        if (Software_shader_builder_factory factory = s_builder_factory.load()) {
            m_builder = factory();
            if (m_builder) {
                m_builder->set_builtin_brdf_switch(m_builtin_brdf_switch);
                // The shader database keeps its own folder until one is set here.
                const std::string temp = m_configuration.get_temp_directory();
                if (!temp.empty())
                    m_builder->set_temp_directory(temp);
            }
        }
    return m_builder.get();
}

Sw_shader_settings Softshader_module_impl::get_config()
{
    bool trace = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (Software_shader_builder* b = builder())
            trace = b->is_korvid_trace();
    }
    m_configuration.set_korvid_trace(trace);
    return m_configuration.get_settings();
}

void Softshader_module_impl::set_shader_language(int language)
{
    m_configuration.set_shader_language(language);
}

void Softshader_module_impl::set_etc_korvid_directory(const char* directory)
{
    m_configuration.set_etc_korvid_directory(directory);
}

void Softshader_module_impl::set_temp_directory(const char* directory)
{
    // Stored first, so that a builder made by this very call already starts with the new
    // directory.
    m_configuration.set_temp_directory(directory);
    std::lock_guard<std::mutex> hold(m_lock);
    if (Software_shader_builder* b = builder())
        b->set_temp_directory(m_configuration.get_temp_directory());
}

void Softshader_module_impl::set_cplusplus_compiler(const char* command)
{
    m_configuration.set_cplusplus_compiler(command);
}

SHADERDB::IShader_db* Softshader_module_impl::get_shaderdb()
{
    std::lock_guard<std::mutex> hold(m_lock);
    Software_shader_builder* b = builder();
    return b ? b->get_shaderdb() : nullptr;
}

Software_shader* Softshader_module_impl::create_shader(DB::Transaction* transaction, const DB::Tag& tag)
{
    // Fetched before locking: get_config() takes m_lock itself, and one thread must not lock a
    // std::mutex twice.
    const Sw_shader_settings settings = get_config();
    std::lock_guard<std::mutex> hold(m_lock);
    Software_shader_builder* b = builder();
    return b ? b->create_shader(settings, transaction, tag) : nullptr;
}

SHADER::Shader_system* Softshader_module_impl::get_system()
{
    std::lock_guard<std::mutex> hold(m_lock);
    Software_shader_builder* b = builder();
    return b ? b->get_system() : nullptr;
}

void Softshader_module_impl::free_shader_instance(Shader_holder shader)
{
    shader.reset();
}

void Softshader_module_impl::free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                                      Software_shader* software_shader)
{
    // Ownership is given up here so that the unique_ptr does not delete the BSDF on return.
    SHADER::Brdf* released = brdf.release();
    // Without the shader that made it the BSDF cannot be freed correctly; it is left alone
    // rather than handed to a null shader.
    if (software_shader)
        software_shader->release_brdf_shader_instance(released);
}

} // namespace SOFTSHAD
} // namespace QV
