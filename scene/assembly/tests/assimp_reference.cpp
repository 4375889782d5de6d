// assimp as the judge of the traversal: a host importer that turns an assimp scene into scene
// elements (nodes into instances of groups, meshes into triangle objects) loads the model into
// an assembly; the traversed object leaves must be the node tree's mesh instances, and their
// world boxes must be the boxes of assimp's own pre-transformed meshes.
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_traverse.h"

#include "base/log/testing/log_capture.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_math.h"
#include "sched/data/data_module.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace QV;
using DB::Tag;
using TRAVERSE::Matrix4d;

// The minimum x, y, z sit at indices 0 to 2 and the maximum at 3 to 5, so axis k pairs with k + 3.
// Being a std::array, a box also has the lexicographic order that the test sorts by.
typedef std::array<float, 6> Box;

Box box_of(const aiMesh& mesh)
{
    // Starts inverted so that the first vertex sets both bounds: x values 2 and -1 take the
    // minimum from FLT_MAX to 2 to -1, and the maximum from -FLT_MAX to 2, where it stays. A mesh
    // without vertices returns the inverted box, which changes nothing when merged into a union.
    Box box = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (unsigned i = 0; i < mesh.mNumVertices; ++i)
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], mesh.mVertices[i][k]);
            box[k + 3] = std::max(box[k + 3], mesh.mVertices[i][k]);
        }
    return box;
}

// The world-to-object transform of a node's local matrix: assimp transforms column vectors,
// so the row-vector form is the transpose, and the instance holds its inverse.
Matrix4d world_to_object(const aiMatrix4x4& m)
{
    Matrix4d t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t(i, j) = m[j][i];
    TRAVERSE::invert(&t);
    return t;
}

// Stores the model's node tree through the assembly, walking it with a stack.
ASSEMBLY::File_loading_result load(const aiScene& scene, DB::Transaction* transaction,
                                   SCENE::Assembly_base* assembly)
{
    // Indexed by assimp's mesh number, so nodes that refer to the same mesh attach the same stored
    // object instead of a copy.
    std::vector<Tag> meshes(scene.mNumMeshes);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        auto* object = new SCENE::Object_tri;
        const Box b = box_of(*scene.mMeshes[i]);
        SCENE::Bbox box;
        box.min = SCENE::make_vector3(b[0], b[1], b[2]);
        box.max = SCENE::make_vector3(b[3], b[4], b[5]);
        object->set_bbox(box);
        object->set_bbox_m(SCENE::Bbox::zero());
        meshes[i] = assembly->store_member(transaction, nullptr, object, 0);
    }
    // Post-order without recursion: a node's instance is stored after its children's.
    std::vector<std::pair<const aiNode*, bool>> stack = {{scene.mRootNode, false}};
    // One list of finished child instances per open node, above a bottom list that receives the
    // root's own instance. For a root with one child the size goes 1, 2 when the root opens, 3
    // when the child opens, then back down to 1.
    std::vector<std::vector<Tag>> done(1);
    Tag root;
    while (!stack.empty()) {
        const aiNode* node = stack.back().first;
        // First visit: mark the node as expanded, open its list and leave it on the stack below
        // its children. The flag is set before the pushes, which may reallocate the stack; node is
        // a copied pointer and survives that.
        if (!stack.back().second) {
            stack.back().second = true;
            done.emplace_back();
            // The test reads i before the decrement, so three children give 2, 1, 0 and a leaf
            // node gives no pass, without the unsigned counter being used after it wraps.
            for (unsigned i = node->mNumChildren; i-- > 0;)
                stack.push_back({node->mChildren[i], false});
            continue;
        }
        // Second visit: everything pushed above this node has been popped, so done.back() holds
        // exactly its children's instances.
        stack.pop_back();
        auto* group = new GROUP::Group;
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            group->attach(meshes[node->mMeshes[i]]);
        // Children were pushed in reverse, so they finished in order.
        for (Tag child : done.back())
            group->attach(child);
        // Must come before the push below, so that done.back() is the parent's list by then.
        done.pop_back();
        const Tag g = assembly->store_member(transaction, nullptr, group, 0);
        const Matrix4d m = world_to_object(node->mTransformation);
        const Tag instance =
            assembly->store_member(transaction, nullptr, new INSTANCE::Instance(g, &m), 0);
        done.back().push_back(instance);
        // Overwritten at every node; the root finishes last, so its instance is what remains after
        // the loop.
        root = instance;
    }
    // Wraps the root instance in an element with a name, since the nodes are stored without one.
    // The name must match result.root.
    auto* top = new GROUP::Group;
    top->attach(root);
    assembly->store_member(transaction, "model_root", top, 0);
    ASSEMBLY::File_loading_result result;
    result.root = "model_root";
    return result;
}

// Counts references from nodes, not distinct meshes: one mesh used by two nodes counts twice, just
// as it is reached through two instances. Visiting order does not affect the sum.
std::size_t mesh_instances(const aiNode* root)
{
    std::size_t n = 0;
    std::vector<const aiNode*> stack = {root};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        n += node->mNumMeshes;
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            stack.push_back(node->mChildren[i]);
    }
    return n;
}

// The tolerance is relative for large values and absolute below magnitude 1: near 1000 it allows
// about 0.1, near 0.001 it allows 1e-4.
bool close(float a, float b)
{
    return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
}

class Assimp_reference_test : public ::testing::TestWithParam<const char*> {};

TEST_P(Assimp_reference_test, object_leaves_are_the_pre_transformed_meshes)
{
    const std::string path = std::string(VESK_ASSIMP_MODELS) + "/" + GetParam();
    // An importer owns the scene it returns and frees it on its next read, so each of the two
    // scenes needs its own importer, alive until the last comparison.
    Assimp::Importer plain;
    // No post-processing, so the node tree and its local transforms stay intact for load to walk.
    const aiScene* model = plain.ReadFile(path, 0);
    ASSERT_NE(model, nullptr) << plain.GetErrorString();
    Assimp::Importer flattened;
    // Bakes the node transforms into the vertices, so box_of on these meshes gives world-space
    // boxes directly.
    const aiScene* reference = flattened.ReadFile(path, aiProcess_PreTransformVertices);
    ASSERT_NE(reference, nullptr) << flattened.GetErrorString();

    LOG::TESTING::Log_capture log(0xFFF);
    std::unique_ptr<DATA::Data_module_impl> data(new DATA::Data_module_impl);
    ASSERT_TRUE(data->start(nullptr));
    SCENE::TESTING::register_all(data->get_deserialization_manager());
    TRAVERSE::register_traversal_classes(data->get_deserialization_manager());
    // Declared outside the block so that the plain float copies outlast the module, the
    // transaction and the data module.
    std::vector<Box> leaves;
    {
        ASSEMBLY::Assembly_module module;
        ASSERT_TRUE(module.init());
        // The callback ignores the file name it is given and stores the scene parsed above. It
        // captures only the pointer.
        module.register_external_importer_cb(
            [model](qv::ICstate*, DB::Transaction* tx, const char*, SCENE::Assembly_base* a,
                    const char*, const std::string&) { return load(*model, tx, a); });
        DB::Transaction* transaction = data->get_database()->get_global_scope()->start_transaction();
        {
            // This inner scope ends the scene access first and then the lock, both before the
            // transaction is committed.
            ASSEMBLY::Assembly_database_lock lock;
            const Tag assembly = module.assembly_create("drv", transaction, Tag(), "s",
                                                        path.c_str(), 0.0, nullptr);
            ASSERT_TRUE(assembly.is_valid()) << log.all_text();
            const Tag scene_tag = TRAVERSE::traverse("drv", assembly, transaction);
            TRAVERSE::Access_scene scene(scene_tag, transaction);
            const std::uint64_t n = scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL);
            for (std::uint32_t i = 0; i < n; ++i) {
                const TRAVERSE::Leaf_object* leaf =
                    scene.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                // Takes the mesh's object-space box to world space with the leaf's own matrix,
                // making it comparable to the pre-transformed vertices.
                const SCENE::Bbox world = TRAVERSE::transform_point(leaf->m_obj2world, leaf->m_bbox);
                leaves.push_back({world.min[0], world.min[1], world.min[2], world.max[0],
                                  world.max[1], world.max[2]});
            }
        }
        transaction->commit();
        transaction->unpin();
    }
    data->stop();

    // Fatal on mismatch, as a missing or extra leaf would make the box comparisons below
    // meaningless.
    ASSERT_EQ(leaves.size(), mesh_instances(model->mRootNode));
    std::vector<Box> want;
    for (unsigned i = 0; i < reference->mNumMeshes; ++i)
        want.push_back(box_of(*reference->mMeshes[i]));
    // The scene's box is the union either way.
    Box all_leaves = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    Box all_want = all_leaves;
    for (const Box& b : leaves)
        for (int k = 0; k < 3; ++k) {
            all_leaves[k] = std::min(all_leaves[k], b[k]);
            all_leaves[k + 3] = std::max(all_leaves[k + 3], b[k + 3]);
        }
    for (const Box& b : want)
        for (int k = 0; k < 3; ++k) {
            all_want[k] = std::min(all_want[k], b[k]);
            all_want[k + 3] = std::max(all_want[k + 3], b[k + 3]);
        }
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(close(all_leaves[k], all_want[k]))
            << "union coordinate " << k << ": " << all_leaves[k] << " vs " << all_want[k];
    // Pre-transforming joins meshes that share a material; where it joined none, every leaf
    // has its mesh.
    if (want.size() != leaves.size())
        return;
    // The two sides need not list their meshes in the same order, so both are sorted the same way
    // and then paired by index.
    std::sort(leaves.begin(), leaves.end());
    std::sort(want.begin(), want.end());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE(close(leaves[i][k], want[i][k]))
                << "leaf " << i << " coordinate " << k << ": " << leaves[i][k] << " vs "
                << want[i][k];
}

INSTANTIATE_TEST_SUITE_P(Models, Assimp_reference_test,
                         ::testing::Values("OBJ/box.obj", "OBJ/spider.obj", "Collada/duck.dae",
                                           "Collada/cameras.dae", "Collada/lights.dae",
                                           "Collada/COLLADA.dae", "Collada/box_nested_animation.dae",
                                           "Collada/regr01.dae", "Collada/sphere.dae"));

} // namespace
