/*
 * Cuts a mesh into regions of one material each and appends them, with their tessellation jobs, to
 * a list. Faces are first gathered into material groups; a group below the vertex budget becomes
 * one region, and a larger one goes through a bounding-volume hierarchy whose leaves become
 * regions. The builder addresses faces by position, which the material sort may map to other face
 * numbers, and asks a Region_measure for sizes. Divided regions are collected first and emitted
 * before the fitting groups, because they share one face array that is read back in order.
 */
#include "geometry/triqreg/triqreg_static.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg_material_sort.h"
#include "raytrace/bvh/bvh.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>

namespace QV {
namespace TRIQREG {

namespace {

// Falls back to one static empty list, so the result may be kept by reference or pointer:
// Triquad_region_size stores its address and needs no null test.
const std::vector<uint32_t>& quad_corners_of(const SCENE::Object_tri* object)
{
    static const std::vector<uint32_t> none;
    if (object && object->is_type_of(SCENE::Object_triquad::CLASS_ID))
        return static_cast<const SCENE::Object_triquad*>(object)->get_quad_corners();
    return none;
}

// Dividing first detects the overflow without causing it. An oversized product sticks at the
// maximum, which no 32-bit budget reaches, so it never passes for a small size in fits.
uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

// A range of positions in the face order, not of face numbers; face_at turns one into the other.
struct Material_group {
    uint32_t first;
    uint32_t count;
    uint64_t size;
    uint32_t material;
};

// Only the end in m_faces is stored. A region begins where the one before it ended, so the regions
// have to be read in the order they were added.
struct Region_data {
    uint64_t end;
    uint32_t material;
    GAP::Bbox3f box;
};

// Lives for a single run. Context, mesh, measure and factory are held by reference and must
// outlast it, while the budget is read once at construction and stays fixed for the whole build.
class Static_region_builder {
public:
    Static_region_builder(GAP::Static_region_list* list, const GAPLIB::Default_gap_context& context,
                          const SCENE::Access_object<SCENE::Object_tri>& mesh, Region_measure& size,
                          const Region_job_factory& factory, uint32_t triangles, uint32_t quads)
        : m_limit(static_region_budget()), m_context(context), m_mesh(mesh), m_list(list), m_bbox(mesh),
          m_size(size), m_factory(factory), m_triangles(triangles), m_quads(quads)
    {
    }

    void run();

    // Whether faces fit the budget: two bounds first, counting only when they do not decide.
    bool fits(const uint32_t* faces, uint32_t n, bool quick_accept)
    {
        if (quick_accept && uint64_t(m_limit) >= saturating_mul(n, m_size.max_vertices()))
            return true;
        // The lower bound alone can rule a set out. At level 0 the factor is 0.5, so with a budget
        // of 65536 any 131072 faces are refused without a count, which would otherwise clear and
        // fill marks for the whole mesh.
        if (float(n) * m_size.low_factor() >= float(m_limit))
            return false;
        return m_size.vertices(faces, n) < m_limit;
    }

    // An empty order means the stored order already groups the materials, so position and face
    // number are the same.
    uint32_t face_at(uint32_t position) const { return m_order.empty() ? position : m_order[position]; }
    const Triquad_bbox& bbox() const { return m_bbox; }

private:
    void add_material_group(Material_group group);
    void add_material_groups(uint32_t first, const ATTR::Rle_uint_array& runs, uint32_t faces);
    void split_material_group(const Material_group& group);
    void emit(const uint32_t* faces, uint32_t n, uint32_t material, GAP::Bbox3f box);
    std::vector<uint32_t> faces_of(const Material_group& group) const
    {
        std::vector<uint32_t> faces(group.count);
        for (uint32_t i = 0; i < group.count; ++i)
            faces[i] = face_at(group.first + i);
        return faces;
    }

    uint32_t m_limit;
    const GAPLIB::Default_gap_context& m_context;
    const SCENE::Access_object<SCENE::Object_tri>& m_mesh;
    GAP::Static_region_list* m_list;
    Triquad_bbox m_bbox;
    Region_measure& m_size;
    const Region_job_factory& m_factory;
    uint32_t m_triangles, m_quads;
    std::vector<Material_group> m_fitting, m_split;
    // Face numbers of the regions laid end to end, in the order they are emitted; m_regions marks
    // the cuts for the divided ones.
    std::vector<uint32_t> m_faces;
    std::vector<Region_data> m_regions;
    std::vector<uint32_t> m_order;
};

// Box function and split policy of one group's hierarchy: item i is the group's i-th face.
struct Prim_bvh_functor {
    static constexpr bool can_set_aside = false;
    Static_region_builder* builder;
    uint32_t first;
    // Keeps its capacity between nodes, so the const split test need not allocate a new list each
    // time.
    mutable std::vector<uint32_t> scratch;

    BVH::Box<3> operator()(uint32_t item) const
    {
        const GAP::Bbox3f b = builder->bbox()(builder->face_at(first + item));
        BVH::Box<3> box;
        box.min = qv::math::Vector<float, 3>(b.min[0], b.min[1], b.min[2]);
        box.max = qv::math::Vector<float, 3>(b.max[0], b.max[1], b.max[2]);
        return box;
    }
    bool needs_splitting(const BVH::Box<3>&, int n, const uint32_t* items) const
    {
        // Items count from the start of the group, whereas the measure wants face numbers of the
        // mesh, hence the translation before asking.
        scratch.resize(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i)
            scratch[size_t(i)] = builder->face_at(first + items[i]);
        return !builder->fits(scratch.data(), uint32_t(scratch.size()), true);
    }
    bool sets_aside(const BVH::Box<3>&) const { return false; }
};

// Files a group under fitting or to be split. Empty groups are dropped here, so callers may pass
// runs of no faces.
void Static_region_builder::add_material_group(Material_group group)
{
    if (group.count == 0)
        return;
    group.size = 0;
    // This bound needs only the face count, so a group that is clearly too large is never listed
    // or measured.
    if (float(group.count) * m_size.low_factor() >= float(m_limit)) {
        m_split.push_back(group);
        return;
    }
    const std::vector<uint32_t> faces = faces_of(group);
    group.size = m_size.vertices(faces.data(), group.count);
    (group.size < m_limit ? m_fitting : m_split).push_back(group);
}

// Run ends are cumulative. With ends 3 and 5 over 7 faces starting at 0, the first group takes
// positions 0 to 2 and the second 3 to 6, since the last run is stretched to the end.
void Static_region_builder::add_material_groups(uint32_t first, const ATTR::Rle_uint_array& runs, uint32_t faces)
{
    const auto& values = runs.get_values();
    const auto& ends = runs.get_ends();
    uint64_t previous = 0;
    uint32_t at = first;
    const uint32_t end = first + faces;
    for (size_t r = 0; r < values.size() && at < end; ++r) {
        // An end below the one before it gives an empty run; the plain unsigned difference would
        // wrap to a huge count.
        uint64_t n = ends[r] >= previous ? ends[r] - previous : 0;
        previous = ends[r];
        // The last run covers whatever faces the array falls short of; runs past the faces
        // are cut.
        n = r + 1 == values.size() ? uint64_t(end - at) : std::min<uint64_t>(n, end - at);
        add_material_group(Material_group{at, uint32_t(n), 0, values[r]});
        at += uint32_t(n);
    }
    // Only an array without runs leaves faces over at this point, and they go to material 0.
    if (at < end)
        add_material_group(Material_group{at, end - at, 0, 0});
}

// Builds a hierarchy over the group's faces and records one region per leaf. The faces go to
// m_faces now, but the jobs are made later, in run.
void Static_region_builder::split_material_group(const Material_group& group)
{
    if (group.count == 0)
        return;
    Prim_bvh_functor functor{this, group.first, {}};
    BVH::Bvh_t<3>::Options options{1, 1, 65536, 12, 65536, 12, 1048576,
                                   int(std::min<uint32_t>(group.count, INT_MAX)), {1.0f, 1.0f, 1.0f}};
    BVH::Bvh_t<3> tree;
    tree.init(options, group.count, functor, functor);
    for (uint32_t i = 0; i < tree.node_count; ++i) {
        const BVH::Bvh_t<3>::Node& node = tree.nodes[i];
        if (!node.is_leaf())
            continue;
        // A single face over the budget cannot be divided further, so it still becomes a region
        // and only a debug message tells of it.
        if (node.count == 1 && functor.needs_splitting(node.bbox, 1, &tree.items[node.first_item]) && LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_TRIR, LOG::ILogger::GEO,
                                 "Tessellation region may be too big: split beyond a primitive is not "
                                 "provided for this geometry type.");
        for (uint32_t k = 0; k < node.count; ++k)
            m_faces.push_back(face_at(group.first + tree.items[node.first_item + k]));
        GAP::Bbox3f box = GAP::empty_bbox();
        for (int a = 0; a < 3; ++a) {
            box.min[a] = node.bbox.min[a];
            box.max[a] = node.bbox.max[a];
        }
        // Taken after the leaf's faces were appended, so the size is the position just past its
        // last face.
        m_regions.push_back(Region_data{m_faces.size(), group.material, box});
    }
}

void Static_region_builder::emit(const uint32_t* faces, uint32_t n, uint32_t material, GAP::Bbox3f box)
{
    const uint64_t triangles = m_size.triangles(faces, n);
    const SCENE::Object_tri* object = m_mesh.get_ptr();
    // Displacement can move the surface out of the box around the undisplaced corners, so each
    // side is pushed out by the object's largest displacement. The box is passed by value and can
    // be changed here.
    if (m_context.has_displacement(material)) {
        const float by = object->get_max_displace();
        for (int a = 0; a < 3; ++a) {
            box.min[a] -= by;
            box.max[a] += by;
        }
    }
    // Stays a default tag when there is no factory, no transaction or no job from the factory; the
    // region is appended all the same.
    DB::Tag tag;
    DB::Transaction* transaction = m_context.get_transaction();
    if (m_factory && transaction)
        if (SCHED::Job* job = m_factory(m_context, faces, n))
            tag = transaction->store(job, nullptr, DB::Tag(), 0, 255);
    // Moving objects are culled by the motion box: the object's, since a region's own would
    // need the motion of every face.
    const SCENE::Bbox& motion = object->get_bbox_m();
    // The region holds a 32-bit count, so larger ones are clamped: one quad at level 16 gives 2^33
    // triangles and is recorded as 2^32 - 1.
    m_list->append(GAP::Static_region(box, GAP::Bbox3f(motion.min, motion.max), tag,
                                      uint32_t(std::min<uint64_t>(triangles, 0xFFFFFFFFu)), material));
}

void Static_region_builder::run()
{
    const SCENE::Object_tri* object = m_mesh.get_ptr();
    if (!object)
        return;
    const bool triquad = object->is_type_of(SCENE::Object_triquad::CLASS_ID);
    GEOLIB::Prim_attr_creator materials;
    materials.init_base(&object->get_attributes(), triquad);
    const ATTR::Rle_uint_array* tri_runs = materials.get_base_materials(false);
    const ATTR::Rle_uint_array* quad_runs = triquad ? materials.get_base_materials(true) : nullptr;
    const uint64_t total = uint64_t(m_triangles) + m_quads;
    m_faces.reserve(size_t(total));
    // Without material runs the whole mesh is one group of material 0. It skips the fitting test,
    // and the split policy of the hierarchy applies the budget instead.
    if (!tri_runs && !quad_runs) {
        split_material_group(Material_group{0, uint32_t(std::min<uint64_t>(total, UINT32_MAX)), 0, 0});
    } else {
        ATTR::Rle_uint_array runs;
        // On true, runs count positions in m_order across triangles and quads together. Faces with
        // materials 1, 0, 1 give the order 1, 0, 2 and the runs of one face for material 0 and two
        // for material 1. On false, m_order stays empty and each kind of face uses its own runs,
        // the quads starting at m_triangles.
        if (get_new_face_order_from_material_sort(materials, m_context.get_nmaterial(), m_triangles, m_quads,
                                                  &m_order, &runs)) {
            add_material_groups(0, runs, uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
        } else {
            if (m_triangles) {
                if (tri_runs)
                    add_material_groups(0, *tri_runs, m_triangles);
                else
                    add_material_group(Material_group{0, m_triangles, 0, 0});
            }
            if (m_quads) {
                if (quad_runs)
                    add_material_groups(m_triangles, *quad_runs, m_quads);
                else
                    add_material_group(Material_group{m_triangles, m_quads, 0, 0});
            }
        }
        for (const Material_group& group : m_split)
            split_material_group(group);
    }
    uint64_t begin = 0;
    for (const Region_data& region : m_regions) {
        emit(m_faces.data() + begin, uint32_t(region.end - begin), region.material, region.box);
        begin = region.end;
    }
    for (const Material_group& group : m_fitting) {
        const size_t start = m_faces.size();
        // No hierarchy node supplies a box for these groups, so it is gathered face by face.
        GAP::Bbox3f box = GAP::empty_bbox();
        for (uint32_t i = 0; i < group.count; ++i) {
            const uint32_t face = face_at(group.first + i);
            m_faces.push_back(face);
            const GAP::Bbox3f b = m_bbox(face);
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], b.min[a]);
                box.max[a] = std::max(box.max[a], b.max[a]);
            }
        }
        // The pointer is taken after the group's faces are appended, as growth of m_faces could
        // move them.
        emit(m_faces.data() + start, group.count, group.material, box);
    }
}

} // namespace

Triquad_bbox::Triquad_bbox(const SCENE::Access_object<SCENE::Object_tri>& mesh) : object(mesh)
{
    if (const SCENE::Object_tri* o = mesh.get_ptr()) {
        first_quad = o->get_tri_count();
        is_triquad = o->is_type_of(SCENE::Object_triquad::CLASS_ID);
    }
}

GAP::Bbox3f Triquad_bbox::operator()(uint32_t face) const
{
    GAP::Bbox3f box = GAP::empty_bbox();
    const SCENE::Object_tri* o = object.get_ptr();
    if (!o)
        return box;
    const std::vector<SCENE::Vector3>& vectors = object.get_vectors();
    const uint32_t* corners = nullptr;
    int n = 3;
    if (face < first_quad) {
        // Widened before multiplying, since three times a large face number overflows 32 bits.
        // Face 2 uses corners 6 to 8 and so needs at least 9 entries.
        if (3 * size_t(face) + 3 > o->get_corners().size())
            return box;
        corners = &o->get_corners()[3 * size_t(face)];
    } else {
        // A mesh without quads yields the empty list, so any face past its triangles ends in the
        // empty box. With 10 triangles, face 12 is quad 2 and reads corners 8 to 11.
        const std::vector<uint32_t>& quads = quad_corners_of(is_triquad ? o : nullptr);
        const size_t q = size_t(face) - first_quad;
        if (4 * q + 4 > quads.size())
            return box;
        corners = &quads[4 * q];
        n = 4;
    }
    for (int k = 0; k < n; ++k) {
        // A corner that names no vector is left out, and the remaining ones still shape the box.
        if (corners[k] >= vectors.size())
            continue;
        const SCENE::Vector3& p = vectors[corners[k]];
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            box.min[a] = std::min(box.min[a], c[a]);
            box.max[a] = std::max(box.max[a], c[a]);
        }
    }
    return box;
}

// Fixes the per-face numbers for one level, with levels above 16 taken as 16. The mesh access
// object is kept by reference and must outlive the measure.
Triquad_region_size::Triquad_region_size(const SCENE::Access_object<SCENE::Object_tri>& mesh, uint32_t level)
    : m_object(mesh), m_level(std::min<uint32_t>(level, 16)), m_triangles(0)
{
    const SCENE::Object_tri* o = mesh.get_ptr();
    m_triangles = o ? o->get_tri_count() : 0;
    const bool triquad = o && o->is_type_of(SCENE::Object_triquad::CLASS_ID);
    m_quad_corners = &quad_corners_of(o);
    if (m_level == 0) {
        m_tri_vertices = 3;
        m_quad_vertices = 4;
        m_low_factor = 0.5f;
        // One bit per vector, rounded up to whole bytes: 10 vectors take 2 bytes.
        m_marks.assign((mesh.get_vectors().size() + 7) / 8, 0);
    } else {
        m_tri_vertices = triangle_vertices(m_level);
        m_quad_vertices = quad_vertices(m_level);
        const float l = float(uint64_t(1) << m_level);
        // Half the square of the segments per edge, plus one: 3 at level 1 and 9 at level 2.
        m_low_factor = l * (l * 0.5f) + 1;
    }
    m_max_vertices = triquad ? m_quad_vertices : m_tri_vertices;
}

// Above level 0 this is a plain sum, so vertices on shared edges count once for each face. At
// level 0 distinct corners are counted: triangles 0 1 2 and 2 1 3 give 4, not 6. That path writes
// m_marks, so one measure must not serve two threads at once, and it needs a mesh; run returns
// early without one.
uint64_t Triquad_region_size::vertices(const uint32_t* faces, uint32_t n)
{
    if (m_level > 0) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += faces[i] < m_triangles ? m_tri_vertices : m_quad_vertices;
        return sum;
    }
    // Marks left by the previous set would hide vertices of this one. The clearing costs time for
    // the whole mesh however few faces are asked about.
    std::fill(m_marks.begin(), m_marks.end(), 0);
    const SCENE::Object_tri* o = m_object.get_ptr();
    const std::vector<uint32_t>& tri = o->get_corners();
    const uint64_t bits = uint64_t(m_marks.size()) * 8;
    uint64_t count = 0;
    auto mark = [&](uint32_t v) {
        if (v >= bits)
            return;
        uint8_t& byte = m_marks[v / 8];
        const uint8_t bit = uint8_t(1u << (v % 8));
        if (!(byte & bit)) {
            byte |= bit;
            ++count;
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = faces[i];
        if (f < m_triangles) {
            if (3 * size_t(f) + 3 <= tri.size())
                for (int k = 0; k < 3; ++k)
                    mark(tri[3 * size_t(f) + k]);
        } else {
            const size_t q = size_t(f) - m_triangles;
            if (4 * q + 4 <= m_quad_corners->size())
                for (int k = 0; k < 4; ++k)
                    mark((*m_quad_corners)[4 * q + k]);
        }
    }
    return count;
}

// A triangle gives 4^level triangles and a quad twice that, so quads are counted a second time
// before the shift. Three triangles and a quad at level 2 give (4 + 1) * 16 = 80.
uint64_t Triquad_region_size::triangles(const uint32_t* faces, uint32_t n) const
{
    uint64_t quads = 0;
    for (uint32_t i = 0; i < n; ++i)
        quads += faces[i] >= m_triangles;
    return (uint64_t(n) + quads) << (2 * m_level);
}

// Adds up counts already worked out per face, so shared vertices are not merged. A face number
// beyond the table adds nothing.
uint64_t Adaptive_region_measure::vertices(const uint32_t* faces, uint32_t n)
{
    uint64_t sum = 0;
    const std::vector<uint64_t>& counts = m_size.get_vertex_counts();
    for (uint32_t i = 0; i < n; ++i)
        if (faces[i] < counts.size())
            sum += counts[faces[i]];
    return sum;
}

uint32_t static_region_budget()
{
    const uint32_t size = GAPLIB::get_approx_settings().static_region_size;
    if (size > 0)
        return size;
    static std::atomic<bool> warned(false);
    // The exchange hands false to a single caller even when several threads arrive together, which
    // keeps the warning from repeating.
    if (!warned.exchange(true) && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, 3,
                              "static_region_size of 0 is not a budget: using 65536 vertices per region.");
    return 65536;
}

void build_static_regions(GAP::Static_region_list* list, const GAPLIB::Default_gap_context& context,
                          const SCENE::Access_object<SCENE::Object_tri>& mesh, Region_measure& size,
                          const Region_job_factory& factory, uint32_t triangles, uint32_t quads)
{
    // The builder is a temporary that ends with this statement, so the references it holds need to
    // last only for the call.
    Static_region_builder(list, context, mesh, size, factory, triangles, quads).run();
}

} // namespace TRIQREG
} // namespace QV
