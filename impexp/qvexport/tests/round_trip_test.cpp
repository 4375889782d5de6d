// Scenes read by the text importer, written by the exporter and read again come back the
// same: names, classes, attributes with their exact values, members, references. A second
// export of the re-read scene gives the same bytes but for the time line.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "geometry/geolib/geolib.h"
#include "impexp/qvexport/file_context.h"
#include "impexp/qvexport/tri_writer.h"
#include "scene/element/testing/sample_elements.h"
#include "sched/data/data_module.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

using namespace QV::EXPQV::TESTING;
using QV::LOG::TESTING::Log_capture;

namespace {

// The path in file is relative to the test folder, since source_file only puts that folder in
// front of it. The count in elements is a lower bound on what dump_scene returns, so an import
// that loses most of a scene fails even though two equally small dumps would compare equal.
struct Fixture {
    const char* file;
    size_t elements; // reachable elements the exporter writes, at least
};

class Round_trip : public ::testing::TestWithParam<Fixture> {};

TEST_P(Round_trip, import_export_import_gives_equal_dumps_and_a_second_export_the_same_bytes)
{
    const Fixture fixture = GetParam();
    // The capture is declared before the module and so outlives it: messages logged while the
    // module starts or shuts down fall within its lifetime too.
    Log_capture log(0xFFF);
    Running module;
    // Only the part after the last slash goes on, because expect_round_trip builds temporary file
    // names from it, such as once_scene.qv. With the folders left in, the path would point into
    // directories that need not exist. Without a slash, rfind gives npos, adding 1 wraps to 0, and
    // the whole name is kept.
    const std::string name = std::string(fixture.file).substr(std::string(fixture.file).rfind('/') + 1);
    expect_round_trip(module.operator->(), source_file(fixture.file), name, fixture.elements, log);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Round_trip,
                         ::testing::Values(Fixture{"data/flags.qv", 11}, Fixture{"data/meshes.qv", 15}, Fixture{"data/freeform.qv", 6}, Fixture{"data/one_material.qv", 3},
                                           Fixture{"../../qvtext/fuzz/parser_corpus/scene.qv", 4},
                                           Fixture{"../../qvtext/fuzz/parser_corpus/methods.qv", 1},
                                           Fixture{"../../qvtext/fuzz/parser_corpus/retired.qv", 1},
                                           Fixture{"../../qvtext/fuzz/parser_corpus/outputs.qv", 2},
                                           Fixture{"../../qvtext/fuzz/parser_corpus/unsupported.qv", 2}),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so the folders and the extension
                             // go: data/one_material.qv becomes one_material. Two fixtures with
                             // the same file name in different folders would clash here.
                             std::string name = info.param.file;
                             name = name.substr(name.rfind('/') + 1);
                             return name.substr(0, name.find('.'));
                         });

} // namespace

namespace {

// Every file the writers' edge cases give reads back without a syntax error.
TEST(Golden_files, parse)
{
    Running module;
    const std::string folder = source_file("golden");
    DIR* directory = opendir(folder.c_str());
    ASSERT_NE(directory, nullptr) << folder;
    std::vector<std::string> files;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The size test comes first because name.size() - 3 would wrap around for the entries "."
        // and "..". It also leaves out a file named just ".qv".
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".qv") == 0)
            files.push_back(name);
    }
    // The directory is closed before the next assertion, which returns from the test when it fails
    // and would otherwise leave the handle open.
    closedir(directory);
    // With no files the loop below would run zero times and the test would pass without having
    // checked anything.
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        // Each file gets its own capture and its own database, so neither a message nor an element
        // from one file can affect the result of the next.
        Log_capture log(0xFFF);
        QV::DB::TESTING::Map_transaction transaction;
        const Imported scene = import_scene(module.operator->(), transaction, folder + "/" + name);
        // The importer's completion flag and the logged text are checked separately, and either
        // one can fail the file.
        EXPECT_TRUE(scene.parsed) << log.all_text();
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    }
}

} // namespace

namespace {

// What a mesh shows at each corner: position, normal and texture coordinates, whatever
// binding holds them.
std::vector<float> corner_values(QV::DB::Transaction* transaction, const char* name)
{
    // Corners are walked in triangle order and their floats appended to one flat list. A missing
    // name or an element that is not a triangle mesh gives an empty list, so callers check the
    // size before they compare; two empty lists would otherwise count as equal.
    std::vector<float> values;
    const QV::DB::Tag tag = transaction->name_to_tag(name);
    if (!tag.is_valid() || transaction->get_class_id(tag) != QV::SCENE::Object_tri::CLASS_ID)
        return values;
    QV::DB::Access<QV::SCENE::Object_tri> mesh(tag, transaction);
    const std::vector<uint32_t>& corners = mesh->get_corners();
    for (size_t c = 0; c < corners.size(); ++c) {
        const QV::SCENE::Vector3& p = mesh->get_vectors()[corners[c]];
        values.insert(values.end(), {p.x, p.y, p.z});
        // An attribute the mesh lacks adds nothing, which makes the list shorter instead of
        // filling it with zeros. The size check of the callers, nine floats per corner, therefore
        // also shows that normals and texture coordinates are both there.
        for (unsigned id : {unsigned(QV::SCENE::ATTR_OBJ_NORMAL), unsigned(QV::SCENE::ATTR_TEXTURE_0)}) {
            const auto* a = dynamic_cast<const QV::SCENE::Attribute_object*>(mesh->get_attributes().lookup(id));
            if (!a)
                continue;
            // A shared attribute is looked up by corner number, any other by the vertex the corner
            // refers to. For the triangles 0 1 2 and 1 3 2, corner 4 refers to vertex 3: a shared
            // attribute is asked for 4, an unshared one for 3. Mixing the two up would compare
            // values of the wrong corner.
            const bool shared = a->is_type_of(QV::SCENE::Attribute_object_shared::CLASS_ID);
            const char* data = a->get_vertex_data(unsigned(shared ? c : corners[c]));
            // The number of floats follows from the attribute's type, and the loop stops after
            // three, so one attribute adds at most three values per corner.
            const size_t n = a->get_type().sizeof_all() / sizeof(float);
            for (size_t k = 0; data && k < n && k < 3; ++k) {
                float v;
                // The data comes as plain chars, so the float is copied out instead of read
                // through a cast pointer, which would break the aliasing and alignment rules.
                std::memcpy(&v, data + k * sizeof v, sizeof v);
                values.push_back(v);
            }
        }
    }
    return values;
}

// The old triangle-list form shares its normals and texture vectors between corners; the
// writer gives each vertex its own, and every corner shows the same values again.
TEST(Round_trip_meshes, an_old_form_triangle_list_reads_back_with_the_same_values_at_every_corner)
{
    Log_capture log(0xFFF);
    Running module;
    const std::string input = temp("old_trilist.qv");
    // The six vectors are four positions, one normal (0, 0, 1) and one texture vector (0.5, 0.25,
    // 0). Each vertex line is a tuple of position, normal and texture index. Vertex 2 takes vector
    // 0 as its texture, so one vector serves both as a position and as a texture coordinate.
    write_file(input, "object \"old\"\n"
                      "trilist vector [6] vertex [4] p n t triangle [2]\n"
                      "[0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 0.5 0.25 0]\n"
                      "[0 4 5 1 4 5 2 4 0 3 4 5]\n"
                      "[0 1 2 1 3 2]\n"
                      "end trilist end object\n");
    QV::DB::TESTING::Map_transaction first;
    const Imported scene = import_scene(module.operator->(), first, input);
    ASSERT_TRUE(scene.parsed) << log.all_text();
    const std::vector<float> before = corner_values(&first, "room::old");
    // Two triangles have six corners, each with three floats for position, normal and texture: 54
    // values.
    ASSERT_EQ(before.size(), 6u * 9u) << log.all_text();
    const std::string once = temp("old_trilist_once.qv");
    ASSERT_TRUE(export_imported(module.operator->(), &first, scene, once)) << log.all_text();
    QV::DB::TESTING::Map_transaction second;
    const Imported again = import_scene(module.operator->(), second, once);
    ASSERT_TRUE(again.parsed) << read_file(once) << log.all_text();
    // The floats are compared exactly, so the text written must hold enough digits to give back
    // the same values.
    EXPECT_EQ(corner_values(&second, "room::old"), before) << read_file(once);
}

// The older trilist form, written from a mesh whose corners share their normals and texture
// vectors, gives each shared vector once and reads back with the same values at every corner.
TEST(Round_trip_meshes, the_older_form_writes_each_shared_vector_once_and_reads_back_the_same)
{
    Log_capture log(0xFFF);
    Running module;
    const std::string input = temp("old_shared.qv");
    // Unlike the test above, vertex 2 has a texture vector of its own, (0.125, 0.75, 0.5), whose
    // third component is not zero. The other three vertices share (0.5, 0.25, 0).
    write_file(input, "object \"old\"\n"
                      "trilist vector [7] vertex [4] p n t triangle [2]\n"
                      "[0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 0.5 0.25 0 0.125 0.75 0.5]\n"
                      "[0 4 5 1 4 5 2 4 6 3 4 5]\n"
                      "[0 1 2 1 3 2]\n"
                      "end trilist end object\n");
    QV::DB::TESTING::Map_transaction first;
    const Imported scene = import_scene(module.operator->(), first, input);
    ASSERT_TRUE(scene.parsed) << log.all_text();
    const std::vector<float> before = corner_values(&first, "room::old");
    ASSERT_EQ(before.size(), 6u * 9u) << log.all_text();

    {
        // The block ends the access to the mesh before the writer opens the same element, and the
        // inner capture keeps the output of dump_tris apart for the search.
        const QV::SCENE::Access_object<QV::SCENE::Object_tri> mesh(first.name_to_tag("room::old"), &first);
        EXPECT_TRUE(QV::EXPQV::has_shared_attribs(mesh));
        Log_capture dumped(0xFFF);
        QV::EXPQV::dump_tris(mesh);
        // The second triangle's corners 1, 3, 2 with the one shared normal (0, 0, 1).
        EXPECT_NE(dumped.all_text().find("(1.000000 0.000000 0.000000, 0.000000 0.000000 1.000000), "
                                         "(1.000000 1.000000 0.000000, 0.000000 0.000000 1.000000), "
                                         "(0.000000 1.000000 0.000000, 0.000000 0.000000 1.000000)"),
                  std::string::npos)
            << dumped.all_text();
    }
    const std::string written = temp("old_shared_written.qv");
    {
        // The writer is called directly on a context of its own instead of through the module's
        // export. The context must have finished and gone out of scope before the file is read
        // below.
        QV::EXPQV::File_context context(&first, written.c_str(), "room::");
        ASSERT_TRUE(context.open_scene_file(nullptr));
        QV::EXPQV::write_old_trilist(&context, first.name_to_tag("room::old"));
        ASSERT_TRUE(context.finish());
    }
    const std::string text = read_file(written);
    // Four positions, one normal and two texture vectors, each once; four corner tuples.
    EXPECT_NE(text.find("vector [7]\n\t\tvertex [4] p n t \n\t\ttriangle [2]\n"), std::string::npos) << text;
    QV::DB::TESTING::Map_transaction second;
    const Imported again = import_scene(module.operator->(), second, written);
    ASSERT_TRUE(again.parsed) << text << log.all_text();
    EXPECT_EQ(corner_values(&second, "room::old"), before) << text;
}

TEST(Triangle_writer_support, small_checks_of_the_format)
{
    const std::vector<QV::SCENE::Vector3> vectors = {
        {1, 2, 3}, {0.5f, 0.5f, 0.00005f}, {0.25f, 0.75f, -0.0001f}, {0, 1, 0.01f}};
    // The cases cover a start of 0, which is expected to count as flat although vector 0 has a z
    // of 3, and an empty range, which is flat too. From vector 1, two vectors pass with z values
    // of 0.00005 and -0.0001, while a third brings in 0.01 and fails. The tolerance so lies
    // between 0.0001 and 0.01 and applies to both signs.
    struct Case {
        size_t count, first;
        bool flat;
    } cases[] = {{4, 0, true}, {2, 1, true}, {3, 1, false}, {1, 3, false}, {0, 2, true}};
    for (const Case& c : cases)
        EXPECT_EQ(QV::EXPQV::is_tex_2dim(vectors, c.count, c.first), c.flat) << c.count << " from " << c.first;
    // Values of about 0.00001 in size become zero for either sign, while 0.00002 must come back
    // unchanged. NaN needs isnan, since it never compares equal to itself.
    EXPECT_EQ(QV::EXPQV::improve(0.00001f), 0.0f);
    EXPECT_EQ(QV::EXPQV::improve(-0.00001f), 0.0f);
    EXPECT_EQ(QV::EXPQV::improve(0.00002f), 0.00002f);
    EXPECT_TRUE(std::isnan(QV::EXPQV::improve(std::nanf(""))));
}

} // namespace

namespace {

// The same scene written as text and as a binary scene file reads back the same from both.
TEST(Round_trip_binary, a_scene_read_from_its_text_and_from_its_binary_file_dumps_the_same)
{
    for (const char* file : {"data/flags.qv", "data/meshes.qv", "data/freeform.qv"}) {
        SCOPED_TRACE(file);
        Log_capture log(0xFFF);
        Running module;
        // The binary reader makes its elements through the data module's classes, those of the
        // scene and the meshes' derivative attributes among them.
        QV::SYSTEM::Access_module<QV::DATA::Data_module> data;
        ASSERT_NE(data.get(), nullptr);
        // Both registrations must come before the binary import further down, which creates its
        // elements through this manager.
        QV::SCENE::TESTING::register_all(data->get_deserialization_manager());
        QV::GEOLIB::Geolib_module::register_classes(data->get_deserialization_manager());
        QV::DB::TESTING::Map_transaction first;
        const Imported scene = import_scene(module.operator->(), first, source_file(file));
        ASSERT_TRUE(scene.parsed) << log.all_text();
        const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
        const std::string text = temp("text_" + name);
        // The added letter turns flags.qv into binary_flags.qvb. The two exports below differ in
        // nothing but the path, so the file name alone selects the format; import_scene likewise
        // finds its importer by path.
        const std::string binary = temp("binary_" + name + "b");
        ASSERT_TRUE(export_imported(module.operator->(), &first, scene, text)) << log.all_text();
        ASSERT_TRUE(export_imported(module.operator->(), &first, scene, binary)) << log.all_text();

        // Each file is read into a database of its own, because both hold the same element names.
        QV::DB::TESTING::Map_transaction from_text, from_binary;
        const Imported a = import_scene(module.operator->(), from_text, text);
        const Imported b = import_scene(module.operator->(), from_binary, binary);
        ASSERT_TRUE(a.parsed && b.parsed) << log.all_text();
        const auto text_dump = dump_scene(&from_text, a);
        const auto binary_dump = dump_scene(&from_binary, b);
        // Equal sizes together with finding each text element in the binary dump mean that both
        // hold the same set of names. The size check alone would miss a renamed element, the
        // lookup alone an extra one.
        EXPECT_EQ(text_dump.size(), binary_dump.size());
        for (const auto& element : text_dump) {
            SCOPED_TRACE(element.first);
            auto found = binary_dump.find(element.first);
            ASSERT_NE(found, binary_dump.end());
            EXPECT_EQ(found->second, element.second);
        }
    }
}

} // namespace
