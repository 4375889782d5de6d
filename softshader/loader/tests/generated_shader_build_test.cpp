// The road of a shader function of the scene: Korvid source in the shader database, C++ from
// its back end "Swrc", the safe build, and the plug-in of the function's name taken from the
// library.
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/shader_system_impl.h"
#include "softshader/loader/sw_shader_mgr.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <qv/generated_shader.h>

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

// Functions made of this shader below attach no inputs, so they differ only in their tags and
// share one code key.
const char* const SOURCE = R"(
shader Paint {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
    output:
        Color result;
    void main() { result = tint; }
};
)";

// The callers take index 0 as the C++ source and index 1 as the declaration that goes with it. A
// size of zero or less gives an empty string, which the test of the plain shader refuses for the
// source. The text is copied, so it outlives the generated shader.
std::string code_part(VSDK::IGenerated_shader* shader, int index)
{
    int size = shader->get_source_code_size(index);
    if (size <= 0)
        return "";
    // One zeroed character more than the reported size ends the text even when the call writes no
    // terminator; the string is then cut at the first null.
    std::vector<char> buffer(std::size_t(size) + 1, '\0');
    shader->get_source_code(index, buffer.data(), size);
    return std::string(buffer.data());
}

// Takes by hand the steps that the Sw_shader_mgr tests further down reach through create_shader:
// load, generate, build, take the plug-in. Locals go in reverse order, so the plug-in library is
// let go before the build directory and the scratch folder.
TEST(Generated_shader_build, a_function_of_the_scene_becomes_its_plugin)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    SHADERDB::IShader_db* shader_db = module->get_shaderdb();
    ASSERT_TRUE(shader_db);
    DB::TESTING::Map_transaction t;
    ASSERT_TRUE(shader_db->load_shader_from_string(SOURCE, &t, ".kvd")) << log.all_text();
    const DB::Tag declaration = shader_db->get_tag_from_shader("Paint");
    ASSERT_TRUE(declaration.is_valid());
    const DB::Tag function =
        t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "paint_fn");
    // The name comes from the function's tag, not from "Paint" or "paint_fn": tag 7 gives
    // "_SHDB_tag_7". The same name goes to the generator, the build request and the plug-in
    // lookup, and these have to agree.
    const std::string name = SHADERDB::get_shader_inst_name(&t, function);
    EXPECT_EQ(name, "_SHDB_tag_" + std::to_string(function.get_uint()));

    SHADERDB::Shaderdb_options options;
    options.set_opt_shader_name(name);
    options.set_opt_shader_tag(function);
    options.set_opt_shader_type("surface");
    VSDK::IGenerated_shader* generated = shader_db->generate_shader(&t, "Swrc", options);
    ASSERT_TRUE(generated) << log.all_text();
    // Stops the test here because both parts are read by index just below.
    ASSERT_EQ(generated->get_source_code_count(), 2);
    Cpp_build_request request;
    request.source = code_part(generated, 0);
    request.declaration = code_part(generated, 1);
    // Both parts are already copied into the request, so the generated shader can go before the
    // build starts.
    generated->release();
    ASSERT_FALSE(request.source.empty());

    Scratch scratch;
    request.settings.language = LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
    request.settings.temp_directory = scratch.path();
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = name;
    // Process, tag and a count: process 1234 and tag 7 give "1234-7-1". The process number keeps
    // apart test programs that run at the same time.
    request.identity = std::to_string(getpid()) + "-" + std::to_string(function.get_uint()) + "-1";
    request.shader_info = "'" + name + "'";
    Build_directory directory;
    std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
    ASSERT_TRUE(library) << log.all_text();
    // The checked library moves into the plug-in library, and only `taken` is usable afterwards.
    // For tag 7 the plug-in asked for is "softshader__SHDB_tag_7", with two underscores because
    // the name brings its own; make_plugin_name gives the same form.
    std::unique_ptr<Shader_plugin_library> taken = Shader_plugin_library::take(
        std::move(library), "softshader_" + name, "the library", request.shader_info);
    ASSERT_TRUE(taken) << log.all_text();
    EXPECT_STREQ(taken->plugin()->get_runtime_version(), "101011");
    EXPECT_STREQ(taken->plugin()->get_type(), "softshader");
    // The plug-in is still loaded at this point, so the build's files must be gone before the
    // library is, not with it.
    EXPECT_TRUE(list_folder(directory.path()).empty());
    EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), 1) << log.all_text();
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

namespace QV {
namespace SOFTSHAD {
namespace {

// What each manager test starts from, made afresh in every test. The log is the first member, so
// it exists before the module is accessed and goes last. Tests declare their Sw_shader_mgr after
// this object, so the manager goes before the shader database it was given.
struct Manager_fixture {
    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    DB::TESTING::Map_transaction t;
    Scratch scratch;
    Sw_shader_settings settings;
    DB::Tag declaration;

    Manager_fixture()
    {
        module->get_shaderdb()->load_shader_from_string(SOURCE, &t, ".kvd");
        declaration = module->get_shaderdb()->get_tag_from_shader("Paint");
        settings.language = LANGUAGE_CPP;
        settings.language_set = true;
        settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
        settings.temp_directory = scratch.path();
        settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    }
    // Each call stores a new function of the one declaration, with no inputs set. Two calls give
    // two tags but equal generated code, which is what the caching tests rely on.
    DB::Tag function(const char* name)
    {
        return t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), name);
    }
    // Counts compiler runs that were started, failed ones included: the command "false" counts as
    // one, an empty command as none.
    int compilations() const { return log.count(LOG::SEV_DEBUG, "compiling: "); }
};

TEST(Sw_shader_mgr, an_equal_code_key_reuses_the_build)
{
    Manager_fixture f;
    ASSERT_TRUE(f.declaration.is_valid()) << f.log.all_text();
    DB::Tag a = f.function("a"), b = f.function("b");
    Sw_shader_mgr manager(f.module->get_shaderdb());
    Loaded_software_shader* first = manager.create_shader(f.settings, &f.t, a);
    ASSERT_TRUE(first) << f.log.all_text();
    EXPECT_TRUE(first->loaded());
    // The shader keeps the name of the tag that was built first, also when it is handed out for b.
    EXPECT_EQ(first->get_name(), "_SHDB_tag_" + std::to_string(a.get_uint()));
    // A new tag, so the match can only come from the equal code; the next request repeats a tag
    // already seen.
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, b), first);
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, a), first);
    EXPECT_EQ(f.compilations(), 1);
    EXPECT_EQ(f.log.count_severity(LOG::SEV_ERROR), 0) << f.log.all_text();
    EXPECT_EQ(Loaded_software_shader::make_plugin_name(&f.t, a),
              "softshader__SHDB_tag_" + std::to_string(a.get_uint()));
}

// Separates the two ways a failure is remembered: by the tag that failed and by the code key it
// shares with other tags.
TEST(Sw_shader_mgr, failures_are_reported_once_and_cached)
{
    Manager_fixture f;
    DB::Tag a = f.function("a"), b = f.function("b");
    // The standard command that ignores its arguments and exits with a failure, so the compiler
    // step runs and fails without depending on a faulty source.
    f.settings.compiler_command = "false";
    Sw_shader_mgr manager(f.module->get_shaderdb());
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, a), nullptr);
    EXPECT_EQ(f.log.count(LOG::SEV_ERROR, "Cannot C++ compile shader"), 1) << f.log.all_text();
    // One failure may log several errors, so the later requests are held against this total rather
    // than against 1.
    int errors = f.log.count_severity(LOG::SEV_ERROR);
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, a), nullptr);
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, b), nullptr);
    EXPECT_EQ(f.log.count_severity(LOG::SEV_ERROR), errors);
    // A shader that failed by itself stays failed under another configuration too.
    Sw_shader_settings other = f.settings;
    // A command that would work, so a null result now can only come from the remembered failure.
    other.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    EXPECT_EQ(manager.create_shader(other, &f.t, a), nullptr);
    // The one run is the failed one; neither b nor the working command started another.
    EXPECT_EQ(f.compilations(), 1);
}

// The counterpart of the test above: here the settings are at fault, not the shader, so the
// failure must not outlast them.
TEST(Sw_shader_mgr, a_configuration_fault_is_forgotten_when_the_configuration_changes)
{
    Manager_fixture f;
    DB::Tag a = f.function("a"), b = f.function("b");
    Sw_shader_mgr manager(f.module->get_shaderdb());
    Sw_shader_settings broken = f.settings;
    // With no command there is nothing to run, so the fault is found before any compilation is
    // counted.
    broken.compiler_command.clear();
    EXPECT_EQ(manager.create_shader(broken, &f.t, a), nullptr);
    EXPECT_EQ(manager.create_shader(broken, &f.t, b), nullptr);
    // Two tags were refused but the fault is reported once, as it belongs to the configuration and
    // not to either function.
    EXPECT_EQ(f.log.count(LOG::SEV_ERROR, "no C++ compiler defined for Korvid"), 1) << f.log.all_text();
    // Once the host sets the template, both tags build (once, for their one code key).
    Loaded_software_shader* built = manager.create_shader(f.settings, &f.t, a);
    ASSERT_TRUE(built) << f.log.all_text();
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, b), built);
    // The two refused requests add nothing and the two later ones share a build: 0 + 1 = 1.
    EXPECT_EQ(f.compilations(), 1);
}

// Each case ends before the compiler is started, which the last check confirms. The order matters:
// the request for b depends on the failure that a leaves in the same manager.
TEST(Sw_shader_mgr, refusals_before_a_build)
{
    Manager_fixture f;
    Sw_shader_mgr manager(f.module->get_shaderdb());
    // Not compilable: asked again, and reported again, every time.
    DB::Tag stray = f.t.store(new FUNCTION::Function, "stray");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(manager.create_shader(f.settings, &f.t, stray), nullptr);
    // Two requests give two reports, unlike the failed builds above, which stay silent the second
    // time.
    EXPECT_EQ(f.log.count(LOG::SEV_ERROR, "Compilation of sw shader not possible. "), 2)
        << f.log.all_text();
    // Without a language the loader asks the "llvm" back end, which this system lacks.
    Sw_shader_settings unset = f.settings;
    // The language itself still holds LANGUAGE_CPP; the cleared flag alone makes the loader
    // disregard it.
    unset.language_set = false;
    DB::Tag a = f.function("a");
    EXPECT_EQ(manager.create_shader(unset, &f.t, a), nullptr);
    EXPECT_EQ(f.log.count(LOG::SEV_ERROR, "Failed to compile Korvid shader for LLVM software rendering"), 1);
    // Another tag of that code key shares the failed build, silently.
    int errors = f.log.count_severity(LOG::SEV_ERROR);
    // These settings are good ones, yet the result is null: a failed generation sticks to the code
    // key, unlike the missing compiler command in the test before.
    EXPECT_EQ(manager.create_shader(f.settings, &f.t, f.function("b")), nullptr);
    EXPECT_EQ(f.log.count_severity(LOG::SEV_ERROR), errors);
    Sw_shader_settings unknown = f.settings;
    // The flag copied from the fixture is still set, so the value 7 is really looked at.
    unknown.language = 7;
    // A fresh manager is needed: the first one remembers the failure of this code key and would
    // return null before it looked at the language.
    Sw_shader_mgr other(f.module->get_shaderdb());
    EXPECT_EQ(other.create_shader(unknown, &f.t, f.function("c")), nullptr);
    EXPECT_EQ(f.log.count(LOG::SEV_ERROR, "Unknown shader_language (7)"), 1);
    EXPECT_EQ(f.compilations(), 0);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

namespace QV {
namespace SOFTSHAD {
namespace {

// A BSDF declaration that stands for the built-in Lambert plus Phong model: its inputs are the
// model's inputs.
const char* const SHINY = R"(
annotation brdf_type(String name);
shader Shiny {
    input:
        Color diffuse_color = Color(0.4, 0.2, 0.1, 1.0);
        Color glossy_color = Color(0.5, 0.25, 0.125, 1.0);
        float glossy_shininess = 20.0;
        float diffuse_scalar = 0.5;
        float glossy_scalar = 1.0;
    output:
        Color result;
    void main() { result = diffuse_color; }
} { brdf_type("Kvd_phong"); };
)";

// Every input takes its default.
class No_values : public Data_block {
public:
    ~No_values() override {}
    void* get_field(const char*) override { return nullptr; }
    void set_result(const char*) override {}
};

// Outside the surface, normal up, air to glass.
class Hit_state : public State {
public:
    ~Hit_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        // Both normals are the same, so any direction with a positive z lies on the outer side for
        // either of them.
        return symbol == State_sym::NORMAL || symbol == State_sym::NORMAL_GEOM ? Vector3(0.0f, 0.0f, 1.0f)
                                                                               : Vector3();
    }
    // Every scalar but the refracted index reads 1, so a model that asks for another one gets 1 as
    // well.
    float get_scalar(State_sym::Id symbol) const override { return symbol == State_sym::REFRACTED_IOR ? 1.5f : 1.0f; }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }
};

// Korvid source to a built-in model: generated as a BSDF, built, loaded, and the plug-in's
// BSDF prepared at a hit holds the declaration's values in the model's state.
TEST(Generated_shader_build, a_bsdf_declaration_runs_as_its_builtin_model)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    SHADERDB::IShader_db* shader_db = module->get_shaderdb();
    DB::TESTING::Map_transaction t;
    ASSERT_TRUE(shader_db->load_shader_from_string(SHINY, &t, ".kvd")) << log.all_text();
    const DB::Tag declaration = shader_db->get_tag_from_shader("Shiny");
    ASSERT_TRUE(declaration.is_valid());
    const DB::Tag function =
        t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "shiny_fn");
    const std::string name = SHADERDB::get_shader_inst_name(&t, function);
    SHADERDB::Shaderdb_options options;
    options.set_opt_shader_name(name);
    options.set_opt_shader_tag(function);
    options.set_opt_shader_type("surface");
    // The one option that the plain shader's test does not set. The type stays "surface"; this is
    // what asks the back end for a BSDF, which new_brdf_instance needs below.
    options.set_opt_extra("compile_as_brdf", "true");
    VSDK::IGenerated_shader* generated = shader_db->generate_shader(&t, "Swrc", options);
    ASSERT_TRUE(generated) << log.all_text();
    Cpp_build_request request;
    request.source = code_part(generated, 0);
    request.declaration = code_part(generated, 1);
    generated->release();

    Scratch scratch;
    request.settings.language = LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
    request.settings.temp_directory = scratch.path();
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = name;
    request.identity = std::to_string(getpid()) + "-" + std::to_string(function.get_uint()) + "-1";
    request.shader_info = "'" + name + "'";
    Build_directory directory;
    std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
    ASSERT_TRUE(library) << log.all_text();
    std::unique_ptr<Shader_plugin_library> taken = Shader_plugin_library::take(
        std::move(library), "softshader_" + name, "the library", request.shader_info);
    ASSERT_TRUE(taken) << log.all_text();

    Shader_system_impl system;
    No_values inputs;
    Brdf* brdf = taken->plugin()->new_brdf_instance(&system, &inputs);
    ASSERT_NE(brdf, nullptr) << "id 1 is Lambert plus Phong";
    // 44 bytes are eleven four-byte words; the loop below checks the first ten.
    EXPECT_EQ(brdf->get_state_size(), 44u);
    // The caller supplies the memory for the model's state, aligned to 16 bytes and with room
    // beyond the 44 it asks for.
    alignas(16) unsigned char block[64] = {};
    Hit_state state;
    Brdf_geom geom;
    brdf->init(&state, &geom, reinterpret_cast<Brdf_state*>(block));
    const float* words = reinterpret_cast<const float*>(block);
    // The diffuse colour times its weight, the glossy colour, the exponent, then the weights
    // the model works out from the colours.
    const float expected[10] = {0.4f, 0.2f, 0.1f, 0.05f, 0.5f, 0.25f, 0.125f, 20.0f,
                                (0.2f + 0.1f + 0.05f) / 3.0f, (0.5f + 0.25f + 0.125f) / 3.0f};
    // Words 1 to 3 are (0.4, 0.2, 0.1) times the scalar 0.5. The glossy scalar is 1, so words 4 to
    // 6 are the declared colour. Words 8 and 9 are channel means: 0.35 / 3 is about 0.117 and
    // 0.875 / 3 about 0.292.
    for (int k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(words[k], expected[k]) << "word " << k;
    // Starts with equal channels, so an eval that left it untouched would fail the comparison of
    // red with blue.
    Spectrum value(1.0f);
    // Two unit directions (0.36 + 0.64 = 1) that mirror each other about the normal, where a
    // glossy lobe is strongest. Both lobes are asked for, and in each red is four times blue: 0.2
    // to 0.05 and 0.5 to 0.125.
    brdf->eval(geom, *reinterpret_cast<Brdf_state*>(block), Vector3(0.0f, 0.6f, 0.8f), Vector3(0.0f, -0.6f, 0.8f),
               &value, false, SCT_RD | SCT_RG);
    EXPECT_GT(value[0], value[2]) << "redder diffuse and glossy colours";
    // The instance goes back to the plug-in that made it, with the same system object, while
    // `taken` still keeps the library's code loaded.
    taken->plugin()->delete_brdf_instance(&system, brdf);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
