/*
 * Feeds a polygon to the GLU tessellator and stores the triangles it hands back as plain
 * coordinates. The constructor registers the callbacks, and a triangulate call passes the object
 * itself as user data, so the callbacks write straight into its public state. Corners gather until
 * they make a triangle, new crossing points get storage of their own, and an error becomes the
 * return value. The area is summed from the triangles of the last call.
 */
#include "geometry/triangulate/testing/glu_peer.h"

#include <GL/glu.h>

#include <cmath>

namespace QV {
namespace TRIANGULATE_TEST {

namespace {

void GLAPIENTRY on_vertex(void* data, void* user)
{
    Glu_peer* peer = static_cast<Glu_peer*>(user);
    const double* p = static_cast<const double*>(data);
    peer->m_corner.push_back(p[0]);
    peer->m_corner.push_back(p[1]);
    // A corner adds two numbers, so six complete a triangle: (0,0), (1,0), (0,1) is stored as 0 0
    // 1 0 0 1.
    if (peer->m_corner.size() == 6) {
        std::array<double, 6> t;
        std::copy(peer->m_corner.begin(), peer->m_corner.end(), t.begin());
        peer->m_triangles.push_back(t);
        peer->m_corner.clear();
    }
}
void GLAPIENTRY on_begin(GLenum, void*) {}
void GLAPIENTRY on_end(void*) {}
void GLAPIENTRY on_edge(GLboolean, void*) {}
void GLAPIENTRY on_error(GLenum, void* user) { static_cast<Glu_peer*>(user)->m_failed = true; }
void GLAPIENTRY on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user)
{
    Glu_peer* peer = static_cast<Glu_peer*>(user);
    // GLU keeps the returned pointer until the polygon ends. A deque leaves its elements in place
    // when it grows at the back, so earlier pointers survive later crossings.
    peer->m_combined.push_back({{coords[0], coords[1], coords[2]}});
    *out = peer->m_combined.back().data();
}

typedef void(GLAPIENTRY* Callback)();

} // namespace

Glu_peer::Glu_peer() : m_tess(gluNewTess())
{
    GLUtesselator* tess = static_cast<GLUtesselator*>(m_tess);
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(on_begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(on_vertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(on_end));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(on_edge));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(on_error));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(on_combine));
    gluTessNormal(tess, 0, 0, 1);
}

Glu_peer::~Glu_peer() { gluDeleteTess(static_cast<GLUtesselator*>(m_tess)); }

bool Glu_peer::triangulate(const Polygon2& polygon)
{
    GLUtesselator* tess = static_cast<GLUtesselator*>(m_tess);
    m_triangles.clear();
    m_corner.clear();
    m_combined.clear();
    m_failed = false;
    // GLU keeps pointers to the coordinates until the polygon ends.
    m_coords.assign(3 * polygon.point_count(), 0.0);
    size_t k = 0;
    gluTessBeginPolygon(tess, this);
    for (const Loop2& loop : polygon.loops) {
        gluTessBeginContour(tess);
        for (const P2& p : loop) {
            double* c = &m_coords[3 * k++];
            c[0] = p.x;
            c[1] = p.y;
            gluTessVertex(tess, c, c);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    return !m_failed;
}

double Glu_peer::area() const
{
    double sum = 0;
    // The absolute value makes overlapping triangles add up instead of cancelling, so a double
    // cover shows in the sum.
    for (const auto& t : m_triangles)
        sum += std::fabs((t[2] - t[0]) * (t[5] - t[1]) - (t[3] - t[1]) * (t[4] - t[0])) / 2;
    return sum;
}

} // namespace TRIANGULATE_TEST
} // namespace QV
