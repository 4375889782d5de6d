// Base interface of every plug-in object, and the entry-function protocol of plug-in libraries.
//
// A plug-in library exports a C function of type Plugin_factory under the name
// "qv_plugin_factory" (or, failing that, "initializer"). The loader calls it with index 0, 1,
// 2 and so on, each time with a null context, until it returns null; each plug-in returned is
// a new object whose ownership passes to the loader, which gives it back through release().
// A library that lives in another shared object compiles these defaults into itself, so the
// class must stay header-only.
#ifndef QV_PLUGIN_H
#define QV_PLUGIN_H

namespace qv {
namespace base {

class Plugin {
public:
    // The plug-in system this object was built for; the loader accepts only this one.
    static const int PLUGIN_SYSTEM_VERSION = 2;

    virtual int get_plugin_system_version() { return PLUGIN_SYSTEM_VERSION; }
    // Key of the plug-in in the loader's name table.
    virtual const char* get_name() const = 0;
    // Type string by which users file plug-ins ("Exporter_plugin", "image", ...).
    virtual const char* get_type() const = 0;
    virtual int get_version() const { return 1; }
    virtual const char* get_compiler() const { return "unknown"; }
    // Destroys the object; it must be deleted by the code that created it.
    virtual void release() { delete this; }
    // Returns 0 and leaves value untouched unless a plug-in says otherwise.
    virtual int get_string_property(int index, const char** value)
    {
        (void)index;
        (void)value;
        return 0;
    }
    virtual ~Plugin() {}
};

} // namespace base
} // namespace qv

extern "C" {
// The entry function of a plug-in library.
typedef qv::base::Plugin* (*Plugin_factory)(unsigned int index, void* context);
}

#endif
