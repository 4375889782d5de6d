// The plug-in module ("PLUG"): opens plug-in libraries, asks their entry function for plug-in
// objects, keeps the accepted ones in a reference-counted table searchable by position and by
// name, tells listeners about new plug-ins, and releases plug-ins and unloads libraries.
//
// Every plug-in pointer handed out by get_plugin carries one reference that the caller gives
// back through release_plugin. The plug-in objects stay owned by the module.
#ifndef BASE_PLUG_PLUG_H
#define BASE_PLUG_PLUG_H

#include "base/system/module.h"
#include "qv/plugin.h"
#include "sched/event/event.h"

#include <string>
#include <vector>

namespace QV {
namespace LINK {
class Dynamic_library;
}

namespace PLUG {

// Called once per newly loaded plug-in with the plug-in, the library path and the namespace
// given to the load.
typedef EVENT::Event3_base<qv::base::Plugin*, const char*, const char*> Plugin_listener;

// The entry function of a plug-in library.
typedef qv::base::Plugin* (*Plugin_factory_function)(unsigned int index, void* context);

class Plug_module : public SYSTEM::IModule {
public:
    // Starts the plug-in module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Opens the library and registers its plug-ins; true when the library was opened and its
    // entry function found. With remove_file, the file is deleted once a load was attempted.
    virtual bool load_library(const char* path, bool remove_file, const char* plugin_namespace,
                              bool report_errors) = 0;
    // Registers the plug-ins that factory gives, under name as library path; always true.
    virtual bool load_library_from_function(const char* name, Plugin_factory_function factory,
                                            const char* plugin_namespace) = 0;
    // Registers plug-ins already created by the caller; the module takes over the library
    // handle and the plug-ins. No version test, no lock, no listener: for use only where no
    // other thread uses the module.
    virtual void add_plugins(const char* path, LINK::Dynamic_library* library,
                             std::vector<qv::base::Plugin*>& plugins,
                             const char* plugin_namespace) = 0;
    // Releases the module's reference on each plug-in of the library and forgets the library.
    // Plug-ins still held by users stay listed and keep the library open until given back.
    virtual void unload_library(const char* path) = 0;
    virtual unsigned int get_plugin_count() = 0;
    // The listed plug-in of that name (the latest accepted), with one reference added; null
    // when there is none.
    virtual qv::base::Plugin* get_plugin(const char* name) = 0;
    virtual qv::base::Plugin* get_plugin(unsigned int index) = 0;
    // Null for an index out of range or an empty namespace.
    virtual const char* get_plugin_namespace(unsigned int index) = 0;
    // Null for an index out of range or an empty path.
    virtual const char* get_plugin_library_path(unsigned int index) = 0;
    // Gives back one reference; the last one destroys the plug-in.
    virtual void release_plugin(qv::base::Plugin* plugin) = 0;
    // False for ".dll" names and for names tagged with another platform.
    virtual bool is_valid_lib_filename(const std::string& path) const = 0;
    // The module takes ownership of the listener.
    virtual void add_plugin_listener_event(Plugin_listener* listener) = 0;
};

// True when text ends with suffix (byte-wise).
bool Is_end_of(const std::string& text, const std::string& suffix);

} // namespace PLUG
} // namespace QV

#endif
