// A Cg layer for tests: effects are made of every text, and hold the parameters a test
// declares; every call that sets, sizes, connects or destroys something is written to a log
// as one line of text.
//
//   Recording_cg_layer cg;
//   cg.declare("kvd_colour");                     // an effect parameter
//   cg.declare_type("Sky", {"kvd_top"});          // a user type with its members
//   ... "kvd_colour 3f 1 0.5 0" in cg.log after the binding set it
#ifndef PREVIEW_RENDERER_TESTING_RECORDING_CG_LAYER_H
#define PREVIEW_RENDERER_TESTING_RECORDING_CG_LAYER_H

#include "preview/shared/cg/cg_layer.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VRENDER {
namespace TESTING {

class Recording_cg_layer : public VESKGUI::Cg_layer {
public:
    // An effect parameter (or, with "Type.member", a member of a user type), with its Cg type.
    void declare(const std::string& name, int type = 0);
    void declare_type(const std::string& name, const std::vector<std::string>& members);

    // The handle's name: the declared name, "name[i]" for elements, "Type#n" for the n-th
    // parameter made of a type, "Type#n.member" for its members.
    std::string name_of(Parameter p) const;

    bool is_available() const override { return true; }
    void* create_effect(void* context, const char* source) override;
    Context create_context() override { return &m_context; }
    void destroy_context(Context) override { log.push_back("destroy context"); }
    void destroy_effect(Effect) override { log.push_back("destroy effect"); }
    Technique get_first_technique(Effect effect) override { return effect; }
    bool validate_technique(Technique) override { return technique_valid; }
    Pass get_first_pass(Technique) override;
    Pass get_next_pass(Pass pass) override;
    void set_pass_state(Pass pass) override;
    void reset_pass_state(Pass pass) override;

    Parameter get_named_effect_parameter(Effect, const char* name) override;
    Parameter get_named_struct_parameter(Parameter p, const char* name) override;
    Parameter get_array_parameter(Parameter p, int i) override;
    void set_array_size(Parameter p, int n) override;
    Type get_parameter_type(Parameter p) override;
    Type get_named_user_type(Effect, const char* name) override;
    Parameter create_parameter(Context, Type type) override;
    Parameter create_parameter_array(Context, Type type, int n) override;
    void connect_parameter(Parameter from, Parameter to) override;
    void destroy_parameter(Parameter p) override;
    bool is_parameter(Parameter p) override { return p != nullptr; }
    int get_num_connected_to_parameters(Parameter p) override;
    void set_parameter(Parameter p, int n, const float* v) override;
    void set_parameter(Parameter p, int n, const double* v) override;
    void set_matrix_parameter(Parameter p, Matrix_order order, int rows, int columns, const float* v) override;
    void set_matrix_parameter(Parameter p, Matrix_order order, int rows, int columns, const double* v) override;
    void set_texture_parameter(Parameter p, unsigned texture) override;
    Program get_pass_program(Pass, int i) override
    {
        return size_t(i) < program_texts.size() ? &program_texts[size_t(i)] : nullptr;
    }
    const char* get_compiled_program_text(Program program) override
    {
        return program ? static_cast<std::string*>(program)->c_str() : nullptr;
    }

    std::vector<std::string> log;
    std::vector<std::string> effect_texts;
    // The compiled text of the first pass's programs, vertex first.
    std::vector<std::string> program_texts;
    bool technique_valid = true;
    int pass_count = 1;

private:
    Parameter handle(const std::string& name);

    int m_context = 0;
    std::set<std::string> m_declared;
    std::map<std::string, int> m_types;
    std::vector<std::string> m_type_names;
    std::map<std::string, int> m_parameter_types;
    std::deque<std::string> m_names;
    std::map<std::string, Parameter> m_handles;
    std::map<std::string, int> m_made;
    std::map<std::string, int> m_connections;
    std::map<std::string, std::string> m_instance_type;
    std::vector<int> m_passes;
};

} // namespace TESTING
} // namespace VRENDER
} // namespace QV

#endif
