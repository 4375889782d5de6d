// Scenes built from what assimp reads of its OBJ and COLLADA test models (each mesh in every
// triangle-list and polygon form, with its material and placements) go through the exporter
// and back: import, export, import gives equal dumps, and a second export the same bytes.
#include "export_test_support.h"

#include "impexp/testing/assimp/assimp_scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

namespace {

using namespace QV::EXPQV::TESTING;

TEST(Round_trip_assimp, every_test_model_reads_back_the_same_after_an_export)
{
    const std::vector<std::string> files = QV::IMPEXP::TESTING::assimp_models();
    ASSERT_FALSE(files.empty());
    Running module;
    size_t scenes = 0;
    for (const std::string& file : files) {
        Assimp::Importer reader;
        const aiScene* scene = reader.ReadFile(file, aiProcess_Triangulate);
        if (!scene || !scene->mRootNode)
            continue;
        bool meshes = false;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            meshes = meshes || !QV::IMPEXP::TESTING::triangles(*scene->mMeshes[m]).empty();
        // A model of points or lines only makes no object.
        if (!meshes)
            continue;
        SCOPED_TRACE(file);
        const std::string text = QV::IMPEXP::TESTING::scene_text(*scene, nullptr);
        const std::string name = "assimp_" + std::to_string(scenes) + ".qv";
        const std::string input = temp(name);
        write_file(input, text);
        QV::LOG::TESTING::Log_capture log(0xFFF);
        expect_round_trip(module.operator->(), input, name, 4, log);
        ++scenes;
    }
    EXPECT_GT(scenes, 0u);
}

} // namespace
