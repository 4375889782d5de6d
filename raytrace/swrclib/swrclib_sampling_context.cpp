/*
 * Draws quasi-random values by walking a chain of sample contexts from the innermost outwards and
 * adding up one value per link modulo 1. Outside a loop the current context is a plain copy of the
 * outer one; begin() and next() turn it into a child of the outer one, and stop() copies the outer
 * one back. Draws advance the current context's dimension, and next() restarts it at 0 with an
 * emptied cache.
 */
#include "raytrace/swrclib/swrclib_sampling_context.h"

namespace QV {
namespace SWRCLIB {

double draw_sample(SAMP::Sample_context& context)
{
    const SAMP::Sampler* sampler = context.sampler ? context.sampler : SAMP::default_sampler();
    unsigned d = context.dimension;
    double sum = 0.0;
    for (const SAMP::Sample_context* link = &context; link; link = link->parent) {
        double value;
        // A negative cache entry means not drawn yet, hence the -1 fill in next().
        if (d < 8 && link->cache[d] >= 0.0) {
            value = link->cache[d];
        } else {
            // With a count, dimension 0 is the even grid: index 3 of 16 gives 0.1875, and
            // dimension 1 then takes the sampler's dimension 0.
            if (link->count != 0)
                value = d == 0 ? double(link->index) / double(link->count) : sampler->sample_safe(d - 1, link->index);
            else
                value = sampler->sample_safe(d, link->index);
            if (d < 8)
                link->cache[d] = value;
        }
        sum += value;
        // The last index equals the count and contributes exactly 1.0, which is wrapped to 0 here.
        if (sum >= 1.0)
            sum -= 1.0;
        // With offset 5, the loop's dimension 0 continues in the parent's dimension 5.
        d += link->offset;
    }
    ++context.dimension;
    return sum;
}

Swrclib_sampling_context::Swrclib_sampling_context(const Swrclib_sampling_context& other)
{
    copy_from(other);
}

Swrclib_sampling_context& Swrclib_sampling_context::operator=(const Swrclib_sampling_context& other)
{
    if (this != &other)
        copy_from(other);
    return *this;
}

void Swrclib_sampling_context::copy_from(const Swrclib_sampling_context& other)
{
    m_outer = other.m_outer;
    m_current = other.m_current;
    if (m_current.parent == &other.m_outer)
        m_current.parent = &m_outer;
    m_sample_index = other.m_sample_index;
    m_sample_count = other.m_sample_count;
    m_nesting = other.m_nesting;
}

void Swrclib_sampling_context::init(const SAMP::Sample_context& ray)
{
    m_outer = ray;
    m_current = ray;
    m_sample_index = 0;
    m_sample_count = 0;
    m_nesting = 0;
}

void Swrclib_sampling_context::begin(std::uint32_t count)
{
    ++m_nesting;
    m_sample_index = 0;
    m_sample_count = count;
    m_current = m_outer;
    next();
}

void Swrclib_sampling_context::next()
{
    ++m_sample_index;
    m_current.sampler = m_outer.sampler;
    m_current.parent = &m_outer;
    m_current.dimension = 0;
    m_current.index = m_sample_index;
    m_current.count = m_sample_count;
    m_current.offset = m_outer.dimension;
    for (double& v : m_current.cache)
        v = -1.0;
}

bool Swrclib_sampling_context::end() const
{
    // A count of 0 loops until the caller leaves and calls stop().
    return m_sample_count != 0 && m_sample_index > m_sample_count;
}

void Swrclib_sampling_context::stop()
{
    --m_nesting;
    m_current = m_outer;
}

float Swrclib_sampling_context::sample()
{
    return float(draw_sample(m_current));
}

Swrclib_sampling_context::Float2 Swrclib_sampling_context::sample2()
{
    const float a = sample(), b = sample();
    return Float2{b, a};
}

Swrclib_sampling_context::Float3 Swrclib_sampling_context::sample3()
{
    const float a = sample(), b = sample(), c = sample();
    return Float3{c, b, a};
}

Swrclib_sampling_context::Float4 Swrclib_sampling_context::sample4()
{
    const float a = sample(), b = sample(), c = sample(), d = sample();
    return Float4{d, c, b, a};
}

} // namespace SWRCLIB
} // namespace QV
