/*
 * Collects leaves in plain vectors and turns them into a stored scene on access(). The add
 * functions append a leaf and return its index, which other leaves use to refer to it; function
 * indexes start at 1 so that 0 can mean none, the other kinds start at 0. access() copies the
 * header and the vectors, so later edits reach only scenes opened afterwards. Matrices are meant
 * for row vectors, with the translation in row 3.
 */
#include "db/pager/pager.h"
#include "hwrender/testing/hw_scene.h"

#include <cmath>

#include "scene/element/function.h"
#include "scene/element/material.h"

#include <cstring>

namespace QV {
namespace HWSHADER {
namespace TESTING {

namespace {

} // namespace

ATTR::Attribute* integer(const char* name, std::int32_t value)
{
    auto* attribute = new ATTR::Attribute(ATTR::TYPE_INT32, name);
    // Copies the raw bytes into the value storage, so the attribute's type has to be the 32-bit
    // integer chosen above.
    std::memcpy(attribute->set_values(0), &value, sizeof value);
    return attribute;
}

SCENE::Bbox box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    SCENE::Bbox b;
    b.min = SCENE::make_vector3(x0, y0, z0);
    b.max = SCENE::make_vector3(x1, y1, z1);
    return b;
}

Matrix4d translation(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// The rows of the result are the light's axes in world space, with z opposite to dir because
// lights shine along -z. For dir (0, 0, -1) they are x (-1, 0, 0), y (0, -1, 0) and z (0, 0, 1).
// Pass a unit vector: only x is normalized here, so y and z take on the length of dir.
Matrix4d shining_along(const double dir[3])
{
    const double z[3] = {-dir[0], -dir[1], -dir[2]};
    double x[3] = {-z[2], 0.0, z[0]}; // (0,1,0) x z
    // Zero when dir is parallel to y, and the division below would then fill the matrix with NaN;
    // hence the restriction on dir.
    const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x)
        v /= lx;
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    Matrix4d m = Matrix4d::identity();
    for (int k = 0; k < 3; ++k) {
        m(0, k) = x[k];
        m(1, k) = y[k];
        m(2, k) = z[k];
    }
    return m;
}

Matrix4d inverse(const Matrix4d& m)
{
    Matrix4d copy = m;
    if (!qv::math::Matrix_inverter<double>::invert(copy))
        return Matrix4d::identity();
    return copy;
}

Hw_scene::Hw_scene()
{
    m_header.m_valid = true;
    m_header.m_options.flag_values = TRAVERSE::FLAG_VISIBLE;
    // Versions as a first traversal leaves them.
    m_header.m_topology = TRAVERSE::Scene_topology_version(1, 1);
    // Hwshd_light_list starts with versions of 0xFFFFFFFF, so these values differ from them and
    // the first update rebuilds.
    m_header.m_shader = TRAVERSE::Scene_shader_version(1, 1);
    m_header.m_light_shader = TRAVERSE::Scene_light_shader_version(1, 1);
    m_header.m_object_transform = TRAVERSE::Scene_object_transform_version(1, 1);
    m_header.m_light_transform = TRAVERSE::Scene_light_transform_version(1, 1);
    m_header.m_assembly_transform = TRAVERSE::Scene_assembly_transform_version(1, 1);
}

std::uint32_t Hw_scene::add_function(DB::Tag function, std::shared_ptr<SSHAD::Simplify_shader> simplified,
                                     std::uint32_t counter)
{
    TRAVERSE::Leaf_func leaf = SHADERDB::TESTING::function_leaf(function, counter);
    leaf.m_simplified = std::move(simplified);
    m_functions.push_back(leaf);
    // The size after the push is the index in the stored array, because access() puts an empty
    // leaf at position 0. The first function gets 1.
    return static_cast<std::uint32_t>(m_functions.size());
}

std::uint32_t Hw_scene::add_light(LIGHT::Light_type type, const Matrix4d& local_to_world,
                                  std::vector<ATTR::Attribute*> shader_inputs, float spread)
{
    auto* element = new LIGHT::Light(type);
    element->set_spread(spread);
    const DB::Tag light_tag = transaction().store(element);
    const std::uint32_t shader = add_function(instance(light_declaration(), shader_inputs));
    const std::uint32_t index = add_bare_light(shader);
    // Taken after add_bare_light has pushed the leaf; the next light added may move the vector and
    // leave this reference dangling.
    TRAVERSE::Leaf_light& leaf = m_lights[index];
    leaf.m_tag = light_tag;
    // Bare lights add no entry here, so the gap is filled with nulls to keep both vectors aligned.
    // After two bare lights, the first full one resizes to 3 and takes slot 2.
    m_light_objects.resize(m_lights.size(), nullptr);
    m_light_objects[index] = element;
    leaf.m_obj2world = local_to_world;
    leaf.m_world2obj = inverse(local_to_world);
    return index;
}

DB::Tag Hw_scene::light_declaration()
{
    // Declared on first use and then reused, so all these lights share one declaration.
    if (!m_light_declaration.is_valid())
        m_light_declaration = declare("test_light", {color("color", 1, 1, 1), scalar("intensity", 1.0f)});
    return m_light_declaration;
}

void Hw_scene::set_light_shader(std::uint32_t index, std::vector<ATTR::Attribute*> shader_inputs)
{
    // The earlier function leaf stays in m_functions, unused by this light, so the indexes held by
    // other leaves remain valid.
    m_lights[index].m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] =
        add_function(instance(light_declaration(), shader_inputs));
}

std::uint32_t Hw_scene::add_bare_light(std::uint32_t light_shader_leaf)
{
    TRAVERSE::Leaf_light leaf;
    leaf.m_obj2world = leaf.m_world2obj = Matrix4d::identity();
    leaf.m_materials.m_material_count = 1;
    leaf.m_materials.set_shader_kind_present(MATERIAL::SHADER_LIGHT, true);
    leaf.m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] = light_shader_leaf;
    m_lights.push_back(leaf);
    return static_cast<std::uint32_t>(m_lights.size() - 1);
}

std::uint32_t Hw_scene::add_object(std::uint32_t surface_leaf, const SCENE::Bbox& local_box,
                                   const Matrix4d& local_to_world)
{
    TRAVERSE::Leaf_object object;
    object.m_flags = TRAVERSE::FLAG_VISIBLE;
    object.m_bbox = local_box;
    object.m_obj2world = local_to_world;
    object.m_world2obj = inverse(local_to_world);
    object.m_materials.m_material_count = 1;
    object.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
    object.m_materials.m_functions[MATERIAL::SHADER_SURFACE][0] = surface_leaf;
    m_objects.push_back(object);
    return static_cast<std::uint32_t>(m_objects.size() - 1);
}

std::uint32_t Hw_scene::add_assembly()
{
    TRAVERSE::Leaf_assembly assembly;
    m_assemblies.push_back(assembly);
    return static_cast<std::uint32_t>(m_assemblies.size() - 1);
}

TRAVERSE::Access_scene Hw_scene::access(DB::Tag tag)
{
    DB::Transaction* tx = &transaction();
    std::unique_ptr<TRAVERSE::Scene> scene(new TRAVERSE::Scene(m_header));
    // The empty leaf at index 0 makes the indexes returned by add_function, which start at 1,
    // match the stored array.
    std::vector<TRAVERSE::Leaf_func> functions(1);
    functions.insert(functions.end(), m_functions.begin(), m_functions.end());
    PAGER::assign(&scene->m_functions, functions, tx);
    PAGER::assign(&scene->m_objects, m_objects, tx);
    PAGER::assign(&scene->m_lights, m_lights, tx);
    // Works on a copy: the tags of the inner scenes go into it, while m_assemblies stays unchanged
    // and each access() stores fresh inner scenes.
    std::vector<TRAVERSE::Leaf_assembly> assemblies = m_assemblies;
    for (TRAVERSE::Leaf_assembly& assembly : assemblies) {
        std::unique_ptr<TRAVERSE::Scene> inner(new TRAVERSE::Scene);
        inner->m_valid = true;
        inner->m_top_level = false;
        assembly.m_scene = tx->store_for_reference_counting(inner.release(), nullptr, DB::Tag(), 0, 255);
    }
    PAGER::assign(&scene->m_assemblies, assemblies, tx);
    // Slot i refers to assembly i, which is why add_assembly can return the vector index as the
    // slot.
    scene->m_assembly_slots.clear();
    for (std::uint64_t i = 0; i < assemblies.size(); ++i)
        scene->m_assembly_slots.push_back(i);
    auto* camera = new TRAVERSE::Scene_leaf_camera;
    camera->m_camera.m_environment_function = m_environment;
    camera->m_camera.m_obj2world = m_camera_to_world;
    camera->m_camera.m_world2obj = inverse(m_camera_to_world);
    scene->m_camera = tx->store_for_reference_counting(camera, nullptr, DB::Tag(), 0, 255);
    // A valid tag stores the scene under that tag, so a test can present a changed scene under a
    // tag it already uses; otherwise a new tag is made.
    if (tag.is_valid()) {
        tx->store(tag, scene.release());
        return TRAVERSE::Access_scene(tag, tx);
    }
    const DB::Tag stored = tx->store_for_reference_counting(scene.release(), nullptr, DB::Tag(), 0, 255);
    return TRAVERSE::Access_scene(stored, tx);
}

} // namespace TESTING
} // namespace HWSHADER
} // namespace QV
