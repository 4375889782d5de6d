// Declarations, instances and a traversed scene for tests of the shader database.
//
//   Scene_fixture f;
//   DB::Tag decl = f.declare("plastic", {scalar("ks", 0.5f)});
//   std::uint32_t leaf = f.add_leaf(f.instance(decl, {scalar("ks", 0.7f)}));
//   f.add_object(leaf);
//   Shader_working_set set;
//   set.update_shader_set(f.access());
#ifndef SHADERDB_TESTING_SCENE_FIXTURE_H
#define SHADERDB_TESTING_SCENE_FIXTURE_H

#include "base/attr/attribute.h"
#include "db/core/testing/map_transaction.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace SHADERDB {
namespace TESTING {

// Attributes for declarations and instances; the callee takes them over.
ATTR::Attribute* scalar(const char* name, float value);
ATTR::Attribute* color(const char* name, float r, float g, float b, float a = 1.0f);
// An input fed by the output of another shader (an empty output names its default one).
ATTR::Attribute* wired(ATTR::Attribute* attribute, DB::Tag source, const char* output = "result",
                       const char* member = nullptr);
// A variable-length int array of the given values.
ATTR::Attribute* int_array(const char* name, const std::vector<int>& values);

// What a test says of the traversed scene; access() turns it into a stored one. Function
// leaves are numbered from 1 within the scene or sub-assembly that holds them.
struct Light_record {
    std::uint32_t m_flags = 0;    // the flag word
    std::uint32_t m_set_mask = 0; // the bits the leaf sets itself
    // The light shader first; 0 for none.
    std::vector<std::uint32_t> m_functions;
};

struct Object_record {
    std::uint32_t m_flags = 0;
    std::uint32_t m_set_mask = 0;
    TRAVERSE::Leaf_material m_materials;
};

struct Assembly_record {
    std::uint32_t m_flags = 0;
    std::uint32_t m_set_mask = 0;
    std::uint32_t m_override_mask = 0;
    // Its materials replace those of its objects.
    bool m_override_materials = false;
    TRAVERSE::Leaf_material m_materials;
    std::vector<TRAVERSE::Leaf_func> m_function_leaves;
    std::vector<Object_record> m_objects;
};

// The camera's shader leaves; 0 for none.
struct Camera_record {
    std::uint32_t m_volume = 0;
    std::uint32_t m_environment = 0;
};

struct Scene_record {
    std::uint32_t m_flags = 0;         // the options' flag values
    std::uint32_t m_override_mask = 0; // the options' overrides
    Camera_record m_camera;
    std::vector<TRAVERSE::Leaf_func> m_function_leaves;
    std::vector<Light_record> m_lights;
    std::vector<Object_record> m_objects;
    std::vector<Assembly_record> m_assemblies;
};

TRAVERSE::Leaf_func function_leaf(DB::Tag function, std::uint32_t counter = 1);

class Scene_fixture {
public:
    Scene_fixture();

    DB::TESTING::Map_transaction& transaction() { return m_transaction; }
    Scene_record& scene() { return m_scene; }
    // Stores the scene as it is now as a traversed scene and opens it; later changes to the
    // fixture's scene do not show in an access made before them.
    TRAVERSE::Access_scene access() const;

    // A function declaration with the given inputs and one scalar output "result".
    DB::Tag declare(const char* name, std::vector<ATTR::Attribute*> inputs);
    // An instance of the declaration setting the given inputs; under `tag` when it is valid
    // (a new version of that instance), else under a new tag.
    DB::Tag instance(DB::Tag declaration, std::vector<ATTR::Attribute*> inputs, DB::Tag tag = DB::Tag());
    // A function leaf of the top-level scene; returns its leaf index.
    std::uint32_t add_leaf(DB::Tag function, std::uint32_t counter = 1);
    // A visible object of the top-level scene with one material whose surface is the leaf.
    void add_object(std::uint32_t surface_leaf);

private:
    DB::TESTING::Map_transaction m_transaction;
    Scene_record m_scene;
};

} // namespace TESTING
} // namespace SHADERDB
} // namespace QV

#endif
