// The effect-level reading of a CgFX text: parameters with their semantics, annotations,
// default values and sampler states; techniques with their passes and state assignments. What
// remains, with every effect-only piece blanked out in place (so lines keep their numbers), is
// the HLSL that the programs of the passes are compiled from.
#ifndef HWRENDER_CG_CG_FX_PARSE_H
#define HWRENDER_CG_CG_FX_PARSE_H

#include <string>
#include <vector>

namespace QV {
namespace CGRT {

struct Fx_annotation {
    std::string type;  // as written: "string", "float", "int", "bool", ...
    std::string name;
    std::string value; // the text of the value; a string without its quotes
    bool is_string = false;
};

struct Fx_state {
    std::string name;  // "VertexProgram", "DepthTestEnable", ...
    int index = -1;    // a "[n]" after the name, else -1
    std::string value; // the value text
    int line = 0;
    // For "compile profile entry(args)":
    bool is_compile = false;
    std::string profile;
    std::string entry;
    std::vector<std::string> args;
};

struct Fx_pass {
    std::string name; // empty when the pass has none
    std::vector<Fx_annotation> annotations;
    std::vector<Fx_state> states;
};

struct Fx_technique {
    std::string name;
    std::vector<Fx_annotation> annotations;
    std::vector<Fx_pass> passes;
    int line = 0;
};

struct Fx_parameter {
    std::string type;     // the type word: "float4", "sampler2D", a struct's name, ...
    std::string name;
    std::string semantic; // empty when none
    int array_size = 0;   // 0 when not an array
    bool unsized = false; // an interface or sampler array sized by cgSetArraySize ("ILight lights[];")
    std::vector<Fx_annotation> annotations;
    std::vector<Fx_state> sampler_states; // of a "sampler_state { ... }" initialiser
    std::vector<double> defaults;         // the numbers of the initialiser, in order
    std::string string_value;             // the initialiser of a string parameter
    int line = 0;
    size_t begin = 0; // the declaration in the text, up to and with its ';'
    size_t end = 0;
};

struct Fx_struct_member {
    std::string type;
    std::string name;
    int array_size = 0;
};

struct Fx_struct {
    std::string name;
    std::vector<Fx_struct_member> members;
    bool is_interface = false; // an interface: methods only, no members
    std::string implements;    // the interface a user type implements, if any
};

struct Fx_error {
    int line = 0;
    std::string message;
};

struct Fx_source {
    std::string hlsl; // the text with every effect-only piece blanked, same lines
    std::vector<Fx_parameter> parameters;
    std::vector<Fx_struct> structs;
    std::vector<Fx_technique> techniques;
    std::vector<Fx_error> errors; // empty when the effect was read
};

// Reads any text; a text that is no effect gives errors and no techniques.
Fx_source parse_effect(const std::string& text);

// "(line) : error C0000: message" lines, one per error, as compiler listings write them.
std::string format_listing(const std::vector<Fx_error>& errors);

} // namespace CGRT
} // namespace QV

#endif
