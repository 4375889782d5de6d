// The importer against assimp on its test models: each model assimp reads is written as a
// text scene, every mesh four times (old, new text and new binary triangle list, polygon
// group) with an instance carrying the node's world transform. The import must give
// assimp's positions bit for bit at every corner, its triangle counts, each mesh's material
// and the transforms.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "impexp/testing/assimp/assimp_scene.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>


#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using namespace QV::IMPEXP::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace SCENE = QV::SCENE;
namespace ATTR = QV::ATTR;

namespace {

// The value block is read as consecutive 4-byte tags. A missing attribute gives an empty list and
// a tag without a name gives "?", so that a failed comparison shows a readable list.
std::vector<std::string> material_names(Import& in, const ATTR::Attribute* material)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; material && i < material->get_type().get_arraysize(); ++i) {
        uint32_t raw;
        std::memcpy(&raw, material->get_values(0) + 4 * i, 4);
        const char* name = in.t.tag_to_name(Tag(raw));
        names.push_back(name ? name : "?");
    }
    return names;
}

// The value block holds a pointer to the run-length array, so the pointer is copied out first. A
// missing attribute, another type or a null pointer gives an empty list, which the comparisons for
// a mesh with triangles then reject.
std::vector<uint32_t> runs_of(const ATTR::Attribute* index)
{
    std::vector<uint32_t> values;
    if (!index || index->get_type_code() != ATTR::TYPE_RLE_UINT_PTR)
        return values;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, index->get_values(0), sizeof runs);
    for (uint64_t i = 0; runs && i < runs->size(); ++i)
        values.push_back((*runs)[i]);
    return values;
}

} // namespace

// Assimp reads a model, scene_text writes it as text, the importer reads that text, and the two
// results are compared. A failed ASSERT ends the whole test, because the steps after it depend on
// it; a failed EXPECT lets the remaining checks run.
TEST(Qv_assimp_road, every_mesh_of_the_test_models_reads_back_as_assimp_reads_it)
{
    const std::vector<std::string> files = assimp_models();
    ASSERT_FALSE(files.empty());
    size_t meshes_checked = 0;
    for (const std::string& file : files) {
        Assimp::Importer reader;
        const aiScene* scene = reader.ReadFile(file, aiProcess_Triangulate);
        // A file assimp cannot read gives nothing to compare with and is passed over.
        if (!scene || !scene->mRootNode)
            continue;
        SCOPED_TRACE(file);
        std::vector<Placed> placed;
        const std::string qv = scene_text(*scene, &placed);
        // Set up before the import, so that its messages are captured from the start.
        Log_capture log(0xFFF);
        Import in(qv);
        in.read_all();
        ASSERT_FALSE(log.contains("syntax error")) << log.all_text();
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
            const aiMesh& mesh = *scene->mMeshes[i];
            const std::vector<unsigned> corners = triangles(mesh);
            if (corners.empty())
                continue;
            for (int form = 0; form < 4; ++form) {
                // Forms 0 to 2 are read back as triangle objects and form 3 as a polygon object,
                // so "mesh_2_3" is the third mesh as polygons.
                const std::string name = "mesh_" + std::to_string(i) + "_" + std::to_string(form);
                SCOPED_TRACE(name);
                std::vector<uint32_t> got;
                const std::vector<SCENE::Vector3>* vectors = nullptr;
                const ATTR::Attribute_set* attributes = nullptr;
                if (form == 3) {
                    const SCENE::Object_poly* o = in.get<SCENE::Object_poly>(name.c_str());
                    ASSERT_NE(o, nullptr) << log.all_text();
                    got = o->get_connectivity().get_vertices();
                    EXPECT_EQ(o->get_connectivity().get_prim_count(), corners.size() / 3);
                    vectors = &o->get_vectors();
                    attributes = &o->get_attributes();
                } else {
                    const SCENE::Object_tri* o = in.get<SCENE::Object_tri>(name.c_str());
                    ASSERT_NE(o, nullptr) << log.all_text();
                    got = o->get_corners();
                    vectors = &o->get_vectors();
                    attributes = &o->get_attributes();
                }
                // Fatal, because the loop below indexes got by the reference's corner count.
                ASSERT_EQ(got.size(), corners.size());
                for (size_t c = 0; c < corners.size(); ++c) {
                    ASSERT_LT(got[c], vectors->size());
                    // Both sides are followed through their own indices, so the importer may
                    // number or share its points differently as long as the corners agree.
                    const SCENE::Vector3& v = (*vectors)[got[c]];
                    const aiVector3D& p = mesh.mVertices[corners[c]];
                    // Comparing bits tells -0.0 from 0.0 and lets identical NaN patterns match,
                    // neither of which == would do.
                    ASSERT_EQ(bits(v.x), bits(p.x)) << c;
                    ASSERT_EQ(bits(v.y), bits(p.y)) << c;
                    ASSERT_EQ(bits(v.z), bits(p.z)) << c;
                }
                const std::vector<uint32_t> runs = runs_of(attributes->lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
                if (form == 2) {
                    // The labels are the mesh's material index.
                    EXPECT_EQ(runs, std::vector<uint32_t>(corners.size() / 3, mesh.mMaterialIndex));
                } else {
                    EXPECT_EQ(material_names(in, attributes->lookup(SCENE::ATTR_MATERIAL)),
                              std::vector<std::string>{"mat_" + std::to_string(mesh.mMaterialIndex)});
                    // The material list has a single entry, so the index is 0 for each triangle:
                    // 12 corners give four zeros. For the polygon form the index is not compared.
                    if (form != 3) {
                        EXPECT_EQ(runs, std::vector<uint32_t>(corners.size() / 3, 0));
                    }
                }
            }
            ++meshes_checked;
        }
        for (const Placed& p : placed) {
            if (p.instance.empty())
                continue;
            const QV::INSTANCE::Instance* instance = in.get<QV::INSTANCE::Instance>(p.instance.c_str());
            ASSERT_NE(instance, nullptr);
            // The reference must lead to form 0 of the mesh, the one whose name ends in "_0".
            EXPECT_EQ(instance->get_item(), in.t.name_to_tag(("mesh_" + std::to_string(p.mesh) + "_0").c_str()));
            // The tolerance is absolute up to magnitude 1 and relative above it: 1e-6 for an entry
            // of 0.5, 2.5e-4 for one of 250.
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(instance->get_transform()[size_t(k)], p.transform[k],
                            1e-6 * std::max(1.0, std::fabs(p.transform[k])))
                    << k;
        }
    }
    // Keeps the test from passing with nothing compared, as when each file was skipped or held no
    // triangles.
    EXPECT_GT(meshes_checked, 0u);
}
