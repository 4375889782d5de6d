// assimp's test models as a second opinion: every COLLADA file imports or is refused with a
// message, and the node graph, the objects and the node transforms agree with assimp's own
// import where both read the same thing. What differs by design is tabled in the report
// this test prints (skins and animation are not read; assimp splits meshes by material).
#include "impexp/collada/tests/collada_test_support.h"

#include "image/module/image_module.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/light.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace QV {
namespace COLLADA {
namespace {

const char* const CORPUS = "/usr/share/assimp/models/Collada";

std::vector<std::string> corpus_files()
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(CORPUS)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4) {
                std::string ext = name.substr(name.size() - 4);
                std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                if (ext == ".dae")
                    files.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Our_counts {
    size_t nodes = 0;          // instances of groups below the root group
    size_t geometry_inst = 0;  // instances of objects
    size_t faces = 0;          // surface primitives of the instanced objects, per instance
    size_t cameras = 0;        // camera instances
    size_t lights = 0;         // lights placed by nodes
    std::map<std::string, INSTANCE::Matrix4x4d> local; // node id -> local matrix (row form)
};

// Walks the graph from the root group without recursion.
Our_counts walk(TESTING::Import& import, const std::string& scope)
{
    Our_counts counts;
    DB::Transaction& t = import.transaction;
    std::vector<DB::Tag> pending{import.importer.get_rootgroup()};
    while (!pending.empty() && counts.nodes < 100000) {
        const DB::Tag group_tag = pending.back();
        pending.pop_back();
        if (!group_tag.is_valid() || t.get_class_id(group_tag) != +GROUP::Group::CLASS_ID)
            continue;
        DB::Access<GROUP::Group> group(group_tag, &t);
        for (unsigned k = 0; k < group->count(); ++k) {
            const DB::Tag member = group->get(k);
            if (t.get_class_id(member) == +LIGHT::Light::CLASS_ID)
                ++counts.lights;
            if (t.get_class_id(member) != +INSTANCE::Instance::CLASS_ID)
                continue;
            DB::Access<INSTANCE::Instance> instance(member, &t);
            const DB::Tag item = instance->get_item();
            const unsigned int id = t.get_class_id(item);
            if (id == +GROUP::Group::CLASS_ID) {
                ++counts.nodes;
                const char* name = t.tag_to_name(member);
                if (name && std::string(name).rfind(scope + "::", 0) == 0) {
                    INSTANCE::Matrix4x4d local = instance->get_transform();
                    qv::math::Matrix_inverter<double>::invert(local);
                    counts.local[std::string(name).substr(scope.size() + 2)] = local;
                }
                pending.push_back(item);
            } else if (id == +LIGHT::Light::CLASS_ID) {
                // A light of a later library, placed through an instance; the light a
                // document without any gets is ours alone.
                const char* name = t.tag_to_name(member);
                if (!name || std::string(name) != scope + "::missing_light_inst_01")
                    ++counts.lights;
            } else if (id == +CAMERA::Camera::CLASS_ID) {
                ++counts.cameras;
            } else if (id == +SCENE::Object_tri::CLASS_ID) {
                ++counts.geometry_inst;
                DB::Access<SCENE::Object_tri> object(item, &t);
                counts.faces += object->get_tri_count();
            } else if (id == +SCENE::Object_poly::CLASS_ID) {
                ++counts.geometry_inst;
                DB::Access<SCENE::Object_poly> object(item, &t);
                counts.faces += object->get_connectivity().get_prim_count();
            }
        }
    }
    return counts;
}

struct Their_counts {
    size_t nodes = 0;
    size_t faces = 0;
    size_t cameras = 0;
    size_t lights = 0; // ambient ones left out: they place no light here
    std::map<std::string, aiMatrix4x4> local;
};

Their_counts walk(const aiScene& scene)
{
    Their_counts counts;
    counts.cameras = scene.mNumCameras;
    for (unsigned i = 0; i < scene.mNumLights; ++i)
        if (scene.mLights[i]->mType != aiLightSource_AMBIENT)
            ++counts.lights;
    std::vector<const aiNode*> pending;
    for (unsigned i = 0; i < scene.mRootNode->mNumChildren; ++i)
        pending.push_back(scene.mRootNode->mChildren[i]);
    // assimp makes the visual scene the root node and its nodes the children; a document
    // without one keeps a single node as root.
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        ++counts.nodes;
        counts.local[node->mName.C_Str()] = node->mTransformation;
        for (unsigned m = 0; m < node->mNumMeshes; ++m) {
            const aiMesh* mesh = scene.mMeshes[node->mMeshes[m]];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f)
                if (mesh->mFaces[f].mNumIndices >= 3)
                    ++counts.faces;
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            pending.push_back(node->mChildren[i]);
    }
    return counts;
}

// Where the two imports differ by design, and why.
struct Difference {
    const char* file;
    bool faces;      // the face counts differ
    bool transforms; // the node transforms differ
    const char* reason;
};
const Difference DIFFERENCES[] = {
    {"box_nested_animation.dae", true, false,
     "its geometry is placed through <instance_controller> (a skin), which is not read"},
    {"teapots.DAE", false, true,
     "transforms written with decimal commas: read in the C locale up to the comma; assimp "
     "takes the comma for a point"},
    {"earthCylindrical.DAE", false, true, "decimal commas, as teapots.DAE"},
    {"cube_UTF16LE.dae", true, false, "UTF-16: expat reads it, assimp refuses it"},
    {"library_animation_clips.dae", true, false,
     "assimp refuses the animation clips; the scene graph is read here"},
};

const Difference* difference(const std::string& file)
{
    for (const Difference& d : DIFFERENCES)
        if (file == d.file)
            return &d;
    return nullptr;
}

// What opencollada's validator makes of a file (schema, ids, links): true when it passes.
// Without the validator every file counts as unchecked.
bool validator_accepts(const std::string& path, bool* checked)
{
    *checked = false;
    if (access("/usr/bin/opencolladavalidator", X_OK) != 0)
        return false;
    const std::string command = "/usr/bin/opencolladavalidator '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    *checked = true;
    return status == 0 && output.find("is valid against the COLLADA 1.4.1 schema") !=
                              std::string::npos &&
           output.find("Error") == std::string::npos;
}

TEST(Collada_assimp_corpus, files_the_validator_accepts_import_without_errors)
{
    const std::vector<std::string> files = corpus_files();
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    size_t valid = 0;
    // Read from the files themselves, so that their images are found beside them.
    SYSTEM::Access_module<IMAGE::Image_module> images;
    for (const std::string& file : files) {
        const std::string path = std::string(CORPUS) + "/" + file;
        bool checked = false;
        if (!validator_accepts(path, &checked))
            continue;
        ++valid;
        LOG::TESTING::Log_capture log(0xFFFF);
        DB::TESTING::Map_transaction transaction;
        IMPEXP::TESTING::Storing_assembly assembly(&transaction, DB::Tag(9000));
        Collada_importer importer;
        ASSERT_TRUE(importer.open(&transaction, path.c_str(), DB::Tag(), &assembly, "t", nullptr))
            << file;
        EXPECT_TRUE(importer.read(&transaction)) << file;
        importer.is_parsing_complete();
        for (const LOG::TESTING::Log_line& line : log.snapshot())
            EXPECT_FALSE(line.module == 82 && line.severity == LOG::SEV_ERROR)
                << file << ": " << line.text;
    }
    if (valid == 0)
        GTEST_SKIP() << "opencollada's validator is not installed";
}

TEST(Collada_assimp_corpus, imports_or_refuses_and_agrees_with_assimp)
{
    const std::vector<std::string> files = corpus_files();
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    std::ostringstream table;
    table << "file | ours: ok nodes geo-inst faces cameras lights | assimp: nodes faces cameras "
             "lights | transforms compared\n";
    for (const std::string& file : files) {
        const std::string text = read_whole(std::string(CORPUS) + "/" + file);
        TESTING::Import import(text);
        // A refused document says why.
        if (!import.ok) {
            EXPECT_TRUE(import.logged(1, "Parse error")) << file;
        }
        const Our_counts ours = walk(import, "t");

        Assimp::Importer assimp;
        const aiScene* scene = assimp.ReadFileFromMemory(text.data(), text.size(), 0, "dae");
        Their_counts theirs;
        if (scene && scene->mRootNode)
            theirs = walk(*scene);
        const Difference* known = difference(file);
        if (!known || !known->faces) {
            EXPECT_TRUE(scene) << file;
            EXPECT_EQ(ours.faces, theirs.faces) << file;
            EXPECT_EQ(ours.nodes, theirs.nodes) << file;
            EXPECT_EQ(ours.cameras, theirs.cameras) << file;
            EXPECT_EQ(ours.lights, theirs.lights) << file;
        }
        size_t compared = 0;
        for (const auto& entry : ours.local) {
            if (known && known->transforms)
                break;
            auto found = theirs.local.find(entry.first);
            if (found == theirs.local.end())
                continue;
            ++compared;
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    EXPECT_NEAR(entry.second(c, r), found->second[r][c], 1e-6)
                        << file << " node " << entry.first << " [" << r << "][" << c << "]";
        }
        table << file << " | " << (import.ok ? "ok" : "refused") << " " << ours.nodes << " "
              << ours.geometry_inst << " " << ours.faces << " " << ours.cameras << " "
              << ours.lights << " | "
              << (scene ? std::to_string(theirs.nodes) + " " + std::to_string(theirs.faces) +
                              " " + std::to_string(theirs.cameras) + " " +
                              std::to_string(theirs.lights)
                        : std::string("refused"))
              << " | " << compared << "\n";
    }
    for (const Difference& d : DIFFERENCES)
        table << "differs: " << d.file << ": " << d.reason << "\n";
    table << "differs: every document without a light: a default light is added here, not "
             "counted above\n";
    std::printf("%s", table.str().c_str());
}

} // namespace
} // namespace COLLADA
} // namespace QV
