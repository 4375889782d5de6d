/*
 * Holds the process-wide shading settings and hands out built-in shader text. The module's
 * constructor copies the language and the Korvid flags from the configuration once, and the
 * getters then answer from these copies or return the caller's fallback. Shader text is looked up
 * by name, first in an override file and then in the compiled-in table.
 */
#include "hwrender/hwshader/hwshader_module.h"

#include "base/config/config.h"
#include "base/disk/disk.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "hwrender/hwshader/builtin_shaders.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "raytrace/ibl/mod_ibl.h"

#include <cstring>

namespace QV {
namespace HWSHADER {

namespace {

SYSTEM::Module_registration<Mod_hwshader_imp> s_module(SYSTEM::M_HWSH, "HWSH", "HWSH");

const struct {
    const char* name;
    Shader_language language;
} SLANGS[] = {{"cgfx", CGFX}, {"native", NATIVE}, {"ffp", FFP}};

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The name's prefix decides the file type: "glsl_default" is looked for as
// "builtin_shader_glsl_default.glsl". Other names get no extension.
const char* override_extension(const char* name)
{
    if (starts_with(name, "cgfx_"))
        return ".cg";
    if (starts_with(name, "glsl_"))
        return ".glsl";
    if (starts_with(name, "korvid_"))
        return ".kvd";
    return "";
}

// A bool as it is, a text that reads wholly as 0 or 1, a float other than 0 (a NaN too);
// nothing for any other value.
bool read_flag(const CONFIG::Config_registry& registry, const char* key, bool* value)
{
    const detail::any stored = registry.get_value(key);
    if (const bool* flag = detail::any_cast<bool>(&stored)) {
        *value = *flag;
        return true;
    }
    if (const std::string* text = detail::any_cast<std::string>(&stored)) {
        const STLEXT::Likely<bool> read = STRING::lexicographic_cast_s<bool>(*text);
        if (!read.is_valid())
            return false;
        *value = read.get_value();
        return true;
    }
    // Written as a negated equality so that NaN counts as true; 0.0 and -0.0 both give false.
    if (const float* number = detail::any_cast<float>(&stored)) {
        *value = !(*number == 0.0f);
        return true;
    }
    return false;
}

} // namespace

int parse_shader_language(const std::string& name)
{
    for (const auto& entry : SLANGS)
        if (name == entry.name)
            return entry.language;
    return -1;
}

SYSTEM::Module_registration_entry* Hwshader_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

// A null name is treated as an empty one, which skips the file lookup. An empty override file
// counts as not found, so the compiled-in text is used instead.
std::string Hwshader_module::get_builtin_shader(const char* name)
{
    const char* asked = name ? name : "";
    std::string source;
    if (*asked) {
        const std::string file = std::string("builtin_shader_") + asked + override_extension(asked);
        std::string found;
        if (DISK::read_file_to_string(file.c_str(), "shader", &source, &found) && !source.empty())
            LOG::mod_log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU,
                               "Loading builtin shader %s from file %s", asked, found.c_str());
    }
    // Names are matched whole: a shortened name would otherwise pick the first longer shader
    // it begins, and an empty one the first shader of the table.
    if (source.empty())
        for (const Builtin_shader* entry = cgfx_builtins; entry->name; ++entry)
            if (std::strcmp(entry->name, asked) == 0) {
                source = entry->source;
                break;
            }
    // Tests the text, not the match, so a table entry with empty text is reported too.
    if (source.empty())
        LOG::mod_log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 50,
                            "Builtin shader not found, check the name '%s'", asked);
    return source;
}

Hwshader_manager* Hwshader_module::create_shader_manager(HWLIB::Hw_rc* rc)
{
    return new Hwshader_manager(rc);
}

// Without an initialised configuration nothing is stored, and the getters return the fallbacks
// they are given. An unknown language name likewise leaves the language unset.
Mod_hwshader_imp::Mod_hwshader_imp()
{
    CONFIG::Config_module* config = m_config.get();
    if (!config || m_config.get_status() != SYSTEM::INITIALIZED)
        return;
    const CONFIG::Config_registry& registry = *config->get_configuration();
    std::string language;
    if (registry.get_value("hw_shader_language", language)) {
        const int parsed = parse_shader_language(language);
        if (parsed != -1)
            set_shader_language(Shader_language(parsed));
    }
    // A key that is missing or unreadable gets no entry, which keeps "not configured" apart from a
    // configured false: the first yields the caller's fallback, the second false.
    for (const char* key : {"use_korvid", "use_light_korvid"}) {
        bool flag = false;
        if (read_flag(registry, key, &flag))
            m_option_flags[key] = flag;
    }
}

Mod_hwshader_imp::~Mod_hwshader_imp() = default;

int Mod_hwshader_imp::get_korvid_trace_mode() const
{
    const CONFIG::Config_module* config = m_config.get();
    return config && config->get_korvid_trace_mode() ? 1 : 0;
}

// The null test must come first, because find() builds a std::string from the name.
bool Mod_hwshader_imp::get_option_flag(const char* name, bool fallback) const
{
    if (!name)
        return fallback;
    const auto it = m_option_flags.find(name);
    return it == m_option_flags.end() ? fallback : it->second;
}

} // namespace HWSHADER
} // namespace QV
