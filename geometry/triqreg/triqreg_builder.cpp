/*
 * Builds a hierarchy over the faces of a mesh in camera space and cuts it into dynamic regions. An
 * init call records the motion flags, the mesh tag and the hierarchy; run() then walks the nodes
 * in depth-first order, turns accepted subtrees into regions and empties the builder. Primitives
 * are numbered with the triangles first and the quads after them, and become face references when
 * a region is made. The hierarchy's item order decides the order of faces in a region, and the
 * encoded shape relies on that same order.
 */
#include "geometry/triqreg/triqreg_builder.h"

#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg_bbox.h"
#include "geometry/triqreg/triqreg_dynamic.h"

#include <climits>

namespace QV {
namespace TRIQREG {

namespace {

// Box of a primitive (triangles first, then quads) over the camera-space points, each made
// once; as the split policy it leaves the division to the leaf size.
struct Bbox_functor {
    static constexpr bool can_set_aside = false;
    std::vector<BVH::Box<3>> boxes;

    // With 10 triangles, primitive 12 is quad 2. A primitive with no usable corner keeps an empty
    // box, so box numbers and primitive numbers stay in step.
    Bbox_functor(const SCENE::Object_tri& mesh, uint32_t ntri, uint32_t primitives,
                 const std::vector<GAPLIB::Vector3f>& points)
    {
        boxes.resize(primitives, BVH::empty_box<3>());
        uint32_t corners[4];
        for (uint32_t i = 0; i < primitives; ++i) {
            const uint32_t n = face_corners(mesh, i < ntri ? i : ((i - ntri) | 0x80000000u), corners);
            for (uint32_t c = 0; c < n; ++c)
                if (corners[c] < points.size())
                    boxes[i].insert(points[corners[c]]);
        }
    }
    const BVH::Box<3>& operator()(uint32_t i) const { return boxes[i]; }
    bool needs_splitting(const BVH::Box<3>&, int, const uint32_t*) const { return true; }
    bool sets_aside(const BVH::Box<3>&) const { return false; }
};

} // namespace

Region_builder::Region_builder(const GAPLIB::Dynamic_region_context& context)
    : m_context(&context), m_evaluator(&context.get_approx())
{
    m_bvh.layout = 1;
}

void Region_builder::set_motion(const SCENE::Object_tri& mesh)
{
    const SCENE::Attribute_object* motion = get_motion_attribute(&mesh.get_attributes());
    // One motion vector per point counts as linear motion, several as general motion.
    m_motion = motion != nullptr;
    m_linear_motion = m_motion && motion->get_arraysize() == 1;
}

void Region_builder::init(const DB::Access<SCENE::Object_tri>& mesh)
{
    if (!mesh.get_ptr())
        return;
    m_mesh_tag = mesh.get_tag();
    set_motion(*mesh.get_ptr());
    build_bvh(*mesh.get_ptr());
}

void Region_builder::init_and_store_mesh(DB::Transaction* transaction, SCENE::Object_tri* mesh)
{
    // Ownership is taken before the checks, so the mesh is deleted when there is no transaction.
    std::unique_ptr<SCENE::Object_tri> owned(mesh);
    if (!mesh || !transaction)
        return;
    set_motion(*mesh);
    build_bvh(*mesh);
    // Reordering changes the mesh and so has to come before it is stored. Triangle i is then the
    // one the hierarchy had as item i, which is why the items become the identity. Meshes with
    // quads keep their order and go through the items.
    if (mesh->get_class_id() == SCENE::Object_tri::CLASS_ID && m_bvh.item_count == m_ntri && m_ntri) {
        GAP::Gap_module::reorder(mesh, m_bvh.items.get(), true, 0.1f);
        for (uint32_t i = 0; i < m_ntri; ++i)
            m_bvh.items[i] = i;
    }
    m_mesh_tag = transaction->store(owned.release(), nullptr, DB::Tag(), 0, 255);
}

void Region_builder::build_bvh(const SCENE::Object_tri& mesh)
{
    const GAPLIB::Matrix4x4d& M = m_context->m_obj2cam;
    std::vector<GAPLIB::Vector3f> points;
    points.reserve(mesh.get_vectors().size());
    for (const SCENE::Vector3& v : mesh.get_vectors())
        points.push_back(GAPLIB::transform_point(M, GAPLIB::Vector3f(v.x, v.y, v.z)));
    m_ntri = mesh.get_tri_count();
    m_nquad = mesh.get_class_id() == SCENE::Object_triquad::CLASS_ID
                  ? static_cast<const SCENE::Object_triquad&>(mesh).get_quad_count()
                  : 0;
    // The 64-bit sum cannot wrap. The hierarchy is cleared before the count is tested, so a
    // refused mesh leaves no nodes and run() gives an empty list.
    const uint64_t primitives = uint64_t(m_ntri) + m_nquad;
    m_bvh.resize_nodes(0);
    m_bvh.items.reset();
    m_bvh.item_count = 0;
    m_bvh.layout = 1;
    // A count past what the hierarchy numbers is not a mesh anyone can build.
    if (primitives == 0 || primitives >= 0x80000000u)
        return;
    BVH::Bvh_t<3>::Options options{1, 2, 65536, 64, 65536, 64, 262144, 2, {1.0f, 1.0f, 1.0f}};
    Bbox_functor functor(mesh, m_ntri, uint32_t(primitives), points);
    m_bvh.init(options, uint32_t(primitives), functor, functor);
}

// Returns a list even without a mesh, then an empty one. Anything needed from the hierarchy or the
// mesh tag must be read before this call, which clears both.
GAP::Dynamic_region_list* Region_builder::run()
{
    m_list.reset(new GAP::Dynamic_region_list);
    if (m_mesh_tag.is_valid())
        fill_region_list();
    GAP::Dynamic_region_list* list = m_list.release();
    m_bvh.resize_nodes(0);
    m_bvh.items.reset();
    m_bvh.item_count = 0;
    m_ntri = m_nquad = 0;
    m_mesh_tag = DB::Tag();
    return list;
}

void Region_builder::fill_region_list()
{
    // Nodes lie in depth-first order: p + 1 enters an inner node's first child or leaves a leaf
    // behind, while an accepted subtree is jumped over as a whole.
    uint32_t p = 0;
    while (p < m_bvh.node_count) {
        const BVH::Bvh_t<3>::Node& node = m_bvh.nodes[p];
        if (m_evaluator->needs_refinement(node.bbox)) {
            if (node.is_leaf())
                for (uint32_t k = 0; k < node.count; ++k)
                    add_face_region(m_bvh.items[node.first_item + k]);
            ++p;
        } else {
            p = add_subtree_region(p);
        }
    }
}

void Region_builder::add_face_region(uint32_t primitive)
{
    m_list->append(new Triq_dynamic_region(m_mesh_tag, face_reference(primitive), m_motion, m_linear_motion, true));
}

uint32_t Region_builder::add_subtree_region(uint32_t p)
{
    const BVH::Bvh_t<3>::Node& root = m_bvh.nodes[p];
    // skip is the number of nodes in the subtree; the minimum of 1 guarantees that the walk moves
    // on.
    const uint32_t end = p + std::max<uint32_t>(root.skip, 1);
    if (root.is_leaf() && root.count == 1) {
        add_face_region(m_bvh.items[root.first_item]);
        return end;
    }
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    encode_subtree(p, end, &bytes, &n);
    Triqlist_dynamic_region* region =
        n > Triqlist_dynamic_region::MAX_FACES
            ? new Sorted_triqlist_dynamic_region(m_mesh_tag, m_motion, m_linear_motion, true, bytes.data(),
                                                 uint32_t(bytes.size()))
            : new Triqlist_dynamic_region(m_mesh_tag, m_motion, m_linear_motion, true);
    m_list->append(region);
    region->reserve_faces(n);
    // Leaves are visited in node order, the order in which encode_subtree writes its zero bytes,
    // so the k-th zero belongs to the k-th face.
    for (uint32_t i = p; i < end; ++i) {
        const BVH::Bvh_t<3>::Node& node = m_bvh.nodes[i];
        if (node.is_leaf())
            for (uint32_t k = 0; k < node.count; ++k)
                region->add_face(face_reference(m_bvh.items[node.first_item + k]));
    }
    return end;
}

void Region_builder::encode_subtree(uint32_t first, uint32_t end, std::vector<uint8_t>* bytes, uint32_t* faces) const
{
    // An entry is a node number, or FACE for one face.
    const uint32_t FACE = 0xFFFFFFFFu;
    // Each byte is a number of children, 0 for a face, parents before children. A root over a leaf
    // of two faces and an inner node with two such leaves gives 4 0 0 2 0 0 2 0 0 and 6 faces. end
    // only sizes the buffer.
    bytes->clear();
    bytes->reserve(2 * size_t(end - first));
    *faces = 0;
    std::vector<uint32_t> stack{first};
    std::vector<uint32_t> children;
    // Children of an inner node in order (the first follows it, each next one the previous
    // one's subtree).
    auto children_of = [this, &children](uint32_t i) {
        children.clear();
        uint32_t c = i + 1;
        for (uint32_t k = 0; k < m_bvh.nodes[i].count && c < m_bvh.node_count; ++k) {
            children.push_back(c);
            c += std::max<uint32_t>(m_bvh.nodes[c].skip, 1);
        }
    };
    while (!stack.empty()) {
        const uint32_t e = stack.back();
        stack.pop_back();
        bytes->push_back(0);
        const size_t at = bytes->size() - 1;
        if (e == FACE) {
            ++*faces;
            continue;
        }
        const BVH::Bvh_t<3>::Node& node = m_bvh.nodes[e];
        if (node.is_leaf()) {
            (*bytes)[at] = uint8_t(node.count);
            stack.insert(stack.end(), node.count, FACE);
            continue;
        }
        // Two levels become one: the node's children are its children's children, a leaf
        // child standing for its faces. Pushed last first, so that the first comes out first.
        children_of(e);
        // A copy, because children_of(*c) below overwrites the shared buffer.
        const std::vector<uint32_t> mine = children;
        uint32_t count = 0;
        for (auto c = mine.rbegin(); c != mine.rend(); ++c) {
            const BVH::Bvh_t<3>::Node& child = m_bvh.nodes[*c];
            // Faces of a leaf child or children of an inner one; with at most two of either per
            // node the byte stays within the 4 that is_valid_encoding accepts.
            count += child.count;
            if (child.is_leaf()) {
                stack.insert(stack.end(), child.count, FACE);
            } else {
                children_of(*c);
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
        (*bytes)[at] = uint8_t(count);
    }
}

} // namespace TRIQREG
} // namespace QV
