// The shader instances a traversed scene uses: the shaders of its enabled lights, the camera's
// volume and environment shaders, and the surface, volume and environment shaders of every
// material of every visible object.
#ifndef SHADERDB_SHADERDB_COLLECT_SHADERS_H
#define SHADERDB_SHADERDB_COLLECT_SHADERS_H

#include "base/stlext/pointers.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <cstdint>
#include <set>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

class Shader_receiver : private STLEXT::Abstract_interface {
public:
    ~Shader_receiver() override {}
    virtual void add_shader(const Shader_key& key) = 0;
};

// Collects keys into a set; a key met again collapses.
class Shader_set_receiver : public Shader_receiver {
public:
    explicit Shader_set_receiver(std::set<Shader_key>* keys) : m_keys(keys) {}
    void add_shader(const Shader_key& key) override { m_keys->insert(key); }

private:
    std::set<Shader_key>* m_keys;
};

// Reports the key of every shader the scene uses, lights first, then the camera, then the
// objects; a shared shader is reported once per use. The flags of a leaf are those it ends
// with after the options' and its sub-assembly's (TRAVERSE::inherited_flags).
void collect_shaders(Shader_receiver& receiver, const TRAVERSE::Access_scene& scene);

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

#endif
