// The dual graph's non-manifold edges and singular vertices against those OpenSubdiv's
// topology refiner flags, on the meshes of assimp's test models.
#include "geometry/topology/topology_dual.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <map>
#include <memory>
#include <set>

namespace QV {
namespace TOPOLOGY {
namespace {

typedef std::pair<uint32_t, uint32_t> Pair;

// Puts the smaller index first, so that 5->2 and 2->5 give the same key and edges from both sides
// can be compared as sets.
Pair key(uint32_t a, uint32_t b) { return Pair(std::min(a, b), std::max(a, b)); }

TEST(Dual_graph_reference, opensubdiv_flags_the_same_non_manifold_edges_and_vertices)
{
    const char* models[] = {"OBJ/spider.obj", "OBJ/WusonOBJ.obj", "OBJ/regr01.obj",
                            "STL/sphereWithHole.stl", "STL/Spider_binary.stl", "PLY/cube.ply",
                            "OBJ/box_longline.obj"};
    int meshes = 0;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        // The importer owns the scene it returns, so it has to live until the last mesh of the
        // model has been read.
        Assimp::Importer importer;
        // Joining identical vertices is essential: faces that each bring their own copies share no
        // indices, and all their edges would look open. Triangulating lets the Loop scheme take
        // each remaining face.
        const aiScene* scene = importer.ReadFile(std::string(VESK_ASSIMP_MODELS) + "/" + model,
                                                 aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
        ASSERT_TRUE(scene) << importer.GetErrorString();
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* in = scene->mMeshes[m];
            SCENE::Object_tri mesh;
            for (unsigned v = 0; v < in->mNumVertices; ++v)
                mesh.add_vector(SCENE::make_vector3(in->mVertices[v].x, in->mVertices[v].y,
                                                    in->mVertices[v].z));
            // Grows in step with the triangles added to the mesh, so both sides judge the same
            // faces in the same order. Points and lines are skipped too, having no three indices.
            std::vector<int> indices;
            for (unsigned f = 0; f < in->mNumFaces; ++f) {
                const aiFace& face = in->mFaces[f];
                // Degenerate triangles are refused by the refiner; both judges leave them out.
                if (face.mNumIndices != 3 || face.mIndices[0] == face.mIndices[1] ||
                    face.mIndices[1] == face.mIndices[2] || face.mIndices[0] == face.mIndices[2])
                    continue;
                mesh.add_tri(SCENE::Tri{{face.mIndices[0], face.mIndices[1], face.mIndices[2]}});
                for (int k = 0; k < 3; ++k)
                    indices.push_back(int(face.mIndices[k]));
            }
            // Nothing to compare, and such a mesh must not count towards the total checked at the
            // end.
            if (mesh.get_tri_count() == 0)
                continue;
            ++meshes;
            Dual_tri dual;
            SCENE::Access_object<SCENE::Object_tri> access(&mesh, nullptr);
            // The check has to be on, since the corner flags read below are set only then.
            build_dual(&dual, access, true);

            // Ours: a shared edge left unjoined, and a vertex with a flagged corner.
            std::map<Pair, int> uses;
            const auto& corners = mesh.get_corners();
            for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
                for (uint32_t k = 0; k < 3; ++k)
                    ++uses[key(corners[t * 3 + k], corners[t * 3 + (k + 1) % 3])];
            std::set<Pair> our_edges;
            std::set<uint32_t> our_vertices;
            for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
                for (uint32_t k = 0; k < 3; ++k) {
                    const Pair e = key(corners[t * 3 + k], corners[t * 3 + (k + 1) % 3]);
                    // An unjoined edge used once is a plain boundary. Used twice or more, it was
                    // left open because of its directions or its number of faces, and that is what
                    // the refiner should flag.
                    if (dual.m_tri_dual[t * 4 + k] == NO_NEIGHBOUR && uses[e] > 1)
                        our_edges.insert(e);
                    // Bits 6, 7 and 8 of the packed word flag corners 0, 1 and 2. One flagged
                    // corner is enough to count the vertex.
                    if (dual.m_tri_dual[t * 4 + 3] & (1u << (6 + k)))
                        our_vertices.insert(corners[t * 3 + k]);
                }

            using namespace OpenSubdiv;
            std::vector<int> counts(indices.size() / 3, 3);
            Far::TopologyDescriptor descriptor;
            descriptor.numVertices = int(in->mNumVertices);
            descriptor.numFaces = int(counts.size());
            // The descriptor stores bare pointers, so counts and indices have to stay alive and
            // unchanged until Create has returned.
            descriptor.numVertsPerFace = counts.data();
            descriptor.vertIndicesPerFace = indices.data();
            typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
            std::unique_ptr<Far::TopologyRefiner> refiner(
                Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_LOOP, Sdc::Options())));
            ASSERT_TRUE(refiner);
            const Far::TopologyLevel& level = refiner->GetLevel(0);
            std::set<Pair> their_edges;
            std::set<uint32_t> edge_vertices;
            for (int e = 0; e < level.GetNumEdges(); ++e)
                if (level.IsEdgeNonManifold(e)) {
                    // Besides the edge itself, both ends are noted, as the vertex comparison below
                    // has to leave them out.
                    const auto v = level.GetEdgeVertices(e);
                    their_edges.insert(key(uint32_t(v[0]), uint32_t(v[1])));
                    edge_vertices.insert(uint32_t(v[0]));
                    edge_vertices.insert(uint32_t(v[1]));
                }
            EXPECT_EQ(our_edges, their_edges);
            // A vertex whose faces form more than one fan is flagged by both; the refiner also
            // flags the ends of non-manifold edges, which the fan walk sees as open rims.
            for (int v = 0; v < level.GetNumVertices(); ++v) {
                if (edge_vertices.count(uint32_t(v)) || !uses.size())
                    continue;
                // The descriptor counts all of the model's vertices, also those that lost their
                // faces to the filter above. Without a face there is no corner that could carry
                // our flag, so they are passed over.
                bool used = false;
                for (uint32_t c : corners)
                    if (c == uint32_t(v)) {
                        used = true;
                        break;
                    }
                if (!used)
                    continue;
                EXPECT_EQ(level.IsVertexNonManifold(v), our_vertices.count(uint32_t(v)) != 0)
                    << "vertex " << v;
            }
        }
    }
    // Guards against an empty success: if the models gave no usable meshes, the loops above would
    // pass without comparing anything. At least six are needed.
    EXPECT_GT(meshes, 5);
}

} // namespace
} // namespace TOPOLOGY
} // namespace QV
