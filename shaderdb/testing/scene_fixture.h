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

class Scene_fixture {
public:
    Scene_fixture();

    DB::TESTING::Map_transaction& transaction() { return m_transaction; }
    TRAVERSE::Traversed_scene& scene() { return *m_scene; }
    // Read access to the scene as it is now; later changes to the fixture's scene do not show
    // in an access made before them.
    TRAVERSE::Flat_access_scene access() const;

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
    std::shared_ptr<TRAVERSE::Traversed_scene> m_scene;
};

} // namespace TESTING
} // namespace SHADERDB
} // namespace QV

#endif
