// The hardware shader module ("HWSH"): the process-wide GPU shading settings read once from
// the configuration ("hw_shader_language", "use_korvid", "use_light_korvid") and the built-in
// shader sources, each of which a file "builtin_shader_<name><extension>" on the search path
// "shader" replaces.
//
//   SYSTEM::Access_module<HWSHADER::Hwshader_module> hwsh;
//   std::string source = HWSHADER::Hwshader_module::get_builtin_shader("glsl_default");
#ifndef HWRENDER_HWSHADER_HWSHADER_MODULE_H
#define HWRENDER_HWSHADER_HWSHADER_MODULE_H

#include "base/system/module.h"

#include <map>
#include <string>

namespace QV {
namespace CONFIG {
class Config_module;
}
namespace IBL {
class Mod_ibl;
}
namespace HWLIB {
class Hw_rc;
}
namespace HWSHADER {

class Hwshader_manager;

enum Shader_language : int { CGFX = 0, NATIVE = 1, FFP = 2 };

// The language of a name of the table ("cgfx", "native", "ffp"), matched exactly; -1 for any
// other text.
int parse_shader_language(const std::string& name);

class Hwshader_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // The source of the named built-in shader: its override file when one is found and not
    // empty, else the compiled-in text of exactly that name. Empty, with error 50, when
    // neither has any text.
    static std::string get_builtin_shader(const char* name);
    // A new manager for the context; the caller owns it.
    static Hwshader_manager* create_shader_manager(HWLIB::Hw_rc* rc);

    // The configured language, else the fallback.
    virtual Shader_language get_shader_language(const Shader_language& fallback) const = 0;
    // From now on the language wins over every fallback.
    virtual void set_shader_language(Shader_language language) = 0;
    virtual bool use_korvid(bool fallback) const = 0;
    virtual bool use_light_korvid(bool fallback) const = 0;
    virtual int get_korvid_trace_mode() const = 0;
    // The configured flag of the name, else the fallback (also for a null name).
    virtual bool get_option_flag(const char* name, bool fallback) const = 0;
};

class Mod_hwshader_imp : public Hwshader_module {
public:
    // Reads the configuration, once.
    Mod_hwshader_imp();
    ~Mod_hwshader_imp() override;
    bool init() { return true; }
    void exit() {}

    Shader_language get_shader_language(const Shader_language& fallback) const override
    {
        return m_language_set ? m_language : fallback;
    }
    void set_shader_language(Shader_language language) override
    {
        m_language = language;
        m_language_set = true;
    }
    bool use_korvid(bool fallback) const override
    {
        return get_option_flag("use_korvid", fallback);
    }
    bool use_light_korvid(bool fallback) const override
    {
        return get_option_flag("use_light_korvid", fallback);
    }
    int get_korvid_trace_mode() const override;
    bool get_option_flag(const char* name, bool fallback) const override;

private:
    Shader_language m_language = CGFX;
    bool m_language_set = false;
    SYSTEM::Access_module<CONFIG::Config_module> m_config;
    SYSTEM::Access_module<IBL::Mod_ibl> m_ibl;
    std::map<std::string, bool> m_option_flags;
};

} // namespace HWSHADER
} // namespace QV

#endif
