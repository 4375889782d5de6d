// Structure types and the built-in structures of the language.
#include "compiler/vsdk/types.h"

#include "compiler/vsdk/type_text.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace QV {
namespace VSDK {

// One pointer for each built-in structure, null until its first request. They hold no counted
// reference: the builder's finish fills them, and the destructor empties them when the last user
// lets go.
Type_struct* Type_struct::m_instance_ray = nullptr;
Type_struct* Type_struct::m_instance_particle_map_options = nullptr;
Type_struct* Type_struct::m_instance_particle_map = nullptr;
Type_struct* Type_struct::m_instance_light_profile = nullptr;
Type_struct* Type_struct::m_instance_trace_options = nullptr;
Type_struct* Type_struct::m_instance_occlusion_options = nullptr;
Type_struct* Type_struct::m_instance_irradiance_options = nullptr;
Type_struct* Type_struct::m_instance_light_iterator_options = nullptr;
Type_struct* Type_struct::m_instance_light_iterator = nullptr;
Type_struct* Type_struct::m_instance_sample_iterator = nullptr;

// Makes a separate object on each call, even for a repeated name. slot_of has no entry for
// BUILTIN_NONE, so such a structure never touches the shared pointers.
Type_struct* Type_struct::get_instance(const char* name)
{
    return new Type_struct(name, BUILTIN_NONE);
}

// An alignment of 0 means that no field has set one yet; size_of relies on this to avoid dividing
// by zero.
Type_struct::Type_struct(const char* name, int builtin)
    : Type<IType_struct>(KIND_STRUCT), m_name(name ? name : ""), m_builtin(builtin), m_size(0),
      m_alignment(0)
{
}

// Maps a built-in kind to its shared pointer. A new kind needs a case here, because the builder's
// finish writes through the result without testing for null.
Type_struct** Type_struct::slot_of(int builtin)
{
    switch (builtin) {
    case BUILTIN_RAY: return &m_instance_ray;
    case BUILTIN_PARTICLE_MAP_OPTIONS: return &m_instance_particle_map_options;
    case BUILTIN_PARTICLE_MAP: return &m_instance_particle_map;
    case BUILTIN_LIGHT_PROFILE: return &m_instance_light_profile;
    case BUILTIN_TRACE_OPTIONS: return &m_instance_trace_options;
    case BUILTIN_OCCLUSION_OPTIONS: return &m_instance_occlusion_options;
    case BUILTIN_IRRADIANCE_OPTIONS: return &m_instance_irradiance_options;
    case BUILTIN_LIGHT_ITERATOR_OPTIONS: return &m_instance_light_iterator_options;
    case BUILTIN_LIGHT_ITERATOR: return &m_instance_light_iterator;
    case BUILTIN_SAMPLE_ITERATOR: return &m_instance_sample_iterator;
    default: return nullptr;
    }
}

Type_struct::~Type_struct()
{
    Type_struct** slot = slot_of(m_builtin);
    // The comparison protects the slot if it belongs to another object of the same kind.
    if (slot && *slot == this)
        *slot = nullptr;
    for (Entity& field : m_fields)
        field.type->release();
    for (IType_function* method : m_methods)
        method->release();
}

// These tests go by the kind set at construction and not by name, so another structure that
// happens to be called "Particle_map_options" does not pass.
bool Type_struct::is_particle_map_options() const
{
    return m_builtin == BUILTIN_PARTICLE_MAP_OPTIONS;
}
bool Type_struct::is_occlusion_options() const
{
    return m_builtin == BUILTIN_OCCLUSION_OPTIONS;
}
bool Type_struct::is_irradiance_options() const
{
    return m_builtin == BUILTIN_IRRADIANCE_OPTIONS;
}
bool Type_struct::is_light_iterator_options() const
{
    return m_builtin == BUILTIN_LIGHT_ITERATOR_OPTIONS;
}

// Places the field behind the earlier ones at the next multiple of its alignment. With an int at
// 0, m_size is 4, so a double goes to (4 + 7) / 8 * 8 = 8 and m_size becomes 16. m_size is the end
// of the last field without tail padding, which size_of adds. The type must not be null.
void Type_struct::add_field(IType* type, const char* name)
{
    type->reference();
    int align = type->alignment();
    if (align > m_alignment)
        m_alignment = align;
    // Sizes saturate at INT_MAX like those of huge arrays, so that offsets never wrap.
    long long offset = m_size;
    // An alignment of 0 skips the rounding, which would divide by it.
    if (align > 0)
        offset = (offset + align - 1) / align * align;
    // Computed from the unclamped offset in 64 bits. Once m_size has reached INT_MAX, a field
    // aligned to 4 rounds up to 2147483648, one too many for an int, and is clamped below.
    const long long end = offset + type->size_of();
    if (offset > INT_MAX)
        offset = INT_MAX;
    m_size = end > INT_MAX ? INT_MAX : static_cast<int>(end);
    m_fields.push_back(Entity{type, name ? name : "", static_cast<int>(offset)});
}

// Outputs may be null if they are not wanted, and an index out of range writes none of them. The
// type comes without a new reference, and the name points into the field list, so a later
// add_field may invalidate it.
void Type_struct::get_field(int index, IType** type, const char** name, int* offset) const
{
    if (index < 0 || index >= get_field_count())
        return;
    const Entity& field = m_fields[static_cast<size_t>(index)];
    if (type)
        *type = field.type;
    if (name)
        *name = field.name.c_str();
    if (offset)
        *offset = field.offset;
}

int Type_struct::find_field(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Returns the first method of that name, or -1. Overloads are separate entries: in the structures
// made by build_options "set_cone" is found at 4, and the second one at 5 has to be reached by
// index.
int Type_struct::find_method(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_methods.size(); ++i)
        if (std::strcmp(m_methods[i]->get_name(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Takes a reference of its own, so a caller that created the method still has to release its own
// one.
void Type_struct::add_method(IType_function* method)
{
    method->reference();
    m_methods.push_back(method);
}

IType_function* Type_struct::get_method(int index) const
{
    if (index < 0 || index >= get_method_count())
        return nullptr;
    // The pointer is borrowed; the structure keeps the reference.
    return m_methods[static_cast<size_t>(index)];
}

int Type_struct::size_of() const
{
    // String-valued structures count as 8 bytes whatever fields they have, the same size as the
    // string-valued atomic types.
    if (is_string_valued())
        return 8;
    if (m_alignment <= 0)
        return m_size;
    // Pads the end so that elements of an array stay aligned: a double followed by an int ends at
    // 12, which rounds up to 16. The sum is done in 64 bits because m_size may already be INT_MAX.
    const long long rounded =
        (static_cast<long long>(m_size) + m_alignment - 1) / m_alignment * m_alignment;
    return rounded > INT_MAX ? INT_MAX : static_cast<int>(rounded);
}

// Compares by structure: same name, then fields and methods in the same order. Offsets are not
// compared, as they follow from the field types.
bool Type_struct::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_struct* structure = other->as_struct();
    if (!structure || m_name != structure->get_name() ||
        structure->get_field_count() != get_field_count() ||
        structure->get_method_count() != get_method_count())
        return false;
    for (int i = 0; i < get_field_count(); ++i) {
        IType* type = nullptr;
        const char* name = nullptr;
        structure->get_field(i, &type, &name, nullptr);
        const Entity& field = m_fields[static_cast<size_t>(i)];
        if (!field.type->equals(type) || field.name != name)
            return false;
    }
    // Constructors carry the structure's name and do not take part.
    for (int i = 0; i < get_method_count(); ++i) {
        const IType_function* method = m_methods[static_cast<size_t>(i)];
        // The copy constructor takes the structure itself, so comparing it would compare the same
        // two structures again without end.
        if (m_name == method->get_name())
            continue;
        if (!method->equals(structure->get_method(i)))
            return false;
    }
    return true;
}

const char* Type_struct::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    // Fields and methods go one tab deeper than the braces. Since indent + 1 is at least 1, each
    // method prints its full signature and not only its name.
    std::string text = indent_tabs(indent) + "struct " + m_name + " {\n";
    for (const Entity& field : m_fields)
        text += indent_tabs(indent + 1) + member_text(field.type, field.name.c_str()) + ";\n";
    for (const IType_function* method : m_methods)
        text += std::string(method->to_string(indent + 1)) + ";\n";
    text += indent_tabs(indent) + "}";
    return keep_text(text);
}

// ---------------------------------------------------------------------------------------------
// Built-in structures

// Builds one built-in structure; the member types it fetches for the building are released
// when it is done, so the structure keeps only its own references.
class Builtin_struct_builder {
public:
    // One parameter of a method under construction. The type is borrowed: add_parameter takes a
    // reference where one is due.
    struct Param {
        IType* type;
        const char* name;
        IType_function::Mode mode;
    };

    // The new structure's first reference is not released by the builder; it passes to the caller
    // through finish, so each use has to end with that call.
    Builtin_struct_builder(int builtin, const char* name)
        : m_struct(new Type_struct(name, builtin))
    {
    }
    // Runs after finish, when the fields and methods have taken their own references, so the
    // member types survive as long as the structure needs them.
    ~Builtin_struct_builder()
    {
        for (IType* type : m_held)
            type->release();
    }

    // Not put into m_held, because the builder must not release the structure it hands out.
    IType* self() { return m_struct; }
    IType* atomic(IType_atomic::Code code) { return hold(Type_atomic::get_instance(code)); }
    IType* vector(IType_atomic::Code code, int size)
    {
        return hold(Type_vector::get_instance(code, size));
    }
    IType* any() { return hold(Type_any::get_instance()); }
    IType* color() { return hold(Type_alias::get_instance_color()); }
    IType* unsized(IType* element) { return hold(Type_array::get_instance(element)); }
    // Takes over the reference that comes with the type, so a type fetched twice is entered twice
    // and released twice. Null must not get in here, since the destructor does not test for it;
    // the codes and sizes passed to atomic and vector therefore have to be valid ones.
    IType* hold(IType* type)
    {
        m_held.push_back(type);
        return type;
    }

    void field(IType* type, const char* name) { m_struct->add_field(type, name); }

    // A method returning `result`, or a constructor when `result` is null. A parameter naming
    // the structure itself is held without a reference, so that it forms no cycle.
    void method(const char* name, IType* result, std::initializer_list<Param> params,
                int varargs = 0)
    {
        Type_function* function =
            result ? Type_function::get_instance(result, name) : Type_function::get_instance(name);
        // The last argument is false only for the structure itself, which Type_function then
        // neither references nor releases.
        for (const Param& p : params)
            function->add_parameter(p.type, p.name, p.mode, p.type != m_struct);
        function->set_varargs(varargs);
        m_struct->add_method(function);
        // Gives up the reference from creation; the one taken by add_method keeps the function
        // alive.
        function->release();
    }
    // Adds the default and the copy constructor. Both bear the structure's name, which is how
    // Type_struct::equals recognizes and skips them.
    void constructors()
    {
        method(m_struct->get_name(), nullptr, {});
        method(m_struct->get_name(), nullptr, {{self(), "other", IType_function::MODE_IN}});
    }

    Type_struct* finish()
    {
        *Type_struct::slot_of(m_struct->get_builtin_kind()) = m_struct;
        // The shared pointer was set without counting, so the caller receives the only reference
        // from outside the structure.
        return m_struct;
    }

private:
    Type_struct* m_struct;
    std::vector<IType*> m_held;
};

namespace {

const IType_function::Mode in_ = IType_function::MODE_IN;
const IType_function::Mode out_ = IType_function::MODE_OUT;
const IType_atomic::Code FLOAT = IType_atomic::CODE_FLOAT;

// The shared structure in `slot` with a new reference, or null when it has to be built.
Type_struct* shared(Type_struct* slot)
{
    // Each caller owns one reference, whether the structure was found here or has just been built.
    if (slot)
        slot->reference();
    return slot;
}

// Occlusion and irradiance options have the same methods, so they differ only in kind and name. A
// method added here appears in both.
Type_struct* build_options(int builtin, const char* name)
{
    Builtin_struct_builder b(builtin, name);
    b.constructors();
    IType* fl = b.atomic(FLOAT);
    IType* vec3 = b.vector(FLOAT, 3);
    IType* spectrum = b.atomic(IType_atomic::CODE_SPECTRUM);
    IType* none = b.atomic(IType_atomic::CODE_VOID);
    b.method("set_near", none, {{fl, "near", in_}});
    b.method("set_far", none, {{fl, "far", in_}});
    // The two overloads of set_cone differ in the extra "angle_exp" parameter.
    b.method("set_cone", none, {{vec3, "axis", in_}, {fl, "angle", in_}});
    b.method("set_cone", none, {{vec3, "axis", in_}, {fl, "angle", in_}, {fl, "angle_exp", in_}});
    // Importance can be given as color or as spectrum; each is a separate overload, here and in
    // Trace_options.
    b.method("set_importance", none, {{b.color(), "importance", in_}});
    b.method("set_importance", none, {{spectrum, "importance", in_}});
    return b.finish();
}

} // namespace

Type_struct* Type_struct::get_instance_ray()
{
    if (Type_struct* s = shared(m_instance_ray))
        return s;
    Builtin_struct_builder b(BUILTIN_RAY, "Ray");
    IType* vec3 = b.vector(FLOAT, 3);
    // Two float3 fields of 12 bytes each: "origin" is at offset 0 and "direction" at 12.
    b.field(vec3, "origin");
    b.field(vec3, "direction");
    b.constructors();
    // A third constructor beside the default and copy ones. It has to be named like the structure,
    // or equals would treat it as an ordinary method.
    b.method("Ray", nullptr, {{vec3, "origin", in_}, {vec3, "direction", in_}});
    return b.finish();
}

Type_struct* Type_struct::get_instance_light_profile()
{
    if (Type_struct* s = shared(m_instance_light_profile))
        return s;
    Builtin_struct_builder b(BUILTIN_LIGHT_PROFILE, "Light_profile");
    IType* fl = b.atomic(FLOAT);
    IType* spectrum = b.atomic(IType_atomic::CODE_SPECTRUM);
    b.constructors();
    // Two overloads, one with both angles and one without parameters; find_method returns this
    // one, the first.
    b.method("lookup", spectrum, {{fl, "phi", in_}, {fl, "theta", in_}});
    b.method("lookup", spectrum, {});
    return b.finish();
}

Type_struct* Type_struct::get_instance_trace_options()
{
    if (Type_struct* s = shared(m_instance_trace_options))
        return s;
    Builtin_struct_builder b(BUILTIN_TRACE_OPTIONS, "Trace_options");
    IType* fl = b.atomic(FLOAT);
    IType* string = b.atomic(IType_atomic::CODE_STRING);
    IType* none = b.atomic(IType_atomic::CODE_VOID);
    // The any type stands for the value parameter of set_data and set_ray_data, so that one
    // signature covers values of different types.
    IType* any = b.any();
    b.constructors();
    b.method("set_near", none, {{fl, "near", in_}});
    b.method("set_far", none, {{fl, "far", in_}});
    b.method("set_ray_type", none, {{string, "ray_type", in_}});
    b.method("set_ray_dispersal_group", none, {{string, "raygroup", in_}});
    b.method("set_importance", none, {{b.color(), "importance", in_}});
    // Types fetched inside a call need no variable: the builder holds them until this function
    // returns.
    b.method("set_importance", none, {{b.atomic(IType_atomic::CODE_SPECTRUM), "importance", in_}});
    b.method("enable_environment", none, {{b.atomic(IType_atomic::CODE_BOOL), "enabled", in_}});
    b.method("set_data", none, {{string, "name", in_}, {any, "value", in_}});
    b.method("set_ray_data", none, {{string, "name", in_}, {any, "value", in_}});
    return b.finish();
}

Type_struct* Type_struct::get_instance_occlusion_options()
{
    if (Type_struct* s = shared(m_instance_occlusion_options))
        return s;
    return build_options(BUILTIN_OCCLUSION_OPTIONS, "Occlusion_options");
}

Type_struct* Type_struct::get_instance_irradiance_options()
{
    if (Type_struct* s = shared(m_instance_irradiance_options))
        return s;
    return build_options(BUILTIN_IRRADIANCE_OPTIONS, "Irradiance_options");
}

Type_struct* Type_struct::get_instance_light_iterator_options()
{
    if (Type_struct* s = shared(m_instance_light_iterator_options))
        return s;
    Builtin_struct_builder b(BUILTIN_LIGHT_ITERATOR_OPTIONS, "Light_iterator_options");
    IType* none = b.atomic(IType_atomic::CODE_VOID);
    b.constructors();
    // The final 1 is the varargs value, so the signature ends in ",...<1>" after the first
    // category.
    b.method("set_categories", none, {{b.atomic(IType_atomic::CODE_STRING), "category", in_}}, 1);
    b.method("set_shadows", none, {{b.atomic(IType_atomic::CODE_BOOL), "on_off", in_}});
    b.method("set_cone", none, {{b.vector(FLOAT, 3), "axis", in_}, {b.atomic(FLOAT), "angle", in_}});
    return b.finish();
}

Type_struct* Type_struct::get_instance_light_iterator()
{
    if (Type_struct* s = shared(m_instance_light_iterator))
        return s;
    Builtin_struct_builder b(BUILTIN_LIGHT_ITERATOR, "Light_iterator");
    IType* vec3 = b.vector(FLOAT, 3);
    IType* fl = b.atomic(FLOAT);
    IType* spectrum = b.atomic(IType_atomic::CODE_SPECTRUM);
    // The order of the fields fixes their offsets, so a field inserted in the middle moves all
    // those behind it.
    b.field(vec3, "point");
    b.field(vec3, "direction");
    b.field(fl, "distance");
    b.field(fl, "dot_nl");
    b.field(spectrum, "contribution");
    b.field(spectrum, "raw_contribution");
    b.field(spectrum, "shadow");
    // The two vectors, two floats and three spectra before it take 24 + 8 + 36 = 68 bytes, so
    // "count" is at offset 68 and the structure ends at 72.
    b.field(b.atomic(IType_atomic::CODE_INT), "count");
    b.constructors();
    b.method("get_light_parameter", b.atomic(IType_atomic::CODE_BOOL),
             {{b.atomic(IType_atomic::CODE_STRING), "parameter_name", in_}, {b.any(), "value", in_}});
    return b.finish();
}

Type_struct* Type_struct::get_instance_particle_map_options()
{
    if (Type_struct* s = shared(m_instance_particle_map_options))
        return s;
    Builtin_struct_builder b(BUILTIN_PARTICLE_MAP_OPTIONS, "Particle_map_options");
    IType* fl = b.atomic(FLOAT);
    IType* vec3 = b.vector(FLOAT, 3);
    IType* vec4 = b.vector(FLOAT, 4);
    IType* none = b.atomic(IType_atomic::CODE_VOID);
    b.constructors();
    b.method("set_maximum_distance", none, {{fl, "max_distance", in_}});
    b.method("set_maximum_angle", none, {{fl, "max_angle", in_}});
    b.method("set_maximum_points", none, {{b.atomic(IType_atomic::CODE_INT), "max_points", in_}});
    // The corners of the volume are both float3 or both float4; mixed pairs have no overload.
    b.method("set_search_volume", none, {{vec3, "min", in_}, {vec3, "max", in_}});
    b.method("set_search_volume", none, {{vec4, "min", in_}, {vec4, "max", in_}});
    return b.finish();
}

Type_struct* Type_struct::get_instance_particle_map()
{
    if (Type_struct* s = shared(m_instance_particle_map))
        return s;
    Builtin_struct_builder b(BUILTIN_PARTICLE_MAP, "Particle_map");
    // This may build the options structure first, with a builder of its own. The reference it
    // returns goes to this builder, while each method below takes another one, so the options live
    // at least as long as those methods.
    IType* options = b.hold(get_instance_particle_map_options());
    IType* vec3 = b.vector(FLOAT, 3);
    IType* vec4 = b.vector(FLOAT, 4);
    IType* string = b.atomic(IType_atomic::CODE_STRING);
    IType* result = b.atomic(IType_atomic::CODE_BOOL);
    IType* any = b.any();
    b.constructors();
    // lookup and search have four overloads each: a float3 or a float4 position, with or without a
    // direction. The final 2 is the varargs value, printed as ",...<2>".
    b.method("lookup", result,
             {{options, "options", in_}, {vec3, "position", in_}, {string, "name", in_},
              {any, "value", out_}}, 2);
    b.method("lookup", result,
             {{options, "options", in_}, {vec4, "position", in_}, {string, "name", in_},
              {any, "value", out_}}, 2);
    b.method("lookup", result,
             {{options, "options", in_}, {vec3, "position", in_}, {vec3, "direction", in_},
              {string, "name", in_}, {any, "value", out_}}, 2);
    b.method("lookup", result,
             {{options, "options", in_}, {vec4, "position", in_}, {vec3, "direction", in_},
              {string, "name", in_}, {any, "value", out_}}, 2);
    // search returns its positions in an unsized array whose element type is that of the position
    // parameter.
    b.method("search", result,
             {{options, "options", in_}, {vec3, "position", in_},
              {b.unsized(vec3), "positions", out_}, {string, "name", in_}, {any, "value", out_}}, 2);
    b.method("search", result,
             {{options, "options", in_}, {vec4, "position", in_},
              {b.unsized(vec4), "positions", out_}, {string, "name", in_}, {any, "value", out_}}, 2);
    // With a direction, an array of directions comes back too. Its elements stay float3 even where
    // the positions are float4.
    b.method("search", result,
             {{options, "options", in_}, {vec3, "position", in_}, {vec3, "direction", in_},
              {b.unsized(vec3), "positions", out_}, {b.unsized(vec3), "directions", out_},
              {string, "name", in_}, {any, "value", out_}}, 2);
    b.method("search", result,
             {{options, "options", in_}, {vec4, "position", in_}, {vec3, "direction", in_},
              {b.unsized(vec4), "positions", out_}, {b.unsized(vec3), "directions", out_},
              {string, "name", in_}, {any, "value", out_}}, 2);
    return b.finish();
}

Type_struct* Type_struct::get_instance_sample_iterator()
{
    if (Type_struct* s = shared(m_instance_sample_iterator))
        return s;
    Builtin_struct_builder b(BUILTIN_SAMPLE_ITERATOR, "Sample_iterator");
    const IType_atomic::Code dbl = IType_atomic::CODE_DOUBLE;
    // The constructors are written out because this structure has no copy constructor, which
    // b.constructors() would add.
    b.method("Sample_iterator", nullptr, {});
    b.method("Sample_iterator", nullptr, {{b.atomic(IType_atomic::CODE_INT), "n", in_}});
    b.method("sample", b.atomic(dbl), {});
    // The digit in each name is the size of the double vector it returns; plain "sample" returns a
    // single double.
    b.method("sample2", b.vector(dbl, 2), {});
    b.method("sample3", b.vector(dbl, 3), {});
    b.method("sample4", b.vector(dbl, 4), {});
    return b.finish();
}

} // namespace VSDK
} // namespace QV
