/*
 * Runs the OBJ importer from a file on disk to the scene elements it leaves in a transaction.
 * Inputs are small texts written to the temporary folder or models installed on the machine, and
 * every test takes them through import(), which opens, reads, collects the resulting tags and
 * closes. The tests then look elements up by name or tag and follow the references between them.
 * For installed models, tinyobjloader supplies the expected vertices and triangle count, and
 * assimp a second triangle count. Paths of written files collect in one shared list, which is
 * emptied from disk after the last test.
 */
#include "impexp/obj/obj_importer.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

using QV::DB::Access;
using QV::DB::Tag;
using QV::DB::TESTING::Map_transaction;
using QV::IMPEXP::TESTING::Storing_assembly;
using QV::IMPOBJ::Impobj_importer;
using QV::LOG::TESTING::Log_capture;

namespace {

// The files go when the tests end.
class Temp_cleanup : public ::testing::Environment {
public:
    static std::vector<std::string>& files()
    {
        // A local static exists from its first use, so neither the order of global initialisers
        // nor that of the tests matters.
        static std::vector<std::string> list;
        return list;
    }
    void TearDown() override
    {
        for (const std::string& path : files())
            std::remove(path.c_str());
    }
};
::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new Temp_cleanup);

// The text goes out in binary mode, so line ends reach the disk exactly as given. A name used
// twice in one process means the same path, and the later text replaces the earlier one.
std::string write_temp(const std::string& name, const std::string& text)
{
    // Named by the process: parallel runs of these tests share the temporary folder.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // caller can open the path for reading.
    std::ofstream(path, std::ios::binary) << text;
    Temp_cleanup::files().push_back(path);
    return path;
}

// What import() hands back; the tags keep their default value when the file could not be opened.
struct Imported {
    bool read = false;
    Tag root, camera, options;
};

// Takes one file through the whole sequence of calls. A failed open and a failed read both come
// back as read == false, so a test that needs to tell them apart has to call the importer itself.
// After a failed read the parse must still report itself complete, and the tags are still
// collected, which lets a test check that they are unset.
Imported import(Map_transaction& transaction, Storing_assembly& room, const std::string& path)
{
    Imported result;
    Impobj_importer importer;
    if (!importer.open(&transaction, path.c_str(), Tag(), &room, "room", nullptr))
        return result;
    result.read = importer.read(&transaction);
    EXPECT_TRUE(importer.is_parsing_complete());
    // The tags are copied out before close(), while the importer is still open.
    result.root = importer.get_rootgroup();
    result.camera = importer.get_camera_inst();
    result.options = importer.get_options();
    importer.close();
    return result;
}

} // namespace

// Eight vertices and six quads: each quad becomes two triangles, hence 12. The object, group,
// instance and camera are then followed by tag to show that they refer to one another.
TEST(Obj_importer, cube_becomes_a_scene_in_the_assembly)
{
    const std::string path = write_temp(
        "cube.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                    "vt 0 0\nvn 0 0 1\nusemtl a\nf 1 2 3 4\nusemtl b\nf 5 6 7 8\nf 1 2 6 5\n"
                    "f 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    Log_capture log(0xFFF);
    Map_transaction transaction;
    Storing_assembly room(&transaction, Tag(1000));
    const Imported result = import(transaction, room, path);
    ASSERT_TRUE(result.read);
    // The whole list is compared, so an additional element, a missing one or another storing order
    // fails here.
    EXPECT_EQ(room.names, (std::vector<std::string>{"room::object_tri", "room::obj_root_group",
                                                    "room::obj_scene_inst", "room::obj_camera",
                                                    "room::obj_camera_inst", "room::obj_options"}));
    const Tag object_tag = transaction.name_to_tag("room::object_tri");
    Access<QV::SCENE::Object_tri> object(object_tag, &transaction);
    ASSERT_NE(object.get_ptr(), nullptr);
    EXPECT_EQ(object->get_vector_count(), 8u);
    // Fatal on a mismatch, because the corner checks below read the first two triangles.
    ASSERT_EQ(object->get_tri_count(), 12u);
    // The first quad splits along the edge from its first to its third corner.
    EXPECT_EQ(object->get_corners()[0], 0u);
    EXPECT_EQ(object->get_corners()[1], 1u);
    EXPECT_EQ(object->get_corners()[2], 2u);
    EXPECT_EQ(object->get_corners()[3], 0u);
    EXPECT_EQ(object->get_corners()[4], 2u);
    EXPECT_EQ(object->get_corners()[5], 3u);
    EXPECT_EQ(object->get_bbox().max[2], 1.0f);

    // The chain runs from the scene instance to the root group and from there to the object; the
    // camera instance leads to the camera in the same way.
    ASSERT_EQ(result.root, transaction.name_to_tag("room::obj_root_group"));
    Access<QV::GROUP::Group> group(result.root, &transaction);
    ASSERT_EQ(group->count(), 1u);
    EXPECT_EQ(group->get(0), object_tag);
    Access<QV::INSTANCE::Instance> scene_instance(transaction.name_to_tag("room::obj_scene_inst"),
                                                  &transaction);
    EXPECT_EQ(scene_instance->get_item(), result.root);
    ASSERT_TRUE(result.camera.is_valid());
    Access<QV::INSTANCE::Instance> camera_instance(result.camera, &transaction);
    EXPECT_EQ(camera_instance->get_item(), transaction.name_to_tag("room::obj_camera"));
    Access<QV::CAMERA::Camera> camera(camera_instance->get_item(), &transaction);
    EXPECT_NE(camera.get_ptr(), nullptr);
    Access<QV::OPTIONS::Options> options(result.options, &transaction);
    const auto* face_front = options->get_attributes().lookup(21);
    ASSERT_NE(face_front, nullptr);
    // The stored value is read as raw bytes, so this line holds only as long as the attribute is
    // kept as a bool.
    EXPECT_TRUE(*reinterpret_cast<const bool*>(face_front->get_values()));
}

// Vertices without a face are a successful read: the root group exists but is empty, and no object
// is stored.
TEST(Obj_importer, files_without_faces_and_missing_files)
{
    Log_capture quiet(0xFFF);
    Map_transaction transaction;
    Storing_assembly room(&transaction, Tag(1000));
    const Imported points = import(transaction, room, write_temp("points.obj", "v 0 0 0\nv 1 0 0\n"));
    ASSERT_TRUE(points.read);
    EXPECT_EQ(transaction.name_to_tag("room::object_tri"), Tag());
    Access<QV::GROUP::Group> group(points.root, &transaction);
    ASSERT_NE(group.get_ptr(), nullptr);
    EXPECT_EQ(group->count(), 0u);

    Impobj_importer importer;
    // write_temp() puts the process number before each name, so none of these tests creates this
    // path.
    EXPECT_FALSE(importer.open(&transaction, (::testing::TempDir() + "missing.obj").c_str(), Tag(),
                               &room, "room", nullptr));
    // The assertion above has made points.read true, so the path is that of an existing file and
    // the null transaction is what open has to refuse.
    EXPECT_FALSE(importer.open(nullptr, points.read ? write_temp("p.obj", "v 0 0 0\n").c_str() : "",
                               Tag(), &room, "room", nullptr));

    // A parse failure stores nothing.
    Map_transaction empty;
    // A transaction and assembly of their own, so that whatever appears in the list of names came
    // from the failed import.
    Storing_assembly other(&empty, Tag(1001));
    Log_capture log(0xFFF);
    const Imported bad = import(empty, other, write_temp("bad.obj", "v 1 2\n"));
    EXPECT_FALSE(bad.read);
    EXPECT_TRUE(other.names.empty());
    EXPECT_EQ(bad.root, Tag());
}

namespace {

// Faces and triangles as tinyobjloader sees the file: its corner counts, and the two
// triangles the importer makes of any face of four corners or more.
struct Reference {
    bool ok = false;
    size_t vertices = 0;
    std::vector<float> positions;
    size_t triangles = 0;
    size_t large_faces = 0;
};

Reference read_with_tinyobjloader(const std::string& path)
{
    Reference reference;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    // The last argument turns off tinyobjloader's own triangulation. With it on, the corner counts
    // of the file would be lost and large_faces would stay 0.
    reference.ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(),
                                    nullptr, false);
    reference.positions = attrib.vertices;
    reference.vertices = attrib.vertices.size() / 3;
    for (const tinyobj::shape_t& shape : shapes)
        for (unsigned char n : shape.mesh.num_face_vertices) {
            // Corner counts of 3, 4 and 6 add 1, 2 and 2 triangles, and only the last is a large
            // face. Faces of fewer than three corners add nothing.
            reference.triangles += n == 3 ? 1 : n >= 4 ? 2 : 0;
            reference.large_faces += n > 4 ? 1 : 0;
        }
    return reference;
}

// True for equal values and for direct neighbours among floats, in either order; false if one is
// NaN. Two readers may round the same decimal text differently in the last bit.
bool within_one_ulp(float a, float b)
{
    return a == b || std::nextafter(a, b) == b;
}

// Folders that cannot be opened are passed over, and subfolders are not searched. The list is
// sorted because readdir promises no order.
std::vector<std::string> model_files()
{
    std::vector<std::string> files;
    for (const char* folder : {"/usr/share/assimp/models/OBJ/", "/usr/share/assimp/models/invalid/"}) {
        DIR* dir = opendir(folder);
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test comes first because size() - 4 would wrap around for a shorter name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".obj") == 0)
                files.push_back(folder + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(Obj_importer, test_models_agree_with_tinyobjloader_and_assimp)
{
    const std::vector<std::string> files = model_files();
    // Without this check, a machine lacking the models would run the loop zero times and pass.
    ASSERT_GE(files.size(), 20u) << "assimp-testmodels is not installed";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Reference reference = read_with_tinyobjloader(path);
        // Every file stores its object under the same name, so each gets a new transaction;
        // otherwise the lookup below could find the object of an earlier file.
        Map_transaction transaction;
        Storing_assembly room(&transaction, Tag(1000));
        Log_capture log(0xFFF);
        const Imported result = import(transaction, room, path);
        if (!result.read) {
            // A file this reader refuses is named with its line in the log.
            EXPECT_TRUE(log.contains(path.substr(path.rfind('/') + 1)) || log.contains(path));
            continue;
        }
        ASSERT_TRUE(result.root.is_valid());
        const Tag object_tag = transaction.name_to_tag("room::object_tri");
        if (!reference.ok) {
            continue;
        }
        // No face of three or more corners means that no object may have been stored.
        if (reference.triangles == 0) {
            EXPECT_EQ(object_tag, Tag());
            continue;
        }
        Access<QV::SCENE::Object_tri> object(object_tag, &transaction);
        ASSERT_NE(object.get_ptr(), nullptr);
        EXPECT_EQ(object->get_vector_count(), reference.vertices);
        // The count check above does not stop the test, so the loop is bounded by both counts and
        // cannot run past the shorter list.
        for (size_t i = 0; i < reference.vertices && i < object->get_vector_count(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(within_one_ulp(object->get_vectors()[i][k], reference.positions[3 * i + k]))
                    << "vertex " << i;
        EXPECT_EQ(object->get_tri_count(), reference.triangles);
        // Checks both directions: the warning appears when the file has a large face and is absent
        // when it has none.
        EXPECT_EQ(reference.large_faces > 0, log.contains("more than 4 vertices"));
        EXPECT_TRUE(object->check_consistency(nullptr));

        // assimp, triangulating, as the second opinion on the vertex count where faces are
        // triangles or quads (it splits larger faces into more triangles).
        Assimp::Importer assimp;
        // The scene belongs to the assimp importer and goes with it at the end of this pass; it is
        // null when assimp cannot read the file.
        const aiScene* scene = assimp.ReadFile(path, aiProcess_Triangulate);
        if (scene && reference.large_faces == 0) {
            // Only faces of three indices count, since triangulation leaves points and lines as
            // they are.
            size_t faces = 0;
            for (unsigned m = 0; m < scene->mNumMeshes; ++m)
                for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f)
                    faces += scene->mMeshes[m]->mFaces[f].mNumIndices == 3 ? 1 : 0;
            EXPECT_EQ(faces, reference.triangles);
        }
    }
}
