/*
 * Holds the static regions of a leaf in one growing array and moves them to and from a stream. The
 * first m_count slots of the array are live; slots from there up to m_capacity are constructed but
 * may hold old values. A list is written as its count followed by the bare regions, and reading
 * relies on the same field order and on a fixed size per region. A read that fails leaves an empty
 * list, not a partly filled one.
 */
#include "geometry/gap/gap_static_region.h"

#include "base/log/log.h"

#include <algorithm>
#include <cfloat>

namespace QV {
namespace GAP {

// The inverted limits make the box a neutral start for growing: taking min and max with a first x
// of 2 sets both ends to 2.
Bbox3f empty_bbox()
{
    Bbox3f box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = FLT_MAX;
        box.max[i] = -FLT_MAX;
    }
    return box;
}

// Matches just the exact limits that empty_bbox sets, on all three axes. A box that is inverted in
// another way, or empty on one axis alone, does not count as empty.
bool is_empty_bbox(const Bbox3f& box)
{
    for (int i = 0; i < 3; ++i)
        if (box.min[i] != FLT_MAX || box.max[i] != -FLT_MAX)
            return false;
    return true;
}

Static_region::Static_region() : bbox(empty_bbox()), motion_bbox(empty_bbox()) {}

Static_region::Static_region(const Bbox3f& bbox_, const Bbox3f& motion_bbox_, DB::Tag tess_job,
                             uint32_t triangle_estimate_, uint32_t material_index_)
    : bbox(bbox_), motion_bbox(motion_bbox_), tess_job_tag(tess_job), hw_tess_job_tag(tess_job),
      triangle_estimate(triangle_estimate_), material_index(material_index_)
{
}

// The order must match deserialize, and the sum must match STORED_SIZE: four vectors of 12 bytes
// plus four 4-byte values give 64.
const SERIAL::Serializable* Static_region::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(bbox.min);
    serializer->write(bbox.max);
    serializer->write(motion_bbox.min);
    serializer->write(motion_bbox.max);
    serializer->write(tess_job_tag);
    serializer->write(hw_tess_job_tag);
    serializer->write(static_cast<SERIAL::u32>(triangle_estimate));
    serializer->write(static_cast<SERIAL::u32>(material_index));
    return this + 1;
}

// Does not check the reads; the list tests the deserializer's state around each call.
SERIAL::Serializable* Static_region::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&bbox.min);
    deserializer->read(&bbox.max);
    deserializer->read(&motion_bbox.min);
    deserializer->read(&motion_bbox.max);
    deserializer->read(&tess_job_tag);
    deserializer->read(&hw_tess_job_tag);
    SERIAL::u32 value = 0;
    deserializer->read(&value);
    triangle_estimate = value;
    deserializer->read(&value);
    material_index = value;
    return this + 1;
}

void Static_region::dump() const
{
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    log->info(SYSTEM::M_GAP, LOG::ILogger::DB, "\tstatic region with tess job tag %d, hw tess job %d",
              int(tess_job_tag.get_uint()), int(hw_tess_job_tag.get_uint()));
    log->info(SYSTEM::M_GAP, LOG::ILogger::DB, "\t  bbox: min %f %f max %f %f,", double(bbox.min.x),
              double(bbox.min.y), double(bbox.max.x), double(bbox.max.y));
    // An empty motion box is shown as zeros, since its FLT_MAX limits would print as 39-digit
    // numbers.
    const bool empty = is_empty_bbox(motion_bbox);
    log->info(SYSTEM::M_GAP, LOG::ILogger::DB, "\t  motion bbox: min %f %f max %f %f.",
              empty ? 0.0 : double(motion_bbox.min.x), empty ? 0.0 : double(motion_bbox.min.y),
              empty ? 0.0 : double(motion_bbox.max.x), empty ? 0.0 : double(motion_bbox.max.y));
}

Static_region_list::Static_region_list(const Static_region_list& other)
    : DB::Element<Static_region_list, SCENE::make_class_id('_', 'G', 'S', 'l')>(other)
{
    // The new list gets a capacity of exactly other.m_count, whatever spare room the source had.
    // m_count is set last because reserve_for copies that many old entries, and there are none
    // yet.
    reserve_for(other.m_count);
    std::copy(other.m_regions.get(), other.m_regions.get() + other.m_count, m_regions.get());
    m_count = other.m_count;
}

void Static_region_list::reserve_for(uint32_t needed)
{
    if (needed <= m_capacity)
        return;
    // The product is taken in 64 bits: a capacity of 2,000,000,000 times 3 does not fit 32 bits,
    // though the halved result does. At capacity 0 or 1 the half adds nothing and `needed`
    // decides.
    const uint32_t grown = std::max<uint32_t>(needed, uint32_t(uint64_t(m_capacity) * 3 / 2));
    std::unique_ptr<Static_region[]> regions(new Static_region[grown]);
    std::copy(m_regions.get(), m_regions.get() + m_count, regions.get());
    // Frees the old array, so references obtained through operator[] do not survive growth.
    m_regions = std::move(regions);
    m_capacity = grown;
}

void Static_region_list::resize(uint32_t count)
{
    reserve_for(count);
    // Slots kept from an earlier, larger count may hold old regions, so each newly exposed one is
    // reset. Shrinking only lowers the count and keeps the memory.
    for (uint32_t i = m_count; i < count; ++i)
        m_regions[i] = Static_region();
    m_count = count;
}

void Static_region_list::append(const Static_region& region)
{
    // Starting from an empty list, repeated appends give capacities 1, 2, 3, 4, 6, 9.
    if (m_count == m_capacity)
        reserve_for(std::max<uint32_t>(uint32_t(uint64_t(m_capacity) * 3 / 2), m_count + 1));
    m_regions[m_count++] = region;
}

const SERIAL::Serializable* Static_region_list::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::u32>(m_count));
    for (uint32_t i = 0; i < m_count; ++i)
        m_regions[i].serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Static_region_list::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // The check comes before resize, so a corrupt count cannot trigger a huge allocation; a count
    // of 10, for example, calls for 640 bytes of input.
    if (!deserializer->check_count(count, Static_region::STORED_SIZE, "static regions")) {
        m_count = 0;
        return this + 1;
    }
    resize(count);
    for (uint32_t i = 0; i < count && deserializer->is_valid(); ++i)
        m_regions[i].deserialize(deserializer);
    // A failure midway leaves some regions half read, so the whole list is dropped.
    if (!deserializer->is_valid())
        m_count = 0;
    return this + 1;
}

void Static_region_list::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                           "   static region list with %d static regions:", int(m_count));
    for (uint32_t i = 0; i < m_count; ++i)
        m_regions[i].dump();
}

} // namespace GAP
} // namespace QV
