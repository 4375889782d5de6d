/*
 * Accumulates samples as running sums per pixel, decides which pixels need more passes and turns
 * the sums into displayable colours. Samples enter through add_sample or set_single_sample;
 * update_sample_matrix then measures the noise and reopens pixels in the Sample_matrix, by which
 * restrict_tasks drops finished tiles. The update_result family reads the sums and writes a
 * separate result array, so showing a picture does not disturb the accumulation. The two jobs run
 * this work one tile per fragment. Tile bounds are inclusive throughout.
 */
#include "raytrace/framebuffer/framebuffer_progressive_fb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace FRAMEBUFFER {

// ---------------------------------------------------------------------------------------------
// Sample matrix and pattern

Sample_matrix::Sample_matrix(uint64_t width, uint64_t height, int32_t min_samples)
    : m_width(width), m_height(height), m_passes_left(width * height, min_samples),
      m_samples_taken(width * height, 0), m_min_samples(min_samples)
{
}

// Gives each pixel the same number of passes, where 0 means finished. The sums in Progressive_fb
// are not touched, so its clear() belongs with this call: update_sample_matrix divides those sums
// by the counts zeroed here.
void Sample_matrix::reset(int32_t passes_left)
{
    std::fill(m_passes_left.begin(), m_passes_left.end(), passes_left);
    std::fill(m_samples_taken.begin(), m_samples_taken.end(), 0u);
}

namespace {

// floor(2^bits * radical_inverse_2(k)): the lowest `bits` binary digits of k mirrored.
uint32_t mirrored_bits(uint32_t k, uint32_t bits)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        // The lowest digit of k is read first and ends up highest: k = 6 (110) with 3 bits gives
        // 011 = 3.
        result = (result << 1) | (k & 1u);
        k >>= 1;
    }
    return result;
}

// floor(3^digits * radical_inverse_3(k)), exact in integers.
uint32_t mirrored_trits(uint32_t k, uint32_t digits)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < digits; ++i) {
        result = result * 3 + k % 3;
        k /= 3;
    }
    return result;
}

} // namespace

// Orders the cells of a block so that early ones spread over it, starting with the centre. The
// column comes from mirroring in base 2, the row from base 3. For size 2 the loop yields (0,0),
// (1,1), (1,0), (0,1), and the rotation turns this into (1,1), (1,0), (0,1), (0,0).
Subsampling_pattern::Subsampling_pattern(uint32_t size) : m_size(size < 1 ? 1 : size)
{
    if (m_size == 1) {
        m_cells.emplace_back(0u, 0u);
        return;
    }
    uint32_t m = 2, bits = 1;
    while (m < m_size) {
        m *= 2;
        ++bits;
    }
    uint32_t o = 3, digits = 1;
    while (o < m_size) {
        o *= 3;
        ++digits;
    }
    m_cells.reserve(uint64_t(m_size) * m_size);
    // m and o share no factor, so the m * o values of k give each pair (x, y) exactly once.
    // Dropping the pairs outside the block leaves m_size * m_size distinct cells, the centre among
    // them; stopping early could lose some.
    for (uint32_t k = 0; k < m * o; ++k) {
        const uint32_t x = mirrored_bits(k, bits);
        const uint32_t y = mirrored_trits(k, digits);
        if (x < m_size && y < m_size)
            m_cells.emplace_back(x, y);
    }
    const std::pair<uint32_t, uint32_t> centre(m_size / 2, m_size / 2);
    const auto start = std::find(m_cells.begin(), m_cells.end(), centre);
    std::rotate(m_cells.begin(), start, m_cells.end());
}

// ---------------------------------------------------------------------------------------------
// Task set

void Progressive_task_set::reset()
{
    for (Progressive_task& task : m_all)
        task.active = true;
    // The active list is a copy, so clipping and dropping in it leave the full bounds in m_all
    // intact for the next reset.
    m_active = m_all;
}

// Clips the active copies only. A tile wholly outside the rectangle ends up with x0 > x1 or y0 >
// y1 and stays in the list until restrict_tasks finds no pixels in it.
void Progressive_task_set::restrict_task_size(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1)
{
    for (Progressive_task& task : m_active) {
        task.x0 = std::max(task.x0, x0);
        task.y0 = std::max(task.y0, y0);
        task.x1 = std::min(task.x1, x1);
        task.y1 = std::min(task.y1, y1);
    }
}

// Drops tasks with too few unfinished pixels, and unmarked ones when marked_only is set, and
// returns how many went. With any_active one unfinished pixel keeps a tile; otherwise more than a
// twentieth of the area is needed. A 32 by 32 tile has area 31 * 31 = 961, and 961 / 20 = 48, so
// it takes 49 pixels.
uint32_t Progressive_task_set::restrict_tasks(const Sample_matrix& matrix, bool marked_only,
                                              bool any_active)
{
    uint32_t removed = 0;
    for (size_t position = 0; position < m_active.size(); ++position) {
        Progressive_task task = m_active[position];
        bool keep = !(marked_only && task.marked == 0);
        uint64_t active = 0;
        // The pixel-count differences, not the pixel count: a one-pixel-wide tile has area 0.
        const uint64_t area = task.x1 >= task.x0 && task.y1 >= task.y0
                                  ? (task.x1 - task.x0) * (task.y1 - task.y0)
                                  : 0;
        if (keep) {
            const uint64_t x1 = std::min<uint64_t>(task.x1, matrix.get_width() - 1);
            const uint64_t y1 = std::min<uint64_t>(task.y1, matrix.get_height() - 1);
            if (matrix.get_width() > 0 && matrix.get_height() > 0)
                for (uint64_t y = task.y0; y <= y1; ++y)
                    for (uint64_t x = task.x0; x <= x1; ++x)
                        if (matrix.passes_left(x, y) != 0)
                            ++active;
            keep = any_active ? active > 0 : active > area / 20;
        }
        if (!keep) {
            // The full list keeps the dropped task but flags it for the overlays of update_result.
            // Only reset sets the flag back.
            if (task.full_index < m_all.size())
                m_all[task.full_index].active = false;
            ++removed;
            continue;
        }
        // The target lies at or before position, so no entry still to be read is overwritten.
        // index follows the new place, while full_index still points into m_all.
        task.index = uint32_t(position - removed);
        // A kept task has active > 0, so the division is defined. Nearly finished tiles get more
        // samples per pass: area 961 with 49 active gives 720.75 / 49, hence 14, while 1024 active
        // gives 0, raised to 1. The cap is the largest float below 2^31, so the cast cannot
        // overflow.
        const float per_pass = std::floor(0.75f * float(area) / float(active));
        task.samples_per_pass = per_pass > 1.0f ? int32_t(std::min(per_pass, 2147483520.0f)) : 1;
        m_active[position - removed] = task;
    }
    m_active.resize(m_active.size() - removed);
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Progressive frame buffer

namespace {

// Packs a float into sign, 5 exponent and 10 mantissa bits, cutting surplus mantissa bits off
// instead of rounding. 1.0 has exponent field 127, which becomes 15 and gives 0x3c00. Magnitudes
// from 65536 up become infinity, those below 2^-24 a signed zero.
uint16_t float_to_half(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = int32_t((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffffu;
    // A NaN gets a mantissa bit set explicitly, since cutting its own bits could leave zero and
    // turn it into infinity.
    if (((bits >> 23) & 0xff) == 0xff)
        return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00u);
    if (exponent <= 0) {
        if (exponent < -10)
            return uint16_t(sign);
        // Half subnormals have no implicit leading 1, so it is added and shifted into place: 2^-15
        // has exponent 0 and gives 0x800000 >> 14 = 0x200. The test above holds the shift to 24 or
        // less.
        mantissa |= 0x800000u;
        return uint16_t(sign | (mantissa >> (14 - exponent)));
    }
    return uint16_t(sign | (uint32_t(exponent) << 10) | (mantissa >> 13));
}

float half_to_float(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Shifts the leading 1 up to bit 10 and lowers the exponent with each shift: 0x200
            // needs one, which leaves 112, that is 2^-15.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Key of a free slot in get_filter, near the top of the float range so that usable keys sort
// before it; infinite and NaN keys fail the admission test.
const float EMPTY_KEY = 3.4e38f;

} // namespace

Progressive_fb::Progressive_fb(uint32_t width, uint32_t height)
    : Progressive_entry_buffer(width, height), m_result(3 * uint64_t(width) * height, 0.0f)
{
}

// Empties the sums only; the result, error and feature arrays keep their content.
void Progressive_fb::clear()
{
    std::fill(m_pixels.begin(), m_pixels.end(), Progressive_fb_entry_t());
}

// Adds one sample; a position outside the buffer is ignored. Brightness and its square are summed
// beside the colour so that update_sample_matrix can derive a variance without the single samples.
void Progressive_fb::add_sample(uint64_t x, uint64_t y, const float* rgba)
{
    Progressive_fb_entry_t* e = get_pixel(x, y);
    if (!e)
        return;
    const float b = std::max(rgba[0], std::max(rgba[1], rgba[2]));
    e->r += rgba[0];
    e->g += rgba[1];
    e->b += rgba[2];
    e->a += rgba[3];
    e->weight += 1.0f;
    e->brightness += b;
    e->brightness2 += b * b;
}

void Progressive_fb::set_single_sample(uint64_t x, uint64_t y, const float* rgba)
{
    Progressive_fb_entry_t* e = get_pixel(x, y);
    if (!e)
        return;
    const float b = std::max(rgba[0], std::max(rgba[1], rgba[2]));
    *e = Progressive_fb_entry_t{rgba[0], rgba[1], rgba[2], rgba[3], 1.0f, b, b * b};
}

void Progressive_fb::allocate_error_estimate_buffer()
{
    m_error.assign(uint64_t(m_width) * m_height, 0.0f);
}

void Progressive_fb::release_error_estimate_buffer()
{
    m_error.clear();
    m_error.shrink_to_fit();
}

// Starts both arrays at zero. get_filter falls back to the pixel's own mean for a feature of 0, so
// pixels that set_feature has not reached stay unfiltered.
void Progressive_fb::allocate_feature_buffers()
{
    m_feature.assign(uint64_t(m_width) * m_height, 0);
    m_normals.assign(3 * uint64_t(m_width) * m_height, 0);
}

void Progressive_fb::set_feature(uint64_t x, uint64_t y, float feature, const float normal[3])
{
    if (m_feature.empty() || x >= m_width || y >= m_height)
        return;
    const uint64_t i = y * m_width + x;
    m_feature[i] = float_to_half(feature);
    for (int c = 0; c < 3; ++c)
        m_normals[3 * i + c] = float_to_half(normal[c]);
}

float Progressive_fb::get_feature(uint64_t x, uint64_t y) const
{
    if (m_feature.empty() || x >= m_width || y >= m_height)
        return 0.0f;
    return half_to_float(m_feature[y * m_width + x]);
}

void Progressive_fb::get_normal(uint64_t x, uint64_t y, float normal[3]) const
{
    for (int c = 0; c < 3; ++c)
        normal[c] = m_normals.empty() || x >= m_width || y >= m_height
                        ? 0.0f
                        : half_to_float(m_normals[3 * (y * m_width + x) + c]);
}

// Cuts the upper bounds down to the buffer and reports whether anything remains. The empty buffer
// is excluded first because m_width - 1 would wrap. Mind the argument order x0, x1, y0, y1, which
// differs from restrict_task_size.
bool Progressive_fb::clip(uint64_t* x0, uint64_t* x1, uint64_t* y0, uint64_t* y1) const
{
    if (m_width == 0 || m_height == 0)
        return false;
    *x1 = std::min<uint64_t>(*x1, m_width - 1);
    *y1 = std::min<uint64_t>(*y1, m_height - 1);
    return *x0 <= *x1 && *y0 <= *y1;
}

// Writes one tile of the picture: mean or filtered colour, then tone mapping or clamping, then the
// overlay of the mode. The colour step leaves pixels without samples at their earlier result. A
// callback gets the colour before m_scale, and m_clamp is not applied after it.
void Progressive_fb::update_result(const Progressive_task* task, const Tonemapper* tonemapper,
                                   Progressive_transfer_mode mode, bool filter,
                                   unsigned long window, const Sample_matrix* matrix)
{
    uint64_t x0 = task->x0, x1 = task->x1, y0 = task->y0, y1 = task->y1;
    if (!clip(&x0, &x1, &y0, &y1))
        return;
    // k is one more than the number of pixels get_filter may average: half the window's area, but
    // at least the window. Window 5 gives 12 and so up to 11 pixels; window 1 gives 1, which
    // switches the filter off.
    const uint64_t half_square = uint64_t(window) * window / 2;
    const unsigned long k = half_square < window ? window : (unsigned long)half_square;
    // Without the feature arrays there is nothing to guide the filter by.
    const bool filtered = filter && k >= 2 && has_feature_buffers();
    const bool callback = tonemapper && tonemapper->callback;

    for (uint64_t y = y0; y <= y1; ++y) {
        for (uint64_t x = x0; x <= x1; ++x) {
            const Progressive_fb_entry_t& e = *get_pixel(x, y);
            const float w = e.weight;
            if (!(w > 0.0f))
                continue;
            float* result = get_result(x, y);
            if (callback) {
                float color[4];
                if (filtered) {
                    get_filter(x, y, color, window, k);
                    // The filter gives three values; the alpha is the pixel's own mean.
                    color[3] = e.a / w;
                } else {
                    color[0] = e.r / w;
                    color[1] = e.g / w;
                    color[2] = e.b / w;
                    color[3] = e.a / w;
                }
                tonemapper->callback(result, color, tonemapper->data);
                for (int c = 0; c < 3; ++c)
                    result[c] *= m_scale;
            } else {
                if (filtered) {
                    get_filter(x, y, result, window, k);
                    for (int c = 0; c < 3; ++c)
                        result[c] *= m_scale;
                } else {
                    const float f = m_scale / w;
                    result[0] = e.r * f;
                    result[1] = e.g * f;
                    result[2] = e.b * f;
                }
                if (m_clamp)
                    for (int c = 0; c < 3; ++c)
                        result[c] = std::min(result[c], m_scale);
            }
        }
    }

    if (mode == TRANSFER_SHOW_ACTIVE && task->active && matrix) {
        for (uint64_t y = y0; y <= y1 && y < matrix->get_height(); ++y)
            for (uint64_t x = x0; x <= x1 && x < matrix->get_width(); ++x) {
                float* result = get_result(x, y);
                if (matrix->passes_left(x, y) != 0)
                    result[0] += m_scale;
                result[0] = std::min(result[0], m_scale);
            }
    } else if (mode == TRANSFER_SHOW_ERROR) {
        for (uint64_t y = y0; y <= y1; ++y)
            for (uint64_t x = x0; x <= x1; ++x) {
                float v = 0.0f;
                if (task->active && has_error_estimate()) {
                    const float e = get_error_estimate(x, y);
                    // The estimate is the error divided by the threshold, so a value of 1 or less
                    // shows black, 3 gives half of m_scale and 5 or more the full m_scale.
                    v = std::min(m_scale, 0.25f * m_scale * std::max(e - 1.0f, 0.0f));
                }
                float* result = get_result(x, y);
                result[0] = result[1] = result[2] = v;
            }
    }
}

// Averages the colours of nearby pixels that resemble (x, y) in feature and normal. Candidates
// along a walk from the pixel compete for k - 1 slots by key, smaller being better, and those left
// in the slots count equally. Without a positive feature at the centre the result is the pixel's
// own mean.
void Progressive_fb::get_filter(uint64_t x, uint64_t y, float* rgb, unsigned long window,
                                unsigned long k) const
{
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    const Progressive_fb_entry_t* centre = get_pixel(x, y);
    if (!centre)
        return;
    const float fc = get_feature(x, y);
    const float wc = centre->weight;
    if (!(fc > 0.0f)) {
        if (wc > 0.0f) {
            rgb[0] = centre->r / wc;
            rgb[1] = centre->g / wc;
            rgb[2] = centre->b / wc;
        }
        return;
    }
    if (k < 2)
        return;
    // Slots 1 to k - 1; a larger k is held to the slots there are.
    if (k > FILTER_SLOTS)
        k = FILTER_SLOTS;
    struct Slot {
        float key;
        int64_t u, v;
    };
    Slot slots[FILTER_SLOTS];
    // Slot 0 stays unused, so that the children of slot j are 2j and 2j + 1. A negative u marks a
    // free slot.
    for (unsigned long j = 1; j < k; ++j)
        slots[j] = Slot{EMPTY_KEY, -1, -1};
    float admission = EMPTY_KEY;

    float nc[3];
    get_normal(x, y, nc);
    const float nc2 = nc[0] * nc[0] + nc[1] * nc[1] + nc[2] * nc[2];

    // Signed, because the walk can step past the left and top edges; such positions use up a visit
    // and are skipped.
    int64_t px = int64_t(x), py = int64_t(y);
    int64_t sx = 0, sy = -1;
    uint64_t run = 1, left = 1, turns = 0, direction = 0;
    static const int64_t cycle[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const uint64_t visits = uint64_t(window) * window;
    for (uint64_t visit = 0; visit < visits; ++visit) {
        if (px >= 0 && py >= 0 && uint64_t(px) < m_width && uint64_t(py) < m_height) {
            const float fn = get_feature(uint64_t(px), uint64_t(py));
            float nn[3];
            get_normal(uint64_t(px), uint64_t(py), nn);
            const float d = nc[0] * nn[0] + nc[1] * nn[1] + nc[2] * nn[2];
            const float nn2 = nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2];
            // Squaring avoids roots and normalisation: the cosine between the normals has to
            // exceed sqrt(0.2), about 0.447, which is an angle under some 63 degrees. d > 0 is
            // tested separately because the square alone would admit opposite normals.
            if (fn > 0.0f && d > 0.0f && d * d > 0.2f * nn2 * nc2) {
                const float wn = get_pixel(uint64_t(px), uint64_t(py))->weight;
                const float du = float(px - int64_t(x)), dv = float(py - int64_t(y));
                // The centre is visited first with key 0, so once it passes the test above it
                // stays in slot 1. A neighbour without samples divides by a weight of 0, gets an
                // infinite key and is not admitted.
                const float key = std::fabs(fn / wn - fc / wc) / (du * du + dv * dv + 1.0f);
                if (key < admission) {
                    Slot carried{key, px, py};
                    if (slots[1].u < 0) {
                        slots[1] = carried;
                    } else {
                        unsigned long j = 1;
                        // A parent's key does not exceed its children's. The carried entry swaps
                        // with a larger one and moves on to the child with the greater key; what
                        // is carried past the last level is dropped. With k = 4 and slots holding
                        // 3, 4, 5, a key of 1 takes slot 1, the 3 displaces the 5 in slot 3, and
                        // the 5 is lost.
                        for (;;) {
                            if (slots[j].key > carried.key)
                                std::swap(slots[j], carried);
                            j *= 2;
                            if (j >= k)
                                break;
                            // A free sibling has EMPTY_KEY and wins over a filled one. The test j
                            // + 1 < k keeps the comparison within the slots in use.
                            if (j + 1 < k && !(slots[j].key > slots[j + 1].key))
                                ++j;
                            admission = slots[j].key;
                            if (slots[j].u < 0) {
                                slots[j] = carried;
                                break;
                            }
                        }
                    }
                }
            }
        }
        if (--left == 0) {
            if (turns == 2) {
                ++run;
                turns = 0;
            } else {
                ++turns;
            }
            const int64_t* next = cycle[direction % 4];
            ++direction;
            left = run;
            // The move out of a finished leg still uses the old direction; the new one applies
            // from the next visit.
            px += sx;
            py += sy;
            sx = next[0];
            sy = next[1];
        } else {
            px += sx;
            py += sy;
        }
    }

    float sum[3] = {0.0f, 0.0f, 0.0f};
    unsigned long used = 0;
    for (unsigned long j = 1; j < k; ++j) {
        if (slots[j].u < 0)
            continue;
        ++used;
        const Progressive_fb_entry_t& e = *get_pixel(uint64_t(slots[j].u), uint64_t(slots[j].v));
        if (e.weight > 0.0f) {
            // Each slot adds its mean and not its sums, so a pixel with many samples weighs no
            // more than one with few.
            sum[0] += e.r / e.weight;
            sum[1] += e.g / e.weight;
            sum[2] += e.b / e.weight;
        }
    }
    if (used == 0)
        return;
    for (int c = 0; c < 3; ++c)
        rgb[c] = sum[c] / float(used);
}

// Estimates the noise at each pixel of the tile from the 3 by 3 pixels around it and gives
// finished but noisy pixels one more pass. Neighbours may lie in other tiles and are only read.
// samples_taken serves as n in the variance, so it has to match the number of samples in the sums.
// Returns the greatest sample count in the tile, or 0 if it is empty.
uint32_t Progressive_fb::update_sample_matrix(const Progressive_task* task, Sample_matrix* matrix,
                                              float threshold, unsigned max_samples)
{
    uint32_t largest = 0;
    const uint64_t width = std::min<uint64_t>(m_width, matrix->get_width());
    const uint64_t height = std::min<uint64_t>(m_height, matrix->get_height());
    if (width == 0 || height == 0)
        return 0;
    const uint64_t x1 = std::min(task->x1, width - 1), y1 = std::min(task->y1, height - 1);
    for (uint64_t x = task->x0; x <= x1; ++x) {
        for (uint64_t y = task->y0; y <= y1; ++y) {
            const uint64_t nx0 = x > 0 ? x - 1 : 0, nx1 = std::min(x + 1, width - 1);
            const uint64_t ny0 = y > 0 ? y - 1 : 0, ny1 = std::min(y + 1, height - 1);
            float n_sum = 0.0f, v_sum = 0.0f, m_sum = 0.0f;
            float c = 0.0f;
            for (uint64_t u = nx0; u <= nx1; ++u)
                for (uint64_t v = ny0; v <= ny1; ++v) {
                    c += 1.0f;
                    const float n = float(matrix->samples_taken(u, v));
                    // A pixel without samples has no spread and no mean to add.
                    if (!(n > 0.0f))
                        continue;
                    const Progressive_fb_entry_t& e = *get_pixel(u, v);
                    const float s = e.brightness, q = e.brightness2;
                    n_sum += n;
                    // Mean square minus squared mean, the variance of one pixel's brightness.
                    // Rounding can push a tiny variance below zero, which would spoil the root
                    // taken later, hence fabs.
                    v_sum += std::fabs((q - s * s / n) / n);
                    m_sum += s * s / n;
                }
            const float m = m_sum / c;
            float error = 0.0005f;
            // Dark neighbourhoods get a fixed small error, which also keeps n_sum = 0 out of the
            // division. Nine pixels with n = 4, s = 4, q = 6 have variance 0.5 and m = 4, so sigma
            // = sqrt(0.5 / 4) = 0.354 and error = 3 * 0.354 / 2 = 0.53.
            if (m > 0.01f) {
                const float sigma = std::sqrt((v_sum / c) / (n_sum / c));
                error = 3.0f * sigma / std::sqrt(m);
            }
            int32_t& passes = matrix->passes_left(x, y);
            const uint32_t taken = matrix->samples_taken(x, y);
            // A pixel with passes pending keeps its count, so repeated calls do not pile passes
            // up; max_samples ends the refinement of pixels that stay noisy.
            if (passes == 0 && error > threshold && taken < max_samples)
                passes = 1;
            if (has_error_estimate() && threshold != 0.0f)
                m_error[y * m_width + x] = error / threshold;
            largest = std::max(largest, taken);
        }
    }
    return largest;
}

// Shared last step of the previews: callback or clamp, then m_scale. There is no bounds check, so
// callers must pass positions inside the buffer. The clamp is at 1 because it comes before the
// scaling, unlike in update_result.
void Progressive_fb::write_preview(uint64_t x, uint64_t y, const float* color,
                                   const Tonemapper* tonemapper)
{
    float* result = get_result(x, y);
    if (tonemapper && tonemapper->callback) {
        tonemapper->callback(result, color, tonemapper->data);
    } else if (m_clamp) {
        for (int c = 0; c < 3; ++c)
            result[c] = std::min(color[c], 1.0f);
    } else {
        for (int c = 0; c < 3; ++c)
            result[c] = color[c];
    }
    for (int c = 0; c < 3; ++c)
        result[c] *= m_scale;
}

namespace {

// Copies the sums without dividing by the weight, so this is the pixel's mean only while it holds
// a single sample, as after set_single_sample.
void entry_color(const Progressive_fb_entry_t& e, float* color)
{
    color[0] = e.r;
    color[1] = e.g;
    color[2] = e.b;
    color[3] = e.a;
}

} // namespace

void Progressive_fb::update_result_sparse(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                                          const Subsampling_pattern* pattern,
                                          const Tonemapper* tonemapper)
{
    if (!clip(&x0, &x1, &y0, &y1))
        return;
    const uint64_t sx = pattern->get_size_x(), sy = pattern->get_size_y();
    const auto& cell = pattern->get_current_cell();
    // Blocks are aligned to the buffer's origin, not to the tile: with y0 = 10 and a pattern of 4
    // the first starts at 8. Its pixel may then lie before the tile, hence the test below.
    for (uint64_t by = y0 - y0 % sy; by <= y1; by += sy)
        for (uint64_t bx = x0 - x0 % sx; bx <= x1; bx += sx) {
            const uint64_t px = bx + cell.first, py = by + cell.second;
            if (px < x0 || px > x1 || py < y0 || py > y1)
                continue;
            float color[4];
            entry_color(*get_pixel(px, py), color);
            write_preview(px, py, color, tonemapper);
        }
}

// Shows the current pixel and fills the cells still to come with the mean of those traced so far.
// At position 1 of 4, cells 2 and 3 get the mean of cells 0 and 1, while cell 0 keeps its result.
// The bounds are not clipped to the buffer, so each access is checked.
void Progressive_fb::update_result_stretch(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                                           const Subsampling_pattern* pattern,
                                           const Tonemapper* tonemapper)
{
    if (m_width == 0 || m_height == 0 || x0 > x1 || y0 > y1)
        return;
    const uint64_t sx = pattern->get_size_x(), sy = pattern->get_size_y();
    const uint32_t t = pattern->get_current_position();
    const auto& cell = pattern->get_cell(t);
    const uint32_t count = pattern->get_count();
    for (uint64_t by = y0 - y0 % sy; by <= y1; by += sy)
        for (uint64_t bx = x0 - x0 % sx; bx <= x1; bx += sx) {
            const uint64_t px = bx + cell.first, py = by + cell.second;
            // The tile that holds the current pixel fills the whole block, even beyond its own
            // edge, so a block split between disjoint tiles is handled once.
            if (px < x0 || px > x1 || py < y0 || py > y1)
                continue;
            float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (const Progressive_fb_entry_t* e = get_pixel(px, py)) {
                entry_color(*e, c);
                write_preview(px, py, c, tonemapper);
            }
            float a[4] = {c[0], c[1], c[2], c[3]};
            for (uint32_t i = 0; i < t; ++i) {
                const auto& other = pattern->get_cell(i);
                if (const Progressive_fb_entry_t* e = get_pixel(bx + other.first, by + other.second)) {
                    a[0] += e->r;
                    a[1] += e->g;
                    a[2] += e->b;
                    a[3] += e->a;
                }
            }
            for (float& value : a)
                value /= float(t + 1);
            for (uint32_t i = t + 1; i < count; ++i) {
                const auto& other = pattern->get_cell(i);
                const uint64_t qx = bx + other.first, qy = by + other.second;
                if (qx < m_width && qy < m_height)
                    write_preview(qx, qy, a, tonemapper);
            }
        }
}

// Fills each block with one colour, the mean over the cells traced so far. Blocks start at the
// corner of the region, not at multiples of the pattern size as in the two methods above.
void Progressive_fb::update_result_pixelize(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                                            const Subsampling_pattern* pattern,
                                            const Subframe_stepper* stepper,
                                            const Tonemapper* tonemapper)
{
    if (!clip(&x0, &x1, &y0, &y1))
        return;
    int64_t n = stepper ? stepper->traced_cells() : int64_t(pattern->get_current_position()) + 1;
    n = std::min<int64_t>(n, pattern->get_count());
    // Nothing counted as traced yet: the previous result stays.
    if (n <= 0)
        return;
    const uint64_t sx = pattern->get_size_x(), sy = pattern->get_size_y();
    for (uint64_t by = y0; by <= y1; by += sy)
        for (uint64_t bx = x0; bx <= x1; bx += sx) {
            float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int64_t i = 0; i < n; ++i) {
                const auto& cell = pattern->get_cell(uint32_t(i));
                const uint64_t qx = bx + cell.first, qy = by + cell.second;
                if (qx > x1 || qy > y1)
                    continue;
                const Progressive_fb_entry_t& e = *get_pixel(qx, qy);
                c[0] += e.r;
                c[1] += e.g;
                c[2] += e.b;
                c[3] += e.a;
            }
            for (float& value : c)
                value /= float(n);
            for (uint64_t qy = by; qy < by + sy && qy <= y1; ++qy)
                for (uint64_t qx = bx; qx < bx + sx && qx <= x1; ++qx)
                    write_preview(qx, qy, c, tonemapper);
        }
}

// Takes each block's colour from the pixels in it and in a border around it, without a pattern.
// The sums are divided by their total weight, so pixels with more samples count for more. A block
// of 0 would keep the loops from advancing and is refused.
void Progressive_fb::update_result_pixelize(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                                            uint64_t block, uint64_t border,
                                            const Tonemapper* tonemapper)
{
    if (block == 0 || !clip(&x0, &x1, &y0, &y1))
        return;
    for (uint64_t by = y0; by <= y1; by += block)
        for (uint64_t bx = x0; bx <= x1; bx += block) {
            // The window may leave the region but not the buffer: block 4 with border 1 reads 7 to
            // 12 at bx = 8 and 0 to 4 at bx = 0. The comparison keeps the unsigned subtraction
            // from wrapping.
            const uint64_t wx0 = bx > border ? bx - border : 0;
            const uint64_t wy0 = by > border ? by - border : 0;
            const uint64_t wx1 = std::min<uint64_t>(bx + block - 1 + border, m_width - 1);
            const uint64_t wy1 = std::min<uint64_t>(by + block - 1 + border, m_height - 1);
            float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            float weight = 0.0f;
            for (uint64_t qy = wy0; qy <= wy1; ++qy)
                for (uint64_t qx = wx0; qx <= wx1; ++qx) {
                    const Progressive_fb_entry_t& e = *get_pixel(qx, qy);
                    c[0] += e.r;
                    c[1] += e.g;
                    c[2] += e.b;
                    c[3] += e.a;
                    weight += e.weight;
                }
            // A window without samples has no mean: the block keeps what it showed.
            if (!(weight > 0.0f))
                continue;
            for (float& value : c)
                value /= weight;
            for (uint64_t qy = by; qy < by + block && qy <= y1; ++qy)
                for (uint64_t qx = bx; qx < bx + block && qx <= x1; ++qx)
                    write_preview(qx, qy, c, tonemapper);
        }
}

// ---------------------------------------------------------------------------------------------
// Jobs

void Error_estimation_job::execute_fragment(DB::Transaction*, uint64_t index, uint64_t)
{
    const std::vector<Progressive_task>& tasks = m_tasks->active_tasks();
    if (index >= tasks.size())
        return;
    m_fb->update_sample_matrix(&tasks[index], m_matrix, m_threshold, m_max_samples);
}

Result_transfer_job::Result_transfer_job(Progressive_fb* fb, const Subsampling_pattern* pattern,
                                         const Progressive_task_set* tasks, uint32_t subframe,
                                         Progressive_subsampling_mode subsampling,
                                         const Tonemapper* tonemapper,
                                         Progressive_transfer_mode mode, bool filter,
                                         uint64_t filter_window, const Subframe_stepper* stepper,
                                         const Sample_matrix* matrix)
    : m_fb(fb), m_pattern(pattern), m_tasks(tasks), m_subframe(subframe),
      m_subsampling(subsampling), m_tonemapper(tonemapper), m_mode(mode), m_filter(filter),
      m_filter_window(filter_window), m_stepper(stepper), m_matrix(matrix)
{
    m_x1 = fb->get_width() > 0 ? fb->get_width() - 1 : 0;
    m_y1 = fb->get_height() > 0 ? fb->get_height() - 1 : 0;
}

// Replaces the former region instead of intersecting with it; the bounds are inclusive and are
// applied when a fragment runs.
void Result_transfer_job::restrict_region(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1)
{
    m_x0 = x0;
    m_y0 = y0;
    m_x1 = x1;
    m_y1 = y1;
}

// The overlays also need dropped tiles, whose inactive flag is kept in the full list, so only a
// plain result without a callback uses the active one. get_fragment_count and execute_fragment
// both ask here; a change of mode or callback in between would make the indices refer to the other
// list.
bool Result_transfer_job::uses_active_list() const
{
    return m_mode == TRANSFER_RESULT && !(m_tonemapper && m_tonemapper->callback);
}

uint64_t Result_transfer_job::get_fragment_count() const
{
    return uses_active_list() ? m_tasks->active_tasks().size() : m_tasks->all_tasks().size();
}

void Result_transfer_job::execute_fragment(DB::Transaction*, uint64_t index, uint64_t)
{
    const std::vector<Progressive_task>& list =
        uses_active_list() ? m_tasks->active_tasks() : m_tasks->all_tasks();
    if (index >= list.size() || m_fb->get_width() == 0 || m_fb->get_height() == 0)
        return;
    // A copy, since clipping must not alter the list that the fragments share.
    Progressive_task task = list[index];
    task.x0 = std::max(task.x0, m_x0);
    task.y0 = std::max(task.y0, m_y0);
    task.x1 = std::min(task.x1, m_x1);
    task.y1 = std::min(task.y1, m_y1);
    if (task.x0 > task.x1 || task.y0 > task.y1)
        return;

    const bool last_level = m_stepper && m_stepper->at_last_level();
    // A subframe number below the pattern's cell count means a preview; from that count on,
    // update_result shows the tile. m_pattern must not be null, while a null m_stepper counts as
    // not being at the last level.
    if (m_subframe < m_pattern->get_count()) {
        switch (m_subsampling) {
        case SUBSAMPLING_SPARSE:
            m_fb->update_result_sparse(task.x0, task.x1, task.y0, task.y1, m_pattern, m_tonemapper);
            break;
        case SUBSAMPLING_STRETCH:
            m_fb->update_result_stretch(task.x0, task.x1, task.y0, task.y1, m_pattern, m_tonemapper);
            break;
        case SUBSAMPLING_PIXELIZE:
            if (last_level)
                m_fb->update_result(&task, m_tonemapper, m_mode, m_filter,
                                    (unsigned long)m_filter_window, m_matrix);
            else
                m_fb->update_result_pixelize(task.x0, task.x1, task.y0, task.y1, m_pattern,
                                             m_stepper, m_tonemapper);
            break;
        // Subframes 0 to 7 use the pattern, 8 to 28 blocks of 4, and later ones blocks of 2 or, at
        // the last level, update_result. Those later ones need a pattern of more than 29 cells;
        // with 16 cells, subframe 16 no longer enters the switch.
        case SUBSAMPLING_ADAPTIVE:
            if (m_subframe < 8)
                m_fb->update_result_pixelize(task.x0, task.x1, task.y0, task.y1, m_pattern,
                                             m_stepper, m_tonemapper);
            else if (m_subframe < 29)
                m_fb->update_result_pixelize(task.x0, task.x1, task.y0, task.y1, 4, 1, m_tonemapper);
            else if (last_level)
                m_fb->update_result(&task, m_tonemapper, m_mode, m_filter,
                                    (unsigned long)m_filter_window, m_matrix);
            else
                m_fb->update_result_pixelize(task.x0, task.x1, task.y0, task.y1, 2, 1, m_tonemapper);
            break;
        }
        return;
    }
    m_fb->update_result(&task, m_tonemapper, m_mode, m_filter, (unsigned long)m_filter_window,
                        m_matrix);
}

} // namespace FRAMEBUFFER
} // namespace QV
