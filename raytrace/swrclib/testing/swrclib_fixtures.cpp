/*
 * Holds a small scene of triangle soups behind BSP trees and a BVH, and answers what a scene
 * intersector asks about the meshes it hits. Callers add statics and placements first; build()
 * then derives the mesh records, a world-space triangle list and the acceleration structures, and
 * sources() hands out pointers to them. Leaf numbers tie these together: those below the static
 * count name static objects, and those after it name placements, which share one set of
 * object-space meshes. The hit queries and the exact distance decode the same numbers, so a test
 * can compare a hit with independent arithmetic.
 */
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include <cmath>
#include <set>

namespace QV {
namespace SWRCLIB {
namespace TESTING {

// Gauss-Jordan elimination on the 4x8 array [m | identity]: row steps that turn the left half into
// the identity turn the right half into the inverse. The matrix must be invertible, since a
// singular one leads to a division by zero and is not reported.
Matrix4d inverse(const Matrix4d& m)
{
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            a[i][j] = j < 4 ? m(i, j) : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        // The row with the largest entry in this column becomes the pivot, because the diagonal
        // may hold zero in an invertible matrix, as with a quarter turn about z.
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        for (int j = 0; j < 8; ++j)
            std::swap(a[c][j], a[p][j]);
        // Copied first, because the loop overwrites a[c][c] with 1 on the way and the entries
        // after it still need the old divisor.
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // Copied for the same reason: the loop sets a[r][c] to zero before it reaches the
                // later columns.
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    Matrix4d out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out(i, j) = a[i][j + 4];
    return out;
}

Matrix4d translation(double x, double y, double z)
{
    // Points are row vectors multiplied from the left, so the offset sits in the last row;
    // exact_distance() reads it there too.
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

Matrix4d rotation_z(double angle, double scale)
{
    // With an angle of pi/2 and a scale of 2, the point (1, 0, 0) goes to (0, 2, 0). The scale
    // also applies to z, so it is uniform.
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = scale * std::cos(angle);
    m(0, 1) = scale * std::sin(angle);
    m(1, 0) = -scale * std::sin(angle);
    m(1, 1) = scale * std::cos(angle);
    m(2, 2) = scale;
    return m;
}

void Soup_world::add_static(const std::vector<Soup>& regions, const Matrix4d& to_world)
{
    BSP::TESTING::Mesh_object object;
    object.regions = regions;
    object.to_world = to_world;
    object.has_matrix = true;
    // The position in this list is the object's leaf number, so the statics have to be added
    // before build() appends the placed object.
    m_geometry.objects.push_back(object);
    ++m_statics;
}

Soup_world::Mesh_data* Soup_world::mesh(std::uint64_t leaf, std::uint64_t region)
{
    // Placements share the mesh record that follows the statics. With two statics, leaves 0 and 1
    // have their own records, and leaves 2, 3 and 4 use record 2.
    const std::uint64_t object = leaf < m_statics ? leaf : m_statics;
    if (leaf >= m_statics + m_placements.size() || object >= m_meshes.size() ||
        region >= m_meshes[object].size())
        return nullptr;
    return &m_meshes[object][region];
}

Region_extras& Soup_world::extras(std::uint64_t leaf, std::uint64_t region)
{
    // Mesh records exist only after build(), so the scene must be complete by the first call. The
    // leaf and region must exist. A change made through one placement shows in the others, as they
    // share the record.
    if (m_meshes.empty())
        build();
    return mesh(leaf, region)->extras;
}

void Soup_world::build()
{
    if (!m_meshes.empty())
        return;
    // Appended after the statics, so its index is m_statics, which mesh() and the object master
    // below rely on. It gets no matrix, because its instances bring their own.
    if (!m_placed_regions.empty()) {
        BSP::TESTING::Mesh_object placed;
        placed.regions = m_placed_regions;
        m_geometry.objects.push_back(placed);
    }
    // Placements are leaves of their own beyond the objects; they carry every flag.
    m_geometry.other_leaf_flags = 0xFFFFFFFFu;
    for (const BSP::TESTING::Mesh_object& o : m_geometry.objects) {
        std::vector<Mesh_data> regions;
        for (const Soup& s : o.regions) {
            Mesh_data d;
            d.positions = s;
            for (std::uint32_t i = 0; i < s.size(); ++i)
                d.corners.push_back(i);
            regions.push_back(d);
        }
        m_meshes.push_back(regions);
    }
    // World triangles are laid out in leaf order, so m_first has one entry per leaf, while
    // m_meshes has one per object.
    m_world.clear();
    m_first.clear();
    for (std::size_t o = 0; o < m_statics; ++o) {
        std::vector<std::size_t> first;
        for (const Soup& s : m_geometry.objects[o].regions) {
            // Three points make a triangle: after a first region of two triangles, the next region
            // starts at world triangle 2.
            first.push_back(m_world.size() / 3);
            for (const Vector3f& p : s)
                m_world.push_back(BSP::transform_point(m_geometry.objects[o].to_world, p));
        }
        m_first.push_back(first);
    }
    for (const Matrix4d& m : m_placements) {
        std::vector<std::size_t> first;
        for (const Soup& s : m_placed_regions) {
            first.push_back(m_world.size() / 3);
            for (const Vector3f& p : s)
                m_world.push_back(BSP::transform_point(m, p));
        }
        m_first.push_back(first);
    }

    m_jobs.reset(new BSP::TESTING::Immediate_jobs(m_geometry));
    BSP::Master_bsp::Arguments top;
    top.name = "Master.TopLevel";
    std::vector<std::uint64_t> statics;
    for (std::uint64_t o = 0; o < m_statics; ++o)
        statics.push_back(o);
    // Without statics m_top stays null, and sources() passes that null on.
    if (m_statics > 0)
        m_top.reset(new BSP::Master_bsp(m_geometry, top, statics, m_jobs.get()));
    if (!m_placed_regions.empty() && !m_placements.empty()) {
        BSP::Master_bsp::Arguments object;
        object.name = "Master.Object";
        object.category = 1;
        m_object_master.reset(new BSP::Master_bsp(m_geometry, object, {m_statics}, m_jobs.get()));
        m_masters.master = m_object_master.get();
        std::vector<BSP::Bsp_instance> instances;
        for (std::size_t k = 0; k < m_placements.size(); ++k) {
            BSP::Bsp_instance i;
            // Hits on the instance carry this number. With two statics, the third placement (k =
            // 2) is leaf 4.
            i.leaf_index = m_statics + k;
            i.world_to_instance = inverse(m_placements[k]);
            // Bounds the transformed vertices rather than the transformed object box, which would
            // be looser under rotation.
            BSP::Bbox3f box = BSP::empty_box();
            for (const Soup& s : m_placed_regions)
                for (const Vector3f& p : s)
                    box.insert(BSP::transform_point(m_placements[k], p));
            // A flat soup, such as one triangle in an axis plane, would otherwise have a box with
            // no thickness.
            BSP::enlarge_box(&box, 1e-5f);
            i.bbox = box;
            // Must agree with Masters::get_master_bsp(), which returns the object's tree for tag 1
            // and null for other tags.
            i.master_bsp = DB::Tag(1);
            instances.push_back(i);
        }
        m_bvh.reset(new BSP::Master_bvh("Master.Instances", instances));
    }
}

Intersector_sources Soup_world::sources()
{
    build();
    // The pointers refer to members of this world, so it must outlive their use and stay where it
    // is.
    Intersector_sources s;
    s.geometry = &m_geometry;
    s.trees = m_jobs.get();
    s.masters = &m_masters;
    s.hits = this;
    s.top_level = m_top.get();
    s.instances = m_bvh.get();
    return s;
}

std::size_t Soup_world::world_triangle(const BSP::Bsp_hit& hit) const
{
    // An unknown leaf or region gives the largest index value, which cannot pass for a triangle of
    // the world. The triangle number itself is not checked.
    if (hit.leaf_index >= m_first.size() || hit.region_index >= m_first[hit.leaf_index].size())
        return ~std::size_t(0);
    return m_first[hit.leaf_index][hit.region_index] + hit.triangle_index;
}

double Soup_world::exact_distance(const Ray_data& ray, const BSP::Bsp_hit& hit) const
{
    const std::uint64_t leaf = hit.leaf_index;
    const Soup* soup = nullptr;
    Matrix4d m;
    if (leaf < m_statics && hit.region_index < m_geometry.objects[leaf].regions.size()) {
        soup = &m_geometry.objects[leaf].regions[hit.region_index];
        m = m_geometry.objects[leaf].to_world;
    } else if (leaf >= m_statics && leaf - m_statics < m_placements.size() &&
               hit.region_index < m_placed_regions.size()) {
        soup = &m_placed_regions[hit.region_index];
        m = m_placements[leaf - m_statics];
    }
    // The last corner has to exist: triangle 1 needs index 5, hence a soup of at least six points.
    if (!soup || 3 * hit.triangle_index + 2 >= soup->size())
        return std::nan("");
    double v[3][3];
    for (int k = 0; k < 3; ++k) {
        const Vector3f& p = (*soup)[3 * hit.triangle_index + k];
        for (int j = 0; j < 3; ++j)
            v[k][j] = double(p.x) * m(0, j) + double(p.y) * m(1, j) + double(p.z) * m(2, j) + m(3, j);
    }
    double e1[3], e2[3];
    for (int j = 0; j < 3; ++j) {
        e1[j] = v[1][j] - v[0][j];
        e2[j] = v[2][j] - v[0][j];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    // Solves (origin + t * direction - v0) . n = 0 for t. The length of n cancels, so it is not
    // normalised; a ray parallel to the plane makes the divisor zero.
    double num = 0, den = 0;
    for (int j = 0; j < 3; ++j) {
        num += (v[0][j] - ray.ray.origin[j]) * n[j];
        den += ray.ray.direction[j] * n[j];
    }
    return num / den;
}

bool Soup_world::get_hit_mesh(std::uint64_t, std::uint64_t leaf, std::uint64_t region, Hit_mesh* out)
{
    Mesh_data* d = mesh(leaf, region);
    if (!d)
        return false;
    // Corner indices set through extras() replace the plain 0, 1, 2, ... order.
    const std::vector<std::uint32_t>& corners = d->extras.corners.empty() ? d->corners : d->extras.corners;
    *out = Hit_mesh();
    // The record borrows these arrays, so changing the extras' vectors afterwards can leave it
    // with stale pointers.
    out->positions = d->positions.data();
    out->position_count = d->positions.size();
    out->corners = corners.data();
    out->corner_count = corners.size();
    out->normals = d->extras.normals.data();
    out->normal_count = d->extras.normals.size();
    // The two run lists may differ in length, so the shorter one counts. Runs that fail the check
    // are left out, and the fields keep the values of a fresh Hit_mesh.
    const std::size_t runs = std::min(d->extras.run_ends.size(), d->extras.run_materials.size());
    if (material_runs_valid(d->extras.run_ends.data(), runs)) {
        out->material_run_ends = d->extras.run_ends.data();
        out->material_run_indices = d->extras.run_materials.data();
        out->material_runs = runs;
    }
    out->region_material = d->extras.region_material;
    const Matrix4d m = leaf < m_statics ? m_geometry.objects[leaf].to_world : m_placements[leaf - m_statics];
    out->object_to_world = m;
    out->world_to_object = inverse(m);
    // A static has no instance transform, so its local space is world space; for a placement it is
    // the object's own space.
    out->world_to_local = leaf < m_statics ? Matrix4d::identity() : out->world_to_object;
    return true;
}

bool Soup_world::get_corner_texture(std::uint64_t, std::uint64_t leaf, std::uint64_t region,
                                    std::uint64_t triangle, unsigned s, Vector4f out[3])
{
    Mesh_data* d = mesh(leaf, region);
    if (!d)
        return false;
    const auto found = d->extras.textures.find(s);
    // A texture space with zero components counts as missing.
    if (found == d->extras.textures.end() || found->second.first == 0)
        return false;
    const unsigned n = found->second.first;
    const std::vector<float>& values = found->second.second;
    for (int k = 0; k < 3; ++k) {
        const std::size_t v = d->corners[3 * triangle + k];
        out[k] = Vector4f();
        // At most four components fit the result. With n = 2, vertex 3 reads values 6 and 7;
        // components without a value stay as Vector4f() leaves them.
        for (unsigned c = 0; c < std::min(n, 4u); ++c)
            if (v * n + c < values.size())
                out[k][c] = values[v * n + c];
    }
    return true;
}

bool Soup_world::get_corner_derivatives(std::uint64_t, std::uint64_t leaf, std::uint64_t region,
                                        std::uint64_t triangle, unsigned which, Vector3f out[3])
{
    Mesh_data* d = mesh(leaf, region);
    if (!d)
        return false;
    const std::vector<Vector3f>& values = which == 0 ? d->extras.du : d->extras.dv;
    for (int k = 0; k < 3; ++k) {
        const std::size_t v = d->corners[3 * triangle + k];
        // One corner without a derivative fails the whole triangle, and corners before it may
        // already be written to out. An empty list fails at the first corner.
        if (v >= values.size())
            return false;
        out[k] = values[v];
    }
    return true;
}

} // namespace TESTING
} // namespace SWRCLIB
} // namespace QV
