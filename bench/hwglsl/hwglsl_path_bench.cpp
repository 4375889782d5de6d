// Material activations through the native GLSL path against a hand-written loop on the same
// context, for 1, 10 and 1000 drawn objects, each with its own Korvid material (object i an
// instance of declaration i mod 10, so up to ten generated programs). Per object the path is called as
// the GPU renderer calls it: object states, activation (the material's colour and the object's
// transform go up), deactivation. The peer makes the same programs current with glUseProgram
// and sends the same colour and transform with glUniform4fv and glUniformMatrix4fv at
// locations it looked up itself, then glUseProgram(0).
#include "bench/ratio_reporter.h"
#include "opengl/glsl/hwshd_glsl_korvid_shader.h"
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"
#include "opengl/glsl/hwshd_native_ogl.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/hw_scene.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using HWSHADER::TESTING::Hw_scene;
using HWSHADER::TESTING::color;
using TRAVERSE::Leaf_id;

OPENGL::TESTING::Ogl_test_context& context()
{
    static OPENGL::TESTING::Ogl_test_context gl;
    return gl;
}

// The factor differs by declaration, so the shader bodies differ as well as the names: declaration
// 3 gives Bench_tint_3 with result = tint * 4.0.
std::string source(int declaration)
{
    const std::string name = "Bench_tint_" + std::to_string(declaration);
    return "shader " + name + " {\n input: Color tint = Color(1.0, 1.0, 1.0, 1.0);\n output: Color result;\n" +
           " void main() { result = tint * " + std::to_string(declaration + 1) + ".0; }\n};\n";
}

// Members are destroyed in reverse order, so the leaf objects go before the scene they were built
// from, the scene before s, and the shader database access last. Keep this order when adding
// members.
struct Scene {
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> shaderdb;
    Hw_scene s;
    std::unique_ptr<TRAVERSE::Access_scene> scene;
    std::unique_ptr<HWLIB::Scene_context> scene_context;
    std::vector<HWSHADER::Material_key> keys;
    std::vector<std::unique_ptr<TRAVERSE::Access_leaf_object>> objects;
    HWSHADER::Hwshader_manager* manager = nullptr;
    // The peer's view of the same programs.
    std::vector<unsigned> handles;
    std::vector<int> tint_locations;
    std::vector<int> transform_locations;
    // Four floats per object, so the colour of object i starts at 4 * i.
    std::vector<float> tints;
    // Set only by the constructor's last statement. Each early return leaves it false, and the
    // benchmarks then skip instead of using half-filled vectors.
    bool ready = false;

    explicit Scene(int count)
    {
        if (!context().ready() || !shaderdb.get())
            return;
        // The manager is obtained from the context's rc() and is not deleted here.
        manager = context().rc()->get_shd_manager();
        if (!manager)
            return;
        const int declarations = 10;
        std::vector<DB::Tag> decls;
        // The source text is stored first because the declaration refers to it by its tag.
        for (int d = 0; d < declarations; ++d) {
            auto* text = new FUNCSOURCE::Function_source_code;
            const std::string code = source(d);
            text->set_source_code(code.c_str());
            text->set_source_type(".kvd");
            const DB::Tag text_tag = s.transaction().store(text);
            auto* decl = new FUNCDECL::Function_decl;
            // This name, the input tint and the output result repeat what source(d) writes; change
            // them together.
            const std::string name = "Bench_tint_" + std::to_string(d);
            decl->set_name(name.c_str());
            decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(text_tag));
            decl->add_input(color("tint", 1, 1, 1));
            decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
            decls.push_back(s.transaction().store(decl, name.c_str()));
        }
        std::vector<std::uint32_t> object_ids;
        std::vector<std::uint32_t> leaves;
        for (int i = 0; i < count; ++i) {
            // The green value repeats every 97 objects and the declaration every 10, so a pair of
            // both recurs only after 970: object 97 has the green of object 0 but declaration 7,
            // while object 970 matches object 0 in both.
            const float g = float(i % 97) / 97.0f;
            const std::uint32_t leaf =
                s.add_function(s.instance(decls[std::size_t(i % declarations)], {color("tint", 1, g, 0)}));
            leaves.push_back(leaf);
            // The box moves by 0.001 per index, so object 500 sits at x = 0.5; the peer computes
            // the same offset in its loop.
            object_ids.push_back(s.add_object(leaf, HWSHADER::TESTING::box(-1, -1, -1, 1, 1, 1),
                                              HWSHADER::TESTING::translation(0.001 * i, 0, 0)));
            // Same colour as the instance's tint argument, with alpha 1 written out for
            // glUniform4fv.
            tints.insert(tints.end(), {1.0f, g, 0.0f, 1.0f});
        }
        // The scene view is opened after all functions and objects have been added.
        scene.reset(new TRAVERSE::Access_scene(s.access()));
        scene_context.reset(new HWLIB::Scene_context(*scene, &s.transaction()));
        for (std::size_t i = 0; i < object_ids.size(); ++i) {
            objects.emplace_back(new TRAVERSE::Access_leaf_object(*scene));
            objects.back()->set(Leaf_id(Leaf_id::TOP_LEVEL, object_ids[i]));
            // The key is made from the function's leaf, not the object's; the two other shader
            // keys stay default. Entry i of keys still belongs to entry i of objects.
            keys.emplace_back(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaves[i]), *scene),
                              SHADERDB::Shader_key(), SHADERDB::Shader_key(), 0);
        }
        // Lights and scene states are set once here for a 64 by 64 view; the timed loop repeats
        // only the per-object calls.
        manager->update_object_light_list(*scene_context);
        HWLIB::View_state view;
        view.w = view.h = 64;
        manager->set_scene_states(*scene_context, view);
        auto* path = dynamic_cast<HWSHADER::Hwshd_native_ogl*>(manager->get_shader_system(HWSHADER::NATIVE));
        if (!path)
            return;
        // Every material is made once before timing; the peer takes the programs made.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            manager->set_object_states(*scene_context, *objects[i]);
            manager->activate_material(*scene_context, keys[i], 0, HWLIB::Output_names());
            // The current shader is fetched while the material is active. Deactivation comes
            // before the null check, so an early return does not leave a material active.
            auto* shader = dynamic_cast<HWSHADER::Hwshd_glsl_korvid_shader*>(path->get_current_shader().get());
            manager->deactivate_material();
            if (!shader)
                return;
            HWSHADER::Hwshd_glsl_prog* program = shader->get_program();
            handles.push_back(program->get_program_handle());
            // The tint uniform's name contains the remapped shader name, so it is built from the
            // shader just activated rather than from the declaration number.
            const std::string tint = "kvd_" + HWSHADER::remap_shader_name(shader->get_shader_name()) + "_tint";
            // Locations hold only for the program they were asked from, so they are stored per
            // object beside its handle, although objects sharing a program repeat the same values.
            tint_locations.push_back(program->get_uniform_location(tint.c_str()));
            transform_locations.push_back(program->get_uniform_location("object_to_world"));
        }
        ready = true;
    }
};

// Must be at least the largest Arg registered below: the loops index the per-object vectors up to
// that argument without a check.
const int MOST_OBJECTS = 1000;

// One scene for every case (the shader database is one per process, and so are the names of
// its declarations); a case draws its first objects.
Scene& the_scene()
{
    // Built at the first call, before that case starts its timed loop. The constructor calls
    // context(), so the context is complete earlier and outlives the scene.
    static Scene s(MOST_OBJECTS);
    return s;
}

void path_activations(benchmark::State& state)
{
    Scene& s = the_scene();
    if (!s.ready) {
        state.SkipWithError("no context, shader database or generated program");
        return;
    }
    const std::size_t n = std::size_t(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            // The object's states are handed over before activation, the order also used when the
            // programs were first made.
            s.manager->set_object_states(*s.scene_context, *s.objects[i]);
            s.manager->activate_material(*s.scene_context, s.keys[i], 0, HWLIB::Output_names());
            s.manager->deactivate_material();
        }
    }
    // Waits for the queued commands after timing has ended, so they do not slow the next case.
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void peer_activations(benchmark::State& state)
{
    Scene& s = the_scene();
    if (!s.ready) {
        state.SkipWithError("no context, shader database or generated program");
        return;
    }
    const std::size_t n = std::size_t(state.range(0));
    const OPENGL::Ogl_extensions* ext = context().ext();
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            // Rewriting one element is enough, as the rest of the matrix stays the identity.
            transform[12] = 0.001f * float(i);
            ext->glUseProgram(s.handles[i]);
            ext->glUniform4fv(s.tint_locations[i], 1, &s.tints[4 * i]);
            ext->glUniformMatrix4fv(s.transform_locations[i], 1, GL_FALSE, transform);
            // Counterpart of the path's deactivation; it also means each object binds its program
            // anew, even when the next one shares it.
            ext->glUseProgram(0);
        }
    }
    glFinish();
    // Counts objects, not passes, so the rates of the three sizes can be compared per activation.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(path_activations)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(peer_activations)->Arg(1)->Arg(10)->Arg(1000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each pair puts the path's case before the peer's with the same object count; the strings
    // must match the registered names and arguments.
    vesk_bench::Ratio_reporter reporter({{"path_activations/1", "peer_activations/1"},
                                         {"path_activations/10", "peer_activations/10"},
                                         {"path_activations/1000", "peer_activations/1000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
