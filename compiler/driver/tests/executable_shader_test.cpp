// Executable shaders against a stand-in for the "llvm" back end: a code-generator plug-in and a
// shader plug-in registered from a factory function, whose instances double their input and
// add the frame's animation number.
#include "compiler/driver/executable_shader.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/driver/vesk_compiler_impl.h"
#include "compiler/syntax_tree/syntax_tree_module.h"

#include "base/log/log.h"
#include "base/plug/plug.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cstdint>
#include <string>

namespace {

using namespace QV::VSDK;
using QV::SHADER::Camera_sym;
using QV::SHADER::Frame_sym;

const char* const SHADER_CODE_NAME = "test_shader_code";

struct Llvm_record {
    int instances = 0;
    std::string shader_type, generate_main, shader_name;
};
// Global because the factory builds the plug-ins without being given anything of the test's.
Llvm_record g_record;

class Doubler : public QV::SHADER::Shader {
public:
    // Keeps the pointer and copies nothing, so the block has to outlive the instance.
    explicit Doubler(QV::SHADER::Data_block* inputs) : m_inputs(inputs) { ++g_record.instances; }
    void main(QV::SHADER::State* state, QV::SHADER::Data_block* result) override
    {
        // Fields are found by name and come back untyped; the cast holds because DOUBLER declares
        // gain as a float.
        const float gain = *static_cast<const float*>(m_inputs->get_field("gain"));
        // The frame number is not in the source text of DOUBLER. Adding it shows that this code
        // ran and that the environment's value reached the state: gain 1.5 at frame 4 gives 3 + 4
        // = 7.
        const int frame = state->get_frame()->get_int(Frame_sym::ANIMATION_FRAME);
        *static_cast<float*>(result->get_field("o")) = gain * 2.0f + static_cast<float>(frame);
    }

    // The instance deletes itself, so it must come from new and must not be touched afterwards.
    void release() const override { delete this; }

private:
    // Not owned; release leaves the block alone.
    QV::SHADER::Data_block* m_inputs;
};

class Shader_code : public QV::SHADER::Software_shader_plugin {
public:
    // The key under which Code::get_shader_plugin finds this plug-in; both use the same constant.
    const char* get_name() const override { return SHADER_CODE_NAME; }
    const char* get_type() const override { return "Software_shader_plugin"; }
    void register_strings(QV::SHADER::Shader_system*) override {}
    void deregister_strings(QV::SHADER::Shader_system*) override {}
    const char* get_runtime_version() const override { return "101011"; }
    QV::SHADER::Shader* new_instance(QV::SHADER::Shader_system*, QV::SHADER::Data_block* inputs) const override
    {
        // A fresh object per call, which the caller ends with release.
        return new Doubler(inputs);
    }
    QV::SHADER::Brdf* new_brdf_instance(QV::SHADER::Shader_system*, QV::SHADER::Data_block*) const override
    {
        return nullptr;
    }
    void delete_brdf_instance(QV::SHADER::Shader_system*, QV::SHADER::Brdf*) const override {}
};

// Generated code with no source text: the source queries answer zero or null, and the only thing
// it carries is the way to the shader plug-in.
class Code : public Interface_impl<IExecutable_code> {
public:
    Interface* get_interface(int) override { return nullptr; }
    // How the compiler recognises code that runs at once.
    Interface* get_interface_target() override
    {
        // An id dressed as a pointer. It can be compared, but must not be dereferenced or
        // released.
        return reinterpret_cast<Interface*>(static_cast<std::intptr_t>(INTERFACE_ID));
    }
    const char* get_language() const override { return "llvm"; }
    ICompiler_options* get_compilation_options() const override { return nullptr; }
    int get_source_code_count() const override { return 0; }
    const char* get_source_code_ext(int) const override { return nullptr; }
    int get_source_code_size(int) const override { return 0; }
    void get_source_code(int, char*, int) const override {}
    QV::SHADER::Software_shader_plugin* get_shader_plugin() override
    {
        QV::SYSTEM::Access_module<QV::PLUG::Plug_module> plug;
        // The cast does not check the type; it relies on the name belonging to Shader_code alone.
        return static_cast<QV::SHADER::Software_shader_plugin*>(plug->get_plugin(SHADER_CODE_NAME));
    }
};

class Generator : public ICode_generator12 {
public:
    // The generator is a member of its back end, so counting references would be wrong: the count
    // stays at one and release does nothing.
    int reference() override { return 1; }
    void release() override {}
    Interface* get_interface(int) override { return nullptr; }
    Interface* get_interface_target() override { return this; }
    // Ignores the unit and the log. It notes the options it was called with, for the test to
    // compare, and hands out a new Code.
    IGenerated_shader* generate(ILog*, const ICompilation_unit*, const ICompiler_options* options) override
    {
        g_record.shader_type = options->get("shader_type");
        g_record.generate_main = options->get("generate_main");
        g_record.shader_name = options->get("shader_name");
        return new Code;
    }
};

class Llvm_back_end : public ICode_generator12_plugin {
public:
    const char* get_name() const override { return "test_llvm"; }
    const char* get_type() const override { return "Code_generator12_plugin"; }
    const char* get_language_name() const override { return "llvm"; }
    int get_code_type() const override { return 1; }
    // Points into the plug-in, so it is valid only as long as the plug-in is.
    ICode_generator12* get_code_generator() override { return &m_generator; }

private:
    Generator m_generator;
};

// One factory serves both plug-ins, since the code made by the first is of no use without the
// second. Index 0 gives the back end, 1 the shader plug-in, and every other index null.
qv::base::Plugin* llvm_factory(unsigned int index, void*)
{
    if (index == 0)
        return new Llvm_back_end;
    if (index == 1)
        return new Shader_code;
    return nullptr;
}

// The default of the output, 0.25, differs from what any run here produces, so a test can tell an
// untouched output from a computed one.
const char* const DOUBLER = "shader Doubler { input: float gain = 1.5; "
                            "output: float o = 0.25; void main() { o = gain * 2.0; } };";

class Executable_shader_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log comes up first and the compiler last; TearDown goes the other way.
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(m_plug.get());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        // The record outlives a test, so counts and options of an earlier one are cleared here.
        g_record = Llvm_record();
        m_compiler = get_vesk_compiler_interface();
        m_unit = m_compiler->compile_string(DOUBLER, nullptr, nullptr);
        ASSERT_NE(m_unit, nullptr);
        // The type lookups go through the syntax tree module, so they follow the compiler's start.
        m_float = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float");
        m_int = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("int");
        ASSERT_NE(m_float, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, in which case the unit may be null.
        if (m_unit)
            m_unit->release();
        m_compiler->release();
        QV::COMPILER::Mod_compiler::exit();
        m_plug->unload_library("test_llvm_factory");
        QV::LOG::Vsdk_log::exit();
    }
    void load_llvm()
    {
        ASSERT_TRUE(QV::BACK12::mod_back12->load_library_from_function("test_llvm_factory",
                                                                        llvm_factory));
    }
    // The value of a float output, read through an iterator, which holds its own copy of the
    // block it was made over.
    float output(IExecutable_shader* shader, const char* name, bool* read)
    {
        // A value no test expects, so a read that failed cannot pass for a result.
        float value = -1.0f;
        Value_iterator_imp* iterator = new Value_iterator_imp(m_float, &value);
        *read = shader->get_output_value(name, iterator);
        // Fetches the result out of the iterator's copy; the local variable is not changed by the
        // read itself. It succeeds for an unknown output too, and then gives back the -1.
        EXPECT_TRUE(iterator->get_scalar(&value));
        iterator->release();
        return value;
    }
    bool input(IExecutable_shader* shader, const char* name, IType* type, const void* value)
    {
        Value_iterator_imp* iterator = new Value_iterator_imp(type, value);
        const bool set = shader->set_input_value(name, iterator);
        // Released before any run, so the shader cannot depend on the iterator after the call.
        iterator->release();
        return set;
    }

    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> m_plug;
    IVesk_compiler* m_compiler = nullptr;
    ICompilation_unit* m_unit = nullptr;
    IType* m_float = nullptr;
    IType* m_int = nullptr;
};

TEST_F(Executable_shader_test, RunsTheCodeOfTheLlvmBackEnd)
{
    load_llvm();
    IExecutable_shader* shader = m_compiler->create_executable_shader(m_unit, "Doubler");
    IExecution_environment* environment = m_compiler->create_execution_environment();
    // Checked before the first run: the code is generated while the executable shader is being
    // created.
    EXPECT_EQ(g_record.shader_type, "surface");
    EXPECT_EQ(g_record.generate_main, "true");
    EXPECT_EQ(g_record.shader_name, "Doubler");

    bool read = false;
    // Before any run the outputs hold their defaults.
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 0.25f);
    EXPECT_TRUE(read);
    ASSERT_TRUE(shader->run(environment));
    // 1.5 * 2 + frame 0 = 3.
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 3.0f);
    environment->set_state_animation_frame(4);
    ASSERT_TRUE(shader->run(environment));
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 7.0f);
    // Two runs with a changed frame but unchanged inputs share one instance.
    EXPECT_EQ(g_record.instances, 1);

    // A new input makes a new instance that reads it.
    const float gain = 2.0f;
    EXPECT_TRUE(input(shader, "gain", m_float, &gain));
    ASSERT_TRUE(shader->run(environment));
    // 2 * 2 + 4 = 8; the frame number set earlier still holds.
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 8.0f);
    EXPECT_EQ(g_record.instances, 2);

    const int whole = 3;
    // Three refusals: an input that does not exist, an int for a float input, and no iterator at
    // all.
    EXPECT_FALSE(input(shader, "nope", m_float, &gain));
    EXPECT_FALSE(input(shader, "gain", m_int, &whole));
    EXPECT_FALSE(shader->set_input_value("gain", nullptr));
    output(shader, "nope", &read);
    EXPECT_FALSE(read);
    EXPECT_FALSE(shader->run(nullptr));
    // The failed settings still dropped the instance.
    ASSERT_TRUE(shader->run(environment));
    // One more than before, although no input value changed.
    EXPECT_EQ(g_record.instances, 3);
    EXPECT_EQ(shader->get_interface(0), nullptr);
    environment->release();
    shader->release();
}

TEST_F(Executable_shader_test, WithoutCodeOrShaderNothingRuns)
{
    // No "llvm" back end: values still work, running does not.
    IExecutable_shader* shader = m_compiler->create_executable_shader(m_unit, "Doubler");
    IExecution_environment* environment = m_compiler->create_execution_environment();
    bool read = false;
    // Defaults come from the compiled unit, so they can be read without any generated code.
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 0.25f);
    EXPECT_TRUE(read);
    EXPECT_FALSE(shader->run(environment));
    shader->release();

    load_llvm();
    // The cast gives both entries the type const char*; a bare nullptr would leave the list's
    // element type undeducible.
    for (const char* name : {"Missing", static_cast<const char*>(nullptr)}) {
        IExecutable_shader* missing = m_compiler->create_executable_shader(m_unit, name);
        // Creation yields an object even for a name it cannot find; the failure shows when it is
        // used.
        ASSERT_NE(missing, nullptr);
        const float gain = 1.0f;
        EXPECT_FALSE(input(missing, "gain", m_float, &gain));
        EXPECT_FALSE(missing->run(environment));
        missing->release();
    }
    // A null unit is treated the same way: an object that refuses to run.
    IExecutable_shader* no_unit = m_compiler->create_executable_shader(nullptr, "Doubler");
    EXPECT_FALSE(no_unit->run(environment));
    no_unit->release();
    environment->release();
}

TEST(Execution_state, EnvironmentValuesAndStringIds)
{
    QV::COMPILER::Execution_environment_impl* environment =
        new QV::COMPILER::Execution_environment_impl;
    // Frame and camera are fetched once, before the setters; the later checks see new values
    // through the same pointers.
    const QV::SHADER::Frame* frame = environment->get_state().get_frame();
    const QV::SHADER::Camera* camera = frame->get_camera();
    EXPECT_EQ(camera->get_scalar(Camera_sym::FOCAL_LENGTH), 0.0f);
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_TOP), 0);
    environment->set_state_focal_length(true);
    environment->set_state_window_top(7);
    environment->set_state_camera_offset(0.5f, -2.0f);
    environment->set_state_orthographic(true);
    environment->set_state_far_clip(100.0f);
    // The setter takes a bool, and the state gives it back as the scalar 1.
    EXPECT_EQ(camera->get_scalar(Camera_sym::FOCAL_LENGTH), 1.0f);
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_TOP), 7);
    // Setting the top edge leaves the bottom one as it was.
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_BOTTOM), 0);
    EXPECT_EQ(camera->get_vector2(Camera_sym::CAMERA_OFFSET).y, -2.0f);
    EXPECT_EQ(camera->get_int(Camera_sym::ORTHOGRAPHIC), 1);
    EXPECT_EQ(camera->get_scalar(Camera_sym::FAR_CLIP), 100.0f);
    environment->release();

    QV::COMPILER::Vesk_shader_system system;
    EXPECT_EQ(system.register_string("a"), 0u);
    // The same string gets a new id each time it is registered.
    EXPECT_EQ(system.register_string("a"), 1u);
    system.deregister_string("a");
    // Ids count upwards and are not reused after a string is deregistered.
    EXPECT_EQ(system.register_string("a"), 2u);
}

// The state knows its frame and its log and gives every other query the interface's neutral
// answer, which is what a shader run outside a renderer may rely on.
TEST(Execution_state, AnswersItsFrameAndLogAndNeutralValuesElsewhere)
{
    QV::COMPILER::Execution_environment_impl* environment = new QV::COMPILER::Execution_environment_impl;
    QV::COMPILER::Vesk_shader_state& own = environment->get_state();
    // The calls go through the base interface, as a shader's would; the concrete reference is
    // there only to compare member addresses.
    QV::SHADER::State* state = &own;
    using Sym = QV::SHADER::State_sym;

    EXPECT_EQ(state->get_frame(), &own.m_frame);
    EXPECT_EQ(state->get_log(), &own.m_log);
    EXPECT_EQ(state->get_sampler(), nullptr);
    EXPECT_EQ(state->get_int(Sym::INSIDE), 0);
    EXPECT_EQ(state->get_scalar(Sym::RAY_LENGTH), 0.0f);
    EXPECT_EQ(state->get_vector3(Sym::NORMAL).z, 0.0f);
    const QV::MATH::Matrix4x4f transform = state->get_transform(0, 3);
    // The transform between two different spaces is still the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(transform[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
    EXPECT_EQ(state->tex2D(1, QV::SHADER::Vector2(0.5f, 0.5f)).w, 0.0f);
    EXPECT_FALSE(state->get_ray_data("d", QV::SHADER::Type_code::SCALAR, 4, nullptr));
    environment->release();
}

} // namespace
