// A refined point of a subdivision surface as the displacer reads it, and the point displacer
// that runs a displacer over the finest level before the mesh is assembled.
//
//   DISPLACE::Displacer displacer(context, transaction);
//   Sds_point_displacer points(displacer);
//   Triangle_mesh mesh = surface.triangle_mesh(&points);
#ifndef GEOMETRY_SDSTESS_SDSTESS_VERTEX_H
#define GEOMETRY_SDSTESS_SDSTESS_VERTEX_H

#include "geometry/displace/displace_displacer.h"
#include "geometry/displace/displace_vertex.h"
#include "geometry/sdstess/sdstess_surface.h"

namespace QV {
namespace SDSTESS {

// Answers from the point, which must outlive it.
class Sds_vertex : public DISPLACE::Vertex {
public:
    explicit Sds_vertex(const Refined_point& point) : m_point(&point) {}

    const float* get_normal() const override { return m_point->normal; }
    const float* get_derivatives() const override { return m_point->derivatives; }
    const float* get_texcoord(unsigned int space) const override
    {
        return space < m_point->textures.size() ? m_point->textures[space] : nullptr;
    }
    unsigned int get_texdim(unsigned int space) const override
    {
        return get_texcoord(space) && m_point->texture_dims && space < m_point->texture_dims->size()
                   ? (*m_point->texture_dims)[space]
                   : 0;
    }
    unsigned int get_material() const { return m_point->material; }
    SCENE::Vector3 get_position() const
    {
        return SCENE::make_vector3(m_point->position[0], m_point->position[1], m_point->position[2]);
    }

private:
    const Refined_point* m_point;
};

class Sds_point_displacer : public Point_displacer {
public:
    explicit Sds_point_displacer(const DISPLACE::Displacer& displacer) : m_displacer(displacer) {}
    void displace(const Refined_point& point, float moved[3]) override
    {
        const SCENE::Vector3 p = m_displacer.displace(Sds_vertex(point));
        moved[0] = p.x;
        moved[1] = p.y;
        moved[2] = p.z;
    }

private:
    const DISPLACE::Displacer& m_displacer;
};

} // namespace SDSTESS
} // namespace QV

#endif
