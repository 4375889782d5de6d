/*
 * Turns the vectors of several triangle meshes into numbered clusters and computes one position
 * per cluster. The constructors bring the vectors into world space in m_points and let the
 * partitioner cut that array into cells. number_clusters then reads the cells, fills
 * m_cluster_index and returns the corners of each cluster. compute_cluster_representatives takes
 * that list and sets the positions, as a plain mean or by a small least squares solve that also
 * needs the m_bbox gathered during import.
 */
#include "geometry/weld/weld_eps_weld.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/weld/weld_lalg.h"

#include <cmath>

namespace QV {
namespace WELD {

namespace {

const unsigned int CELL_SIZE_THRESHOLD = 50;

typedef std::array<double, 3> Vec3d;

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return Vec3d{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double dot(const Vec3d& a, const Vec3d& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double length(const Vec3d& a)
{
    return std::sqrt(((a[0] * a[0] + 0) + a[1] * a[1]) + a[2] * a[2]);
}

Vec3d times(const double a[3][3], const Vec3d& x)
{
    Vec3d y{{0, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            y[r] += a[r][c] * x[c];
    return y;
}

bool is_finite(const SCENE::Vector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

// The partitioner gets the address of m_points while that vector is still empty, so weld() has to
// fill it before the build. The class declares m_points ahead of m_partitioner, so it is
// constructed first. The options are kept as a pointer and must outlive the welder.
Tolerance_welder::Tolerance_welder(const std::vector<GEOLIB::Welder_mesh_input>& inputs, float tolerance,
                                   const Attribute_weld_options& options)
    : m_inputs(inputs), m_partitioner(&m_points, 3, tolerance, CELL_SIZE_THRESHOLD), m_options(&options),
      m_tolerance(tolerance), m_bbox(SCENE::Bbox::empty())
{
    weld();
}

Tolerance_welder::Tolerance_welder(const SCENE::Access_object<SCENE::Object_tri>& mesh, float tolerance,
                                   const Attribute_weld_options& options)
    : m_inputs(1, GEOLIB::Welder_mesh_input(mesh)), m_partitioner(&m_points, 3, tolerance, CELL_SIZE_THRESHOLD),
      m_options(&options), m_tolerance(tolerance), m_bbox(SCENE::Bbox::empty())
{
    weld();
}

void Tolerance_welder::weld()
{
    import_vertices();
    m_partitioner.build_partition();
}

// Multiplies the point as a row vector with the 4 x 4 matrix, so elements 12 to 14 are the
// translation: with an identity matrix but m[12] = 5, x = 1 becomes 6. Sums are formed in double
// and narrowed at the end. Neither index is checked here.
SCENE::Vector3 Tolerance_welder::transformed(uint32_t input, uint32_t vector) const
{
    const GEOLIB::Welder_mesh_input& in = m_inputs[input];
    const SCENE::Vector3& p = in.m_mesh.get_vectors()[vector];
    const double* m = in.m_transform;
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
    const double w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // A w of 1 needs no division, and a w of 0 would divide by zero, so in both cases the
    // coordinates stay as they are.
    if (w != 0.0 && w != 1.0) {
        const double r = 1.0 / w;
        for (double& c : out)
            c *= r;
    }
    return SCENE::make_vector3(float(out[0]), float(out[1]), float(out[2]));
}

void Tolerance_welder::import_vertices()
{
    m_point_count = 0;
    m_triangle_count = 0;
    if (m_inputs.empty())
        return;
    m_bbox = SCENE::Bbox::empty();
    for (const GEOLIB::Welder_mesh_input& in : m_inputs) {
        m_point_count += in.get_vector_count();
        m_triangle_count += in.m_mesh.get_ptr() ? in.m_mesh->get_corner_count() / 3 : 0;
    }
    m_points.assign(m_point_count, Point{0, 0, 0, 0, 0});
    size_t at = 0;
    for (uint32_t i = 0; i < m_inputs.size(); ++i)
        for (uint32_t v = 0; v < m_inputs[i].get_vector_count(); ++v) {
            const SCENE::Vector3 p = transformed(i, v);
            // The point carries its input and vector number, because after partitioning its place
            // in the array no longer tells where it came from.
            m_points[at++] = Point{p.x, p.y, p.z, i, v};
            m_bbox.add(p);
        }
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_WELD, LOG::ILogger::GEO, "number of imported points = %d\n",
                           static_cast<int>(m_point_count));
}

std::vector<Merged_points> Tolerance_welder::number_clusters()
{
    m_cluster_index.assign(m_inputs.size(), std::vector<uint32_t>());
    for (uint32_t i = 0; i < m_inputs.size(); ++i)
        m_cluster_index[i].assign(m_inputs[i].get_vector_count(), 0);
    uint32_t number = 0;
    // Without points the partition's one cell is empty: it is no cluster.
    for (auto cell = m_partitioner.begin(); m_point_count && cell != m_partitioner.closing(); ++cell, ++number) {
        // A cell stores where its points begin, and the next cell's start is its end. With cells
        // starting at 0 and 3 and the closing one at 5, points 0 to 2 become cluster 0 and points
        // 3 and 4 become cluster 1.
        auto next = cell;
        ++next;
        for (size_t k = cell->first; k < next->first; ++k)
            m_cluster_index[m_points[k].input][m_points[k].vector] = number;
    }
    std::vector<Merged_points> clusters(number);
    // The cells go with this call; the next build would start over.
    m_partitioner.build_partition_empty();
    for (uint32_t i = 0; i < m_inputs.size(); ++i) {
        if (!m_inputs[i].m_mesh.get_ptr())
            continue;
        const std::vector<uint32_t>& corners = m_inputs[i].m_mesh->get_corners();
        const uint32_t vectors = m_inputs[i].get_vector_count();
        for (uint32_t t = 0; t < corners.size() / 3; ++t)
            for (uint8_t c = 0; c < 3; ++c) {
                const uint32_t v = corners[size_t(t) * 3 + c];
                // A corner naming no vector of its input belongs to no cluster.
                if (v < vectors)
                    clusters[m_cluster_index[i][v]].corners.push_back(Orig_vertex{i, t, c});
            }
    }
    return clusters;
}

// Checks the input, the mesh, the corner's position and the vector number in turn, and leaves
// *vector untouched on failure. get_corner() masks the dropped bit, so a dropped corner still
// finds its vector: byte 5 reads corner 1.
bool Tolerance_welder::corner_vector(const Orig_vertex& corner, uint32_t* vector) const
{
    if (corner.input >= m_inputs.size() || !m_inputs[corner.input].m_mesh.get_ptr())
        return false;
    const std::vector<uint32_t>& corners = m_inputs[corner.input].m_mesh->get_corners();
    const size_t k = size_t(corner.triangle) * 3 + corner.get_corner();
    if (k >= corners.size() || corners[k] >= m_inputs[corner.input].get_vector_count())
        return false;
    *vector = corners[k];
    return true;
}

void Tolerance_welder::compute_cluster_representatives(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox,
                                                       Representative_type type) const
{
    if (type != CENTROID && m_tolerance != 0.0f)
        compute_cluster_quadric(clusters, bbox);
    else
        compute_cluster_centroids(clusters, bbox);
}

// The mean runs over corners, not over distinct points, so a vector weighs more the more triangles
// use it: x = 0 used by three corners and x = 1 used by one give 0.25.
bool Tolerance_welder::centroid(const Merged_points& cluster, SCENE::Vector3* out) const
{
    float sum[3] = {0, 0, 0};
    uint32_t n = 0;
    for (const Orig_vertex& corner : cluster.corners) {
        uint32_t v;
        if (!corner_vector(corner, &v))
            continue;
        const SCENE::Vector3 p = transformed(corner.input, v);
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
        ++n;
    }
    if (n == 0)
        return false;
    *out = SCENE::make_vector3(sum[0] / float(n), sum[1] / float(n), sum[2] / float(n));
    return true;
}

void Tolerance_welder::compute_cluster_centroids(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox) const
{
    for (Merged_points& cluster : clusters) {
        SCENE::Vector3 p;
        if (centroid(cluster, &p)) {
            cluster.position = p;
            bbox.add(p);
        } else {
            cluster.position = SCENE::make_vector3(0, 0, 0);
        }
    }
}

// Works in a frame centred on the bounding box and scaled by its diagonal, so that the fixed
// epsilons below act alike in small and large scenes. Each usable triangle adds its plane,
// weighted by area, to the matrix a and the vector b. The point sought has the least weighted
// squared distance to those planes while lying on their average plane.
void Tolerance_welder::compute_cluster_quadric(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox) const
{
    const SCENE::Vector3 o = SCENE::make_vector3((m_bbox.min.x + m_bbox.max.x) * 0.5f,
                                                 (m_bbox.min.y + m_bbox.max.y) * 0.5f,
                                                 (m_bbox.min.z + m_bbox.max.z) * 0.5f);
    const SCENE::Vector3 e =
        SCENE::make_vector3(m_bbox.max.x - m_bbox.min.x, m_bbox.max.y - m_bbox.min.y, m_bbox.max.z - m_bbox.min.z);
    const float frame = std::sqrt(((e.x * e.x + 0.0f) + e.y * e.y) + e.z * e.z);
    const float s = 1.0f / frame;
    // Coincident points leave no frame to normalise in: every cluster takes its centroid.
    if (!std::isfinite(s) || !std::isfinite(frame) || !is_finite(o)) {
        compute_cluster_centroids(clusters, bbox);
        return;
    }
    // Half the tolerance, squared and in scaled units, to compare with a squared distance. A
    // tolerance of 0.2 and a diagonal of 10 give s = 0.1 and a limit of 0.0001, that is 0.01
    // scaled or 0.1 in world units.
    const float limit = m_tolerance * (m_tolerance * 0.25f) * s * s;
    const double epsilon = double(1e-6f);

    for (Merged_points& cluster : clusters) {
        double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        Vec3d b{{0, 0, 0}}, sum_n{{0, 0, 0}};
        double sum_d = 0;
        float centre[3] = {0, 0, 0};
        uint32_t m = 0;
        for (const Orig_vertex& corner : cluster.corners) {
            uint32_t own;
            if (!corner_vector(corner, &own))
                continue;
            const std::vector<uint32_t>& corners = m_inputs[corner.input].m_mesh->get_corners();
            const uint32_t vectors = m_inputs[corner.input].get_vector_count();
            Vec3d v[3];
            float vf[3][3];
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const uint32_t index = corners[size_t(corner.triangle) * 3 + k];
                if (index >= vectors) {
                    inside = false;
                    break;
                }
                const SCENE::Vector3 p = transformed(corner.input, index);
                vf[k][0] = s * (p.x - o.x);
                vf[k][1] = s * (p.y - o.y);
                vf[k][2] = s * (p.z - o.z);
                v[k] = Vec3d{{vf[k][0], vf[k][1], vf[k][2]}};
            }
            if (!inside)
                continue;
            // The cross product of two edges points along the normal, and its length is twice the
            // triangle's area, which supplies the weight used below.
            const Vec3d n = cross(Vec3d{{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]}},
                                  Vec3d{{v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]}});
            for (int k = 0; k < 3; ++k)
                sum_n[k] += n[k];
            sum_d += dot(n, v[0]);
            const double l = length(n);
            // The epsilon keeps a triangle of zero area from dividing by zero; its u is then zero
            // and it adds nothing to a and b.
            const Vec3d u{{n[0] / (l + epsilon), n[1] / (l + epsilon), n[2] / (l + epsilon)}};
            for (int r = 0; r < 3; ++r)
                for (int c = r; c < 3; ++c)
                    a[r][c] += l * u[r] * u[c];
            const double along = l * dot(u, v[0]);
            for (int k = 0; k < 3; ++k)
                b[k] += along * u[k];
            for (int k = 0; k < 3; ++k)
                centre[k] += vf[corner.get_corner()][k];
            ++m;
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < r; ++c)
                a[r][c] = a[c][r];
        const double normal_length = length(sum_n);

        bool solved = false;
        float q[3] = {0, 0, 0};
        // Up to four corners, or normals that cancel each other, skip the solve and leave the
        // cluster its mean.
        if (m > 4 && !(normal_length < 1e-16)) {
            const Vec3d nh{{sum_n[0] / normal_length, sum_n[1] / normal_length, sum_n[2] / normal_length}};
            const double d = sum_d / normal_length;
            const double ax = std::fabs(nh[0]), ay = std::fabs(nh[1]), az = std::fabs(nh[2]);
            // Picks the axis along which the normal is smallest, so that the cross product cannot
            // come close to zero: (0.1, 0.7, 0.7) picks x, and (0.9, 0.4, 0.17) picks z.
            int axis = ax > ay ? 1 : 0;
            if (az < std::min(ax, ay))
                axis = 2;
            Vec3d unit{{0, 0, 0}};
            unit[size_t(axis)] = 1;
            // t1 and t2 span the plane perpendicular to nh. Writing the point as y[0] * t1 + y[1]
            // * t2 + d * nh leaves two unknowns, and the fixed part d * nh moves to the right-hand
            // side in bp.
            const Vec3d t1 = cross(nh, unit);
            const Vec3d t2 = cross(nh, t1);
            const Vec3d at1 = times(a, t1), at2 = times(a, t2);
            LALG::Static_square_matrix2 h{{{{dot(t1, at1), dot(t2, at1)}}, {{dot(t2, at1), dot(t2, at2)}}}};
            const Vec3d an = times(a, nh);
            const Vec3d bp{{b[0] - d * an[0], b[1] - d * an[1], b[2] - d * an[2]}};
            const LALG::Static_vector2 r{{dot(t1, bp), dot(t2, bp)}};
            const LALG::LU_decomposition lu(h);
            if (lu.is_valid()) {
                LALG::Static_vector2 y{{0, 0}};
                lu.apply(r, y);
                for (int k = 0; k < 3; ++k)
                    q[k] = float(y[0] * t1[k] + y[1] * t2[k] + d * nh[k]);
                solved = true;
            }
        }
        // Without a usable corner centre stays 0, and the position becomes the centre of the
        // bounding box.
        if (m != 0)
            for (float& c : centre)
                c /= float(m);
        SCENE::Vector3 position =
            SCENE::make_vector3(frame * centre[0] + o.x, frame * centre[1] + o.y, frame * centre[2] + o.z);
        if (solved) {
            const float dx = q[0] - centre[0], dy = q[1] - centre[1], dz = q[2] - centre[2];
            const float distance = ((dx * dx + 0.0f) + dy * dy) + dz * dz;
            // A solution that is not a number counts as too far.
            if (distance <= limit) {
                const SCENE::Vector3 fitted =
                    SCENE::make_vector3(frame * q[0] + o.x, frame * q[1] + o.y, frame * q[2] + o.z);
                if (is_finite(fitted))
                    position = fitted;
            }
        }
        if (!is_finite(position)) {
            SCENE::Vector3 fallback;
            if (centroid(cluster, &fallback))
                position = fallback;
        }
        cluster.position = position;
        bbox.add(position);
    }
}

} // namespace WELD
} // namespace QV
