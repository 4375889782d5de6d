// Displacement of tessellated geometry by the displacement shader of each vertex's material.
// A displacer serves one object on one thread: it selects the shader whenever the material
// changes from one vertex to the next, runs it on its shading state, clips each displacement
// to the object's maximum displacement and reports once, at the end, how far beyond it the
// shader went. The mesh displacer moves every vector of a triangle mesh (and of its border
// mesh) once and gives the displaced mesh normals that keep their deviation from the
// geometric normal.
//
//   Mesh_displacer displacer(context, transaction);   // or over a source of one's own
//   displacer.displace(access, mesh, border);
//   displacer.dump_max_displace_message();
#ifndef GEOMETRY_DISPLACE_DISPLACE_DISPLACER_H
#define GEOMETRY_DISPLACE_DISPLACE_DISPLACER_H

#include "geometry/displace/displace_shader_context.h"
#include "geometry/displace/displace_shader_state.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <qv/korvid_runtime.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace GAPLIB {
class Gap_context;
}
namespace DISPLACE {

// What the displacer asks of the scene for one object: the displacement function of each of
// its materials, the shaders that function offers and the layout of their outputs.
class Displace_source {
public:
    struct Function {
        // Names the function for the output queries below; null for none.
        const void* leaf = nullptr;
        // The function's compiled software shader, and its built-in displacement shader made
        // from the simplified description; either may be null. Owned by the source.
        SOFTSHAD::Shader* compiled = nullptr;
        SOFTSHAD::Shader* builtin = nullptr;
    };
    struct Output {
        int offset = -1;
        // An attribute type code: scalar, vector3, color or another.
        unsigned int type = 0;
    };

    virtual ~Displace_source() {}
    // The displacement function of material m; false when the material has none.
    virtual bool get_function(unsigned int material, Function* function) = 0;
    // Whether compiled software shaders are used (off when the scene or the configuration
    // asks for the built-in shaders).
    virtual bool use_compiled_shaders() const = 0;
    // The named out-parameter of the function's compiled shader; false when it has none.
    virtual bool get_out_parameter(const Function& function, const char* name, Output* output) = 0;
    // The bytes all outputs of the function's compiled shader take.
    virtual size_t get_output_size(const Function& function) = 0;
    virtual float get_max_displace() const = 0;
    // For messages.
    virtual std::string get_object_name() const = 0;
};

class Displacer {
public:
    explicit Displacer(Displace_source& source);
    // For the object leaf the approximation context is bound to: its materials' displacement
    // functions in the traversed scene, their compiled or built-in shaders and the object's
    // maximum displacement.
    Displacer(const GAPLIB::Gap_context& context, DB::Transaction* transaction);
    virtual ~Displacer();
    Displacer(const Displacer&) = delete;
    Displacer& operator=(const Displacer&) = delete;

    // Selects the displacement shader of a material.
    void set_material(unsigned int material) const;
    // Runs the current shader once on the prepared state; false when it gave no readable
    // result. A scalar or colour result is result[0], a vector result all three.
    bool eval_shader(float result[3], float normal[3]) const;
    // The displaced position of one vertex; V gives get_material(), get_position() and
    // get_normal().
    template <class V>
    SCENE::Vector3 displace(const V& vertex) const;
    // Warns once when the shader went beyond the maximum displacement.
    void dump_max_displace_message() const;

    float get_max_displace() const { return m_max_displace; }
    float get_largest_displacement() const { return m_largest; }
    Displace_shader_state& get_state() const { return *m_state; }
    Shader_context& get_context() const { return *m_context; }

private:
    // The output view the shader writes into: the built-in layout ("result" at 0,
    // "light_shadow" at 16) or the function's own.
    class Output_block;
    SCENE::Vector3 displace_at(const Vertex& vertex, const SCENE::Vector3& position, const float* normal) const;
    void* field(const char* name) const;

    // Declared first, so that it goes last: the state and the output blocks are its.
    std::unique_ptr<Shader_context> m_context;
    std::unique_ptr<Displace_source> m_own_source;
    Displace_source& m_source;
    // One reference held.
    Displace_shader_state* m_state;
    float m_max_displace;
    mutable float m_largest = 0.0f;
    mutable unsigned int m_material = ~0u;
    mutable Displace_source::Function m_function;
    mutable SOFTSHAD::Shader* m_shader = nullptr;
    mutable bool m_builtin = false;
    mutable bool m_result_asked = false;
    mutable unsigned int m_result_type = 0;
    mutable int m_result_offset = -1;
    mutable bool m_has_normal = false;
    mutable bool m_ask_normal = true;
    mutable int m_normal_offset = -1;
    // The bytes of the current shader's outputs, so a shader with many outputs cannot write
    // past its block; the block is the context's while the shader runs.
    mutable size_t m_output_bytes = 0;
    mutable SWSHADER::Shader_block* m_block = nullptr;
};

template <class V>
SCENE::Vector3 Displacer::displace(const V& vertex) const
{
    if (vertex.get_material() != m_material)
        set_material(vertex.get_material());
    if (!m_shader)
        return vertex.get_position();
    return displace_at(vertex, vertex.get_position(), vertex.get_normal());
}

class Mesh_displacer : public Displacer {
public:
    explicit Mesh_displacer(Displace_source& source) : Displacer(source) {}
    Mesh_displacer(const GAPLIB::Gap_context& context, DB::Transaction* transaction)
        : Displacer(context, transaction)
    {
    }
    using Displacer::displace;

    // Displaces the vectors of mesh and of the border mesh's own vectors (numbered from the
    // mesh's vector count on) and gives every vector its new geometric mean normal plus the
    // deviation its normal had. access reads mesh. A mesh without normals is left as it is.
    void displace(const SCENE::Access_object<SCENE::Object_tri>& access, SCENE::Object_tri* mesh,
                  SCENE::Object_tri* border) const;
    // Displaces each vector numbered first or above that a triangle names, once, with the
    // material of the first triangle naming it; it is stored as vector (number - first).
    void displace_vectors(const SCENE::Access_object<SCENE::Object_tri>& access, SCENE::Object_tri* mesh,
                          unsigned int first) const;
};

} // namespace DISPLACE
} // namespace QV

#endif
