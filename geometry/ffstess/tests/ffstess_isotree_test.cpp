// The dist_ratio tessellation on iso trees: cell lookup, how patches are halved, the framed
// grid, and the meshes: no cracks between leaves of different depth, chords within the ratio,
// the range kept, and the normals of C1 copies on the side their triangles lie.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace QV {
namespace FFSTESS {
namespace {

GAPLIB::Approx_evaluator ratio(float t)
{
    SCENE::Approx a;
    a.method = SCENE::Approx::DIST_RATIO;
    a.const_u = t;
    return GAPLIB::Approx_evaluator(a);
}

const Bbox2d unit(Vector2d(0, 0), Vector2d(1, 1));

TEST(Iso_tree, find_iso_grid_and_find_iso_node)
{
    const std::vector<double> iso = {0, 0.25, 0.5, 1};
    const struct {
        double x;
        uint32_t i;
    } cases[] = {{-1, 0}, {0, 0}, {0.1, 0}, {0.25, 1}, {0.3, 1}, {0.5, 2}, {0.99, 2}, {1, 3}, {7, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(find_iso_grid(c.x, iso), c.i) << c.x;
    Iso_tree root, low, high;
    EXPECT_EQ(find_iso_node(&root, 0.5, 0.5), &root);
    EXPECT_EQ(find_iso_node(nullptr, 0.5, 0.5), nullptr);
    root.low = &low;
    root.high = &high;
    root.dir = 1;
    root.split = 0.5;
    EXPECT_EQ(find_iso_node(&root, 0.1, 0.5), &high) << "a point on the split line is the high child's";
    EXPECT_EQ(find_iso_node(&root, 0.1, 0.4999), &low);
}

TEST(Iso_tree, leaf_corners_are_shared_and_neighbours_vertices_join_the_fan)
{
    // One cell split at u = 0.5; its right half then split at v = 0.5, which puts a vertex on
    // the left half's right side.
    for (bool right_split : {false, true}) {
        SCOPED_TRACE(right_split);
        Ffstess_surf_subdiv sub;
        sub.iso[0] = sub.iso[1] = {0, 1};
        sub.discon[0] = sub.discon[1] = {false, false};
        Iso_tree* root = sub.take_node();
        sub.roots = {root};
        root->low = sub.take_node();
        root->high = sub.take_node();
        root->low->parent = root->high->parent = root;
        if (right_split) {
            Iso_tree* h = root->high;
            h->dir = 1;
            h->low = sub.take_node();
            h->high = sub.take_node();
            h->low->parent = h->high->parent = h;
        }
        sub.make_tree_parm();
        EXPECT_EQ(root->split, 0.5);
        Paged_mem<Grid_vert> verts;
        Paged_mem<FFSCURVE::Curve_point> points;
        std::vector<std::vector<Grid_vert*>> grid;
        make_grid_verts(sub, &grid, &verts, &points);
        make_tree_verts(sub, grid, &verts, &points);
        Grid_vert* d = grid[0][0]->link[0];
        ASSERT_NE(d, grid[1][0]);
        EXPECT_EQ(d->point->m_u, 0.5);
        EXPECT_EQ(d->point->m_v, 0.0);
        EXPECT_EQ(d->point->m_flags, 0x30u);
        EXPECT_EQ(d->link[0], grid[1][0]);
        EXPECT_EQ(root->low->corner, grid[0][0]);
        const Grid_vert* t = grid[0][1]->link[0];
        EXPECT_TRUE(d->link[1] == t || (right_split && d->link[1]->link[1] == t)) << "the split line runs up to the top";
        std::vector<Ffs_tri> tris;
        triangulate_leaf(&tris, root->low->corner, "test");
        EXPECT_EQ(tris.size(), right_split ? 3u : 2u) << "a fan from the neighbour's vertex";
        double area = 0;
        for (const Ffs_tri& f : tris) {
            const double twice = (f.p[1]->m_u - f.p[0]->m_u) * (f.p[2]->m_v - f.p[0]->m_v) -
                                 (f.p[1]->m_v - f.p[0]->m_v) * (f.p[2]->m_u - f.p[0]->m_u);
            EXPECT_GT(twice, 0);
            area += twice / 2;
        }
        EXPECT_DOUBLE_EQ(area, 0.5);
        std::vector<FFSCURVE::Curve_point*> used;
        uint32_t c1 = 0;
        set_vertex_indices(&points, &used, &c1);
        EXPECT_EQ(used.size(), right_split ? 5u : 4u);
        EXPECT_EQ(c1, 0u);
    }
}

// Leaves of the one real cell of a single-patch surface, with the largest depth per direction.
struct Leaves {
    size_t count = 0;
    int depth[2] = {0, 0};
};

Leaves leaves_of(Iso_tree* root)
{
    Leaves out;
    std::vector<std::pair<Iso_tree*, int>> stack = {{root, 0}};
    while (!stack.empty()) {
        Iso_tree* n = stack.back().first;
        stack.pop_back();
        if (n->leaf()) {
            ++out.count;
            for (int dir = 0; dir < 2; ++dir) {
                const double width = dir == 0 ? n->u_max - n->u_min : n->v_max - n->v_min;
                out.depth[dir] = std::max(out.depth[dir], int(std::lround(-std::log2(width))));
            }
            continue;
        }
        EXPECT_EQ(n->split, n->dir == 0 ? (n->u_min + n->u_max) / 2 : (n->v_min + n->v_max) / 2);
        EXPECT_EQ(n->low->parent, n);
        stack.push_back({n->low, 0});
        stack.push_back({n->high, 0});
    }
    return out;
}

TEST(Ffstess_iso_tree, patches_are_halved_until_their_rows_follow_their_chords)
{
    // Rows (0, 0), (1, 1), (2, 1), (3, 0) in (x, z) along u: inner points 1 from a chord of 3.
    auto arch = [](uint32_t i, uint32_t) { return i == 1 || i == 2 ? 1.0f / 3 : 0.0f; };
    struct Case {
        const char* name;
        std::unique_ptr<SCENE::Object_ffs> object;
        float t;
        size_t leaves;
        int depth_u, depth_v;
    } cases[] = {
        {"plane", TESTING::plane(1, 1), 0.001f, 1, 0, 0},
        {"arch, tight", TESTING::bicubic(1, 1, arch), 0.25f, 2, 1, 0},
        {"arch, tighter", TESTING::bicubic(1, 1, arch), 0.05f, 8, 3, 0},
        {"arch, loose", TESTING::bicubic(1, 1, arch), 0.4f, 1, 0, 0},
        {"no tolerance", TESTING::bicubic(1, 1, arch), 0.0f, 1, 0, 0},
        {"one point", TESTING::bicubic(1, 1, arch), 0.1f, 128 * 128, 7, 7},
    };
    for (auto& p : cases[5].object->edit_vectors())
        p = SCENE::make_vector3(0.5f, 0.5f, 0.5f);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri mesh;
        Ffs_adaptive_tessellator t(&mesh, *c.object, nullptr, 0, DB::Tag(), ratio(c.t), unit);
        Ffstess_adapt_impl& s = t.state();
        s.create_iso();
        s.adjust_face_range(false);
        s.build_iso_tree();
        // The frame: 4 x 4 isos, the patch's tree in cell (1, 1), eight distinct bare nodes around.
        ASSERT_EQ(s.m_iso.iso[0], (std::vector<double>{-1, 0, 1, 2}));
        ASSERT_EQ(s.m_iso.iso[1], (std::vector<double>{-1, 0, 1, 2}));
        std::set<Iso_tree*> frame;
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t j = 0; j < 3; ++j)
                if (i != 1 || j != 1) {
                    EXPECT_TRUE(s.m_iso.root(i, j)->leaf());
                    frame.insert(s.m_iso.root(i, j));
                }
        EXPECT_EQ(frame.size(), 8u);
        const Leaves l = leaves_of(s.m_iso.root(1, 1));
        EXPECT_EQ(l.count, c.leaves);
        EXPECT_EQ(l.depth[0], c.depth_u);
        EXPECT_EQ(l.depth[1], c.depth_v);
    }
}

// Edges by their two ends, vertices at one place (C1 copies, a seam, a pole; to 1e-6) taken as one, each with
// the number of triangles that use it; triangles collapsed to an edge are left out.
std::map<std::pair<uint32_t, uint32_t>, int> edge_uses(const SCENE::Object_tri& mesh)
{
    std::map<std::tuple<long, long, long>, uint32_t> first;
    std::vector<uint32_t> same;
    auto key = [](float x) { return std::lround(double(x) * 1e6); };
    for (const SCENE::Vector3& v : mesh.get_vectors())
        same.push_back(first.emplace(std::make_tuple(key(v.x), key(v.y), key(v.z)), uint32_t(same.size())).first->second);
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const std::vector<uint32_t>& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        const uint32_t v[3] = {same[c[t]], same[c[t + 1]], same[c[t + 2]]};
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
            continue; // collapsed at a pole
        for (int k = 0; k < 3; ++k)
            ++edges[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}];
    }
    return edges;
}

TEST(Ffstess_iso_tree, leaves_of_mixed_depth_meet_without_cracks_and_fill_the_range)
{
    // x = u and y = v everywhere, so the mesh's (x, y) is its parameter space. A bump in one
    // patch of a 3 x 2 net, a wave over all of them, and a plain net around a sharp fold.
    struct Case {
        const char* name;
        std::unique_ptr<SCENE::Object_ffs> object;
        Bbox2d range;
        float t;
    } cases[] = {
        {"bump", TESTING::bicubic(3, 2, [](uint32_t i, uint32_t j) { return i == 4 && j == 2 ? 0.6f : 0.0f; }),
         unit, 0.01f},
        {"wave", TESTING::bicubic(3, 2, [](uint32_t i, uint32_t j) { return 0.3f * std::sin(float(i * j)); }),
         unit, 0.02f},
        {"wave in a range", TESTING::bicubic(3, 2, [](uint32_t i, uint32_t j) { return 0.3f * std::sin(float(i * j)); }),
         Bbox2d(Vector2d(0.2, 0.1), Vector2d(0.7, 0.9)), 0.02f},
        {"fold", TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) { return i == 3 || j == 3 ? 0.4f : 0.0f; }),
         unit, 0.05f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri mesh;
        Ffs_adaptive_tessellator(&mesh, *c.object, nullptr, 0, DB::Tag(), ratio(c.t), c.range).run();
        ASSERT_GT(mesh.get_tri_count(), 8u);
        const std::vector<SCENE::Vector3>& p = mesh.get_vectors();
        // Every triangle counter-clockwise in (u, v); together they cover the range once.
        double area = 0;
        const std::vector<uint32_t>& corners = mesh.get_corners();
        for (size_t t = 0; t < corners.size(); t += 3) {
            const SCENE::Vector3 &a = p[corners[t]], &b = p[corners[t + 1]], &d = p[corners[t + 2]];
            const double twice = (double(b.x) - a.x) * (double(d.y) - a.y) - (double(b.y) - a.y) * (double(d.x) - a.x);
            EXPECT_GT(twice, 0) << "triangle " << t / 3;
            area += twice / 2;
        }
        const double w = c.range.max.x - c.range.min.x, h = c.range.max.y - c.range.min.y;
        EXPECT_NEAR(area, w * h, 1e-5);
        // An edge used once lies on the range's border; any T-junction would leave an inner
        // edge with one triangle.
        auto on_border = [&](const SCENE::Vector3& q) {
            return std::fabs(q.x - c.range.min.x) < 1e-6 || std::fabs(q.x - c.range.max.x) < 1e-6 ||
                   std::fabs(q.y - c.range.min.y) < 1e-6 || std::fabs(q.y - c.range.max.y) < 1e-6;
        };
        size_t border_edges = 0;
        for (const auto& e : edge_uses(mesh)) {
            ASSERT_LE(e.second, 2);
            if (e.second == 1) {
                const SCENE::Vector3 &a = p[e.first.first], &b = p[e.first.second];
                EXPECT_TRUE(on_border(a) && on_border(b) &&
                            (std::fabs(a.x - b.x) < 1e-6 || std::fabs(a.y - b.y) < 1e-6))
                    << "inner edge with one triangle: (" << a.x << ", " << a.y << ") (" << b.x << ", " << b.y << ")";
                ++border_edges;
            }
        }
        EXPECT_GE(border_edges, 4u);
    }
}

TEST(Ffstess_iso_tree, sphere_triangles_stay_within_the_ratio_of_the_surface)
{
    auto object = TESTING::sphere(1.0);
    for (float t : {0.05f, 0.01f}) {
        SCOPED_TRACE(t);
        SCENE::Object_tri mesh;
        Ffs_adaptive_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), ratio(t), unit).run();
        ASSERT_GT(mesh.get_tri_count(), 0u);
        const std::vector<SCENE::Vector3>& p = mesh.get_vectors();
        for (const auto& q : p)
            EXPECT_NEAR(std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z), 1.0, 1e-5);
        // Points on each triangle (its centre and edge middles) lie within t of its longest
        // edge from the sphere.
        const std::vector<uint32_t>& c = mesh.get_corners();
        for (size_t k = 0; k < c.size(); k += 3) {
            const SCENE::Vector3 v[3] = {p[c[k]], p[c[k + 1]], p[c[k + 2]]};
            double longest = 0;
            for (int e = 0; e < 3; ++e) {
                const SCENE::Vector3 &a = v[e], &b = v[(e + 1) % 3];
                longest = std::max(longest, std::sqrt(std::pow(double(a.x) - b.x, 2) + std::pow(double(a.y) - b.y, 2) +
                                                      std::pow(double(a.z) - b.z, 2)));
            }
            const double weights[4][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
            for (const auto& w : weights) {
                const double x = w[0] * v[0].x + w[1] * v[1].x + w[2] * v[2].x;
                const double y = w[0] * v[0].y + w[1] * v[1].y + w[2] * v[2].y;
                const double z = w[0] * v[0].z + w[1] * v[1].z + w[2] * v[2].z;
                EXPECT_LE(1 - std::sqrt(x * x + y * y + z * z), t * longest + 1e-6) << "triangle " << k / 3;
            }
        }
        // The sphere is closed but for its seam and poles: inner edges have two triangles.
        const std::vector<SCENE::Vector3>& q = mesh.get_vectors();
        for (const auto& e : edge_uses(mesh))
            ASSERT_LE(e.second, 2) << q[e.first.first].x << " " << q[e.first.first].y << " " << q[e.first.first].z
                                   << " / " << q[e.first.second].x << " " << q[e.first.second].y << " "
                                   << q[e.first.second].z;
    }
}

TEST(Ffstess_iso_tree, c1_copies_carry_the_normal_of_the_side_their_triangles_lie_on)
{
    // A tent kinked along u = 0.5 and v = 0.5: planar patches, so every corner normal of a
    // triangle is the triangle's own normal, also at the point where both kinks cross.
    auto object = TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) {
        return 0.1f * (3.0f - std::fabs(float(i) - 3.0f)) + 0.15f * (3.0f - std::fabs(float(j) - 3.0f));
    });
    SCENE::Object_tri mesh;
    Ffs_adaptive_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), ratio(0.01f), unit).run();
    ASSERT_GT(mesh.get_tri_count(), 0u);
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->get_listsize(), mesh.get_vector_count());
    EXPECT_GT(mesh.get_vector_count(), 9u) << "the kinks' points have copies";
    const float* n = reinterpret_cast<const float*>(a->get_values(0));
    const std::vector<SCENE::Vector3>& p = mesh.get_vectors();
    const std::vector<uint32_t>& c = mesh.get_corners();
    for (size_t t = 0; t < c.size(); t += 3) {
        const SCENE::Vector3 &a0 = p[c[t]], &a1 = p[c[t + 1]], &a2 = p[c[t + 2]];
        const double e1[3] = {a1.x - a0.x, a1.y - a0.y, a1.z - a0.z};
        const double e2[3] = {a2.x - a0.x, a2.y - a0.y, a2.z - a0.z};
        double f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (double& x : f)
            x /= len;
        for (int k = 0; k < 3; ++k) {
            const float* m = n + 3 * c[t + k];
            EXPECT_NEAR(m[0] * f[0] + m[1] * f[1] + m[2] * f[2], 1.0, 1e-4)
                << "triangle " << t / 3 << " corner at (" << p[c[t + k]].x << ", " << p[c[t + k]].y << ")";
        }
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV
