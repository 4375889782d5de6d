// The road from a scene to a running software shader: a material's Korvid function is stored in
// a real database, the scene is traversed, and the function leaf read back by the scene's tag
// makes its shader through the software-shader module with the loader installed (a generated,
// built and loaded plug-in reading the leaf's values) and its built-in shader and BSDF from the
// simplified form the traversal gave it.
#include "softshader/loader/software_shader_loader.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/builtin/simp_phong_brdf.h"
#include "softshader/builtin/surface_shaders.h"
#include "softshader/simplify/simshader_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;
using DB::Tag;

// The simplifier's built-in rules know this class: its diffuse colour and weight become the
// simplified shader's diffuse and diffuse_coeff.
const char* const SOURCE = R"(
shader Illumination_lambert {
    input:
        Color diffuse_color = Color(1.0, 1.0, 1.0, 1.0);
        float diffuse_scalar = 1.0;
    output:
        Color result;
    void main() { result = diffuse_color * diffuse_scalar; }
};
)";

// A BSDF: its outputs fill the input block of the library's Lambert and Phong model.
const char* const BSDF_SOURCE = R"(
annotation brdf_type(String name);
shader Plastic {
    input:
        Color diffuse_color = Color(1.0, 1.0, 1.0, 1.0);
        float diffuse_scalar = 1.0;
    output:
        Color bsdf_diffuse_color;
        Color bsdf_glossy_color;
        float bsdf_glossy_shininess;
        float bsdf_diffuse_scalar;
        float bsdf_glossy_scalar;
    void main()
    {
        bsdf_diffuse_color = diffuse_color;
        bsdf_glossy_color = Color(0.0, 0.0, 0.0, 1.0);
        bsdf_glossy_shininess = 10.0;
        bsdf_diffuse_scalar = diffuse_scalar;
        bsdf_glossy_scalar = 0.0;
    }
} { brdf_type("Kvd_phong"); };
)";

class Outputs : public Data_block {
public:
    ~Outputs() override {}
    void* get_field(const char* name) override
    {
        return name && std::string(name) == "result" ? static_cast<void*>(result) : nullptr;
    }
    void set_result(const char*) override {}
    float result[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// A hit facing up, as the built-ins read it.
class Hit_state : public State {
public:
    ~Hit_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        return symbol == State_sym::NORMAL || symbol == State_sym::NORMAL_GEOM ? Vector3(0.0f, 0.0f, 1.0f)
                                                                               : Vector3();
    }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }
};

bool install_loader()
{
    install_software_shader_loader();
    return true;
}

class Function_leaf_road : public ::testing::Test {
protected:
    Function_leaf_road()
        : manager(SERIAL::Deserialization_manager::create()), db(new DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        soft->set_shader_language(LANGUAGE_CPP);
        soft->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
        soft->set_temp_directory(scratch.path().c_str());
        soft->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");
        // No rule files: the simplifier's built-in rules alone, as the render module loads them.
        sims->set_shader_rules_files(nullptr, nullptr);
    }
    ~Function_leaf_road() override
    {
        // The scene's leaves give their instances back through the modules, which stay
        // until the database is closed.
        access.reset();
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // A cube for each material, and a camera, traversed and stored; the surface function leaf
    // of each cube in order, read back by the scene's tag (null where there is none).
    std::vector<TRAVERSE::Leaf_func*> traverse_with(const std::vector<Tag>& materials)
    {
        const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
        auto* root = new GROUP::Group;
        for (std::size_t i = 0; i < materials.size(); ++i) {
            auto* object = new SCENE::Object_tri;
            SCENE::Bbox box;
            box.min = SCENE::make_vector3(float(i), 0, 0);
            box.max = SCENE::make_vector3(float(i) + 1, 1, 1);
            object->set_bbox(box);
            object->set_bbox_m(SCENE::Bbox::zero());
            const std::string name = "cube" + std::to_string(i);
            auto* placed = new INSTANCE::Instance(transaction->store(object, name.c_str()), &identity);
            auto* attribute = new ATTR::Attribute(TRAVERSE::ATTR_MATERIAL, ATTR::TYPE_TAG);
            attribute->set_global(true);
            const std::uint32_t raw = materials[i].get_uint();
            std::memcpy(attribute->set_values(0), &raw, 4);
            placed->get_attributes().attach(ATTR::Attribute_ptr(attribute));
            root->attach(transaction->store(placed, ("placed" + std::to_string(i)).c_str()));
        }
        const Tag camera = transaction->store(
            new INSTANCE::Instance(transaction->store(new CAMERA::Camera, "cam"), &identity), "cami");
        root->attach(camera);
        const Tag root_tag = transaction->store(root, "root");
        const Tag options = transaction->store(new OPTIONS::Options, "opt");

        auto* scene = new TRAVERSE::Scene;
        scene_tag = transaction->reserve_tag();
        TRAVERSE::do_traverse(scene, "road", transaction, Tag(), scene_tag, true, root_tag, camera, options);
        transaction->store(scene_tag, scene, nullptr, Tag(), 255, DB::JOURNAL_ALL, 255);
        access.reset(new TRAVERSE::Access_scene(scene_tag, transaction));
        // The records are shared by every renderer thread; their shader slots fill on first
        // use, through their own lock.
        std::vector<TRAVERSE::Leaf_func*> leaves;
        for (std::uint32_t i = 0; i < materials.size(); ++i) {
            const std::uint64_t word = access->get_leaf_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i))
                                           .get_function_i(MATERIAL::SHADER_SURFACE, 0);
            leaves.push_back(word == ~0ull ? nullptr
                                           : const_cast<TRAVERSE::Leaf_func*>(
                                                 access->function_ptr(TRAVERSE::from_word(word))));
        }
        return leaves;
    }
    TRAVERSE::Leaf_func* traverse_with(Tag material) { return traverse_with(std::vector<Tag>{material})[0]; }

    // A material whose surface is a function of the shader, its colour and scalar inputs set.
    Tag material_of(const char* source, const char* shader, float r, float g, float b, float weight)
    {
        EXPECT_TRUE(soft->get_shaderdb()->load_shader_from_string(source, transaction, ".kvd")) << log.all_text();
        const Tag declaration = soft->get_shaderdb()->get_tag_from_shader(shader);
        EXPECT_TRUE(declaration.is_valid()) << log.all_text();
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration));
        auto* colour = new ATTR::Attribute(ATTR::TYPE_COLOR, "diffuse_color");
        const float rgba[4] = {r, g, b, 1.0f};
        std::memcpy(colour->set_values(0), rgba, sizeof rgba);
        function->get_input().attach(ATTR::Attribute_ptr(colour));
        auto* scalar = new ATTR::Attribute(ATTR::TYPE_SCALAR, "diffuse_scalar");
        std::memcpy(scalar->set_values(0), &weight, 4);
        function->get_input().attach(ATTR::Attribute_ptr(scalar));
        const Tag function_tag = transaction->store(function, (std::string(shader) + "_fn").c_str());
        auto* material = new MATERIAL::Material;
        material->edit_group(MATERIAL::SHADER_SURFACE)->attach(function_tag);
        return transaction->store(material, (std::string(shader) + "_mat").c_str());
    }
    Tag lambert_material(float r, float g, float b, float weight)
    {
        return material_of(SOURCE, "Illumination_lambert", r, g, b, weight);
    }

    LOG::TESTING::Log_capture log{0xFFF};
    bool installed = install_loader();
    SYSTEM::Access_module<Softshader_module> soft;
    // The leaves' deleters give instances back through the traversal's module.
    SYSTEM::Access_module<TRAVERSE::Traverse_module> traversal;
    SYSTEM::Access_module<SSHAD::Simshader_module> sims;
    Scratch scratch;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
    Tag scene_tag;
    std::unique_ptr<TRAVERSE::Access_scene> access;
};

TEST_F(Function_leaf_road, a_material_function_leaf_runs_its_built_shader_on_the_leaf_values)
{
    const Tag material = lambert_material(0.2f, 0.4f, 0.6f, 0.5f);
    TRAVERSE::Leaf_func* leaf = traverse_with(material);
    ASSERT_NE(leaf, nullptr) << log.all_text();

    EXPECT_FALSE(leaf->is_brdf(transaction)) << log.all_text();
    SHADER::Shader* shader = leaf->get_sw_shader(transaction);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_FALSE(leaf->has_sw_shader_failed());
    EXPECT_EQ(leaf->get_sw_shader(transaction), shader) << "made once";
    EXPECT_EQ(leaf->get_sw_brdf_shader(transaction), nullptr);
    EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), 1) << log.all_text();

    Hit_state hit;
    Outputs outputs;
    shader->main(&hit, &outputs);
    // The instance's values, not the declaration's defaults (which give white).
    const float expected[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(outputs.result[k], expected[k]) << "component " << k;
}

// A BSDF function gives a BSDF and no shader; the leaf gives it back to the plug-in that made
// it when the scene goes (the leak checker sees one that is not).
// Two materials of the same shader code share one build; each leaf's instance reads its own
// values.
TEST_F(Function_leaf_road, functions_of_one_code_share_the_build_and_keep_their_values)
{
    const Tag first = lambert_material(0.2f, 0.4f, 0.6f, 0.5f);
    auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(
        soft->get_shaderdb()->get_tag_from_shader("Illumination_lambert")));
    auto* colour = new ATTR::Attribute(ATTR::TYPE_COLOR, "diffuse_color");
    const float rgba[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    std::memcpy(colour->set_values(0), rgba, sizeof rgba);
    function->get_input().attach(ATTR::Attribute_ptr(colour));
    auto* material = new MATERIAL::Material;
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(transaction->store(function, "second_fn"));
    const Tag second = transaction->store(material, "second_mat");

    const std::vector<TRAVERSE::Leaf_func*> leaves = traverse_with({first, second});
    ASSERT_EQ(leaves.size(), 2u);
    ASSERT_NE(leaves[0], nullptr);
    ASSERT_NE(leaves[1], nullptr);
    ASSERT_NE(leaves[0], leaves[1]);
    const float expected[2][4] = {{0.1f, 0.2f, 0.3f, 0.5f}, {0.8f, 0.6f, 0.4f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
        SHADER::Shader* shader = leaves[std::size_t(i)]->get_sw_shader(transaction);
        ASSERT_NE(shader, nullptr) << log.all_text();
        Hit_state hit;
        Outputs outputs;
        shader->main(&hit, &outputs);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(outputs.result[k], expected[i][k]) << "leaf " << i << ", component " << k;
    }
    EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), 1) << log.all_text();
}

TEST_F(Function_leaf_road, a_bsdf_function_leaf_makes_its_bsdf_from_the_built_plugin)
{
    const Tag material = material_of(BSDF_SOURCE, "Plastic", 0.2f, 0.4f, 0.6f, 0.5f);
    TRAVERSE::Leaf_func* leaf = traverse_with(material);
    ASSERT_NE(leaf, nullptr) << log.all_text();

    EXPECT_TRUE(leaf->is_brdf(transaction)) << log.all_text();
    SHADER::Brdf* brdf = leaf->get_sw_brdf_shader(transaction);
    ASSERT_NE(brdf, nullptr) << log.all_text();
    EXPECT_EQ(leaf->get_sw_brdf_shader(transaction), brdf) << "made once";
    EXPECT_EQ(leaf->get_sw_shader(transaction), nullptr);

    Hit_state hit;
    Brdf_geom geom;
    alignas(16) unsigned char block[256] = {};
    ASSERT_LE(brdf->get_state_size(), sizeof block);
    brdf->init(&hit, &geom, reinterpret_cast<Brdf_state*>(block));
    const auto& state = *reinterpret_cast<const SWBUILTIN::Lambert_phong_brdf::State*>(block);
    // The function's colour, weighted by its scalar, read from the leaf's block.
    const float lambert[3] = {0.1f, 0.2f, 0.3f};
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(state.diffuse_state.color[k], lambert[k]) << "component " << k;
}

TEST_F(Function_leaf_road, a_material_function_leaf_makes_its_built_ins_from_the_simplified_form)
{
    const Tag material = lambert_material(0.2f, 0.4f, 0.6f, 0.5f);
    TRAVERSE::Leaf_func* leaf = traverse_with(material);
    ASSERT_NE(leaf, nullptr) << log.all_text();
    ASSERT_TRUE(leaf->m_simplified);

    SHADER::Brdf* brdf = leaf->get_sw_builtin_brdf(transaction);
    ASSERT_NE(brdf, nullptr);
    EXPECT_EQ(leaf->get_sw_builtin_brdf(transaction), brdf) << "made once";
    Hit_state hit;
    Brdf_geom geom;
    alignas(16) unsigned char block[256] = {};
    ASSERT_LE(brdf->get_state_size(), sizeof block);
    brdf->init(&hit, &geom, reinterpret_cast<Brdf_state*>(block));
    const auto& state = *reinterpret_cast<const SWBUILTIN::Lambert_phong_brdf::State*>(block);
    // The diffuse colour of the function weighted by its scalar, as the built-in rules derive
    // it (the declaration's defaults give the white of weight 1).
    const float lambert[3] = {0.1f, 0.2f, 0.3f};
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(state.diffuse_state.color[k], lambert[k]) << "component " << k;

    SHADER::Shader* normal = leaf->get_sw_builtin_shader(transaction, SWBUILTIN::NORMAL_SHADER);
    ASSERT_NE(normal, nullptr);
    Outputs outputs;
    normal->main(&hit, &outputs);
    EXPECT_GT(outputs.result[2], outputs.result[0]) << "the normal points along z";
    EXPECT_NE(leaf->get_displace_builtin_shader(transaction), nullptr);
}

// The loader takes its factories with it: a leaf made after the module stopped has no
// built-ins rather than a dangling factory.
TEST(Function_leaf_builtins, the_factories_go_with_the_loader)
{
    install_software_shader_loader();
    {
        SYSTEM::Access_module<Softshader_module> soft;
        TRAVERSE::Leaf_func leaf;
        leaf.m_simplified = std::make_shared<SSHAD::Simplify_shader>();
        SHADER::Shader* made = leaf.get_sw_builtin_shader(nullptr, SWBUILTIN::NORMAL_SHADER);
        EXPECT_NE(made, nullptr);
    }
    TRAVERSE::Leaf_func leaf;
    leaf.m_simplified = std::make_shared<SSHAD::Simplify_shader>();
    EXPECT_EQ(leaf.get_sw_builtin_shader(nullptr, SWBUILTIN::NORMAL_SHADER), nullptr);
    EXPECT_EQ(leaf.get_sw_builtin_brdf(nullptr), nullptr);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
