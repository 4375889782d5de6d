// The importer against assimp on its test models: each model assimp reads is written as a
// text scene, every mesh four times (old, new text and new binary triangle list, polygon
// group) with an instance carrying the node's world transform. The import must give
// assimp's positions bit for bit at every corner, its triangle counts, each mesh's material
// and the transforms.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace SCENE = QV::SCENE;
namespace ATTR = QV::ATTR;

namespace {

// The shortest text that reads back; "-0" would scan as the integer 0, so a point is added
// to a text without one.
std::string text(float value)
{
    char buffer[32];
    std::string s(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (s.find_first_of(".eni") == std::string::npos)
        s += ".0";
    return s;
}

std::string text(double value)
{
    char buffer[40];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void word(std::string& bytes, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((w >> shift) & 0xFF);
}

uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The triangles of a mesh: faces of other sizes (points, lines) are not written.
std::vector<unsigned> triangles(const aiMesh& mesh)
{
    std::vector<unsigned> corners;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mNumIndices == 3)
            corners.insert(corners.end(), mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3);
    return corners;
}

struct Placed {
    unsigned mesh;
    double transform[16]; // row vectors: the translation in the last row
    std::string instance;
};

std::string object_text(const aiMesh& mesh, unsigned index, int form)
{
    const std::vector<unsigned> corners = triangles(mesh);
    const unsigned n = mesh.mNumVertices, t = unsigned(corners.size() / 3);
    const std::string material = "\"mat_" + std::to_string(mesh.mMaterialIndex) + "\"";
    std::string s = "object \"mesh_" + std::to_string(index) + "_" + std::to_string(form) + "\"";
    s += form == 2 ? " tagged\n" : "\n";
    auto position = [&](unsigned v) {
        const aiVector3D& p = mesh.mVertices[v];
        return text(p.x) + " " + text(p.y) + " " + text(p.z);
    };
    if (form == 0) {
        s += "trilist vector [" + std::to_string(n) + "] vertex [" + std::to_string(n) + "] p triangle [" +
             std::to_string(t) + "]\n[";
        for (unsigned v = 0; v < n; ++v)
            s += position(v) + "\n";
        s += "]\n[";
        for (unsigned v = 0; v < n; ++v)
            s += std::to_string(v) + " ";
        s += "]\n[";
        for (size_t c = 0; c < corners.size(); c += 3)
            s += (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                 std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
        s += "]\nend trilist\n";
    } else if (form == 1 || form == 2) {
        s += "trilist vertex " + std::to_string(n) + " p triangle " + std::to_string(t) + "\n";
        if (form == 1) {
            s += "[";
            for (unsigned v = 0; v < n; ++v)
                s += position(v) + "\n";
            s += "]\n[";
            for (size_t c = 0; c < corners.size(); c += 3)
                s += (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                     std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
            s += "]\n";
        } else {
            s += "scalar `";
            for (unsigned v = 0; v < n; ++v) {
                word(s, bits(mesh.mVertices[v].x));
                word(s, bits(mesh.mVertices[v].y));
                word(s, bits(mesh.mVertices[v].z));
            }
            s += "` " + std::to_string(corners.size()) + " `";
            for (unsigned c : corners)
                word(s, c);
            s += "` " + std::to_string(t) + " `";
            for (unsigned k = 0; k < t; ++k)
                word(s, mesh.mMaterialIndex);
            s += "`\n";
        }
        s += "end trilist\n";
    } else {
        s += "group\n";
        for (unsigned v = 0; v < n; ++v)
            s += position(v) + "\n";
        for (unsigned v = 0; v < n; ++v)
            s += "v " + std::to_string(v) + "\n";
        for (size_t c = 0; c < corners.size(); c += 3)
            s += "p " + (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                 std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
        s += "end group\n";
    }
    return s + "end object\n";
}

// The nodes below the root, walked with a stack, with their world transforms.
std::vector<Placed> placements(const aiScene& scene)
{
    std::vector<Placed> placed;
    struct Entry {
        const aiNode* node;
        aiMatrix4x4 world;
    };
    std::vector<Entry> stack = {{scene.mRootNode, scene.mRootNode->mTransformation}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        for (unsigned m = 0; m < entry.node->mNumMeshes; ++m) {
            Placed p;
            p.mesh = entry.node->mMeshes[m];
            // assimp's matrices take column vectors; the scene's transforms take rows.
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    p.transform[4 * r + c] = double(entry.world[c][r]);
            placed.push_back(p);
        }
        for (unsigned k = 0; k < entry.node->mNumChildren; ++k)
            stack.push_back({entry.node->mChildren[k], entry.world * entry.node->mChildren[k]->mTransformation});
    }
    return placed;
}

std::vector<std::string> models()
{
    std::vector<std::string> files;
    for (const char* folder : {"OBJ", "Collada"}) {
        const std::string path = std::string(VESK_ASSIMP_MODELS) + "/" + folder;
        DIR* directory = opendir(path.c_str());
        if (!directory)
            continue;
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
            if (extension == "obj" || extension == "dae" || extension == "DAE")
                files.push_back(path + "/" + name);
        }
        closedir(directory);
    }
    return files;
}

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

TEST(Qv_assimp_road, every_mesh_of_the_test_models_reads_back_as_assimp_reads_it)
{
    const std::vector<std::string> files = models();
    ASSERT_FALSE(files.empty());
    size_t meshes_checked = 0;
    for (const std::string& file : files) {
        Assimp::Importer reader;
        const aiScene* scene = reader.ReadFile(file, aiProcess_Triangulate);
        if (!scene || !scene->mRootNode)
            continue;
        SCOPED_TRACE(file);
        std::string qv;
        for (unsigned m = 0; m < scene->mNumMaterials; ++m)
            qv += "material \"mat_" + std::to_string(m) + "\" end material\n";
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            if (!triangles(*scene->mMeshes[i]).empty())
                for (int form = 0; form < 4; ++form)
                    qv += object_text(*scene->mMeshes[i], i, form);
        std::vector<Placed> placed = placements(*scene);
        for (size_t k = 0; k < placed.size(); ++k) {
            Placed& p = placed[k];
            if (triangles(*scene->mMeshes[p.mesh]).empty())
                continue;
            p.instance = "inst_" + std::to_string(k);
            qv += "instance \"" + p.instance + "\" \"mesh_" + std::to_string(p.mesh) + "_0\" transform";
            for (double v : p.transform)
                qv += " " + text(v);
            qv += " end instance\n";
        }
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
                ASSERT_EQ(got.size(), corners.size());
                for (size_t c = 0; c < corners.size(); ++c) {
                    ASSERT_LT(got[c], vectors->size());
                    const SCENE::Vector3& v = (*vectors)[got[c]];
                    const aiVector3D& p = mesh.mVertices[corners[c]];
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
            EXPECT_EQ(instance->get_item(), in.t.name_to_tag(("mesh_" + std::to_string(p.mesh) + "_0").c_str()));
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(instance->get_transform()[size_t(k)], p.transform[k],
                            1e-6 * std::max(1.0, std::fabs(p.transform[k])))
                    << k;
        }
    }
    EXPECT_GT(meshes_checked, 0u);
}
