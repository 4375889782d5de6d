/*
 * Checks built-in structures, enumerations, texture samplers and the any and error types against
 * expected text, sizes and reference counts. A test takes a type from a static factory, hands the
 * returned reference to a Held and then reads names, layout and equality through the type's own
 * methods. The built-in structures are driven by one table, with their members flattened to text
 * so that a whole structure compares as a single string. Shared types are also watched through the
 * static m_instance slots, which are null while nobody holds the type. The tests therefore need
 * earlier ones to have dropped their references: a leftover would keep a slot filled or raise a
 * count.
 */
#include "compiler/vsdk/tests/type_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VSDK;
using QV::VSDK::TEST::Held;
using QV::VSDK::TEST::count_of;

// ---------------------------------------------------------------------------------------------
// Built-in structures

// A method as "name(result;type name mode,...;varargs)", with "-" for constructors.
std::string method_text(const IType_function* m)
{
    std::string s = m->get_name();
    s += "(";
    // Constructors have no return type, so the null pointer is what selects "-": the copy
    // constructor of Ray comes out as "Ray(-;Ray other;0)".
    s += m->get_return_type() ? m->get_return_type()->get_name() : "-";
    s += ";";
    for (int k = 0; k < m->get_parameter_count(); ++k) {
        IType* type = nullptr;
        const char* name = nullptr;
        IType_function::Mode mode = IType_function::MODE_IN;
        m->get_parameter(k, &type, &name, &mode);
        // The conversion to std::string makes the additions after it string concatenations; two
        // plain character pointers could not be added. The comma goes before a parameter from the
        // second on, so an empty list leaves nothing between the semicolons.
        s += (k ? "," : "") + std::string(type->get_name()) + " " + name;
        // Input is the unmarked default, so a wrong mode shows up as a missing or an extra " out"
        // in the compared text.
        if (mode == IType_function::MODE_OUT)
            s += " out";
    }
    s += ";" + std::to_string(m->get_varargs()) + ")";
    return s;
}

// Writes fields first, then methods, one per line and in index order. The order is thus part of
// what is compared: swapping two overloads in a structure fails the test even if both are still
// there.
std::string members_text(const IType_struct* s)
{
    std::string text;
    for (int k = 0; k < s->get_field_count(); ++k) {
        IType* type = nullptr;
        const char* name = nullptr;
        // Starts at a value no field can have, so an offset that get_field leaves unset would
        // print as "@-1" and not pass for the first field at 0.
        int offset = -1;
        s->get_field(k, &type, &name, &offset);
        text += std::string(type->get_name()) + " " + name + "@" + std::to_string(offset) + "\n";
    }
    for (int k = 0; k < s->get_method_count(); ++k)
        text += method_text(s->get_method(k)) + "\n";
    return text;
}

// One row of expectations for a built-in structure. A new built-in needs a row here and its test
// method in builtin_tests, since the loop compares the two.
struct Builtin_case {
    Type_struct* (*factory)();
    // Address of the static pointer, not its value, so that the test can read it before the
    // structure is built, while it is held and after it is gone.
    Type_struct** slot;
    // Numbered from 1 in table order; 0 is what a structure made by name reports.
    int kind;
    const char* name;
    // The one test method that has to answer true for this structure.
    bool (IType::*test)() const;
    // Expected size_of in bytes.
    int size;
    // Expected members_text output, including the newline after the last member.
    const char* members;
};

// Sizes follow from the fields where there are any. Ray has two float3 of 12 bytes, giving offsets
// 0 and 12 and size 24. Light_iterator places 12 + 12 + 4 + 4 = 32 bytes before three spectra of
// 12 bytes, reaching 68, and its int ends at 72. Rows without fields expect 0, except Particle_map
// and Light_profile with 8. Adjacent string literals join, so a long signature may be split over
// several source lines.
const Builtin_case builtin_cases[] = {
    {Type_struct::get_instance_ray, &Type_struct::m_instance_ray, 1, "Ray", &IType::is_ray, 24,
     "float3 origin@0\nfloat3 direction@12\n"
     "Ray(-;;0)\nRay(-;Ray other;0)\nRay(-;float3 origin,float3 direction;0)\n"},
    {Type_struct::get_instance_particle_map_options,
     &Type_struct::m_instance_particle_map_options, 2, "Particle_map_options",
     &IType::is_particle_map_options, 0,
     "Particle_map_options(-;;0)\nParticle_map_options(-;Particle_map_options other;0)\n"
     "set_maximum_distance(void;float max_distance;0)\n"
     "set_maximum_angle(void;float max_angle;0)\n"
     "set_maximum_points(void;int max_points;0)\n"
     "set_search_volume(void;float3 min,float3 max;0)\n"
     "set_search_volume(void;float4 min,float4 max;0)\n"},
    {Type_struct::get_instance_particle_map, &Type_struct::m_instance_particle_map, 3,
     "Particle_map", &IType::is_particle_map, 8,
     "Particle_map(-;;0)\nParticle_map(-;Particle_map other;0)\n"
     "lookup(bool;Particle_map_options options,float3 position,String name,<Any> value out;2)\n"
     "lookup(bool;Particle_map_options options,float4 position,String name,<Any> value out;2)\n"
     "lookup(bool;Particle_map_options options,float3 position,float3 direction,String name,"
     "<Any> value out;2)\n"
     "lookup(bool;Particle_map_options options,float4 position,float3 direction,String name,"
     "<Any> value out;2)\n"
     "search(bool;Particle_map_options options,float3 position,float3[] positions out,"
     "String name,<Any> value out;2)\n"
     "search(bool;Particle_map_options options,float4 position,float4[] positions out,"
     "String name,<Any> value out;2)\n"
     "search(bool;Particle_map_options options,float3 position,float3 direction,"
     "float3[] positions out,float3[] directions out,String name,<Any> value out;2)\n"
     "search(bool;Particle_map_options options,float4 position,float3 direction,"
     "float4[] positions out,float3[] directions out,String name,<Any> value out;2)\n"},
    {Type_struct::get_instance_light_profile, &Type_struct::m_instance_light_profile, 4,
     "Light_profile", &IType::is_light_profile, 8,
     "Light_profile(-;;0)\nLight_profile(-;Light_profile other;0)\n"
     "lookup(Spectrum;float phi,float theta;0)\nlookup(Spectrum;;0)\n"},
    {Type_struct::get_instance_trace_options, &Type_struct::m_instance_trace_options, 5,
     "Trace_options", &IType::is_trace_options, 0,
     "Trace_options(-;;0)\nTrace_options(-;Trace_options other;0)\n"
     "set_near(void;float near;0)\nset_far(void;float far;0)\n"
     "set_ray_type(void;String ray_type;0)\nset_ray_dispersal_group(void;String raygroup;0)\n"
     "set_importance(void;Color importance;0)\nset_importance(void;Spectrum importance;0)\n"
     "enable_environment(void;bool enabled;0)\n"
     "set_data(void;String name,<Any> value;0)\nset_ray_data(void;String name,<Any> value;0)\n"},
    {Type_struct::get_instance_occlusion_options, &Type_struct::m_instance_occlusion_options, 6,
     "Occlusion_options", &IType::is_occlusion_options, 0,
     "Occlusion_options(-;;0)\nOcclusion_options(-;Occlusion_options other;0)\n"
     "set_near(void;float near;0)\nset_far(void;float far;0)\n"
     "set_cone(void;float3 axis,float angle;0)\n"
     "set_cone(void;float3 axis,float angle,float angle_exp;0)\n"
     "set_importance(void;Color importance;0)\nset_importance(void;Spectrum importance;0)\n"},
    {Type_struct::get_instance_irradiance_options, &Type_struct::m_instance_irradiance_options,
     7, "Irradiance_options", &IType::is_irradiance_options, 0,
     "Irradiance_options(-;;0)\nIrradiance_options(-;Irradiance_options other;0)\n"
     "set_near(void;float near;0)\nset_far(void;float far;0)\n"
     "set_cone(void;float3 axis,float angle;0)\n"
     "set_cone(void;float3 axis,float angle,float angle_exp;0)\n"
     "set_importance(void;Color importance;0)\nset_importance(void;Spectrum importance;0)\n"},
    {Type_struct::get_instance_light_iterator_options,
     &Type_struct::m_instance_light_iterator_options, 8, "Light_iterator_options",
     &IType::is_light_iterator_options, 0,
     "Light_iterator_options(-;;0)\nLight_iterator_options(-;Light_iterator_options other;0)\n"
     "set_categories(void;String category;1)\nset_shadows(void;bool on_off;0)\n"
     "set_cone(void;float3 axis,float angle;0)\n"},
    {Type_struct::get_instance_light_iterator, &Type_struct::m_instance_light_iterator, 9,
     "Light_iterator", &IType::is_light_iterator, 72,
     "float3 point@0\nfloat3 direction@12\nfloat distance@24\nfloat dot_nl@28\n"
     "Spectrum contribution@32\nSpectrum raw_contribution@44\nSpectrum shadow@56\n"
     "int count@68\n"
     "Light_iterator(-;;0)\nLight_iterator(-;Light_iterator other;0)\n"
     "get_light_parameter(bool;String parameter_name,<Any> value;0)\n"},
    {Type_struct::get_instance_sample_iterator, &Type_struct::m_instance_sample_iterator, 10,
     "Sample_iterator", &IType::is_sample_iterator, 0,
     "Sample_iterator(-;;0)\nSample_iterator(-;int n;0)\nsample(double;;0)\n"
     "sample2(double2;;0)\nsample3(double3;;0)\nsample4(double4;;0)\n"},
};

// The loop calls these ten on each structure, so a structure that also answers to another one's
// test is caught, not just one that fails its own.
bool (IType::*const builtin_tests[])() const = {
    &IType::is_ray,           &IType::is_particle_map_options, &IType::is_particle_map,
    &IType::is_light_profile, &IType::is_trace_options,        &IType::is_occlusion_options,
    &IType::is_irradiance_options, &IType::is_light_iterator_options,
    &IType::is_light_iterator, &IType::is_sample_iterator,
};

// Each row is built and released within one pass of the loop. That matters for
// Particle_map_options, which has its own row and is needed again by the Particle_map row that
// follows.
TEST(Builtin_struct, names_kinds_members_and_tests)
{
    for (const Builtin_case& c : builtin_cases) {
        SCOPED_TRACE(c.name);
        // A structure still alive from before would make the counts below wrong, so the test stops
        // here instead of going on.
        ASSERT_EQ(*c.slot, nullptr);
        Held<Type_struct> s(c.factory());
        EXPECT_EQ(*c.slot, s.get());
        // The one reference is the caller's own: the slot remembers the structure without
        // counting.
        EXPECT_EQ(count_of(s.get()), 1);
        EXPECT_STREQ(s->get_name(), c.name);
        EXPECT_EQ(s->get_builtin_kind(), c.kind);
        EXPECT_EQ(s->get_kind(), IType::KIND_STRUCT);
        EXPECT_EQ(members_text(s), c.members);
        EXPECT_EQ(s->size_of(), c.size);
        // Expects true for one entry, the one equal to the row's own method, and false for the
        // other nine.
        for (auto test : builtin_tests)
            EXPECT_EQ((s.get()->*test)(), test == c.test);
        // Kinds 3 and 4 are Particle_map and Light_profile.
        EXPECT_EQ(s->is_string_valued(), c.kind == 3 || c.kind == 4);
        // While the first reference is held, the factory has to hand out the same object and add
        // one reference, taking the count from 1 to 2.
        Held<Type_struct> again(c.factory());
        EXPECT_EQ(again.get(), s.get());
        EXPECT_EQ(count_of(s.get()), 2);
    }
    // Everything built for them went away with them.
    for (const Builtin_case& c : builtin_cases)
        EXPECT_EQ(*c.slot, nullptr);
    // The parameter, field and return types of the members are shared too. One reference too many
    // in any structure would leave its entry here non-null.
    for (Type_atomic* entry : Type_atomic::m_instances)
        EXPECT_EQ(entry, nullptr);
    // The any type was needed by the "<Any> value" parameters and the color alias by the "Color
    // importance" ones, so both were built during the loop.
    EXPECT_EQ(Type_any::m_instance, nullptr);
    EXPECT_EQ(Type_alias::m_instance_color, nullptr);
}

// Constructors count as methods: Light_iterator has two and get_light_parameter, making 3, and
// Sample_iterator has two and four sample methods, making 6.
TEST(Builtin_struct, counts_of_fields_and_methods)
{
    Held<Type_struct> iterator(Type_struct::get_instance_light_iterator());
    EXPECT_EQ(iterator->get_field_count(), 8);
    EXPECT_EQ(iterator->get_method_count(), 3);
    Held<Type_struct> samples(Type_struct::get_instance_sample_iterator());
    EXPECT_EQ(samples->get_field_count(), 0);
    EXPECT_EQ(samples->get_method_count(), 6);
}

// The copy constructor takes the structure itself as parameter type. If that parameter counted as
// a reference, the structure would keep itself alive: the count would be 2 and releasing the last
// outside holder would not empty the slot.
TEST(Builtin_struct, the_copy_constructor_holds_no_reference_on_the_structure)
{
    Held<Type_struct> ray(Type_struct::get_instance_ray());
    IType* type = nullptr;
    const char* name = nullptr;
    // Starts as the opposite of the expected mode, so the check below proves that get_parameter
    // wrote it.
    IType_function::Mode mode = IType_function::MODE_OUT;
    // Method 1 is the copy constructor, after the default constructor at 0.
    ray->get_method(1)->get_parameter(0, &type, &name, &mode);
    EXPECT_EQ(type, static_cast<IType*>(ray.get()));
    EXPECT_EQ(mode, IType_function::MODE_IN);
    EXPECT_EQ(count_of(ray.get()), 1);
    // This frees the structure, so type must not be used from here on.
    ray.reset();
    EXPECT_EQ(Type_struct::m_instance_ray, nullptr);
}

TEST(Builtin_struct, particle_map_builds_and_holds_its_options)
{
    // The count of 8 below holds only if nobody but the map refers to the options.
    ASSERT_EQ(Type_struct::m_instance_particle_map_options, nullptr);
    Held<Type_struct> map(Type_struct::get_instance_particle_map());
    // A borrowed pointer without a reference of its own, so that it does not disturb the count. It
    // is valid as long as map is held.
    Type_struct* options = Type_struct::m_instance_particle_map_options;
    ASSERT_NE(options, nullptr);
    // Held by the parameters of the eight lookups and searches.
    EXPECT_EQ(count_of(options), 8);
    IType* type = nullptr;
    const char* name = nullptr;
    IType_function::Mode mode;
    // Methods 0 and 1 are the constructors, which makes 2 the first lookup; its first parameter is
    // the options.
    map->get_method(2)->get_parameter(0, &type, &name, &mode);
    EXPECT_EQ(type, static_cast<IType*>(options));
    // Dropping the map drops its methods and with them the eight references, so the options go too
    // although nothing here released them directly.
    map.reset();
    EXPECT_EQ(Type_struct::m_instance_particle_map_options, nullptr);
}

// What makes a structure built-in is the factory it came from, not its name: the general factory
// gives kind 0 for "Ray" and leaves the built-in's slot empty.
TEST(Builtin_struct, user_structure_named_like_a_builtin_is_ordinary)
{
    Held<Type_struct> fake(Type_struct::get_instance("Ray"));
    EXPECT_EQ(fake->get_builtin_kind(), 0);
    EXPECT_FALSE(fake->is_ray());
    EXPECT_EQ(Type_struct::m_instance_ray, nullptr);
}

// The table lists no fields for these two, so a size summed from fields would be 0, as for
// Trace_options. The 8 has to come from their being these built-in kinds, which are also the ones
// that count as string valued.
TEST(Builtin_struct, light_profile_and_particle_map_measure_8_whatever_their_fields)
{
    Held<Type_struct> profile(Type_struct::get_instance_light_profile());
    Held<Type_atomic> d(Type_atomic::get_instance(IType_atomic::CODE_DOUBLE));
    Held<Type_struct> map(Type_struct::get_instance_particle_map());
    EXPECT_EQ(profile->size_of(), 8);
    EXPECT_EQ(map->size_of(), 8);
    EXPECT_TRUE(profile->is_string_valued());
    EXPECT_TRUE(map->is_string_valued());
}

// ---------------------------------------------------------------------------------------------
// Enumerations

TEST(Type_enum, values_printing_and_layout)
{
    Held<Type_enum> e(Type_enum::get_instance("Mode"));
    // Asked before any value exists. The same call further down must show three values, so text
    // from an earlier call may not be reused once a value is added.
    EXPECT_STREQ(e->to_string(0), "enum Mode { }");
    EXPECT_EQ(e->size_of(), 4);
    EXPECT_EQ(e->alignment(), 4);
    EXPECT_EQ(e->get_kind(), IType::KIND_ENUM);
    EXPECT_EQ(e->as_enum(), e.get());
    e->add_value("A", 0);
    e->add_value("B", 1);
    // Values need not rise or be positive; the sign has to survive in both the printed text and
    // get_value.
    e->add_value("C", -3);
    // Level -1 gives the bare name, while 0 and above give the full definition behind that many
    // tabs.
    EXPECT_STREQ(e->to_string(-1), "Mode");
    EXPECT_STREQ(e->get_name(), "Mode");
    EXPECT_STREQ(e->to_string(0), "enum Mode { A = 0, B = 1, C = -3 }");
    EXPECT_STREQ(e->to_string(1), "\tenum Mode { A = 0, B = 1, C = -3 }");
    EXPECT_EQ(e->get_value_count(), 3);
    const char* name = nullptr;
    int value = 0;
    // Indices start at 0, so 2 is the last of the three values.
    e->get_value(2, &name, &value);
    EXPECT_STREQ(name, "C");
    EXPECT_EQ(value, -3);
    // An enumeration is not an integer type, even though it is laid out in 4 bytes.
    EXPECT_FALSE(e->is_integer());
}

// A qualified name has to match the scope in front of the enumeration's own name. "Outer::Mode"
// has the scope "Outer", so "Outer::B" gives 7 and "Mode::B" fails; for "Mode::Inner" the scope is
// "Mode", so "Mode::B" gives 5. Plain "Mode" has no scope and refuses any qualified name.
TEST(Type_enum, lookup)
{
    Held<Type_enum> plain(Type_enum::get_instance("Mode"));
    plain->add_value("A", 0);
    plain->add_value("B", 1);
    Held<Type_enum> outer(Type_enum::get_instance("Outer::Mode"));
    outer->add_value("B", 7);
    Held<Type_enum> scoped(Type_enum::get_instance("Mode::Inner"));
    scoped->add_value("A", 4);
    scoped->add_value("B", 5);
    Held<Type_enum> empty(Type_enum::get_instance("Empty"));
    // The value column also pins what a failed lookup leaves behind. If the search gets to the
    // entries, the last entry's value stays: "Z" in plain leaves 1 and "Mode::Z" in scoped leaves
    // 5. If the scope does not match, the name is null or there are no entries, the 99 is
    // untouched. Callers must therefore go by the returned bool.
    const struct {
        const IType_enum* type;
        const char* name;
        bool found;
        int value; // after the call, starting from 99
    } cases[] = {
        {plain, "B", true, 1},
        {plain, "A", true, 0},
        {plain, "Z", false, 1},
        {plain, "Mode::B", false, 99},
        {outer, "Mode::B", false, 99},
        {outer, "Outer::B", true, 7},
        {scoped, "Mode::B", true, 5},
        {scoped, "Mode::Z", false, 5},
        {scoped, "Mod::B", false, 99},
        {empty, "A", false, 99},
        {plain, nullptr, false, 99},
    };
    for (const auto& c : cases) {
        // A null character pointer may not be appended to a string, and one row has a null name.
        SCOPED_TRACE(std::string(c.type->get_name()) + " " + (c.name ? c.name : "null"));
        // Set anew for each row, or the result of one row could pass for that of the next.
        int value = 99;
        EXPECT_EQ(c.type->lookup(c.name, &value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Type_enum, equality_is_by_name_and_ordered_entries)
{
    // Returns the reference that came from the factory, and the Held at the call takes it over.
    auto make = [](const char* name, std::initializer_list<std::pair<const char*, int>> values) {
        Type_enum* e = Type_enum::get_instance(name);
        for (const auto& v : values)
            e->add_value(v.first, v.second);
        return e;
    };
    // Five of the enumerations below are named "Mode". The factory has to make a new object for
    // each, since on a shared one the values would pile up and the unequal pairs could not differ.
    Held<Type_enum> a(make("Mode", {{"A", 0}, {"B", 1}}));
    Held<Type_enum> same(make("Mode", {{"A", 0}, {"B", 1}}));
    Held<Type_enum> reordered(make("Mode", {{"B", 1}, {"A", 0}}));
    Held<Type_enum> renamed(make("Kind", {{"A", 0}, {"B", 1}}));
    Held<Type_enum> revalued(make("Mode", {{"A", 0}, {"B", 2}}));
    Held<Type_enum> shorter(make("Mode", {{"A", 0}}));
    Held<Type_enum> empty1(make("E", {}));
    Held<Type_enum> empty2(make("E", {}));
    Held<Type_atomic> i(Type_atomic::get_instance(IType_atomic::CODE_INT));
    EXPECT_TRUE(a->equals(same));
    EXPECT_FALSE(a->equals(reordered));
    EXPECT_FALSE(a->equals(renamed));
    EXPECT_FALSE(a->equals(revalued));
    // The shorter one matches as far as it goes, so comparing common entries is not enough; the
    // number of entries has to agree.
    EXPECT_FALSE(a->equals(shorter));
    // Without entries the name alone decides.
    EXPECT_TRUE(empty1->equals(empty2));
    EXPECT_FALSE(a->equals(i));
}

// ---------------------------------------------------------------------------------------------
// Texture samplers

TEST(Type_texture_sampler, names_and_printing)
{
    // The rows below store plain pointers to these result types, so the Held objects must outlive
    // the table and the loop.
    Held<Type_alias> color(Type_alias::get_instance_color());
    Held<Type_alias> color3(Type_alias::get_instance_color3());
    Held<Type_vector> f4(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 4));
    Held<Type_vector> h2(Type_vector::get_instance(IType_atomic::CODE_HALF, 2));
    Held<Type_vector> d3(Type_vector::get_instance(IType_atomic::CODE_DOUBLE, 3));
    Held<Type_vector> i3(Type_vector::get_instance(IType_atomic::CODE_INT, 3));
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<Type_atomic> i(Type_atomic::get_instance(IType_atomic::CODE_INT));
    Held<Type_atomic> spectrum(Type_atomic::get_instance(IType_atomic::CODE_SPECTRUM));
    const IType_atomic::Code t1 = IType_atomic::CODE_TEXTURE1D, t2 = IType_atomic::CODE_TEXTURE2D,
                             t3 = IType_atomic::CODE_TEXTURE3D,
                             tc = IType_atomic::CODE_TEXTURECUBE;
    // The name is expected from get_name and to_string(-1), the text from to_string(0). They
    // differ in two ways: color3 appears as float3 in the name but keeps its alias name in the
    // text, while color stays in both, and the int and int3 results have an empty name but a full
    // text. The last row shows that a type that is no texture is accepted as well, with its first
    // letter made upper case.
    const struct {
        IType_atomic::Code texture;
        IType* result;
        const char* name;
        const char* text;
    } cases[] = {
        {t2, f4, "Texture2D_sampler_float4", "Texture2D_sampler_float4"},
        {t1, f, "Texture1D_sampler_float", "Texture1D_sampler_float"},
        {t3, h2, "Texture3D_sampler_half2", "Texture3D_sampler_half2"},
        {tc, d3, "TextureCUBE_sampler_double3", "TextureCUBE_sampler_double3"},
        {t2, color, "Texture2D_sampler_color", "Texture2D_sampler_color"},
        {t2, color3, "Texture2D_sampler_float3", "Texture2D_sampler_color3"},
        {t2, spectrum, "Texture2D_sampler_spectrum", "Texture2D_sampler_spectrum"},
        {t2, i, "", "Texture2D_sampler_int"},
        {t2, i3, "", "Texture2D_sampler_int3"},
        {IType_atomic::CODE_FLOAT, f, "", "Float_sampler_float"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Held<Type_texture_sampler> s(Type_texture_sampler::get_instance(c.texture, c.result));
        EXPECT_STREQ(s->get_name(), c.name);
        EXPECT_STREQ(s->to_string(-1), c.name);
        EXPECT_STREQ(s->to_string(0), c.text);
        EXPECT_EQ(std::string(s->to_string(1)), std::string("\t") + c.text);
        // Layout follows the texture type and not the result: 8 for the four textures, even with a
        // double3 result, and 4 for the float row.
        EXPECT_EQ(s->size_of(), c.texture == IType_atomic::CODE_FLOAT ? 4 : 8);
        EXPECT_EQ(s->alignment(), c.texture == IType_atomic::CODE_FLOAT ? 4 : 8);
        EXPECT_EQ(s->get_kind(), IType::KIND_TEXTURE_SAMPLER);
        EXPECT_EQ(s->as_texture_sampler(), s.get());
        // The result type comes back as it was given, so for color this is the alias itself and
        // not the type behind it.
        EXPECT_EQ(s->get_return_type(), c.result);
        EXPECT_EQ(s->get_texture_type()->get_code(), c.texture);
    }
}

// The coordinate has one component per dimension, except that a cube takes three. A sampler over a
// type that is no texture has no coordinate type, so callers must expect null.
TEST(Type_texture_sampler, coordinates_by_texture)
{
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    const struct {
        IType_atomic::Code texture;
        const char* coordinates;
    } cases[] = {
        {IType_atomic::CODE_TEXTURE1D, "float"},
        {IType_atomic::CODE_TEXTURE2D, "float2"},
        {IType_atomic::CODE_TEXTURE3D, "float3"},
        {IType_atomic::CODE_TEXTURECUBE, "float3"},
        {IType_atomic::CODE_INT, nullptr},
    };
    for (const auto& c : cases) {
        Held<Type_texture_sampler> s(Type_texture_sampler::get_instance(c.texture, f));
        // The name can be read only where a coordinate type is expected; the null row has to
        // compare the pointer itself.
        if (c.coordinates)
            EXPECT_STREQ(s->get_coord_type()->get_name(), c.coordinates);
        else
            EXPECT_EQ(s->get_coord_type(), nullptr);
    }
}

// Unlike the any and error types, samplers are not shared: two calls with the same arguments give
// two objects. Comparing pointers is therefore not enough to tell whether two sampler types are
// the same; equals has to be used.
TEST(Type_texture_sampler, new_objects_equal_by_texture_and_result)
{
    Held<Type_vector> f4(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 4));
    Held<Type_vector> f3(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Held<Type_texture_sampler> a(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE2D, f4));
    Held<Type_texture_sampler> b(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE2D, f4));
    Held<Type_texture_sampler> other_result(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE2D, f3));
    Held<Type_texture_sampler> other_texture(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE3D, f4));
    // Cube and volume textures share their coordinate type but not their texture type.
    Held<Type_texture_sampler> cube(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURECUBE, f4));
    Held<Type_texture_sampler> volume(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE3D, f4));
    EXPECT_NE(a.get(), b.get());
    // The second factory call added nothing to the first object, which confirms that the two are
    // separate.
    EXPECT_EQ(count_of(a.get()), 1);
    EXPECT_TRUE(a->equals(b));
    EXPECT_FALSE(a->equals(other_result));
    EXPECT_FALSE(a->equals(other_texture));
    // Both are 3D textures with a float4 result, built by separate calls.
    EXPECT_TRUE(volume->equals(other_texture));
    EXPECT_FALSE(cube->equals(volume));
    EXPECT_FALSE(a->equals(f4));
}

// ---------------------------------------------------------------------------------------------
// The any and error types

TEST(Type_special, any_and_error)
{
    Held<Type_any> any(Type_any::get_instance());
    Held<Type_error> error(Type_error::get_instance());
    EXPECT_EQ(any->get_kind(), IType::KIND_ANY);
    EXPECT_EQ(error->get_kind(), IType::KIND_ERROR);
    EXPECT_TRUE(any->is_any());
    EXPECT_FALSE(any->is_error());
    EXPECT_TRUE(error->is_error());
    EXPECT_FALSE(error->is_any());
    EXPECT_STREQ(any->get_name(), "<Any>");
    EXPECT_STREQ(any->to_string(-1), "<Any>");
    EXPECT_STREQ(any->to_string(1), "\t<Any>");
    EXPECT_STREQ(error->get_name(), "<Error>");
    EXPECT_STREQ(error->to_string(-1), "<Error>");
    EXPECT_STREQ(error->to_string(2), "\t\t<Error>");
    EXPECT_EQ(any->size_of(), 4);
    EXPECT_EQ(any->alignment(), 4);
    EXPECT_EQ(error->size_of(), 0);
    EXPECT_EQ(error->alignment(), 1);
}

// Equality here means the same type, not compatibility: any does not match float, and error
// matches neither any nor float, whichever side is asked.
TEST(Type_special, equality)
{
    Held<Type_any> any(Type_any::get_instance());
    Held<Type_error> error(Type_error::get_instance());
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<Type_struct> s(Type_struct::get_instance("S"));
    // The alias factory gives the any type back, so build the alias chain over another type
    // of kind any: an alias of a struct is no any type.
    Held<IType> s_alias(Type_alias::get_instance(s, "T", 0));
    EXPECT_TRUE(any->equals(any));
    EXPECT_FALSE(any->equals(error));
    EXPECT_FALSE(any->equals(f));
    EXPECT_FALSE(any->equals(s_alias));
    EXPECT_TRUE(error->equals(error));
    EXPECT_FALSE(error->equals(any));
    EXPECT_FALSE(f->equals(error));
}

// An alias as another implementation of the interface could make it: the alias factory never
// makes one of the any type.
struct Foreign_alias : IType_alias {
    explicit Foreign_alias(IType* aliased) : aliased(aliased) {}
    // Reference counting is switched off, with a fixed count here and an empty release, so that
    // objects of this type can live on the stack and nothing will try to delete them.
    int reference() override { return 1; }
    void release() override {}
    Interface* get_interface(int) override { return nullptr; }
    Interface* get_interface_target() override { return this; }
    int get_kind() const override { return KIND_ALIAS; }
    // This and the two as_alias overloads are what let other code recognise the object as an alias
    // and reach the type behind it.
    bool is_alias() const override { return true; }
    IType_alias* as_alias() override { return this; }
    const IType_alias* as_alias() const override { return this; }
    IType* get_aliased_type() const override { return aliased; }
    unsigned get_type_modifiers() const override { return 0; }
    // Not counted, so the target must outlive the alias. It may be null, which gives a chain that
    // ends in nothing.
    IType* aliased;
};

// The any type looks through a whole chain of aliases before comparing: of_alias leads to of_any
// and from there to any. The error type does not, so even a direct alias of error is unequal to
// it.
TEST(Type_special, any_equals_aliases_of_itself)
{
    Held<Type_any> any(Type_any::get_instance());
    Held<Type_error> error(Type_error::get_instance());
    Foreign_alias of_any(any);
    Foreign_alias of_alias(&of_any);
    Foreign_alias of_error(error);
    // Both equals and skip_type_alias have to cope with a chain that ends in null, the first
    // answering false and the second returning null.
    Foreign_alias of_nothing(nullptr);
    EXPECT_TRUE(any->equals(&of_any));
    EXPECT_TRUE(any->equals(&of_alias));
    EXPECT_FALSE(any->equals(&of_error));
    EXPECT_FALSE(any->equals(&of_nothing));
    EXPECT_FALSE(error->equals(&of_error));
    EXPECT_EQ(skip_type_alias(static_cast<IType*>(&of_alias)), static_cast<IType*>(any.get()));
    EXPECT_EQ(skip_type_alias(static_cast<IType*>(&of_nothing)), nullptr);
}

// Two requests for the any type give one object with a count of 2.
TEST(Type_special, shared_instances)
{
    Held<Type_any> a(Type_any::get_instance());
    Held<Type_any> b(Type_any::get_instance());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(count_of(a.get()), 2);
    EXPECT_EQ(Type_any::m_instance, a.get());
    Held<Type_error> e(Type_error::get_instance());
    EXPECT_EQ(Type_error::m_instance, e.get());
    // The slot may be cleared only with the last reference, so both a and b have to let go before
    // the check below can hold.
    a.reset();
    b.reset();
    e.reset();
    EXPECT_EQ(Type_any::m_instance, nullptr);
    EXPECT_EQ(Type_error::m_instance, nullptr);
}

TEST(Type_special, skip_type_alias)
{
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<IType> a1(Type_alias::get_instance(f, "A", 0));
    // An alias of an alias, this time with modifiers. Skipping drops them along with the names and
    // has to go through both layers to reach float.
    Held<IType> a2(Type_alias::get_instance(a1, "B", 2));
    EXPECT_EQ(skip_type_alias(a2.get()), static_cast<IType*>(f.get()));
    // The same through a const pointer, starting one layer further in.
    EXPECT_EQ(skip_type_alias(static_cast<const IType*>(a1.get())), f.get());
    // A type that is no alias comes back unchanged, and null stays null, so callers need not check
    // before calling.
    EXPECT_EQ(skip_type_alias(static_cast<IType*>(f.get())), f.get());
    EXPECT_EQ(skip_type_alias(static_cast<IType*>(nullptr)), nullptr);
}

} // namespace
