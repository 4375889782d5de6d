/*
 * Builds a binary tree over the texels of an environment picture and walks it to draw directions
 * and report their densities. The constructor measures the texel powers, build_master cuts the
 * rectangle into nodes, and execute_fragment then writes reweighted copies of the upper levels
 * into the same node array, pointing into the master tree below. Drawing goes through warp and
 * density queries through density_from; both multiply the same branch probabilities by the same
 * inverse solid angle, so the two walks must change together.
 */
#include "raytrace/swrclight/swrclight_envmap_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace SWRCLIGHT {

namespace {

const double PI = 3.141592653589793;
const double TWO_PI_D = 6.283185307179586;
// Caps a top-level tree at 2^12 - 1 = 4095 nodes, since each region reserves room for a full tree.
const unsigned MAX_TL_DEPTH = 12;

// log2 for the split costs: fast, and -127 for 0, so an empty side costs nothing.
float fast_log2(float x)
{
    // The float's bits over 2^23, less the exponent bias of 127, give the exponent plus a linear
    // fraction; the parabola below bends that fraction towards the true curve. For 1.5, e is 0.5
    // and the result 0.5 + 0.25 * 0.346607, about 0.587 against an exact 0.585.
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float e = float(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = e - std::floor(e);
    return e + (f - f * f) * 0.346607f;
}

// The v coordinate of the top of texel row y.
double row_v(double y, unsigned height) { return (1.0 - std::cos(PI * y / height)) / 2.0; }

// Inverse of the mapping in density_from. The azimuth there is shifted by pi, hence the minus
// signs: u = 0.25, v = 0.5 gives (0, 0, -1), whose atan2 of -pi/2 maps back to 0.25.
SHADER::Vector direction_of(double u, double v)
{
    const double y = 2.0 * v - 1.0;
    // The max keeps the root real should rounding carry y past 1.
    const double r = std::sqrt(std::max(0.0, 1.0 - y * y));
    return SHADER::Vector(float(-r * std::cos(TWO_PI_D * u)), float(y), float(-r * std::sin(TWO_PI_D * u)));
}

// The same convention from angles, with phi = 2 pi u and theta measured from -y, so that texel
// corners and normal regions share one frame with the drawn directions.
SHADER::Vector corner_direction(double phi, double theta)
{
    const double s = std::sin(theta);
    return SHADER::Vector(float(-s * std::cos(phi)), float(-std::cos(theta)), float(-s * std::sin(phi)));
}

bool is_leaf(std::int32_t r) { return r < 0; }
// Clears bits 31 and 30. Texel numbers stay below 2^30, so nothing of them is lost.
std::int32_t leaf_texel(std::int32_t r) { return r & 0x3fffffff; }

// Rectangle sums of a summed-area table with (nx + 1) columns; a sum below 0 (rounding) is 0.
struct Sat
{
    std::vector<double> t;
    std::size_t stride = 0;
    // Row 0 and column 0 of the table stay zero, which spares sum any special case at the edges.
    // For a single row of values 3, 4 the second table row becomes 0, 3, 7.
    void build(const std::vector<double>& values, unsigned nx, unsigned ny)
    {
        stride = std::size_t(nx) + 1;
        t.assign(stride * (std::size_t(ny) + 1), 0.0);
        for (unsigned y = 0; y < ny; ++y) {
            double row = 0;
            for (unsigned x = 0; x < nx; ++x) {
                row += values[std::size_t(y) * nx + x];
                t[(std::size_t(y) + 1) * stride + x + 1] = t[std::size_t(y) * stride + x + 1] + row;
            }
        }
    }
    // Over the inclusive local rectangle.
    double sum(int x0, int y0, int x1, int y1) const
    {
        // The strips above and to the left are taken off, and their overlap is put back. The
        // second texel of the row 3, 4 gives 7 - 0 - 3 + 0 = 4.
        const double s = t[(std::size_t(y1) + 1) * stride + x1 + 1] - t[std::size_t(y0) * stride + x1 + 1] -
                         t[(std::size_t(y1) + 1) * stride + x0] + t[std::size_t(y0) * stride + x0];
        return s > 0 ? s : 0;
    }
};

// Counts of lit texels, exact, so that a dark rectangle is known to be dark.
struct Count_sat
{
    std::vector<std::uint32_t> t;
    std::size_t stride = 0;
    void build(const std::vector<double>& values, unsigned nx, unsigned ny)
    {
        stride = std::size_t(nx) + 1;
        t.assign(stride * (std::size_t(ny) + 1), 0u);
        for (unsigned y = 0; y < ny; ++y) {
            std::uint32_t row = 0;
            for (unsigned x = 0; x < nx; ++x) {
                row += values[std::size_t(y) * nx + x] > 0 ? 1u : 0u;
                t[(std::size_t(y) + 1) * stride + x + 1] = t[std::size_t(y) * stride + x + 1] + row;
            }
        }
    }
    // The unsigned differences may wrap on the way, but the result is exact modulo 2^32 and the
    // count itself is below 2^30.
    std::uint32_t sum(int x0, int y0, int x1, int y1) const
    {
        return t[(std::size_t(y1) + 1) * stride + x1 + 1] - t[std::size_t(y0) * stride + x1 + 1] -
               t[(std::size_t(y1) + 1) * stride + x0] + t[std::size_t(y0) * stride + x0];
    }
};

// The first index in [lo, hi] for which lit(lo..index) holds, lit being monotone; hi + 1 for
// none.
template <typename F> int first_lit(int lo, int hi, F lit)
{
    // Bisection with b as the smallest index known to be lit, starting one past the end. For 0 to
    // 3 with light from 2 on, it tests 2, then 1, then returns 2.
    int a = lo, b = hi + 1;
    while (a < b) {
        const int m = a + (b - a) / 2;
        if (lit(m))
            b = m;
        else
            a = m + 1;
    }
    return a;
}

} // namespace

Envmap_sampler::Envmap_sampler(unsigned width, unsigned height, std::vector<float> rgba, const Envmap_params& params)
    : m_width(width), m_height(height), m_rgba(std::move(rgba)), m_keep_colours(params.keep_colours),
      m_heuristic(params.heuristic)
{
    // Texel and node numbers must stay below 2^30.
    const bool sized = m_width > 0 && m_height > 0 && m_width < 0x8000u && m_height < 0x8000u &&
                       m_rgba.size() == std::size_t(4) * m_width * m_height;
    // Without texels m_nx and m_ny stay 0, so the drawing and density calls return before they
    // touch the empty tables.
    if (!sized) {
        m_width = m_height = 0;
        m_rgba.clear();
        m_roots.assign(1, EMPTY);
        return;
    }
    const int last_x = int(m_width) - 1, last_y = int(m_height) - 1;
    m_box.x0 = std::max(0, std::min(params.x0, last_x));
    m_box.y0 = std::max(0, std::min(params.y0, last_y));
    m_box.x1 = params.x1 < 0 ? last_x : std::min(params.x1, last_x);
    m_box.y1 = params.y1 < 0 ? last_y : std::min(params.y1, last_y);
    // A reversed rectangle, such as x0 = 5 with x1 = 2, leaves nothing to draw, but the picture is
    // kept and eval still reads it.
    if (m_box.x1 < m_box.x0 || m_box.y1 < m_box.y0) {
        m_roots.assign(1, EMPTY);
        return;
    }
    m_nx = unsigned(m_box.x1 - m_box.x0 + 1);
    m_ny = unsigned(m_box.y1 - m_box.y0 + 1);
    // Bounds of the rectangle in the (u, v) square. warp starts from them and density_from gives 0
    // outside them.
    m_u_lo = double(m_box.x0) / m_width;
    m_u_hi = double(m_box.x1 + 1) / m_width;
    m_v_lo = row_v(m_box.y0, m_height);
    m_v_hi = row_v(m_box.y1 + 1, m_height);

    // Top-level trees need at least 16 texels each way. Otherwise there is a single region whose
    // root is the master root, and region_of comes out as 0 for every normal.
    const bool top_level = params.n_phi != 0 && params.n_theta != 0 && m_nx > 15 && m_ny > 15;
    m_n_phi = top_level ? params.n_phi : 1;
    m_n_theta = top_level ? params.n_theta : 1;
    m_depth = top_level ? std::min(params.depth, MAX_TL_DEPTH) : 0;

    const std::size_t n = texel_count();
    m_inv_solid_angle.resize(n);
    m_texel_power.resize(n);
    if (m_keep_colours)
        m_colours.resize(n);
    for (unsigned ly = 0; ly < m_ny; ++ly) {
        const unsigned y = m_box.y0 + ly;
        // Solid angle of a texel in row y: its share of the azimuth times the difference of the
        // cosines. With a 4 x 2 picture each texel gets 2 pi / 4 * 1 = pi / 2, and the eight add
        // up to 4 pi.
        const double omega =
            4.0 * PI / m_width * (std::cos(PI * y / m_height) - std::cos(PI * (y + 1.0) / m_height)) / 2.0;
        for (unsigned lx = 0; lx < m_nx; ++lx) {
            const std::size_t t = std::size_t(ly) * m_nx + lx;
            const float* c = &m_rgba[(std::size_t(y) * m_width + m_box.x0 + lx) * 4];
            if (m_keep_colours)
                m_colours[t] = MATH::Vector4(c[0], c[1], c[2], c[3]);
            // The brightest channel serves as luminance, so a saturated colour is not undervalued:
            // (0.2, 0.5, 0.1) counts as 0.5.
            float lum = std::max(c[0], std::max(c[1], c[2]));
            // Written as a negated comparison so that a value that is not a number also becomes 0.
            // One such value would otherwise spread through every later sum.
            if (!(lum > 0.0f) || !std::isfinite(lum))
                lum = 0.0f;
            // Holds the solid angle itself for now; the loop near the end of the constructor
            // inverts it.
            m_inv_solid_angle[t] = omega;
            m_texel_power[t] = double(lum) * omega;
            m_total_power += m_texel_power[t];
        }
    }

    // Needs the finished texel powers and m_total_power, which normalises the entropies.
    build_master(m_texel_power);

    const std::size_t tl_trees = std::size_t(m_n_phi) * m_n_theta;
    m_roots.assign(tl_trees, m_master_root);
    if (top_level) {
        // A binary tree cut at m_depth has at most 2^m_depth - 1 nodes, for example 255 at depth
        // 8. The array gets its final size here, before any tree is built, because build_tl holds
        // references into it while it recurses.
        const std::size_t block = (std::size_t(1) << m_depth) - 1;
        m_nodes.resize(m_master_nodes + tl_trees * block);
        // Corner directions of the whole picture, one more than the texels each way, computed once
        // and shared by all regions.
        m_corners.resize((std::size_t(m_width) + 1) * (m_height + 1));
        for (unsigned j = 0; j <= m_height; ++j)
            for (unsigned i = 0; i <= m_width; ++i)
                m_corners[std::size_t(j) * (m_width + 1) + i] =
                    corner_direction(TWO_PI_D * i / m_width, PI * j / m_height);
        // Each call writes only its own node block and its own root, so the order of the trees
        // does not matter.
        for (unsigned i = 0; i < tl_trees; ++i)
            execute_fragment(i);
        m_corners = std::vector<SHADER::Vector>();
    } else {
        m_nodes.resize(m_master_nodes);
    }
    // From here on the table holds what its name says, and warp and density_from can multiply by
    // it.
    for (double& s : m_inv_solid_angle)
        s = 1.0 / s;
    m_node_power = std::vector<double>();
    m_texel_power = std::vector<double>();
}

// Cuts the rectangle top down until single texels or dark boxes remain, then sums powers on the
// way back up to set the branch probabilities. Leaves its root in m_master_root, and in
// m_node_power and m_node_split what build_tl needs to reweight the upper levels.
void Envmap_sampler::build_master(const std::vector<double>& power)
{
    const std::size_t n = texel_count();
    // Every split makes one node, so a tree over n texels has at most n - 1.
    m_nodes.assign(n > 0 ? n - 1 : 0, Importance_node{0, 0, EMPTY, EMPTY});
    m_node_power.assign(m_nodes.size(), 0.0);
    m_node_split.assign(m_nodes.size(), 0);
    Sat sat_p, sat_e;
    Count_sat lit;
    lit.build(power, m_nx, m_ny);
    if (m_heuristic != HEURISTIC_MEDIAN)
        sat_p.build(power, m_nx, m_ny);
    if (m_heuristic == HEURISTIC_ENTROPY) {
        std::vector<double> entropy(n, 0.0);
        for (std::size_t t = 0; t < n; ++t) {
            // Share of the total power, whose term -p log2 p goes into the table: a texel with a
            // quarter of the light adds 0.5. A dark texel adds 0.
            const double p = m_total_power > 0 ? power[t] / m_total_power : 0.0;
            entropy[t] = p > 0 ? -p * fast_log2(float(p)) : 0.0;
        }
        sat_e.build(entropy, m_nx, m_ny);
    }

    // Boxes in local texel coordinates; an explicit stack keeps deep trees off the call stack.
    // A finished frame hands its reference and power to its parent frame, found by index
    // because the stack may move as it grows.
    const std::size_t NO_PARENT = std::size_t(-1);
    // A frame is seen twice. With split false its box is finished or cut in two; with split true
    // both children have reported into ref and power, and the node can be completed.
    struct Frame
    {
        Bbox2i box;
        std::size_t parent;
        int which; // 0 first child, 1 second
        std::int32_t node;
        bool split;
        std::int32_t ref[2];
        double power[2];
    };
    std::int32_t next_node = 0;
    double root_power = 0;
    std::vector<Frame> stack;
    stack.reserve(64);
    // Takes a copy of a frame already popped. The parent lies lower in the stack and is still
    // there, waiting for both children.
    auto finish = [&](const Frame& f, std::int32_t ref, double p) {
        if (f.parent == NO_PARENT) {
            m_master_root = ref;
            root_power = p;
        } else {
            stack[f.parent].ref[f.which] = ref;
            stack[f.parent].power[f.which] = p;
        }
    };
    stack.push_back(Frame{Bbox2i{0, 0, int(m_nx) - 1, int(m_ny) - 1}, NO_PARENT, 0, -1, false, {0, 0}, {0, 0}});
    while (!stack.empty()) {
        const std::size_t top = stack.size() - 1;
        if (!stack[top].split) {
            const Bbox2i b = stack[top].box;
            // Tested before the darkness check, so a lone texel becomes a leaf even when it is
            // dark; its power of 0 then gives it a probability of 0.
            if (b.x0 == b.x1 && b.y0 == b.y1) {
                const std::int32_t t = b.y0 * std::int32_t(m_nx) + b.x0;
                const Frame f = stack[top];
                stack.pop_back();
                finish(f, LEAF_BIT | t, power[std::size_t(t)]);
                continue;
            }
            // A dark box is an empty subtree at once: cutting it down to its texels would
            // cost a scan of every column per column when no split is better than another.
            if (lit.sum(b.x0, b.y0, b.x1, b.y1) == 0) {
                const Frame f = stack[top];
                stack.pop_back();
                finish(f, EMPTY, 0);
                continue;
            }
            // Numbers are handed out as boxes are cut, so a parent's index is smaller than those
            // of its children.
            const std::int32_t index = next_node++;
            bool split_y;
            int s;
            // Dark margins are cut off first, as empty subtrees: the split costs cannot tell
            // one dark row from another, and peeling them one by one would scan the box
            // once per row.
            const int lit_x0 = first_lit(b.x0, b.x1, [&](int c) { return lit.sum(b.x0, b.y0, c, b.y1) > 0; });
            const int lit_y0 = first_lit(b.y0, b.y1, [&](int r) { return lit.sum(b.x0, b.y0, b.x1, r) > 0; });
            const int lit_x1 =
                b.x1 - (first_lit(0, b.x1 - b.x0, [&](int k) { return lit.sum(b.x1 - k, b.y0, b.x1, b.y1) > 0; }));
            const int lit_y1 =
                b.y1 - (first_lit(0, b.y1 - b.y0, [&](int k) { return lit.sum(b.x0, b.y1 - k, b.x1, b.y1) > 0; }));
            // One margin is cut per visit, and the rest of the box comes back for the next. In
            // columns 0 to 9 with light in 3 to 6 only, the first cut is after column 2, and the
            // box 3 to 9 is then cut after column 6.
            if (lit_x0 > b.x0) {
                split_y = false;
                s = lit_x0 - 1;
            } else if (lit_x1 < b.x1) {
                split_y = false;
                s = lit_x1;
            } else if (lit_y0 > b.y0) {
                split_y = true;
                s = lit_y0 - 1;
            } else if (lit_y1 < b.y1) {
                split_y = true;
                s = lit_y1;
            } else if (m_heuristic == HEURISTIC_MEDIAN) {
                // Halves the longer side, with ties going to rows. A box 8 wide and 4 high is cut
                // after its fourth column.
                split_y = !((b.y1 - b.y0) < (b.x1 - b.x0));
                s = split_y ? b.y0 + (b.y1 - b.y0) / 2 : b.x0 + (b.x1 - b.x0) / 2;
            } else {
                const double p_box = sat_p.sum(b.x0, b.y0, b.x1, b.y1);
                const double e_box = m_heuristic == HEURISTIC_ENTROPY ? sat_e.sum(b.x0, b.y0, b.x1, b.y1) : 0;
                double best = 3.4028234663852886e38;
                // A valid cut to fall back on if no cost beats the start value: after the first
                // column, or after the first row when there is only one column.
                split_y = b.x0 == b.x1;
                s = split_y ? b.y0 : b.x0;
                // Each side's power is weighted by how spread out it is, measured by the log of
                // its texel count or by its entropy, and the lowest sum wins. By count, a row of
                // powers 1, 1, 1, 5 costs about 11.1, 8 and 4.8 for its three cuts, so the bright
                // texel is split off.
                auto cost = [&](const Bbox2i& first, double n_first, double n_second) {
                    const double p1 = sat_p.sum(first.x0, first.y0, first.x1, first.y1);
                    if (m_heuristic == HEURISTIC_COUNT)
                        return p1 * fast_log2(float(n_first)) + (p_box - p1) * fast_log2(float(n_second));
                    const double e1 = sat_e.sum(first.x0, first.y0, first.x1, first.y1);
                    return p1 * e1 + (p_box - p1) * std::max(0.0, e_box - e1);
                };
                const double w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
                // Columns are tried before rows and only a strictly lower cost replaces the best,
                // so a tie keeps the earlier candidate.
                for (int c = b.x0; c < b.x1; ++c) {
                    const double k = cost(Bbox2i{b.x0, b.y0, c, b.y1}, (c - b.x0 + 1) * h, (b.x1 - c) * h);
                    if (k < best) {
                        best = k;
                        s = c;
                        split_y = false;
                    }
                }
                for (int r = b.y0; r < b.y1; ++r) {
                    const double k = cost(Bbox2i{b.x0, b.y0, b.x1, r}, (r - b.y0 + 1) * w, (b.y1 - r) * w);
                    if (k < best) {
                        best = k;
                        s = r;
                        split_y = true;
                    }
                }
            }
            // The reference stays valid because m_nodes is not resized inside the loop.
            Importance_node& node = m_nodes[std::size_t(index)];
            Bbox2i first = b, second = b;
            if (split_y) {
                first.y1 = s;
                second.y0 = s + 1;
                // The cut s is local to the rectangle, while split is a coordinate of the whole
                // picture, hence the added offset. For columns, an offset of 8, s = 3 and a width
                // of 64 give 12 / 64 = 0.1875.
                node.split = row_v(m_box.y0 + s + 1, m_height);
            } else {
                first.x1 = s;
                second.x0 = s + 1;
                node.split = double(m_box.x0 + s + 1) / m_width;
            }
            node.first = split_y ? Y_SPLIT_BIT : 0;
            // build_tl cuts its boxes by this local index, which split alone would only give back
            // through rounding.
            m_node_split[std::size_t(index)] = s;
            stack[top].node = index;
            stack[top].split = true;
            // Pushed in reverse, so the first child's whole subtree is finished before the second
            // is begun.
            stack.push_back(Frame{second, top, 1, -1, false, {0, 0}, {0, 0}});
            stack.push_back(Frame{first, top, 0, -1, false, {0, 0}, {0, 0}});
            continue;
        }
        const Frame f = stack[top];
        stack.pop_back();
        Importance_node& node = m_nodes[std::size_t(f.node)];
        const double p = f.power[0] + f.power[1];
        if (!(p > 0)) {
            node = Importance_node{0, 0, EMPTY, EMPTY};
            finish(f, EMPTY, 0);
        } else {
            // The split axis is already in bit 30. Node indices and texel numbers stay below 2^30,
            // so the reference cannot disturb it.
            node.first |= f.ref[0];
            node.second = f.ref[1];
            // Powers 3 and 1 give 0.75 for the first child; the second takes what is left.
            node.probability = f.power[0] / p;
            m_node_power[std::size_t(f.node)] = p;
            finish(f, f.node, p);
        }
    }
    (void)root_power;
    m_master_nodes = std::size_t(next_node);
    // Trims the unused tail, so that the top-level blocks can follow directly after the master
    // nodes.
    m_nodes.resize(m_master_nodes);
    m_node_power.resize(m_master_nodes);
}

// Usable during construction only, since the power tables it reads are freed at the end of the
// constructor. The reference must belong to the master tree.
double Envmap_sampler::subtree_power(std::int32_t reference) const
{
    if (reference == EMPTY)
        return 0;
    if (is_leaf(reference))
        return m_texel_power[std::size_t(leaf_texel(reference))];
    return m_node_power[std::size_t(reference)];
}

// The largest cosine between the four corners of the box and the four corners of the region of
// normals, which build_tl uses as the weight of that part of the sky.
double Envmap_sampler::corner_dot(const SHADER::Vector* region, const Bbox2i& box) const
{
    const std::size_t stride = std::size_t(m_width) + 1;
    // The box is inclusive, so its far edge is the corner one past the last texel. The corner
    // table covers the whole picture, hence the rectangle's offset.
    const int xs[2] = {m_box.x0 + box.x0, m_box.x0 + box.x1 + 1};
    const int ys[2] = {m_box.y0 + box.y0, m_box.y0 + box.y1 + 1};
    // Below any dot product of two unit vectors, so the first one replaces it.
    double best = -2;
    for (int j : ys)
        for (int i : xs) {
            const SHADER::Vector& c = m_corners[std::size_t(j) * stride + std::size_t(i)];
            for (int k = 0; k < 4; ++k)
                best = std::max(best, double(dot(c, region[k])));
        }
    return best;
}

// Follows the master tree down to the given depth and copies its nodes with new probabilities.
// Below that depth it returns the master reference itself, so all regions share the lower levels.
// The power handed back is the weighted one, from which the caller forms its own probability.
std::int32_t Envmap_sampler::build_tl(std::int32_t master, unsigned depth, const Bbox2i& box,
                                      const SHADER::Vector* region, std::int32_t* next, double* power)
{
    const bool single = box.x0 == box.x1 && box.y0 == box.y1;
    if (master == EMPTY && !single) {
        *power = 0;
        return EMPTY;
    }
    if (depth > 0 && !single && !is_leaf(master)) {
        // Stays valid through the recursion: the calls below write only top-level nodes and never
        // resize the array.
        const Importance_node& m = m_nodes[std::size_t(master)];
        const bool split_y = (m.first & Y_SPLIT_BIT) != 0;
        const int s = m_node_split[std::size_t(master)];
        Bbox2i first = box, second = box;
        if (split_y) {
            first.y1 = s;
            second.y0 = s + 1;
        } else {
            first.x1 = s;
            second.x0 = s + 1;
        }
        // Reserved before the children, so a tree's root takes the first slot of its block.
        const std::int32_t index = (*next)++;
        double p_first = 0, p_second = 0;
        const std::int32_t r_first = build_tl(m.first & ~Y_SPLIT_BIT, depth - 1, first, region, next, &p_first);
        const std::int32_t r_second = build_tl(m.second, depth - 1, second, region, next, &p_second);
        const double sum = p_first + p_second;
        // No light under this node can reach the region. Its slot stays unused, which the block
        // has room for.
        if (!(sum > 0)) {
            *power = 0;
            return EMPTY;
        }
        m_nodes[std::size_t(index)] =
            Importance_node{m.split, p_first / sum, (split_y ? Y_SPLIT_BIT : 0) | r_first, r_second};
        *power = sum;
        return index;
    }
    // With master powers 3 and 1 and cosines 0.5 and 1, the weights become 1.5 and 1, and the
    // first child's probability drops from 0.75 to 0.6. A part with no positive cosine is left out
    // altogether.
    const double c = corner_dot(region, box);
    if (c <= 0) {
        *power = 0;
        return EMPTY;
    }
    *power = c * subtree_power(master);
    return master;
}

// Does nothing once the corner directions are freed, so calling it after construction leaves the
// trees as they are.
void Envmap_sampler::execute_fragment(unsigned i)
{
    if (i >= m_roots.size() || m_corners.empty())
        return;
    // Must match the numbering in region_of: with 32 columns, tree 70 is row 2, column 6.
    const unsigned r = i / m_n_phi, c = i % m_n_phi;
    const double t0 = PI * r / m_n_theta, t1 = PI * (r + 1.0) / m_n_theta;
    const double p0 = TWO_PI_D * c / m_n_phi, p1 = TWO_PI_D * (c + 1.0) / m_n_phi;
    const SHADER::Vector region[4] = {corner_direction(p0, t0), corner_direction(p1, t0), corner_direction(p0, t1),
                                      corner_direction(p1, t1)};
    const std::size_t block = (std::size_t(1) << m_depth) - 1;
    std::int32_t next = std::int32_t(m_master_nodes + std::size_t(i) * block);
    double power = 0;
    m_roots[i] = build_tl(m_master_root, m_depth, Bbox2i{0, 0, int(m_nx) - 1, int(m_ny) - 1}, region, &next, &power);
}

// Pushes a uniform point of the rectangle down the tree, stretching it at each node so that it
// stays uniform within the child it enters. The leaf is thus reached with the product of the
// branch probabilities, and dividing that by the texel's solid angle gives the density.
Envmap_sampler::Walk Envmap_sampler::warp(std::int32_t root, double xi1, double xi2) const
{
    // Numbers outside [0, 1), and those that are not numbers, are replaced by 0.
    auto unit = [](double x) { return x >= 0 && x < 1 ? x : 0.0; };
    xi1 = unit(xi1);
    xi2 = unit(xi2);
    double lo[2] = {m_u_lo, m_v_lo}, hi[2] = {m_u_hi, m_v_hi};
    double c[2] = {m_u_lo + xi1 * (m_u_hi - m_u_lo), m_v_lo + xi2 * (m_v_hi - m_v_lo)};
    double factor = 1;
    if (root == EMPTY) {
        // Nothing sends light: the first texel stands in.
        const double u1 = m_u_lo + 1.0 / m_width, v1 = row_v(m_box.y0 + 1, m_height);
        c[0] = m_u_lo + xi1 * (u1 - m_u_lo);
        c[1] = m_v_lo + xi2 * (v1 - m_v_lo);
        return Walk{c[0], c[1], m_inv_solid_angle.empty() ? 0.0 : m_inv_solid_angle[0], 0};
    }
    std::int32_t ref = root;
    // The guard bounds the walk by the number of nodes, so it ends whatever the references hold.
    for (std::size_t guard = 0; !is_leaf(ref) && guard <= m_nodes.size(); ++guard) {
        const Importance_node& n = m_nodes[std::size_t(ref)];
        const int a = (n.first & Y_SPLIT_BIT) ? 1 : 0;
        const double p = n.probability, s = n.split;
        // Splits the current interval by probability, while s splits it by position. On [0, 1]
        // with p = 0.25 and s = 0.5, a point at 0.2 goes first and moves to 0.4, and one at 0.7
        // goes second and moves to 0.8.
        const double o = lo[a] + (hi[a] - lo[a]) * p;
        if (c[a] < o) {
            factor *= p;
            // c[a] is at least lo[a] and below o here, so the divisor is positive.
            c[a] = lo[a] + (c[a] - lo[a]) / (o - lo[a]) * (s - lo[a]);
            hi[a] = s;
            ref = n.first & ~Y_SPLIT_BIT;
        } else {
            factor *= 1 - p;
            // When p is 1, o can equal hi[a]; the point then goes to the split instead of dividing
            // by zero.
            c[a] = hi[a] > o ? s + (c[a] - o) / (hi[a] - o) * (hi[a] - s) : s;
            lo[a] = s;
            ref = n.second;
        }
        // Rounding must not carry the point out of the chosen child, or the next stretch would
        // start outside its interval.
        c[a] = std::max(lo[a], std::min(hi[a], c[a]));
    }
    const std::int32_t t = is_leaf(ref) ? leaf_texel(ref) : 0;
    return Walk{c[0], c[1], factor * m_inv_solid_angle[std::size_t(t)], t};
}

SHADER::Vector Envmap_sampler::sample(double* pdf, double xi1, double xi2) const
{
    // Callers get a valid unit vector here, and the density of 0 tells them to discard it.
    if (!in_rectangle()) {
        *pdf = 0;
        return SHADER::Vector(0, 1, 0);
    }
    const Walk w = warp(m_master_root, xi1, xi2);
    *pdf = w.factor;
    return direction_of(w.u, w.v);
}

// Picks the patch of normals the way execute_fragment lays them out, by azimuth and by polar angle
// from -y. With 32 x 32 regions the normal (0, 1, 0) has phi 0.5 and theta 1, so column 16 and,
// after clamping, row 31: tree 1008.
unsigned Envmap_sampler::region_of(const SHADER::Vector& n) const
{
    double phi = (std::atan2(double(n.z), double(n.x)) + PI) / TWO_PI_D;
    double theta = std::acos(std::max(-1.0, std::min(1.0, -double(n.y)))) / PI;
    if (!std::isfinite(phi))
        phi = 0;
    if (!std::isfinite(theta))
        theta = 0;
    // An azimuth of pi makes phi exactly 1, which the min keeps in the last column.
    const unsigned c = std::min(m_n_phi - 1, unsigned(std::max(0.0, m_n_phi * phi)));
    const unsigned r = std::min(m_n_theta - 1, unsigned(std::max(0.0, m_n_theta * theta)));
    return r * m_n_phi + c;
}

SHADER::Vector Envmap_sampler::sample_opt(double* pdf, const SHADER::Vector& normal, double xi1, double xi2) const
{
    if (!in_rectangle()) {
        *pdf = 0;
        return SHADER::Vector(0, 1, 0);
    }
    const Walk w = warp(m_roots[region_of(normal)], xi1, xi2);
    *pdf = w.factor;
    return direction_of(w.u, w.v);
}

SHADER::Vector Envmap_sampler::sample_and_eval(MATH::Vector4* colour, double* pdf, const SHADER::Vector& normal,
                                               double xi1, double xi2) const
{
    *colour = MATH::Vector4(0.0f);
    if (!in_rectangle()) {
        *pdf = 0;
        return SHADER::Vector(0, 1, 0);
    }
    const Walk w = warp(m_roots[region_of(normal)], xi1, xi2);
    *pdf = w.factor;
    // Reads the chosen leaf's colour without a second lookup by direction. m_colours covers the
    // rectangle only and is indexed by the same local texel number.
    if (m_keep_colours && w.factor > 0)
        *colour = m_colours[std::size_t(w.texel)] * float(1.0 / w.factor);
    return direction_of(w.u, w.v);
}

SHADER::Vector Envmap_sampler::sample_and_eval(MATH::Vector4* colour, const SHADER::Vector& normal, double xi1,
                                               double xi2) const
{
    double pdf = 0;
    return sample_and_eval(colour, &pdf, normal, xi1, xi2);
}

// Replays the choices warp would have made to reach this direction, by comparing its coordinates
// with the stored splits. Probabilities 0.25 and 0.5 along the path and an inverse solid angle of
// 100 give 12.5.
double Envmap_sampler::density_from(std::int32_t root, const SHADER::Vector& direction) const
{
    if (!in_rectangle())
        return 0;
    if (root == EMPTY)
        return m_inv_solid_angle[0];
    SHADER::Vector d = direction;
    if (!SHADER::normalize_in_place(&d) || !std::isfinite(d.x + d.y + d.z))
        return 0;
    double c[2] = {(std::atan2(double(d.z), double(d.x)) + PI) / TWO_PI_D, double(d.y) / 2 + 0.5};
    // u = 1 is the same meridian as u = 0, so it is moved to the first column.
    if (c[0] >= 1.0)
        c[0] = 0;
    if (c[0] < m_u_lo || c[0] > m_u_hi || c[1] < m_v_lo || c[1] > m_v_hi)
        return 0;
    double factor = 1;
    std::int32_t ref = root;
    for (std::size_t guard = 0; !is_leaf(ref) && guard <= m_nodes.size(); ++guard) {
        const Importance_node& n = m_nodes[std::size_t(ref)];
        const int a = (n.first & Y_SPLIT_BIT) ? 1 : 0;
        // A coordinate exactly on the split belongs to the second child, whose interval starts
        // there.
        if (n.split > c[a]) {
            factor *= n.probability;
            ref = n.first & ~Y_SPLIT_BIT;
        } else {
            factor *= 1 - n.probability;
            ref = n.second;
        }
    }
    if (!is_leaf(ref))
        return 0;
    return factor * m_inv_solid_angle[std::size_t(leaf_texel(ref))];
}

double Envmap_sampler::density(const SHADER::Vector& direction) const { return density_from(m_master_root, direction); }

// Has to be given the same normal as sample_opt, since the normal chooses the tree and with it the
// density.
double Envmap_sampler::density_opt(const SHADER::Vector& direction, const SHADER::Vector& normal) const
{
    return in_rectangle() ? density_from(m_roots[region_of(normal)], direction) : 0.0;
}

double Envmap_sampler::compute_expected_traversal_steps(std::int32_t reference) const
{
    // The expected count is the sum over the nodes of the chance of reaching them.
    double steps = 0;
    // Leaves count as visits too: a root with two non-empty leaves of chances 0.25 and 0.75 gives
    // 1 + 0.25 + 0.75 = 2. The explicit list avoids recursion on deep trees.
    std::vector<std::pair<std::int32_t, double>> todo{{reference, 1.0}};
    while (!todo.empty()) {
        const auto item = todo.back();
        todo.pop_back();
        if (item.first == EMPTY || item.second == 0)
            continue;
        steps += item.second;
        if (is_leaf(item.first) || std::size_t(item.first) >= m_nodes.size())
            continue;
        const Importance_node& n = m_nodes[std::size_t(item.first)];
        todo.push_back({n.first & ~Y_SPLIT_BIT, item.second * n.probability});
        todo.push_back({n.second, item.second * (1 - n.probability)});
    }
    return steps;
}

// Looks in the whole picture, not only the sampled rectangle, so a direction with density 0 may
// still have a colour.
MATH::Vector4 Envmap_sampler::eval(const SHADER::Vector& direction) const
{
    SHADER::Vector d = direction;
    if (m_width == 0 || !SHADER::normalize_in_place(&d) || !std::isfinite(d.x + d.y + d.z))
        return MATH::Vector4(0.0f);
    const double u = (std::atan2(double(d.z), double(d.x)) + PI) / TWO_PI_D;
    // Rows are even in the polar angle, so this is theta / pi and not the v of the trees. In a 4 x
    // 2 picture the direction (1, 0, 0) has u = 0.5 and w = 0.5, so column 2 of row 1, whose
    // floats start at 24.
    const double w = std::acos(std::max(-1.0, std::min(1.0, -double(d.y)))) / PI;
    const unsigned x = std::min(m_width - 1, unsigned(std::max(0.0, u * m_width)));
    const unsigned y = std::min(m_height - 1, unsigned(std::max(0.0, w * m_height)));
    const float* t = &m_rgba[(std::size_t(y) * m_width + x) * 4];
    return MATH::Vector4(t[0], t[1], t[2], t[3]);
}

} // namespace SWRCLIGHT
} // namespace QV
