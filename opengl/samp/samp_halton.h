// Quasi-random sampling: the Halton sampler (dimension d is the radical inverse in the d-th
// prime base), sample contexts that chain a sample's dimensions through enclosing samples,
// and the Halton raster mapper that finds, for a pixel and a frame, the Halton (2, 3) point
// falling into that pixel.
//
//   SAMP::Halton_mapper mapper(64, 64);
//   SAMP::Sample_context pixel = mapper.context_get(x, y, 0, &rx, &ry);
//   double u = pixel.sample(), v = pixel.sample();      // dimensions 2 and 3
#ifndef OPENGL_SAMP_SAMP_HALTON_H
#define OPENGL_SAMP_SAMP_HALTON_H

#include <cstdint>
#include <vector>

namespace QV {
namespace SAMP {

// The base-3 radical inverse, two base-3 digits (one base-9 digit) per step.
inline double radinv3(std::uint32_t i)
{
    static const std::uint32_t swap[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    std::uint64_t reversed = 0, denominator = 1;
    do {
        reversed = reversed * 9 + swap[i % 9];
        denominator *= 9;
        i /= 9;
    } while (i != 0);
    return double(reversed) / double(denominator);
}

class Sampler {
public:
    virtual ~Sampler() = default;
    // The value of a dimension for a sample index, in [0, 1); the dimension must be below
    // get_dimensions().
    virtual double sample(unsigned dimension, std::uint32_t index) const = 0;
    // Any dimension, taken modulo get_dimensions().
    virtual double sample_safe(unsigned dimension, std::uint32_t index) const
    {
        return sample(dimension % get_dimensions(), index);
    }
    virtual unsigned get_dimensions() const = 0;
};

class Halton_sampler : public Sampler {
public:
    Halton_sampler();
    // Dimension d uses the (d mod the table size)-th prime as its base.
    double sample(unsigned dimension, std::uint32_t index) const override;
    unsigned get_dimensions() const override { return unsigned(m_primes.size()); }

private:
    std::vector<std::uint32_t> m_primes;
};

// The process-wide sampler that sample contexts draw from.
const Sampler* default_sampler();

// One level of a sample's quasi-random state. A context without a parent draws dimension d of
// its index from the sampler; a stratified context (count n > 0) gives index / n for its
// dimension 0 and the sampler's dimension d - 1 otherwise; a child's value is added, modulo 1,
// to its parent's value of the dimension shifted by the child's offset.
struct Sample_context {
    const Sampler* sampler = nullptr;
    const Sample_context* parent = nullptr;
    unsigned dimension = 0;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    unsigned offset = 0;
    // Values of dimensions 0 to 7 once drawn; negative until then.
    mutable double cache[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

    // The value of the next dimension, in [0, 1).
    double sample();
    // Sub-sample `index` of `count` within parent, continuing parent from its current
    // dimension. The parent must outlive the result.
    static Sample_context sub(const Sample_context& parent, std::uint32_t index, std::uint32_t count);
};

class Halton_mapper {
public:
    // A raster of width x height pixels, each taken as at least 2 (and at most 65536 wide
    // and 59049 high, so that one period of indices fits in 32 bits).
    Halton_mapper(int width, int height);

    // The context of the Halton point of `frame` that falls into pixel (x mod m, y mod o),
    // starting at dimension 2; rx and ry (where not null) get its raster coordinates.
    Sample_context context_get(int x, int y, std::uint32_t frame, float* rx, float* ry) const;
    unsigned get_period_x() const { return m_m; }
    unsigned get_period_y() const { return m_o; }

private:
    unsigned m_m;
    unsigned m_o;
    // m entries by column, then o entries by row; an index is their sum modulo m * o.
    std::vector<std::uint32_t> m_table;
};

} // namespace SAMP
} // namespace QV

#endif
