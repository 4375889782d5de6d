// The loader's configuration: the shader language, the outside C++ compiler's command
// template, the temporary directory and the directory of the Korvid support files. The host
// sets it through the render module; a build reads one consistent copy of it.
//
//   Sw_shader_configuration_impl configuration;
//   configuration.set_cplusplus_compiler("g++ -shared -fPIC -I%I -o %D %C > %O 2>&1");
//   Sw_shader_settings settings = configuration.get_settings();   // a copy
#ifndef SOFTSHADER_RUNTIME_SW_SHADER_CONFIGURATION_H
#define SOFTSHADER_RUNTIME_SW_SHADER_CONFIGURATION_H

#include <mutex>
#include <string>

namespace QV {
namespace SOFTSHAD {

enum Shader_language : int {
    LANGUAGE_UNDEFINED = -1,
    LANGUAGE_CPP = 0,
    LANGUAGE_LLVM = 1
};

// "cpp", "llvm", or "undefined" for any other code.
const char* get_shader_language_name(int language);
// The code of exactly "cpp" or "llvm" (case-sensitive, whole text), else -1.
int parse_shader_language(const std::string& name);

// One copy of the configuration; an empty text means "not set".
struct Sw_shader_settings {
    int language = LANGUAGE_UNDEFINED;
    bool language_set = false;
    std::string support_directory;
    std::string temp_directory;
    std::string compiler_command;
    bool korvid_trace = false;
    // Seconds a compiler run may take before its process group is killed.
    int compile_time_limit = 300;

    // `language` once it was set, else the caller's default.
    int get_shader_language(int default_language) const
    {
        return language_set ? language : default_language;
    }
};

// The configuration as the module holds it. Setters and `get_settings` take the lock, so a
// build never sees a text half changed; getters hand out copies, never pointers into it.
class Sw_shader_configuration_impl {
public:
    void set_shader_language(int language);
    // A null text stores the empty text.
    void set_etc_korvid_directory(const char* directory);
    void set_temp_directory(const char* directory);
    void set_cplusplus_compiler(const char* command);
    void set_korvid_trace(bool trace);
    void set_compile_time_limit(int seconds);

    int get_shader_language(int default_language) const;
    std::string get_etc_korvid_directory() const;
    std::string get_temp_directory() const;
    std::string get_cplusplus_compiler() const;
    bool is_korvid_trace() const;

    Sw_shader_settings get_settings() const;

private:
    mutable std::mutex m_lock;
    Sw_shader_settings m_settings;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
