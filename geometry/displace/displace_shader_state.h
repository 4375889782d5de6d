// The shading state a displacement shader runs on while one vertex is displaced. The
// displacer stores the vertex's position and normal in it; the vertex answers texture
// coordinates of every space and, for texture space 0, the surface derivatives, the texture
// tangent and binormal and the tangent-space matrix. Everything else a displacement shader may
// ask is zero, but texture lookups and texture sizes, which go through the shading context the
// state was made for, so that a displacement may read the scene's textures.
//
//   state.begin_setup();
//   state.set_vertex(&vertex);
//   state.set_vector3(SOFTSHAD::State_sym::POINT, position);
//   shader->main(&state, &outputs);
#ifndef GEOMETRY_DISPLACE_DISPLACE_SHADER_STATE_H
#define GEOMETRY_DISPLACE_DISPLACE_SHADER_STATE_H

#include "geometry/displace/displace_vertex.h"
#include "softshader/runtime/shader_state.h"

#include <qv/korvid_runtime.h>

namespace QV {
namespace DISPLACE {

// Pooled by its shader context, which hands it out counted; one made on its own is not counted
// and, without a context, looks every texture up as black.
class Displace_shader_state : public SWSHADER::Shader_state {
public:
    // The symbols below this are stored in the state; of them only the position and the
    // normal may be set.
    static const int STORED_SYMBOLS = 64;

    explicit Displace_shader_state(SWSHADER::Shader_context* context = nullptr) : SWSHADER::Shader_state(context) {}
    ~Displace_shader_state() override {}

    // Forgets every stored value and the texture frame of the last vertex.
    void begin_setup() override;
    // Not owned; null until an evaluation sets it.
    void set_vertex(const Vertex* vertex) { m_vertex = vertex; }
    const Vertex* get_vertex() const { return m_vertex; }
    static bool is_storable(int id);

    void set_vector3(SOFTSHAD::State_sym::Id id, const SOFTSHAD::Vector3& value) override;
    SOFTSHAD::Vector3 get_vector3(SOFTSHAD::State_sym::Id id) const override;
    SOFTSHAD::Vector4 get_vector4(SOFTSHAD::State_sym::Id id) const override;
    SOFTSHAD::Matrix3x3f get_tangent_space(int space) const override;

    // Zero for any space but 0.
    SOFTSHAD::Vector3 get_texture_tangent(unsigned int space) const;
    SOFTSHAD::Vector3 get_texture_binormal(unsigned int space) const;

private:
    // Tangent and binormal of space 0 for the current vertex, computed together once.
    void compute_frame() const;
    SOFTSHAD::Vector3 stored_normal() const;

    const Vertex* m_vertex = nullptr;
    float m_values[STORED_SYMBOLS][4] = {};
    bool m_set[STORED_SYMBOLS] = {};
    mutable bool m_frame_valid = false;
    mutable SOFTSHAD::Vector3 m_tangent;
    mutable SOFTSHAD::Vector3 m_binormal;
};

} // namespace DISPLACE
} // namespace QV

#endif
