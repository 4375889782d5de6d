// Read access to a traversed scene: the flattened record the traversal leaves for renderers,
// with its function leaves, lights, objects and sub-assemblies. The Flat_ records are the
// parts of the leaf records (traverse_leaves.h) that the shader database reads.
//
// Function leaves are numbered from 1 within the scene or sub-assembly that holds them; index 0
// and all ones name no leaf. The lights of the scene and of all its sub-assemblies form one list,
// the scene's lights first; an object's per-material shader lists hold one function-leaf index
// per material (0 for none).
//
//   Flat_access_scene scene(record, transaction);
//   for (Object_cursor it(scene); !it.at_end(); it.next())
//       use(it.get_assembly(), *it.get_object());
#ifndef SCENE_TRAVERSE_TRAVERSE_SCENE_H
#define SCENE_TRAVERSE_TRAVERSE_SCENE_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace TRAVERSE {

// Bits of the leaf flag words, by the id of the scene attribute each stands for.
const std::uint32_t FLAG_DISABLE = 1u << 0;
const std::uint32_t FLAG_VISIBLE = 1u << 1;
const std::uint32_t FLAG_HULL = 1u << 24;

// The material shader types, as the scene's material components number them.
const int MATERIAL_SHADER_TYPE_COUNT = 13;

// One list of function-leaf indexes per material shader type, each with one entry per material
// (or empty when no material has a shader of that type).
struct Material_lists {
    std::uint32_t m_material_count = 0;
    std::vector<std::uint32_t> m_functions[MATERIAL_SHADER_TYPE_COUNT];
};

struct Flat_light {
    std::uint32_t m_flags = 0;    // the flag word
    std::uint32_t m_set_mask = 0; // the bits the leaf sets itself
    std::vector<std::uint32_t> m_functions;
};

struct Flat_object {
    std::uint32_t m_flags = 0;
    std::uint32_t m_set_mask = 0;
    Material_lists m_materials;
};

struct Flat_assembly {
    std::uint32_t m_flags = 0;
    std::uint32_t m_set_mask = 0;
    std::uint32_t m_override_mask = 0;
    // Its materials replace those of its objects.
    bool m_override_materials = false;
    Material_lists m_materials;
    std::vector<Leaf_func> m_function_leaves;
    std::vector<Flat_light> m_lights;
    std::vector<Flat_object> m_objects;
};

// The camera's shader leaves in the top-level scene; 0 or all ones for none.
struct Scene_camera {
    std::uint32_t m_volume = 0;
    std::uint32_t m_environment = 0;
};

struct Traversed_scene {
    std::uint32_t m_flags = 0;         // the inherited flag word
    std::uint32_t m_override_mask = 0; // bits whose scene value every leaf takes
    Scene_camera m_camera;
    std::vector<Leaf_func> m_function_leaves;
    std::vector<Flat_light> m_lights;
    std::vector<Flat_object> m_objects;
    std::vector<Flat_assembly> m_assemblies;
};

// Copies share the record; the transaction is borrowed and must outlive every copy's use.
class Flat_access_scene {
public:
    Flat_access_scene(std::shared_ptr<const Traversed_scene> scene, DB::Transaction* transaction)
        : m_scene(std::move(scene)), m_transaction(transaction)
    {
    }

    DB::Transaction* get_transaction() const { return m_transaction; }
    const Traversed_scene& get_scene() const { return *m_scene; }
    // The lights of the scene and all sub-assemblies together.
    std::uint32_t get_light_count() const;
    // Null for the top-level scene or an index the scene does not hold.
    const Flat_assembly* get_assembly(std::uint32_t index) const;
    // Null for a leaf index of 0 or all ones, or one the scene or sub-assembly does not hold.
    const Leaf_func* function_ptr(Leaf_id leaf) const;

private:
    std::shared_ptr<const Traversed_scene> m_scene;
    DB::Transaction* m_transaction;
};

// Positions itself on one light of the flattened light list; the access must outlive it.
class Light_cursor {
public:
    explicit Light_cursor(const Flat_access_scene& scene) : m_scene(&scene) {}
    // Leaf index i of the top-level leaf id is the i-th light of the list.
    void set(Leaf_id leaf);
    // Null when the list has no such light.
    const Flat_light* get_leaf() const { return m_leaf; }
    // All ones for a light of the top-level scene.
    std::uint32_t get_assembly() const { return m_assembly; }

private:
    const Flat_access_scene* m_scene;
    const Flat_light* m_leaf = nullptr;
    std::uint32_t m_assembly = Leaf_id::TOP_LEVEL;
};

// The object leaves of the top-level scene, then of each sub-assembly in order; sub-assemblies
// that are disabled (by their flags or the scene's) or hold no objects are passed over. The
// access must outlive the cursor.
class Object_cursor {
public:
    explicit Object_cursor(const Flat_access_scene& scene);
    bool at_end() const { return m_object == nullptr; }
    void next();
    const Flat_object* get_object() const { return m_object; }
    // All ones for an object of the top-level scene.
    std::uint32_t get_assembly() const { return m_assembly; }

private:
    void settle();

    const Flat_access_scene* m_scene;
    std::uint32_t m_assembly = Leaf_id::TOP_LEVEL;
    std::size_t m_index = 0;
    const Flat_object* m_object = nullptr;
};

} // namespace TRAVERSE
} // namespace QV

#endif
