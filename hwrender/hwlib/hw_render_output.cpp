/*
 * Turns render output records and lists of output names into 32-bit keys, and works out how large
 * a supersampled image is rendered. The keys are wrapping sums of mixed words, so the order in
 * which records or names are added does not change them. The supersampling constructor either
 * leaves the work to hardware samples or spreads the rate over a square grid, and the size query
 * runs that same constructor so that both agree.
 */
#include "hwrender/hwlib/hw_render_output.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace HWLIB {

namespace {

// Unsigned arithmetic wraps by definition, which the mixing relies on. Zero maps to 1376312589 and
// not to zero, so a field holding 0 still contributes to a sum.
std::uint32_t hash(std::uint32_t x)
{
    const std::uint32_t y = x ^ (x << 13);
    return y * (17317u * y + 766229u) + 1376312589u;
}

// Copies the representation, since converting the value would drop fractions. Floats that compare
// equal can still differ here, as 0.0f and -0.0f do.
std::uint32_t bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Folds the text into four byte lanes by XOR, so characters four apart share a lane: in "abcde",
// 'a' and 'e' combine to 0x04 in the lowest byte. Empty text gives 0.
std::uint32_t packed_bytes(const std::string& text)
{
    std::uint32_t word = 0;
    for (size_t i = 0; i < text.size(); ++i)
        word ^= std::uint32_t(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
    return word;
}

} // namespace

std::int32_t Hw_render_output_param::get_signature() const
{
    const std::uint32_t values[9] = {std::uint32_t(format), bits(filter_width),
                                     std::uint32_t(filter), std::uint32_t(height),
                                     std::uint32_t(output_type), bits(samples),
                                     std::uint32_t(target_kind), std::uint32_t(width),
                                     packed_bytes(name)};
    std::uint32_t sum = 0;
    // Each value is weighted by the hash of its position, so exchanging width and height changes
    // the result. Reordering the array would change every signature.
    for (std::uint32_t k = 1; k <= 9; ++k)
        sum += hash(k) * hash(values[k - 1]);
    return static_cast<std::int32_t>(sum);
}

// A default record fails, as its sizes are -1, while a size of 0 passes. NaN samples fail the
// comparison; the filter width and the name are not checked.
bool Hw_render_output_param::is_valid() const
{
    return width >= 0 && height >= 0 && samples >= 0.0f && filter >= 0 && filter <= 5 &&
           output_type >= 0 && output_type <= 4 && target_kind >= 0 && target_kind <= 1 &&
           format >= 1 && format <= 45 && type_code < 54;
}

std::int32_t signature_sum(const std::vector<Hw_render_output_param>& params)
{
    std::uint32_t sum = 0;
    for (const Hw_render_output_param& p : params)
        sum += static_cast<std::uint32_t>(p.get_signature());
    return static_cast<std::int32_t>(sum);
}

Hw_supersampling::Hw_supersampling(int f, float fw, float rate, int w, int h)
    : filter(f), filter_width(fw > 1.0f ? fw : 1.0f), width(w), height(h)
{
    // Written so that NaN fails the test: a NaN rate would make the grid factor undefined.
    if (!(rate >= 1.0f))
        rate = 1.0f;
    // Without a grid the image keeps its size and the rate, truncated to an integer, becomes the
    // hardware sample count.
    if (f == FILTER_FAST || !(rate > 1.0f)) {
        ss_width = w;
        ss_height = h;
        total_samples = 1;
        hardware_samples = int(rate);
        taps = 0;
        scale = 1.0f;
    } else {
        // Rates beyond any sensible image are held to a grid the sizes can still carry.
        const int l = int(std::min(std::ceil(std::sqrt(rate)), 64.0f));
        // The side of the grid is the rounded-up root of the rate, so the sample count may exceed
        // the request: rate 5 gives l = 3 and 9 samples. With rate 4 and filter width 1.5, a 100 x
        // 50 image renders at 200 x 100 with 3 taps.
        ss_width = w * l;
        ss_height = h * l;
        total_samples = l * l;
        hardware_samples = 0;
        taps = int(std::ceil(float(l) * filter_width));
        scale = float(l);
    }
    border = 0;
    padded_width = ss_width + 2 * border;
    padded_height = ss_height + 2 * border;
}

int Hw_supersampling::get_ss_size(int filter, float filter_width, float rate, int size)
{
    return Hw_supersampling(filter, filter_width, rate, size, size).ss_width;
}

bool Hw_supersampling::is_supersampled(int type_code)
{
    switch (type_code) {
    case 0:  // no type
    case 19: // color
    case 20: // rgb
    case 21: // rgba
    case 24: // rgb_16
    case 25: // rgba_16
    case 26: // rgb_fp
        return true;
    default:
        return false;
    }
}

bool Hw_supersampling::operator==(const Hw_supersampling& o) const
{
    return filter == o.filter && filter_width == o.filter_width &&
           total_samples == o.total_samples && hardware_samples == o.hardware_samples &&
           width == o.width && height == o.height && ss_width == o.ss_width &&
           ss_height == o.ss_height && padded_width == o.padded_width &&
           padded_height == o.padded_height && border == o.border && taps == o.taps &&
           scale == o.scale;
}

// Hides the vector's own push_back, which is not virtual. Names added through a base reference or
// another vector method would leave the hash unchanged.
void Output_names::push_back(const std::string& name)
{
    std::vector<std::string>::push_back(name);
    // The length is hashed too because folding can cancel: eight times 'a' packs to 0, just like
    // an empty name.
    m_hash += hash(packed_bytes(name)) + hash(std::uint32_t(name.size()));
}

std::string Output_names::get_single_string() const
{
    std::string joined;
    for (size_t i = 0; i < size(); ++i) {
        if (i != 0)
            joined += ',';
        joined += (*this)[i];
    }
    return joined;
}

} // namespace HWLIB
} // namespace QV
