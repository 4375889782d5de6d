// The back-end registry module ("CB12"): every code generator of the compiler, picked by its
// language name. The built-in back ends "Swrc", "FX" and "GL" come first, then the
// code-generator plug-ins in the order the plug-in module loaded them.
//
// Registration is lazy: the first count, name or generate request enters the built-in back ends
// and every code-generator plug-in loaded so far. Loading a plug-in library registers its back
// ends at once. Plug-in libraries are found by a bare name (no "/", no "..") in the absolute
// directories of the plug-in path, or without one in the running program's directory, and
// never in the working directory. The registry is used from the thread that compiles.
#ifndef COMPILER_DRIVER_MOD_BACK12_H
#define COMPILER_DRIVER_MOD_BACK12_H

#include "base/plug/plug.h"
#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"
#include "compiler/generated_shader/generated_shader.h"
#include "qv/plugin.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace BACK12 {

class Mod_back12 : public SYSTEM::Module {
public:
    // The type string of code-generator plug-ins.
    static const char* const PLUGIN_TYPE;

    // Creates the instance (mod_back12); true. Nothing when it runs already.
    static bool init();
    // Destroys the instance and every back end it holds.
    static void exit();

    // Replaces the plug-in directory list (separated by ":").
    void set_plugin_path(const char* text);
    const std::string& get_plugin_path() const { return m_plugin_path; }

    // Loads the plug-in library `name` + ".so" from the first directory of the plug-in path
    // that holds it (without a path, the running program's directory). A name that is empty,
    // holds a "/" or a "..", and relative directories of the path, are refused. True when a
    // library was loaded; its back ends are registered then.
    bool load_library_from_file(const char* name);
    // Lets the plug-in module take the plug-ins of a factory function under `name`; false
    // with the error "No plugin module" when that module does not run.
    bool load_library_from_function(const char* name,
                                    qv::base::Plugin* (*factory)(unsigned int, void*));

    // Appends a back end; the registry owns it from then on.
    void add_back_end(Code_generator12_plugin* back_end);
    // Appends an adapter around a plug-in back end; the adapter holds the reference given.
    void add_back_end(VSDK::ICode_generator12_plugin* plugin);

    int get_back_end_count();
    // The language name of a back end; null outside 0 .. count - 1.
    const char* get_back_end_type(int index);
    // The code of the first back end whose language name equals `language` byte for byte;
    // null when there is none or it made nothing. Owned by the caller.
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const char* language,
                                              const VSDK::ICompiler_options* options);

    // The first-use registration: the built-in back ends, then the plug-ins.
    void register_backends();
    void load_backend_plugins() { register_plugin_backends(); }
    // Appends an adapter for every code-generator plug-in of the plug-in module that the list
    // does not hold yet.
    void register_plugin_backends();

private:
    Mod_back12();
    ~Mod_back12() override;

    // The running plug-in module, taken for the registry's life; null when there is none.
    PLUG::Plug_module* plug_module();
    void register_on_first_use();

    std::vector<std::unique_ptr<Code_generator12_plugin>> m_back_ends;
    std::string m_plugin_path;
    bool m_plugins_registered = false;
    // Compiles on several threads may be the first to ask for code at once: one registers,
    // the others wait for the list it fills.
    std::mutex m_registering;
    std::atomic<bool> m_back_ends_registered{false};
    // Declared last: the adapters give their plug-ins back before the module is let go.
    SYSTEM::Access_module<PLUG::Plug_module> m_plug;
};

// The running instance, or null.
extern Mod_back12* mod_back12;

// A code-generator plug-in presented as a back end. Holds the plug-in reference it was made
// with and gives it back to the plug-in module when it goes.
class Code_generator12_plugin_adapter : public Code_generator12_plugin {
public:
    // `plug` (may be null) takes the plug-in back.
    Code_generator12_plugin_adapter(VSDK::ICode_generator12_plugin* plugin,
                                    PLUG::Plug_module* plug);
    ~Code_generator12_plugin_adapter() override;

    const char* get_name() const override;
    const char* get_type() const override;
    int get_version() const override;
    const char* get_compiler() const override { return ""; }
    // The last release gives the plug-in back and deletes the adapter.
    void release() override;

    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;
    const char* get_language_name() const override;
    // 1 for every code type but 0.
    int get_code_type() const override;

    VSDK::ICode_generator12_plugin* get_plugin() const { return m_plugin; }

private:
    void give_back();

    int m_count = 1;
    VSDK::ICode_generator12_plugin* m_plugin;
    PLUG::Plug_module* m_plug;
};

// A plug-in's software result: copies of its code parts, its extensions and options; the
// plug-in shader stays attached and is released with the adapter.
class Software_shader_adapter : public COMPILER::Software_shader {
public:
    // Takes over the reference on `shader`.
    explicit Software_shader_adapter(VSDK::IGenerated_shader* shader);
    ~Software_shader_adapter() override;
    const char* get_language_id() const override;

private:
    VSDK::IGenerated_shader* m_wrapped;
};

// A plug-in's hardware result: parts 0 (vertex) and 1 (fragment) copied, further parts left.
class Hardware_shader_adapter : public COMPILER::Hardware_shader {
public:
    // Takes over the reference on `shader`.
    explicit Hardware_shader_adapter(VSDK::IGenerated_shader* shader);
    ~Hardware_shader_adapter() override;
    const char* get_language_id() const override;

private:
    VSDK::IGenerated_shader* m_wrapped;
};

} // namespace BACK12
} // namespace QV

#endif
