// A displacer bound to an object inside a sub-assembly takes the sub-assembly's displacement
// functions, from the top level, when the sub-assembly propagates its materials or the object
// has none; otherwise the object's own, from the sub-assembly's scene.
#include "geometry/displace/displace_displacer.h"
#include "geometry/displace/testing/displace_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QV {
namespace {

using DISPLACE_TEST::Constant_shader;

// The top level's function moves by 0.25, the sub-assembly's own by 0.5.
std::shared_ptr<SSHAD::Simplify_shader> g_top_simplified, g_sub_simplified;
// Both amounts are exact in binary and differ, so the distance moved tells which scene's function
// ran.
Constant_shader g_top_shader(0.25f), g_sub_shader(0.5f);

// Picks the shader by the identity of the simplified form. Both forms are default-built, so their
// addresses are what tells the two scenes apart; another pointer yields no shader.
SHADER::Shader* displace_shader(const SSHAD::Simplify_shader* simplified)
{
    return simplified == g_top_simplified.get() ? &g_top_shader
           : simplified == g_sub_simplified.get() ? &g_sub_shader
                                                   : nullptr;
}
// The fixture registers this table by address and clears it in its destructor, so the table has
// static storage. Just the displacement entry is filled.
const TRAVERSE::Builtin_shader_factories FACTORIES = {nullptr, &displace_shader, nullptr};

// A vertex at x = 1 whose unit normal points along x. A displacement d along the normal therefore
// shows as x = 1 + d, and y stays 0.
class Point : public DISPLACE::Vertex {
public:
    const float* get_normal() const override { return m_normal; }
    const float* get_derivatives() const override { return nullptr; }
    const float* get_texcoord(unsigned int) const override { return nullptr; }
    unsigned int get_texdim(unsigned int) const override { return 0; }
    unsigned int get_material() const { return 0; }
    SCENE::Vector3 get_position() const { return SCENE::make_vector3(1.0f, 0.0f, 0.0f); }

private:
    const float m_normal[3] = {1.0f, 0.0f, 0.0f};
};

// Supplies the evaluator that the base class asks for. It is a member, so the returned reference
// stays valid as long as the context does.
class Context : public GAPLIB::Gap_context {
public:
    using GAPLIB::Gap_context::Gap_context;
    const GAPLIB::Approx_evaluator& get_approx() const override { return m_approx; }
    GAPLIB::Approx_evaluator m_approx;
};

// One row of the test table: how the two scenes are built, and the x coordinate expected after
// displacement.
struct Case {
    const char* name;
    bool propagates;
    // The object's material count and its displacement list.
    uint32_t object_materials;
    // Indices into a scene's function set. Index 1 is filled in both scenes and index 0 in
    // neither.
    std::vector<uint32_t> object_functions;
    float moved_to;
};

class Sub_assembly_displacement : public ::testing::Test {
protected:
    // The initializers depend on one another: the database takes the manager, and the transaction
    // comes from the database. Members are initialized in the order they are declared, so that
    // order has to stay manager, db, transaction.
    Sub_assembly_displacement()
        : manager(SERIAL::Deserialization_manager::create()), db(new DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        g_top_simplified = std::make_shared<SSHAD::Simplify_shader>();
        g_sub_simplified = std::make_shared<SSHAD::Simplify_shader>();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    // Undoes the constructor in reverse: the transaction ends before the database closes, and the
    // manager the database was built on goes last.
    ~Sub_assembly_displacement() override
    {
        TRAVERSE::set_builtin_shader_factories(nullptr);
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // Function 1 of a scene, with its simplified form.
    void add_function(TRAVERSE::Scene* scene, const std::shared_ptr<SSHAD::Simplify_shader>& simplified)
    {
        TRAVERSE::Function_set::Page::Access_cache cache(transaction);
        // Two entries make index 1 valid and leave index 0 as resize created it, which the last
        // row of the table relies on.
        PAGER::resize(scene->m_functions, run, transaction, 2);
        TRAVERSE::Leaf_func leaf;
        // An empty mesh serves as the stored element behind the tag; displace_shader looks at the
        // simplified form instead.
        leaf.m_function = transaction->store(new SCENE::Object_tri, nullptr);
        leaf.m_simplified = simplified;
        PAGER::set(scene->m_functions, run, transaction, cache, 1, leaf);
    }

    // A top level whose sub-assembly 0 holds one object.
    DB::Tag store_scenes(const Case& c)
    {
        // The sub-assembly's scene is filled and stored first, because the top level's assembly
        // leaf needs its tag.
        auto* sub = new TRAVERSE::Scene;
        sub->m_top_level = false;
        TRAVERSE::Leaf_object object;
        object.m_materials.m_material_count = c.object_materials;
        object.m_materials.m_functions[0] = c.object_functions;
        TRAVERSE::Object_vector::Page::Access_cache objects(transaction);
        PAGER::push_back(sub->m_objects, run, transaction, objects, object);
        add_function(sub, g_sub_simplified);
        const DB::Tag sub_tag = transaction->store(sub);

        auto* top = new TRAVERSE::Scene;
        // Only the built-in shaders run.
        top->m_options.korvid_disable = true;
        TRAVERSE::Assembly_set::Page::Access_cache assemblies(transaction);
        PAGER::resize(top->m_assemblies, run, transaction, 1);
        TRAVERSE::Leaf_assembly assembly;
        assembly.m_scene = sub_tag;
        assembly.m_material_propagation = c.propagates ? 1 : 0;
        assembly.m_materials.m_material_count = 1;
        // The same index 1 as in the object's list. Looked up in the top level it is the function
        // that moves by 0.25, looked up in the sub-assembly's scene the one that moves by 0.5, so
        // a right index in the wrong scene is noticed.
        assembly.m_materials.m_functions[0] = {1};
        PAGER::set(top->m_assemblies, run, transaction, assemblies, 0, assembly);
        add_function(top, g_top_simplified);
        return transaction->store(top);
    }

    LOG::TESTING::Log_capture log{0xFFF};
    SERIAL::Deserialization_manager* manager;
    // close() deletes it.
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
    PAGER::Created_pages run;
};

// Row 1 propagates, so the assembly's entry 1 is taken from the top level and x becomes 1 + 0.25.
// Row 2 uses the object's entry 1 from the sub-assembly's scene, giving 1 + 0.5. Row 3 has no
// object materials and falls back to 1.25. Row 4 names the unfilled entry 0, so the point stays at
// 1.
TEST_F(Sub_assembly_displacement, takes_the_functions_the_object_inherits)
{
    const Case cases[] = {
        {"propagating sub-assembly over the object's own", true, 1, {1}, 1.25f},
        {"the object's own, in the sub-assembly's scene", false, 1, {1}, 1.5f},
        {"an object without materials takes the sub-assembly's", false, 0, {}, 1.25f},
        {"the object's own entry 0 is no function", false, 1, {0}, 1.0f},
    };
    for (const Case& c : cases) {
        const DB::Tag scene = store_scenes(c);
        Context context(transaction, scene);
        // Bound as the traversal names the object: sub-assembly 0, leaf 0.
        ASSERT_NE(context.m_scene.get_leaf_object(TRAVERSE::Leaf_id(0, 0)).get_record(), nullptr) << c.name;
        auto* mesh = new SCENE::Object_tri;
        // The bound lies above both 0.25 and 0.5, so the expected positions follow from the shader
        // amounts alone.
        mesh->set_max_displace(1.0f);
        context.m_object.set(DB::Typed_tag<SCENE::Object>(transaction->store(mesh, nullptr)), transaction);
        DISPLACE::Displacer displacer(context, transaction);
        const SCENE::Vector3 moved = displacer.displace(Point());
        EXPECT_FLOAT_EQ(moved.x, c.moved_to) << c.name;
        EXPECT_EQ(moved.y, 0.0f) << c.name;
    }
}

} // namespace
} // namespace QV
