/*
 * Holds the shader settings behind one mutex and translates between language names and codes.
 * Setters change the settings under the lock, getters copy a value out, and get_settings copies
 * the whole struct in one locked step. Separate getter calls take the lock anew, so another
 * thread's setter can fall between them; a caller that needs values that belong together takes
 * get_settings.
 */
#include "softshader/runtime/sw_shader_configuration.h"

namespace QV {
namespace SOFTSHAD {

namespace {

struct Language_name {
    const char* name;
    int code;
};

// Both lookups walk this table, so a language added here is known in both directions.
const Language_name language_names[] = {{"cpp", LANGUAGE_CPP}, {"llvm", LANGUAGE_LLVM}};

} // namespace

const char* get_shader_language_name(int language)
{
    for (const Language_name& entry : language_names)
        if (entry.code == language)
            return entry.name;
    return "undefined";
}

int parse_shader_language(const std::string& name)
{
    for (const Language_name& entry : language_names)
        if (name == entry.name)
            return entry.code;
    return LANGUAGE_UNDEFINED;
}

void Sw_shader_configuration_impl::set_shader_language(int language)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings.language = language;
    // The flag, not the value, switches off the caller's default: after set_shader_language(-1),
    // get_shader_language(0) gives -1.
    m_settings.language_set = true;
}

void Sw_shader_configuration_impl::set_etc_korvid_directory(const char* directory)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A std::string must not be assigned a null pointer, hence the empty text.
    m_settings.support_directory = directory ? directory : "";
}

void Sw_shader_configuration_impl::set_temp_directory(const char* directory)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings.temp_directory = directory ? directory : "";
}

void Sw_shader_configuration_impl::set_cplusplus_compiler(const char* command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings.compiler_command = command ? command : "";
}

void Sw_shader_configuration_impl::set_korvid_trace(bool trace)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings.korvid_trace = trace;
}

void Sw_shader_configuration_impl::set_compile_time_limit(int seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Zero and negative limits become one second.
    m_settings.compile_time_limit = seconds > 0 ? seconds : 1;
}

int Sw_shader_configuration_impl::get_shader_language(int default_language) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The mutex is not recursive, so this asks the settings struct, which takes no lock.
    return m_settings.get_shader_language(default_language);
}

std::string Sw_shader_configuration_impl::get_etc_korvid_directory() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings.support_directory;
}

std::string Sw_shader_configuration_impl::get_temp_directory() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings.temp_directory;
}

std::string Sw_shader_configuration_impl::get_cplusplus_compiler() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings.compiler_command;
}

bool Sw_shader_configuration_impl::is_korvid_trace() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings.korvid_trace;
}

Sw_shader_settings Sw_shader_configuration_impl::get_settings() const
{
    // The returned copy is finished before the guard unlocks.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

} // namespace SOFTSHAD
} // namespace QV
