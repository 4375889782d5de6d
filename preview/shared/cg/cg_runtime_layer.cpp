/*
 * Forwards the layer's calls to the Cg runtime, turning the untyped handles of the interface into
 * Cg's own types and back. Most methods are a single call; the ones with logic of their own choose
 * a program by stage, narrow double matrices and route errors. An error travels from the runtime
 * to trampoline, on to forward, and from there to the handler stored in the layer. The runtime
 * holds a pointer to the layer for this, so the destructor has to take it back.
 */
#include "preview/shared/cg/cg_runtime_layer.h"

#include "hwrender/cg/cg_runtime.h"

#include <vector>

namespace QV {
namespace VESKGUI {

namespace {

// These casts check nothing: a handle is a plain void pointer, so passing an effect where a
// context belongs compiles and hands the runtime the wrong object.
CGcontext ctx(void* p) { return static_cast<CGcontext>(p); }
CGeffect fx(void* p) { return static_cast<CGeffect>(p); }
CGparameter par(void* p) { return static_cast<CGparameter>(p); }

// Declared ahead of its body because the destructor compares the installed handler with its
// address.
void trampoline(CGcontext context, CGerror error, void* data);

} // namespace

// Takes the handler out of the runtime only while it still points at this layer. Left in place,
// the next error would reach a destroyed object; removed without the test, it would silence
// another layer that had installed itself since.
Cg_runtime_layer::~Cg_runtime_layer()
{
    void* data = nullptr;
    if (cgGetErrorHandler(&data) == trampoline && data == this)
        cgSetErrorHandler(nullptr, nullptr);
}

// The `data` that arrives here is the layer, as registered by set_error_handler; the owner's own
// pointer is put in its place before the handler is called.
void Cg_runtime_layer::forward(void* context, int error, void* data)
{
    Cg_runtime_layer* layer = static_cast<Cg_runtime_layer*>(data);
    if (layer->m_handler)
        layer->m_handler(context, error, layer->m_data);
}

namespace {
void trampoline(CGcontext context, CGerror error, void* data)
{
    Cg_runtime_layer::forward(context, static_cast<int>(error), data);
}
} // namespace

int Cg_runtime_layer::get_latest_profile(Program_kind kind) const
{
    // Any kind other than VERTEX asks for the fragment profile. The result is a Cg profile number,
    // which the inherited get_profile_string can name.
    return cgGLGetLatestProfile(kind == VERTEX ? CG_GL_VERTEX : CG_GL_FRAGMENT);
}

void Cg_runtime_layer::set_error_handler(Error_handler handler, void* data)
{
    m_handler = handler;
    m_data = data;
    // Registers the layer itself, not the owner's data, so that forward can find both fields. A
    // null handler clears the runtime's handler and its data together.
    cgSetErrorHandler(handler ? trampoline : nullptr, handler ? this : nullptr);
}

const char* Cg_runtime_layer::get_error_string(int error) const { return cgGetErrorString(static_cast<CGerror>(error)); }

const char* Cg_runtime_layer::get_last_listing(void* context) const { return cgGetLastListing(ctx(context)); }

// The null third argument means no extra compiler arguments. On failure the result is null, and
// the reason is in the context's last listing.
void* Cg_runtime_layer::create_effect(void* context, const char* source) { return cgCreateEffect(ctx(context), source, nullptr); }

Cg_layer::Context Cg_runtime_layer::create_context()
{
    CGcontext context = cgCreateContext();
    // The GL states have to be registered before an effect is created in the context, or
    // assignments such as VertexProgram in its passes would not be known.
    cgGLRegisterStates(context);
    cgGLSetManageTextureParameters(context, CG_TRUE);
    return context;
}

void Cg_runtime_layer::destroy_context(Context context) { cgDestroyContext(ctx(context)); }
void Cg_runtime_layer::destroy_effect(Effect effect) { cgDestroyEffect(fx(effect)); }
Cg_layer::Technique Cg_runtime_layer::get_first_technique(Effect effect) { return cgGetFirstTechnique(fx(effect)); }
bool Cg_runtime_layer::validate_technique(Technique technique)
{
    // The null test lets the result of get_first_technique be passed straight in: an effect
    // without techniques is simply not valid.
    return technique && cgValidateTechnique(static_cast<CGtechnique>(technique));
}
Cg_layer::Pass Cg_runtime_layer::get_first_pass(Technique technique) { return cgGetFirstPass(static_cast<CGtechnique>(technique)); }
Cg_layer::Pass Cg_runtime_layer::get_next_pass(Pass pass) { return cgGetNextPass(static_cast<CGpass>(pass)); }
void Cg_runtime_layer::set_pass_state(Pass pass) { cgSetPassState(static_cast<CGpass>(pass)); }
void Cg_runtime_layer::reset_pass_state(Pass pass) { cgResetPassState(static_cast<CGpass>(pass)); }

Cg_layer::Parameter Cg_runtime_layer::get_named_effect_parameter(Effect effect, const char* name)
{
    return cgGetNamedEffectParameter(fx(effect), name);
}
Cg_layer::Parameter Cg_runtime_layer::get_named_struct_parameter(Parameter parameter, const char* name)
{
    return cgGetNamedStructParameter(par(parameter), name);
}
Cg_layer::Parameter Cg_runtime_layer::get_array_parameter(Parameter array, int index)
{
    return cgGetArrayParameter(par(array), index);
}
void Cg_runtime_layer::set_array_size(Parameter array, int size) { cgSetArraySize(par(array), size); }
Cg_layer::Type Cg_runtime_layer::get_parameter_type(Parameter parameter) { return cgGetParameterType(par(parameter)); }
Cg_layer::Type Cg_runtime_layer::get_named_user_type(Effect effect, const char* name)
{
    return cgGetNamedUserType(fx(effect), name);
}
Cg_layer::Parameter Cg_runtime_layer::create_parameter(Context context, Type type)
{
    return cgCreateParameter(ctx(context), static_cast<CGtype>(type));
}
Cg_layer::Parameter Cg_runtime_layer::create_parameter_array(Context context, Type type, int count)
{
    return cgCreateParameterArray(ctx(context), static_cast<CGtype>(type), count);
}
void Cg_runtime_layer::connect_parameter(Parameter from, Parameter to) { cgConnectParameter(par(from), par(to)); }
void Cg_runtime_layer::destroy_parameter(Parameter parameter) { cgDestroyParameter(par(parameter)); }
bool Cg_runtime_layer::is_parameter(Parameter parameter) { return cgIsParameter(par(parameter)); }
int Cg_runtime_layer::get_num_connected_to_parameters(Parameter parameter)
{
    return cgGetNumConnectedToParameters(par(parameter));
}

void Cg_runtime_layer::set_parameter(Parameter parameter, int count, const float* values)
{
    cgSetParameterValuefr(par(parameter), count, values);
}
void Cg_runtime_layer::set_parameter(Parameter parameter, int count, const double* values)
{
    cgSetParameterValuedr(par(parameter), count, values);
}

void Cg_runtime_layer::set_matrix_parameter(Parameter parameter, Matrix_order order, int rows, int columns,
                                            const float* values)
{
    // The order says how `values` is laid out, and the count passed on is that of all elements: 3
    // rows by 4 columns hand over 12 floats.
    if (order == ROW_MAJOR)
        cgSetParameterValuefr(par(parameter), rows * columns, values);
    else
        cgSetParameterValuefc(par(parameter), rows * columns, values);
}

void Cg_runtime_layer::set_matrix_parameter(Parameter parameter, Matrix_order order, int rows, int columns,
                                            const double* values)
{
    // Copies the doubles into floats so that the float overload can do the work. A 4 by 4 matrix
    // copies 16 values; with zero rows or columns nothing is read from `values`.
    std::vector<float> f(values, values + (rows > 0 && columns > 0 ? rows * columns : 0));
    set_matrix_parameter(parameter, order, rows, columns, f.data());
}

void Cg_runtime_layer::set_texture_parameter(Parameter parameter, unsigned texture)
{
    cgGLSetTextureParameter(par(parameter), texture);
    cgGLSetupSampler(par(parameter), texture);
}

// Picks the program by the profile it was compiled for, not by its place in the pass: with
// FragmentProgram written first, index 0 still gives the vertex program. Any index other than 0
// asks for the fragment program, and the result is null when the pass has none for that stage.
Cg_layer::Program Cg_runtime_layer::get_pass_program(Pass pass, int index)
{
    const CGGLenum wanted = index == 0 ? CG_GL_VERTEX : CG_GL_FRAGMENT;
    for (CGstateassignment a = cgGetFirstStateAssignment(static_cast<CGpass>(pass)); a; a = cgGetNextStateAssignment(a))
        if (CGprogram program = cgGetProgramStateAssignmentValue(a)) {
            const CGprofile profile = cgGetProgramProfile(program);
            // Only these two profiles count as vertex; a program of any other profile is taken as
            // a fragment program.
            const bool vertex = profile == CG_PROFILE_VP40 || profile == CG_PROFILE_GLSLV;
            if ((wanted == CG_GL_VERTEX) == vertex)
                return program;
        }
    return nullptr;
}

const char* Cg_runtime_layer::get_compiled_program_text(Program program)
{
    return cgGetProgramString(static_cast<CGprogram>(program), CG_COMPILED_PROGRAM);
}

// The caller owns the layer and deletes it through the base class, whose virtual destructor lets
// the derived one release the error handler.
std::unique_ptr<Cg_layer> make_cg_layer() { return std::unique_ptr<Cg_layer>(new Cg_runtime_layer); }

} // namespace VESKGUI
} // namespace QV
