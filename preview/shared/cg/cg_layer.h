// The Cg runtime as the editor meets it on a system without NVIDIA's Cg: the profile queries
// answer "unknown", effects are never created, and the error handler an owner installs is
// called once with a text that says why. The graphics check reads the profiles from it, the
// drawing surface installs its handler on it, and the preview chooses its shading back end
// through it. The preview's "CgFX" back end also reaches contexts, effects, techniques,
// passes and effect parameters through it; here those calls find nothing and set nothing.
#ifndef PREVIEW_SHARED_CG_CG_LAYER_H
#define PREVIEW_SHARED_CG_CG_LAYER_H

#include <string>

namespace QV {
namespace VESKGUI {

class Cg_layer {
public:
    // Cg's published profile numbers.
    enum Profile {
        PROFILE_UNKNOWN = 6145, PROFILE_VP20 = 6146, PROFILE_FP20 = 6147, PROFILE_VP30 = 6148,
        PROFILE_FP30 = 6149, PROFILE_ARBVP1 = 6150, PROFILE_FP40 = 6151, PROFILE_ARBFP1 = 7000,
        PROFILE_VP40 = 7001, PROFILE_GLSLV = 7007, PROFILE_GLSLF = 7008, PROFILE_GLSLC = 7009
    };
    enum Program_kind { VERTEX = 0, FRAGMENT = 1 };
    enum Error { NO_ERROR = 0, RUNTIME_NOT_AVAILABLE = 1 };
    typedef void (*Error_handler)(void* context, int error, void* data);

    Cg_layer() = default;
    virtual ~Cg_layer() = default;
    Cg_layer(const Cg_layer&) = delete;
    Cg_layer& operator=(const Cg_layer&) = delete;

    // Whether effects can be made at all.
    virtual bool is_available() const { return false; }
    virtual int get_latest_profile(Program_kind kind) const;
    // The profile's name; null for a number that names none.
    virtual const char* get_profile_string(int profile) const;
    // Installs the handler; the first handler is told at once that there is no runtime.
    virtual void set_error_handler(Error_handler handler, void* data);
    virtual const char* get_error_string(int error) const;
    // The compiler listing of the latest effect of a context; null when there is none.
    virtual const char* get_last_listing(void* context) const;
    // An effect from source; never one here (the handler heard why when it was installed).
    virtual void* create_effect(void* context, const char* source);

    // Handles of the runtime's objects, null for none; a type is a Cg type number, 0 for none.
    typedef void* Context;
    typedef void* Effect;
    typedef void* Technique;
    typedef void* Pass;
    typedef void* Parameter;
    typedef int Type;
    // Cg's numbers of the sampler types.
    enum Sampler_type { SAMPLER1D = 1065, SAMPLER2D = 1066, SAMPLER3D = 1067, SAMPLERRECT = 1068, SAMPLERCUBE = 1069 };
    enum Matrix_order { ROW_MAJOR = 0, COLUMN_MAJOR = 1 };

    // A context with the GL state assignments registered and texture parameters bound and
    // unbound by the runtime as passes are set and reset.
    virtual Context create_context() { return nullptr; }
    // Destroys every effect and parameter made in it too.
    virtual void destroy_context(Context) {}
    virtual void destroy_effect(Effect) {}
    virtual Technique get_first_technique(Effect) { return nullptr; }
    virtual bool validate_technique(Technique) { return false; }
    virtual Pass get_first_pass(Technique) { return nullptr; }
    virtual Pass get_next_pass(Pass) { return nullptr; }
    virtual void set_pass_state(Pass) {}
    virtual void reset_pass_state(Pass) {}

    virtual Parameter get_named_effect_parameter(Effect, const char*) { return nullptr; }
    virtual Parameter get_named_struct_parameter(Parameter, const char*) { return nullptr; }
    virtual Parameter get_array_parameter(Parameter, int) { return nullptr; }
    virtual void set_array_size(Parameter, int) {}
    virtual Type get_parameter_type(Parameter) { return 0; }
    virtual Type get_named_user_type(Effect, const char*) { return 0; }
    // A shared parameter of the type, or an array of `count` of them, owned by the caller.
    virtual Parameter create_parameter(Context, Type) { return nullptr; }
    virtual Parameter create_parameter_array(Context, Type, int) { return nullptr; }
    // `to` takes its value from `from` from now on.
    virtual void connect_parameter(Parameter, Parameter) {}
    virtual void destroy_parameter(Parameter) {}
    virtual bool is_parameter(Parameter) { return false; }
    virtual int get_num_connected_to_parameters(Parameter) { return 0; }

    // One to four values of a float or a double parameter.
    virtual void set_parameter(Parameter, int, const float*) {}
    virtual void set_parameter(Parameter, int, const double*) {}
    // A 4 by 4 (or smaller) matrix, `rows` by `columns` values in the given order.
    virtual void set_matrix_parameter(Parameter, Matrix_order, int, int, const float*) {}
    virtual void set_matrix_parameter(Parameter, Matrix_order, int, int, const double*) {}
    // Binds the GL texture to the sampler parameter and sets the sampler's state up.
    virtual void set_texture_parameter(Parameter, unsigned) {}

    // The programs of a pass, in its order (vertex, then fragment), and their compiled text.
    typedef void* Program;
    virtual Program get_pass_program(Pass, int) { return nullptr; }
    virtual const char* get_compiled_program_text(Program) { return nullptr; }

    static const char* not_available_text();

private:
    Error_handler m_handler = nullptr;
    void* m_data = nullptr;
    bool m_told = false;
};

// The shading back end the preview activates shaders with: "CgFX" becomes "GLSL" when the
// layer cannot make effects, with a logged warning; every other name stays.
std::string choose_preview_backend(const std::string& requested, const Cg_layer& cg);

} // namespace VESKGUI
} // namespace QV

#endif
