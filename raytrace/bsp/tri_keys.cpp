/*
 * Keeps a sorted list of triangle keys in little memory: object and region numbers as runs,
 * triangle numbers as offsets from their minimum, packed at one common bit width. Inserting first
 * appends at 32 bits, then measures the spread and repacks in place. A lookup rebuilds one key
 * from the three parts at the same index, so the runs and the packed numbers must cover the same
 * count. The stored form has plain triangle numbers, and a vector read back stays 32 bits wide.
 */
#include "raytrace/bsp/tri_keys.h"

namespace QV {
namespace BSP {

namespace {

// Run ends are kept in 32 bits, so the lengths of one run array may not add up to more than this.
std::uint64_t run_end_sum_limit()
{
    return 0xFFFFFFFFull;
}

// Reads stored runs (length, value) into runs; false when they cannot be stored.
bool read_runs(SERIAL::Deserializer* d, Rle_triangle_key_vector::Runs* runs, const char* what,
               std::uint64_t* total)
{
    runs->clear();
    *total = 0;
    std::uint32_t n = 0;
    d->read(&n);
    if (!d->check_count(n, 8, what))
        return false;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        std::uint32_t length = 0;
        std::uint32_t value = 0;
        d->read(&length);
        d->read(&value);
        // The sum is formed in 64 bits and so cannot wrap: a total of 4294967295 plus a length of
        // 1 is refused.
        if (*total + length > run_end_sum_limit()) {
            d->fail("%s cover more than 4294967295 keys", what);
            return false;
        }
        *total += length;
        runs->push_back(value, length);
    }
    return d->is_valid();
}

void write_runs(SERIAL::Serializer* s, const Rle_triangle_key_vector::Runs& runs)
{
    const std::uint64_t n = runs.get_run_count();
    s->write(static_cast<std::uint32_t>(n));
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The array holds cumulative ends but lengths are stored: ends 3, 5, 9 are written as 3,
        // 2, 4.
        const std::uint64_t end = runs.get_ends()[i];
        s->write(static_cast<std::uint32_t>(end - previous));
        s->write(runs.get_values()[i]);
        previous = end;
    }
}

std::uint64_t bits_for(std::uint64_t spread)
{
    // Starting at 1 gives equal numbers, spread 0, a bit each. A spread of 5 takes 3 bits, since 5
    // >> 2 is still 1.
    std::uint64_t w = 1;
    while (w < 32 && (spread >> w) != 0)
        ++w;
    return w;
}

} // namespace

void Rle_triangle_key_vector::reset_packing()
{
    // With the full 32-bit range, append_triangle stores each number unchanged until insert knows
    // the real spread.
    m_tri_min = 0;
    m_tri_max = 0xFFFFFFFFu;
    m_width = 32;
    m_words.clear();
    m_count = 0;
}

std::uint64_t Rle_triangle_key_vector::entry(std::uint64_t i, std::uint64_t width) const
{
    const std::uint64_t p = i * width;
    const std::uint64_t word = p / 64;
    const std::uint64_t bit = p % 64;
    // Bits p .. p + width - 1, most significant first within each word.
    std::uint64_t v;
    if (bit + width <= 64) {
        v = (m_words[word] >> (64 - bit - width));
    } else {
        // At width 22, entry 2 starts at bit 44: 20 of its bits end this word and 2 begin the
        // next.
        const std::uint64_t high_bits = 64 - bit;
        const std::uint64_t low_bits = width - high_bits;
        v = (m_words[word] << low_bits) | (m_words[word + 1] >> (64 - low_bits));
    }
    // The shifts leave bits of earlier entries above the value, which the mask drops.
    return v & ((width == 64 ? 0 : (1ull << width)) - 1);
}

void Rle_triangle_key_vector::set_entry(std::uint64_t i, std::uint64_t width, std::uint64_t value)
{
    const std::uint64_t p = i * width;
    const std::uint64_t word = p / 64;
    const std::uint64_t bit = p % 64;
    const std::uint64_t mask = (1ull << width) - 1;
    value &= mask;
    if (bit + width <= 64) {
        const std::uint64_t shift = 64 - bit - width;
        m_words[word] = (m_words[word] & ~(mask << shift)) | (value << shift);
    } else {
        const std::uint64_t high_bits = 64 - bit;
        const std::uint64_t low_bits = width - high_bits;
        const std::uint64_t high_mask = (1ull << high_bits) - 1;
        m_words[word] = (m_words[word] & ~high_mask) | (value >> low_bits);
        const std::uint64_t low_shift = 64 - low_bits;
        const std::uint64_t low_mask = ((1ull << low_bits) - 1) << low_shift;
        m_words[word + 1] = (m_words[word + 1] & ~low_mask) | ((value << low_shift) & low_mask);
    }
}

void Rle_triangle_key_vector::append_triangle(std::uint32_t t)
{
    if (m_words.size() * 64 < (m_count + 1) * m_width)
        m_words.push_back(0);
    std::uint64_t stored = 0;
    // Numbers outside the range are clamped. After packing, the range is that of the packed keys,
    // hence the need for a fresh vector in insert.
    if (t > m_tri_min)
        stored = std::uint64_t((t < m_tri_max ? t : m_tri_max) - m_tri_min);
    set_entry(m_count, m_width, stored);
    ++m_count;
}

void Rle_triangle_key_vector::insert(const std::vector<Triangle_key>& keys)
{
    for (const Triangle_key& k : keys) {
        m_objects.push_back(k.object, 1);
        m_regions.push_back(k.region, 1);
        append_triangle(k.triangle);
    }
    // Without keys, lo and hi still have their starting values and must not become the range.
    if (m_count == 0) {
        m_words.clear();
        return;
    }
    std::uint64_t lo = ~0ull;
    std::uint64_t hi = 0;
    for (std::uint64_t i = 0; i < m_count; ++i) {
        const std::uint64_t t = m_tri_min + entry(i, m_width);
        if (t < lo)
            lo = t;
        if (t > hi)
            hi = t;
    }
    const std::uint64_t w = bits_for(hi - lo);
    // Repacking in place works because w is at most the old width, so writing entry i never
    // reaches an entry not yet read. Triangles 100, 103, 105 become 0, 3, 5 in 3 bits each.
    for (std::uint64_t i = 0; i < m_count; ++i) {
        const std::uint64_t t = m_tri_min + entry(i, m_width);
        set_entry(i, w, t - lo);
    }
    m_tri_min = static_cast<std::uint32_t>(lo);
    m_tri_max = static_cast<std::uint32_t>(hi);
    m_width = w;
    m_words.resize((w * m_count + 63) / 64);
    m_words.shrink_to_fit();
}

Triangle_key Rle_triangle_key_vector::get(std::uint64_t index) const
{
    Triangle_key k;
    k.object = m_objects[index];
    k.region = m_regions[index];
    k.triangle = static_cast<std::uint32_t>(m_tri_min + entry(index, m_width));
    return k;
}

std::int64_t Rle_triangle_key_vector::find(const Triangle_key& key) const
{
    // Halving relies on the keys being sorted. The result may be a larger key, so a caller that
    // needs an exact match must compare.
    std::uint64_t lo = 0;
    std::uint64_t hi = m_count;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (get(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<std::int64_t>(lo);
}

void Rle_triangle_key_vector::serialize(SERIAL::Serializer* s) const
{
    write_runs(s, m_objects);
    write_runs(s, m_regions);
    s->write(static_cast<std::uint32_t>(m_count));
    for (std::uint64_t i = 0; i < m_count; ++i)
        s->write(static_cast<std::uint32_t>(m_tri_min + entry(i, m_width)));
}

void Rle_triangle_key_vector::deserialize(SERIAL::Deserializer* d)
{
    reset_packing();
    std::uint64_t objects = 0;
    std::uint64_t regions = 0;
    bool ok = read_runs(d, &m_objects, "object runs", &objects) &&
              read_runs(d, &m_regions, "region runs", &regions);
    std::uint32_t n = 0;
    if (ok) {
        d->read(&n);
        ok = d->check_count(n, 4, "triangle keys");
    }
    // get uses one index for both run arrays and the packed numbers, so all three must have the
    // same length.
    if (ok && (objects != n || regions != n)) {
        d->fail("key runs cover %llu and %llu keys of %u", (unsigned long long)objects,
                (unsigned long long)regions, n);
        ok = false;
    }
    if (ok) {
        m_words.reserve((std::uint64_t(n) * 32 + 63) / 64);
        for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
            std::uint32_t t = 0;
            d->read(&t);
            append_triangle(t);
        }
    }
    // A failed read leaves an empty vector, not a partly filled one.
    if (!d->is_valid()) {
        m_objects.clear();
        m_regions.clear();
        reset_packing();
    }
}

std::uint64_t Rle_triangle_key_vector::get_mem_size() const
{
    // A run costs 8 bytes, a 32-bit end and a 32-bit value.
    return 8 * (m_objects.get_run_count() + m_regions.get_run_count()) + 8 * m_words.size() + 8;
}

} // namespace BSP
} // namespace QV
