/*
 * Builds a filled-in sample object for each scene class that has a case here, and folds what a
 * consumer would read from such an object into one 64-bit checksum. The ids come from the
 * zero-terminated lists of two modules; make_samples passes them to make in that order.
 * read_like_a_renderer takes any serializable object, reads the parts common to all elements first
 * and then those of its dynamic type. The running sum is passed by value through the read helpers
 * and returned, so they share no state. Samples and readers depend on each other: the indices,
 * counts and sizes chosen in make decide which reader branches run.
 */
#include "scene/element/testing/sample_elements.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/brdfdata.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/dbframe.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/lightprofile.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene_module.h"
#include "scene/element/select.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/scene_old.h"

#include <cstring>

namespace QV {
namespace SCENE {
namespace TESTING {

namespace {

// Gives a set one attribute that holds a plain number and one that holds a tag, so that both a
// value and a reference to another element are present. Callers pass a different tag number each
// time, which keeps the samples apart.
void add_attributes(ATTR::Attribute_set& set, DB::Tag tag)
{
    ATTR::Attribute* weight = new ATTR::Attribute(ATTR::TYPE_SCALAR, "weight");
    *reinterpret_cast<float*>(weight->set_values(0)) = 0.5f;
    // The smart pointer takes over the raw pointer here, so the attribute must not be deleted by
    // hand.
    set.attach(ATTR::Attribute_ptr(weight));
    ATTR::Attribute* shader = new ATTR::Attribute(ATTR::TYPE_TAG, "texture_tag");
    // Copies only the bare tag number into the attribute's raw storage. Going through memcpy
    // avoids any assumption about the type or alignment of that storage.
    std::memcpy(shader->set_values(0), &tag.m_tag, sizeof tag.m_tag);
    set.attach(ATTR::Attribute_ptr(shader));
}

// Adds the four corners of a unit square at z = 0 as vectors 0 to 3, then a fifth vector above its
// centre at z = 1. The samples rely on this order: {0, 1, 2, 3} is the square and {0, 1, 4} a side
// face that shares the edge from 0 to 1. Adding or reordering points changes every topology built
// on it.
void add_square_vectors(Object& object)
{
    const float points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}};
    for (const auto& p : points)
        object.add_vector(make_vector3(p[0], p[1], p[2]));
}

// Creates the sample for one class id, owned by the caller. The tags are bare numbers: no element
// is stored under them here, so nothing that reads a sample may expect to resolve them. Where a
// class has several similar fields they mostly get different values, so that a swapped or lost
// field changes what is read back.
std::unique_ptr<SERIAL::Serializable> make(unsigned int class_id)
{
    using namespace DB;
    switch (class_id) {
    case CAMERA::Camera::CLASS_ID: {
        auto* camera = new CAMERA::Camera;
        camera->set_orthographic(true);
        camera->set_focal(2.5f);
        // The aperture and the vertical resolution must stay non-zero, because
        // read_like_a_renderer divides by both. With these values it computes 2.5 / 1.5 for the
        // lens and 1.25 * 640 / 480 for the aspect.
        camera->set_aperture(1.5f);
        camera->set_aspect(1.25f);
        camera->set_dof_focus(10.0f);
        camera->set_dof_radius(0.25f);
        camera->set_clip_min(0.5f);
        camera->set_clip_max(500.0f);
        camera->set_offset_x(3.0f);
        camera->set_offset_y(-2.0f);
        camera->set_resolution_x(640);
        camera->set_resolution_y(480);
        camera->set_window_xl(1);
        camera->set_window_yl(2);
        camera->set_window_xh(600);
        camera->set_window_yh(400);
        camera->set_frame(7);
        camera->set_frame_time(0.25f);
        // The four groups get different tags and are read in a fixed order, so exchanging two of
        // them changes the checksum.
        camera->edit_lens().attach(Tag(5));
        camera->edit_volume().attach(Tag(6));
        camera->edit_environment().attach(Tag(7));
        camera->edit_output().attach(Tag(8));
        add_attributes(camera->get_attributes(), Tag(9));
        return std::unique_ptr<SERIAL::Serializable>(camera);
    }
    case FUNCDECL::Function_decl::CLASS_ID: {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name("plastic");
        add_attributes(decl->get_input(), Tag(3));
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
        decl->set_ambr_root(Typed_tag<FUNCTION::Function>(11));
        decl->set_source_code(Typed_tag<FUNCSOURCE::Function_source_code>(12));
        return std::unique_ptr<SERIAL::Serializable>(decl);
    }
    case FUNCSOURCE::Function_source_code::CLASS_ID: {
        auto* source = new FUNCSOURCE::Function_source_code;
        source->set_source_code("surface plastic() { }");
        source->set_source_type("korvid");
        source->set_context(Tag(4));
        return std::unique_ptr<SERIAL::Serializable>(source);
    }
    case FUNCTION::Function::CLASS_ID: {
        auto* function = new FUNCTION::Function(Typed_tag<FUNCDECL::Function_decl>(2));
        function->set_material_decl(Typed_tag<MATERIAL::Material_decl>(3));
        function->set_material(Typed_tag<MATERIAL::Material>(4));
        ATTR::Attribute* argument = new ATTR::Attribute(ATTR::TYPE_COLOR, "diffuse");
        // The argument refers to another element by tag and to one of its outputs by name, rather
        // than carrying a constant of its own.
        argument->add_attachment(ATTR::Attachment(nullptr, Tag(21), "result", false));
        function->get_input().attach(ATTR::Attribute_ptr(argument));
        return std::unique_ptr<SERIAL::Serializable>(function);
    }
    case GROUP::Group::CLASS_ID: {
        auto* group = new GROUP::Group;
        group->attach(Tag(1));
        group->attach(Tag(2));
        // Tag 2 is attached twice on purpose, and tag 0 after it, to exercise repeated and zero
        // members as well as ordinary ones.
        group->attach(Tag(2));
        group->attach(Tag(0));
        return std::unique_ptr<SERIAL::Serializable>(group);
    }
    case INSTANCE::Instance::CLASS_ID: {
        INSTANCE::Matrix4x4d transform = INSTANCE::Matrix4x4d::identity();
        // One off-diagonal entry makes the matrix differ from its transpose. The reader mixes in
        // only whether each of the 16 entries is non-zero, which holds for five of them here: the
        // diagonal and this one.
        transform(0, 3) = 4.0;
        INSTANCE::Matrix4x4d motion = INSTANCE::Matrix4x4d::identity();
        // The entry differs from the one in the transform in both place and sign, so the two
        // matrices cannot be mistaken for each other.
        motion(1, 3) = -1.5;
        auto* instance = new INSTANCE::Instance(Tag(33), &transform, &motion);
        return std::unique_ptr<SERIAL::Serializable>(instance);
    }
    case LIGHT::Light::CLASS_ID: {
        auto* light = new LIGHT::Light(LIGHT::SPOT);
        light->set_area_shape(LIGHT::AREA_DISC);
        light->set_area_radius(0.5f);
        light->set_area_size_x(2.0f);
        light->set_area_size_y(3.0f);
        light->set_spread(0.75f);
        light->set_distance(20.0f);
        light->set_light_def(Typed_tag<MATERIAL::Material>(44));
        light->edit_light_shader().attach(Tag(45));
        add_attributes(light->get_attributes(), Tag(46));
        // This attribute is created by numeric id instead of by name, and goes into the shader
        // group's own set, which is separate from the set of the light filled above. The reader
        // visits both.
        light->edit_light_shader().get_attributes().attach(
            ATTR::Attribute_ptr(new ATTR::Attribute(45u, ATTR::TYPE_SCALAR))); // "energy"
        return std::unique_ptr<SERIAL::Serializable>(light);
    }
    case MATERIAL::Material::CLASS_ID: {
        auto* material = new MATERIAL::Material(Typed_tag<MATERIAL::Material_decl>(50));
        material->edit_group(MATERIAL::SHADER_SURFACE)->attach(Tag(51));
        // Surface gets one shader and light gets two, while the other shader types are left alone.
        // The reader still dereferences the group of every type, so get_group has to return a
        // group for untouched types too.
        material->edit_group(MATERIAL::SHADER_LIGHT)->attach(Tag(52));
        material->edit_group(MATERIAL::SHADER_LIGHT)->attach(Tag(53));
        add_attributes(material->get_input(), Tag(54));
        return std::unique_ptr<SERIAL::Serializable>(material);
    }
    case MATERIAL::Material_decl::CLASS_ID: {
        auto* decl = new MATERIAL::Material_decl;
        decl->set_name("metal");
        add_attributes(decl->get_input(), Tag(60));
        decl->set_shader_node(MATERIAL::SHADER_SURFACE, Typed_tag<FUNCTION::Function>(61));
        // Only two of the shader slots are filled. The reader asks for every type up to
        // SHADER_TYPE_COUNT, so the unfilled slots are covered as well.
        decl->set_shader_node(MATERIAL::SHADER_DISPLACEMENT, Typed_tag<FUNCTION::Function>(62));
        decl->set_source_code(Typed_tag<FUNCSOURCE::Function_source_code>(63));
        return std::unique_ptr<SERIAL::Serializable>(decl);
    }
    case OPTIONS::Options::CLASS_ID: {
        auto* options = new OPTIONS::Options;
        options->set_renderer("gpu");
        options->enable_renderer("rt_rt", false);
        // Disables the very renderer selected above, so the chosen name also appears among the
        // disabled ones, next to a second name.
        options->enable_renderer("gpu", false);
        SERIAL::Color contrast;
        // The channels become 0.05, 0.10, 0.15 and 0.20; as all four differ, a change in channel
        // order is visible.
        for (size_t i = 0; i < 4; ++i)
            contrast[i] = 0.05f * float(i + 1);
        options->set_contrast(contrast);
        options->set_shutter(0.0f, 0.5f);
        options->set_diagnostics_flags(0x11);
        options->set_diagnostic_render_mode(2);
        options->set_diagnostics_shading_mode(3);
        options->set_diagnostic_scalar(0.75f);
        options->set_diagnostic_flag(true);
        options->get_attributes().attach(
            ATTR::Attribute_ptr(new ATTR::Attribute(86u, ATTR::TYPE_INT32))); // "depth"
        return std::unique_ptr<SERIAL::Serializable>(options);
    }
    case SELECT::Select::CLASS_ID: {
        auto* select = new SELECT::Select;
        select->attach(Tag(70));
        select->attach(Tag(71));
        // Only the tag of the function is stored. Refreshing the cache takes a transaction and is
        // not done here, so the method stays UNDEFINED and the values stay empty, and the
        // selection calls in the reader run in that state.
        select->set_function(Tag(72));
        return std::unique_ptr<SERIAL::Serializable>(select);
    }
    case DBIMAGE::Image::CLASS_ID: {
        auto* image = new DBIMAGE::Image(ATTR::TYPE_RGBA);
        DBIMAGE::Image_impl* body = image->get_img();
        body->create_level(ATTR::TYPE_RGBA, 4, 2, 1, 0, 4, 2, false);
        // The second level halves both sizes of the first, 4 by 2 to 2 by 1. No tile is created
        // for it below, so the reader has to cope with a level that has no pixels to offer.
        body->create_level(ATTR::TYPE_RGBA, 2, 1, 1, 1, 2, 1, false);
        IMAGE::Tile* tile = body->create_tile(0, 0, 0, 0, true);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        // Pixel (3, 1) is the last one of a 4 by 2 tile, and the reader samples just that corner,
        // so a single write is enough to be seen.
        tile->set_pixel(3, 1, red);
        // The reader takes pixels only from tiles that report themselves as loaded; without this
        // flag the red pixel would never reach the checksum.
        static_cast<IMAGE::Image_tile*>(tile)->set_loaded(true);
        body->set_filename("wood.png");
        image->set_relative_filename("textures/wood.png");
        image->set_serialize_pixels(true);
        return std::unique_ptr<SERIAL::Serializable>(image);
    }
    case TEXTURE::Texture::CLASS_ID: {
        auto* texture = new TEXTURE::Texture;
        texture->set_image(Tag(90));
        texture->set_filter(2);
        texture->set_blur(0.5f);
        // Adds one bit to the flags the texture already has instead of replacing them.
        texture->set_flags(texture->get_flags() | TEXTURE::ALT_X);
        TEXTURE::Matrix4x4f m = TEXTURE::Matrix4x4f::identity();
        m(3, 0) = 0.25f;
        texture->set_transform(m);
        texture->set_repeat(make_vector3(2.0f, 2.0f, 1.0f));
        texture->set_crop_min(make_vector3(0.1f, 0.0f, 0.0f));
        return std::unique_ptr<SERIAL::Serializable>(texture);
    }
    case LIGHTPROFILE::Lightprofile_photometric_grid::CLASS_ID: {
        // The number of values has to match the grid resolution passed below, 3 * 4 = 12. All of
        // them differ, so reading the grid with its axes exchanged gives other results.
        const std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        return std::unique_ptr<SERIAL::Serializable>(new LIGHTPROFILE::Lightprofile_photometric_grid(
            0.0f, 3.1415927f, 0.0f, 0.7853982f, 3, 4, values));
    }
    case LIGHTPROFILE::Lightprofile::CLASS_ID: {
        auto* profile = new LIGHTPROFILE::Lightprofile("IES", "profiles/street.ies", 5,
                                                       LIGHTPROFILE::Lightprofile::CUBIC, 16, 8,
                                                       Tag()); // the context is never written
        // The job and notifier tags come from a store.
        DB::TESTING::Map_transaction transaction;
        // The transaction is destroyed when this case ends, so the profile may keep tags from it
        // but no pointer to it. Tag 97 is also what the notifier and the two light profile jobs
        // below are given.
        profile->prepare_store(&transaction, Tag(97));
        add_attributes(profile->get_attributes(), Tag(98));
        return std::unique_ptr<SERIAL::Serializable>(profile);
    }
    case LIGHTPROFILE::Lightprofile_change_notifier::CLASS_ID:
        // The eight bytes of the two version numbers all differ, so a changed byte order, a
        // truncation or an exchange of the two numbers shows.
        return std::unique_ptr<SERIAL::Serializable>(new LIGHTPROFILE::Lightprofile_change_notifier(
            Tag(97), DB::Tag_version(Tag(97), 0x01020304u, 0x0A0B0C0Du)));
    case LIGHTPROFILE::Lightprofile_ies_importer_job::CLASS_ID: {
        auto* job = new LIGHTPROFILE::Lightprofile_ies_importer_job(Tag(97), Tag(96));
        job->set_isshared(true);
        job->set_islocal(true);
        return std::unique_ptr<SERIAL::Serializable>(job);
    }
    case LIGHTPROFILE::Lightprofile_texture_generator_job::CLASS_ID: {
        auto* job = new LIGHTPROFILE::Lightprofile_texture_generator_job(Tag(97));
        // The flag pairs differ between the jobs: shared and local for the importer, shared and
        // parent for this one. A mix-up of neighbouring flags therefore shows.
        job->set_isshared(true);
        job->set_isparent(true);
        job->set_magic_number(0x55AA);
        return std::unique_ptr<SERIAL::Serializable>(job);
    }
    case BRDFDATA::Brdf_job::CLASS_ID: {
        auto* job = new BRDFDATA::Brdf_job(Tag(94));
        job->set_islocal(true);
        return std::unique_ptr<SERIAL::Serializable>(job);
    }
    case BRDFDATA::Brdf_fileref::CLASS_ID: {
        auto* fileref = new BRDFDATA::Brdf_fileref;
        fileref->set_filename("data/gold.brdf");
        fileref->set_filetype("merl");
        fileref->brdfdata = Tag(95);
        return std::unique_ptr<SERIAL::Serializable>(fileref);
    }
    case BRDFDATA::Brdf_data_grid::CLASS_ID:
        return std::unique_ptr<SERIAL::Serializable>(new BRDFDATA::Brdf_data_grid(nullptr));
    case DBFRAME::Framebuffer::CLASS_ID: {
        // Neither 100 nor 50 is a multiple of 32, so covering the picture with 32 by 32 tiles
        // takes 4 columns and 2 rows, the last ones only partly used.
        auto* framebuffer = new DBFRAME::Framebuffer(ATTR::TYPE_RGBA, 100, 50, 0, 0, 32, 32);
        return std::unique_ptr<SERIAL::Serializable>(framebuffer);
    }
    case DBFRAME::Fb_tile::CLASS_ID: {
        // Width and height differ, so exchanging x and y would leave the tile or miss pixels.
        auto* tile = new DBFRAME::Fb_tile(3, 2, ATTR::TYPE_RGBA_16);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The float divisors keep the divisions from being cut to integers. Pixel (2, 1),
                // for example, gets red 0.667, green 0.5, blue 0.5 and alpha 1.
                const float rgba[4] = {x / 3.0f, y / 2.0f, 0.5f, 1.0f};
                tile->set_pixel(x, y, rgba);
            }
        return std::unique_ptr<SERIAL::Serializable>(tile);
    }
    case DBASSEMBLY::Assembly::CLASS_ID: {
        auto* assembly = new DBASSEMBLY::Assembly;
        assembly->set_file("parts/wheel.qvs");
        Bbox box = Bbox::empty();
        box.add(make_vector3(-1.0f, -2.0f, -3.0f));
        box.add(make_vector3(1.0f, 2.0f, 3.0f));
        assembly->set_bbox(box);
        // The box grows only after its first state has been handed over, so the two boxes differ.
        // This one runs from (-1, -2, -3) to (4, 5, 6), and the reader uses its z extent, 6 - (-3)
        // = 9.
        box.add(make_vector3(4.0f, 5.0f, 6.0f));
        assembly->set_bbox_m(box);
        return std::unique_ptr<SERIAL::Serializable>(assembly);
    }
    case ANIMATED_MESH::Animated_mesh::CLASS_ID: {
        auto* mesh = new ANIMATED_MESH::Animated_mesh;
        Bbox box = Bbox::empty();
        // A single point gives a box whose minimum equals its maximum: no extent, although
        // something has been added to it.
        box.add(make_vector3(0.5f, 0.5f, 0.5f));
        mesh->set_bbox(box);
        add_attributes(mesh->get_attributes(), Tag(80));
        return std::unique_ptr<SERIAL::Serializable>(mesh);
    }
    case Object_poly::CLASS_ID: {
        auto* poly = new Object_poly;
        add_square_vectors(*poly);
        const uint32_t quad[] = {0, 1, 2, 3};
        const uint32_t tri[] = {0, 1, 4};
        poly->edit_connectivity().add_prim_shared(PRIM_QUAD, 4, quad);
        poly->edit_connectivity().add_prim_shared(PRIM_TRI, 3, tri);
        poly->set_convex(false);
        // Two entries, one for each primitive added above; a further primitive would need a
        // further label.
        auto* labels = new Attribute_object(ATTR_OBJ_PRIM_LABEL, ATTR::TYPE_INT32, 1, 2,
                                            OBJ_PER_PRIMITIVE);
        poly->get_attributes().attach(ATTR::Attribute_ptr(labels));
        // The box is derived from the vectors, so this has to come after they have been added.
        poly->bbox_recalculate(nullptr);
        return std::unique_ptr<SERIAL::Serializable>(poly);
    }
    case Object_ffs::CLASS_ID: {
        auto* ffs = new Object_ffs;
        add_square_vectors(*ffs);
        // Ten parameters in one flat array: entries 0 to 3 belong to the surface's u direction, 4
        // to 7 to its v direction, and 8 and 9 to the curve. The counts and the curve's index
        // below must agree with this layout.
        ffs->edit_parameters() = {0, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        ffs->edit_weights() = {1, 1, 1, 1};
        ffs->edit_curve_points().resize(2);
        ffs->edit_curve_points()[1][0] = 1.0;
        ffs->edit_curve_weights() = {1, 0.5};
        Surface surface;
        // One rational direction is enough for the reader to divide the control points by their
        // weights, which is why four weights are supplied although v is not rational.
        surface.basis_u = Basis(BASIS_BSPLINE, true, 1);
        surface.basis_v = Basis(BASIS_BEZIER, false, 1);
        surface.u_max = surface.v_max = 1.0;
        surface.param_u = 4;
        surface.param_v = 4;
        // Degree 1 with four parameters gives 4 - 1 - 1 = 2 control points in a direction, so 2 *
        // 2 = 4 in all. They are the first four vectors; the fifth is not used by the surface.
        surface.ctl_count = 4;
        surface.curve_count = 1;
        ffs->edit_surfaces().push_back(surface);
        Curve curve;
        curve.type = 1;
        curve.basis = Basis(BASIS_BEZIER, true, 1);
        curve.max = 1.0;
        // The curve's parameters start right behind the 4 + 4 of the surface.
        curve.param_index = 8;
        curve.param_count = 2;
        curve.ctl_count = 2;
        ffs->edit_curves().push_back(curve);
        return std::unique_ptr<SERIAL::Serializable>(ffs);
    }
    case Object_sds::CLASS_ID: {
        auto* sds = new Object_sds;
        add_square_vectors(*sds);
        // One flag for each of the five vectors.
        sds->edit_corner_flags() = {1, 0, 0, 0, 0};
        sds->add_tri(Tri{{0, 1, 4}});
        sds->add_quad(Quad{{0, 1, 2, 3}});
        // One base record for the one triangle, and below one for the one quad. They must exist
        // before the crease is stored in element 0 and before hierarchy records refer to face 0.
        sds->edit_base_tris().resize(1);
        sds->edit_base_quads().resize(1);
        const float creases[] = {1.0f, 0.5f, 0.0f, 0.25f};
        // The four values are one crease per edge of the quad; the result is kept as the place
        // where they start in the common crease array. walk_hierarchy expects runs of four for
        // quads and three for triangles.
        sds->edit_base_quads()[0].crease = sds->add_crease(creases, 4);
        // A refined triangle takes six vector indices and a refined quad nine, but only five
        // vectors exist, so the lists start over at 0 to stay in range.
        const unsigned int six[6] = {0, 1, 2, 3, 4, 0};
        const unsigned int root = sds->add_hiratri(0, UNASSIGNED, six);
        // Hangs a second record below the first, in child slot 2, so that the hierarchy is two
        // levels deep and its other slots stay free.
        sds->add_hiratri(root, 2, six);
        const unsigned int nine[9] = {0, 1, 2, 3, 4, 0, 1, 2, 3};
        sds->add_hiraquad(0, UNASSIGNED, nine);
        return std::unique_ptr<SERIAL::Serializable>(sds);
    }
    case Attribute_object::CLASS_ID: {
        auto* normals = new Attribute_object(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 2, OBJ_PER_VERTEX);
        const float up[3] = {0.0f, 0.0f, 1.0f};
        // Writes only the second of the two entries. The reader looks at the last byte of an
        // entry, which lies in the z component, so a non-zero z is what makes this write visible.
        normals->set_data(1, reinterpret_cast<const char*>(up));
        normals->set_wrapped(true);
        normals->set_word(7);
        return std::unique_ptr<SERIAL::Serializable>(normals);
    }
    case Attribute_object_shared::CLASS_ID: {
        auto* texture = new Attribute_object_shared(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 3, 2, 3);
        texture->get_indices()[1] = 1;
        // Only two values are stored, so an index may be 0 or 1 and the triangle has to use 0
        // twice.
        texture->add_tri(Tri{{0, 1, 0}});
        return std::unique_ptr<SERIAL::Serializable>(texture);
    }
    case Attribute_object_triquad::CLASS_ID: {
        auto* texture = new Attribute_object_triquad(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 4, 3);
        texture->add_quad(Quad{{0, 1, 2, 3}});
        return std::unique_ptr<SERIAL::Serializable>(texture);
    }
    case Attribute_object_poly::CLASS_ID:
        return std::unique_ptr<SERIAL::Serializable>(new Attribute_object_poly);
    case Object_tri::CLASS_ID: {
        auto* mesh = new Object_tri;
        add_square_vectors(*mesh);
        mesh->add_tri(Tri{{0, 1, 2}});
        // The two triangles split the square along the diagonal from 0 to 2. Vector 4 belongs to
        // neither, yet it still counts wherever data is kept per vector.
        mesh->add_tri(Tri{{0, 2, 3}});
        // Per-vertex data here means one entry for each triangle corner, 2 * 3 = 6, not one for
        // each of the five vectors.
        auto* normals = new Attribute_object(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 6, OBJ_PER_VERTEX);
        mesh->get_attributes().attach(ATTR::Attribute_ptr(normals));
        // Four values shared by six corners through an index list, so corners may point to the
        // same value.
        auto* texture = new Attribute_object_shared(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 4, 6);
        mesh->get_attributes().attach(ATTR::Attribute_ptr(texture));
        mesh->get_attributes().attach(
            ATTR::Attribute_ptr(new Attribute_object(ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 6, OBJ_PER_VERTEX)));
        // Motion is stored per vector, so the count is 5 where the per-corner attributes have 6.
        mesh->get_attributes().attach(ATTR::Attribute_ptr(
            new Attribute_object(ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, 1, 5, OBJ_PER_VECTOR)));
        mesh->bbox_recalculate(nullptr);
        return std::unique_ptr<SERIAL::Serializable>(mesh);
    }
    case Object_triquad::CLASS_ID: {
        auto* mesh = new Object_triquad;
        add_square_vectors(*mesh);
        mesh->add_tri(Tri{{0, 1, 4}});
        mesh->add_quad(Quad{{0, 1, 2, 3}});
        // Five values, with three indices for the corners of the triangle; the quad's four indices
        // are added in the next step and reach up to 4, the last value.
        auto* texture = new Attribute_object_triquad(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 5, 3);
        texture->add_quad(Quad{{1, 2, 3, 4}});
        mesh->get_attributes().attach(ATTR::Attribute_ptr(texture));
        return std::unique_ptr<SERIAL::Serializable>(mesh);
    }
    case Poly_connectivity::CLASS_ID: {
        auto* connectivity = new Poly_connectivity(false);
        const uint32_t a[] = {0, 1, 2, 3, 4};
        connectivity->add_prim_shared(PRIM_POLY, 5, a);
        // Reuses the first three entries of the same array for the hole, so the two primitives
        // differ in both kind and length.
        connectivity->add_prim_shared(PRIM_POLY_HOLE, 3, a);
        return std::unique_ptr<SERIAL::Serializable>(connectivity);
    }
    // An id without a case above yields null, so registering a new class also calls for a case
    // here.
    default:
        return nullptr;
    }
}

// One step of the FNV-1a hash, applied to a whole 64-bit value instead of a byte. The unsigned
// product wraps modulo 2^64, which is well defined. Order matters, and since the multiplier is
// odd, two different values mixed into the same sum always give different results. Mixing in 0
// still changes any non-zero sum, so the number of values counts too.
uint64_t mix(uint64_t sum, uint64_t value)
{
    return (sum ^ value) * 1099511628211ull;
}

uint64_t bits(float value)
{
    uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Like bits, but keeps all 64 bits of a double rather than rounding it to float first.
uint64_t dbits(double value)
{
    uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Mixes the member tags in order, so repeated members and their positions count. An empty group
// leaves the sum as it was.
uint64_t read_group(uint64_t sum, const GROUP::Group& group)
{
    for (size_t i = 0; i < group.count(); ++i)
        sum = mix(sum, group.get(static_cast<unsigned int>(i)).get_uint());
    return sum;
}

// Mixes the id and list size of each attribute, the values of the two simple number types, and the
// tags of all attachments. For other types, such as the tag attribute from add_attributes, the
// stored value itself is not read here.
uint64_t read_set(uint64_t sum, const ATTR::Attribute_set& set)
{
    for (const auto& entry : set.get_attributes()) {
        // The set may hold entries without an attribute behind them.
        if (!entry.second)
            continue;
        const ATTR::Attribute& attribute = *entry.second;
        sum = mix(sum, attribute.get_id());
        sum = mix(sum, attribute.get_listsize());
        if (attribute.get_type_code() == ATTR::TYPE_SCALAR ||
            attribute.get_type_code() == ATTR::TYPE_INT32)
            for (uint32_t i = 0; i < attribute.get_listsize(); ++i)
                sum = mix(sum, bits(attribute.get_value_scalar(i)));
        const auto& attachments = attribute.get_attachments();
        for (uint64_t i = 0; i < attachments.size(); ++i)
            sum = mix(sum, attachments[i].get_shader().get_uint());
    }
    return sum;
}

} // namespace

// Both lists end with a zero, so 0 can never serve as a class id. The order of the two loops fixes
// the order of the samples.
std::vector<unsigned int> registered_class_ids()
{
    std::vector<unsigned int> ids;
    for (const unsigned int* id = NSCENE::Scene_module::get_class_ids(); *id; ++id)
        ids.push_back(*id);
    for (const unsigned int* id = Scene_module::get_class_ids(); *id; ++id)
        ids.push_back(*id);
    return ids;
}

// Attribute and Type are registered singly, before the classes of the two modules whose ids
// registered_class_ids returns. The manager is used without a check, so it must not be null.
void register_all(SERIAL::Deserialization_manager* manager)
{
    manager->register_class(ATTR::Attribute::CLASS_ID, &ATTR::Attribute::factory);
    manager->register_class(ATTR::Type::CLASS_ID, &ATTR::Type::factory);
    NSCENE::Scene_module::register_classes(manager);
    Scene_module::register_classes(manager);
}

// Entry i belongs to entry i of registered_class_ids. Where make has no case the entry is null
// rather than left out, so callers have to test each one before use.
std::vector<std::unique_ptr<SERIAL::Serializable>> make_samples()
{
    std::vector<std::unique_ptr<SERIAL::Serializable>> samples;
    for (unsigned int id : registered_class_ids())
        samples.push_back(make(id));
    return samples;
}

namespace {

// Leaves the sum alone for anything but an attribute object, so it can be called on every object.
uint64_t read_attribute_object(uint64_t sum, const SERIAL::Serializable& object)
{
    const auto* attribute = dynamic_cast<const Attribute_object*>(&object);
    if (!attribute)
        return sum;
    sum = mix(sum, attribute->get_per());
    // The size of one entry. Reading the byte at size - 1 touches the very end of each entry,
    // which shows that the whole entry lies within its storage; it needs a type whose size is not
    // zero.
    const size_t size = attribute->get_type().sizeof_all();
    // With shared values the valid positions are given by the index list, not by the number of
    // stored values: four values can serve six corners. Hence the separate loop limit.
    if (const auto* shared = dynamic_cast<const Attribute_object_shared*>(attribute)) {
        for (size_t i = 0; i < shared->get_indices().size(); ++i)
            if (const char* data = shared->get_vertex_data(static_cast<unsigned int>(i)))
                sum = mix(sum, static_cast<uint8_t>(data[size - 1]));
    } else {
        // The cast to uint8_t keeps the byte in the range 0 to 255; where char is signed, a
        // negative one would otherwise be extended to 64 bits.
        for (uint32_t i = 0; i < attribute->get_listsize(); ++i)
            if (const char* data = attribute->get_vertex_data(i))
                sum = mix(sum, static_cast<uint8_t>(data[size - 1]));
    }
    if (const auto* poly = dynamic_cast<const Attribute_object_poly*>(attribute))
        sum = mix(sum, poly->get_connectivity().get_vertex_count());
    // The copy belongs to the caller, so it is held in a unique_ptr and freed on return.
    std::unique_ptr<ATTR::Attribute> copy(attribute->copy());
    return mix(sum, copy->get_listsize());
}

uint64_t read_connectivity(uint64_t sum, const Poly_connectivity& connectivity)
{
    for (uint32_t p = 0; p < connectivity.get_prim_count(); ++p) {
        uint32_t first = 0, count = 0;
        // A primitive is a run in one flat vertex list. In the polygon sample the quad takes
        // positions 0 to 3 and the triangle 4 to 6.
        connectivity.get_prim_range(p, &first, &count);
        sum = mix(sum, connectivity.get_prim_kind(p));
        for (uint32_t k = 0; k < count; ++k)
            sum = mix(sum, connectivity.get_vertices()[first + k]);
    }
    return mix(sum, connectivity.check_consistency());
}

uint64_t read_mesh(uint64_t sum, const Object_tri& mesh)
{
    // The loops below index the vectors by corner without any range check, so a mesh that fails
    // these tests is not read further. The constant 1 marks that outcome in the sum.
    if (!mesh.check_attributes() || !mesh.check_consistency(nullptr))
        return mix(sum, 1);
    Access_object<Object_tri> access(&mesh, nullptr);
    const std::vector<Vector3>& vectors = access.get_vectors();
    for (uint32_t c = 0; c < mesh.get_corner_count(); ++c) {
        sum = mix(sum, bits(vectors[mesh.get_corners()[c]][0]));
        // Normals, texture coordinates and derivatives are looked up by corner, and each may be
        // absent, in which case a null pointer comes back and nothing is mixed in.
        if (const char* normal = access.get_normal(c))
            sum = mix(sum, static_cast<uint8_t>(normal[0]));
        // Filled in by get_texture and used only when that returns data.
        unsigned int coordinates = 0;
        if (const char* uv = access.get_texture(0, &coordinates, c))
            sum = mix(sum, static_cast<uint8_t>(uv[0]) + coordinates);
        if (const char* derivs = access.get_derivatives(c))
            sum = mix(sum, static_cast<uint8_t>(derivs[0]));
    }
    // Motion is looked up by vector, not by corner, hence the second loop with its own limit.
    for (uint32_t v = 0; v < vectors.size(); ++v)
        if (const char* motion = access.get_motion(v))
            sum = mix(sum, static_cast<uint8_t>(motion[0]));
    if (const ATTR::Rle_uint_array* materials = access.get_material_index_array())
        sum = mix(sum, materials->size());
    if (const auto* triquad = dynamic_cast<const Object_triquad*>(&mesh))
        for (uint32_t corner : triquad->get_quad_corners())
            sum = mix(sum, bits(vectors[corner][1]));
    // Recalculates a box from the vectors alone, in an object that has no topology or attributes.
    Object copy;
    copy.edit_vectors() = mesh.get_vectors();
    copy.bbox_recalculate(nullptr);
    return mix(sum, copy.get_bbox().is_empty());
}

// Walks every hierarchy from its base face, as the subdivision tessellator does.
template <typename Record>
uint64_t walk_hierarchy(uint64_t sum, const std::vector<Object_sds::Baseface>& bases,
                        const std::vector<Record>& faces, const std::vector<float>& creases,
                        unsigned int crease_values)
{
    for (const Object_sds::Baseface& base : bases) {
        // The whole run of crease values has to fit, although only its first value is read. The
        // sum is formed in 64 bits because it could wrap in 32: 4294967294 + 4 would become 2 and
        // pass the test.
        if (base.crease != UNASSIGNED && uint64_t(base.crease) + crease_values <= creases.size())
            sum = mix(sum, bits(creases[base.crease]));
        // An explicit stack keeps deep hierarchies off the call stack. Children are pushed in slot
        // order, so the last one is visited first, and that order is part of the checksum.
        std::vector<uint32_t> stack;
        if (base.root != UNASSIGNED)
            stack.push_back(base.root);
        while (!stack.empty()) {
            // The reference points into faces, not into the stack, so it stays valid after the
            // pop. The index is not checked here; read_sds calls check_consistency before it
            // starts a walk.
            const Record& face = faces[stack.back()];
            stack.pop_back();
            sum = mix(sum, face.vectors[0]);
            for (uint32_t child : face.children)
                if (child != UNASSIGNED)
                    stack.push_back(child);
        }
    }
    return sum;
}

uint64_t read_sds(uint64_t sum, const Object_sds& sds)
{
    // Marks an inconsistent object with 2, which differs from the 1 that read_mesh uses, and skips
    // the walks.
    if (!sds.check_consistency(nullptr))
        return mix(sum, 2);
    // The last argument is the number of creases per face, one per edge: 3 for triangles, 4 for
    // quads.
    sum = walk_hierarchy(sum, sds.get_base_tris(), sds.get_hiratris(), sds.get_creases(), 3);
    return walk_hierarchy(sum, sds.get_base_quads(), sds.get_hiraquads(), sds.get_creases(), 4);
}

// Follows each surface to its parameters, control points and curves through start indices and
// counts into flat arrays. There are no range checks, so these must describe existing entries.
uint64_t read_ffs(uint64_t sum, const Object_ffs& ffs)
{
    for (const Surface& s : ffs.get_surfaces()) {
        // The parameters for u and v lie one after the other, so one loop over their total covers
        // both: 4 + 4 = 8 in the sample.
        for (uint32_t k = 0; k < s.param_u + s.param_v; ++k)
            sum = mix(sum, dbits(ffs.get_parameters()[s.param_index + k]));
        // A valid vector source means the vectors are held by another element, so the object's own
        // list is not indexed.
        if (!ffs.get_vector_source().is_valid())
            for (uint32_t k = 0; k < s.ctl_count; ++k) {
                float w = s.basis_u.rational || s.basis_v.rational ? ffs.get_weights()[s.ctl_index + k] : 1.0f;
                // Divides x by the weight, as for homogeneous coordinates. A weight of zero is
                // replaced by 1 to avoid the division by zero, and surfaces with no rational
                // direction use 1 throughout.
                sum = mix(sum, bits(ffs.get_vectors()[s.ctl_index + k][0] / (w == 0.0f ? 1.0f : w)));
            }
        for (uint32_t c = 0; c < s.curve_count; ++c) {
            const Curve& curve = ffs.get_curves()[s.first_curve + c];
            for (uint32_t k = 0; k < curve.param_count; ++k)
                sum = mix(sum, dbits(ffs.get_parameters()[curve.param_index + k]));
            for (uint32_t k = 0; k < curve.ctl_count; ++k) {
                sum = mix(sum, static_cast<uint64_t>(ffs.get_curve_points()[curve.ctl_index + k][0] != 0));
                // Curve weights are looked up only for a rational basis, since other curves need
                // not have any.
                if (curve.basis.rational)
                    sum = mix(sum, ffs.get_curve_weights()[curve.ctl_index + k] > 0.0);
            }
        }
    }
    return sum;
}

} // namespace

// Calls the accessors a consumer would use and mixes their results, so two objects that answer
// alike give the same sum. The start value is the 64-bit FNV offset basis. An object that is not a
// database element gets only the first two readers.
uint64_t read_like_a_renderer(const SERIAL::Serializable& object)
{
    uint64_t sum = 14695981039346656037ull;
    object.dump();
    sum = read_attribute_object(sum, object);
    // Done before the cast to an element below, because that cast ends the function for objects
    // that are not elements.
    if (const auto* connectivity = dynamic_cast<const Poly_connectivity*>(&object))
        sum = read_connectivity(sum, *connectivity);
    const auto* as_element = dynamic_cast<const DB::Element_base*>(&object);
    if (!as_element)
        return sum;
    const DB::Element_base& element = *as_element;
    // The set sorts the tags and drops duplicates, so the order in which an element reports its
    // references does not matter; 2 reported twice is mixed in once.
    std::set<DB::Tag> references;
    element.get_references(&references);
    for (const DB::Tag& tag : references)
        sum = mix(sum, tag.get_uint());
    DB::Tag bundled[128];
    const unsigned int n = element.bundle(bundled, 128);
    // The second condition keeps the loop inside the array even if the returned count is larger
    // than the space offered.
    for (unsigned int i = 0; i < n && i < 128; ++i)
        sum = mix(sum, bundled[i].get_uint());
    sum = mix(sum, element.get_journal_flags().get_type());
    sum = mix(sum, element.get_size());
    sum = mix(sum, element.get_class_name().size());
    // The caller owns the copy. Its class id shows whether the copy kept the dynamic type of the
    // element.
    std::unique_ptr<DB::Element_base> copy(element.copy());
    sum = mix(sum, copy->get_class_id());

    if (const auto* scene = dynamic_cast<const Scene_element_base*>(&element))
        sum = read_set(sum, scene->get_attributes());
    // The first matching cast wins, so a class derived from another one in this chain must be
    // tested before it or inside its branch, as Object_sds is under Object_tri. Attributes of
    // scene elements have already been mixed in above.
    if (const auto* camera = dynamic_cast<const CAMERA::Camera*>(&element)) {
        sum = mix(sum, camera->get_resolution_x());
        sum = mix(sum, camera->get_resolution_y());
        sum = mix(sum, bits(camera->get_focal() / camera->get_aperture()));
        sum = mix(sum, bits(camera->get_aspect() * float(camera->get_resolution_x()) /
                            float(camera->get_resolution_y())));
        sum = mix(sum, bits(camera->get_clip_min()) ^ bits(camera->get_clip_max()));
        sum = read_group(sum, camera->get_lens());
        sum = read_group(sum, camera->get_volume());
        sum = read_group(sum, camera->get_environment());
        sum = read_group(sum, camera->get_output());
    } else if (const auto* group = dynamic_cast<const GROUP::Group*>(&element)) {
        sum = read_group(sum, *group);
    } else if (const auto* instance = dynamic_cast<const INSTANCE::Instance*>(&element)) {
        sum = mix(sum, instance->get_item().get_uint());
        for (size_t i = 0; i < 16; ++i)
            sum = mix(sum, static_cast<uint64_t>(instance->get_transform()[i] != 0.0));
    } else if (const auto* select = dynamic_cast<const SELECT::Select*>(&element)) {
        for (size_t i = 0; i < select->count(); ++i)
            sum = mix(sum, select->get(static_cast<unsigned int>(i)).get_uint());
        sum = mix(sum, select->area_metric(100.0f));
        sum = mix(sum, select->select_animation(1.5));
        // This time is far beyond the range of any 64-bit integer, so select_animation must not
        // depend on converting it directly to an index. A result of NO_MEMBER is mixed in like any
        // other.
        sum = mix(sum, select->select_animation(1e300));
        sum = mix(sum, select->select_by_attribute(select->get_attributes()));
    } else if (const auto* image = dynamic_cast<const DBIMAGE::Image*>(&element)) {
        const DBIMAGE::Image_impl* body = image->get_img();
        for (unsigned int l = 0; l < body->get_level_count(); ++l) {
            const IMAGE::Miplevel* level = body->get_miplevel(l);
            if (!level)
                continue;
            // Stays below both the number of layers and the number of image slots, as the two need
            // not agree.
            for (unsigned int k = 0; k < level->get_layers() && k < level->get_image_slots(); ++k) {
                const IMAGE::Image* layer = level->get_image(k);
                if (!layer)
                    continue;
                const IMAGE::Image_tile* tile = layer->get_image_tile(0, 0);
                float rgba[4] = {};
                // Missing or unloaded tiles contribute no pixel, but the tile count of the layer
                // is still mixed in.
                if (tile && tile->is_loaded()) {
                    tile->get_pixel(tile->get_tilesize_x() - 1, tile->get_tilesize_y() - 1, rgba);
                    sum = mix(sum, bits(rgba[0]));
                }
                // Both factors are widened first, so a product such as 65536 * 65536 does not wrap
                // to 0.
                sum = mix(sum, uint64_t(layer->get_tiles_x()) * uint64_t(layer->get_tiles_y()));
            }
        }
    } else if (const auto* grid =
                   dynamic_cast<const LIGHTPROFILE::Lightprofile_photometric_grid*>(&element)) {
        // The angles run from -0.8 to 6.4 and from -0.4 to 3.2, so the grid is also asked for
        // positions below and above its range. The last argument is 1 for odd j, including -1, so
        // both modes are tried.
        for (int i = -1; i < 9; ++i)
            for (int j = -1; j < 9; ++j)
                sum = mix(sum, bits(grid->sample(0.8f * float(i), 0.4f * float(j), j & 1)));
    } else if (const auto* brdf = dynamic_cast<const BRDFDATA::Brdf_data_grid*>(&element)) {
        const BRDFDATA::Index4 d = brdf->get_diffuse_bounds(), s = brdf->get_specular_bounds();
        BRDFDATA::Index4 at;
        // The bounds serve as loop limits, so a bound of zero means that no diffuse sample is
        // requested. Index 1 is held at 0.
        for (at[0] = 0; at[0] < d[0]; ++at[0])
            for (at[2] = 0, at[1] = 0; at[2] < d[2]; ++at[2])
                for (at[3] = 0; at[3] < d[3]; ++at[3])
                    sum = mix(sum, bits(brdf->get_diffuse_sample(at)[0]));
        for (at[0] = 0; at[0] < s[0]; ++at[0])
            sum = mix(sum, bits(brdf->get_specular_sample(at)[1]));
    } else if (const auto* framebuffer = dynamic_cast<const DBFRAME::Framebuffer*>(&element)) {
        // Tiles are stored row by row: with 4 columns, column 1 of row 1 is entry 1 + 1 * 4 = 5.
        // The casts make the product a size_t before it is formed.
        for (int row = 0; row < framebuffer->get_tiles_y(); ++row)
            for (int column = 0; column < framebuffer->get_tiles_x(); ++column)
                sum = mix(sum, framebuffer->get_tiles()[size_t(column) + size_t(row) *
                                                        size_t(framebuffer->get_tiles_x())].get_uint());
    } else if (const auto* tile = dynamic_cast<const DBFRAME::Fb_tile*>(&element)) {
        for (int y = 0; y < tile->get_tilesize_y(); ++y)
            for (int x = 0; x < tile->get_tilesize_x(); ++x) {
                float rgba[4] = {0, 0, 0, 0};
                tile->get_pixel(x, y, rgba);
                sum = mix(sum, bits(rgba[0]) ^ bits(rgba[3]));
            }
    } else if (const auto* texture = dynamic_cast<const TEXTURE::Texture*>(&element)) {
        sum = mix(sum, texture->get_flags());
        sum = mix(sum, bits(texture->get_crop_max()[0] - texture->get_crop_min()[0]));
    } else if (const auto* assembly = dynamic_cast<const DBASSEMBLY::Assembly*>(&element)) {
        // An assembly may have no file name, and strlen must not be given a null pointer.
        sum = mix(sum, assembly->get_file() ? std::strlen(assembly->get_file()) : 0);
        sum = mix(sum, assembly->get_bbox().is_empty());
        sum = mix(sum, bits(assembly->get_bbox_m().max[2] - assembly->get_bbox_m().min[2]));
    } else if (const auto* mesh = dynamic_cast<const ANIMATED_MESH::Animated_mesh*>(&element)) {
        // Only whether a mesh is returned counts; the call is made without a transaction.
        sum = mix(sum, mesh->get_mesh(nullptr, 0.0) != nullptr);
        sum = mix(sum, mesh->get_bbox().is_empty());
    } else if (const auto* light = dynamic_cast<const LIGHT::Light*>(&element)) {
        // The type and the area shape index the name tables directly, so every enum value needs an
        // entry that is not null.
        sum = mix(sum, LIGHT::type_name[light->get_type()][0]);
        sum = mix(sum, LIGHT::area_name[light->get_area_shape()][0]);
        sum = mix(sum, bits(light->get_area_size_x() * light->get_area_size_y()));
        sum = mix(sum, bits(light->get_spread()) ^ bits(light->get_distance()));
        sum = read_group(sum, light->get_light_shader());
        sum = read_set(sum, light->get_light_shader().get_attributes());
    } else if (const auto* material = dynamic_cast<const MATERIAL::Material*>(&element)) {
        for (int t = 0; t < MATERIAL::SHADER_TYPE_COUNT; ++t)
            sum = read_group(sum, *material->get_group(static_cast<MATERIAL::Shader_type>(t)));
        sum = mix(sum, material->describe().size());
    } else if (const auto* mdecl = dynamic_cast<const MATERIAL::Material_decl*>(&element)) {
        for (int t = 0; t < MATERIAL::SHADER_TYPE_COUNT; ++t)
            sum = mix(sum,
                      mdecl->get_shader_node(static_cast<MATERIAL::Shader_type>(t)).get_uint());
        sum = read_set(sum, mdecl->get_input());
        sum = mix(sum, mdecl->get_name().size());
    } else if (const auto* decl = dynamic_cast<const FUNCDECL::Function_decl*>(&element)) {
        sum = read_set(sum, decl->get_input());
        sum = read_set(sum, decl->get_output());
        sum = mix(sum, decl->get_name().size());
    } else if (const auto* source = dynamic_cast<const FUNCSOURCE::Function_source_code*>(&element)) {
        sum = mix(sum, source->get_source_code().size() + source->get_source_type().size());
    } else if (const auto* mesh = dynamic_cast<const Object_tri*>(&element)) {
        sum = read_mesh(sum, *mesh);
        // A subdivision object is also a triangle mesh, so it goes through read_mesh first and its
        // hierarchy is added afterwards.
        if (const auto* sds = dynamic_cast<const Object_sds*>(mesh))
            sum = read_sds(sum, *sds);
    } else if (const auto* ffs = dynamic_cast<const Object_ffs*>(&element)) {
        sum = read_ffs(sum, *ffs);
    } else if (const auto* poly = dynamic_cast<const Object_poly*>(&element)) {
        sum = read_connectivity(sum, poly->get_connectivity());
        // The vertex list indexes the vectors without a range check, so it is followed only once
        // both tests have passed.
        if (poly->check_consistency(nullptr) && poly->check_attributes())
            for (uint32_t entry : poly->get_connectivity().get_vertices())
                sum = mix(sum, bits(poly->get_vectors()[entry][2]));
    } else if (const auto* options = dynamic_cast<const OPTIONS::Options*>(&element)) {
        sum = mix(sum, options->get_renderer().size());
        // Goes through the disabled names and asks for each whether it is enabled, which ties the
        // list and the query together. Even a false answer alters the sum, so the number of names
        // counts.
        for (const std::string& name : options->get_disabled_renderers())
            sum = mix(sum, options->is_enabled_renderer(name));
        sum = mix(sum, bits(options->get_shutter_close() - options->get_shutter_open()));
    }
    return sum;
}

} // namespace TESTING
} // namespace SCENE
} // namespace QV
