/*
 * Finds the objects under a window position with OpenGL's selection mode. init enters the mode and
 * narrows the projection to the pick region, the caller draws each object after set_id, and
 * end_hits leaves the mode and turns the records into hits, nearest first. end builds on end_hits
 * and maps each hit's name to a leaf. GL writes into m_buffer between init and end_hits, so it
 * must not be resized there.
 */
#include "opengl/driver/ogl_picking.h"

#include "db/core/transaction.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_rc.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"

#include <GL/glu.h>

#include <algorithm>

namespace QV {
namespace OPENGL {

namespace {

// Beyond this the pick is given up on growing: the scene would have to set names far more
// often than it has objects.
const std::size_t LARGEST_BUFFER = std::size_t(1) << 26;

} // namespace

Ogl_picking::Ogl_picking(const Ogl_rc* rc) : m_rc(rc) {}

const Ogl_extensions* Ogl_picking::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

// Counted in 32-bit entries: 10 objects ask for 160, 16 or more for 256, and none still gets 4,
// the size of a record with one name. After an overflow m_min_size raises the result.
std::size_t Ogl_picking::buffer_size(unsigned objects) const
{
    const std::size_t base = std::size_t(std::min<std::uint64_t>(16ull * objects, 256ull));
    return std::max<std::size_t>(std::max<std::size_t>(base, m_min_size), 4);
}

void Ogl_picking::init(unsigned objects, const qv::math::Vector<float, 2>& position,
                       const qv::math::Vector<float, 2>& size, qv::math::Matrix<double, 4, 4>& pick_matrix)
{
    m_buffer.assign(buffer_size(objects), 0u);
    // The buffer has to be registered before selection mode is entered, or glRenderMode reports an
    // error.
    glSelectBuffer(GLsizei(m_buffer.size()), m_buffer.data());
    glRenderMode(GL_SELECT);
    m_x = position[0];
    m_y = position[1];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The pick matrix must stand to the left of the scene's projection, so it is loaded first and
    // the saved projection multiplied onto it. The product stays current when init returns.
    gluPickMatrix(position[0], position[1], size[0], size[1], viewport);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    GLdouble p[16], m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // P x M for column vectors, column-major; its transpose, row by row, is the same array.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += p[k * 4 + r] * m[c * 4 + k];
            pick_matrix[std::size_t(c * 4 + r)] = sum;
        }
    glInitNames();
    // glLoadName replaces the top of the name stack and fails on an empty one, so set_id depends
    // on this entry. Until the first set_id, hits are recorded under name 0.
    glPushName(0);
}

void Ogl_picking::set_id(unsigned id)
{
    glLoadName(id);
}

bool Ogl_picking::end_hits(std::vector<Hit>* hits)
{
    hits->clear();
    GLint count = glRenderMode(GL_RENDER);
    const bool overflow = count < 0;
    if (overflow) {
        OGL_WARNING(REND, 2, "Selection buffer limit exceeded.");
        // The records of a full buffer are all whole; the next pick gets twice the room, so
        // that the nearest hit, which may be among the dropped ones, is seen.
        m_min_size = std::min(LARGEST_BUFFER, std::max<std::size_t>(m_buffer.size() * 2, 8));
        // A record with one name takes four entries: name count, nearest depth, farthest depth and
        // the name. A full buffer of 256 entries thus yields 64 records.
        count = GLint(m_buffer.size() / 4);
    }
    GLdouble projection[16], modelview[16];
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Walk the records by their own name counts, never past the buffer.
    std::size_t at = 0;
    for (GLint i = 0; i < count && at + 3 <= m_buffer.size(); ++i) {
        const std::uint32_t names = m_buffer[at];
        if (names == 0 || at + 3 + names > m_buffer.size())
            break;
        Hit hit;
        // GL scales window depths from 0 to 1 onto the full 32-bit range, so 4294967295 becomes 1.
        hit.depth = float(m_buffer[at + 1]) / 4294967295.0f;
        hit.name = m_buffer[at + 3 + names - 1];
        gluUnProject(m_x, m_y, double(m_buffer[at + 1]) / 4294967295.0, modelview, projection, viewport,
                     &hit.position[0], &hit.position[1], &hit.position[2]);
        hits->push_back(hit);
        at += 3 + names;
    }
    // Hits of equal depth keep the order of their records.
    std::stable_sort(hits->begin(), hits->end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    return !overflow;
}

bool Ogl_picking::end(const TRAVERSE::Access_scene& scene, const std::vector<TRAVERSE::Leaf_id>& leaves,
                      std::vector<RENDER::Pick_result>* results)
{
    std::vector<Hit> hits;
    // Runs even when results is null, because it is what returns GL to render mode.
    const bool complete = end_hits(&hits);
    if (!results)
        return complete;
    results->clear();
    results->reserve(hits.size());
    DB::Transaction* transaction = scene.get_transaction();
    for (const Hit& hit : hits) {
        RENDER::Pick_result result;
        std::copy(hit.position, hit.position + 3, result.m_position);
        // A name beyond the leaves, or a leaf without a record, still yields a result, with its
        // position but no path or name filled in.
        if (hit.name < leaves.size()) {
            const TRAVERSE::Access_leaf_object& leaf = scene.get_leaf_object(leaves[hit.name]);
            if (leaf.get_record()) {
                leaf.get_dag_path(&result.m_path);
                if (leaf.get_record()->m_tag.is_valid() && transaction)
                    if (const char* name = transaction->tag_to_name(leaf.get_record()->m_tag))
                        result.m_name = name;
            }
        }
        results->push_back(result);
    }
    return complete;
}

} // namespace OPENGL
} // namespace QV
