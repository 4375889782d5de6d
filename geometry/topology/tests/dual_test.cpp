// The dual graph: hand-made meshes whose adjacency is known, random meshes with every kind of
// defect against a pairwise matcher, the serialised form, the job and the attribute.
#include "geometry/topology/topology_dual.h"
#include "geometry/topology/topology_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace QV {
namespace TOPOLOGY {
namespace {

// Short name that keeps the expected word lists below readable.
const uint32_t N = NO_NEIGHBOUR;

// Builds a mesh in which only the indices matter; the vectors merely lie in a row on the x axis.
// Indices are not held against the vector count, and a tail too short for a whole face is dropped.
std::unique_ptr<SCENE::Object_triquad> make_mesh(const std::vector<uint32_t>& tris,
                                                  const std::vector<uint32_t>& quads,
                                                  uint32_t vectors)
{
    std::unique_ptr<SCENE::Object_triquad> mesh(new SCENE::Object_triquad);
    for (uint32_t i = 0; i < vectors; ++i)
        mesh->add_vector(SCENE::make_vector3(float(i), 0.0f, 0.0f));
    for (size_t i = 0; i + 2 < tris.size(); i += 3)
        mesh->add_tri(SCENE::Tri{{tris[i], tris[i + 1], tris[i + 2]}});
    for (size_t i = 0; i + 3 < quads.size(); i += 4)
        mesh->add_quad(SCENE::Quad{{quads[i], quads[i + 1], quads[i + 2], quads[i + 3]}});
    return mesh;
}

// Keeps the dual, its counters and the return value of the build together for one mesh.
struct Built {
    Dual_triquad dual;
    Dual_counters counters;
    bool manifold = false;
};

// Takes the mesh as its base class Object_tri, yet quads are still found: meshes with quads come
// back with quad words. The check flag switches on the search for singular corners, and without it
// a bowtie passes as manifold.
Built build(const SCENE::Object_tri& mesh, bool check)
{
    Built out;
    SCENE::Access_object<SCENE::Object_tri> access(&mesh, nullptr);
    out.manifold = build_dual(&out.dual, access, check, &out.counters);
    return out;
}

// One row of the table. A triangle has four words, three neighbour codes and a packed word; a quad
// has five, four codes and a packed word. A code is twice the face number, plus 1 for a quad. The
// packed word holds two bits per edge, naming the neighbour's edge, and a triangle's corner flags
// start at bit 6.
struct Known_case {
    const char* name;
    std::vector<uint32_t> tris;
    std::vector<uint32_t> quads;
    bool check;
    std::vector<uint32_t> tri_words;
    std::vector<uint32_t> quad_words;
    Dual_counters counters;
    bool manifold;
};

Dual_counters counters(uint32_t open, uint32_t non_manifold, uint32_t collapsed,
                       uint32_t non_oriented, uint32_t singular)
{
    Dual_counters c;
    c.open_edges = open;
    c.non_manifold_edges = non_manifold;
    c.collapsed_edges = collapsed;
    c.non_oriented_edges = non_oriented;
    c.singular_corners = singular;
    return c;
}

TEST(Dual_graph, known_meshes_give_their_slots_and_counters)
{
    // In "shared edge", edge 1 of triangle 0 meets edge 0 of triangle 1. So slot 1 of triangle 0
    // holds 1 * 2 = 2 with packed bits 0 << 2, and slot 0 of triangle 1 holds code 0 with packed
    // bits 1. In "collapsed", 0->0 counts as collapsed and open, while 0->1 and 1->0 of the same
    // face count as one non-oriented pair, giving 3 open edges.
    const Known_case cases[] = {
        {"empty", {}, {}, true, {}, {}, counters(0, 0, 0, 0, 0), true},
        {"one triangle", {0, 1, 2}, {}, true, {N, N, N, 0}, {}, counters(3, 0, 0, 0, 0), true},
        {"shared edge", {0, 1, 2, 2, 1, 3}, {}, false,
         {N, 2, N, 0 << 2, 0, N, N, 1}, {}, counters(4, 0, 0, 0, 0), true},
        {"same direction", {0, 1, 2, 1, 2, 3}, {}, false,
         {N, N, N, 0, N, N, N, 0}, {}, counters(6, 0, 0, 1, 0), true},
        {"three on one edge", {0, 1, 2, 1, 0, 3, 1, 0, 4}, {}, false,
         {N, N, N, 0, N, N, N, 0, N, N, N, 0}, {}, counters(9, 1, 0, 0, 0), true},
        {"collapsed", {0, 0, 1}, {}, false, {N, N, N, 0}, {}, counters(3, 0, 1, 1, 0), true},
        // Triangle edge 1 (1->2) meets quad edge 3 (2->1).
        {"triangle beside quad", {0, 1, 2}, {1, 3, 4, 2}, false,
         {N, 1, N, 3u << 2}, {N, N, N, 0, 1u << 6}, counters(5, 0, 0, 0, 0), true},
        {"bowtie checked", {0, 1, 2, 0, 3, 4}, {}, true,
         {N, N, N, 1u << 6, N, N, N, 1u << 6}, {}, counters(6, 0, 0, 0, 2), false},
        {"bowtie unchecked", {0, 1, 2, 0, 3, 4}, {}, false,
         {N, N, N, 0, N, N, N, 0}, {}, counters(6, 0, 0, 0, 0), true},
    };
    for (const Known_case& c : cases) {
        // Names the row in each failure message, as all rows share the checks below.
        SCOPED_TRACE(c.name);
        auto mesh = make_mesh(c.tris, c.quads, 8);
        Built b = build(*mesh, c.check);
        EXPECT_EQ(b.dual.m_tri_dual, c.tri_words);
        EXPECT_EQ(b.dual.m_quad_dual, c.quad_words);
        EXPECT_EQ(b.counters.open_edges, c.counters.open_edges);
        EXPECT_EQ(b.counters.non_manifold_edges, c.counters.non_manifold_edges);
        EXPECT_EQ(b.counters.collapsed_edges, c.counters.collapsed_edges);
        EXPECT_EQ(b.counters.non_oriented_edges, c.counters.non_oriented_edges);
        EXPECT_EQ(b.counters.singular_corners, c.counters.singular_corners);
        EXPECT_EQ(b.manifold, c.manifold);
    }
}

TEST(Dual_graph, closed_tetrahedron_joins_every_edge_without_singular_corners)
{
    auto mesh = make_mesh({0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3}, {}, 4);
    Built b = build(*mesh, true);
    ASSERT_EQ(b.dual.m_tri_dual.size(), 16u);
    for (uint32_t t = 0; t < 4; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t code = b.dual.m_tri_dual[t * 4 + k];
            ASSERT_NE(code, N);
            // Dropping the low bit of the code leaves the face number; it is 0 here because the
            // mesh has no quads.
            const uint32_t other = code >> 1;
            // Two bits per edge name the neighbour's edge. Edge 0 of triangle 0 (0->2) meets edge
            // 0 of triangle 3 (2->0): the code is 6, so other is 3 and l is 0, and word 12 has to
            // hold 0.
            const uint32_t l = (b.dual.m_tri_dual[t * 4 + 3] >> (2 * k)) & 3;
            // The neighbour points back through the edge it names.
            EXPECT_EQ(b.dual.m_tri_dual[other * 4 + l], t * 2);
        }
        // The six low bits belong to the three edges. What lies above them would be corner flags,
        // and a closed tetrahedron has none.
        EXPECT_EQ(b.dual.m_tri_dual[t * 4 + 3] >> 6, 0u);
    }
    EXPECT_TRUE(b.manifold);
}

TEST(Dual_graph, fan_of_triangles_and_quads_is_walked_in_full)
{
    // Around vertex 0: triangle 0, quad 0, triangle 1, quad 1, closing the fan.
    auto mesh = make_mesh({0, 1, 2, 0, 4, 6}, {0, 2, 3, 4, 0, 6, 7, 1}, 8);
    Built b = build(*mesh, true);
    SCENE::Access_object<SCENE::Object_tri> access(mesh.get(), nullptr);
    Dual_triquad dual;
    Dualizer dualizer(&dual, access, true);
    // The same fan is counted once from triangle 0 and once from quad 1. Both must give 4, so the
    // walk may not depend on the kind of face it starts from.
    EXPECT_EQ(dualizer.get_vertex_valence(false, 0, 0), 4u);
    EXPECT_EQ(dualizer.get_vertex_valence(true, 1, 0), 4u);
    // Vertex 2 lies on an open rim: triangle 0 and quad 0.
    EXPECT_EQ(dualizer.get_vertex_valence(false, 0, 2), 2u);
    EXPECT_TRUE(b.manifold);
}

TEST(Dual_graph, statistics_lines_name_each_defect_that_occurred)
{
    // The capture has to exist before the build, as the lines are written while the dual is built.
    LOG::TESTING::Log_capture log(0xFFF);
    // Triangles 0 and 1 both run 1->2, which is one non-oriented edge. The face 4 4 5 adds a
    // collapsed edge and, with 4->5 and 5->4 inside one face, the second non-oriented one.
    auto mesh = make_mesh({0, 1, 2, 1, 2, 3, 4, 4, 5}, {}, 6);
    build(*mesh, false);
    const std::string text = log.all_text();
    EXPECT_NE(text.find("dual      :  tris/quads         ... 3/0 in "), std::string::npos);
    EXPECT_NE(text.find("             non oriented edges ... 2"), std::string::npos);
    EXPECT_NE(text.find("             collapsed edges    ... 1"), std::string::npos);
    // A defect that did not occur gets no line, rather than one with a zero.
    EXPECT_EQ(text.find("non 2-mn"), std::string::npos);
}

TEST(Dual_graph, corners_beyond_the_vectors_are_not_counted_as_singular)
{
    auto mesh = make_mesh({0, 1, 2, 2, 1, 900}, {}, 3);
    Built b = build(*mesh, true);
    // Joining goes by index alone, so the shared edge 1-2 is still found: triangle 1 has code 2.
    // Index 900, past the three vectors, must neither spoil that nor make the mesh non-manifold.
    EXPECT_EQ(b.dual.m_tri_dual[1], 2u);
    EXPECT_TRUE(b.manifold);
}

// A reference that looks at every pair of face edges: slots and counters by the rules of the
// dual graph, without sorting.
struct Reference {
    std::vector<uint32_t> tri_words, quad_words;
    Dual_counters counters;
};

Reference pairwise(const SCENE::Object_triquad& mesh)
{
    // One directed face edge from a to b, with the code of its face and its number k within that
    // face.
    struct Half {
        uint32_t a, b, code, k;
        bool quad;
    };
    std::vector<Half> halves;
    const auto& tris = mesh.get_corners();
    const auto& quads = mesh.get_quad_corners();
    for (uint32_t f = 0; f < tris.size() / 3; ++f)
        for (uint32_t k = 0; k < 3; ++k)
            halves.push_back({tris[f * 3 + k], tris[f * 3 + (k + 1) % 3], f * 2, k, false});
    for (uint32_t f = 0; f < quads.size() / 4; ++f)
        for (uint32_t k = 0; k < 4; ++k)
            halves.push_back({quads[f * 4 + k], quads[f * 4 + (k + 1) % 4], f * 2 + 1, k, true});
    Reference r;
    // Zeros suit the packed words, which are only ever or-ed into. The neighbour slots are all
    // overwritten, since each half edge is handled exactly once.
    r.tri_words.assign(tris.size() / 3 * 4, 0);
    r.quad_words.assign(quads.size() / 4 * 5, 0);
    auto slot = [&](const Half& h) -> uint32_t& {
        return h.quad ? r.quad_words[(h.code >> 1) * 5 + h.k] : r.tri_words[(h.code >> 1) * 4 + h.k];
    };
    auto packed = [&](const Half& h) -> uint32_t& {
        return h.quad ? r.quad_words[(h.code >> 1) * 5 + 4] : r.tri_words[(h.code >> 1) * 4 + 3];
    };
    std::vector<bool> done(halves.size(), false);
    for (size_t i = 0; i < halves.size(); ++i) {
        if (done[i])
            continue;
        const Half& h = halves[i];
        // A collapsed edge is open as well, and it is settled here so that it cannot pair with
        // another one at the same vertex.
        if (h.a == h.b) {
            slot(h) = N;
            done[i] = true;
            ++r.counters.collapsed_edges;
            ++r.counters.open_edges;
            continue;
        }
        // Gathers the edges with the same two ends in either direction, h itself first. Starting
        // at i is enough: an earlier edge with these ends would already have marked this one as
        // done.
        std::vector<size_t> same;
        for (size_t j = i; j < halves.size(); ++j)
            if (std::min(halves[j].a, halves[j].b) == std::min(h.a, h.b) &&
                std::max(halves[j].a, halves[j].b) == std::max(h.a, h.b) &&
                halves[j].a != halves[j].b)
                same.push_back(j);
        for (size_t j : same)
            done[j] = true;
        if (same.size() == 2) {
            const Half& g = halves[same[1]];
            // Both edges have the same two ends, so comparing end with start tells their
            // directions: 1->2 gives true and 2->1 false, which differ and may be joined.
            const bool opposite = (h.b >= h.a) != (g.b >= g.a);
            // Equal codes mean that a face meets itself, as in 4 4 5. Such a pair is left open
            // even though its directions are opposite.
            if (h.code != g.code && opposite) {
                slot(h) = g.code;
                slot(g) = h.code;
                // For triangle edge 1 against quad edge 3, the triangle gets 3 << 2 = 12 and the
                // quad 1 << 6 = 64. Or-ing keeps the bits of edges joined earlier.
                packed(h) |= g.k << (2 * h.k);
                packed(g) |= h.k << (2 * g.k);
            } else {
                slot(h) = slot(g) = N;
                ++r.counters.non_oriented_edges;
                r.counters.open_edges += 2;
            }
        } else {
            for (size_t j : same)
                slot(halves[j]) = N;
            // A lone edge ends here too and adds 1. With three or more, all of them stay open but
            // count as a single non-manifold edge.
            r.counters.open_edges += uint32_t(same.size());
            if (same.size() >= 3)
                ++r.counters.non_manifold_edges;
        }
    }
    return r;
}

TEST(Dual_graph, random_defective_meshes_match_the_pairwise_reference)
{
    // A fixed seed repeats the same meshes on each run, so a failing round can be found again by
    // its number.
    std::mt19937 random(74);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // With only 4 to 15 vertices for up to 29 random triangles and 11 quads, repeated indices
        // and edges with many faces are common.
        const uint32_t vertices = 4 + random() % 12;
        std::vector<uint32_t> tris, quads;
        const uint32_t ntri = random() % 30, nquad = random() % 12;
        for (uint32_t i = 0; i < ntri * 3; ++i)
            tris.push_back(random() % vertices);
        for (uint32_t i = 0; i < nquad * 4; ++i)
            quads.push_back(random() % vertices);
        // Flipped copies of some faces, so that properly joined pairs occur as well.
        for (uint32_t i = 0; i + 2 < tris.size() && i < 15; i += 3)
            if (random() % 2) {
                // Swapping the first two corners turns the edge a->b into b->a, the direction a
                // proper join needs. The third corner is random, so the copy is usually another
                // face.
                tris.push_back(tris[i + 1]);
                tris.push_back(tris[i]);
                tris.push_back(random() % vertices);
            }
        auto mesh = make_mesh(tris, quads, vertices);
        // Built without the corner check, because the reference sets no corner flags and the
        // packed words would differ.
        Built b = build(*mesh, false);
        Reference r = pairwise(*mesh);
        EXPECT_EQ(b.dual.m_tri_dual, r.tri_words);
        EXPECT_EQ(b.dual.m_quad_dual, r.quad_words);
        EXPECT_EQ(b.counters.open_edges, r.counters.open_edges);
        EXPECT_EQ(b.counters.non_manifold_edges, r.counters.non_manifold_edges);
        EXPECT_EQ(b.counters.collapsed_edges, r.counters.collapsed_edges);
        EXPECT_EQ(b.counters.non_oriented_edges, r.counters.non_oriented_edges);
        // Detection never hangs or reads out of range on such meshes.
        build(*mesh, true);
    }
}

std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    // Copies the bytes out, as the serializer and its buffer end with this function.
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Dual_graph, elements_have_counted_big_endian_word_lists)
{
    Dual_triquad dual;
    dual.m_tri_dual = {N, 2, N, 0};
    // A single word is no whole quad record of five. The lists are written word by word, so the
    // length need not fit the records.
    dual.m_quad_dual = {0x01020304u};
    const std::vector<uint8_t> expected = {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1,
                                           1, 2, 3, 4};
    const std::vector<uint8_t> bytes = bytes_of(dual);
    EXPECT_EQ(bytes, expected);

    std::unique_ptr<SERIAL::Deserialization_manager> manager(
        SERIAL::Deserialization_manager::create());
    SERIAL::Buffer_deserializer in(manager.get());
    in.reset(bytes.data(), bytes.size());
    Dual_triquad back;
    back.deserialize(&in);
    EXPECT_TRUE(in.is_valid());
    EXPECT_EQ(back.m_tri_dual, dual.m_tri_dual);
    EXPECT_EQ(back.m_quad_dual, dual.m_quad_dual);
    // Five words of 4 bytes make 20; the two counts in the stream are not part of it.
    EXPECT_EQ(back.get_size(), 20u);
}

TEST(Dual_graph, word_count_beyond_the_input_is_refused_before_allocation)
{
    // The count claims 0x7FFFFFFF words while only four bytes follow. It has to be held against
    // the remaining input before the list is sized, or the read would ask for about 8 GB.
    const std::vector<uint8_t> bytes = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
    std::unique_ptr<SERIAL::Deserialization_manager> manager(
        SERIAL::Deserialization_manager::create());
    LOG::TESTING::Log_capture log(0xFFF);
    SERIAL::Buffer_deserializer in(manager.get());
    in.reset(bytes.data(), bytes.size());
    Dual_tri back;
    back.deserialize(&in);
    EXPECT_FALSE(in.is_valid());
    EXPECT_TRUE(back.m_tri_dual.empty());
}

TEST(Dual_graph, job_writes_its_tag_and_flag_and_builds_the_right_element)
{
    Dual_graph_job* job = create_dual_job(nullptr, DB::Tag(0x1234), true);
    std::unique_ptr<Dual_graph_job> owned(job);
    EXPECT_TRUE(job->get_isshared());
    const std::vector<uint8_t> bytes = bytes_of(*job);
    // Fourteen bytes come before the job's own data, which takes five: the tag in four, high byte
    // first, and one for the flag.
    ASSERT_EQ(bytes.size(), 14u + 5u);
    EXPECT_EQ(bytes[1], 1); // shared
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()),
              (std::vector<uint8_t>{0, 0, 0x12, 0x34, 1}));

    DB::TESTING::Map_transaction transaction;
    // A triquad object without a single quad. It still has to give a Dual_triquad, so the object's
    // class decides and not its quad count.
    const DB::Tag tri = transaction.store(make_mesh({0, 1, 2}, {}, 3).release());
    SCENE::Object_tri* plain = new SCENE::Object_tri;
    for (int i = 0; i < 3; ++i)
        plain->add_vector(SCENE::make_vector3(0, 0, 0));
    plain->add_tri(SCENE::Tri{{0, 1, 2}});
    const DB::Tag plain_tag = transaction.store(plain);
    std::unique_ptr<DB::Element_base> q(Dual_graph_job(false, tri).execute(&transaction));
    ASSERT_TRUE(q);
    // The plus makes a temporary of the constant, so that the macro's reference parameters do not
    // bind to the class constant itself.
    EXPECT_EQ(q->get_class_id(), +Dual_triquad::CLASS_ID);
    std::unique_ptr<DB::Element_base> t(Dual_graph_job(false, plain_tag).execute(&transaction));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_class_id(), +Dual_tri::CLASS_ID);
    EXPECT_EQ(static_cast<Dual_tri*>(t.get())->m_tri_dual.size(), 4u);
    // With the transaction closed the job has to return null instead of an element.
    transaction.open = false;
    EXPECT_EQ(Dual_graph_job(false, tri).execute(&transaction), nullptr);
}

TEST(Dual_graph, attribute_holds_counts_then_both_record_lists)
{
    auto mesh = make_mesh({0, 1, 2}, {1, 3, 4, 2}, 5);
    // The raw pointer is kept for the checks below, while the attribute itself is handed to the
    // mesh.
    Dual_attr* attr = new Dual_attr;
    mesh->get_attributes().attach(ATTR::Attribute_ptr(attr));
    SCENE::Access_object<SCENE::Object> access(mesh.get(), nullptr);
    // Asking for the attribute through the access is what fills it; nothing here builds the dual
    // directly.
    access.get_attribute(SCENE::ATTR_OBJ_DUAL, false, true);
    ASSERT_TRUE(attr->has_values());
    // Two counts, then 4 words for the one triangle and 5 for the one quad, 11 in all.
    EXPECT_EQ(attr->get_listsize(), 2u + 4u + 5u);
    std::vector<uint32_t> tri, quad;
    attr->get_tri_dual(&tri);
    attr->get_quad_dual(&quad);
    EXPECT_EQ(tri, (std::vector<uint32_t>{N, 1, N, 3u << 2}));
    EXPECT_EQ(quad, (std::vector<uint32_t>{N, N, N, 0, 1u << 6}));
    // A copy starts without values, so it does not carry over a dual worked out for the first
    // mesh.
    std::unique_ptr<ATTR::Attribute> copy(attr->copy());
    EXPECT_FALSE(static_cast<Dual_attr*>(copy.get())->has_values());
}

TEST(Dual_graph, edge_count_counts_each_undirected_edge_once)
{
    // Edge 1-2 occurs in all three triangles and the third adds no new edge, leaving 0-1, 1-2,
    // 0-2, 1-3 and 2-3.
    auto mesh = make_mesh({0, 1, 2, 2, 1, 3, 0, 2, 1}, {}, 4);
    EXPECT_EQ(get_nedge(*mesh), 5u);
}

} // namespace
} // namespace TOPOLOGY
} // namespace QV
