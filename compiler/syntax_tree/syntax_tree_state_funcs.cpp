// The declarations every unit's environment begins with: the state functions under "$" and
// their name, the methods of the built-in classes under "class::method", and the lookups of
// the texture-sampler classes.
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

namespace {

// Parameters are written "type name" or "mode type name", separated by ", ".
struct Row {
    // "$trace" for a state function, "Class::method" for a method. Several rows may carry the same
    // name; each is then declared as a separate overload.
    const char* name;
    // A type name that build_env_state_funcs() resolves through add_inst_type(), as it does the
    // types in the parameter text.
    const char* result;
    // An empty string gives no parameters. Where the text is split over adjacent literals, the ",
    // " has to stay at the join, or two parameters would run into one item.
    const char* parameters;
    // Stored in the declaration's m_variadic when it is not 0; a 0 leaves the declaration as it
    // was made.
    int variadic;
    // Ends up as the KIND_VERSION bit of the declaration, by way of handle_version_flags().
    bool deprecated;
};

// parsed_rows() reads this table in order, and build_env_state_funcs() pairs row k with parsed
// list k, so the order of rows is also the order of declaration. "$direct_light" has eight rows
// that differ only in their parameters.
const Row state_functions[] = {
    {"$get_texture_component", "float", "int x, int y", 0, false},
    {"$get_texture_dimension", "int", "int dimension", 0, false},
    {"$is_ray_dispersal_group", "bool", "String group", 0, false},
    {"$is_ray_history_group", "bool", "String history", 0, false},
    {"$trace", "bool",
     "Ray ray, Ray ray_dx, Ray ray_dy, Trace_options options, String gather_output, "
     "out <Any> result",
     2, false},
    {"$trace_immediate", "bool",
     "Ray ray, Ray ray_dx, Ray ray_dy, Trace_options options, String gather_output, "
     "out <Any> result",
     2, false},
    {"$shadowing", "Spectrum", "", 0, false},
    {"$get_trace_depth", "int", "String ray_type", 0, false},
    {"$occlusion", "float", "Occlusion_options options", 0, false},
    {"$exists_scene_data", "bool", "String name", 0, false},
    {"$scene_data", "<Any>", "String name", -1, false},
    {"$get_scene_data", "bool", "String name", -1, false},
    {"$direct_light", "void", "out Spectrum result", 0, false},
    {"$direct_light", "void", "String type, out Spectrum result", 0, false},
    {"$direct_light", "void", "String type, out Spectrum result1, out Spectrum result2", 0, false},
    {"$direct_light", "void",
     "out Spectrum diffuse_result, out Spectrum specular_result, out Spectrum glossy_result", 0,
     false},
    {"$direct_light", "void", "Light_iterator light, out Spectrum result", 0, false},
    {"$direct_light", "void", "Light_iterator light, String type, out Spectrum result", 0, false},
    {"$direct_light", "void",
     "Light_iterator light, String type, out Spectrum result1, out Spectrum result2", 0, false},
    {"$direct_light", "void",
     "Light_iterator light, out Spectrum diffuse_result, out Spectrum specular_result, "
     "out Spectrum glossy_result",
     0, false},
    {"$indirect_light", "void", "out Spectrum result", 0, false},
    {"$indirect_light", "void", "String type, out Spectrum result", 0, false},
    {"$indirect_light", "void", "String type, out Spectrum result1, out Spectrum result2", 0,
     false},
    {"$indirect_light", "void",
     "out Spectrum diffuse_result, out Spectrum specular_result, out Spectrum glossy_result", 0,
     false},
    {"$irradiance", "Spectrum", "Irradiance_options options", 0, false},
    {"$get_shader_parameter", "bool", "String parameter_name, out <Any> value", 0, false},
    {"$error", "void", "String format", -1, false},
    {"$warning", "void", "String format", -1, false},
    {"$info", "void", "String format", -1, false},
    {"$progress", "void", "String format", -1, false},
    {"$get_transform", "float4x4", "String from, String to", 0, false},
    {"$transform_point", "float3", "String from, String to, float3 pt", 0, false},
    {"$transform_vector", "float3", "String from, String to, float3 v", 0, false},
    {"$transform_normal", "float3", "String from, String to, float3 v", 0, false},
    {"$reflect_environment", "Color", "", 0, false},
    {"$refract_environment", "Color", "", 0, false},
    {"$trace_environment", "Color", "Ray ray", 0, false},
    {"$trace_environment", "Color", "Ray ray, Ray ray_dx, Ray ray_dy", 0, false},
    {"$trace_environment", "Color",
     "Ray ray, Ray ray_dx, Ray ray_dy, String gather_output, out <Any> result", 2, false},
    {"$get_ray_data", "bool", "String name, out <Any> value", 0, false},
    {"$clear_ray_data", "void", "String name", 0, false},
    {"$clear_ray_data", "void", "", 0, false},
};

// The object a method is called on is not written in the parameter text: parsed_rows() derives it
// from the part of the name before "::". A name in this table therefore needs a "::"; without one
// the whole name would be taken as the type of the object.
const Row methods[] = {
    {"Particle_map_options::set_maximum_distance", "void", "float max_distance", 0, false},
    {"Particle_map_options::set_maximum_angle", "void", "float maximum_angle", 0, false},
    {"Particle_map_options::set_maximum_points", "void", "int max_points", 0, false},
    {"Particle_map_options::set_search_volume", "void", "float3 min, float3 max", 0, false},
    {"Particle_map_options::set_search_volume", "void", "float4 min, float4 max", 0, false},
    {"Particle_map::lookup", "bool",
     "Particle_map_options options, float3 position, String name, out <Any> value", 2, false},
    {"Particle_map::lookup", "bool",
     "Particle_map_options options, float4 position, String name, out <Any> value", 2, false},
    {"Particle_map::lookup", "bool",
     "Particle_map_options options, float3 position, float3 direction, String name, "
     "out <Any> value",
     2, false},
    {"Particle_map::lookup", "bool",
     "Particle_map_options options, float4 position, float3 direction, String name, "
     "out <Any> value",
     2, false},
    {"Particle_map::search", "void", "Particle_map_options options, float3 position", -1, false},
    {"Particle_map::search", "void", "Particle_map_options options, float4 position", -1, false},
    {"Particle_map::search", "void",
     "Particle_map_options options, float3 position, float3 direction", -1, false},
    {"Particle_map::search", "void",
     "Particle_map_options options, float4 position, float3 direction", -1, false},
    {"Light_profile::lookup", "Spectrum", "", 0, false},
    {"Light_profile::lookup", "Spectrum", "float phi, float theta", 0, false},
    {"Light_profile::lookup", "Spectrum", "String name", 0, true},
    {"Light_profile::lookup", "Spectrum", "float phi, float theta, String name", 0, true},
    {"Trace_options::set_near", "void", "float near", 0, false},
    {"Trace_options::set_far", "void", "float far", 0, false},
    {"Trace_options::set_ray_type", "void", "String ray_type", 0, false},
    {"Trace_options::set_ray_dispersal_group", "void", "String ray_group", 0, false},
    {"Trace_options::set_importance", "void", "Color importance", 0, false},
    {"Trace_options::set_importance", "void", "Spectrum importance", 0, false},
    {"Trace_options::set_importance", "void", "float importance", 0, true},
    {"Trace_options::enable_environment", "void", "bool enabled", 0, false},
    {"Trace_options::set_data", "void", "String name, <Any> value", 0, false},
    {"Trace_options::set_ray_data", "void", "String name, <Any> value", 0, true},
    {"Occlusion_options::set_near", "void", "float near", 0, false},
    {"Occlusion_options::set_far", "void", "float far", 0, false},
    {"Occlusion_options::set_cone", "void", "float3 axis, float angle", 0, false},
    {"Occlusion_options::set_cone", "void", "float3 axis, float angle, float angle_exp", 0, false},
    {"Occlusion_options::set_importance", "void", "Color importance", 0, false},
    {"Occlusion_options::set_importance", "void", "Spectrum importance", 0, false},
    {"Occlusion_options::set_importance", "void", "float importance", 0, true},
    {"Light_iterator_options::set_shadows", "void", "bool on_off", 0, false},
    {"Light_iterator_options::set_cone", "void", "float3 axis, float angle", 0, false},
    {"Light_iterator_options::set_categories", "void", "String category", -1, false},
    {"Irradiance_options::set_near", "void", "float near", 0, false},
    {"Irradiance_options::set_far", "void", "float far", 0, false},
    {"Irradiance_options::set_cone", "void", "float3 dir, float angle", 0, false},
    {"Irradiance_options::set_cone", "void", "float3 dir, float angle, float angle_exp", 0, false},
    {"Irradiance_options::set_importance", "void", "Color importance", 0, false},
    {"Irradiance_options::set_importance", "void", "Spectrum importance", 0, false},
    {"Irradiance_options::set_importance", "void", "float importance", 0, true},
    {"Light_iterator::get_light_parameter", "bool", "String parameter_name, inout <Any> value", 0,
     false},
    {"Light_iterator::get_shader_parameter", "bool", "String name, out <Any> value", 0, true},
    {"Sample_iterator::sample", "double", "", 0, false},
    {"Sample_iterator::sample2", "double2", "", 0, false},
    {"Sample_iterator::sample3", "double3", "", 0, false},
    {"Sample_iterator::sample4", "double4", "", 0, false},
    {"Shader::call", "bool", "String parameter_inout, String parameter_name, out <Any> value", 3,
     false},
};

// One item of a parameter list after parsing; the sampler lookups in build_env_state_funcs() fill
// it by hand.
struct Parameter {
    std::string type;
    std::string name;
    // KIND_MODE_IN, KIND_MODE_OUT or both, in the form in which they are ORed into
    // Declaration::m_kind.
    unsigned modes;
};

// Cuts the list at ", " and each item at its spaces. For "float phi, float theta" the first item
// spans 0 to 9 and gives type "float" and name "phi"; the next starts at 11 and runs to the end of
// the text at 22. An empty text never enters the loop and returns an empty vector.
std::vector<Parameter> parse_parameters(const char* text)
{
    std::vector<Parameter> parameters;
    std::string list = text;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(", ", start);
        // The last item has no separator behind it, so it ends where the list ends.
        if (end == std::string::npos)
            end = list.size();
        std::vector<std::string> words;
        size_t at = start;
        while (at < end) {
            size_t space = list.find(' ', at);
            // The next space may lie beyond this item. In "int x, int y" the search from "x" at 4
            // finds the space at 6, past the item's end at 5; without the clamp the word would
            // become "x,".
            if (space == std::string::npos || space > end)
                space = end;
            words.push_back(list.substr(at, space - at));
            // After the last word this puts at one past end, which stops the inner loop.
            at = space + 1;
        }
        // An item of two words carries no mode and is an input.
        Parameter parameter{"", "", Declaration::KIND_MODE_IN};
        // With three words the first is the mode. "out" sets the output bit alone, while another
        // word, in these tables "inout", sets both bits. Removing it leaves type and name, so the
        // check below serves both forms.
        if (words.size() == 3) {
            parameter.modes = words[0] == "out" ? Declaration::KIND_MODE_OUT
                                                : Declaration::KIND_MODE_IN |
                                                      Declaration::KIND_MODE_OUT;
            words.erase(words.begin());
        }
        // An item with one word, or with more than three, fails this check and is dropped without
        // a message, so a misspelt row yields a shorter parameter list.
        if (words.size() == 2) {
            parameter.type = words[0];
            parameter.name = words[1];
            parameters.push_back(parameter);
        }
        // Steps over the two characters of ", ". After the last item start becomes the list's size
        // plus 2, which ends the loop.
        start = end + 2;
    }
    return parameters;
}

// The parameters of every state function and method row, read once for the process: every
// unit's environment declares them all, and reading the lists again was a fifth of that.
// A method's first parameter is the object it is called on.
struct Parsed_rows {
    // Entry k holds the parameters of row k of the table of the same name.
    std::vector<std::vector<Parameter>> state_functions;
    // Entry k belongs to row k of the methods table and has "self" in front of the parameters
    // written there.
    std::vector<std::vector<Parameter>> methods;
};

// The local static is filled by the first call, and C++ makes concurrent first callers wait until
// it is complete. Later calls return the same constant object, which units share and must not try
// to change.
const Parsed_rows& parsed_rows()
{
    static const Parsed_rows rows = [] {
        Parsed_rows parsed;
        // One list is pushed for every row, even when it is empty; skipping one would shift the
        // later lists against their rows.
        for (const Row& row : state_functions)
            parsed.state_functions.push_back(parse_parameters(row.parameters));
        for (const Row& row : methods) {
            const std::string name = row.name;
            std::vector<Parameter> parameters = parse_parameters(row.parameters);
            // "Trace_options::set_near" has its "::" at 13, so the type is "Trace_options" and the
            // list becomes self, near. The insertion goes to the front because the object counts
            // as the first parameter.
            parameters.insert(parameters.begin(),
                              Parameter{name.substr(0, name.find("::")), "self",
                                        Declaration::KIND_MODE_IN});
            parsed.methods.push_back(std::move(parameters));
        }
        return parsed;
    }();
    return rows;
}

} // namespace

// Either of the two lowest bits marks the declaration, and higher bits are ignored: flags of 1 or
// 2 set KIND_VERSION, flags of 4 do not. A null declaration is accepted, so callers can pass on
// the result of a declare call unchecked.
void Compilation_unit::handle_version_flags(Declaration* declaration, int version_flags)
{
    if (declaration && (version_flags & 0x3))
        declaration->m_kind |= Declaration::KIND_VERSION;
}

// Registers the any type, then enters the state functions, the methods and the sampler lookups, in
// that order, all through the local enter. The instance type list grows on the way, as each result
// and parameter type is looked up by name.
void Compilation_unit::build_env_state_funcs()
{
    VSDK::Type_any* any = VSDK::Type_any::get_instance();
    // The lookup by name keeps the type from being added a second time if the list already holds
    // it.
    if (m_instance_types.lookup_index(any->get_name()) < 0)
        m_instance_types.add(any);
    // Gives back the reference obtained from get_instance(); the pointer is not used after this.
    any->release();

    // Turns a type name into an entry of m_instance_types. A negative index becomes a null type
    // instead of being used to index the list, and that null goes on to the declare calls.
    auto type_of = [this](const std::string& name) -> VSDK::IType* {
        const int index = add_inst_type(name.c_str());
        return index >= 0 ? m_instance_types.get(index) : nullptr;
    };
    // Makes one complete declaration: the function or method itself, its parameters in a scope of
    // their own, then the variadic value and the version mark. The parameter list must already
    // contain "self" for a method, since nothing is added here.
    auto enter = [&](const std::string& name, const char* result,
                     const std::vector<Parameter>& parameters, int variadic, bool deprecated,
                     bool method) {
        Declaration* declaration = method ? declare_method(type_of(result), name.c_str())
                                          : declare_function(type_of(result), name.c_str());
        // The scope is opened after the function is declared, so the function's name goes into the
        // enclosing scope and only its parameters go into the new one. Names such as "self" and
        // "options" recur in many rows and are kept apart this way. Each push needs the pop below.
        push_scope(nullptr);
        for (const Parameter& parameter : parameters) {
            Declaration* declared =
                declare_parameter(type_of(parameter.type), parameter.name.c_str());
            // The mode bits are ORed in, so whatever kind bits declare_parameter() has set are
            // kept.
            if (declared)
                declared->m_kind |= parameter.modes;
        }
        if (declaration && variadic)
            declaration->m_variadic = variadic;
        pop_scope();
        // The flag is passed as 1 or 0, and 1 lies within the bits that handle_version_flags()
        // tests.
        handle_version_flags(declaration, deprecated ? 1 : 0);
    };

    const Parsed_rows& parsed = parsed_rows();
    // The index is shared by the parsed lists and the table, which have equal length because
    // parsed_rows() pushes one list per row.
    for (size_t k = 0; k < parsed.state_functions.size(); ++k) {
        const Row& row = state_functions[k];
        enter(row.name, row.result, parsed.state_functions[k], row.variadic, row.deprecated,
              false);
    }
    for (size_t k = 0; k < parsed.methods.size(); ++k) {
        const Row& row = methods[k];
        enter(row.name, row.result, parsed.methods[k], row.variadic, row.deprecated, true);
    }

    // The coordinate type serves the two derivatives as well: a "2D" lookup takes float2 st,
    // float2 dst_dx and float2 dst_dy. "CUBE" is addressed with a float3, like "3D".
    const struct {
        const char* dimension;
        const char* coordinate;
        const char* name;
        const char* dx;
        const char* dy;
    } dimensions[] = {{"1D", "float", "s", "ds_dx", "ds_dy"},
                      {"2D", "float2", "st", "dst_dx", "dst_dy"},
                      {"3D", "float3", "st", "dst_dx", "dst_dy"},
                      {"CUBE", "float3", "st", "dst_dx", "dst_dy"}};
    // The kind is the spelling used in the class name and the result is the type returned. They
    // differ only for the last two: "Texture2D_sampler_color" returns "Color" and
    // "Texture2D_sampler_spectrum" returns "Spectrum".
    const struct {
        const char* kind;
        const char* result;
    } kinds[] = {{"float", "float"},     {"float2", "float2"},   {"float3", "float3"},
                 {"float4", "float4"},   {"double", "double"},   {"double2", "double2"},
                 {"double3", "double3"}, {"double4", "double4"}, {"half", "half"},
                 {"half2", "half2"},     {"half3", "half3"},     {"half4", "half4"},
                 {"color", "Color"},     {"spectrum", "Spectrum"}};
    // The longest name formed below, "TextureCUBE_sampler_spectrum", has 28 characters; snprintf
    // would cut a longer one at the buffer's size.
    char sampler[64];
    // Four dimensions times fourteen kinds make 56 sampler classes, and with two overloads each
    // this adds 112 declarations.
    for (const auto& d : dimensions)
        for (const auto& k : kinds) {
            std::snprintf(sampler, sizeof sampler, "Texture%s_sampler_%s", d.dimension, k.kind);
            const std::string name = std::string(sampler) + "::lookup";
            // These methods do not pass through parsed_rows(), so the object parameter is built
            // here, with the sampler class as its type.
            const Parameter self{sampler, "self", Declaration::KIND_MODE_IN};
            const Parameter coordinate{d.coordinate, d.name, Declaration::KIND_MODE_IN};
            // The plain lookup with the coordinate only. For "3D" and "half2" it declares
            // Texture3D_sampler_half2::lookup with self and float3 st, returning half2.
            enter(name, k.result, {self, coordinate}, 0, false, true);
            // The overload with derivatives repeats the first two parameters and adds dx and dy,
            // so the number of arguments tells the two apart.
            enter(name, k.result,
                  {self, coordinate, Parameter{d.coordinate, d.dx, Declaration::KIND_MODE_IN},
                   Parameter{d.coordinate, d.dy, Declaration::KIND_MODE_IN}},
                  0, false, true);
        }
}

} // namespace SYNTAX_TREE
} // namespace QV
