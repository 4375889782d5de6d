// A traversed scene for tests of the GPU shading layer: function leaves (with their simplified
// shaders), lights with light elements and light shaders, objects with boxes and transforms,
// sub-assemblies, options and version counters, stored as a real '_Scn' element.
//
//   Hw_scene s;
//   DB::Tag lambert = s.instance(s.declare("lambert", {}), {});
//   std::uint32_t surface = s.add_function(lambert, shader_with_diffuse);
//   s.add_light(LIGHT::INFINITE, {0, 0, 0}, {color("color", 1, 1, 1)});
//   s.add_object(surface, box, transform);
//   TRAVERSE::Access_scene scene = s.access();
#ifndef HWRENDER_TESTING_HW_SCENE_H
#define HWRENDER_TESTING_HW_SCENE_H

#include "scene/element/light.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "shaderdb/testing/scene_fixture.h"
#include "softshader/simplify/simplify_shader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace TESTING {

using SHADERDB::TESTING::color;
using SHADERDB::TESTING::scalar;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

ATTR::Attribute* integer(const char* name, std::int32_t value);
Matrix4d translation(double x, double y, double z);
// A box from its two corners.
SCENE::Bbox box(float x0, float y0, float z0, float x1, float y1, float z1);
// The inverse of a rigid or invertible transform; the identity for a singular one.
Matrix4d inverse(const Matrix4d& m);
// A light's placement whose -z axis, the way it shines, is `dir` (not along y).
Matrix4d shining_along(const double dir[3]);

class Hw_scene {
public:
    Hw_scene();

    DB::TESTING::Map_transaction& transaction() { return m_base.transaction(); }
    DB::Tag declare(const char* name, std::vector<ATTR::Attribute*> inputs) { return m_base.declare(name, inputs); }
    DB::Tag instance(DB::Tag declaration, std::vector<ATTR::Attribute*> inputs, DB::Tag tag = DB::Tag())
    {
        return m_base.instance(declaration, inputs, tag);
    }

    // A function leaf of the top-level scene; returns its leaf index (from 1).
    std::uint32_t add_function(DB::Tag function, std::shared_ptr<SSHAD::Simplify_shader> simplified = nullptr,
                               std::uint32_t counter = 1);
    // A light leaf whose light element has the type (and spot spread) and whose light shader is
    // a new instance with the given inputs ("color", "intensity", "atten", "stop",
    // "decayRate", ...); placed by `local_to_world`. Returns its light index.
    std::uint32_t add_light(LIGHT::Light_type type, const Matrix4d& local_to_world,
                            std::vector<ATTR::Attribute*> shader_inputs, float spread = 0.5f);
    // A light leaf with exactly this function list (0: none) and no light element.
    std::uint32_t add_bare_light(std::uint32_t light_shader_leaf);
    TRAVERSE::Leaf_light& light(std::uint32_t index) { return m_lights[index]; }
    // The declaration of every light shader add_light makes: inputs "color" and "intensity".
    DB::Tag light_declaration();
    // Gives the light a new light-shader instance of that declaration.
    void set_light_shader(std::uint32_t index, std::vector<ATTR::Attribute*> shader_inputs);
    // The light element of a light added with add_light.
    DB::Tag light_element(std::uint32_t index) const { return m_lights[index].m_tag; }
    // That element itself, as the transaction holds it; null for a bare light.
    LIGHT::Light* light_object(std::uint32_t index) const
    {
        return index < m_light_objects.size() ? m_light_objects[index] : nullptr;
    }

    // A visible object with one material whose surface is the leaf (0: none).
    std::uint32_t add_object(std::uint32_t surface_leaf, const SCENE::Bbox& local_box,
                             const Matrix4d& local_to_world = Matrix4d::identity());
    TRAVERSE::Leaf_object& object(std::uint32_t index) { return m_objects[index]; }
    // An enabled sub-assembly leaf without objects; returns its slot.
    std::uint32_t add_assembly();
    TRAVERSE::Leaf_assembly& assembly(std::uint32_t index) { return m_assemblies[index]; }

    // Options, versions and the camera's shaders go into every stored scene as they are.
    TRAVERSE::Scene& header() { return m_header; }
    std::uint32_t& environment_leaf() { return m_environment; }
    // Where the camera stands (camera to world, row vectors); the inverse goes with it.
    Matrix4d& camera_to_world() { return m_camera_to_world; }

    // Stores the scene as it is now under a new tag (or under `tag` when valid) and opens it.
    TRAVERSE::Access_scene access(DB::Tag tag = DB::Tag());

private:
    SHADERDB::TESTING::Scene_fixture m_base;
    TRAVERSE::Scene m_header;
    std::vector<TRAVERSE::Leaf_func> m_functions;
    std::vector<TRAVERSE::Leaf_light> m_lights;
    std::vector<TRAVERSE::Leaf_object> m_objects;
    std::vector<TRAVERSE::Leaf_assembly> m_assemblies;
    std::uint32_t m_environment = 0;
    Matrix4d m_camera_to_world = Matrix4d::identity();
    DB::Tag m_light_declaration;
    std::vector<LIGHT::Light*> m_light_objects;
};

} // namespace TESTING
} // namespace HWSHADER
} // namespace QV

#endif
