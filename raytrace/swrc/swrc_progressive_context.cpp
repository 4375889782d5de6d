/*
 * Plans one step of an image that is refined over many render calls, and turns that plan into a
 * stream and back. A context is sized by init; plan_progressive_step then takes the phase from the
 * context's step number: block-wise sub-sampling, a fixed number of full passes, or passes only
 * where the error estimate still asks for them. The plan goes out through serialize, comes back
 * through deserialize, and fits checks it against the image size. Planning uses up passes and
 * sample numbers in the shared matrix and moves the shared pattern on, so each step must be
 * planned once.
 */
#include "raytrace/swrc/swrc_progressive_context.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/traverse/traverse_options.h"

#include <algorithm>

namespace QV {
namespace SWRC {

// Releases in the reverse of the order in which init creates, as init does when it starts the
// image over. Another holder of one of these shared pointers keeps that object alive.
Progressive_context::~Progressive_context()
{
    m_task_set.reset();
    m_pattern.reset();
    m_sample_matrix.reset();
    m_progressive_fb.reset();
}

// Examples: -5 and 0 give 1, 16 stays 16, 127 stays 127 and 200 gives 128.
uint32_t Progressive_context::block_size(int32_t subsampling_size)
{
    if (subsampling_size > 127)
        return 128;
    if (subsampling_size < 2)
        return 1;
    return uint32_t(subsampling_size);
}

// Null options fall back on default-constructed progressive options, so a context can be set up
// without a scene's options.
void Progressive_context::init(const TRAVERSE::Leaf_options* options, int width, int height)
{
    const TRAVERSE::Progressive_rendering_options defaults;
    const TRAVERSE::Progressive_rendering_options& p = options ? options->progressive : defaults;
    init(p.min_samples, p.subsampling_size, p.error_threshold, width, height);
}

void Progressive_context::init(int32_t min_samples, int32_t subsampling_size,
                               float error_threshold, int width, int height)
{
    // Negative values become 0 before the comparison below, so going from -1 to 0 counts as no
    // change and keeps the image.
    const int32_t minimum = min_samples < 0 ? 0 : min_samples;
    const uint32_t s = block_size(subsampling_size);
    // Set before the early return: a new threshold applies to the image being accumulated and does
    // not by itself start it over.
    m_error_threshold = error_threshold;
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    const uint32_t h = height > 0 ? uint32_t(height) : 0;

    // Compares the clamped values: an option that goes from 130 to 500 gives 128 both times, so it
    // does not make the pattern stale.
    const bool stale = !m_sample_matrix || m_sample_matrix->get_min_samples() != minimum ||
                       !m_pattern || m_pattern->get_size_x() != s;
    if (m_progressive_fb && m_progressive_fb->get_width() == w &&
        m_progressive_fb->get_height() == h && !stale && m_task_set)
        return;

    // The old buffers are let go before the new ones are allocated, so that this context does not
    // hold two sets at once.
    m_task_set.reset();
    m_pattern.reset();
    m_sample_matrix.reset();
    m_progressive_fb.reset();
    m_progressive_fb = std::make_shared<FRAMEBUFFER::Progressive_fb>(w, h);
    m_sample_matrix = std::make_shared<FRAMEBUFFER::Sample_matrix>(w, h, minimum);
    m_pattern = std::make_shared<FRAMEBUFFER::Subsampling_pattern>(s);
    m_task_set = std::make_shared<FRAMEBUFFER::Progressive_task_set>();
    // Step 0 makes the next plan fill the new, still empty task set from the tiles it is given.
    m_step = 0;
}

namespace {

// Fragments get a null transaction here, so a job run this way must not depend on one.
void run_sequentially(DB::Fragmented_job& job, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        job.execute_fragment(nullptr, i, count);
}

// Lists the samples of one task: one record per active pixel, continuing its sequence.
class Sample_planning_job : public DB::Fragmented_job {
public:
    // Context and set are borrowed and must outlive the run.
    Sample_planning_job(Progressive_context& context, Progressive_sample_set* set, uint32_t max_frame)
        : m_context(context), m_set(set), m_max_frame(max_frame)
    {
    }
    // Each fragment writes the list and origin at its own index and the matrix entries of its own
    // tile, so fragments may run side by side as long as the tiles do not overlap. The outer
    // vectors must already hold an entry per active task; nothing here grows them.
    void execute_fragment(DB::Transaction*, uint64_t index, uint64_t) override
    {
        const auto& tasks = m_context.m_task_set->active_tasks();
        FRAMEBUFFER::Sample_matrix& matrix = *m_context.m_sample_matrix;
        // The zero-size test has to precede the clamping below, where 0 - 1 would wrap around to a
        // huge bound.
        if (index >= tasks.size() || matrix.get_width() == 0 || matrix.get_height() == 0)
            return;
        const FRAMEBUFFER::Progressive_task& task = tasks[index];
        std::vector<Progressive_sample>& list = m_set->m_samples[index];
        list.clear();
        m_set->m_origins[index] = Progressive_sample_set::Origin(uint32_t(task.x0), uint32_t(task.y0));
        // Task boxes include their last pixel. In a matrix 100 wide, a tile from 96 to 127 is cut
        // to 96 to 99, four columns; a tile from 128 on also gets x1 = 99 and is dropped by the
        // test below.
        const uint64_t x1 = std::min<uint64_t>(task.x1, matrix.get_width() - 1);
        const uint64_t y1 = std::min<uint64_t>(task.y1, matrix.get_height() - 1);
        if (task.x0 > x1 || task.y0 > y1)
            return;
        list.reserve((x1 - task.x0 + 1) * (y1 - task.y0 + 1));
        const uint32_t per_pass = task.samples_per_pass > 0 ? uint32_t(task.samples_per_pass) : 1u;
        for (uint64_t y = task.y0; y <= y1; ++y)
            for (uint64_t x = task.x0; x <= x1; ++x) {
                int32_t& passes = matrix.passes_left(x, y);
                if (passes == 0)
                    continue;
                // Offsets travel in a byte; tiles are at most 256 pixels wide.
                if (x - task.x0 > 255 || y - task.y0 > 255)
                    continue;
                uint32_t& taken = matrix.samples_taken(x, y);
                // The pass is used up even if the pixel gets no sample below, so a pixel at the
                // end of its sequence still runs out of passes.
                --passes;
                // The sampler's sequence ends at max_frame: a pixel at its end gets nothing.
                const uint32_t room = taken < m_max_frame ? m_max_frame - taken : 0;
                // With 9 samples taken, max_frame 12 and 4 per pass, room is 3 and so is count:
                // the record starts at sample 9 and taken becomes 12. The cap of 255 keeps count
                // within its byte.
                const uint32_t count = std::min<uint32_t>(std::min(per_pass, room), 255u);
                if (count == 0)
                    continue;
                list.push_back(Progressive_sample{taken, uint8_t(x - task.x0), uint8_t(y - task.y0),
                                                  uint8_t(count), 0});
                taken += count;
            }
    }

private:
    Progressive_context& m_context;
    Progressive_sample_set* m_set;
    uint32_t m_max_frame;
};

} // namespace

// With 4 pattern cells and 2 full passes, steps 0 to 3 sub-sample, steps 4 and 5 visit every
// pixel, and from step 6 on the error estimate narrows the work first. The result can be true with
// empty lists, when tasks are still active but their pixels have reached max_frame.
bool plan_progressive_step(Progressive_context& context,
                           const std::vector<FRAMEBUFFER::Progressive_task>& tiles,
                           uint32_t max_frame, Progressive_sample_set* set,
                           const Fragment_runner& run)
{
    // Binding to a const reference keeps the temporary runner alive until the function ends.
    const Fragment_runner& runner = run ? run : Fragment_runner(run_sequentially);
    // A context that did not go through init gives the same false as a converged image.
    if (!context.m_progressive_fb || !context.m_sample_matrix || !context.m_pattern ||
        !context.m_task_set)
        return false;
    FRAMEBUFFER::Progressive_task_set& tasks = *context.m_task_set;
    FRAMEBUFFER::Subsampling_pattern& pattern = *context.m_pattern;
    const uint64_t step = context.m_step;
    const uint64_t cells = pattern.get_count();
    const uint64_t passes = uint64_t(full_passes(context.m_sample_matrix->get_min_samples()));

    // Everything is rebuilt here, so setting m_step to 0 is all a caller needs to do to restart
    // the image.
    if (step == 0) {
        context.m_progressive_fb->clear();
        // The sub-sampling phase traces sample 0 of every pixel.
        context.m_sample_matrix->reset(int32_t(passes));
        for (uint64_t y = 0; y < context.m_sample_matrix->get_height(); ++y)
            for (uint64_t x = 0; x < context.m_sample_matrix->get_width(); ++x)
                context.m_sample_matrix->samples_taken(x, y) = 1;
        pattern.set_current(0);
        tasks.all_tasks().clear();
        for (size_t i = 0; i < tiles.size(); ++i) {
            FRAMEBUFFER::Progressive_task task = tiles[i];
            // The index is the tile's position in the given list; whatever the caller had set in
            // these fields is replaced.
            task.index = task.full_index = uint32_t(i);
            task.active = true;
            task.samples_per_pass = 1;
            task.marked = 0;
            tasks.all_tasks().push_back(task);
        }
        tasks.reset();
    }

    set->m_subsampling = step < cells;
    // Once every pixel had its passes, the noise of what was accumulated so far decides which
    // pixels sample again, and the tiles with too few of them drop out. The estimate looks at
    // finished samples only, so that its sample counts and its sums describe the same samples.
    if (!set->m_subsampling && step >= cells + passes) {
        FRAMEBUFFER::Error_estimation_job estimation(context.m_error_threshold, max_frame,
                                                     context.m_progressive_fb.get(),
                                                     context.m_sample_matrix.get(), &tasks);
        runner(estimation, estimation.get_fragment_count());
        tasks.restrict_tasks(*context.m_sample_matrix, false, false);
    }
    if (tasks.active_tasks().empty())
        return false;

    if (set->m_subsampling) {
        // Step 0 put the pattern on its first cell and each later step moves it by one, so pattern
        // and step number agree only if no step is skipped or planned twice.
        if (step > 0)
            pattern.set_current(pattern.get_current() + 1);
        set->m_size_x = pattern.get_size_x();
        set->m_size_y = pattern.get_size_y();
        set->m_cell_x = pattern.get_current_cell().first;
        set->m_cell_y = pattern.get_current_cell().second;
        set->m_samples.clear();
        set->m_origins.clear();
        return true;
    }

    const size_t n = tasks.active_tasks().size();
    // Sized before the runner starts, because the fragments write by index and may run at the same
    // time.
    set->m_samples.assign(n, std::vector<Progressive_sample>());
    set->m_origins.assign(n, Progressive_sample_set::Origin(0, 0));
    Sample_planning_job planning(context, set, max_frame);
    runner(planning, n);
    return true;
}

void write(SERIAL::Serializer* serializer, const Progressive_sample& sample)
{
    serializer->write(sample.first_sample);
    serializer->write(sample.x);
    serializer->write(sample.y);
    serializer->write(sample.count);
}

// The fields come in the order in which write sends them; the padding is not in the stream and is
// set here.
void read(SERIAL::Deserializer* deserializer, Progressive_sample* sample)
{
    deserializer->read(&sample->first_sample);
    deserializer->read(&sample->x);
    deserializer->read(&sample->y);
    deserializer->read(&sample->count);
    sample->padding = 0;
}

// A sub-sampling set is only its block size and cell. For a full pass, a list that fails does not
// stop the later ones from being written, but it makes the result false.
bool Progressive_sample_set::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_subsampling);
    if (m_subsampling) {
        serializer->write_size_t(size_t(m_size_x));
        serializer->write_size_t(size_t(m_size_y));
        serializer->write(m_cell_x);
        serializer->write(m_cell_y);
        return true;
    }
    bool complete = true;
    serializer->write_size_t(m_samples.size());
    std::vector<uint8_t> scratch;
    for (const std::vector<Progressive_sample>& list : m_samples) {
        // The padding byte goes out as zero whatever the memory held.
        std::vector<Progressive_sample> clean(list);
        for (Progressive_sample& sample : clean)
            sample.padding = 0;
        if (!SERIAL::compress_and_serialize(serializer, clean, scratch, 1)) {
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 76,
                                "sample set compression failed!");
            complete = false;
        }
    }
    if (!SERIAL::compress_and_serialize(serializer, m_origins, scratch, 1)) {
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 77,
                            "sample set compression failed!");
        complete = false;
    }
    return complete;
}

void Progressive_sample_set::deserialize(SERIAL::Deserializer* deserializer)
{
    // Back to the defaults first, so that a reused object keeps neither the lists nor the cell of
    // an earlier step.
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
    // Resized only after the count was checked, so a refused count allocates nothing.
    m_samples.resize(lists);
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < lists && deserializer->is_valid(); ++i)
        if (!SERIAL::deserialize_and_decompress(deserializer, m_samples[i], scratch))
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 78,
                                "sample set decompression failed!");
    // The number of origins is read independently of the number of lists; fits compares the two.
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
            // Added in 64 bits: an origin of 4294967295 plus an offset of 1 would wrap to 0 in 32
            // bits and pass as inside the image.
            if (uint64_t(origin.first) + sample.x >= width ||
                uint64_t(origin.second) + sample.y >= height)
                return false;
        }
    }
    return true;
}

} // namespace SWRC
} // namespace QV
