// The editor's Cg layer over our own Cg runtime: profiles, contexts, effects, techniques,
// passes and parameters are real, effects are drawn in the current OpenGL context, and the
// installed handler hears the runtime's errors.
#ifndef PREVIEW_SHARED_CG_CG_RUNTIME_LAYER_H
#define PREVIEW_SHARED_CG_CG_RUNTIME_LAYER_H

#include "preview/shared/cg/cg_layer.h"

#include <memory>

namespace QV {
namespace VESKGUI {

class Cg_runtime_layer : public Cg_layer {
public:
    Cg_runtime_layer() = default;
    ~Cg_runtime_layer() override;

    bool is_available() const override { return true; }
    int get_latest_profile(Program_kind kind) const override;
    void set_error_handler(Error_handler handler, void* data) override;
    const char* get_error_string(int error) const override;
    const char* get_last_listing(void* context) const override;
    void* create_effect(void* context, const char* source) override;

    Context create_context() override;
    void destroy_context(Context context) override;
    void destroy_effect(Effect effect) override;
    Technique get_first_technique(Effect effect) override;
    bool validate_technique(Technique technique) override;
    Pass get_first_pass(Technique technique) override;
    Pass get_next_pass(Pass pass) override;
    void set_pass_state(Pass pass) override;
    void reset_pass_state(Pass pass) override;

    Parameter get_named_effect_parameter(Effect effect, const char* name) override;
    Parameter get_named_struct_parameter(Parameter parameter, const char* name) override;
    Parameter get_array_parameter(Parameter array, int index) override;
    void set_array_size(Parameter array, int size) override;
    Type get_parameter_type(Parameter parameter) override;
    Type get_named_user_type(Effect effect, const char* name) override;
    Parameter create_parameter(Context context, Type type) override;
    Parameter create_parameter_array(Context context, Type type, int count) override;
    void connect_parameter(Parameter from, Parameter to) override;
    void destroy_parameter(Parameter parameter) override;
    bool is_parameter(Parameter parameter) override;
    int get_num_connected_to_parameters(Parameter parameter) override;

    void set_parameter(Parameter parameter, int count, const float* values) override;
    void set_parameter(Parameter parameter, int count, const double* values) override;
    void set_matrix_parameter(Parameter parameter, Matrix_order order, int rows, int columns,
                              const float* values) override;
    void set_matrix_parameter(Parameter parameter, Matrix_order order, int rows, int columns,
                              const double* values) override;
    void set_texture_parameter(Parameter parameter, unsigned texture) override;

    Program get_pass_program(Pass pass, int index) override;
    const char* get_compiled_program_text(Program program) override;

    // Hands a runtime error to the handler installed on `data`, a layer.
    static void forward(void* context, int error, void* data);

private:
    Error_handler m_handler = nullptr;
    void* m_data = nullptr;
};

// The layer the editor runs with: ours over the Cg runtime of this system.
std::unique_ptr<Cg_layer> make_cg_layer();

} // namespace VESKGUI
} // namespace QV

#endif
