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
Llvm_record g_record;

class Doubler : public QV::SHADER::Shader {
public:
    explicit Doubler(QV::SHADER::Data_block* inputs) : m_inputs(inputs) { ++g_record.instances; }
    void main(QV::SHADER::State* state, QV::SHADER::Data_block* result) override
    {
        const float gain = *static_cast<const float*>(m_inputs->get_field("gain"));
        const int frame = state->get_frame()->get_int(Frame_sym::ANIMATION_FRAME);
        *static_cast<float*>(result->get_field("o")) = gain * 2.0f + static_cast<float>(frame);
    }

private:
    QV::SHADER::Data_block* m_inputs;
};

class Shader_code : public QV::SHADER::Software_shader_plugin {
public:
    const char* get_name() const override { return SHADER_CODE_NAME; }
    const char* get_type() const override { return "Software_shader_plugin"; }
    QV::SHADER::Shader* new_instance(QV::SHADER::Shader_system*, QV::SHADER::Data_block* inputs) override
    {
        return new Doubler(inputs);
    }
    QV::SHADER::Brdf* new_brdf_instance(QV::SHADER::Shader_system*, QV::SHADER::Data_block*) override
    {
        return nullptr;
    }
    const char* get_runtime_version() const override { return "101011"; }
    void delete_brdf_instance(QV::SHADER::Brdf*) override {}
};

class Code : public Interface_impl<IExecutable_code> {
public:
    Interface* get_interface(int) override { return nullptr; }
    // How the compiler recognises code that runs at once.
    Interface* get_interface_target() override
    {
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
        return static_cast<QV::SHADER::Software_shader_plugin*>(plug->get_plugin(SHADER_CODE_NAME));
    }
};

class Generator : public ICode_generator12 {
public:
    int reference() override { return 1; }
    void release() override {}
    Interface* get_interface(int) override { return nullptr; }
    Interface* get_interface_target() override { return this; }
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
    ICode_generator12* get_code_generator() override { return &m_generator; }

private:
    Generator m_generator;
};

qv::base::Plugin* llvm_factory(unsigned int index, void*)
{
    if (index == 0)
        return new Llvm_back_end;
    if (index == 1)
        return new Shader_code;
    return nullptr;
}

const char* const DOUBLER = "shader Doubler { input: float gain = 1.5; "
                            "output: float o = 0.25; void main() { o = gain * 2.0; } };";

class Executable_shader_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(m_plug.get());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        g_record = Llvm_record();
        m_compiler = get_vesk_compiler_interface();
        m_unit = m_compiler->compile_string(DOUBLER, nullptr, nullptr);
        ASSERT_NE(m_unit, nullptr);
        m_float = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float");
        m_int = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("int");
        ASSERT_NE(m_float, nullptr);
    }
    void TearDown() override
    {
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
        float value = -1.0f;
        Value_iterator_imp* iterator = new Value_iterator_imp(m_float, &value);
        *read = shader->get_output_value(name, iterator);
        EXPECT_TRUE(iterator->get_scalar(&value));
        iterator->release();
        return value;
    }
    bool input(IExecutable_shader* shader, const char* name, IType* type, const void* value)
    {
        Value_iterator_imp* iterator = new Value_iterator_imp(type, value);
        const bool set = shader->set_input_value(name, iterator);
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
    EXPECT_EQ(g_record.shader_type, "surface");
    EXPECT_EQ(g_record.generate_main, "true");
    EXPECT_EQ(g_record.shader_name, "Doubler");

    bool read = false;
    // Before any run the outputs hold their defaults.
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 0.25f);
    EXPECT_TRUE(read);
    ASSERT_TRUE(shader->run(environment));
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 3.0f);
    environment->set_state_animation_frame(4);
    ASSERT_TRUE(shader->run(environment));
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 7.0f);
    EXPECT_EQ(g_record.instances, 1);

    // A new input makes a new instance that reads it.
    const float gain = 2.0f;
    EXPECT_TRUE(input(shader, "gain", m_float, &gain));
    ASSERT_TRUE(shader->run(environment));
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 8.0f);
    EXPECT_EQ(g_record.instances, 2);

    const int whole = 3;
    EXPECT_FALSE(input(shader, "nope", m_float, &gain));
    EXPECT_FALSE(input(shader, "gain", m_int, &whole));
    EXPECT_FALSE(shader->set_input_value("gain", nullptr));
    output(shader, "nope", &read);
    EXPECT_FALSE(read);
    EXPECT_FALSE(shader->run(nullptr));
    // The failed settings still dropped the instance.
    ASSERT_TRUE(shader->run(environment));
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
    EXPECT_FLOAT_EQ(output(shader, "o", &read), 0.25f);
    EXPECT_TRUE(read);
    EXPECT_FALSE(shader->run(environment));
    shader->release();

    load_llvm();
    for (const char* name : {"Missing", static_cast<const char*>(nullptr)}) {
        IExecutable_shader* missing = m_compiler->create_executable_shader(m_unit, name);
        ASSERT_NE(missing, nullptr);
        const float gain = 1.0f;
        EXPECT_FALSE(input(missing, "gain", m_float, &gain));
        EXPECT_FALSE(missing->run(environment));
        missing->release();
    }
    IExecutable_shader* no_unit = m_compiler->create_executable_shader(nullptr, "Doubler");
    EXPECT_FALSE(no_unit->run(environment));
    no_unit->release();
    environment->release();
}

TEST(Execution_state, EnvironmentValuesAndStringIds)
{
    QV::COMPILER::Execution_environment_impl* environment =
        new QV::COMPILER::Execution_environment_impl;
    const QV::SHADER::Frame* frame = environment->get_state().get_frame();
    const QV::SHADER::Camera* camera = frame->get_camera();
    EXPECT_EQ(camera->get_scalar(Camera_sym::FOCAL_LENGTH), 0.0f);
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_TOP), 0);
    environment->set_state_focal_length(true);
    environment->set_state_window_top(7);
    environment->set_state_camera_offset(0.5f, -2.0f);
    environment->set_state_orthographic(true);
    environment->set_state_far_clip(100.0f);
    EXPECT_EQ(camera->get_scalar(Camera_sym::FOCAL_LENGTH), 1.0f);
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_TOP), 7);
    EXPECT_EQ(frame->get_int(Frame_sym::WINDOW_BOTTOM), 0);
    EXPECT_EQ(camera->get_vector2(Camera_sym::CAMERA_OFFSET).y, -2.0f);
    EXPECT_EQ(camera->get_int(Camera_sym::ORTHOGRAPHIC), 1);
    EXPECT_EQ(camera->get_scalar(Camera_sym::FAR_CLIP), 100.0f);
    EXPECT_EQ(environment->get_state().get_coordsystem("world"), -1);
    environment->release();

    QV::COMPILER::Vesk_shader_system system;
    EXPECT_EQ(system.register_string("a"), 0u);
    EXPECT_EQ(system.register_string("a"), 1u);
    system.deregister_string("a");
    EXPECT_EQ(system.register_string("a"), 2u);
}

// A shader plug-in is compiled against the state's table of operations: each operation must sit
// in its slot. Pointers to virtual members hold one more than the slot's byte offset in the
// table on this platform's C++ ABI.
template <typename Member>
std::ptrdiff_t slot_of(Member member)
{
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "a pointer to member is two words");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(Execution_state, StateOperationsSitInTableOrder)
{
    using QV::SHADER::Color;
    using QV::SHADER::State;
    using QV::SHADER::Vector2;
    using QV::SHADER::Vector3;
    typedef QV::SHADER::Matrix4x4 (State::*Matrix_query)() const;
    const std::ptrdiff_t slots[] = {
        slot_of(&State::get_int), slot_of(&State::get_scalar), slot_of(&State::get_vector2),
        slot_of(&State::get_vector3), slot_of(&State::get_vector4), slot_of(&State::get_dim),
        slot_of(&State::get_tangent_space), slot_of(&State::get_ray_flags),
        slot_of(&State::get_trace_depth), slot_of(&State::get_ray_diff), slot_of(&State::set_int),
        slot_of(&State::set_scalar), slot_of(&State::set_vector2), slot_of(&State::set_vector3),
        slot_of(&State::set_vector4),
        slot_of(static_cast<void (State::*)(const char*, Color*, int)>(&State::direct_light)),
        slot_of(static_cast<void (State::*)(const void*, const char*, Color*, int)>(&State::direct_light)),
        slot_of(&State::indirect_light), slot_of(&State::trace), slot_of(&State::occlusion),
        slot_of(&State::irradiance), slot_of(&State::shadowing), slot_of(&State::get_shader_parameter),
        slot_of(&State::call_shader),
        slot_of(Matrix_query(&State::get_internal_to_world)), slot_of(Matrix_query(&State::get_world_to_internal)),
        slot_of(Matrix_query(&State::get_internal_to_object)), slot_of(Matrix_query(&State::get_object_to_internal)),
        slot_of(Matrix_query(&State::get_internal_to_camera)), slot_of(Matrix_query(&State::get_camera_to_internal)),
        slot_of(Matrix_query(&State::get_internal_to_raster)), slot_of(Matrix_query(&State::get_raster_to_internal)),
        slot_of(Matrix_query(&State::get_world_to_object)), slot_of(Matrix_query(&State::get_object_to_world)),
        slot_of(Matrix_query(&State::get_world_to_camera)), slot_of(Matrix_query(&State::get_camera_to_world)),
        slot_of(Matrix_query(&State::get_world_to_raster)), slot_of(Matrix_query(&State::get_raster_to_world)),
        slot_of(Matrix_query(&State::get_object_to_camera)), slot_of(Matrix_query(&State::get_camera_to_object)),
        slot_of(Matrix_query(&State::get_object_to_raster)), slot_of(Matrix_query(&State::get_raster_to_object)),
        slot_of(Matrix_query(&State::get_camera_to_raster)), slot_of(Matrix_query(&State::get_raster_to_camera)),
        slot_of(Matrix_query(&State::get_internal_to_light)), slot_of(Matrix_query(&State::get_light_to_internal)),
        slot_of(&State::transform_point), slot_of(&State::transform_vector), slot_of(&State::transform_normal),
        slot_of(&State::get_transform), slot_of(&State::get_coordsystem), slot_of(&State::get_internal_coordsystem),
        slot_of(static_cast<Color (State::*)(std::uint64_t, float)>(&State::tex1D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, float, float, float)>(&State::tex1D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector2&)>(&State::tex2D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector2&, const Vector2&, const Vector2&)>(
            &State::tex2D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector3&)>(&State::tex3D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector3&, const Vector3&, const Vector3&)>(
            &State::tex3D)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector3&)>(&State::texCUBE)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector3&, const Vector3&, const Vector3&)>(
            &State::texCUBE)),
        slot_of(&State::get_frame), slot_of(&State::get_sampler), slot_of(&State::get_factory),
        slot_of(&State::get_log), slot_of(&State::add_ref), slot_of(&State::release),
        slot_of(static_cast<Color (State::*)(std::uint64_t, bool)>(&State::lookup_light_profile)),
        slot_of(static_cast<Color (State::*)(std::uint64_t, const Vector2&, bool)>(&State::lookup_light_profile)),
        slot_of(&State::get_ray_data), slot_of(&State::clear_ray_data), slot_of(&State::set_volume_input),
        slot_of(&State::exists_scene_data), slot_of(&State::get_scene_data), slot_of(&State::get_material_def),
        slot_of(&State::get_light_def), slot_of(&State::get_qvState), slot_of(&State::get_gather_output),
    };
    for (size_t k = 0; k < sizeof slots / sizeof slots[0]; ++k)
        EXPECT_EQ(slots[k], static_cast<std::ptrdiff_t>(k)) << "operation " << k << " of the table";
}

// Every operation of the executable shader's state answers what a state that knows only its
// frame, its transformation and its log answers.
TEST(Execution_state, EveryStateOperationAnswersZeroOrItsOwnValues)
{
    using QV::SHADER::Color;
    using QV::SHADER::Matrix4x4;
    using QV::SHADER::Vector2;
    using QV::SHADER::Vector3;
    QV::COMPILER::Execution_environment_impl* environment = new QV::COMPILER::Execution_environment_impl;
    QV::COMPILER::Vesk_shader_state& own = environment->get_state();
    for (int k = 0; k < 16; ++k)
        own.m_transform.m[k] = 1.0 + k;
    own.m_tangent_space.m[4] = 3.0f;
    QV::SHADER::State* state = &own;

    auto zero = [](const Color& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f; };
    auto zero3 = [](const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; };
    auto own_matrix = [&](const Matrix4x4& m) { return std::memcmp(m.m, own.m_transform.m, sizeof m.m) == 0; };
    const Vector2 v2{1.0f, 2.0f};
    const Vector3 v3{1.0f, 2.0f, 3.0f};
    const QV::SHADER::Vector4 v4{1.0f, 2.0f, 3.0f, 4.0f};

    EXPECT_EQ(state->get_int(1), 0);
    EXPECT_EQ(state->get_scalar(1), 0.0f);
    EXPECT_EQ(state->get_vector2(1).y, 0.0f);
    EXPECT_TRUE(zero3(state->get_vector3(1)));
    EXPECT_EQ(state->get_vector4(1).w, 0.0f);
    EXPECT_EQ(state->get_dim(1), 0);
    EXPECT_EQ(state->get_tangent_space(5).m[4], 3.0f);
    EXPECT_EQ(state->get_ray_flags(), 0);
    EXPECT_EQ(state->get_trace_depth(2), 0);
    QV::SHADER::Ray_differential differential;
    differential.origin_dx = v3;
    state->get_ray_diff(&differential);
    EXPECT_EQ(differential.origin_dx.z, 3.0f) << "nothing written";
    state->set_int(1, 5);
    state->set_scalar(1, 5.0f);
    state->set_vector2(1, v2);
    state->set_vector3(1, v3);
    state->set_vector4(1, v4);
    EXPECT_EQ(state->get_int(1), 0) << "setters change nothing";
    Color results[3];
    results[0].r = 7.0f;
    state->direct_light("diffuse", results, 3);
    state->direct_light(nullptr, "diffuse", results, 3);
    state->indirect_light(nullptr, results, 3);
    EXPECT_EQ(results[0].r, 7.0f);
    Color traced;
    EXPECT_FALSE(state->trace(v3, v3, &traced));
    EXPECT_EQ(state->occlusion(v3, v3), 0.0f);
    EXPECT_TRUE(zero(state->irradiance(v3, v3)));
    EXPECT_TRUE(zero(state->shadowing(v3)));
    float value = 0.0f;
    EXPECT_FALSE(state->get_shader_parameter("p", &value));
    EXPECT_FALSE(state->call_shader("s", &value));
    for (auto query : {&QV::SHADER::State::get_internal_to_world, &QV::SHADER::State::get_world_to_internal,
                       &QV::SHADER::State::get_internal_to_object, &QV::SHADER::State::get_object_to_internal,
                       &QV::SHADER::State::get_internal_to_camera, &QV::SHADER::State::get_camera_to_internal,
                       &QV::SHADER::State::get_internal_to_raster, &QV::SHADER::State::get_raster_to_internal,
                       &QV::SHADER::State::get_world_to_object, &QV::SHADER::State::get_object_to_world,
                       &QV::SHADER::State::get_world_to_camera, &QV::SHADER::State::get_camera_to_world,
                       &QV::SHADER::State::get_world_to_raster, &QV::SHADER::State::get_raster_to_world,
                       &QV::SHADER::State::get_object_to_camera, &QV::SHADER::State::get_camera_to_object,
                       &QV::SHADER::State::get_object_to_raster, &QV::SHADER::State::get_raster_to_object,
                       &QV::SHADER::State::get_camera_to_raster, &QV::SHADER::State::get_raster_to_camera,
                       &QV::SHADER::State::get_internal_to_light, &QV::SHADER::State::get_light_to_internal})
        EXPECT_TRUE(own_matrix((state->*query)()));
    EXPECT_TRUE(zero3(state->transform_point(0, 1, v3)));
    EXPECT_TRUE(zero3(state->transform_vector(0, 1, v3)));
    EXPECT_TRUE(zero3(state->transform_normal(0, 1, v3)));
    EXPECT_TRUE(own_matrix(state->get_transform(3, 4)));
    EXPECT_EQ(state->get_coordsystem("world"), -1);
    EXPECT_EQ(state->get_internal_coordsystem(), -1);
    EXPECT_TRUE(zero(state->tex1D(1, 0.5f)));
    EXPECT_TRUE(zero(state->tex1D(1, 0.5f, 0.1f, 0.1f)));
    EXPECT_TRUE(zero(state->tex2D(1, v2)));
    EXPECT_TRUE(zero(state->tex2D(1, v2, v2, v2)));
    EXPECT_TRUE(zero(state->tex3D(1, v3)));
    EXPECT_TRUE(zero(state->tex3D(1, v3, v3, v3)));
    EXPECT_TRUE(zero(state->texCUBE(1, v3)));
    EXPECT_TRUE(zero(state->texCUBE(1, v3, v3, v3)));
    EXPECT_EQ(state->get_frame(), &own.m_frame);
    EXPECT_EQ(state->get_sampler(), nullptr);
    EXPECT_EQ(state->get_factory(), nullptr);
    EXPECT_EQ(state->get_log(), &own.m_log);
    state->add_ref();
    state->release();
    EXPECT_TRUE(zero(state->lookup_light_profile(1, true)));
    EXPECT_TRUE(zero(state->lookup_light_profile(1, v2, false)));
    EXPECT_FALSE(state->get_ray_data("d", &value));
    state->clear_ray_data("d");
    state->clear_ray_data(nullptr);
    state->set_volume_input(Color{});
    EXPECT_FALSE(state->exists_scene_data("uv"));
    EXPECT_FALSE(state->get_scene_data("uv", &value));
    EXPECT_EQ(state->get_material_def(), nullptr);
    EXPECT_EQ(state->get_light_def(), nullptr);
    EXPECT_EQ(state->get_qvState(), nullptr);
    EXPECT_EQ(state->get_gather_output(), nullptr);
    environment->release();
}

} // namespace
