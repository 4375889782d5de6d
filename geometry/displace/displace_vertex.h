// The vertex a displacement shader runs for: what the shading state asks of it (normal,
// surface derivatives, texture coordinates), and the triangle-mesh vertex that answers from a
// mesh's read access.
#ifndef GEOMETRY_DISPLACE_DISPLACE_VERTEX_H
#define GEOMETRY_DISPLACE_DISPLACE_VERTEX_H

#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>

namespace QV {
namespace DISPLACE {

class Vertex {
public:
    virtual ~Vertex() {}
    // A float triple, or null.
    virtual const float* get_normal() const = 0;
    // dP/du then dP/dv of texture space 0, or null.
    virtual const float* get_derivatives() const = 0;
    // get_texdim(space) floats, or null.
    virtual const float* get_texcoord(unsigned int space) const = 0;
    // 0 when the space is absent.
    virtual unsigned int get_texdim(unsigned int space) const = 0;
};

// Vector `index` of the object the access shows, whose vectors are numbered from `first` in
// the triangles that name them. The access must outlive the vertex.
// Which of a mesh's normals and derivatives hold the float triples a vertex answers with;
// others are answered as absent rather than read past their values.
struct Vertex_layout {
    bool normals = true;
    bool derivatives = true;
};

class Object_tri_vertex : public Vertex {
public:
    typedef Vertex_layout Layout;
    static Layout check_layout(const SCENE::Access_object<SCENE::Object_tri>& access);

    Object_tri_vertex(const SCENE::Access_object<SCENE::Object_tri>& access, unsigned int first, unsigned int index,
                      unsigned int material, Layout layout = Layout())
        : m_access(&access), m_first(first), m_index(index), m_material(material), m_layout(layout)
    {
    }

    const float* get_normal() const override;
    const float* get_derivatives() const override;
    const float* get_texcoord(unsigned int space) const override;
    unsigned int get_texdim(unsigned int space) const override;

    unsigned int get_material() const { return m_material; }
    unsigned int get_first() const { return m_first; }
    unsigned int get_index() const { return m_index; }
    // The position of the object's own vector; the caller checks the index is below its count.
    SCENE::Vector3 get_position() const { return m_access->get_ptr()->get_vectors()[m_index]; }

private:
    // Looks the space up unless it is the one asked last.
    void select_space(unsigned int space) const;

    const SCENE::Access_object<SCENE::Object_tri>* m_access;
    unsigned int m_first;
    unsigned int m_index;
    unsigned int m_material;
    Layout m_layout;
    mutable unsigned int m_space = ~0u;
    mutable unsigned int m_dimension = 0;
    mutable const ATTR::Attribute* m_texture = nullptr;
};

// The material of triangle t by the access's material runs; 0 without runs.
unsigned int material_of_triangle(const SCENE::Access_object<SCENE::Object_tri>& access, uint32_t t);

} // namespace DISPLACE
} // namespace QV

#endif
