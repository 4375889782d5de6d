// The implementation of the plug-in module and its records.
#ifndef BASE_PLUG_PLUG_MODULE_IMPL_H
#define BASE_PLUG_PLUG_MODULE_IMPL_H

#include "base/plug/plug.h"
#include "base/stlext/pointers.h"
#include "base/thread/thread.h"
#include "sched/link/link.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace PLUG {

class Loaded_plugin;

// One loaded library. The module holds one reference, each of its plug-in records another;
// the last one gone deletes the record and with it the library handle, closing the library.
class Loaded_library : public STLEXT::Ref_counted {
public:
    Loaded_library(const std::string& path, LINK::Dynamic_library* library);
    ~Loaded_library() override;
    Loaded_library(const Loaded_library&) = delete;
    Loaded_library& operator=(const Loaded_library&) = delete;

    std::string m_path;
    LINK::Dynamic_library* m_library;
    // The plug-in records of this library that still exist, in acceptance order; not owned.
    std::vector<Loaded_plugin*> m_plugins;
};

// One accepted plug-in. The module holds one reference, every get_plugin one more.
class Loaded_plugin : public STLEXT::Ref_counted {
public:
    Loaded_plugin(qv::base::Plugin* plugin, Loaded_library* library, const char* plugin_namespace);
    // Releases the plug-in, then the reference on the library.
    ~Loaded_plugin() override;
    Loaded_plugin(const Loaded_plugin&) = delete;
    Loaded_plugin& operator=(const Loaded_plugin&) = delete;

    qv::base::Plugin* m_plugin;
    Loaded_library* m_library;
    std::string m_namespace;
};

class Plug_module_impl : public Plug_module {
public:
    Plug_module_impl();
    ~Plug_module_impl() override;

    bool init();
    void exit();

    bool load_library(const char* path, bool remove_file, const char* plugin_namespace,
                      bool report_errors) override;
    bool load_library_from_function(const char* name, Plugin_factory_function factory,
                                    const char* plugin_namespace) override;
    void add_plugins(const char* path, LINK::Dynamic_library* library,
                     std::vector<qv::base::Plugin*>& plugins, const char* plugin_namespace) override;
    void unload_library(const char* path) override;
    unsigned int get_plugin_count() override;
    qv::base::Plugin* get_plugin(const char* name) override;
    qv::base::Plugin* get_plugin(unsigned int index) override;
    const char* get_plugin_namespace(unsigned int index) override;
    const char* get_plugin_library_path(unsigned int index) override;
    void release_plugin(qv::base::Plugin* plugin) override;
    bool is_valid_lib_filename(const std::string& path) const override;
    void add_plugin_listener_event(Plugin_listener* listener) override;

    // Number of library records currently listed.
    unsigned int get_library_count();

protected:
    // True when the name carries the tag of a platform other than the running one.
    bool is_not_our_platform(const std::string& path) const;

private:
    // Under the lock: asks factory for plug-ins and registers the accepted ones.
    void register_plugins(const std::string& path, LINK::Dynamic_library* library,
                          Plugin_factory_function factory, const char* plugin_namespace,
                          std::vector<qv::base::Plugin*>& accepted);
    // Under the lock: lists one plug-in record of library.
    Loaded_plugin* list_plugin(qv::base::Plugin* plugin, Loaded_library* library,
                               const char* plugin_namespace);
    // Under the lock: gives back one reference on the record of plugin, unlisting it first
    // when that reference is the last.
    void release_internal(qv::base::Plugin* plugin);
    void notify(const std::string& path, const std::vector<qv::base::Plugin*>& plugins,
                const char* plugin_namespace);

    THREAD::Lock m_lock;
    std::vector<Loaded_library*> m_libraries;
    std::vector<Loaded_plugin*> m_plugins;
    std::map<std::string, Loaded_plugin*> m_names;
    std::vector<Plugin_listener*> m_listeners;
    SYSTEM::Access_module<LINK::Link_module> m_link_module;
};

} // namespace PLUG
} // namespace QV

#endif
