// The type objects of the language. Scalars, vectors, matrices, the colour aliases, the
// built-in structures and the any and error types are shared process-wide: their tables hold
// no reference and are emptied by the object's destructor, so a shape that nobody holds any
// more is built afresh on the next request. Arrays, other aliases, user structures, function
// types, enumerations and samplers are new objects on every request.
//
// Every factory returns one reference that belongs to the caller. The shared tables are not
// locked: creating, looking up or finally releasing shared types must not happen on two
// threads at once, and one object is printed by one thread at a time.
#pragma once

#include "base/serial/serial.h"
#include "compiler/vsdk/interface_impl.h"
#include "compiler/vsdk/itype.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VSDK {

// Answers of a type that its kind does not override.
template <class I>
class Type : public Interface_impl<I>, public SERIAL::Serializable {
public:
    Interface* get_interface(int id) override { (void)id; return nullptr; }

    int get_kind() const override { return m_kind; }
    bool is_any() const override { return m_kind == IType::KIND_ANY; }
    bool is_alias() const override { return m_kind == IType::KIND_ALIAS; }
    bool is_atomic() const override { return m_kind == IType::KIND_ATOMIC; }
    bool is_void() const override { return false; }
    bool is_boolean() const override { return false; }
    bool is_integer() const override { return false; }
    bool is_floating() const override { return false; }
    bool is_string() const override { return false; }
    bool is_shader() const override { return false; }
    bool is_bsdf() const override { return false; }
    bool is_spectrum() const override { return false; }
    bool is_vector() const override { return m_kind == IType::KIND_VECTOR; }
    bool is_matrix() const override { return m_kind == IType::KIND_MATRIX; }
    bool is_array() const override { return m_kind == IType::KIND_ARRAY; }
    bool is_function() const override { return m_kind == IType::KIND_FUNCTION; }
    bool is_struct() const override { return m_kind == IType::KIND_STRUCT; }
    bool is_enum() const override { return m_kind == IType::KIND_ENUM; }
    bool is_color() const override { return false; }
    bool is_color3() const override { return false; }
    bool is_texture() const override { return false; }
    bool is_texture_sampler() const override { return m_kind == IType::KIND_TEXTURE_SAMPLER; }
    bool is_light_profile() const override { return false; }
    bool is_particle_map() const override { return false; }
    bool is_particle_map_options() const override { return false; }
    bool is_trace_options() const override { return false; }
    bool is_occlusion_options() const override { return false; }
    bool is_irradiance_options() const override { return false; }
    bool is_ray() const override { return false; }
    bool is_light_iterator() const override { return false; }
    bool is_light_iterator_options() const override { return false; }
    bool is_sample_iterator() const override { return false; }
    bool is_string_valued() const override { return false; }
    IType_atomic* as_atomic() override { return nullptr; }
    const IType_atomic* as_atomic() const override { return nullptr; }
    IType_alias* as_alias() override { return nullptr; }
    const IType_alias* as_alias() const override { return nullptr; }
    IType_vector* as_vector() override { return nullptr; }
    const IType_vector* as_vector() const override { return nullptr; }
    IType_matrix* as_matrix() override { return nullptr; }
    const IType_matrix* as_matrix() const override { return nullptr; }
    IType_array* as_array() override { return nullptr; }
    const IType_array* as_array() const override { return nullptr; }
    IType_function* as_function() override { return nullptr; }
    const IType_function* as_function() const override { return nullptr; }
    IType_struct* as_struct() override { return nullptr; }
    const IType_struct* as_struct() const override { return nullptr; }
    IType_enum* as_enum() override { return nullptr; }
    const IType_enum* as_enum() const override { return nullptr; }
    IType_texture_sampler* as_texture_sampler() override { return nullptr; }
    const IType_texture_sampler* as_texture_sampler() const override { return nullptr; }
    bool is_error() const override { return m_kind == IType::KIND_ERROR; }

    // Type objects are never written or read through the serializer's class registry.
    SERIAL::u32 get_class_id() const override { return 0; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        (void)serializer;
        return nullptr;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        (void)deserializer;
        return nullptr;
    }

protected:
    explicit Type(IType::Kind kind) : m_kind(kind) {}
    ~Type() override {}

    // Stores `text` as the result of to_string and hands it out.
    const char* keep_text(std::string text) const
    {
        m_text = std::move(text);
        return m_text.c_str();
    }

private:
    const int m_kind;
    mutable std::string m_text;
};

class Type_atomic : public Type<IType_atomic> {
public:
    // The shared object of `code` (0 to 13); null for any other code.
    static Type_atomic* get_instance(Code code);

    const char* to_string(int indent) const override;
    const char* get_name() const override;
    bool is_void() const override;
    bool is_boolean() const override;
    bool is_integer() const override;
    bool is_floating() const override;
    bool is_string() const override;
    bool is_shader() const override;
    bool is_bsdf() const override;
    bool is_spectrum() const override;
    bool is_texture() const override;
    bool is_string_valued() const override;
    bool equals(const IType* other) const override;
    int alignment() const override;
    int size_of() const override;
    IType_atomic* as_atomic() override { return this; }
    const IType_atomic* as_atomic() const override { return this; }
    Code get_code() const override { return m_code; }

    // The name of an atomic code; "<undefined>" outside 0 to 13.
    static const char* code_name(int code);

    static Type_atomic* m_instances[CODE_COUNT];

    // A type of any code, outside the shared table; for codes the table does not hold.
    explicit Type_atomic(Code code);

protected:
    ~Type_atomic() override;

private:
    const Code m_code;
};

class Type_vector : public Type<IType_vector> {
public:
    // The shared vector of `size` (0 to 4) elements of `code`; null for an element code other
    // than bool, int, half, float and double, or another size.
    static Type_vector* get_instance(IType_atomic::Code code, int size);

    // A vector outside the shared tables; its element is the shared atomic type of `code`.
    Type_vector(IType_atomic::Code code, int size);

    const char* to_string(int indent) const override;
    const char* get_name() const override;
    bool equals(const IType* other) const override;
    int alignment() const override;
    int size_of() const override;
    IType_vector* as_vector() override { return this; }
    const IType_vector* as_vector() const override { return this; }
    IType_atomic* get_element_type() const override { return m_element; }
    int get_size() const override { return m_size; }

    static Type_vector* m_bool_instances[5];
    static Type_vector* m_int_instances[5];
    static Type_vector* m_half_instances[5];
    static Type_vector* m_float_instances[5];
    static Type_vector* m_double_instances[5];

protected:
    ~Type_vector() override;

private:
    IType_atomic* m_element;
    const int m_size;
};

class Type_matrix : public Type<IType_matrix> {
public:
    // The shared matrix of `code` (half, float or double) with rows and columns 0 to 4; null
    // for any other element code or shape.
    static Type_matrix* get_instance(IType_atomic::Code code, int rows, int columns);

    Type_matrix(IType_atomic::Code code, int rows, int columns);

    const char* to_string(int indent) const override;
    const char* get_name() const override;
    bool equals(const IType* other) const override;
    int alignment() const override;
    int size_of() const override;
    IType_matrix* as_matrix() override { return this; }
    const IType_matrix* as_matrix() const override { return this; }
    IType_atomic* get_element_type() const override { return m_element; }
    int get_rows() const override { return m_rows; }
    int get_columns() const override { return m_columns; }

    // Indexed by rows * 5 + columns.
    static Type_matrix* m_half_instances[25];
    static Type_matrix* m_float_instances[25];
    static Type_matrix* m_double_instances[25];

protected:
    ~Type_matrix() override;

private:
    IType_atomic* m_element;
    const int m_rows;
    const int m_columns;
    std::string m_name;
};

class Type_array : public Type<IType_array> {
public:
    // A new array without size.
    static Type_array* get_instance(IType* element);
    // A new array of `size` elements; -1 makes it unsized.
    static Type_array* get_instance(IType* element, int size);

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool equals(const IType* other) const override;
    int alignment() const override;
    int size_of() const override;
    IType_array* as_array() override { return this; }
    const IType_array* as_array() const override { return this; }
    IType* get_element_type() const override { return m_element; }
    bool is_sized() const override { return m_size >= 0; }
    int get_size() const override { return m_size; }

protected:
    ~Type_array() override;

private:
    Type_array(IType* element, int size);

    IType* m_element;
    const int m_size;
    std::string m_name;
};

class Type_alias : public Type<IType_alias> {
public:
    // A new alias of `type` named by the modifier words and `name`. The error and any types
    // are returned themselves (with a new reference), and modifiers of an array go to its
    // element: the result is then a new array over the element's alias.
    static IType* get_instance(IType* type, const char* name, unsigned modifiers);
    // The shared "Color" alias of float4.
    static Type_alias* get_instance_color();
    // The shared "Color3" alias of float3.
    static Type_alias* get_instance_color3();

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool is_color() const override;
    bool is_color3() const override;
    bool equals(const IType* other) const override;
    int alignment() const override;
    int size_of() const override;
    // Every cast but the one to an alias looks through the whole chain of aliases.
    IType_atomic* as_atomic() override;
    const IType_atomic* as_atomic() const override;
    IType_alias* as_alias() override { return this; }
    const IType_alias* as_alias() const override { return this; }
    IType_vector* as_vector() override;
    const IType_vector* as_vector() const override;
    IType_matrix* as_matrix() override;
    const IType_matrix* as_matrix() const override;
    IType_array* as_array() override;
    const IType_array* as_array() const override;
    IType_function* as_function() override;
    const IType_function* as_function() const override;
    IType_struct* as_struct() override;
    const IType_struct* as_struct() const override;
    IType_enum* as_enum() override;
    const IType_enum* as_enum() const override;
    IType_texture_sampler* as_texture_sampler() override;
    const IType_texture_sampler* as_texture_sampler() const override;
    IType* get_aliased_type() const override { return m_aliased; }
    unsigned get_type_modifiers() const override { return m_modifiers; }

    static Type_alias* m_instance_color;
    static Type_alias* m_instance_color3;

protected:
    ~Type_alias() override;

private:
    Type_alias(IType* type, const char* name, unsigned modifiers);
    static Type_alias* shared_color(Type_alias** slot, int size, const char* name);
    // The first type of the alias chain that is no alias.
    const IType* target() const;
    IType* target();

    IType* m_aliased;
    std::string m_name;
    const unsigned m_modifiers;
};

class Type_function : public Type<IType_function> {
public:
    // A new function type returning `return_type` (a reference is taken on it).
    static Type_function* get_instance(IType* return_type, const char* name);
    // A new function type without a return type, as constructors have.
    static Type_function* get_instance(const char* name);

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool equals(const IType* other) const override;
    int alignment() const override { return 8; }
    int size_of() const override { return 8; }
    IType_function* as_function() override { return this; }
    const IType_function* as_function() const override { return this; }
    void add_parameter(IType* type, const char* name, Mode mode, bool hold_reference) override;
    void set_varargs(int varargs) override { m_varargs = varargs; }
    IType* get_return_type() const override { return m_return_type; }
    int get_parameter_count() const override { return static_cast<int>(m_parameters.size()); }
    void get_parameter(int index, IType** type, const char** name, Mode* mode) const override;
    int get_varargs() const override { return m_varargs; }

    struct Parameter {
        IType* type;
        std::string name;
        Mode mode;
        bool holds_reference;
    };

protected:
    ~Type_function() override;

private:
    Type_function(IType* return_type, const char* name);

    IType* m_return_type;
    std::string m_name;
    std::vector<Parameter> m_parameters;
    int m_varargs;
};

class Type_struct : public Type<IType_struct> {
public:
    enum Builtin_kind {
        BUILTIN_NONE = 0,
        BUILTIN_RAY = 1,
        BUILTIN_PARTICLE_MAP_OPTIONS = 2,
        BUILTIN_PARTICLE_MAP = 3,
        BUILTIN_LIGHT_PROFILE = 4,
        BUILTIN_TRACE_OPTIONS = 5,
        BUILTIN_OCCLUSION_OPTIONS = 6,
        BUILTIN_IRRADIANCE_OPTIONS = 7,
        BUILTIN_LIGHT_ITERATOR_OPTIONS = 8,
        BUILTIN_LIGHT_ITERATOR = 9,
        BUILTIN_SAMPLE_ITERATOR = 10
    };

    // A new user structure without fields or methods.
    static Type_struct* get_instance(const char* name);
    // The shared built-in structures, built with their fields and methods on first request.
    static Type_struct* get_instance_ray();
    static Type_struct* get_instance_light_profile();
    static Type_struct* get_instance_trace_options();
    static Type_struct* get_instance_occlusion_options();
    static Type_struct* get_instance_irradiance_options();
    static Type_struct* get_instance_light_iterator();
    static Type_struct* get_instance_light_iterator_options();
    static Type_struct* get_instance_particle_map();
    static Type_struct* get_instance_particle_map_options();
    static Type_struct* get_instance_sample_iterator();

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool is_light_profile() const override { return m_builtin == BUILTIN_LIGHT_PROFILE; }
    bool is_particle_map() const override { return m_builtin == BUILTIN_PARTICLE_MAP; }
    bool is_particle_map_options() const override;
    bool is_trace_options() const override { return m_builtin == BUILTIN_TRACE_OPTIONS; }
    bool is_occlusion_options() const override;
    bool is_irradiance_options() const override;
    bool is_ray() const override { return m_builtin == BUILTIN_RAY; }
    bool is_light_iterator() const override { return m_builtin == BUILTIN_LIGHT_ITERATOR; }
    bool is_light_iterator_options() const override;
    bool is_sample_iterator() const override { return m_builtin == BUILTIN_SAMPLE_ITERATOR; }
    bool is_string_valued() const override { return is_particle_map() || is_light_profile(); }
    bool equals(const IType* other) const override;
    int alignment() const override { return m_alignment; }
    int size_of() const override;
    IType_struct* as_struct() override { return this; }
    const IType_struct* as_struct() const override { return this; }
    void add_field(IType* type, const char* name) override;
    int get_field_count() const override { return static_cast<int>(m_fields.size()); }
    void get_field(int index, IType** type, const char** name, int* offset) const override;
    int find_field(const char* name) const override;
    int find_method(const char* name) const override;
    void add_method(IType_function* method) override;
    int get_method_count() const override { return static_cast<int>(m_methods.size()); }
    IType_function* get_method(int index) const override;
    int get_builtin_kind() const override { return m_builtin; }

    struct Entity {
        IType* type;
        std::string name;
        int offset;
    };

    static Type_struct* m_instance_ray;
    static Type_struct* m_instance_particle_map_options;
    static Type_struct* m_instance_particle_map;
    static Type_struct* m_instance_light_profile;
    static Type_struct* m_instance_trace_options;
    static Type_struct* m_instance_occlusion_options;
    static Type_struct* m_instance_irradiance_options;
    static Type_struct* m_instance_light_iterator_options;
    static Type_struct* m_instance_light_iterator;
    static Type_struct* m_instance_sample_iterator;

protected:
    ~Type_struct() override;

private:
    Type_struct(const char* name, int builtin);
    static Type_struct** slot_of(int builtin);

    friend class Builtin_struct_builder;

    std::string m_name;
    const int m_builtin;
    std::vector<Entity> m_fields;
    std::vector<IType_function*> m_methods;
    int m_size;
    int m_alignment;
};

class Type_enum : public Type<IType_enum> {
public:
    // A new enumeration without values.
    static Type_enum* get_instance(const char* name);

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool equals(const IType* other) const override;
    int alignment() const override { return 4; }
    int size_of() const override { return 4; }
    IType_enum* as_enum() override { return this; }
    const IType_enum* as_enum() const override { return this; }
    void add_value(const char* name, int value) override;
    int get_value_count() const override { return static_cast<int>(m_values.size()); }
    void get_value(int index, const char** name, int* value) const override;
    bool lookup(const char* name, int* value) const override;

protected:
    ~Type_enum() override {}

private:
    explicit Type_enum(const char* name);

    std::string m_name;
    std::vector<std::pair<std::string, int>> m_values;
};

class Type_texture_sampler : public Type<IType_texture_sampler> {
public:
    // A new sampler of the texture code `code` returning `return_type` (a reference is taken).
    static Type_texture_sampler* get_instance(IType_atomic::Code code, IType* return_type);

    const char* to_string(int indent) const override;
    const char* get_name() const override { return m_name.c_str(); }
    bool equals(const IType* other) const override;
    int alignment() const override { return m_texture->alignment(); }
    int size_of() const override { return m_texture->size_of(); }
    IType_texture_sampler* as_texture_sampler() override { return this; }
    const IType_texture_sampler* as_texture_sampler() const override { return this; }
    IType_atomic* get_texture_type() const override { return m_texture; }
    IType* get_coord_type() const override { return m_coord; }
    IType* get_return_type() const override { return m_return_type; }

protected:
    ~Type_texture_sampler() override;

private:
    Type_texture_sampler(IType_atomic::Code code, IType* return_type);

    IType_atomic* m_texture;
    IType* m_coord;
    IType* m_return_type;
    std::string m_name;
};

class Type_any : public Type<IType_any> {
public:
    static Type_any* get_instance();

    const char* to_string(int indent) const override;
    const char* get_name() const override { return "<Any>"; }
    bool equals(const IType* other) const override;
    int alignment() const override { return 4; }
    int size_of() const override { return 4; }

    static Type_any* m_instance;

protected:
    ~Type_any() override;

private:
    Type_any() : Type<IType_any>(KIND_ANY) {}
};

class Type_error : public Type<IType_error> {
public:
    static Type_error* get_instance();

    const char* to_string(int indent) const override;
    const char* get_name() const override { return "<Error>"; }
    bool equals(const IType* other) const override { return other == this; }
    int alignment() const override { return 1; }
    int size_of() const override { return 0; }

    static Type_error* m_instance;

protected:
    ~Type_error() override;

private:
    Type_error() : Type<IType_error>(KIND_ERROR) {}
};

// The first type of an alias chain that is no alias; null for null or a chain that ends in
// null. Takes and releases no reference.
IType* skip_type_alias(IType* type);
const IType* skip_type_alias(const IType* type);

} // namespace VSDK
} // namespace QV
