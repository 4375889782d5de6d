// The objects behind the runtime's handles. Shared by the runtime's sources and its tests.
#ifndef HWRENDER_CG_CG_RUNTIME_IMP_H
#define HWRENDER_CG_CG_RUNTIME_IMP_H

#include "hwrender/cg/cg_fx_parse.h"
#include "hwrender/cg/cg_runtime.h"
#include "hwrender/cg/cg_translate.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
class Ogl_extensions;
}
} // namespace QV

struct Cg_rt_annotation {
    std::string name;
    CGtype type = CG_UNKNOWN_TYPE;
    std::string string_value;
    std::vector<float> values;
    Cg_rt_annotation* next = nullptr;
};

struct Cg_rt_parameter {
    Cg_rt_context* context = nullptr;
    Cg_rt_effect* effect = nullptr;
    Cg_rt_program* program = nullptr;
    std::string name; // full name: "s.member", "a[2]"
    std::string semantic;
    CGtype type = CG_UNKNOWN_TYPE;       // CG_ARRAY, CG_STRUCT or the value type
    CGtype named_type = CG_UNKNOWN_TYPE; // the user type of a struct, else the type
    CGtype element_type = CG_UNKNOWN_TYPE;
    CGparameterclass cls = CG_PARAMETERCLASS_UNKNOWN;
    int rows = 0;
    int columns = 0;
    std::vector<std::unique_ptr<Cg_rt_parameter>> children; // members or elements
    std::vector<float> value;                               // rows * columns, row by row
    unsigned texture = 0;
    std::vector<QV::CGRT::Fx_state> sampler_states;
    std::vector<std::unique_ptr<Cg_rt_annotation>> annotations;
    Cg_rt_parameter* next = nullptr;
    Cg_rt_parameter* source = nullptr;
    std::vector<Cg_rt_parameter*> connected_to;
    bool literal = false;
    bool texture_enabled = false;
    // Advances with every new value, so that programs send only what changed.
    unsigned version = 1;

    Cg_rt_parameter() = default;
    Cg_rt_parameter(const Cg_rt_parameter&) = delete;
    Cg_rt_parameter& operator=(const Cg_rt_parameter&) = delete;
    // Whichever of a connected pair goes first, the other is left holding nothing of it.
    ~Cg_rt_parameter();
};

struct Cg_rt_state {
    std::string name;
    CGtype type = CG_UNKNOWN_TYPE;
    Cg_rt_state* next = nullptr;
};

struct Cg_rt_program {
    Cg_rt_context* context = nullptr;
    Cg_rt_effect* effect = nullptr;
    CGprofile profile = CG_PROFILE_UNKNOWN;
    QV::CGRT::Stage stage = QV::CGRT::Stage::VERTEX;
    std::string entry;
    std::string source;
    std::vector<std::string> args;
    QV::CGRT::Translated translated;
    bool translated_once = false;
    bool compiled = false;
    // The globals the interface rewrite declared for the instances connected when the program
    // was translated, and those instances.
    std::vector<std::pair<std::string, Cg_rt_parameter*>> instances;
    // Translations by the digest of the input they were made from, for programs with
    // interfaces.
    std::map<QV::CGRT::Input_digest, QV::CGRT::Translated> translations;
    std::vector<std::unique_ptr<Cg_rt_parameter>> parameters;
};

// One render-state call, read from its assignment's value when the pass is linked.
struct Cg_rt_gl_call {
    enum Kind { NONE, ENABLE, DEPTH_MASK, BLEND_FUNC, DEPTH_FUNC, CULL_FACE, COLOR_MASK };
    Kind kind = NONE;
    unsigned a = 0;
    unsigned b = 0;
    bool mask[4] = {true, true, true, true};
};

struct Cg_rt_state_assignment {
    Cg_rt_pass* pass = nullptr;
    Cg_rt_gl_call call;
    Cg_rt_state* state = nullptr;
    std::string value;
    int index = -1;
    Cg_rt_program* program = nullptr;
    Cg_rt_state_assignment* next = nullptr;
};

struct Cg_rt_uniform_slot {
    int location = -1;
    unsigned gl_type = 0;
    int size = 1;
    Cg_rt_parameter* parameter = nullptr;
    int unit = -1; // texture unit of a sampler
    // What the program holds: the value of this parameter at this version.
    const Cg_rt_parameter* sent_from = nullptr;
    unsigned sent_version = 0;
};

struct Cg_rt_pass {
    Cg_rt_technique* technique = nullptr;
    std::string name;
    std::vector<std::unique_ptr<Cg_rt_annotation>> annotations;
    std::vector<std::unique_ptr<Cg_rt_state_assignment>> assignments;
    Cg_rt_pass* next = nullptr;
    unsigned gl_program = 0;
    std::vector<unsigned> gl_shaders;
    std::vector<Cg_rt_uniform_slot> slots;
    bool states_pushed = false;
    bool linked = false;
    unsigned attrib_mask = 0;
};

struct Cg_rt_technique {
    Cg_rt_effect* effect = nullptr;
    std::string name;
    std::vector<std::unique_ptr<Cg_rt_annotation>> annotations;
    std::vector<std::unique_ptr<Cg_rt_pass>> passes;
    Cg_rt_technique* next = nullptr;
    bool validated = false;
};

struct Cg_rt_effect {
    Cg_rt_context* context = nullptr;
    QV::CGRT::Fx_source fx;
    std::vector<std::unique_ptr<Cg_rt_parameter>> parameters;
    std::vector<std::unique_ptr<Cg_rt_technique>> techniques;
    std::vector<std::unique_ptr<Cg_rt_program>> programs;
    // User types are numbered per context from here, so that a type names one struct of one
    // effect.
    int first_user_type = CG_FIRST_USER_TYPE;
    // The parameters of interface types (or arrays of them), and the instances connected to
    // them when the programs were translated (see interface_key).
    std::vector<Cg_rt_parameter*> interface_parameters;
    std::vector<std::uintptr_t> interface_set;
    std::vector<std::uintptr_t> interface_scratch;
    // The connection changes counted when interface_set was last compared.
    unsigned long interface_checked = 0;
};

struct Cg_rt_context {
    std::unique_ptr<QV::OPENGL::Ogl_extensions> gl; // null without a current OpenGL context
    std::vector<std::unique_ptr<Cg_rt_effect>> effects;
    std::vector<std::unique_ptr<Cg_rt_program>> programs;
    std::vector<std::unique_ptr<Cg_rt_parameter>> shared;
    std::vector<std::unique_ptr<Cg_rt_state>> states;
    std::string last_listing;
    CGenum compile_mode = CG_COMPILE_IMMEDIATE;
    int next_user_type = CG_FIRST_USER_TYPE;
    bool manage_textures = true;
};

namespace QV {
namespace CGRT {
// The Cg type of a type word ("float4", "sampler2D", ...), CG_UNKNOWN_TYPE for none.
CGtype type_of_word(const std::string& word);
// How many programs the runtime has translated through glslang and spirv-cross so far.
unsigned long translations_made();
} // namespace CGRT
} // namespace QV

#endif
