// The sampling context a shading state lends its shaders: single quasi-random values and the
// sample loops of a shader (begin(n), draw, next, until end, or stop), each value continuing
// the sequence of the ray's own sample. A loop sample's value in a dimension is offset,
// modulo 1, by the value the enclosing sample has in the corresponding dimension, so nested
// integrals stay stratified against the pixel, light or gather sample around them.
//
//   Swrclib_sampling_context s;
//   s.init(ray_sample);            // outer and current: the ray's context
//   for (s.begin(16); !s.end(); s.next())
//       Vector2 uv = s.sample2();
//   s.stop();
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_SAMPLING_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_SAMPLING_CONTEXT_H

#include "opengl/samp/samp_halton.h"

#include <cstdint>

namespace QV {
namespace SWRCLIB {

class Swrclib_sampling_context {
public:
    struct Float2 { float x, y; };
    struct Float3 { float x, y, z; };
    struct Float4 { float x, y, z, w; };

    Swrclib_sampling_context() = default;
    // A copy draws on its own outer context, never on the source's.
    Swrclib_sampling_context(const Swrclib_sampling_context& other);
    Swrclib_sampling_context& operator=(const Swrclib_sampling_context& other);
    virtual ~Swrclib_sampling_context() = default;

    // Outer and current become copies of the ray's context; no loop is running.
    void init(const SAMP::Sample_context& ray);

    virtual void begin(std::uint32_t count);
    virtual void stop();
    virtual bool end() const;
    virtual void next();
    virtual float sample();
    // Consecutive dimensions, the first drawn in the last component.
    virtual Float2 sample2();
    virtual Float3 sample3();
    virtual Float4 sample4();
    // The context lives inside its state or on its caller's stack.
    virtual void add_ref() {}
    virtual void release() {}

    const SAMP::Sample_context& get_outer() const { return m_outer; }
    const SAMP::Sample_context& get_current() const { return m_current; }
    // Tracers that chain a sample of their own (light samples, gather rays) below this one.
    SAMP::Sample_context& get_current() { return m_current; }
    std::uint32_t get_sample_index() const { return m_sample_index; }
    std::int32_t get_nesting() const { return m_nesting; }

private:
    // current is a copy of outer; when outer was the parent of the copied current, the copy's
    // parent must be our own outer, not the source's.
    void copy_from(const Swrclib_sampling_context& other);

    SAMP::Sample_context m_outer;
    SAMP::Sample_context m_current;
    std::uint32_t m_sample_index = 0;
    std::uint32_t m_sample_count = 0;
    std::int32_t m_nesting = 0;
};

// One value of the context's next dimension, every link of the chain drawn with its sampler;
// dimensions 0 to 7 of each link are kept in that link's cache.
double draw_sample(SAMP::Sample_context& context);

} // namespace SWRCLIB
} // namespace QV

#endif
