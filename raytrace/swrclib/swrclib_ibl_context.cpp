/*
 * Lights a shading point from an environment map cut into regions, with a kd-tree over the unit
 * square that finds and samples them. compute sums the unshadowed light of the regions, turns each
 * region's share into a weight, lets compute_sums carry the weights up the tree and aims shadow
 * rays with warp_sample; the share of open rays then scales the light. sample_env draws from the
 * same tree by the environment's brightness alone. image_based_light puts a map of stored
 * visibility in front of compute, and direct_light_dg adds its result to the light of the scene's
 * lamps. One of the init calls or set_regions must come before compute or sample_env.
 */
#include "raytrace/swrclib/swrclib_ibl_context.h"

#include "db/core/access.h"
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/swrclib/swrclib_direct_light.h"
#include "raytrace/swrclib/swrclib_indirect_light.h"

#include <algorithm>

#include <cmath>

namespace QV {
namespace SWRCLIB {

using IBL::IBL_local_kd_node;
using IBL::IBL_partition_node;

namespace {

const float TWO_OVER_PI = 0.63661975f;
const float INV_FOUR_PI = 0.07957747f;
const double MISS = 1e36;
const std::uint32_t OCCLUSION_FLAGS = 0x600800;

bool is_leaf(const IBL_local_kd_node& n) { return (n.child & IBL_local_kd_node::LEAF) != 0; }
// The two children lie side by side and first_is_lower tells their order: with child 5, a flag of
// 1 puts the lower one at 5 and the upper at 6, a flag of 0 the other way round.
std::size_t lower_child(const IBL_local_kd_node& n) { return std::size_t(n.child) + 1 - n.first_is_lower; }
std::size_t upper_child(const IBL_local_kd_node& n) { return std::size_t(n.child) + n.first_is_lower; }

Vector to_vector(const Vector3f& v) { return Vector(v.x, v.y, v.z); }

float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

// A running mean that reads a default until it has a sample.
struct Mean {
    double sum = 0;
    std::uint32_t count = 0;
    void add(double v) { sum += v, ++count; }
};

} // namespace

Vector ibl_direction(float u, float v)
{
    // y falls evenly with u, so equal areas of the unit square cover equal solid angles: an area A
    // stands for 4 pi A. sample_env relies on this. u = 0 points along +y, and u = 0.5 with v =
    // 0.25 gives (0, 0, -1).
    const float y = 1.0f - 2.0f * u;
    const float rr = 1.0f - y * y;
    // Rounding can take 1 - y * y just below 0, where the root would not be a number.
    const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
    const float a = 6.2831853f * v;
    return Vector(r * std::cos(a), y, -r * std::sin(a));
}

void compute_sums(const std::vector<IBL_local_kd_node>& tree, const std::vector<float>& weights,
                  std::vector<float>* sums)
{
    // Returns without touching *sums, which keeps what it held.
    if (tree.empty())
        return;
    sums->assign(tree.size(), 0.0f);
    for (std::size_t j = 0; j < tree.size(); ++j) {
        const IBL_local_kd_node& n = tree[j];
        if (!is_leaf(n))
            continue;
        const std::uint32_t region = n.child - IBL_local_kd_node::LEAF;
        // A leaf whose region has no weight keeps a sum of 0, so warping does not aim at it.
        if (region >= weights.size())
            continue;
        const float w = weights[region];
        (*sums)[j] = w;
        // The parent links of a sound tree lead to the root; a bad one stops the climb after
        // as many steps as there are nodes.
        std::uint32_t up = n.parent;
        for (std::size_t steps = 0; up < tree.size() && steps < tree.size(); ++steps) {
            (*sums)[up] += w;
            up = tree[up].parent;
        }
    }
}

namespace {

// The walk of warp_sample and eval_sample: `warp` moves p as it goes down.
Ibl_warp walk(const std::vector<IBL_local_kd_node>& tree, const std::vector<float>& sums, float p[2], bool warp)
{
    Ibl_warp out;
    if (tree.empty() || sums.size() < tree.size())
        return out;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {1.0f, 1.0f};
    // Positions in the current rectangle, as fractions of it.
    float local[2] = {p[0], p[1]};
    // The probability of the branches taken; divided by the rectangle's area it is a density over
    // the unit square. With child sums 1 and 3 and a split at 0.5, warping 0.7 takes the upper
    // half, leaves (0.7 - 0.25) / 0.75 = 0.6 as local position, moves p to 0.5 + 0.5 x 0.6 = 0.8
    // and gives 0.75 / 0.5 = 1.5.
    double density = 1.0;
    bool weighted = true;
    std::size_t node = 0;
    for (std::size_t steps = 0; node < tree.size() && steps <= tree.size(); ++steps) {
        const IBL_local_kd_node& n = tree[node];
        if (is_leaf(n))
            break;
        const std::size_t lower = lower_child(n), upper = upper_child(n);
        // A broken link ends the walk with the default result and leaves p where it was.
        if (lower >= tree.size() || upper >= tree.size())
            return out;
        const int axis = n.axis ? 1 : 0;
        if (weighted) {
            const float l = sums[lower];
            const float s = l + sums[upper];
            // Nothing below this node has weight. Warping stops here, spreads p evenly over the
            // rectangle reached and, being on an inner node, sets no region. Evaluation divides by
            // this rectangle's area at once, then visits the same node again and goes down by
            // position alone to find the region; with weighted false the area is not divided out a
            // second time.
            if (!(s > 0.0f)) {
                weighted = false;
                if (warp)
                    break;
                density /= double(hi[0] - lo[0]) * (hi[1] - lo[1]);
                continue;
            }
            const float q = l / s;
            if (warp) {
                // The test q > 0 keeps a position of 0 out of a lower child without weight, where
                // the next step would divide by 0. With q = 1, positions up to 1 stay below, so 1
                // - q is not a divisor of 0 above.
                if (local[axis] <= q && q > 0.0f) {
                    node = lower, density *= q, hi[axis] = n.split;
                    local[axis] /= q;
                } else {
                    node = upper, density *= 1.0f - q, lo[axis] = n.split;
                    local[axis] = (local[axis] - q) / (1.0f - q);
                }
            } else {
                // Evaluation compares the untouched position with the split itself; a position on
                // the split belongs to the upper child.
                const bool below = p[axis] < n.split;
                node = below ? lower : upper;
                density *= below ? q : 1.0f - q;
                (below ? hi : lo)[axis] = n.split;
            }
        } else {
            const bool below = p[axis] < n.split;
            node = below ? lower : upper;
            (below ? hi : lo)[axis] = n.split;
        }
    }
    out.area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
    if (warp) {
        for (int a = 0; a < 2; ++a)
            p[a] = lo[a] + (hi[a] - lo[a]) * local[a];
        density = out.area > 0.0f ? density / out.area : 0.0;
    } else if (weighted) {
        density = out.area > 0.0f ? density / out.area : 0.0;
    }
    out.density = float(density);
    if (node < tree.size() && is_leaf(tree[node])) {
        const std::uint32_t region = tree[node].child - IBL_local_kd_node::LEAF;
        out.region = region == IBL_local_kd_node::NO_REGION ? -1 : std::int64_t(region);
    }
    return out;
}

} // namespace

Ibl_warp warp_sample(const std::vector<IBL_local_kd_node>& tree, const std::vector<float>& sums, float p[2])
{
    return walk(tree, sums, p, true);
}

Ibl_warp eval_sample(const std::vector<IBL_local_kd_node>& tree, const std::vector<float>& sums, const float p[2])
{
    // The walk takes a writable position, so it gets a copy and the caller's stays constant.
    float copy[2] = {p[0], p[1]};
    return walk(tree, sums, copy, false);
}

struct IBL_context::Impl : IBL::IBL_context_base {
    // Borrowed pointers into the map element or the caller's vectors; these must outlive their use
    // here, until release or the next set-up.
    const std::vector<IBL_partition_node>* partition = nullptr;
    const std::vector<IBL_local_kd_node>* tree = nullptr;
    bool has_light = false;
    float diffuse_weight = 1.0f;
    float glossy_weight = 1.0f;
    bool use_caller_sampling = true;
    std::int32_t ray_count = 0;
    float max_distance = 1e36f;

    std::vector<float> weights;
    std::vector<float> sums;
    // The environment's own tree for sample_env, built on its first call.
    std::vector<float> environment_weights;
    std::vector<float> environment_sums;
    // Scratch space that compute refills, kept to spare allocations. Two compute calls on one
    // context must therefore not overlap.
    std::vector<Vector> directions;
    std::vector<Spectrum> values;
    std::vector<float> cosines;
    std::vector<std::uint32_t> regions;

    void settle(const Ibl_settings& settings)
    {
        diffuse_weight = settings.map_options.diffuse;
        glossy_weight = settings.map_options.glossy;
        use_caller_sampling = settings.map_options.jitter;
        ray_count = settings.ray_count > 0 ? settings.ray_count : 0;
        max_distance = settings.max_distance;
        // Sums belong to one set of regions. Emptying the environment's makes the next sample_env
        // build them again for the new tree.
        weights.clear();
        sums.clear();
        environment_weights.clear();
        environment_sums.clear();
    }

    void build_environment_tree()
    {
        environment_weights.assign(partition->size(), 0.0f);
        for (std::size_t i = 0; i < partition->size(); ++i) {
            const float* c = (*partition)[i].value;
            const float w = (c[0] + c[1] + c[2]) / 3.0f;
            // One weight that is not finite would spoil the sums of its ancestors up to the root.
            environment_weights[i] = std::isfinite(w) ? w : 0.0f;
        }
        compute_sums(*tree, environment_weights, &environment_sums);
    }
};

IBL_context::IBL_context() : m_impl(new Impl) {}
IBL_context::~IBL_context() = default;

void IBL_context::set_transaction(DB::Transaction* transaction)
{
    m_transaction = transaction;
}

bool IBL_context::init(DB::Tag tag, const Ibl_settings& settings)
{
    m_access.reset();
    release();
    if (!m_transaction || !tag.is_valid())
        return false;
    m_access.reset(new DB::Access<IBL::IBL_map_element>(tag, m_transaction));
    const IBL::IBL_map_element* element = m_access->get_ptr();
    if (!element) {
        m_access.reset();
        return false;
    }
    init(element, settings);
    return true;
}

void IBL_context::release_transaction()
{
    // The pointers into the element go first, then the access they were read through.
    release();
    m_access.reset();
    m_transaction = nullptr;
}

void IBL_context::init(const IBL::IBL_map_element* element, const Ibl_settings& settings)
{
    if (!element) {
        release();
        return;
    }
    m_impl->IBL_context_base::init(element, settings.map_options);
    m_impl->partition = &element->get_ibl_partition();
    m_impl->tree = &element->get_ibl_kd_tree();
    m_impl->has_light = element->get_map().bvh.node_count > 0;
    m_impl->settle(settings);
}

void IBL_context::set_regions(const std::vector<IBL_partition_node>* partition,
                              const std::vector<IBL_local_kd_node>* tree, const Ibl_settings& settings)
{
    m_impl->partition = partition;
    m_impl->tree = tree;
    m_impl->has_light = partition && tree && !partition->empty();
    m_impl->settle(settings);
}

void IBL_context::release()
{
    // A fresh Impl has no light, so compute returns false and sample_env gives black until the
    // next set-up.
    m_impl.reset(new Impl);
}

bool IBL_context::compute(const Ibl_point& point, const Ibl_outputs& out)
{
    Impl& m = *m_impl;
    // The outputs stay untouched on this path, so callers set them beforehand.
    if (!m.has_light || !m.partition || !m.tree || !point.bsdf || !point.geom || !point.state)
        return false;
    const float a = point.importance * TWO_OVER_PI;
    // The ray count scales with importance: 256 rays at importance 1 give ceil(162.97) = 163. An
    // importance that is 0, negative or not a number gives none, and the budget stops at a
    // million.
    const double wanted_rays = std::ceil(double(m.ray_count) * (a > 0.0f ? a : 0.0f));
    const std::uint32_t budget = wanted_rays < 1e6 ? std::uint32_t(wanted_rays) : 1000000u;
    const bool want_diffuse = (out.diffuse || out.diffuse_unshadowed) && m.diffuse_weight != 0.0f;
    const bool want_glossy = (out.glossy || out.glossy_unshadowed) && m.glossy_weight != 0.0f;
    // Asking just for unshadowed light, or for the distance alone, casts no rays.
    const bool shadows = (out.diffuse || out.glossy || out.visibility) && m.ray_count != 0;

    Spectrum diffuse(0.0f), glossy(0.0f), diffuse_open(0.0f), glossy_open(0.0f);
    Mean visibility, reciprocal;
    const std::vector<IBL_partition_node>& regions = *m.partition;
    const Vector n = point.normal;

    // The regions against the BSDF and cosine.
    if (!regions.empty()) {
        if (shadows) {
            // With shadows each region is evaluated by itself, because its diffuse and glossy
            // light together become the weight that rays are aimed by. Regions behind the surface
            // keep weight 0.
            m.weights.assign(regions.size(), 0.0f);
            for (std::size_t i = 0; i < regions.size(); ++i) {
                const Vector d = to_vector(regions[i].direction);
                const float c = dot(n, d);
                if (!(c > 0.0f))
                    continue;
                const Spectrum colour(regions[i].value[0], regions[i].value[1], regions[i].value[2]);
                Spectrum fd(0.0f), fg(0.0f);
                if (want_diffuse) {
                    fd = Spectrum(1.0f);
                    point.bsdf->eval(*point.geom, *point.state, point.outgoing, d, &fd, false, 1);
                }
                if (want_glossy) {
                    fg = Spectrum(1.0f);
                    point.bsdf->eval(*point.geom, *point.state, point.outgoing, d, &fg, false, 2);
                }
                const Spectrum td = fd * colour * (c * m.diffuse_weight);
                const Spectrum tg = fg * colour * (c * m.glossy_weight);
                const float w = mean(td + tg);
                m.weights[i] = std::isfinite(w) ? w : 0.0f;
                diffuse_open += td;
                glossy_open += tg;
            }
        } else {
            // Without shadows no weights are needed, so the regions in front of the surface are
            // collected first and the BSDF takes them in one call per component. m.regions leads
            // from the packed index back to the region.
            m.directions.clear();
            m.cosines.clear();
            m.regions.clear();
            for (std::size_t i = 0; i < regions.size(); ++i) {
                const Vector d = to_vector(regions[i].direction);
                const float c = dot(n, d);
                if (!(c > 0.0f))
                    continue;
                m.directions.push_back(d);
                m.cosines.push_back(c);
                m.regions.push_back(std::uint32_t(i));
            }
            const unsigned count = unsigned(m.directions.size());
            for (int component = 0; component < 2 && count > 0; ++component) {
                const bool on = component == 0 ? want_diffuse : want_glossy;
                if (!on)
                    continue;
                m.values.assign(count, Spectrum(1.0f));
                point.bsdf->eval_simd(*point.geom, *point.state, point.outgoing, m.directions.data(), m.values.data(),
                                      count, false, component == 0 ? 1u : 2u);
                Spectrum& sum = component == 0 ? diffuse_open : glossy_open;
                for (unsigned k = 0; k < count; ++k) {
                    const float* c = regions[m.regions[k]].value;
                    sum += m.values[k] * Spectrum(c[0], c[1], c[2]) * m.cosines[k];
                }
            }
            diffuse_open = diffuse_open * m.diffuse_weight;
            glossy_open = glossy_open * m.glossy_weight;
        }
    }

    if (!shadows || regions.empty()) {
        diffuse = diffuse_open;
        glossy = glossy_open;
    } else {
        // Rays are drawn in proportion to the unshadowed light each region would give here. As the
        // choice already follows the contribution, the density from warp_sample is not needed and
        // the plain share of open rays serves as visibility.
        compute_sums(*m.tree, m.weights, &m.sums);
        const bool nothing_to_aim_at = m.sums.empty() || !(m.sums[0] > 0.0f);
        if (budget == 0 || nothing_to_aim_at) {
            // No ray is cast, so nothing is known to get through: the point reads as shut.
            visibility.add(0.0);
        } else {
            // Declared outside the branch because parent may point to it for the whole ray loop.
            SAMP::Sample_context top;
            const SAMP::Sample_context* parent = nullptr;
            if (m.use_caller_sampling && point.sampling) {
                parent = &point.sampling->get_current();
            } else {
                top.sampler = IBL::ibl_sampler();
                top.index = point.instance;
                parent = &top;
            }
            const Intersection_state* hit = point.hit;
            const double t = hit && hit->has_hit() ? hit->hit.distance : MISS;
            for (std::uint32_t i = 0; i < budget; ++i) {
                SAMP::Sample_context child;
                child.sampler = parent->sampler;
                child.parent = parent;
                child.dimension = 0;
                child.index = i;
                child.count = budget;
                child.offset = parent->dimension;
                // A braced list is evaluated from left to right, so the first draw is u and the
                // second v.
                float p[2] = {float(draw_sample(child)), float(draw_sample(child))};
                warp_sample(*m.tree, m.sums, p);
                const Vector d = ibl_direction(p[0], p[1]);

                RDIFF::Ray_diff ray;
                if (hit)
                    ray = hit->ray;
                // Copies, since the loop and the line after it overwrite the ray's own origin and
                // direction.
                const Vector3f o = ray.origin, r = ray.direction;
                // The start is pulled back along the incoming ray by 1e-5 of the hit distance,
                // 0.001 at a distance of 100, so that it lies in front of the surface.
                const double back = 1e-5 * t;
                for (int k = 0; k < 3; ++k)
                    ray.origin[k] = float(double(o[k]) + t * double(r[k]) - back * double(r[k]));
                ray.direction = Vector3f(d.x, d.y, d.z);
                // The differentials are carried to the hit distance; with their directions zeroed
                // the footprint then stays the same along the shadow ray.
                for (RDIFF::Ray_struct* diff : {&ray.dx, &ray.dy}) {
                    for (int k = 0; k < 3; ++k)
                        diff->origin[k] = float(double(diff->origin[k]) + t * double(diff->direction[k]));
                    diff->direction = Vector3f(0.0f, 0.0f, 0.0f);
                }
                double t_min = 0.0, t_max = m.max_distance;
                // A point without an intersector sees the whole environment, and a ray of which
                // the section plane leaves nothing is open too.
                bool open = !point.intersector;
                if (!open && point.section &&
                    !clip_to_section_plane(point.section->normal, point.section->offset, ray, &t_min, &t_max))
                    open = true;
                double distance = MISS;
                if (!open) {
                    Intersection_state shadow;
                    point.intersector->intersect(shadow, ray, OCCLUSION_FLAGS, 0.0f, t_min, t_max, false, hit);
                    open = !shadow.has_hit();
                    distance = shadow.hit.distance;
                }
                if (open) {
                    visibility.add(1.0);
                    reciprocal.add(1e-36);
                } else {
                    visibility.add(0.0);
                    // Distances are averaged by their reciprocals, so near blockers count most:
                    // one blocker at 2 and one open ray give 2 / 0.5 = 4. The cap keeps a blocker
                    // at distance 0 from dividing by 0.
                    reciprocal.add(distance <= 1e-6 ? 1e6 : 1.0 / distance);
                }
            }
            const float v = float(visibility.sum / visibility.count);
            // Both parts share one visibility, as the rays were aimed at their sum.
            diffuse = diffuse_open * v;
            glossy = glossy_open * v;
        }
    }

    if (out.diffuse)
        *out.diffuse = diffuse;
    if (out.glossy)
        *out.glossy = glossy;
    if (out.diffuse_unshadowed)
        *out.diffuse_unshadowed = diffuse_open;
    if (out.glossy_unshadowed)
        *out.glossy_unshadowed = glossy_open;
    // With no ray question asked the point reads as open, 1, in contrast to the 0 recorded when
    // the budget is 0.
    if (out.visibility)
        *out.visibility = visibility.count ? float(visibility.sum / visibility.count) : 1.0f;
    if (out.distance)
        *out.distance = reciprocal.count ? float(reciprocal.count / reciprocal.sum) : 1e36f;
    return true;
}

Vector IBL_context::sample_env(double u1, double u2, float* density, Spectrum* radiance)
{
    Impl& m = *m_impl;
    *density = 1.0f;
    *radiance = Spectrum(0.0f);
    if (!m.has_light || !m.partition || !m.tree || m.partition->empty())
        return Vector(0.0f);
    if (m.environment_sums.empty())
        m.build_environment_tree();
    float p[2] = {float(u1), float(u2)};
    const Ibl_warp w = warp_sample(*m.tree, m.environment_sums, p);
    // The region is -1 where the walk found no weight or a leaf without a region; the direction is
    // then the zero vector and the radiance black.
    if (w.region < 0 || std::size_t(w.region) >= m.partition->size() || !(w.area > 0.0f))
        return Vector(0.0f);
    const float* c = (*m.partition)[std::size_t(w.region)].value;
    // A region's value is its light summed over its solid angle, 4 pi x area, so dividing by that
    // gives radiance: an area of 0.25 covers pi and the scale is 1 / pi. The density below becomes
    // one per solid angle in the same way.
    const float scale = INV_FOUR_PI / w.area;
    *radiance = Spectrum(c[0] * scale, c[1] * scale, c[2] * scale);
    *density = w.density * INV_FOUR_PI;
    return ibl_direction(p[0], p[1]);
}

void image_based_light(const Ibl_query& q, Spectrum* diffuse, Spectrum* glossy)
{
    if (q.final_gather_ray || !q.enabled || q.map_build_kind == 1 || !q.receives_final_gather || !q.context)
        return;
    // Without a usable map the point traces its own shadow rays.
    if (!q.map || q.radius_factor == 0.0f) {
        Ibl_outputs out;
        out.diffuse = diffuse;
        out.glossy = glossy;
        q.context->compute(q.point, out);
        return;
    }
    const Vector n = q.point.normal;
    Spectrum d(0.0f), g(0.0f);
    Ibl_outputs open;
    open.diffuse_unshadowed = diffuse ? &d : nullptr;
    open.glossy_unshadowed = glossy ? &g : nullptr;
    float v = 0.0f;
    if (q.map->accepts_insertions()) {
        // The lookup takes a squared radius: a factor of 2 and a footprint of 0.1 reach 0.2 and
        // pass 0.04.
        const float reach = q.radius_factor * q.footprint;
        Spectrum stored(0.0f);
        if (q.map->eval(q.position, n, reach * reach, &stored)) {
            v = stored[0];
            // With just the unshadowed outputs set, compute casts no rays; the stored visibility
            // is applied at the end.
            q.context->compute(q.point, open);
        } else {
            // A fresh visibility, traced as a map build traces: at full importance.
            Ibl_point whole = q.point;
            whole.importance = 1.0f;
            float distance = 1e36f;
            Ibl_outputs shut;
            shut.diffuse = diffuse;
            shut.glossy = glossy;
            shut.visibility = &v;
            shut.distance = &distance;
            if (q.context->compute(whole, shut))
                q.map->insert(q.position, n, std::max(distance, q.footprint), 0.3f, Spectrum(v));
            // compute has already shadowed both outputs, so scaling them by v below would darken
            // them twice.
            return;
        }
    } else {
        Spectrum stored(0.0f);
        q.context->compute(q.point, open);
        // A map that takes no more records is searched with a practically unlimited radius; if it
        // still has none, the point gets no environment light.
        v = q.map->eval(q.position, n, 1e36f, &stored) ? stored[0] : 0.0f;
    }
    if (diffuse)
        *diffuse = d * v;
    if (glossy)
        *glossy = g * v;
}

void direct_light_dg(const Direct_light_request& r, const Direct_light_query& query, Direct_light_source& lights,
                     const Ibl_query* ibl, Spectrum* diffuse, Spectrum* glossy)
{
    Spectrum d(0.0f), g(0.0f);
    if (direct_light_wanted(r.ray_type, r.map_build_kind, r.extra_ray_flags) &&
        (query.mask & (0x111u | 0x222u)) && (r.want_diffuse || r.want_glossy)) {
        estimate_direct_dg(query, lights, r.want_diffuse, r.want_glossy, &d, &g);
        if (ibl && !r.ibl_as_indirect) {
            // Zeroed first because image_based_light may return without writing. The environment
            // adds nothing when direct light is not wanted for this ray.
            Spectrum id(0.0f), ig(0.0f);
            image_based_light(*ibl, r.want_diffuse ? &id : nullptr, r.want_glossy ? &ig : nullptr);
            d += id;
            g += ig;
        }
    }
    if (diffuse)
        *diffuse = d;
    if (glossy)
        *glossy = g;
}

} // namespace SWRCLIB
} // namespace QV
