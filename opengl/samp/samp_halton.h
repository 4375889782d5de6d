// Quasi-random sampling: the Halton sampler over 1024 dimensions (dimension d is the radical
// inverse in the d-th prime base, its digits scrambled with Faure's permutation of that base;
// the permutations of 2 and 3 are the identity, so dimensions 0 and 1 are the plain van der
// Corput and base-3 sequences), sample contexts that chain a sample's dimensions through
// enclosing samples, and the Halton raster mapper that enumerates the Halton (2, 3) points
// falling into a pixel.
//
//   SAMP::Halton_mapper mapper(64, 64);
//   double rx, ry;
//   SAMP::Sample_context pixel = mapper.context_get(x, y, frame, &rx, &ry);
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

// The base-3 radical inverse of a as numerator / denominator; the denominator is 9^m with m
// the number of base-9 digits of a (at least 1).
std::uint64_t halton_int3(std::uint64_t& denominator, std::uint32_t a);

// The base-3 digit reversal of a within range (a power of 9, at least 9): the residue r below
// range whose base-3 radical inverse times range lies in [a, a + 1).
std::uint32_t halton_int_inv3(std::uint32_t a, std::uint64_t range);

// The 32 bits of v in reverse order.
inline std::uint32_t reverse32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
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
    static const unsigned DIMENSIONS = 1024;

    // Builds the shared tables on first use; every sampler reads the same tables.
    Halton_sampler();
    double sample(unsigned dimension, std::uint32_t index) const override;
    double sample_safe(unsigned dimension, std::uint32_t index) const override
    {
        return sample(dimension & (DIMENSIONS - 1), index);
    }
    unsigned get_dimensions() const override { return DIMENSIONS; }

    // Builds the tables of primes, permutations and division records if they are not there
    // yet. They are immutable afterwards and live until the process ends, so samplers made
    // at any time on any thread share them without locking.
    static void init_tables();
    // The prime base of a dimension (below DIMENSIONS) and its digit permutation.
    static unsigned prime(unsigned dimension);
    static const std::uint16_t* permutation(unsigned dimension);
};

// A sampler restricted to a chosen list of Halton dimensions: its dimension i is the Halton
// dimension list[i].
class Restricted_halton_sampler : public Halton_sampler {
public:
    // Dimensions beyond the first 1024 of the list are dropped; an empty list means
    // dimension 0 only.
    explicit Restricted_halton_sampler(const std::vector<unsigned>& dimensions);
    double sample(unsigned i, std::uint32_t index) const override
    {
        return Halton_sampler::sample(m_dimensions[i] & (DIMENSIONS - 1), index);
    }
    double sample_safe(unsigned i, std::uint32_t index) const override
    {
        return sample(i % m_num_dimensions, index);
    }
    unsigned get_dimensions() const override { return m_num_dimensions; }

private:
    std::vector<unsigned> m_dimensions;
    unsigned m_num_dimensions;
};

// The process-wide sampler that sample contexts draw from when they name none.
const Sampler* default_sampler();

// Numbers drawn one after another from a sample's state. (The software-shader runtime's
// `SAMP::Sample_sequence`, which compiled shaders draw from, stands above this library.)
class Sample_source {
public:
    virtual ~Sample_source() = default;
    // The next value, in [0, 1).
    virtual double sample() = 0;
    // The next n values, in order.
    virtual void sample(double* values, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            values[i] = sample();
    }
};

// One level of a sample's quasi-random state. A context without a parent draws dimension d of
// its index from the sampler; a stratified context (count n > 0) gives index / n for its
// dimension 0 and the sampler's dimension d - 1 otherwise; a child's value is added, modulo 1,
// to its parent's value of the dimension shifted by the child's offset.
struct Sample_context : Sample_source {
    const Sampler* sampler = nullptr;
    const Sample_context* parent = nullptr;
    unsigned dimension = 0;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    unsigned offset = 0;
    // Values of dimensions 0 to 7 once drawn; negative until then.
    mutable double cache[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

    Sample_context() = default;
    // Sub-sample `instance` of `count` within parent, continuing parent from its current
    // dimension. The parent must outlive the child.
    Sample_context(const Sample_context& parent, std::uint32_t instance, std::uint32_t count);
    Sample_context(const Sample_context&) = default;
    Sample_context& operator=(const Sample_context&) = default;

    using Sample_source::sample;
    double sample() override;
    static Sample_context sub(const Sample_context& parent, std::uint32_t index, std::uint32_t count)
    {
        return Sample_context(parent, index, count);
    }
};

// The software renderer's base library keeps a mapper of the same name for its own tiles; the
// inline namespace keeps the two classes apart at link time.
inline namespace QMC {

class Sequence_mapper {
public:
    Sequence_mapper() = default;
    Sequence_mapper(const Sequence_mapper&) = delete;
    Sequence_mapper& operator=(const Sequence_mapper&) = delete;
    virtual ~Sequence_mapper();
    virtual unsigned get_max_frame() const = 0;
    virtual bool is_tiled() const = 0;
    // The raster position and sequence index of the point of `frame` in pixel (px, py).
    virtual void get_raster_coords(double& x, double& y, unsigned& index, unsigned px, unsigned py,
                                   unsigned frame) const = 0;
};

// Enumerates the Halton (2, 3) points of a raster pixel by pixel: the raster is covered by
// tiles of 2^k x 3^l pixels, and within a tile each pixel holds exactly one of every
// 2^k * 3^l consecutive Halton points.
class Halton_mapper : public Sequence_mapper {
public:
    // A raster of width x height pixels, each taken as at least 2; the tile covers the raster
    // where one period of indexes fits in 32 bits, and shrinks otherwise.
    Halton_mapper(unsigned width, unsigned height);
    // The same, shrinking the tile until at least min_frames + 1 frames fit.
    Halton_mapper(unsigned width, unsigned height, unsigned min_frames);
    ~Halton_mapper() override;

    unsigned get_max_frame() const override { return m_max_frame; }
    bool is_tiled() const override { return m_tile_width < m_width || m_tile_height < m_height; }
    // For frames up to get_max_frame(), x lies in [px, px + 1) and y in [py, py + 1).
    void get_raster_coords(double& x, double& y, unsigned& index, unsigned px, unsigned py,
                           unsigned frame) const override;
    // The context of that point from dimension 2 on (0 and 1 are the raster position, stored
    // where the pointers are not null).
    Sample_context context_get(unsigned px, unsigned py, unsigned frame, double* x, double* y) const;

    unsigned get_tile_width() const { return m_tile_width; }
    unsigned get_tile_height() const { return m_tile_height; }
    unsigned get_tile_bits() const { return m_tile_bits; }
    unsigned get_tile_digits() const { return m_tile_digits; }
    unsigned get_increment() const { return m_increment; }
    // Kept for callers that think of the tile as the sequence's period.
    unsigned get_period_x() const { return m_tile_width; }
    unsigned get_period_y() const { return m_tile_height; }

private:
    void build(unsigned width, unsigned height, unsigned min_frames);
    // The entry of a table slot: the tile index quotient i >> k of the pixels whose row and
    // column residues have that slot's difference.
    std::uint32_t quotient_of(std::uint64_t slot) const;

    unsigned m_width = 2;
    unsigned m_height = 2;
    unsigned m_tile_width = 2;
    unsigned m_tile_bits = 1;
    unsigned m_tile_height = 3;
    unsigned m_tile_digits = 1;
    double m_scale_x = 2;
    double m_scale_y = 3;
    unsigned m_tile_mask = 1;
    unsigned m_y_factor = 3;
    std::uint64_t m_y_range = 9;
    unsigned m_increment = 6;
    unsigned m_max_frame = 0;
    // The inverse of 2^k modulo 3^l.
    std::uint64_t m_inverse = 2;
    // 2^k + 3^l entries, or none for tiles whose table would be too large to keep.
    std::vector<std::uint32_t> m_index_table;
};

} // namespace QMC

} // namespace SAMP
} // namespace QV

#endif
