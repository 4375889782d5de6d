// Programming-interface root and the language's type interfaces: one interface per kind of
// type, all reached through IType with its kind tests and casts.
#pragma once

namespace QV {
namespace VSDK {

// Base of every programming-interface object. reference() answers the count after the
// increment; objects that count nothing answer 1.
class Interface {
public:
    virtual int reference() = 0;
    virtual void release() = 0;
    virtual Interface* get_interface(int id) = 0;
    virtual Interface* get_interface_target() = 0;

protected:
    virtual ~Interface() {}
};

class IType_atomic;
class IType_alias;
class IType_vector;
class IType_matrix;
class IType_array;
class IType_function;
class IType_struct;
class IType_enum;
class IType_texture_sampler;

// A type of the language; reference counted through Interface. The operations answer as a
// type of no kind would (nothing is true, every cast is null) so that a bare holder of the
// interface only needs the four reference operations; every type class overrides them.
class IType : public Interface {
public:
    enum Kind {
        KIND_ERROR = -1,
        KIND_ANY = 0,
        KIND_ALIAS = 1,
        KIND_ATOMIC = 2,
        KIND_VECTOR = 3,
        KIND_MATRIX = 4,
        KIND_ARRAY = 5,
        KIND_FUNCTION = 6,
        KIND_STRUCT = 7,
        KIND_ENUM = 8,
        KIND_TEXTURE_SAMPLER = 9
    };

    virtual int get_kind() const { return KIND_ERROR; }
    // Indent tabs followed by the printable form; a negative indent gives the short name.
    // The text belongs to the object and lives until its next to_string.
    virtual const char* to_string(int indent) const { (void)indent; return ""; }
    virtual const char* get_name() const { return ""; }
    virtual bool is_any() const { return false; }
    virtual bool is_alias() const { return false; }
    virtual bool is_atomic() const { return false; }
    virtual bool is_void() const { return false; }
    virtual bool is_boolean() const { return false; }
    virtual bool is_integer() const { return false; }
    virtual bool is_floating() const { return false; }
    virtual bool is_string() const { return false; }
    virtual bool is_shader() const { return false; }
    virtual bool is_bsdf() const { return false; }
    virtual bool is_spectrum() const { return false; }
    virtual bool is_vector() const { return false; }
    virtual bool is_matrix() const { return false; }
    virtual bool is_array() const { return false; }
    virtual bool is_function() const { return false; }
    virtual bool is_struct() const { return false; }
    virtual bool is_enum() const { return false; }
    virtual bool is_color() const { return false; }
    virtual bool is_color3() const { return false; }
    virtual bool is_texture() const { return false; }
    virtual bool is_texture_sampler() const { return false; }
    virtual bool is_light_profile() const { return false; }
    virtual bool is_particle_map() const { return false; }
    virtual bool is_particle_map_options() const { return false; }
    virtual bool is_trace_options() const { return false; }
    virtual bool is_occlusion_options() const { return false; }
    virtual bool is_irradiance_options() const { return false; }
    virtual bool is_ray() const { return false; }
    virtual bool is_light_iterator() const { return false; }
    virtual bool is_light_iterator_options() const { return false; }
    virtual bool is_sample_iterator() const { return false; }
    virtual bool is_string_valued() const { return false; }
    virtual bool equals(const IType* other) const { return other == this; }
    virtual int alignment() const { return 1; }
    virtual int size_of() const { return 0; }
    virtual IType_atomic* as_atomic() { return nullptr; }
    virtual const IType_atomic* as_atomic() const { return nullptr; }
    virtual IType_alias* as_alias() { return nullptr; }
    virtual const IType_alias* as_alias() const { return nullptr; }
    virtual IType_vector* as_vector() { return nullptr; }
    virtual const IType_vector* as_vector() const { return nullptr; }
    virtual IType_matrix* as_matrix() { return nullptr; }
    virtual const IType_matrix* as_matrix() const { return nullptr; }
    virtual IType_array* as_array() { return nullptr; }
    virtual const IType_array* as_array() const { return nullptr; }
    virtual IType_function* as_function() { return nullptr; }
    virtual const IType_function* as_function() const { return nullptr; }
    virtual IType_struct* as_struct() { return nullptr; }
    virtual const IType_struct* as_struct() const { return nullptr; }
    virtual IType_enum* as_enum() { return nullptr; }
    virtual const IType_enum* as_enum() const { return nullptr; }
    virtual IType_texture_sampler* as_texture_sampler() { return nullptr; }
    virtual const IType_texture_sampler* as_texture_sampler() const { return nullptr; }
    virtual bool is_error() const { return false; }
};

class IType_atomic : public IType {
public:
    enum Code : int {
        CODE_VOID = 0,
        CODE_BOOL = 1,
        CODE_INT = 2,
        CODE_HALF = 3,
        CODE_FLOAT = 4,
        CODE_DOUBLE = 5,
        CODE_TEXTURE1D = 6,
        CODE_TEXTURE2D = 7,
        CODE_TEXTURE3D = 8,
        CODE_TEXTURECUBE = 9,
        CODE_SPECTRUM = 10,
        CODE_STRING = 11,
        CODE_SHADER = 12,
        CODE_BSDF = 13,
        CODE_COUNT = 14
    };

    virtual Code get_code() const = 0;

    // The codes arithmetic treats as floating point: half, float and double.
    static bool is_floating_code(int code)
    {
        return code == CODE_HALF || code == CODE_FLOAT || code == CODE_DOUBLE;
    }
};

class IType_vector : public IType {
public:
    virtual IType_atomic* get_element_type() const = 0;
    virtual int get_size() const = 0;
};

class IType_matrix : public IType {
public:
    virtual IType_atomic* get_element_type() const = 0;
    virtual int get_rows() const = 0;
    virtual int get_columns() const = 0;
};

class IType_array : public IType {
public:
    virtual IType* get_element_type() const = 0;
    virtual bool is_sized() const = 0;
    // -1 for an array without size.
    virtual int get_size() const = 0;
};

class IType_alias : public IType {
public:
    // Modifier bits of an alias; const and uniform also show in its name.
    enum Modifier { MODIFIER_CONST = 2, MODIFIER_UNIFORM = 4, MODIFIER_READ_ONLY = 8 };

    virtual IType* get_aliased_type() const = 0;
    virtual unsigned get_type_modifiers() const = 0;
};

class IType_function : public IType {
public:
    enum Mode { MODE_IN = 0, MODE_OUT = 1, MODE_INOUT = 2 };

    // With hold_reference the function keeps a reference on the parameter's type.
    virtual void add_parameter(IType* type, const char* name, Mode mode,
                               bool hold_reference) = 0;
    // 0: no further arguments; otherwise further arguments, a positive value also printed.
    virtual void set_varargs(int varargs) = 0;
    // Null for a constructor.
    virtual IType* get_return_type() const = 0;
    virtual int get_parameter_count() const = 0;
    virtual void get_parameter(int index, IType** type, const char** name, Mode* mode) const = 0;
    virtual int get_varargs() const = 0;
};

class IType_struct : public IType {
public:
    virtual void add_field(IType* type, const char* name) = 0;
    virtual int get_field_count() const = 0;
    // Writes each result whose pointer is not null.
    virtual void get_field(int index, IType** type, const char** name, int* offset) const = 0;
    // -1 when there is none.
    virtual int find_field(const char* name) const = 0;
    virtual int find_method(const char* name) const = 0;
    virtual void add_method(IType_function* method) = 0;
    virtual int get_method_count() const = 0;
    virtual IType_function* get_method(int index) const = 0;
    virtual int get_builtin_kind() const = 0;
};

class IType_enum : public IType {
public:
    virtual void add_value(const char* name, int value) = 0;
    virtual int get_value_count() const = 0;
    virtual void get_value(int index, const char** name, int* value) const = 0;
    // Accepts "Qualifier::member" when the enumeration's own name is qualified likewise.
    virtual bool lookup(const char* name, int* value) const = 0;
};

class IType_texture_sampler : public IType {
public:
    virtual IType_atomic* get_texture_type() const = 0;
    // Null for a texture code without coordinates.
    virtual IType* get_coord_type() const = 0;
    virtual IType* get_return_type() const = 0;
};

class IType_any : public IType {
};

class IType_error : public IType {
};

} // namespace VSDK
} // namespace QV
