// Cameras: the projection of a scene camera from the COLLADA optics, the fallback for values
// that cannot be used, and the camera instance the scene hands back, placed by its nodes.
#include "impexp/collada/tests/collada_test_support.h"

#include "scene/element/camera.h"
#include "scene/element/instance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace COLLADA {
namespace {

using TESTING::document;
using TESTING::Import;

// Wraps a projection in a whole document whose camera has the id "cam". The nodes argument is the
// entire content of the visual scene, so passing it replaces the default node, and the camera is
// then placed only if the new nodes instance it.
std::string camera_document(const std::string& projection, const std::string& nodes =
                                                               "<node id=\"n\"><instance_camera "
                                                               "url=\"#cam\"/></node>")
{
    return document("<library_cameras><camera id=\"cam\"><optics><technique_common>" +
                    projection +
                    "</technique_common></optics></camera></library_cameras>"
                    "<library_visual_scenes><visual_scene id=\"vs\">" +
                    nodes +
                    "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
                    "url=\"#vs\"/></scene>");
}

TEST(Collada_camera, projection_from_the_optics)
{
    // COLLADA gives full angles in degrees while the aperture needs the tangent of half of it, so
    // dividing by 360 instead of 180 does the halving: 45 becomes 22.5 degrees, with a tangent of
    // about 0.4142.
    const double t45 = std::tan(45.0 * M_PI / 360.0);  // tan(22.5 degrees)
    const double t90 = 1.0;                             // tan(45 degrees)
    const double t30 = std::tan(30.0 * M_PI / 360.0);
    struct Case {
        const char* name;
        std::string projection;
        bool orthographic;
        double aperture;
        double aspect;
        int width, height;
        bool warned;
    };
    // With focal length 1 the aperture is twice the tangent of half the horizontal angle, so 90
    // degrees gives 2; with yfov alone it is 2 * 1.5 * tan(15 degrees), about 0.804. An
    // orthographic aperture is twice xmag. Two given angles outrank a written aspect ratio. Above
    // aspect 1 the width is 640 and the height is rounded up: 640 / 2.4142 is 265.1, which gives
    // 266. At 1 or below the height is 480 and the width follows, so 0.5 gives 240.
    const Case cases[] = {
        {"xfov and yfov", "<perspective><xfov>90</xfov><yfov>45</yfov></perspective>", false,
         2 * t90, t90 / t45, 640, 266, false},
        {"xfov, yfov and an aspect ratio",
         "<perspective><xfov>90</xfov><yfov>45</yfov><aspect_ratio>3</aspect_ratio>"
         "</perspective>",
         false, 2 * t90, t90 / t45, 640, 266, false},
        {"xfov alone", "<perspective><xfov>90</xfov><aspect_ratio>2</aspect_ratio></perspective>",
         false, 2 * t90, 2, 640, 320, false},
        {"yfov alone", "<perspective><yfov>30</yfov><aspect_ratio>1.5</aspect_ratio>"
                       "</perspective>",
         false, 2 * 1.5 * t30, 1.5, 640, 427, false},
        {"xmag and ymag", "<orthographic><xmag>2</xmag><ymag>1</ymag></orthographic>", true, 4, 2,
         640, 320, false},
        {"xmag and a narrow aspect",
         "<orthographic><xmag>3</xmag><aspect_ratio>0.5</aspect_ratio></orthographic>", true, 6,
         0.5, 240, 480, false},
        {"nothing given", "<perspective/>", false, 2, 1, 480, 480, true},
        {"zero xmag", "<orthographic><xmag>0</xmag></orthographic>", true, 2, 1, 480, 480, true},
        {"negative yfov", "<perspective><yfov>-10</yfov></perspective>", false, 2, 1, 480, 480,
         true},
        {"zero aspect", "<perspective><xfov>40</xfov><aspect_ratio>0</aspect_ratio>"
                        "</perspective>",
         false, 2, 1, 480, 480, true},
        {"not a number", "<perspective><xfov>nan</xfov></perspective>", false, 2, 1, 480, 480,
         true},
        {"half turn", "<perspective><xfov>180</xfov></perspective>", false, 2, 1, 480, 480, true},
    };
    // Each case imports its own document, so a message logged by one case cannot satisfy or spoil
    // the check of the next.
    for (const Case& c : cases) {
        Import import(camera_document(c.projection));
        const DB::Tag tag = import.tag("t::cam");
        ASSERT_TRUE(tag.is_valid()) << c.name;
        DB::Access<CAMERA::Camera> camera(tag, &import.transaction);
        // The fallback replaces only the numbers. The kind of projection survives it, as the "zero
        // xmag" case shows by staying orthographic with aperture 2 and aspect 1.
        EXPECT_EQ(camera->get_orthographic(), c.orthographic) << c.name;
        EXPECT_NEAR(camera->get_aperture(), c.aperture, 1e-5) << c.name;
        EXPECT_NEAR(camera->get_aspect(), c.aspect, 1e-5) << c.name;
        // The focal length stays 1 in the usable and the fallback cases alike, so the aperture
        // alone carries the field of view.
        EXPECT_EQ(camera->get_focal(), 1.f) << c.name;
        EXPECT_EQ(camera->get_resolution_x(), c.width) << c.name;
        EXPECT_EQ(camera->get_resolution_y(), c.height) << c.name;
        // Compared in both directions: an unusable value must be reported, and a usable one must
        // not cause the message.
        EXPECT_EQ(import.logged(40, "no usable field of view"), c.warned) << c.name;
    }
}

TEST(Collada_camera, clipping_keeps_the_planes_given)
{
    struct Case {
        const char* planes;
        float near_clip, far_clip;
    };
    // The empty case shows the defaults, 0.1 and 10000. Given planes may lie outside that range. A
    // near plane of 20000 without a far plane lies behind the default far plane, so the two are
    // exchanged and the range stays ordered as 10000 to 20000. Planes of -1 and 0 are not usable
    // and leave the defaults.
    const Case cases[] = {
        {"<znear>5</znear><zfar>100</zfar>", 5.f, 100.f},
        {"<znear>0.01</znear><zfar>1000000</zfar>", 0.01f, 1000000.f},
        {"<znear>20000</znear>", 10000.f, 20000.f},
        {"", 0.1f, 10000.f},
        {"<znear>-1</znear><zfar>0</zfar>", 0.1f, 10000.f},
    };
    for (const Case& c : cases) {
        // The fixed xfov keeps the projection usable, so only the planes differ between the cases.
        Import import(camera_document("<perspective><xfov>40</xfov>" + std::string(c.planes) +
                                      "</perspective>"));
        DB::Access<CAMERA::Camera> camera(import.tag("t::cam"), &import.transaction);
        EXPECT_FLOAT_EQ(camera->get_clip_min(), c.near_clip) << c.planes;
        EXPECT_FLOAT_EQ(camera->get_clip_max(), c.far_clip) << c.planes;
    }
}

TEST(Collada_camera, values_in_the_wrong_place)
{
    // The xmag beside the misplaced xfov is valid there, so the message can only concern the xfov.
    Import import(camera_document("<orthographic><xfov>30</xfov><xmag>1</xmag></orthographic>"));
    EXPECT_TRUE(import.logged(25, "Element \"orthographic\" cannot be the parent of a <xfov>"));
    // Inside another profile's technique the value is dropped without a word.
    Import quiet(document("<library_cameras><camera id=\"cam\"><optics><technique profile=\"x\">"
                          "<xfov>30</xfov></technique><technique_common><perspective><xfov>40"
                          "</xfov></perspective></technique_common></optics></camera>"
                          "</library_cameras>"));
    // A misplaced element is reported with one of two wordings, this one or the "Expected" that
    // the light tests look for, so both have to be absent.
    EXPECT_FALSE(quiet.logged(-1, "cannot be the parent"));
    EXPECT_FALSE(quiet.logged(-1, "Expected"));
}

TEST(Collada_camera, scene_camera_instance_is_placed_by_its_nodes)
{
    // The camera sits two nodes deep with a translation on the outer and a rotation on the inner
    // one, so the result is right only if the transforms of both nodes are combined.
    Import import(camera_document(
        "<perspective><xfov>40</xfov></perspective>",
        "<node id=\"outer\"><translate>0 0 5</translate><node id=\"inner\">"
        "<rotate>0 1 0 90</rotate><instance_camera url=\"#cam\"/></node></node>"));
    const DB::Tag instance_tag = import.importer.get_camera_inst();
    ASSERT_TRUE(instance_tag.is_valid());
    DB::Access<INSTANCE::Instance> instance(instance_tag, &import.transaction);
    // The instance refers to the stored camera element itself, not to a group around it.
    EXPECT_EQ(instance->get_item(), import.tag("t::cam"));
    // World to camera: the camera's origin sits at (0, 0, 5).
    INSTANCE::Matrix4x4d to_world = instance->get_transform();
    // The inversion overwrites its argument, which is why the transform was copied into a local
    // matrix first. Afterwards the matrix leads from the camera to the world.
    ASSERT_TRUE(qv::math::Matrix_inverter<double>::invert(to_world));
    // Points are row vectors here, so row 3 holds the translation and rows 0 to 2 hold where the
    // axes go.
    EXPECT_NEAR(to_world(3, 0), 0.0, 1e-9);
    EXPECT_NEAR(to_world(3, 2), 5.0, 1e-9);
    // Its view axis (-z) turned by 90 degrees about y points along -x.
    EXPECT_NEAR(-to_world(2, 0), -1.0, 1e-6);
}

TEST(Collada_camera, scene_without_a_camera_hands_back_none)
{
    // The camera is still defined in its library, but the bare node does not instance it. The
    // scene then has a root group and no camera instance, and the caller has to test the tag
    // before using it.
    Import import(camera_document("<perspective><xfov>40</xfov></perspective>", "<node/>"));
    EXPECT_FALSE(import.importer.get_camera_inst().is_valid());
    EXPECT_TRUE(import.importer.get_rootgroup().is_valid());
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_transform, node_transforms_compose_as_written)
{
    // The expectations are in the parent's space, and error tells whether the importer must
    // complain about the transform.
    struct Case {
        const char* name;
        const char* transforms;
        double point[3];  // where the node's origin lands
        double x_axis[3]; // where its x axis points
        bool error;
    };
    // The transform written last acts on the node first. A translation by (1, 0, 0) after a turn
    // of 90 degrees about z therefore lands at (0, 1, 0), while one written before the turn is
    // left as it is. A COLLADA matrix lists its rows for column vectors, so the fourth number is
    // the x offset. An unusable transform is reported and acts as the identity, but a zero axis
    // with a zero angle asks for no turn and is accepted.
    const Case cases[] = {
        {"translate then rotate", "<translate>1 2 3</translate><rotate>0 0 1 90</rotate>",
         {1, 2, 3}, {0, 1, 0}, false},
        {"rotate then translate", "<rotate>0 0 1 90</rotate><translate>1 0 0</translate>",
         {0, 1, 0}, {0, 1, 0}, false},
        // A scale after a turn scales the node's own axes, not the parent's.
        {"rotate then scale", "<rotate>0 0 1 90</rotate><scale>2 1 1</scale>", {0, 0, 0},
         {0, 2, 0}, false},
        {"matrix after translate",
         "<translate>0 0 5</translate><matrix>1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1</matrix>",
         {1, 0, 5}, {1, 0, 0}, false},
        {"zero axis and zero angle", "<rotate>0 0 0 0</rotate>", {0, 0, 0}, {1, 0, 0}, false},
        {"zero axis", "<rotate>0 0 0 30</rotate>", {0, 0, 0}, {1, 0, 0}, true},
        {"too few numbers", "<translate>1 2</translate>", {0, 0, 0}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Import import(document("<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\">" +
                               std::string(c.transforms) +
                               "</node></visual_scene></library_visual_scenes><scene>"
                               "<instance_visual_scene url=\"#vs\"/></scene>"));
        DB::Access<INSTANCE::Instance> instance(import.tag("t::n"), &import.transaction);
        // Instances store the transform from the parent into the node, so a copy is inverted to
        // see where the node's points land.
        INSTANCE::Matrix4x4d local = instance->get_transform();
        ASSERT_TRUE(qv::math::Matrix_inverter<double>::invert(local)) << c.name;
        for (int k = 0; k < 3; ++k) {
            // Row 3 is the image of the node's origin and row 0 that of its x axis, including any
            // scale, so the axis may be longer than 1.
            EXPECT_NEAR(local(3, size_t(k)), c.point[k], 1e-6) << c.name << " " << k;
            EXPECT_NEAR(local(0, size_t(k)), c.x_axis[k], 1e-6) << c.name << " " << k;
        }
        bool error = false;
        // Only errors of module 82 count; warnings, or messages from other modules, do not decide
        // the case.
        for (const LOG::TESTING::Log_line& line : import.log.snapshot())
            error = error || (line.module == 82 && line.severity == LOG::SEV_ERROR);
        EXPECT_EQ(error, c.error) << c.name << "\n" << import.log.all_text();
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV
