/*
 * Makes the meshes, materials and pictures of small test scenes and stores them through a
 * transaction. A caller first gets a material tag from material_of, which stores its functions
 * through function_named, then hands that tag and a mesh to place, which stores the mesh and an
 * instance of it and hangs the instance under the root. Stored names are derived from the caller's
 * name by suffixes, so one short name identifies a whole group of elements.
 */
#include "raytrace/swrc/testing/lit_scenes.h"

#include "base/attr/attribute.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "scene/element/dbassembly.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_leaves.h"

#include <qv/math.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace QV {
namespace SWRC {
namespace TESTING {

namespace {
const float PI = 3.14159265f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;
} // namespace

// The corners run counter-clockwise seen from +z, and both triangles keep that order along the
// shared diagonal from corner 0 to corner 2.
SCENE::Object_tri* square_mesh(float x, float y, float z)
{
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(SCENE::make_vector3(-x, -y, z));
    mesh->add_vector(SCENE::make_vector3(x, -y, z));
    mesh->add_vector(SCENE::make_vector3(x, y, z));
    mesh->add_vector(SCENE::make_vector3(-x, y, z));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{0, 2, 3}});
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// Vertex 0 is the top pole, then come rings - 1 circles of segments points each, then the bottom
// pole. With 32 rings and 64 segments the bottom pole is vertex 1 + 31 * 64 = 1985. It needs at
// least 2 rings, or the pole fans would refer to a circle that does not exist, and at least 3
// segments to enclose a volume.
SCENE::Object_tri* ball_mesh(float radius, int rings, int segments, bool inwards)
{
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(SCENE::make_vector3(0.0f, 0.0f, radius));
    for (int i = 1; i < rings; ++i) {
        const float theta = PI * float(i) / float(rings);
        for (int j = 0; j < segments; ++j) {
            const float phi = 2.0f * PI * float(j) / float(segments);
            mesh->add_vector(SCENE::make_vector3(radius * std::sin(theta) * std::cos(phi),
                                                 radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta)));
        }
    }
    mesh->add_vector(SCENE::make_vector3(0.0f, 0.0f, -radius));
    const std::uint32_t bottom = std::uint32_t(1 + (rings - 1) * segments);
    // Rings count from 1 here. The remainder joins the last segment to the first, so the seam has
    // no duplicate vertices.
    auto at = [&](int ring, int j) { return std::uint32_t(1 + (ring - 1) * segments + (j % segments)); };
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Swapping two corners reverses the winding and so turns the face inwards.
        mesh->add_tri(inwards ? SCENE::Tri{{a, c, b}} : SCENE::Tri{{a, b, c}});
    };
    for (int j = 0; j < segments; ++j) {
        add(0, at(1, j), at(1, j + 1));
        add(bottom, at(rings - 1, j + 1), at(rings - 1, j));
    }
    // Two triangles per quad between neighbouring circles; with 2 rings there is one circle, and
    // the two fans alone close the ball.
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

DB::Tag environment_picture(DB::Transaction* tx, unsigned w, unsigned h, float radiance, bool upper_half)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, w, h, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            // For w = 8 the columns 4 to 7 are lit. An odd width lights the larger part: w = 5
            // gives columns 2 to 4.
            const float v = !upper_half || x >= w / 2 ? radiance : 0.0f;
            const float rgba[4] = {v, v, v, 1.0f};
            // Pixels are addressed relative to their tile: with a tile origin of 64, texel 70 goes
            // to column 6.
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return tx->store_for_reference_counting(image, nullptr, DB::Tag(), 0, 255);
}

// The declaration is stored first because the function is constructed from its tag.
DB::Tag function_named(DB::Transaction* tx, const std::string& name)
{
    auto* decl = new FUNCDECL::Function_decl;
    decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
    const DB::Tag declaration = tx->store(decl, (name + "_decl").c_str());
    return tx->store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), name.c_str());
}

// For the name "wall" this stores "wall_fn_decl", "wall_fn" and "wall_mat", and when transparent
// also "wall_tfn_decl" and "wall_tfn".
DB::Tag material_of(DB::Transaction* tx, const std::string& name, bool transparent)
{
    auto* material = new MATERIAL::Material;
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(function_named(tx, name + "_fn"));
    if (transparent)
        material->edit_group(MATERIAL::SHADER_TRANSPARENCY)->attach(function_named(tx, name + "_tfn"));
    return tx->store(material, (name + "_mat").c_str());
}

// The material must already be stored, since only its tag is recorded. The mesh goes in before the
// instance, which needs the mesh's tag.
void place(DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root, const std::string& name,
           SCENE::Object_tri* mesh, DB::Tag material)
{
    const Matrix4d identity = Matrix4d::identity();
    const DB::Tag m = assembly->store_member(tx, name.c_str(), mesh, 0);
    auto* placed = new INSTANCE::Instance(m, &identity);
    auto* attribute = new ATTR::Attribute(TRAVERSE::ATTR_MATERIAL, ATTR::TYPE_TAG);
    attribute->set_global(true);
    const std::uint32_t raw = material.get_uint();
    // The attribute's storage is filled with the tag's raw 32-bit number, matching its tag type.
    std::memcpy(attribute->set_values(0), &raw, 4);
    placed->get_attributes().attach(ATTR::Attribute_ptr(attribute));
    root->attach(assembly->store_member(tx, (name + "_instance").c_str(), placed, 0));
}

} // namespace TESTING
} // namespace SWRC
} // namespace QV
