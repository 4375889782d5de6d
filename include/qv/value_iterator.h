// The value iterator of the programming interface, as hosts see it: reads and writes one
// typed value member by member through typed accessors, each of which checks the type of the
// current member before it touches a byte. Every refusal is false or null, with the value and
// the outputs untouched.
#ifndef QV_VALUE_ITERATOR_H
#define QV_VALUE_ITERATOR_H

#include "compiler/vsdk/itype.h"

namespace QV {
namespace VSDK {

// Interface id 13. The operations are in the order of the interface's slots.
class IValue_iterator : public Interface {
public:
    static const int INTERFACE_ID = 13;

    virtual void to_first() = 0;
    virtual void to_next(int n) = 0;
    // From the current member on, the first whose name is `name`; at end when none is.
    virtual void to_next(const char* name) = 0;
    virtual bool at_end() const = 0;
    // One reference for the caller; null at end.
    virtual IType* get_type() const = 0;
    virtual const char* get_field_name() const = 0;
    virtual int get_array_size() const = 0;
    virtual bool set_array_size(int size) = 0;
    virtual bool set_index(int index) = 0;
    virtual IValue_iterator* get_child() = 0;
    virtual IValue_iterator* get_struct() = 0;
    virtual bool set_struct(IValue_iterator* source) = 0;
    virtual bool get_half(float* value) const = 0;
    virtual bool set_half(float value) = 0;
    virtual bool get_scalar(float* value) const = 0;
    virtual bool set_scalar(float value) = 0;
    virtual bool get_double(double* value) const = 0;
    virtual bool set_double(double value) = 0;
    virtual bool get_integer(int* value) const = 0;
    virtual bool set_integer(int value) = 0;
    virtual bool get_boolean(bool* value) const = 0;
    virtual bool set_boolean(bool value) = 0;
    virtual bool get_vector2(float* x, float* y) const = 0;
    virtual bool set_vector2(float x, float y) = 0;
    virtual bool get_vector3(float* x, float* y, float* z) const = 0;
    virtual bool set_vector3(float x, float y, float z) = 0;
    virtual bool get_vector4(float* x, float* y, float* z, float* w) const = 0;
    virtual bool set_vector4(float x, float y, float z, float w) = 0;
    virtual const char* get_string() const = 0;
    virtual bool set_string(const char* text) = 0;
    virtual bool get_color(float* r, float* g, float* b, float* a) const = 0;
    virtual bool set_color(float r, float g, float b, float a) = 0;
    virtual bool get_vector2i(int* x, int* y) const = 0;
    virtual bool set_vector2i(int x, int y) = 0;
    virtual bool get_vector3i(int* x, int* y, int* z) const = 0;
    virtual bool set_vector3i(int x, int y, int z) = 0;
    virtual bool get_vector4i(int* x, int* y, int* z, int* w) const = 0;
    virtual bool set_vector4i(int x, int y, int z, int w) = 0;
    virtual bool get_vector2b(bool* x, bool* y) const = 0;
    virtual bool set_vector2b(bool x, bool y) = 0;
    virtual bool get_vector3b(bool* x, bool* y, bool* z) const = 0;
    virtual bool set_vector3b(bool x, bool y, bool z) = 0;
    virtual bool get_vector4b(bool* x, bool* y, bool* z, bool* w) const = 0;
    virtual bool set_vector4b(bool x, bool y, bool z, bool w) = 0;
    // rows × columns floats of the current value; null when refused.
    virtual const float* get_matrix() const = 0;
    virtual bool set_matrix(const float* values, int count) = 0;
    virtual const char* get_texture1d() const = 0;
    virtual bool set_texture1d(const char* name) = 0;
    virtual const char* get_texture2d() const = 0;
    virtual bool set_texture2d(const char* name) = 0;
    virtual const char* get_texture3d() const = 0;
    virtual bool set_texture3d(const char* name) = 0;
    virtual const char* get_texture_cube() const = 0;
    virtual bool set_texture_cube(const char* name) = 0;
    virtual const char* get_shader() const = 0;
    virtual bool set_shader(const char* name) = 0;
    virtual const char* get_bsdf() const = 0;
    virtual bool set_bsdf(const char* name) = 0;
    virtual bool get_spectrum(float* r, float* g, float* b) const = 0;
    virtual bool set_spectrum(float r, float g, float b) = 0;
    virtual bool get_ray(float* ox, float* oy, float* oz, float* dx, float* dy, float* dz) const = 0;
    virtual bool set_ray(float ox, float oy, float oz, float dx, float dy, float dz) = 0;
    virtual const char* get_particle_map() const = 0;
    virtual bool set_particle_map(const char* name) = 0;
    virtual const char* get_light_profile() const = 0;
    virtual bool set_light_profile(const char* name) = 0;
};

} // namespace VSDK
} // namespace QV

#endif
