// The exact weld against assimp's aiProcess_JoinIdenticalVertices on the meshes of assimp's
// test models, reduced to positions and unrolled into triangle soups, so that both welders
// start from the same input and only positions decide.
#include "geometry/geolib/geolib.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QV {
namespace GEOLIB {
namespace {

// Every triangle gets three vectors of its own; faces of other sizes are dropped.
void unroll(aiMesh* mesh)
{
    // The triangles are counted before allocation so that both arrays get their exact length. A
    // mesh with no triangles ends with zero-length arrays and counts of 0.
    unsigned triangles = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        if (mesh->mFaces[f].mNumIndices == 3)
            ++triangles;
    // Both arrays come from new[] because aiMesh releases mVertices and mFaces with delete[] in
    // its destructor.
    aiVector3D* soup = new aiVector3D[3 * triangles];
    aiFace* faces = new aiFace[triangles];
    unsigned next = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        // At this point next is a multiple of 3, so next / 3 is the output triangle: with two
        // triangles written, next is 6 and this is face 2.
        aiFace& out = faces[next / 3];
        out.mNumIndices = 3;
        out.mIndices = new unsigned[3];
        for (unsigned k = 0; k < 3; ++k) {
            soup[next] = mesh->mVertices[face.mIndices[k]];
            out.mIndices[k] = next++;
        }
    }
    // The old arrays can go only now, since the loop above reads positions and indices from them.
    // Deleting the old faces also frees their index arrays through aiFace's destructor.
    delete[] mesh->mVertices;
    delete[] mesh->mFaces;
    mesh->mVertices = soup;
    mesh->mNumVertices = 3 * triangles;
    mesh->mFaces = faces;
    mesh->mNumFaces = triangles;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
}

TEST(Weld_reference, assimp_joins_as_many_vertices_as_the_exact_weld)
{
    const char* models[] = {"STL/Spider_binary.stl", "STL/Wuson.stl", "STL/sphereWithHole.stl",
                            "STL/3DSMaxExport.STL", "OFF/Wuson.off", "OFF/Cube.off",
                            "PLY/cube.ply", "PLY/Wuson.ply", "OBJ/spider.obj", "OBJ/WusonOBJ.obj"};
    int meshes = 0;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        Assimp::Importer importer;
        // Normals, tangents, colors, texture coordinates and bone weights are stripped because the
        // join compares those too and would keep apart corners at equal positions. It also leaves
        // no per-vertex channel at the old length when unroll() replaces only the positions.
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                                    aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                        aiComponent_COLORS | aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS);
        const aiScene* scene = importer.ReadFile(std::string(VESK_ASSIMP_MODELS) + "/" + model,
                                                 aiProcess_Triangulate | aiProcess_RemoveComponent);
        ASSERT_TRUE(scene) << importer.GetErrorString();
        // The soups outlive the weld because the comparison further down reads the original corner
        // positions from them.
        std::vector<SCENE::Object_tri> soups(scene->mNumMeshes);
        std::vector<std::unique_ptr<SCENE::Object_tri>> ours;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            // The scene is const but the meshes it points to are not, so unroll() edits the
            // importer's own data. The later post-processing step therefore starts from the same
            // soup.
            aiMesh* mesh = scene->mMeshes[m];
            unroll(mesh);
            SCENE::Object_tri& soup = soups[m];
            for (unsigned v = 0; v < mesh->mNumVertices; ++v)
                soup.add_vector(SCENE::make_vector3(mesh->mVertices[v].x, mesh->mVertices[v].y,
                                                    mesh->mVertices[v].z));
            // Triangle t owns vectors 3t to 3t + 2, so in the soup the corner number and the
            // vector number are the same.
            for (unsigned t = 0; t < mesh->mNumFaces; ++t)
                soup.add_tri(SCENE::Tri{{3 * t, 3 * t + 1, 3 * t + 2}});
            ours.emplace_back(Geolib_module::weld_mesh(SCENE::Access_object<SCENE::Object_tri>(&soup, nullptr)));
            ASSERT_TRUE(ours.back());
            EXPECT_EQ(ours.back()->get_tri_count(), soup.get_tri_count());
        }
        // The join runs only after our weld has read the soup, since it rewrites the importer's
        // meshes in place.
        scene = importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
        ASSERT_TRUE(scene);
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            SCOPED_TRACE(m);
            ++meshes;
            const aiMesh* joined = scene->mMeshes[m];
            EXPECT_EQ(ours[m]->get_vector_count(), joined->mNumVertices);
            // Neither weld moves a point: every corner keeps the position it had in the soup.
            ASSERT_EQ(joined->mNumFaces, ours[m]->get_tri_count());
            const auto& corners = ours[m]->get_corners();
            int moved = 0;
            // Corner c is corner c % 3 of triangle c / 3: c = 7 is corner 1 of triangle 2. The
            // comparison therefore also requires both welds to keep the order of triangles and of
            // their corners.
            for (uint32_t c = 0; c < corners.size(); ++c) {
                const SCENE::Vector3& before = soups[m].get_vectors()[c];
                const SCENE::Vector3& after = ours[m]->get_vectors()[corners[c]];
                const aiVector3D& theirs = joined->mVertices[joined->mFaces[c / 3].mIndices[c % 3]];
                // The comparison is exact, without a tolerance, though 0 and -0 count as equal.
                if (!(before.x == after.x && before.y == after.y && before.z == after.z) ||
                    !(before.x == theirs.x && before.y == theirs.y && before.z == theirs.z))
                    ++moved;
            }
            EXPECT_EQ(moved, 0);
        }
    }
    // Requires at least as many meshes as models, 10 here, so that the test can't pass by
    // comparing next to nothing.
    EXPECT_GE(meshes, int(sizeof models / sizeof models[0]));
}

} // namespace
} // namespace GEOLIB
} // namespace QV
