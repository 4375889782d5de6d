#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENVMAP_SAMPLER_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENVMAP_SAMPLER_H

// The environment as a latitude-longitude picture, importance sampled by the light it sends.
// Texel column x covers the azimuth u = (atan2(d.z, d.x) + pi) / 2pi in [x/W, (x+1)/W), row y
// the polar angle from -y in [pi y/H, pi (y+1)/H), carried as the area-preserving
// v = (1 - cos theta) / 2, so that a density uniform in (u, v) is uniform in solid angle.
//
// A "master" tree of two-way splits over the texels draws directions in proportion to
// luminance times solid angle. For shading points, one small "top-level" tree per region of
// normal directions reweights the upper levels of the master tree by how much of each part of
// the sky can face a normal of that region, and hands over to the master tree below them.

#include "softshader/runtime/brdf_types.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace SWRCLIGHT {

enum Envmap_tree_heuristic { HEURISTIC_MEDIAN = 0, HEURISTIC_COUNT = 1, HEURISTIC_ENTROPY = 2 };

// How a sampler covers its picture and how many trees it builds.
struct Envmap_params
{
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1; // negative x1, y1: the last column, row
    bool keep_colours = false;
    unsigned n_phi = 32, n_theta = 32;
    unsigned depth = 8;
    Envmap_tree_heuristic heuristic = HEURISTIC_ENTROPY;
};

class Envmap_sampler
{
public:
    struct Importance_node
    {
        double split;       // u for a split in x, v for a split in y
        double probability; // of taking the first child
        std::int32_t first; // bit 30: the node splits in y
        std::int32_t second;
    };

    // An inclusive texel rectangle.
    struct Bbox2i
    {
        std::int32_t x0, y0, x1, y1;
    };

    // A reference is a node index when non-negative; a leaf holds its texel in the low 31 bits
    // with bit 31 set; bit 31 alone is an empty subtree.
    static constexpr std::int32_t LEAF_BIT = std::int32_t(0x80000000u);
    static constexpr std::int32_t Y_SPLIT_BIT = 0x40000000;
    static constexpr std::int32_t EMPTY = LEAF_BIT;

    // rgba: width x height texels of four floats, row by row from the top (directions near
    // -y). A picture whose size does not match holds no texels, looks up black and samples
    // with density 0. Negative, infinite or not-a-number channels send no light.
    Envmap_sampler(unsigned width, unsigned height, std::vector<float> rgba, const Envmap_params& params = Envmap_params());

    // A direction drawn through the master tree from two numbers in [0, 1), with its density
    // per solid angle.
    SHADER::Vector sample(double* pdf, double xi1, double xi2) const;
    // The same through the top-level tree of the normal's region.
    SHADER::Vector sample_opt(double* pdf, const SHADER::Vector& normal, double xi1, double xi2) const;
    // As sample_opt, with colour = the chosen texel's colour over the density; black unless
    // the sampler keeps its colours.
    SHADER::Vector sample_and_eval(MATH::Vector4* colour, const SHADER::Vector& normal, double xi1, double xi2) const;
    SHADER::Vector sample_and_eval(MATH::Vector4* colour, double* pdf, const SHADER::Vector& normal, double xi1,
                                   double xi2) const;

    double density(const SHADER::Vector& direction) const;
    double density_opt(const SHADER::Vector& direction, const SHADER::Vector& normal) const;

    // The colour of the texel the direction falls in; black for a direction of no length or
    // not a number.
    MATH::Vector4 eval(const SHADER::Vector& direction) const;

    // The sum over the texels of luminance times solid angle.
    double get_total_power() const { return m_total_power; }
    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }
    unsigned get_n_phi() const { return m_n_phi; }
    unsigned get_n_theta() const { return m_n_theta; }
    unsigned get_depth() const { return m_depth; }
    std::int32_t get_master_root() const { return m_master_root; }
    std::int32_t get_top_level_root(unsigned i) const { return m_roots[i]; }
    // The top-level tree for a normal.
    unsigned region_of(const SHADER::Vector& normal) const;

    // The expected number of nodes a draw visits from the reference.
    double compute_expected_traversal_steps(std::int32_t reference) const;

    // Builds top-level tree i; the constructor runs them all.
    void execute_fragment(unsigned i);

private:
    struct Walk
    {
        double u, v, factor;
        std::int32_t texel;
    };
    bool in_rectangle() const { return m_nx > 0 && m_ny > 0; }
    std::size_t texel_count() const { return std::size_t(m_nx) * m_ny; }
    void build_master(const std::vector<double>& power);
    Walk warp(std::int32_t root, double xi1, double xi2) const;
    double density_from(std::int32_t root, const SHADER::Vector& direction) const;
    double subtree_power(std::int32_t reference) const;
    double corner_dot(const SHADER::Vector* region, const Bbox2i& box) const;
    std::int32_t build_tl(std::int32_t master, unsigned depth, const Bbox2i& box, const SHADER::Vector* region,
                          std::int32_t* next, double* power);

    unsigned m_width = 0, m_height = 0;
    std::vector<float> m_rgba;
    Bbox2i m_box{0, 0, -1, -1};
    unsigned m_nx = 0, m_ny = 0;
    double m_u_lo = 0, m_u_hi = 0, m_v_lo = 0, m_v_hi = 0;
    bool m_keep_colours = false;
    unsigned m_n_phi = 1, m_n_theta = 1, m_depth = 0;
    Envmap_tree_heuristic m_heuristic = HEURISTIC_ENTROPY;
    double m_total_power = 0;
    std::vector<Importance_node> m_nodes;
    std::size_t m_master_nodes = 0;
    std::int32_t m_master_root = EMPTY;
    std::vector<std::int32_t> m_roots;
    std::vector<double> m_inv_solid_angle;
    std::vector<MATH::Vector4> m_colours;
    // Build time only: the power under each master node and the texel powers, and the
    // directions of the texel corners.
    std::vector<double> m_node_power;
    std::vector<int> m_node_split;
    std::vector<double> m_texel_power;
    std::vector<SHADER::Vector> m_corners;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
