// Incremental update on the road of a scene file: the file is loaded, traversed and rendered,
// one table of the scene is edited as a host edits it, and `traverse` brings the traversed
// scene up to date from the journal. That scene, and the frame each ray tracer renders from it,
// must be those of a full traversal of the edited scene graph, bit for bit; the frame rendered
// before the edit warms the renderers' caches, so that what they keep from it is checked too.
#include "road_modules.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "softshader/loader/software_shader_loader.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_elements.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_traverse.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/testing/named_target.h"
#include "scene/render/testing/render_world.h"
#include "scene/traverse/testing/scene_dump.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene_element.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cmath>
#include <map>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV;

const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

const std::string DATA = IMPEXP_MODULE_TEST_DIR "data/";
const int W = 48, H = 36;

typedef TRAVERSE::Matrix4d Matrix4d;

Matrix4d translation(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// What a frame leaves in its canvases: every float of colour and depth.
struct Frame {
    std::vector<float> values;
    bool operator==(const Frame& o) const { return values == o.values; }
};

std::size_t first_difference(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

int differing_pixels(const Frame& a, const Frame& b)
{
    int count = 0;
    for (std::size_t i = 0; i + 4 <= a.values.size() && i + 4 <= b.values.size(); i += 4)
        count += !std::equal(a.values.begin() + i, a.values.begin() + i + 4, b.values.begin() + i);
    return count;
}

class Scene_road_update : public ::testing::TestWithParam<const char*> {
public:
    Scene_road_update() : log(0xFFF)
    {
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }

    DB::Transaction* tx() const { return world.transaction(); }
    // A member of the assembly by the name the file gave it (the names live in the
    // assembly's own scope, so the members are searched).
    DB::Tag named(const std::string& element) const
    {
        const std::string wanted = assembly + "::" + element;
        const ASSEMBLY::Access_assembly access(reference(), tx());
        if (!access.is_valid())
            return DB::Tag();
        for (DB::Tag tag : access.get_element()->get_members()) {
            const char* name = tx()->tag_to_name(tag);
            if (name && wanted == name)
                return tag;
        }
        return DB::Tag();
    }
    DB::Tag reference() const { return tx()->name_to_tag(ASSEMBLY::prefix_tag_name(assembly).c_str()); }

    template <class T>
    void edit(DB::Tag tag, const std::function<void(T*)>& change)
    {
        DB::Edit<T> element(tag, tx(), DB::JOURNAL_ALL);
        ASSERT_NE(element.get_ptr(), nullptr) << "tag " << tag.get_uint() << log.all_text();
        change(element.get_ptr());
    }

protected:
    // The road's scene with the box's instance movable.
    std::string movable_box_file()
    {
        std::ifstream in(DATA + "road_update.qv");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string placed = "instance \"i_box\" \"box\" material \"mat\"";
        const std::size_t at = text.find(placed);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.insert(at + placed.size(), " movable on");
        const std::string file = ::testing::TempDir() + std::to_string(getpid()) + "_road_update_movable.qv";
        std::ofstream(file) << text;
        files.push_back(file);
        return file;
    }

    Frame render()
    {
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR}});
        Frame frame;
        EXPECT_TRUE(world.module()->render(tx(), assembly, world.camera_instance(), &target)) << log.all_text();
        for (int canvas = 0; canvas < target.get_canvas_count(); ++canvas)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    float value[4];
                    target.pixel(canvas, x, y, value);
                    frame.values.insert(frame.values.end(), value, value + 4);
                }
        return frame;
    }

    // A full traversal of the assembly's scene graph stored over its traversed scene, as the
    // host's first traverse stores it.
    void traverse_anew()
    {
        const ASSEMBLY::Access_assembly access(reference(), tx());
        ASSERT_TRUE(access.is_valid());
        TRAVERSE::Scene* scene = TRAVERSE::create_empty_scene();
        TRAVERSE::do_traverse(scene, "host", tx(), reference(), access.get_scene(), true, access.get_root(),
                              access.get_camera_inst(), access.get_options());
        tx()->store(access.get_scene(), scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    std::string assembly;
    std::vector<std::string> files;

public:
    ~Scene_road_update() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }
};

struct Edit_case {
    const char* what;
    std::function<void(Scene_road_update*)> edit;
    // Whether the frame shows the edit.
    bool visible;
    // Whether the box is placed by a movable instance, which makes it a moving group.
    bool movable_box = false;
    // An earlier case whose scene this one ends in but for the movable flag: the frames must
    // agree but for the rounding in the group's space.
    const char* same_frame_as = nullptr;
};

// Every value within 1e-5, relative, of the other's.
bool nearly_equal(const Frame& a, const Frame& b)
{
    if (a.values.size() != b.values.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (std::fabs(a.values[i] - b.values[i]) > 1e-5f * std::max(1.0f, std::fabs(b.values[i])))
            return false;
    return true;
}

// The edits a host makes between two frames, each of one table of the scene.
std::vector<Edit_case> edit_cases()
{
    typedef Scene_road_update T;
    return {
        {"an instance moves",
         [](T* t) {
             t->edit<INSTANCE::Instance>(t->named("i_box"),
                                         [](INSTANCE::Instance* i) { i->set_transform(translation(1.5, 0.5, 0)); });
         },
         true},
        {"a movable instance moves with its group",
         [](T* t) {
             t->edit<INSTANCE::Instance>(t->named("i_box"),
                                         [](INSTANCE::Instance* i) { i->set_transform(translation(1.5, 0.5, 0)); });
         },
         true, true, "an instance moves"},
        {"a mesh is replaced",
         [](T* t) {
             t->edit<SCENE::Object_tri>(t->named("box"), [t](SCENE::Object_tri* mesh) {
                 // A wedge in place of the box: the top face's corners meet above the middle.
                 for (SCENE::Vector3& v : mesh->edit_vectors())
                     if (v.y > 0) {
                         v.x = 0;
                         v.y = 2;
                     }
                 mesh->bbox_recalculate(t->tx());
             });
         },
         true},
        {"a material's parameter changes",
         [](T* t) {
             t->edit<FUNCTION::Function>(t->named("surf"), [](FUNCTION::Function* f) {
                 ATTR::Attribute* k = f->get_input().lookup(ATTR::Attribute::id_create("diffuse_scalar"));
                 ASSERT_NE(k, nullptr);
                 const float value = 0.25f;
                 std::memcpy(k->set_values(0), &value, sizeof value);
             });
         },
         true},
        {"a light is added",
         [](T* t) {
             const Matrix4d place = translation(3, -3, -4);
             // A second bulb of the same kind.
             auto* bulb = new LIGHT::Light(LIGHT::POINT);
             bulb->edit_light_shader().attach(t->named("bulb"));
             const DB::Tag light = t->tx()->store(bulb);
             const DB::Tag instance = t->tx()->store(new INSTANCE::Instance(light, &place));
             t->edit<GROUP::Group>(t->named("root"), [instance](GROUP::Group* root) { root->attach(instance); });
         },
         true},
        {"a light is removed",
         [](T* t) {
             const DB::Tag lamp = t->named("i_lamp");
             t->edit<GROUP::Group>(t->named("root"), [lamp](GROUP::Group* root) { root->detach(lamp); });
         },
         true},
    };
}

TEST_P(Scene_road_update, each_edit_brought_in_by_update_gives_the_scene_and_frame_of_a_full_traversal)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::string renderer = GetParam();
    int row = 0;
    std::map<std::string, Frame> full_frames;
    for (const Edit_case& c : edit_cases()) {
        SCOPED_TRACE(c.what);
        assembly = "upd_" + renderer + "_" + std::to_string(row++);
        const DB::Tag scene = world.load_file(assembly, c.movable_box ? movable_box_file() : DATA + "road_update.qv", renderer);
        ASSERT_TRUE(scene.is_valid()) << log.all_text();
        const Frame before = render();

        c.edit(this);
        ASSERT_FALSE(HasFatalFailure());
        {
            ASSEMBLY::Assembly_database_lock lock;
            ASSERT_EQ(TRAVERSE::traverse("host", reference(), tx()), scene) << log.all_text();
        }
        const std::string updated_scene = TRAVERSE::TESTING::canonical_dump(scene, tx());
        const Frame updated = render();

        traverse_anew();
        ASSERT_FALSE(HasFatalFailure());
        const std::string full_scene = TRAVERSE::TESTING::canonical_dump(scene, tx());
        const Frame full = render();

        EXPECT_TRUE(updated_scene == full_scene) << "the scenes part at byte " << first_difference(updated_scene, full_scene);
        EXPECT_TRUE(updated == full) << differing_pixels(updated, full) << " of " << W * H * 2
                                     << " canvas pixels differ from the full traversal's";
        // The frame of the full traversal is itself repeatable.
        EXPECT_TRUE(render() == full);
        full_frames[c.what] = full;
        if (c.same_frame_as) {
            ASSERT_EQ(full_frames.count(c.same_frame_as), 1u);
            EXPECT_TRUE(nearly_equal(full, full_frames[c.same_frame_as]))
                << differing_pixels(full, full_frames[c.same_frame_as]) << " pixels differ from \"" << c.same_frame_as << "\"";
        }
        // Where the edit shows, the frame shows it.
        if (c.visible) {
            EXPECT_FALSE(updated == before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, Scene_road_update, ::testing::Values("rt_bsp", "rt_rt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
