// The state of progressive rendering that lives from one render call to the next: the
// accumulated samples, the per-pixel bookkeeping, the sub-sampling order and the tiles still
// refined, plus the error threshold. And the work order of one progressive step as it travels
// to the hosts that run it.
#pragma once

#include "base/serial/serial.h"
#include "raytrace/framebuffer/framebuffer_progressive_fb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace QV {
namespace TRAVERSE {
class Leaf_options;
}
namespace SWRC {

class Progressive_context {
public:
    ~Progressive_context();

    // Takes the progressive options and the target size; keeps the accumulated image while
    // size, minimum samples and block size stay, else starts it over.
    void init(const TRAVERSE::Leaf_options* options, int width, int height);
    // The same from the option values themselves.
    void init(int32_t min_samples, int32_t subsampling_size, float error_threshold, int width,
              int height);

    // The block size the sub-sampling size option gives: 1 below 2, 128 above 127.
    static uint32_t block_size(int32_t subsampling_size);

    std::shared_ptr<FRAMEBUFFER::Progressive_fb> m_progressive_fb;
    std::shared_ptr<FRAMEBUFFER::Sample_matrix> m_sample_matrix;
    std::shared_ptr<FRAMEBUFFER::Subsampling_pattern> m_pattern;
    std::shared_ptr<FRAMEBUFFER::Progressive_task_set> m_task_set;
    float m_error_threshold = 0.0f;
    // Steps rendered since the image last started over: the step number the progressive job
    // works from and carries in its stored form. The renderer advances it after each step.
    uint32_t m_step = 0;
};

// One pixel's samples of a step: 8 bytes, raw in compressed lists.
struct Progressive_sample {
    uint32_t first_sample = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t count = 0;
    uint8_t padding = 0;
};
static_assert(sizeof(Progressive_sample) == 8, "samples travel as 8 raw bytes");

void write(SERIAL::Serializer* serializer, const Progressive_sample& sample);
void read(SERIAL::Deserializer* deserializer, Progressive_sample* sample);

class Progressive_sample_set {
public:
    typedef std::pair<uint32_t, uint32_t> Origin;

    bool m_subsampling = false;
    uint64_t m_size_x = 1, m_size_y = 1;
    uint32_t m_cell_x = 0, m_cell_y = 0;
    std::vector<std::vector<Progressive_sample>> m_samples;
    std::vector<Origin> m_origins;

    // Travels inside the job that holds it: no class id of its own.
    uint32_t get_class_id() const { return 0; }
    // False when a list could not be compressed: the stream then lacks it, and the job that
    // writes the set must fail rather than send it.
    bool serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);

    // Whether every sample of a peer's set lands inside a width x height image and the set
    // holds together: one origin per task list, a cell inside its block, a block the pattern
    // can have. A set that does not is refused before anything is traced.
    bool fits(uint64_t width, uint64_t height) const;
};

// Runs fragments 0 to count - 1 of a fragmented job; by default one after the other on the
// calling thread.
typedef std::function<void(DB::Fragmented_job& job, uint64_t count)> Fragment_runner;

// Plans progressive step context.m_step over the tiles of the window (inclusive pixel boxes,
// given in tile order, used on step 0), for a sampler that supplies max_frame samples per
// pixel. Fills the sample set; returns false when no tile needs samples any more (the image
// has converged).
//
// Every pixel takes part in at least one full-sampling pass, also with a minimum of 0, before
// the tasks are narrowed; the sub-sampling phase traces sample 0 of every pixel, so the full
// phase starts at sample 1 and no sample is counted twice.
bool plan_progressive_step(Progressive_context& context,
                           const std::vector<FRAMEBUFFER::Progressive_task>& tiles,
                           uint32_t max_frame, Progressive_sample_set* set,
                           const Fragment_runner& run = Fragment_runner());

// The passes of the full phase every pixel receives at least.
inline int32_t full_passes(int32_t min_samples) { return min_samples < 1 ? 1 : min_samples; }

} // namespace SWRC
} // namespace QV
