// The software-shader module with the loader installed as its builder: configured through the
// module, it builds a function of the scene once, hands out its instances and takes them back.
#include "softshader/loader/software_shader_loader.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"

#include <gtest/gtest.h>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

const char* const SOURCE = R"(
shader Paint {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
    output:
        Color result;
    void main() { result = tint; }
};
)";

// Inputs take their defaults; the one output is kept.
class Block : public Data_block {
public:
    ~Block() override {}
    void* get_field(const char* name) override
    {
        return name && std::string(name) == "result" ? static_cast<void*>(result) : nullptr;
    }
    void set_result(const char*) override {}
    float result[4] = {};
};

class Setup_state : public State {
public:
    ~Setup_state() override {}
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }
};

TEST(Software_shader_loader, the_module_builds_a_function_once_through_the_installed_loader)
{
    LOG::TESTING::Log_capture log(0xFFF);
    install_software_shader_loader();
    SYSTEM::Access_module<Softshader_module> soft;
    ASSERT_NE(soft->get_system(), nullptr);
    SHADERDB::IShader_db* shader_db = soft->get_shaderdb();
    ASSERT_NE(shader_db, nullptr);

    Scratch scratch;
    soft->set_shader_language(LANGUAGE_CPP);
    soft->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
    soft->set_temp_directory(scratch.path().c_str());
    soft->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");
    EXPECT_EQ(soft->get_config().temp_directory, scratch.path());

    DB::TESTING::Map_transaction t;
    ASSERT_TRUE(shader_db->load_shader_from_string(SOURCE, &t, ".kvd")) << log.all_text();
    const DB::Tag declaration = shader_db->get_tag_from_shader("Paint");
    const DB::Tag function =
        t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "paint_fn");
    Software_shader* shader = soft->create_shader(&t, function);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_EQ(soft->create_shader(&t, function), shader) << "cached by tag";
    EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), 1) << log.all_text();

    Loaded_software_shader* loaded = dynamic_cast<Loaded_software_shader*>(shader);
    ASSERT_NE(loaded, nullptr);
    Block inputs, outputs;
    Setup_state setup;
    Shader* instance = loaded->get_shader_instance(&inputs, soft->get_system(), &setup);
    ASSERT_NE(instance, nullptr);
    instance->main(&setup, &outputs);
    EXPECT_EQ(outputs.result[1], 0.5f);
    soft->free_shader_instance(Shader_holder(instance));
    // A shader that is no BSDF takes a BSDF back without calling its plug-in.
    soft->free_brdfshader_instance(std::unique_ptr<Brdf>(), shader);
}

// Every kind of input default: a colour, a scalar, an integer, a boolean and a fixed array.
const char* const DEFAULTS = R"(
shader Defaults {
    input:
        Color tint = Color(0.5, 0.25, 0.125, 1.0);
        float weight = 0.75;
        int steps = 3;
        bool lit = true;
        float w[2] = {2.0, 4.0};
    output:
        Color result;
    void main()
    {
        float shown = 0.0;
        if (lit)
            shown = 1.0;
        result = Color(tint.x * weight, float(steps), w[1], shown);
    }
};
)";

// A shader made without input data starts from the defaults its declaration gives, as it does
// with a block that holds none of its inputs.
TEST(Software_shader_loader, a_shader_made_without_input_data_takes_its_declared_defaults)
{
    LOG::TESTING::Log_capture log(0xFFF);
    install_software_shader_loader();
    SYSTEM::Access_module<Softshader_module> soft;
    SHADERDB::IShader_db* shader_db = soft->get_shaderdb();
    ASSERT_NE(shader_db, nullptr);
    Scratch scratch;
    soft->set_shader_language(LANGUAGE_CPP);
    soft->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
    soft->set_temp_directory(scratch.path().c_str());
    soft->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");

    DB::TESTING::Map_transaction t;
    ASSERT_TRUE(shader_db->load_shader_from_string(DEFAULTS, &t, ".kvd")) << log.all_text();
    const DB::Tag declaration = shader_db->get_tag_from_shader("Defaults");
    ASSERT_TRUE(declaration.is_valid()) << log.all_text();
    const DB::Tag function =
        t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "defaults_fn");
    Loaded_software_shader* loaded = dynamic_cast<Loaded_software_shader*>(soft->create_shader(&t, function));
    ASSERT_NE(loaded, nullptr) << log.all_text();

    Block empty;
    Setup_state setup;
    for (Data_block* inputs : {static_cast<Data_block*>(nullptr), static_cast<Data_block*>(&empty)}) {
        Shader* instance = loaded->get_shader_instance(inputs, soft->get_system(), &setup);
        ASSERT_NE(instance, nullptr);
        Block outputs;
        instance->main(&setup, &outputs);
        const float expected[4] = {0.375f, 3.0f, 4.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(outputs.result[k], expected[k]) << (inputs ? "empty block" : "no block") << ", component " << k;
        soft->free_shader_instance(Shader_holder(instance));
    }
}

// What a function leaf asks of a loaded shader, through the interface alone.
TEST(Software_shader_loader, a_loaded_shader_answers_a_function_leaf_through_its_interface)
{
    LOG::TESTING::Log_capture log(0xFFF);
    install_software_shader_loader();
    SYSTEM::Access_module<Softshader_module> soft;
    SHADERDB::IShader_db* shader_db = soft->get_shaderdb();
    ASSERT_NE(shader_db, nullptr);
    Scratch scratch;
    soft->set_shader_language(LANGUAGE_CPP);
    soft->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
    soft->set_temp_directory(scratch.path().c_str());
    soft->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");

    DB::TESTING::Map_transaction t;
    ASSERT_TRUE(shader_db->load_shader_from_string(SOURCE, &t, ".kvd")) << log.all_text();
    const DB::Tag declaration = shader_db->get_tag_from_shader("Paint");
    const DB::Tag function =
        t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "paint_fn");
    Software_shader* shader = soft->create_shader(&t, function);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_FALSE(shader->is_brdf_shader());
    EXPECT_EQ(shader->new_brdf_instance(nullptr), nullptr) << "no BSDF from a shader that is none";
    shader->fill_parameter_map(function, &t, nullptr);

    // The uniform set-up runs on the loader's own state; the caller brings none.
    Block inputs;
    Shader* instance = shader->new_shader_instance(&inputs);
    ASSERT_NE(instance, nullptr);
    Block outputs;
    Setup_state state;
    instance->main(&state, &outputs);
    EXPECT_EQ(outputs.result[2], 0.25f);
    soft->free_shader_instance(Shader_holder(instance));
}

// The switch of the gated built-in model is read from the configuration when the module
// starts and reaches the shader system of its loader.
TEST(Software_shader_loader, carpaint_h_of_the_configuration_reaches_the_shader_system)
{
    install_software_shader_loader();
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_EQ(config.get_status(), SYSTEM::INITIALIZED);
    config->get_configuration()->overwrite_value("carpaint_h", ::QV::detail::any(std::string("7")));
    {
        SYSTEM::Access_module<Softshader_module> soft;
        Shader_system_impl* system = dynamic_cast<Shader_system_impl*>(soft->get_system());
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->get_builtin_brdf_switch(), 7);
    }
    config->get_configuration()->overwrite_value("carpaint_h", ::QV::detail::any(true));
    SYSTEM::Access_module<Softshader_module> soft;
    EXPECT_EQ(dynamic_cast<Shader_system_impl*>(soft->get_system())->get_builtin_brdf_switch(), 0)
        << "a restarted module reads it again; a boolean is no switch";
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
