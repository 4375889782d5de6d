// The text of every writer against golden files, from the edge cases of each element class;
// the "# written" line's time is masked. QVEXPORT_UPDATE_GOLDEN=1 rewrites the files.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/light.h"
#include "scene/element/lightprofile.h"
#include "scene/element/texture.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_ffs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;

namespace {

typedef QV::DB::TESTING::Map_transaction Transaction;

// Creates the attribute by name and type code, then finds it again by the id of that name to fill
// in the value. The bytes are copied unchecked, so T must have exactly the size of one value of
// the given code, such as int32_t for TYPE_INT32. Strings do not go through here; they need
// set_value_string.
template <class T>
void set_value(ATTR::Attribute_set& set, const char* name, ATTR::Type_code code, const T& value,
               bool overriding = false)
{
    set.set_attribute(name, code, false, false,
                      overriding ? ATTR::PROPAGATION_OVERRIDE : ATTR::PROPAGATION_STANDARD);
    ATTR::Attribute* attribute = set.lookup(ATTR::Attribute::id_lookup(name));
    std::memcpy(attribute->set_values(0), &value, sizeof(T));
}

Tag options_empty(Transaction& t) { return t.store(new QV::OPTIONS::Options, "room::opt"); }

// Mixes fields of the options themselves with attributes set by number and by name. The values
// 1e-6 and 3e10 also pin how very small and very large floats are written.
Tag options_with_attributes(Transaction& t)
{
    auto* options = new QV::OPTIONS::Options;
    options->set_contrast(QV::SERIAL::Color(0.25f, 0.5f, 1e-6f, 0.1f));
    options->set_shutter(0.125f, 0.75f);
    ATTR::Attribute_set& set = options->get_attributes();
    set.set_bool_attrib(8, false, true);
    // set_bool_attrib is given no propagation, so the override has to be set on the attribute
    // afterwards.
    set.lookup(8)->set_propagation(ATTR::PROPAGATION_OVERRIDE);
    set_value(set, "samples", ATTR::TYPE_SCALAR, 16.0f);
    set_value(set, "filter", ATTR::TYPE_INT32, int32_t(5));
    set_value(set, "ibl_jitter", ATTR::TYPE_BOOLEAN, true);
    set_value(set, "my_color", ATTR::TYPE_COLOR, QV::SERIAL::Color(1, 0.5f, 0.25f, 1));
    // Three floats in a row, the 12 bytes that a TYPE_VECTOR3 value takes.
    struct V {
        float x, y, z;
    };
    set_value(set, "my_vector", ATTR::TYPE_VECTOR3, V{1.5f, -2, 3e10f});
    set.set_attribute("fg_filename", ATTR::TYPE_STRING, false, false, ATTR::PROPAGATION_STANDARD);
    set.lookup(ATTR::Attribute::id_lookup("fg_filename"))->set_value_string("cache/fg.map");
    // No notation for these: left out with a warning.
    set_value(set, "my_int64", ATTR::TYPE_INT64, int64_t(-1));
    // A string holding double quotes, which the options writer leaves out just as it does the
    // 64-bit integer above.
    set.set_attribute("my_quote", ATTR::TYPE_STRING, false, false, ATTR::PROPAGATION_STANDARD);
    set.lookup(ATTR::Attribute::id_lookup("my_quote"))->set_value_string("say \"x\"");
    return t.store(options, "room::opt");
}

Tag camera_default(Transaction& t) { return t.store(new QV::CAMERA::Camera, "room::cam"); }

// Moves the camera away from its defaults, with a negative window edge and a negative frame number
// among the values, and adds a string, a scalar and an integer attribute. The name lies in a
// nested namespace, unlike that of the default camera.
Tag camera_orthographic(Transaction& t)
{
    auto* camera = new QV::CAMERA::Camera;
    camera->set_orthographic(true);
    camera->set_focal(7.5f);
    camera->set_resolution_x(1920);
    camera->set_resolution_y(1080);
    camera->set_window_xl(-5);
    camera->set_frame(-3);
    camera->set_frame_time(0.04f);
    ATTR::Attribute_set& set = camera->get_attributes();
    set.set_attribute("tm_tonemapper", ATTR::TYPE_STRING, false, false, ATTR::PROPAGATION_STANDARD);
    set.lookup(ATTR::Attribute::id_lookup("tm_tonemapper"))->set_value_string("falsecolor");
    set_value(set, "qvf_max", ATTR::TYPE_SCALAR, 2.5f);
    set_value(set, "qvp_metering_mode", ATTR::TYPE_INT32, int32_t(2));
    return t.store(camera, "room::lib::cam");
}

// The three materials lie in another namespace, in the instance's own namespace and directly under
// room, so the golden file shows how each kind of name is written from within room::here.
Tag instance_materials(Transaction& t)
{
    const Tag camera = t.store(new QV::CAMERA::Camera, "room::lib::cam");
    std::vector<Tag> materials = {t.store(new QV::MATERIAL::Material, "room::lib::red"),
                                  t.store(new QV::MATERIAL::Material, "room::here::blue"),
                                  t.store(new QV::MATERIAL::Material, "room::green")};
    auto* instance = new QV::INSTANCE::Instance(camera);
    // A list of tags is an array type whose child carries the length. The length must equal the
    // number of tags copied below, three here, since the tags are stored one after another in the
    // attribute's value.
    ATTR::Type element(ATTR::TYPE_TAG, nullptr, uint32_t(materials.size()));
    ATTR::Type array(ATTR::TYPE_ARRAY);
    array.set_child(element);
    ATTR::Attribute_ptr attribute(new ATTR::Attribute(34, array, 1, ATTR::PROPAGATION_OVERRIDE));
    std::memcpy(attribute->set_values(0), materials.data(), materials.size() * sizeof(Tag));
    instance->get_attributes().attach(attribute);
    instance->get_attributes().set_bool_attrib(9, true, true);
    instance->get_attributes().set_bool_attrib(8, false, true);
    QV::INSTANCE::Matrix4x4d matrix;
    // Sixteen different values, so exchanged elements would show in the text. Ten of them are not
    // whole numbers and have no finite decimal form, which pins the number of digits written for a
    // double.
    for (size_t i = 0; i < 16; ++i)
        matrix[i] = double(i) / 3.0;
    instance->set_transform(matrix);
    return t.store(instance, "room::here::inst");
}

// The members cover an instance in the group's own namespace, one outside it, one without an item,
// and a group in a deeper namespace. They are attached in an order that is not alphabetical, so
// the golden file also fixes the order of the list.
Tag group_members(Transaction& t)
{
    const Tag camera = t.store(new QV::CAMERA::Camera, "room::cam");
    auto* group = new QV::GROUP::Group;
    group->attach(t.store(new QV::INSTANCE::Instance(camera), "room::g::a"));
    group->attach(t.store(new QV::INSTANCE::Instance(camera), "room::b"));
    group->attach(t.store(new QV::INSTANCE::Instance, "room::g::itemless"));
    group->attach(t.store(new QV::GROUP::Group, "room::g::h::sub"));
    group->get_attributes().set_bool_attrib(0, true, true);
    set_value(group->get_attributes(), "label", ATTR::TYPE_INT32, int32_t(12));
    return t.store(group, "room::g::grp");
}

Tag group_empty(Transaction& t) { return t.store(new QV::GROUP::Group, "room::empty"); }

// Only the file is set; the boxes keep their defaults. The next case does the reverse and sets the
// boxes but no file.
Tag assembly_default(Transaction& t)
{
    auto* assembly = new QV::DBASSEMBLY::Assembly;
    assembly->set_file("/scenes/a.qvb");
    return t.store(assembly, "room::asm");
}

Tag assembly_boxes(Transaction& t)
{
    auto* assembly = new QV::DBASSEMBLY::Assembly;
    QV::SCENE::Bbox box;
    box.min = QV::SCENE::make_vector3(0, 0, 0);
    box.max = QV::SCENE::make_vector3(1, 2, 3);
    assembly->set_bbox(box);
    // The same local box serves both calls and changes only in the z of its upper corner, from 3
    // to 3.5, so the text tells the two boxes apart.
    box.max = QV::SCENE::make_vector3(1, 2, 3.5f);
    assembly->set_bbox_m(box);
    return t.store(assembly, "room::asm");
}

Tag material_decl(Transaction& t) { return t.store(new QV::MATERIAL::Material_decl, "room::decl"); }

// Two triangles over four vectors.
QV::SCENE::Object_tri* quad_mesh()
{
    // The mesh is returned before it is stored, so that each case can still add attributes or
    // replace corners.
    auto* mesh = new QV::SCENE::Object_tri;
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 1e-7f}};
    for (const auto& p : positions)
        mesh->add_vector(QV::SCENE::make_vector3(p[0], p[1], p[2]));
    // Three indices for each triangle: 0, 1, 2 and 0, 2, 3, which share the edge between vectors 0
    // and 2. Cases that need more triangles replace or extend this list.
    mesh->edit_corners() = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// Works out the number of values from the float list: 12 floats of TYPE_VECTOR3 make 4 values, and
// 8 floats of a scalar with array size 2 also make 4. The list has to hold whole values, because
// the division drops a remainder while the copy takes every float. Despite its name it also builds
// per-face attributes, as the binding is an argument.
QV::SCENE::Attribute_object* per_vector(unsigned id, ATTR::Type_code code, unsigned array_size,
                                        const std::vector<float>& values, QV::SCENE::Object_per per)
{
    const unsigned components = code == ATTR::TYPE_VECTOR3 ? 3 : array_size;
    auto* attribute = new QV::SCENE::Attribute_object(id, code, array_size,
                                                      unsigned(values.size() / components), per);
    std::memcpy(attribute->set_values(0), values.data(), values.size() * sizeof(float));
    return attribute;
}

Tag tri_plain(Transaction& t) { return t.store(quad_mesh(), "room::mesh"); }

// One normal and two sets of texture coordinates for each of the four vectors. Set 191 has two
// components and set 192 has three, so both widths appear in the same vertex list.
Tag tri_normals_and_textures(Transaction& t)
{
    auto* mesh = quad_mesh();
    ATTR::Attribute_set& set = mesh->get_attributes();
    set.attach(ATTR::Attribute_ptr(per_vector(37, ATTR::TYPE_VECTOR3, 1,
                                              {0, 0, 1, 0, 0, 1, 0, 0.6f, 0.8f, 0, 0, -1},
                                              QV::SCENE::OBJ_PER_VECTOR)));
    set.attach(ATTR::Attribute_ptr(per_vector(191, ATTR::TYPE_SCALAR, 2, {0, 0, 1, 0, 1, 1, 0, 1},
                                              QV::SCENE::OBJ_PER_VECTOR)));
    set.attach(ATTR::Attribute_ptr(per_vector(192, ATTR::TYPE_SCALAR, 3,
                                              {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.25f},
                                              QV::SCENE::OBJ_PER_VECTOR)));
    return t.store(mesh, "room::mesh");
}

// Per-face normals and one-component texture coordinates have no vertex form.
Tag tri_unwritable_attributes(Transaction& t)
{
    auto* mesh = quad_mesh();
    ATTR::Attribute_set& set = mesh->get_attributes();
    // Six floats make two normals, one for each triangle, and the binding says per primitive. The
    // export still succeeds and logs why the normals are missing.
    set.attach(ATTR::Attribute_ptr(per_vector(37, ATTR::TYPE_VECTOR3, 1, {0, 0, 1, 0, 0, -1},
                                              QV::SCENE::OBJ_PER_PRIMITIVE)));
    set.attach(ATTR::Attribute_ptr(per_vector(191, ATTR::TYPE_SCALAR, 1, {0, 1, 2, 3},
                                              QV::SCENE::OBJ_PER_VECTOR)));
    return t.store(mesh, "room::mesh");
}

// Each run is a material id and the number of consecutive faces that carry it: {0, 2}, {1, 1}
// stands for the ids 0, 0, 1. The attribute's value is a pointer, so the copy takes the address of
// the list and not its contents. That is why the list is on the heap and is not deleted here.
QV::SCENE::Attribute_object* material_ids(const std::vector<std::pair<uint32_t, uint64_t>>& runs)
{
    auto* attribute = new QV::SCENE::Attribute_object(39, ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                      QV::SCENE::OBJ_PER_OBJECT);
    auto* list = new ATTR::Rle_uint_array;
    for (const auto& run : runs)
        list->push_back(run.first, run.second);
    std::memcpy(attribute->set_values(0), &list, sizeof list);
    return attribute;
}

// The ids are positions in the list of material tags, so 0 gives a and 1 gives b. Four triangles
// against runs that cover only three make the last one fall past the end.
Tag tri_material_names(Transaction& t)
{
    auto* mesh = quad_mesh();
    mesh->edit_corners() = {0, 1, 2, 0, 2, 3, 1, 2, 3, 0, 1, 3};
    std::vector<Tag> materials = {t.store(new QV::MATERIAL::Material, "room::a"),
                                  t.store(new QV::MATERIAL::Material, "room::b")};
    ATTR::Type element(ATTR::TYPE_TAG, nullptr, 2);
    ATTR::Type array(ATTR::TYPE_ARRAY);
    array.set_child(element);
    ATTR::Attribute_ptr names(new ATTR::Attribute(34, array, 1, ATTR::PROPAGATION_STANDARD));
    std::memcpy(names->set_values(0), materials.data(), 2 * sizeof(Tag));
    mesh->get_attributes().attach(names);
    // a, a, b, then past the runs: the first name again.
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material_ids({{0, 2}, {1, 1}})));
    return t.store(mesh, "room::mesh");
}

// Material names relative to the mesh's own namespace.
Tag tri_namespaced_material(Transaction& t)
{
    auto* mesh = quad_mesh();
    // Material and mesh share the namespace room::lib, while the other mesh cases keep both
    // directly under room.
    const Tag material = t.store(new QV::MATERIAL::Material, "room::lib::a");
    ATTR::Type element(ATTR::TYPE_TAG, nullptr, 1);
    ATTR::Type array(ATTR::TYPE_ARRAY);
    array.set_child(element);
    ATTR::Attribute_ptr names(new ATTR::Attribute(34, array, 1, ATTR::PROPAGATION_STANDARD));
    std::memcpy(names->set_values(0), &material, sizeof(Tag));
    mesh->get_attributes().attach(names);
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material_ids({{0, 2}})));
    return t.store(mesh, "room::lib::mesh");
}

// Has material ids but no list of names for them to point into, so the numbers 4 and 7 themselves
// are what the writer has to work with. The two runs cover two of the three triangles, which
// leaves the last one without an id of its own.
Tag tri_tagged(Transaction& t)
{
    auto* mesh = quad_mesh();
    mesh->edit_corners() = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material_ids({{4, 1}, {7, 1}})));
    return t.store(mesh, "room::mesh");
}

// Two normals are stored once and picked by six indices, one for each triangle corner. The corners
// 0, 1, 2, 0, 2, 3 with the normals 0, 0, 0, 1, 1, 1 make six different pairs of vector and
// normal, so four vectors become six vertices.
Tag tri_indexed_normals(Transaction& t)
{
    auto* mesh = quad_mesh();
    auto* normals = new QV::SCENE::Attribute_object_shared(37, ATTR::TYPE_VECTOR3, 1, 2, 6);
    const float values[6] = {0, 0, 1, 1, 0, 0};
    std::memcpy(normals->set_values(0), values, sizeof values);
    // The shared corner 0 and 2 name different normals in the two triangles: they split.
    normals->get_indices() = {0, 0, 0, 1, 1, 1};
    mesh->get_attributes().attach(ATTR::Attribute_ptr(normals));
    return t.store(mesh, "room::mesh");
}

Tag tri_nan(Transaction& t)
{
    auto* mesh = quad_mesh();
    // Becomes vector 4, after the four of the base mesh. The extra triangle refers to it, so the
    // invalid value is in use and not merely present in the list.
    mesh->add_vector(QV::SCENE::make_vector3(std::nanf(""), 1, 2));
    mesh->edit_corners().insert(mesh->edit_corners().end(), {0, 1, 4});
    return t.store(mesh, "room::mesh");
}

// Two quads over six vectors.
QV::SCENE::Object_poly* poly_mesh()
{
    auto* mesh = new QV::SCENE::Object_poly;
    // Lays out a grid of three columns and two rows. The division is done on integers before the
    // conversion, so vectors 0 to 2 get y = 0 and 3 to 5 get y = 1; vector 4 is (1, 1, 1). The
    // rising z makes every vector distinct.
    for (int i = 0; i < 6; ++i)
        mesh->add_vector(QV::SCENE::make_vector3(float(i % 3), float(i / 3), 0.25f * float(i)));
    // The corners go around each quad and not row by row. The two quads share the edge between
    // vectors 1 and 4.
    const uint32_t a[4] = {0, 1, 4, 3}, b[4] = {1, 2, 5, 4};
    mesh->edit_connectivity().add_prim_shared(QV::SCENE::PRIM_QUAD, 4, a);
    mesh->edit_connectivity().add_prim_shared(QV::SCENE::PRIM_QUAD, 4, b);
    return mesh;
}

Tag poly_quads(Transaction& t) { return t.store(poly_mesh(), "room::poly"); }

// The order of the calls matters, as a hole belongs to the polygon added before it: the first
// polygon gets two holes. The strip of 5 vectors stands for 3 triangles and the fan of 4 for 2.
// The last hole comes after a primitive of another kind than PRIM_POLY, so it has no polygon to
// belong to and is logged.
Tag poly_holes_strips_fans(Transaction& t)
{
    auto* mesh = new QV::SCENE::Object_poly;
    for (int i = 0; i < 12; ++i)
        mesh->add_vector(QV::SCENE::make_vector3(float(i), float(i * i % 7), 0));
    QV::SCENE::Poly_connectivity& c = mesh->edit_connectivity();
    const uint32_t outer[4] = {0, 1, 2, 3}, hole1[3] = {4, 5, 6}, hole2[3] = {7, 8, 9};
    const uint32_t strip[5] = {0, 1, 2, 3, 4}, fan[4] = {5, 6, 7, 8}, lone_hole[3] = {1, 2, 3};
    c.add_prim_shared(QV::SCENE::PRIM_POLY, 4, outer);
    c.add_prim_shared(QV::SCENE::PRIM_POLY_HOLE, 3, hole1);
    c.add_prim_shared(QV::SCENE::PRIM_POLY_HOLE, 3, hole2);
    c.add_prim_shared(QV::SCENE::PRIM_TRI_STRIP, 5, strip);
    c.add_prim_shared(QV::SCENE::PRIM_TRI_FAN, 4, fan);
    c.add_prim_shared(QV::SCENE::PRIM_QUAD_HIRA, 4, outer);
    c.add_prim_shared(QV::SCENE::PRIM_POLY_HOLE, 3, lone_hole);
    return t.store(mesh, "room::poly");
}

Tag poly_normals_and_textures(Transaction& t)
{
    auto* mesh = poly_mesh();
    ATTR::Attribute_set& set = mesh->get_attributes();
    std::vector<float> normals;
    // The lower row of the grid gets normals pointing up the z axis and the upper row gets them
    // pointing down, 18 floats that make six values.
    for (int i = 0; i < 6; ++i)
        normals.insert(normals.end(), {0, 0, i < 3 ? 1.0f : -1.0f});
    set.attach(ATTR::Attribute_ptr(per_vector(37, ATTR::TYPE_VECTOR3, 1, normals, QV::SCENE::OBJ_PER_VECTOR)));
    // Two texture values, named per corner.
    auto* uv = new QV::SCENE::Attribute_object_shared(191, ATTR::TYPE_SCALAR, 2, 2, 8);
    const float values[4] = {0, 0, 0.5f, 1};
    std::memcpy(uv->set_values(0), values, sizeof values);
    // Four indices for each quad, in the order of its corners. The shared vectors 1 and 4 name
    // value 1 in both quads, so unlike in tri_indexed_normals nothing has to split: eight corners
    // still give six pairs of vector and texture value.
    uv->get_indices() = {0, 1, 1, 0, 1, 0, 0, 1};
    set.attach(ATTR::Attribute_ptr(uv));
    return t.store(mesh, "room::poly");
}

// The polygon counterpart of the per-face triangle case: two normals for two quads, left out with
// the same message.
Tag poly_per_face_normals(Transaction& t)
{
    auto* mesh = poly_mesh();
    mesh->get_attributes().attach(ATTR::Attribute_ptr(
        per_vector(37, ATTR::TYPE_VECTOR3, 1, {0, 0, 1, 0, 0, -1}, QV::SCENE::OBJ_PER_PRIMITIVE)));
    return t.store(mesh, "room::poly");
}

Tag poly_material_names(Transaction& t)
{
    auto* mesh = poly_mesh();
    // A third face on the corners of the first, so that the runs {0, 2}, {1, 1} cover the faces
    // exactly: a, a, b.
    const uint32_t c[4] = {0, 1, 4, 3};
    mesh->edit_connectivity().add_prim_shared(QV::SCENE::PRIM_QUAD, 4, c);
    std::vector<Tag> materials = {t.store(new QV::MATERIAL::Material, "room::a"),
                                  t.store(new QV::MATERIAL::Material, "room::b")};
    ATTR::Type element(ATTR::TYPE_TAG, nullptr, 2);
    ATTR::Type array(ATTR::TYPE_ARRAY);
    array.set_child(element);
    ATTR::Attribute_ptr names(new ATTR::Attribute(34, array, 1, ATTR::PROPAGATION_STANDARD));
    std::memcpy(names->set_values(0), materials.data(), 2 * sizeof(Tag));
    mesh->get_attributes().attach(names);
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material_ids({{0, 2}, {1, 1}})));
    return t.store(mesh, "room::poly");
}

Tag poly_tagged(Transaction& t)
{
    auto* mesh = poly_mesh();
    // One run gives both quads the id 3. No material names are attached, as in tri_tagged.
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material_ids({{3, 2}})));
    return t.store(mesh, "room::poly");
}

// The shader name is passed in full, with its namespaces, while "room::" is put in front of the
// declaration name here. Every call stores a new declaration, so the callers give each shader a
// different one. The declaration has no source code.
Tag shader_function(Transaction& t, const char* name, const char* decl_name)
{
    auto* decl = new QV::FUNCDECL::Function_decl;
    decl->set_name(decl_name);
    const Tag decl_tag = t.store(decl, (std::string("room::") + decl_name).c_str());
    return t.store(new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl_tag)),
                   name);
}

// Fills a group for each kind of shader statement. The surface group holds two shaders, one of
// them in another namespace, which shows how a list of several is written and in which order.
Tag material_groups(Transaction& t)
{
    auto* material = new QV::MATERIAL::Material;
    material->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(shader_function(t, "room::phong_1", "phong"));
    material->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(shader_function(t, "room::lib::specular", "specular"));
    material->edit_group(QV::MATERIAL::SHADER_DISPLACEMENT)->attach(shader_function(t, "room::bump", "bump"));
    material->edit_group(QV::MATERIAL::SHADER_ENVIRONMENT)->attach(shader_function(t, "room::sky", "sky"));
    // No statement names light shaders of a material: left out with a warning.
    material->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(shader_function(t, "room::glow", "glow"));
    return t.store(material, "room::mat");
}

// The material refers to a declaration and holds its parameters in the input set, not in shader
// groups. The boolean is false, so the golden file shows whether a false value is written out or
// dropped.
Tag material_declared(Transaction& t)
{
    auto* material = new QV::MATERIAL::Material;
    material->set_decl(QV::DB::Typed_tag<QV::MATERIAL::Material_decl>(
        t.store(new QV::MATERIAL::Material_decl, "room::lib::plastic")));
    set_value(material->get_input(), "roughness", ATTR::TYPE_SCALAR, 0.25f);
    set_value(material->get_input(), "metal", ATTR::TYPE_BOOLEAN, false);
    return t.store(material, "room::lib::red_plastic");
}

// The file name belongs to the image, which the texture refers to by tag, so the writer has to
// follow that reference to find the path.
Tag texture_file(Transaction& t)
{
    auto* image = new QV::DBIMAGE::Image;
    image->get_img()->set_filename("/textures/brick.png");
    auto* texture = new QV::TEXTURE::Texture;
    texture->set_image(t.store(image, "room::brick_image"));
    return t.store(texture, "room::brick");
}

// The image exists but has no file name. The export still returns true and logs that there is
// nothing to name.
Tag texture_in_memory(Transaction& t)
{
    auto* texture = new QV::TEXTURE::Texture;
    texture->set_image(t.store(new QV::DBIMAGE::Image, "room::made_image"));
    return t.store(texture, "room::made");
}

Tag lightprofile_default(Transaction& t)
{
    return t.store(new QV::LIGHTPROFILE::Lightprofile, "room::profile");
}

Tag light_point(Transaction& t) { return t.store(new QV::LIGHT::Light, "room::lamp"); }

// A spot light with its own spread, three attributes set by number and one light shader. The
// copied sizes match the types: 4 bytes for the scalar and the integer, 16 for the four floats of
// the color.
Tag light_spot_energy(Transaction& t)
{
    auto* light = new QV::LIGHT::Light;
    light->set_type(QV::LIGHT::SPOT);
    light->set_spread(0.7f);
    ATTR::Attribute_set& set = light->get_attributes();
    ATTR::Attribute_ptr energy(new ATTR::Attribute(45, ATTR::TYPE_SCALAR));
    const float two = 2;
    std::memcpy(energy->set_values(0), &two, 4);
    set.attach(energy);
    ATTR::Attribute_ptr color(new ATTR::Attribute(44, ATTR::TYPE_COLOR));
    const float rgba[4] = {1, 0.5f, 0.25f, 1};
    std::memcpy(color->set_values(0), rgba, 16);
    set.attach(color);
    ATTR::Attribute_ptr store(new ATTR::Attribute(46, ATTR::TYPE_INT32));
    const int32_t photons = 10000;
    std::memcpy(store->set_values(0), &photons, 4);
    set.attach(store);
    set.set_bool_attrib(1, false, true);
    light->edit_light_shader().attach(shader_function(t, "room::soft", "soft_light"));
    return t.store(light, "room::spot");
}

// Combines a rectangular area shape with the shadow map settings on an infinite light. The two
// area sizes differ, so an exchange of x and y would show; the same holds for the map sizes 512
// and 1024.
Tag light_area_shadowmap(Transaction& t)
{
    auto* light = new QV::LIGHT::Light;
    light->set_type(QV::LIGHT::INFINITE);
    light->set_area_shape(QV::LIGHT::AREA_RECTANGLE);
    light->set_area_size_x(2);
    light->set_area_size_y(3);
    ATTR::Attribute_set& set = light->get_attributes();
    // Copies exactly 4 bytes, so it serves only for values of type float or int32_t. The caller's
    // type code has to agree with the variable whose address it passes.
    auto put = [&](unsigned id, ATTR::Type_code code, const void* value) {
        ATTR::Attribute_ptr attribute(new ATTR::Attribute(id, code));
        std::memcpy(attribute->set_values(0), value, 4);
        set.attach(attribute);
    };
    const float samples = 4.7f, bias = 0.05f;
    const int32_t mode = 1, type = 1, x = 512, y = 1024;
    put(50, ATTR::TYPE_SCALAR, &samples);
    put(52, ATTR::TYPE_INT32, &mode);
    put(51, ATTR::TYPE_INT32, &type);
    put(53, ATTR::TYPE_SCALAR, &bias);
    put(55, ATTR::TYPE_INT32, &x);
    put(56, ATTR::TYPE_INT32, &y);
    ATTR::Type xl(ATTR::TYPE_INT32, "xl"), yl(ATTR::TYPE_INT32, "yl"), xh(ATTR::TYPE_INT32, "xh"),
        yh(ATTR::TYPE_INT32, "yh");
    // Linked from the last member back to the first, so that each member already has its
    // successors when it is passed on. The resulting order xl, yl, xh, yh is the order of the four
    // integers in box: 0, 8, 256, 264.
    xh.set_next(yh);
    yl.set_next(xh);
    xl.set_next(yl);
    ATTR::Type window(ATTR::TYPE_STRUCT, "shmap_window");
    window.set_child(xl);
    ATTR::Attribute_ptr window_attribute(new ATTR::Attribute(57, window));
    const int32_t box[4] = {0, 8, 256, 264};
    std::memcpy(window_attribute->set_values(0), box, 16);
    set.attach(window_attribute);
    return t.store(light, "room::sun");
}

// The light has no shader or energy set and takes its definition from a material, which in turn
// has a declaration and one input value.
Tag light_material(Transaction& t)
{
    auto* material = new QV::MATERIAL::Material;
    material->set_decl(QV::DB::Typed_tag<QV::MATERIAL::Material_decl>(
        t.store(new QV::MATERIAL::Material_decl, "room::glow_decl")));
    set_value(material->get_input(), "intensity", ATTR::TYPE_SCALAR, 3.0f);
    auto* light = new QV::LIGHT::Light;
    light->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(t.store(material, "room::glow")));
    return t.store(light, "room::lit");
}

// Two triangles and a quad over six vectors, with creases on the first triangle and the quad.
QV::SCENE::Object_sds* sds_mesh()
{
    auto* mesh = new QV::SCENE::Object_sds;
    for (int i = 0; i < 6; ++i)
        mesh->add_vector(QV::SCENE::make_vector3(float(i % 3), float(i / 3), 0));
    mesh->edit_corners() = {0, 1, 4, 0, 4, 3};
    mesh->edit_quad_corners() = {1, 2, 5, 4};
    // One shared list for all faces, in which each face records where its own values start. The
    // first triangle starts at 0 and takes three values: 0.5, 1, 2. The quad starts at 3 and takes
    // the remaining four: 0, 0, 3, 3. The second triangle is given no start.
    const float creases[7] = {0.5f, 1, 2, 0, 0, 3, 3};
    mesh->edit_creases().assign(creases, creases + 7);
    mesh->edit_base_tris().resize(2);
    mesh->edit_base_tris()[0].crease = 0;
    mesh->edit_base_quads().resize(1);
    mesh->edit_base_quads()[0].crease = 3;
    return mesh;
}

Tag sds_creases(Transaction& t)
{
    auto* mesh = sds_mesh();
    // A parametric approximation of level 2.
    ATTR::Type u(ATTR::TYPE_SCALAR, "const_u"), v(ATTR::TYPE_SCALAR, "const_v"),
        method(ATTR::TYPE_INT8, "method"), sharp(ATTR::TYPE_INT8, "sharp");
    method.set_next(sharp);
    v.set_next(method);
    u.set_next(v);
    ATTR::Type record(ATTR::TYPE_STRUCT, "approx");
    record.set_child(u);
    ATTR::Attribute_ptr approx(new ATTR::Attribute(35, record));
    QV::SCENE::Approx level;
    level.const_u = 2.9f;
    std::memcpy(approx->set_values(0), &level, 10);
    mesh->get_attributes().attach(approx);
    return t.store(mesh, "room::sds");
}

// Texture indices are kept apart by face kind: six for the two triangles and four for the quad,
// all into the same two values. The second triangle's crease start is moved to 6 at the end. That
// lies inside the list of seven, but the three values needed would run to position 8, so they are
// left out and logged.
Tag sds_textures_and_materials(Transaction& t)
{
    auto* mesh = sds_mesh();
    auto* uv = new QV::SCENE::Attribute_object_triquad(191, ATTR::TYPE_SCALAR, 2, 2, 6);
    const float values[4] = {0, 0, 1, 1};
    std::memcpy(uv->set_values(0), values, sizeof values);
    uv->get_indices() = {0, 0, 1, 0, 1, 1};
    uv->get_quad_indices() = {0, 0, 1, 1};
    mesh->get_attributes().attach(ATTR::Attribute_ptr(uv));
    // Only the quads have material ids: the object is tagged and the triangles carry 0.
    auto* ids = material_ids({{5, 1}});
    // The helper builds the attribute with id 39; it is changed to 40, the id for quads, before
    // the attribute joins the set.
    ids->set_id(40);
    mesh->get_attributes().attach(ATTR::Attribute_ptr(ids));
    // Crease values beyond the list are left out.
    mesh->edit_base_tris()[1].crease = 6;
    return t.store(mesh, "room::sds");
}

// Two bicubic B-spline patches of 25 control points sharing one basis, trimmed by a curve.
Tag ffs_patches(Transaction& t)
{
    auto* object = new QV::SCENE::Object_ffs;
    for (int i = 0; i < 25; ++i)
        object->add_vector(QV::SCENE::make_vector3(float(i % 5), float(i / 5), 0.1f * float(i)));
    // One list serves the surfaces and the curve, each by an offset. The surfaces start at 0 and
    // take nine values for u and nine for v, since five control points of degree 3 need 5 + 3 + 1
    // knots. The curve's two values follow at 18.
    object->edit_parameters() = {0, 0, 0, 0, 1, 1, 1, 1, 0.5, 0, 0, 0, 0, 1, 1, 1, 1, 0.5, 0, 1};
    QV::SCENE::Surface surface;
    surface.basis_u = surface.basis_v = QV::SCENE::Basis(QV::SCENE::BASIS_BSPLINE, false, 3);
    surface.u_min = surface.v_min = 0;
    surface.u_max = surface.v_max = 1;
    surface.param_index = 0;
    surface.param_u = surface.param_v = 9;
    surface.ctl_index = 0;
    surface.ctl_count = 25;
    surface.first_curve = 0;
    surface.curve_count = 1;
    // Both surfaces use the same basis and control points; the second then loses its curve, so the
    // text shows a trimmed and an untrimmed patch side by side.
    object->edit_surfaces() = {surface, surface};
    object->edit_surfaces()[1].curve_count = 0;
    QV::SCENE::Curve curve;
    curve.basis = QV::SCENE::Basis(QV::SCENE::BASIS_BEZIER, false, 1);
    curve.min = 0;
    curve.max = 1;
    curve.param_index = 18;
    curve.param_count = 2;
    curve.ctl_index = 0;
    curve.ctl_count = 2;
    object->edit_curves() = {curve};
    object->edit_curve_points() = {QV::SCENE::Vector2d(), QV::SCENE::Vector2d()};
    object->edit_curve_points()[1][0] = 1;
    object->edit_curve_points()[1][1] = 0.25;
    // Two surface approximations: each for both surfaces.
    ATTR::Type u(ATTR::TYPE_SCALAR, "const_u"), v(ATTR::TYPE_SCALAR, "const_v"),
        method(ATTR::TYPE_INT8, "method"), sharp(ATTR::TYPE_INT8, "sharp");
    method.set_next(sharp);
    v.set_next(method);
    u.set_next(v);
    ATTR::Type record(ATTR::TYPE_STRUCT, "approx");
    record.set_child(u);
    // An attribute with two records, each filled through its own index in set_values. The first
    // differs in u and v, and the second uses another method, so the golden file shows that they
    // are kept apart. Only the 10 bytes of the record type are copied.
    ATTR::Attribute_ptr approx(new ATTR::Attribute(35, record, 2));
    QV::SCENE::Approx parametric, length;
    parametric.const_u = 4;
    parametric.const_v = 5;
    length.const_u = 0.5f;
    length.method = 1;
    std::memcpy(approx->set_values(0), &parametric, 10);
    std::memcpy(approx->set_values(1), &length, 10);
    object->get_attributes().attach(approx);
    return t.store(object, "room::patches");
}

// A rational Bezier patch with weights and a material on it.
Tag ffs_rational(Transaction& t)
{
    // One weight for each of the four control points. The bases differ by direction, a rational
    // Bezier of degree 1 in u and a non-rational B-spline of degree 2 in v, so the writer cannot
    // treat both directions alike.
    auto* object = new QV::SCENE::Object_ffs;
    for (int i = 0; i < 4; ++i)
        object->add_vector(QV::SCENE::make_vector3(float(i % 2), float(i / 2), 0));
    object->edit_weights() = {1, 0.5f, 0.5f, 1};
    object->edit_parameters() = {0, 1, 0, 1};
    QV::SCENE::Surface surface;
    surface.basis_u = QV::SCENE::Basis(QV::SCENE::BASIS_BEZIER, true, 1);
    surface.basis_v = QV::SCENE::Basis(QV::SCENE::BASIS_BSPLINE, false, 2);
    surface.u_max = surface.v_max = 1;
    surface.param_u = surface.param_v = 2;
    surface.ctl_count = 4;
    object->edit_surfaces() = {surface};
    ATTR::Type element(ATTR::TYPE_TAG, nullptr, 1);
    ATTR::Type array(ATTR::TYPE_ARRAY);
    array.set_child(element);
    ATTR::Attribute_ptr names(new ATTR::Attribute(34, array, 1, ATTR::PROPAGATION_STANDARD));
    // The material shares the object's namespace. No material ids are attached, so the list of
    // names stands alone.
    const Tag material = t.store(new QV::MATERIAL::Material, "room::lib::gold");
    std::memcpy(names->set_values(0), &material, sizeof(Tag));
    object->get_attributes().attach(names);
    return t.store(object, "room::lib::knob");
}

// One golden case. The name serves as the golden file's name, as part of the temporary file's name
// and as the test's name, so it must be unique and hold only letters, digits and underscores. The
// function puts what it needs into the transaction and returns the tag of the element to export.
struct Golden {
    const char* name;
    std::function<Tag(Transaction&)> make;
    std::vector<const char*> logged = {}; // parts of the messages the export gives
};

// Each row becomes a test of its own. A new row also needs its golden file, which a run with
// QVEXPORT_UPDATE_GOLDEN=1 writes.
const Golden GOLDEN[] = {
    {"options_empty", options_empty},
    {"options_attributes", options_with_attributes,
     {"\"my_int64\" (int64) is left out", "\"my_quote\" (string) is left out"}},
    {"camera_default", camera_default},
    {"camera_orthographic", camera_orthographic},
    {"instance_materials", instance_materials},
    {"group_members", group_members},
    {"group_empty", group_empty},
    {"assembly_default", assembly_default},
    {"assembly_boxes", assembly_boxes},
    {"material_decl", material_decl},
    {"tri_plain", tri_plain},
    {"tri_normals_and_textures", tri_normals_and_textures},
    {"tri_unwritable_attributes", tri_unwritable_attributes,
     {"its normals are left out because it is bound per face",
      "its texture coordinates are left out because its values are not vectors"}},
    {"tri_material_names", tri_material_names},
    {"tri_tagged", tri_tagged},
    {"tri_namespaced_material", tri_namespaced_material},
    {"tri_indexed_normals", tri_indexed_normals},
    {"tri_nan", tri_nan, {"has invalid geometry values"}},
    {"poly_quads", poly_quads},
    {"poly_holes_strips_fans", poly_holes_strips_fans, {"a hole follows no polygon"}},
    {"poly_normals_and_textures", poly_normals_and_textures},
    {"poly_per_face_normals", poly_per_face_normals, {"its normals are left out because it is bound per face"}},
    {"poly_material_names", poly_material_names},
    {"poly_tagged", poly_tagged},
    {"material_groups", material_groups, {"its light shaders have no statement"}},
    {"material_declared", material_declared},
    {"texture_file", texture_file},
    {"texture_in_memory", texture_in_memory, {"has no file to name"}},
    {"lightprofile_default", lightprofile_default},
    {"light_point", light_point},
    {"light_spot_energy", light_spot_energy},
    {"light_area_shadowmap", light_area_shadowmap},
    {"light_material", light_material},
    {"sds_creases", sds_creases},
    {"ffs_patches", ffs_patches},
    {"ffs_rational", ffs_rational},
    {"sds_textures_and_materials", sds_textures_and_materials, {"names no crease values"}},
};

class Golden_text : public ::testing::TestWithParam<Golden> {};

// Builds the element, exports it alone and compares the whole masked text, so any change of
// spacing or order fails. The element has to be made in the same transaction that the export reads
// from.
TEST_P(Golden_text, of_the_writer_is_the_golden_file)
{
    const Golden& golden = GetParam();
    Log_capture log(0xFFF);
    Running module;
    Transaction t;
    const Tag tag = golden.make(t);
    const std::string path = temp(std::string("golden_") + golden.name + ".qv");
    ASSERT_TRUE(module->export_scene(&t, {tag}, false, path.c_str(), "room"));
    const std::string text = masked(read_file(path));
    const std::string file = source_file(std::string("golden/") + golden.name + ".qv");
    // Only the exact value 1 rewrites the file; an empty value or 0 leaves it alone. After a
    // rewrite the comparison below reads back the text just written, so the run proves nothing
    // about the writer and the changed files have to be read by a person.
    if (const char* update = std::getenv("QVEXPORT_UPDATE_GOLDEN"))
        if (std::strcmp(update, "1") == 0)
            write_file(file, text);
    EXPECT_EQ(text, read_file(file)) << log.all_text();
    // Checks that the listed parts appear, in any order. Further messages do not fail the test, so
    // a case with an empty list makes no statement about the log.
    for (const char* part : golden.logged)
        EXPECT_TRUE(log.all_text().find(part) != std::string::npos) << part << "\n" << log.all_text();
}

// Names each test after its case instead of its position, so a failure in tri_nan ends in /tri_nan
// and rows can be added or moved without renaming others.
INSTANTIATE_TEST_SUITE_P(Writers, Golden_text, ::testing::ValuesIn(GOLDEN),
                         [](const ::testing::TestParamInfo<Golden>& info) { return info.param.name; });

} // namespace
