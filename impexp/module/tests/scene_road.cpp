// The road of a scene file to an image file: the import/export module reads the file its
// extension names into an assembly, the traversal makes the scene, the render module renders it
// with the renderer the scene's options name into an image target, and the image file it writes
// reads back. Each row is one scene of one format, the project's own files and the reference
// models of assimp-testmodels where they are installed.
#include "road_modules.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/core/impexp.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/assembly/assembly_module.h"
#include "scene/render/render_target.h"
#include "scene/render/testing/null_renderer.h"
#include "scene/render/testing/render_world.h"
#include "scene/traverse/testing/scene_dump.h"
#include "scene/traverse/traverse_access.h"

#include "road_picture.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV;

// The world starts the import/export module by its registered name, that module starts the text
// reader and writer and the COLLADA reader by theirs, the render module the renderers,
// the traversal the approximation module and that one the triangle/quad regions; each
// registration comes with its implementation, which nothing here calls, so one reference each
// keeps it linked.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&EXPQV::Expqv_module_impl::get_instance),
    &COLLADA::Impdae_module_impl::s_module_ptr,
};

const std::string DATA = IMPEXP_MODULE_TEST_DIR "data/";
const std::string ASSIMP = "/usr/share/assimp/models/";

// An element by its name within its assembly ("s::name" is "name"), so that two loads of one
// file, whose elements have new tags, compare element for element.
TRAVERSE::TESTING::Tag_namer names_in_assembly(DB::Transaction* transaction)
{
    return [transaction](DB::Tag tag) {
        const char* name = tag.is_valid() ? transaction->tag_to_name(tag) : nullptr;
        if (!name)
            return std::string(tag.is_valid() ? "unnamed" : "none");
        const std::string full = name;
        const std::size_t scope = full.find("::");
        return scope == std::string::npos ? full : full.substr(scope + 2);
    };
}

bool readable(const std::string& file)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

std::uint64_t object_count(DB::Tag scene, DB::Transaction* transaction)
{
    TRAVERSE::Access_scene access(scene, transaction);
    return access.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL);
}


// Every pixel of the file, as OpenImageIO reads it, is the null renderer's colour.
void expect_null_image(const std::string& file, int width, int height)
{
    const ROAD::Picture picture = ROAD::read_picture(file);
    ASSERT_TRUE(picture.error.empty()) << file << ": " << picture.error;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    ASSERT_GE(picture.channels, 3);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        if (std::fabs(picture.pixels[i] - SWNULL::NULL_COLOUR[i % picture.channels]) > 0.5f / 255.0f)
            ++wrong;
    EXPECT_EQ(wrong, 0u) << file;
}

class Scene_road : public ::testing::Test {
protected:
    Scene_road() : log(0xFFF)
    {
        // Keeps the null renderer's registration in this program, and the import/export
        // module's.
        EXPECT_STREQ(SWNULL::Swnull_module::get_registration_name(), "SWNULL");
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }
    ~Scene_road() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }
    std::string out(const std::string& name)
    {
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_road_" + name);
        return files.back();
    }
    // A text scene file of that name in a folder of its own, with the declaration file the
    // exporter writes beside it; both go with the test, before their folder.
    std::string text_scene_in(const std::string& folder)
    {
        const std::string dir = out(folder);
        ::mkdir(dir.c_str(), 0700);
        files.insert(files.end() - 1, {dir + "/scene.qv", dir + "/scene.shader_decl.qv"});
        return dir + "/scene.qv";
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    std::vector<std::string> files;
};

TEST_F(Scene_road, scene_files_of_every_format_render_into_an_image_file)
{
    ASSERT_TRUE(world.is_running() && world.start(true)) << log.all_text();
    struct Road_scene {
        const char* what;
        std::string file;
        std::uint64_t objects; // at least
    };
    std::vector<Road_scene> scenes = {
        {"a text scene", DATA + "road_quad.qv", 1},
        {"an OBJ file", DATA + "road_tetrahedron.obj", 1},
    };
    for (const char* model : {"OBJ/box.obj", "OBJ/concave_polygon.obj", "Collada/duck.dae"})
        if (readable(ASSIMP + model))
            scenes.push_back({model, ASSIMP + model, 1});
    int round = 0;
    for (const Road_scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        log.clear();
        const std::string name = "road" + std::to_string(round++);
        const DB::Tag traversed = world.load_file(name, scene.file, "null");
        ASSERT_TRUE(traversed.is_valid()) << log.all_text();
        EXPECT_GE(object_count(traversed, world.transaction()), scene.objects);
        ASSERT_TRUE(world.camera_instance().is_valid()) << log.all_text();
        RENDER::Image_render_target image(64, 48, ATTR::TYPE_RGBA);
        ASSERT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(),
                                           &image))
            << log.all_text();
        const std::string file = out(name + ".png");
        ASSERT_TRUE(image.write_to_file(file, 100)) << log.all_text();
        expect_null_image(file, 64, 48);
    }
}

// A text scene exported as a binary scene file by its assembly, loaded again from that file:
// the same traversed scene, element for element, rendered the same way.
TEST_F(Scene_road, a_scene_exported_as_a_binary_file_takes_the_road_again)
{
    ASSERT_TRUE(world.is_running() && world.start(true)) << log.all_text();
    const DB::Tag first = world.load_file("text", DATA + "road_quad.qv", "null");
    ASSERT_TRUE(first.is_valid()) << log.all_text();
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    ASSERT_NE(assembly, nullptr);
    const std::string binary = out("quad.qvb");
    ASSERT_TRUE(assembly->assembly_export(world.transaction(), "text", binary.c_str()))
        << log.all_text();
    const DB::Tag again = world.load_file("binary", binary, "null");
    ASSERT_TRUE(again.is_valid()) << log.all_text();
    EXPECT_EQ(object_count(again, world.transaction()), object_count(first, world.transaction()));
    const TRAVERSE::TESTING::Tag_namer names = names_in_assembly(world.transaction());
    EXPECT_EQ(TRAVERSE::TESTING::canonical_dump(again, world.transaction(), names),
              TRAVERSE::TESTING::canonical_dump(first, world.transaction(), names));
    RENDER::Image_render_target image(32, 24, ATTR::TYPE_RGBA);
    ASSERT_TRUE(world.module()->render(world.transaction(), "binary", world.camera_instance(),
                                       &image))
        << log.all_text();
    const std::string file = out("quad.png");
    ASSERT_TRUE(image.write_to_file(file, 100));
    expect_null_image(file, 32, 24);
}

TEST_F(Scene_road, a_file_that_cannot_be_read_stops_the_road_with_a_message)
{
    ASSERT_TRUE(world.is_running() && world.start(true)) << log.all_text();
    const std::string broken = out("broken.qv");
    std::FILE* f = std::fopen(broken.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("object \"half\" trilist vertex 3 p triangle 1 [ 0 0 0 1\n", f);
    std::fclose(f);
    EXPECT_FALSE(world.load_file("broken", broken, "null").is_valid());
    EXPECT_NE(log.all_text().find("broken.qv"), std::string::npos) << log.all_text();
    EXPECT_FALSE(world.load_file("missing", out("nowhere.obj"), "null").is_valid());
}

} // namespace

namespace {

// The file's text without its comment lines, which carry the time of writing.
std::string text_of(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            text += line + "\n";
    return text;
}

// The leaves of leaf_paths' lines by kind and element name, without the groups and instances
// above them.
std::vector<std::string> leaf_names(const std::string& paths)
{
    std::vector<std::string> out;
    std::istringstream lines(paths);
    std::string line;
    while (std::getline(lines, line))
        out.push_back(line.substr(0, line.find(' ')) + line.substr(line.rfind('/')));
    std::sort(out.begin(), out.end());
    return out;
}

// The project's own scene files. The others change twice in their first text, by design: the
// text format holds instance transforms in single precision, and an object that stands in a
// group gets an instance of its own there (the format's groups list instances and groups).
bool own_file(const std::string& file) { return file.compare(0, DATA.size(), DATA) == 0 && file.find(".obj") == std::string::npos; }

// Every scene of the table exported as a text scene file and read back, three times over: from
// the first text on, each scene read back traverses to the same scene, element for element, and
// the exports are equal; each has the first load's leaves, and a text scene file of the project
// traverses as its export does (reading a text scene gives its options the reader's defaults,
// which the other readers do not write, so the first export of an OBJ or COLLADA scene has
// fewer lines).
TEST_F(Scene_road, an_exported_text_scene_reads_back_and_exports_to_the_same_text)
{
    ASSERT_TRUE(world.is_running() && world.start(true)) << log.all_text();
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    ASSERT_NE(assembly, nullptr);
    std::vector<std::string> scenes = {DATA + "road_quad.qv", DATA + "road_update.qv",
                                       DATA + "road_tetrahedron.obj"};
    for (const char* model : {"OBJ/box.obj", "OBJ/concave_polygon.obj", "Collada/duck.dae"})
        if (readable(ASSIMP + model))
            scenes.push_back(ASSIMP + model);
    int round = 0;
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        log.clear();
        std::string file = scene;
        std::vector<std::string> texts, traversed, paths;
        std::uint64_t objects = 0;
        for (int pass = 0; pass < 3; ++pass) {
            const std::string name = "pass" + std::to_string(round) + "_" + std::to_string(pass);
            const DB::Tag loaded = world.load_file(name, file, "");
            ASSERT_TRUE(loaded.is_valid()) << log.all_text();
            const TRAVERSE::TESTING::Tag_namer names = names_in_assembly(world.transaction());
            traversed.push_back(TRAVERSE::TESTING::canonical_dump(loaded, world.transaction(), names));
            paths.push_back(TRAVERSE::TESTING::leaf_paths(loaded, world.transaction(), names));
            const std::uint64_t count = object_count(loaded, world.transaction());
            if (pass == 0)
                objects = count;
            EXPECT_EQ(count, objects) << "pass " << pass;
            file = text_scene_in(name);
            ASSERT_TRUE(assembly->assembly_export(world.transaction(), name.c_str(), file.c_str()))
                << log.all_text();
            texts.push_back(text_of(file));
        }
        ++round;
        EXPECT_GT(objects, 0u);
        EXPECT_EQ(texts[1], texts[2]);
        // The text format gives instance transforms in single precision, so a scene whose
        // transforms are not is the same as its first text from that text on, and before it
        // has the same leaves at the same places.
        EXPECT_EQ(traversed[2], traversed[1]);
        if (own_file(scene)) {
            EXPECT_EQ(traversed[1], traversed[0]);
        }
        EXPECT_EQ(leaf_names(paths[1]), leaf_names(paths[0]));
        if (scene.size() > 3 && scene.compare(scene.size() - 3, 3, ".qv") == 0) {
            EXPECT_EQ(texts[0], texts[1]);
        }
    }
}

} // namespace

namespace {

// The renderers on the road: the text scene's quad, 2 by 2 units at 10 units in front of a
// camera of focal length, aperture and aspect 1, covers the middle fifth of the image in each
// direction, and nothing else is in the scene. The quad has no material: the real-time ray
// tracer draws it magenta, the software render core, without a shader to run, black; both
// leave alpha 0 where no ray hits. Pixels within a fifth of a unit of the quad's outline are not
// judged (one renderer traces through a pixel's corner, the other through its centre).
TEST_F(Scene_road, each_renderer_draws_a_text_scene_where_its_camera_sees_it)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    struct Renderer_case {
        const char* name;
        float hit[4];
    } const renderers[] = {{"rt_rt", {1, 0, 1, 1}}, {"rt_bsp", {0, 0, 0, 1}}};
    for (const Renderer_case& renderer : renderers) {
        SCOPED_TRACE(renderer.name);
        ASSERT_EQ(world.module()->get_plugins().count(renderer.name), 1u) << log.all_text();
        const std::string name = std::string("traced_") + renderer.name;
        const DB::Tag scene = world.load_file(name, DATA + "road_quad.qv", renderer.name);
        ASSERT_TRUE(scene.is_valid()) << log.all_text();
        const int width = 64, height = 48;
        RENDER::Image_render_target image(width, height, ATTR::TYPE_RGBA);
        ASSERT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &image))
            << log.all_text();
        const std::string file = out(name + ".png");
        ASSERT_TRUE(image.write_to_file(file, 100)) << log.all_text();
        const ROAD::Picture picture = ROAD::read_picture(file);
        ASSERT_TRUE(picture.error.empty()) << picture.error;
        ASSERT_EQ(picture.channels, 4);
        ASSERT_EQ(picture.pixels.size(), std::size_t(width) * height * 4);
        const std::vector<float>& pixels = picture.pixels;
        int inside = 0, outside = 0, wrong = 0;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                // The file's first row is the image's top; raster rows count from the bottom.
                const int y = height - 1 - row;
                const float u = std::fabs(10.0f * ((float(x) + 0.5f) / width - 0.5f));
                const float v = std::fabs(10.0f * ((float(y) + 0.5f) / height - 0.5f));
                const float* p = &pixels[(std::size_t(row) * width + x) * 4];
                if (u < 0.8f && v < 0.8f) {
                    ++inside;
                    if (!(p[0] == renderer.hit[0] && p[1] == renderer.hit[1] &&
                          p[2] == renderer.hit[2] && p[3] == renderer.hit[3]) && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") inside is " << p[0] << " " << p[1]
                                      << " " << p[2] << " " << p[3];
                } else if (u > 1.2f || v > 1.2f) {
                    ++outside;
                    if (p[3] != 0.0f && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") outside has alpha " << p[3];
                }
            }
        EXPECT_GT(inside, 40);
        EXPECT_GT(outside, 2000);
    }
}

} // namespace
