#include "raytrace/swrc/swrc_progressive_context.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/traverse/traverse_options.h"

namespace QV {
namespace SWRC {

Progressive_context::~Progressive_context()
{
    m_task_set.reset();
    m_pattern.reset();
    m_sample_matrix.reset();
    m_progressive_fb.reset();
}

uint32_t Progressive_context::block_size(int32_t subsampling_size)
{
    if (subsampling_size > 127)
        return 128;
    if (subsampling_size < 2)
        return 1;
    return uint32_t(subsampling_size);
}

void Progressive_context::init(const TRAVERSE::Leaf_options* options, int width, int height)
{
    const TRAVERSE::Progressive_rendering_options defaults;
    const TRAVERSE::Progressive_rendering_options& p = options ? options->progressive : defaults;
    init(p.min_samples, p.subsampling_size, p.error_threshold, width, height);
}

void Progressive_context::init(int32_t min_samples, int32_t subsampling_size,
                               float error_threshold, int width, int height)
{
    const int32_t minimum = min_samples < 0 ? 0 : min_samples;
    const uint32_t s = block_size(subsampling_size);
    m_error_threshold = error_threshold;
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    const uint32_t h = height > 0 ? uint32_t(height) : 0;

    const bool stale = !m_sample_matrix || m_sample_matrix->get_min_samples() != minimum ||
                       !m_pattern || m_pattern->get_size_x() != s;
    if (m_progressive_fb && m_progressive_fb->get_width() == w &&
        m_progressive_fb->get_height() == h && !stale && m_task_set)
        return;

    m_task_set.reset();
    m_pattern.reset();
    m_sample_matrix.reset();
    m_progressive_fb.reset();
    m_progressive_fb = std::make_shared<FRAMEBUFFER::Progressive_fb>(w, h);
    m_sample_matrix = std::make_shared<FRAMEBUFFER::Sample_matrix>(w, h, minimum);
    m_pattern = std::make_shared<FRAMEBUFFER::Subsampling_pattern>(s);
    m_task_set = std::make_shared<FRAMEBUFFER::Progressive_task_set>();
    m_step = 0;
}

void write(SERIAL::Serializer* serializer, const Progressive_sample& sample)
{
    serializer->write(sample.first_sample);
    serializer->write(sample.x);
    serializer->write(sample.y);
    serializer->write(sample.count);
}

void read(SERIAL::Deserializer* deserializer, Progressive_sample* sample)
{
    deserializer->read(&sample->first_sample);
    deserializer->read(&sample->x);
    deserializer->read(&sample->y);
    deserializer->read(&sample->count);
    sample->padding = 0;
}

void Progressive_sample_set::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_subsampling);
    if (m_subsampling) {
        serializer->write_size_t(size_t(m_size_x));
        serializer->write_size_t(size_t(m_size_y));
        serializer->write(m_cell_x);
        serializer->write(m_cell_y);
        return;
    }
    serializer->write_size_t(m_samples.size());
    std::vector<uint8_t> scratch;
    for (const std::vector<Progressive_sample>& list : m_samples) {
        // The padding byte goes out as zero whatever the memory held.
        std::vector<Progressive_sample> clean(list);
        for (Progressive_sample& sample : clean)
            sample.padding = 0;
        if (!SERIAL::compress_and_serialize(serializer, clean, scratch, 1))
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 76,
                                "sample set compression failed!");
    }
    if (!SERIAL::compress_and_serialize(serializer, m_origins, scratch, 1))
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 77,
                            "sample set compression failed!");
}

void Progressive_sample_set::deserialize(SERIAL::Deserializer* deserializer)
{
    m_samples.clear();
    m_origins.clear();
    m_size_x = m_size_y = 1;
    m_cell_x = m_cell_y = 0;
    deserializer->read(&m_subsampling);
    if (m_subsampling) {
        size_t x = 0, y = 0;
        deserializer->read_size_t(&x);
        deserializer->read_size_t(&y);
        deserializer->read(&m_cell_x);
        deserializer->read(&m_cell_y);
        m_size_x = x;
        m_size_y = y;
        return;
    }
    size_t lists = 0;
    deserializer->read_size_t(&lists);
    // Each compressed list starts with two sizes.
    if (!deserializer->check_count(lists, 16, "progressive sample lists"))
        return;
    m_samples.resize(lists);
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < lists && deserializer->is_valid(); ++i)
        if (!SERIAL::deserialize_and_decompress(deserializer, m_samples[i], scratch))
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 78,
                                "sample set decompression failed!");
    if (deserializer->is_valid() &&
        !SERIAL::deserialize_and_decompress(deserializer, m_origins, scratch))
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 79,
                            "sample set decompression failed!");
}

bool Progressive_sample_set::fits(uint64_t width, uint64_t height) const
{
    if (m_subsampling)
        return m_size_x >= 1 && m_size_x <= 128 && m_size_y == m_size_x && m_cell_x < m_size_x &&
               m_cell_y < m_size_y;
    if (m_origins.size() != m_samples.size())
        return false;
    for (size_t t = 0; t < m_samples.size(); ++t) {
        const Origin& origin = m_origins[t];
        for (const Progressive_sample& sample : m_samples[t]) {
            if (uint64_t(origin.first) + sample.x >= width ||
                uint64_t(origin.second) + sample.y >= height)
                return false;
        }
    }
    return true;
}

} // namespace SWRC
} // namespace QV
