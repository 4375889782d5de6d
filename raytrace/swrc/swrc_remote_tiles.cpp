// The tile job on other hosts: its stream form, and the tile results that come back. A peer
// is not trusted: every result is read whole into scratch space and checked against the tile
// it claims to be before anything of it reaches the frame.
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_tile_passes.h"

#include "base/log/log.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace SWRC {

namespace {

// Only reports; what happens to the tile is up to the caller. The cast makes the argument match
// %llu where uint64_t is another type.
void log_refused(std::uint64_t index, const char* why)
{
    LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 3,
                        "refused the remote result of tile %llu: %s", static_cast<unsigned long long>(index), why);
}

} // namespace

// The order of the writes is the stream format: deserialize reads in the same order, so both must
// change together. The pass goes as a plain 32-bit number, which lets the reader check its range
// before it becomes an Exec.
const SERIAL::Serializable* Swrc_fragment_job::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_render_data_tag);
    serializer->write(m_tile_edge);
    serializer->write(static_cast<SERIAL::u32>(m_pass));
    serializer->write(m_aa_mask);
    serializer->write(m_frame_width);
    serializer->write(m_frame_height);
    m_outputs.serialize(serializer);
    // The render module's tone-map callbacks do not travel: the peer renders without one.
    serializer->serialize(nullptr, false);
    return this + 1;
}

SERIAL::Serializable* Swrc_fragment_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 pass = 0;
    deserializer->read(&m_render_data_tag);
    deserializer->read(&m_tile_edge);
    deserializer->read(&pass);
    deserializer->read(&m_aa_mask);
    deserializer->read(&m_frame_width);
    deserializer->read(&m_frame_height);
    m_outputs.deserialize(deserializer);
    // Takes the place of the null callback that serialize writes. An object that arrives all the
    // same is destroyed unused, and deleting null does nothing.
    delete deserializer->deserialize(false);
    // The ranges are tested only while the stream is valid, as values from a failed read mean
    // nothing. An edge of 65536 passes and 65537 does not; a frame of 0 x 0 pixels is accepted.
    if (deserializer->is_valid()) {
        if (m_tile_edge < 1 || m_tile_edge > 65536)
            deserializer->fail("tile job: tile edge %d outside 1 to 65536", m_tile_edge);
        else if (pass > FILTER)
            deserializer->fail("tile job: unknown pass %u", pass);
        else if (m_frame_width < 0 || m_frame_height < 0 || m_frame_width > 65536 || m_frame_height > 65536)
            deserializer->fail("tile job: frame of %d x %d pixels", m_frame_width, m_frame_height);
        else if (m_outputs.size() == 0)
            deserializer->fail("tile job: no outputs");
    }
    // A number above FILTER becomes 0, so that even a refused job holds no pass outside the known
    // range.
    m_pass = static_cast<Exec>(pass <= FILTER ? pass : 0);
    if (!deserializer->is_valid())
        m_refused = true;
    return this + 1;
}

// Renders one tile and writes it in the form that read_tile_result expects. The early exits write
// nothing at all. The flag is tested after init, which may leave the job uninitialized, and the
// context is written before push_context takes it over.
void Swrc_fragment_job::execute_fragment_remote(SERIAL::Serializer* serializer,
                                                DB::Transaction* transaction, std::uint64_t index,
                                                std::uint64_t)
{
    if (m_cancelled)
        return;
    init(transaction, false);
    if (!m_initialized || index >= get_tile_count())
        return;
    std::shared_ptr<Tile_context> context = do_execute(transaction, index, false);
    if (!context)
        return;
    write_tile_result(serializer, *context);
    push_context(std::move(context));
}

// The stream does not describe its own layout: read_tile_result derives it from its own job, so
// both sides must agree on filter kind, pass, mask and outputs. Color outputs come first, then the
// others. Boxes include their minimum and exclude their maximum.
void Swrc_fragment_job::write_tile_result(SERIAL::Serializer* s, const Tile_context& context)
{
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const Pixel_box& box = context.tile_box;
    if (m_frame_params.m_filter_kind != FILTER_FAST) {
        const Fragment_buffer& buffer = *context.fragment_buffer;
        // With a filter, sums and weights travel instead of finished pixels, because the owner
        // adds them to sums that tiles share.
        s->write(buffer.box.min_x);
        s->write(buffer.box.min_y);
        s->write(buffer.box.max_x);
        s->write(buffer.box.max_y);
        s->write_size_t(std::size_t(buffer.color_outputs));
        const std::uint64_t n = buffer.pixel_count();
        for (std::uint64_t k = 0; k < n; ++k) {
            const float w = buffer.weights[std::size_t(k)];
            s->write(w);
            for (std::size_t c = 0; c < buffer.color_outputs; ++c) {
                const std::array<float, 4>& sum = buffer.colors[std::size_t(k * buffer.color_outputs + c)];
                // The color stays an undivided sum, while the alpha is divided by the weight to
                // fit a byte: weight 2 and alpha sum 1 give 0.5 * 255 = 127.5. A weight of 0 has
                // no average and sends 255, which also avoids the division by zero.
                s->write(rgbe_word(sum.data()));
                s->write(alpha_byte(w > 0.0f ? sum[3] / w * 255.0f : 255.0f));
            }
        }
    } else if (!box.empty()) {
        // Colors go output by output, and within one output row by row; the reader finds a value
        // at c * pixels + k, so the loops must stay nested this way.
        for (std::size_t c = 0; c < colors; ++c)
            for (std::int32_t y = box.min_y; y < box.max_y; ++y)
                for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
                    // An index into the whole buffer, not into the tile: with a buffer 100 wide,
                    // pixel (3, 2) is 203.
                    const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
                    // The reader lists the marked pixels from its own mask in the same row order,
                    // so the values need no positions with them.
                    if (m_pass == FAST_POST && !m_aa_mask.test(pixel))
                        continue;
                    // A color pixel is four floats, hence the 16 bytes.
                    const float* p = reinterpret_cast<const float*>(m_output_buffers[c].data() + pixel * 16u);
                    s->write(rgbe_word(p));
                    s->write(alpha_byte(255.0f * p[3]));
                }
    }
    if (box.empty())
        return;
    if (m_pass == FAST_POST && m_frame_params.m_filter_kind == FILTER_FAST) {
        // Pixels the pass did not touch keep the owner's values, and so do marked pixels that
        // no new sample hit: only what the pass wrote travels.
        if (colors == m_outputs.size())
            return;
        for (std::int32_t y = box.min_y; y < box.max_y; ++y)
            for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
                const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
                if (!m_aa_mask.test(pixel))
                    continue;
                // The written flags are indexed within the tile: for a tile 32 wide that starts at
                // (32, 32), pixel (34, 33) is entry 1 * 32 + 2 = 34.
                const SERIAL::u8 flag =
                    context.written[std::size_t(std::int64_t(y - box.min_y) * box.width() + (x - box.min_x))];
                s->write(flag);
                if (!flag)
                    continue;
                for (std::size_t i = colors; i < m_outputs.size(); ++i) {
                    const std::uint32_t size = m_outputs.get_output_size(i);
                    s->write_array(m_output_buffers[i].data() + pixel * size, size);
                }
            }
        return;
    }
    // All other cases send the whole tile, one run of bytes per row, since only the pixels of a
    // row lie next to each other in the buffer.
    for (std::size_t i = colors; i < m_outputs.size(); ++i) {
        const std::uint32_t size = m_outputs.get_output_size(i);
        for (std::int32_t y = box.min_y; y < box.max_y; ++y) {
            const std::uint64_t first = (std::uint64_t(y) * m_buffer_width + std::uint64_t(box.min_x)) * size;
            s->write_array(m_output_buffers[i].data() + first, std::size_t(box.width()) * size);
        }
    }
}

// An index past the last tile has no pixels to clear and is only logged. For any other refused
// result, zero_tile deals with the tile.
void Swrc_fragment_job::receive_remote_result(SERIAL::Deserializer* deserializer,
                                              DB::Transaction*, std::uint64_t index, std::uint64_t)
{
    if (m_cancelled || !m_initialized)
        return;
    if (index >= get_tile_count()) {
        log_refused(index, "no such tile");
        return;
    }
    if (!read_tile_result(deserializer, index))
        zero_tile(index);
}

// The expected shape comes from this job's own settings, not from the stream. The result is
// applied only after the whole of it was read.
bool Swrc_fragment_job::read_tile_result(SERIAL::Deserializer* d, std::uint64_t index)
{
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const Pixel_box box = compute_tile_bbox(index);
    Tile_result_shape shape;
    shape.filtered = m_frame_params.m_filter_kind != FILTER_FAST;
    shape.colors = colors;
    shape.tile_pixels = box.empty() ? 0 : std::uint64_t(box.width()) * std::uint64_t(box.height());
    for (std::size_t i = colors; i < m_outputs.size(); ++i)
        shape.other_sizes.push_back(m_outputs.get_output_size(i));
    std::vector<std::uint64_t> pixels;
    if (shape.filtered) {
        const std::int32_t r = std::int32_t(m_border);
        // The filter reaches past the tile, so the expected box is larger: with a border of 2, a
        // tile from 32 to 64 expects 30 to 67, the maximum still being excluded.
        shape.fragment_box = box.empty() ? Pixel_box()
                                         : make_box(box.min_x - r, box.min_y - r, box.max_x + r + 1,
                                                    box.max_y + r + 1);
    } else if (!box.empty()) {
        for (std::int32_t y = box.min_y; y < box.max_y; ++y)
            for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
                const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
                // The size is compared first, so that pixels beyond a shorter mask count as
                // unmarked instead of being looked up.
                if (m_pass != FAST_POST || (pixel < m_aa_mask.size() && m_aa_mask.test(pixel)))
                    pixels.push_back(pixel);
            }
        shape.sent_pixels = pixels.size();
        shape.flagged = m_pass == FAST_POST;
    }
    Tile_result result;
    std::string why;
    if (!SWRC::read_tile_result(d, shape, &result, &why)) {
        log_refused(index, why.c_str());
        return false;
    }
    if (shape.filtered) {
        integrate(index, result.buffer);
    } else {
        // Weighs the owner's earlier value by the minimum samples and the new one by the rest.
        // With 1 and 4 samples, an old 0.2 and a new 0.6 give (1 * 0.2 + 3 * 0.6) / 4 = 0.5. A
        // maximum below the minimum is raised to it, which leaves the old value; if both are 0,
        // the new value is taken as it is.
        const float low = float(std::max(0, m_frame_params.m_min_samples));
        const float high = float(std::max(m_frame_params.m_min_samples, m_frame_params.m_max_samples));
        for (std::size_t c = 0; c < colors; ++c)
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                float* p = color_pixel(c, pixels[k]);
                const std::array<float, 4>& v = result.colors[c * pixels.size() + k];
                for (int e = 0; e < 4; ++e)
                    p[e] = m_pass == FAST_POST && high > 0.0f ? (low * p[e] + (high - low) * v[e]) / high
                                                             : v[e];
            }
    }
    if (shape.flagged) {
        for (std::size_t i = colors; i < m_outputs.size(); ++i) {
            const std::uint32_t size = m_outputs.get_output_size(i);
            for (std::size_t k = 0; k < pixels.size(); ++k)
                if (result.flags[k])
                    std::memcpy(m_output_buffers[i].data() + pixels[k] * size,
                                result.rest[i - colors].data() + k * size, size);
        }
        return true;
    }
    // The result packs its rows at tile width while the frame buffer has rows of m_buffer_width
    // pixels, so each row is copied on its own.
    for (std::size_t i = colors; i < m_outputs.size() && !box.empty(); ++i) {
        const std::uint32_t size = m_outputs.get_output_size(i);
        const std::size_t row = std::size_t(box.width()) * size;
        for (std::int32_t y = box.min_y; y < box.max_y; ++y)
            std::memcpy(m_output_buffers[i].data() +
                            (std::uint64_t(y) * m_buffer_width + std::uint64_t(box.min_x)) * size,
                        result.rest[i - colors].data() + std::size_t(y - box.min_y) * row, row);
    }
    return true;
}

void Swrc_fragment_job::zero_tile(std::uint64_t index)
{
    // Filtered tiles add into shared sums: a refused one simply adds nothing.
    if (m_frame_params.m_filter_kind != FILTER_FAST)
        return;
    const Pixel_box box = compute_tile_bbox(index);
    if (box.empty())
        return;
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        const std::uint32_t size = m_outputs.get_output_size(i);
        // A buffer smaller than the full frame is skipped, which keeps memset inside it.
        if (m_output_buffers[i].size() < m_buffer_area * size)
            continue;
        for (std::int32_t y = box.min_y; y < box.max_y; ++y)
            std::memset(m_output_buffers[i].data() +
                            (std::uint64_t(y) * m_buffer_width + std::uint64_t(box.min_x)) * size,
                        0, std::size_t(box.width()) * size);
    }
}

} // namespace SWRC
} // namespace QV
