// The root object of the programming interface as hosts and plug-ins see it.
//
// get_interface(0) answers the root itself, 1 a new GUI interface (qv/vesk_gui.h), 2 a new
// compiler interface (qv/vesk_compiler.h), 3 a new graph interface (qv/vesk_graph.h) and 4 a new
// export interface (qv/vesk_export.h), each with one reference for the caller; null where the
// host installed no such accessor.
#ifndef QV_VESK_H
#define QV_VESK_H

#include "qv/plugin.h"
#include "qv/value_iterator.h"

namespace QV {
namespace VSDK {

class IVesk_light_profile;

class IVesk : public Interface {
public:
    virtual int get_version() = 0;
    // ":"-separated lists; an empty or null text empties the path.
    virtual void set_shader_path(const char* text) = 0;
    virtual void set_texture_path(const char* text) = 0;
    virtual void set_icon_path(const char* text) = 0;
    // The shader directories stay owned by the compiler module.
    virtual const char** get_shader_path(int* count) = 0;
    // The texture and icon directories are new arrays of new strings that the caller frees
    // (array delete for each string and for the array).
    virtual const char** get_texture_path(int* count) = 0;
    virtual const char** get_icon_path(int* count) = 0;
    // A new iterator over the type, without a value block.
    virtual IValue_iterator* get_value_iterator(IType* type) = 0;
    virtual const char* get_build() = 0;
    // A new light profile read from the file; null for a null name.
    virtual IVesk_light_profile* create_light_profile(const char* file, unsigned flags,
                                                      unsigned degree, unsigned resolution_x,
                                                      unsigned resolution_y) = 0;
    virtual void set_plugin_path(const char* text) = 0;
    virtual bool load_library_from_file(const char* file) = 0;
    virtual bool load_library_from_function(const char* name,
                                            qv::base::Plugin* (*factory)(unsigned, void*)) = 0;

protected:
    ~IVesk() override {}
};

} // namespace VSDK
} // namespace QV

#endif
