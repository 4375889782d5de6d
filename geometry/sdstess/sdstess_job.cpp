/*
 * Cuts a subdivision-surface object into regions of bounded triangle count and turns a region into
 * a triangle mesh when its job runs. create_static_region_list estimates the triangles at the
 * wanted level; an object over the budget is split by a bounding-volume hierarchy, and for each
 * leaf with faces Ring_builder adds the neighbouring faces that the leaf's border depends on. The
 * stored job carries the region's face numbers, not its points, so execute reads the object again,
 * builds a control mesh from the region, refines it and assembles the triangles.
 */
#include "geometry/sdstess/sdstess_job.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "geometry/displace/displace_displacer.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/sdstess/sdstess_vertex.h"
#include "raytrace/bvh/bvh.h"
#include "scene/element/access_object.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <functional>
#include <unordered_set>

namespace QV {
namespace SDSTESS {

namespace {

// The first number goes with the clamping in level_of, the second with what control_mesh_of
// reports during execute.
enum { WARN_LEVEL = 10, WARN_REGION = 11 };

void log_warning(int number, const char* format, const char* name, const char* text)
{
    // Without a log module the warning is dropped. A null name is replaced because passing null to
    // %s is undefined; format must take exactly two strings, the name and then the text.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, number, format, name ? name : "<unnamed>", text);
}

uint32_t region_budget()
{
    // A configured size of 0 means the fallback of 65536. Taken literally, 0 would make the split
    // test true at every node, because that test adds 4 to the estimate.
    const uint32_t size = GAPLIB::get_approx_settings().static_region_size;
    return size > 0 ? size : 65536;
}

GAP::Bbox3f widened(GAP::Bbox3f box, float by)
{
    // An empty box stays empty: moving its limits apart could make it pass for a real one. The
    // negated comparison also turns away a NaN distance.
    if (GAP::is_empty_bbox(box) || !(by > 0.0f))
        return box;
    for (int a = 0; a < 3; ++a) {
        box.min[a] -= by;
        box.max[a] += by;
    }
    return box;
}

void insert(GAP::Bbox3f& box, const SCENE::Vector3& p)
{
    // Works only on a box that started from empty_bbox or already holds points, since each limit
    // is compared with what is there.
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        box.min[a] = std::min(box.min[a], c[a]);
        box.max[a] = std::max(box.max[a], c[a]);
    }
}

// Box of a region's corner vectors, ring faces included; corners past the vectors are skipped.
GAP::Bbox3f region_bbox(SCENE::Object_sds const& object, std::vector<SCENE::Vector3> const& vectors,
                        Base_region const& region)
{
    GAP::Bbox3f box = GAP::empty_bbox();
    auto add = [&](std::vector<uint32_t> const& corners, std::vector<uint32_t> const& faces, unsigned n) {
        for (uint32_t f : faces)
            for (unsigned c = 0; c < n; ++c) {
                // Widened to size_t before the multiplication: quad 2^30 times 4 corners would
                // wrap to 0 in 32 bits and read the corners of quad 0.
                const size_t i = size_t(f) * n + c;
                if (i < corners.size() && corners[i] < vectors.size())
                    insert(box, vectors[corners[i]]);
            }
    };
    add(object.get_corners(), region.tri_faces, 3);
    add(object.get_quad_corners(), region.quad_faces, 4);
    return box;
}

// Box and split rule of the hierarchy over the object's faces: item p is triangle p below
// the triangle count, quad p - ntri above it.
struct Face_functor {
    static constexpr bool can_set_aside = false;
    SCENE::Object_sds const* object;
    std::vector<SCENE::Vector3> const* vectors;
    uint32_t ntri;
    uint32_t level;
    uint32_t budget;

    // With 10 triangles, item 12 is quad 2 and its corners start at 8. A corner missing from the
    // list becomes UINT32_MAX, so the one test against the vector count drops it along with
    // corners that name no vector. A face with no usable corner gives an empty box.
    BVH::Box<3> operator()(uint32_t p) const
    {
        BVH::Box<3> box = BVH::empty_box<3>();
        const bool tri = p < ntri;
        const std::vector<uint32_t>& corners = tri ? object->get_corners() : object->get_quad_corners();
        const unsigned n = tri ? 3 : 4;
        const size_t first = size_t(tri ? p : p - ntri) * n;
        for (unsigned c = 0; c < n; ++c) {
            const uint32_t v = first + c < corners.size() ? corners[first + c] : UINT32_MAX;
            if (v >= vectors->size())
                continue;
            const SCENE::Vector3& q = (*vectors)[v];
            const float xyz[3] = {q.x, q.y, q.z};
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], xyz[a]);
                box.max[a] = std::max(box.max[a], xyz[a]);
            }
        }
        return box;
    }
    bool needs_splitting(const BVH::Box<3>&, int n, const uint32_t* items) const
    {
        // Applies the same formula as the whole-object test in create_static_region_list, so the
        // two must change together. At level 5, 100 quads estimate to 200 << 10 = 204800
        // triangles; half of that plus 4 is 102404, over a budget of 65536, so the node is split.
        uint64_t tris = 0, quads = 0;
        for (int i = 0; i < n; ++i)
            (items[i] < ntri ? tris : quads) += 1;
        return triangle_estimate(tris, quads, level) / 2 + 4 > budget;
    }
    bool sets_aside(const BVH::Box<3>&) const { return false; }
};

} // namespace

uint32_t level_of(const SCENE::Approx& approx, const char* object_name)
{
    if (approx.method != SCENE::Approx::PARAMETRIC)
        return 0;
    const float u = approx.const_u;
    // The range is tested before the cast because converting a float that does not fit into
    // uint32_t is undefined. 3.7 gives 3 without a warning, 20 gives MAX_LEVEL with one. NaN fails
    // this test and the one against 16 below, so it ends at 0 with a warning, as -1 does.
    if (u >= 0.0f && u < 16.0f)
        return uint32_t(u);
    char text[96];
    const uint32_t level = u >= 16.0f ? Subdiv_surface::MAX_LEVEL : 0;
    std::snprintf(text, sizeof text, "subdivision level %g is not between 0 and 15; %u is used", double(u),
                  unsigned(level));
    log_warning(WARN_LEVEL, "Subdivision surface \"%s\": %s.", object_name, text);
    return level;
}

// Each level turns a face into four, hence two bits of shift per level. 3 triangles and 2 quads at
// level 2 give (3 + 4) << 4 = 112.
uint64_t triangle_estimate(uint64_t triangles, uint64_t quads, uint32_t level)
{
    // 2 + 2 * 2^32 faces shifted by 30 bits stays below 2^64.
    return (triangles + 2 * quads) << (2 * std::min<uint32_t>(level, Subdiv_surface::MAX_LEVEL));
}

// Builds the fans as a counting sort: count the faces at each vector, sum the counts into start
// offsets, then drop each face code into its slot. Triangles (0,1,2) and (0,2,3) over four vectors
// give m_first = 0 2 3 5 6 and m_fans = 0 2, 0, 0 2, 2. The object is held by reference and must
// outlive the builder.
Ring_builder::Ring_builder(SCENE::Object_sds const& object)
    : m_object(object), m_vectors(object.get_vector_count()), m_ntri(object.get_corners().size() / 3),
      m_nquad(object.get_quad_corners().size() / 4), m_tri_mark(m_ntri, 0), m_quad_mark(m_nquad, 0),
      m_vertex_own(m_vectors, 0)
{
    // Faces by vector, as face codes (2t for triangle t, 2q + 1 for quad q); corners past the
    // vectors name no vector and join no fan.
    m_first.assign(size_t(m_vectors) + 1, 0);
    // Both passes go through this one walk and apply the same test on v, so the second pass fills
    // exactly the slots the first one counted.
    auto each_corner = [&](const std::function<void(uint32_t, uint64_t)>& visit) {
        const std::vector<uint32_t>& tc = object.get_corners();
        for (size_t i = 0; i < 3 * m_ntri; ++i)
            visit(tc[i], 2 * uint64_t(i / 3));
        const std::vector<uint32_t>& qc = object.get_quad_corners();
        for (size_t i = 0; i < 4 * m_nquad; ++i)
            visit(qc[i], 2 * uint64_t(i / 4) + 1);
    };
    each_corner([&](uint32_t v, uint64_t) {
        // The count goes one entry up, so that after the running sum m_first[v] is the start of
        // v's fan and m_first[v + 1] its end.
        if (v < m_vectors)
            ++m_first[size_t(v) + 1];
    });
    for (size_t v = 0; v < m_vectors; ++v)
        m_first[v + 1] += m_first[v];
    m_fans.resize(m_first[m_vectors]);
    // Write cursors, one per vector; they are a copy because m_first itself has to keep the start
    // offsets for build.
    std::vector<size_t> at(m_first.begin(), m_first.end() - 1);
    each_corner([&](uint32_t v, uint64_t code) {
        if (v < m_vectors)
            m_fans[at[v]++] = code;
    });
}

// The order of steps matters: all own faces, triangles and quads, are marked before a ring face is
// looked for, or an own quad could be taken as ring of an own triangle. The marks are scratch
// shared by successive calls, so each call needs them clear on entry and clears just those it set.
Base_region Ring_builder::build(std::vector<uint32_t> const& tris, std::vector<uint32_t> const& quads)
{
    Base_region region;
    const std::vector<uint32_t>& tc = m_object.get_corners();
    const std::vector<uint32_t>& qc = m_object.get_quad_corners();
    std::vector<uint32_t> own_vertices;
    std::unordered_set<uint64_t> own_edges;
    // The smaller vector goes in the high half, so an edge has one key whichever way a face runs
    // along it: (7, 3) and (3, 7) both give 3 << 32 | 7.
    auto edge_key = [](uint32_t a, uint32_t b) { return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a); };
    auto take = [&](std::vector<uint32_t> const& faces, std::vector<uint32_t> const& corners, size_t count,
                    std::vector<uint8_t>& mark, unsigned n, std::vector<uint32_t>& out) {
        for (uint32_t f : faces) {
            // The mark doubles as the test for repeats, and the bounds check has to come first
            // because mark has only count entries.
            if (f >= count || mark[f])
                continue;
            mark[f] = OWN;
            out.push_back(f);
            for (unsigned c = 0; c < n; ++c) {
                const uint32_t v = corners[size_t(f) * n + c];
                if (v < m_vectors && !m_vertex_own[v]) {
                    m_vertex_own[v] = 1;
                    own_vertices.push_back(v);
                }
                own_edges.insert(edge_key(v, corners[size_t(f) * n + (c + 1) % n]));
            }
        }
    };
    take(tris, tc, m_ntri, m_tri_mark, 3, region.tri_faces);
    take(quads, qc, m_nquad, m_quad_mark, 4, region.quad_faces);
    // Every other face in the fan of an own vector, once.
    std::vector<uint32_t> ring_tris, ring_quads;
    for (uint32_t v : own_vertices)
        for (size_t i = m_first[v]; i < m_first[size_t(v) + 1]; ++i) {
            const uint64_t code = m_fans[i];
            const uint32_t f = uint32_t(code >> 1);
            std::vector<uint8_t>& mark = (code & 1) ? m_quad_mark : m_tri_mark;
            // Skips own faces and ring faces already met through another vector, which also covers
            // a face listed twice in one fan because it repeats a corner.
            if (mark[f])
                continue;
            mark[f] = RING;
            ((code & 1) ? ring_quads : ring_tris).push_back(f);
        }
    // The gathering order follows the own vectors; sorting puts the ring in object order instead.
    std::sort(ring_tris.begin(), ring_tris.end());
    std::sort(ring_quads.begin(), ring_quads.end());
    // Flags are written for ring faces only, so they run parallel to the tail of the face list:
    // with 5 own triangles, tri_ring_flags[0] belongs to tri_faces[5].
    auto flag = [&](std::vector<uint32_t> const& ring, std::vector<uint32_t> const& corners, unsigned n,
                    std::vector<uint32_t>& out, std::vector<uint8_t>& flags) {
        for (uint32_t f : ring) {
            uint8_t edges = 0, touching = 0;
            for (unsigned c = 0; c < n; ++c) {
                const uint32_t a = corners[size_t(f) * n + c], b = corners[size_t(f) * n + (c + 1) % n];
                if (a < m_vectors && m_vertex_own[a])
                    touching |= uint8_t(1u << c);
                if (own_edges.count(edge_key(a, b)))
                    edges |= uint8_t(1u << c);
            }
            // A corner counts on its own only where neither edge at it is shared.
            uint8_t bits = edges;
            // Corner c lies between edge c and the edge before it. A triangle sharing edge 0 has
            // edges = 1 and touching = 3, and both corners are covered by that edge, so its byte
            // is 1. A triangle meeting the region only at corner 2 gets 1 << 6 = 64.
            for (unsigned c = 0; c < n; ++c)
                if ((touching >> c & 1u) && !(edges >> c & 1u) && !(edges >> ((c + n - 1) % n) & 1u))
                    bits |= uint8_t(1u << (4 + c));
            out.push_back(f);
            flags.push_back(bits);
        }
    };
    flag(ring_tris, tc, 3, region.tri_faces, region.tri_ring_flags);
    flag(ring_quads, qc, 4, region.quad_faces, region.quad_ring_flags);
    // Marks back to clear, in the time of the region rather than of the object.
    for (uint32_t f : region.tri_faces)
        m_tri_mark[f] = 0;
    for (uint32_t f : region.quad_faces)
        m_quad_mark[f] = 0;
    for (uint32_t v : own_vertices)
        m_vertex_own[v] = 0;
    return region;
}

Base_region build_region(SCENE::Object_sds const& object, std::vector<uint32_t> const& tris,
                         std::vector<uint32_t> const& quads)
{
    return Ring_builder(object).build(tris, quads);
}

const SERIAL::Serializable* Sds_tess_job::serialize(SERIAL::Serializer* serializer) const
{
    // The base part, the level and the region must be written in the order deserialize reads them;
    // a field added to one has to be added to the other at the same place.
    Leaf_object_job::serialize(serializer);
    serializer->write(SERIAL::u32(m_level));
    m_region.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Sds_tess_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    SERIAL::u32 level = 0;
    deserializer->read(&level);
    m_level = level;
    m_region.deserialize(deserializer);
    return this + 1;
}

DB::Element_base* Sds_tess_job::execute(DB::Transaction* transaction) const
{
    // Failure still yields an Object_tri, an empty one, so the result has the same type on every
    // path.
    if (!transaction || !transaction->is_open())
        return abort(transaction, "Sds_tess_job", new SCENE::Object_tri);
    const auto start = std::chrono::steady_clock::now();
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    const DB::Access<SCENE::Object>& leaf = context.m_object;
    // The leaf is known only as an Object here, so its class id is checked before the typed access
    // below is opened on the same tag.
    if (!leaf.get_ptr() || leaf->get_class_id() != SCENE::Object_sds::CLASS_ID)
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_sds> object(leaf.get_tag(), transaction);
    const SCENE::Object_sds* sds = object.get_ptr();
    if (!sds)
        return new SCENE::Object_tri;
    std::vector<std::string> warnings;
    // A job whose region was left empty refines the whole object; otherwise the region's own and
    // ring faces make up the mesh. Problems come back as text and are logged under the object's
    // name.
    Control_mesh mesh = control_mesh_of(*sds, object.get_vectors(), &m_region, &warnings);
    for (const std::string& w : warnings)
        log_warning(WARN_REGION, "Subdivision surface \"%s\": %s.", context.get_object_name(), w.c_str());
    // Asks for whole rings only when points will be displaced, as the normals are then taken from
    // moved faces, ring faces among them. The surface is made from the mesh on the next line, so
    // the flag has to be set before that.
    mesh.whole_rings = context.has_displacement();
    Subdiv_surface surface(mesh);
    surface.refine(m_level);
    SCENE::Object_tri* result = nullptr;
    if (context.has_displacement()) {
        // The refined points move before the mesh is assembled, ring points included, so that
        // the normals taken from the moved faces agree across region borders. A point on a
        // sharp crease moves once for each side, as that side's surface does.
        DISPLACE::Displacer displacer(context, transaction);
        Sds_point_displacer points(displacer);
        result = make_object_tri(surface.triangle_mesh(&points));
        // Comes after triangle_mesh, since that call is what sends the points through the
        // displacer.
        displacer.dump_max_displace_message();
    } else {
        result = make_object_tri(surface.triangle_mesh());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "static region %d tri, level %d, %.1f seconds",
                             int(result->get_tri_count()), int(m_level), seconds);
    return result;
}

GAP::Static_region_list* create_static_region_list(const GAPLIB::Default_gap_context& context)
{
    // The early returns give an empty list, not null; the unique_ptr frees it should something
    // throw before release hands it to the caller.
    std::unique_ptr<GAP::Static_region_list> list(new GAP::Static_region_list);
    DB::Transaction* transaction = context.get_transaction();
    const DB::Access<SCENE::Object>& leaf = context.m_object;
    if (!transaction || !leaf.get_ptr() || leaf->get_class_id() != SCENE::Object_sds::CLASS_ID)
        return list.release();
    SCENE::Access_object<SCENE::Object_sds> object(leaf.get_tag(), transaction);
    const SCENE::Object_sds* sds = object.get_ptr();
    if (!sds)
        return list.release();
    const std::vector<SCENE::Vector3>& vectors = object.get_vectors();
    const uint32_t ntri = sds->get_tri_count(), nquad = sds->get_quad_count();
    const uint32_t level = level_of(context.get_approx(), context.get_object_name());
    const uint64_t estimate = triangle_estimate(ntri, nquad, level);
    const uint32_t budget = region_budget();
    const DB::Tag scene = context.m_scene.get_scene_tag();
    const float displace = sds->get_max_displace();
    const SCENE::Bbox& motion = sds->get_bbox_m();
    // Estimates are 64-bit but a region holds 32: at level 15 even four triangles reach 2^32,
    // which is stored as 4294967295 instead of wrapping to 0.
    auto clamp32 = [](uint64_t n) { return uint32_t(std::min<uint64_t>(n, UINT32_MAX)); };
    auto store = [&](Sds_tess_job* job) {
        job->set_isshared(true);
        return transaction->store(job, nullptr, DB::Tag(), 0, 255);
    };

    // One job covers the object when the split test would not fire at the root, or when there is
    // at most one face and so nothing to divide. Its m_region stays empty, which execute takes as
    // the whole object.
    if (estimate / 2 + 4 <= budget || ntri + uint64_t(nquad) <= 1) {
        const DB::Tag tag = store(new Sds_tess_job(scene, context.m_leaf_index, level));
        const SCENE::Bbox& b = sds->get_bbox();
        list->append(GAP::Static_region(widened(GAP::Bbox3f(b.min, b.max), displace), GAP::Bbox3f(motion.min, motion.max),
                                        tag, clamp32(estimate), 0xFFFFFFFFu));
        return list.release();
    }

    Face_functor functor{sds, &vectors, ntri, level, budget};
    const uint32_t items = ntri + nquad;
    BVH::Bvh_t<3>::Options options{1, 2, 65536, 0, 65536, 0, 262144, int(std::min<uint32_t>(items, INT_MAX)),
                                   {1.0f, 1.0f, 1.0f}};
    BVH::Bvh_t<3> tree;
    // The functor is passed twice, as the box of an item and as the rule for splitting a node. It
    // points at sds and vectors, so the object access must stay open while the tree is built.
    tree.init(options, items, functor, functor);
    uint32_t leaves = 0;
    // Counts by the same condition as the loop below, so the logged number equals the number of
    // jobs made.
    for (uint32_t i = 0; i < tree.node_count; ++i)
        leaves += tree.nodes[i].is_leaf() && tree.nodes[i].count > 0 ? 1 : 0;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "created %d static regions (tri %d, quad %d)",
                           int(leaves), int(ntri), int(nquad));
    // Regions are culled by motion through the object's box: a region's own would need the
    // motion of every face.
    const GAP::Bbox3f motion_box(motion.min, motion.max);
    std::vector<uint32_t> tris, quads;
    // Made once, outside the loop, because indexing the fans costs time in the size of the whole
    // object.
    Ring_builder rings(*sds);
    for (uint32_t i = 0; i < tree.node_count; ++i) {
        const BVH::Bvh_t<3>::Node& node = tree.nodes[i];
        if (!node.is_leaf() || node.count == 0)
            continue;
        tris.clear();
        quads.clear();
        for (uint32_t k = 0; k < node.count; ++k) {
            const uint32_t p = tree.items[node.first_item + k];
            // Item numbers run over triangles and then quads; taking off ntri gives the quad
            // number that Ring_builder expects.
            if (p < ntri)
                tris.push_back(p);
            else
                quads.push_back(p - ntri);
        }
        auto* job = new Sds_tess_job(scene, context.m_leaf_index, level);
        job->m_region = rings.build(tris, quads);
        // The box takes in the ring as well, whose corners also shape the surface near the border,
        // and grows by the largest displacement. It is worked out before the job is handed to
        // store, after which the pointer is not used again.
        const GAP::Bbox3f box = widened(region_bbox(*sds, vectors, job->m_region), displace);
        const DB::Tag tag = store(job);
        // Only the leaf's own faces count here: ring faces are there to be read by the rules and
        // belong to other regions' meshes.
        list->append(GAP::Static_region(box, motion_box, tag, clamp32(triangle_estimate(tris.size(), quads.size(), level)),
                                        0xFFFFFFFFu));
    }
    return list.release();
}

} // namespace SDSTESS
} // namespace QV
