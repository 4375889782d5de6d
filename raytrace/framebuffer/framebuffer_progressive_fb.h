// The store of progressive rendering: per pixel the running sums of the samples taken so far
// ('prfb' entries) and the displayed result, three floats per pixel, that is copied into the
// render target after every step. Beside it: the per-pixel sample bookkeeping, the order in
// which the pixels of a block are first visited, the tiles ("tasks") still refined, the error
// estimation that re-activates noisy pixels, and the job that transfers the sums into the
// result, with the coarse previews of the first steps.
#pragma once

#include "db/core/fragmented_job.h"
#include "raytrace/framebuffer/framebuffer_frame_buffer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace QV {
namespace FRAMEBUFFER {

// Per-pixel bookkeeping of the progressive sampler. A pixel whose passes left is non-zero is
// active: the next full-sampling pass samples it.
class Sample_matrix {
public:
    Sample_matrix(uint64_t width, uint64_t height, int32_t min_samples);

    uint64_t get_width() const { return m_width; }
    uint64_t get_height() const { return m_height; }
    int32_t get_min_samples() const { return m_min_samples; }
    // Passes left to every pixel, samples taken to 0.
    void reset(int32_t passes_left);
    int32_t& passes_left(uint64_t x, uint64_t y) { return m_passes_left[y * m_width + x]; }
    int32_t passes_left(uint64_t x, uint64_t y) const { return m_passes_left[y * m_width + x]; }
    uint32_t& samples_taken(uint64_t x, uint64_t y) { return m_samples_taken[y * m_width + x]; }
    uint32_t samples_taken(uint64_t x, uint64_t y) const
    {
        return m_samples_taken[y * m_width + x];
    }

private:
    uint64_t m_width;
    uint64_t m_height;
    std::vector<int32_t> m_passes_left;
    std::vector<uint32_t> m_samples_taken;
    int32_t m_min_samples;
};

// The cells of an s x s block in the order the sub-sampling phase visits them: the Halton
// (2, 3) points of the block, rotated to start at the centre cell.
class Subsampling_pattern {
public:
    explicit Subsampling_pattern(uint32_t size);

    uint32_t get_size_x() const { return m_size; }
    uint32_t get_size_y() const { return m_size; }
    uint32_t get_count() const { return uint32_t(m_cells.size()); }
    uint32_t get_current() const { return m_current; }
    // Past the last cell the current index stays on the last one.
    void set_current(uint32_t current) { m_current = current; }
    const std::pair<uint32_t, uint32_t>& get_cell(uint32_t index) const { return m_cells[index]; }
    const std::pair<uint32_t, uint32_t>& get_current_cell() const
    {
        return m_cells[m_current < m_cells.size() ? m_current : m_cells.size() - 1];
    }
    // The position of the current cell, bounded like get_current_cell.
    uint32_t get_current_position() const
    {
        return m_current < m_cells.size() ? m_current : uint32_t(m_cells.size() - 1);
    }

private:
    uint32_t m_size;
    uint32_t m_current = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_cells;
};

// One tile with inclusive bounds.
struct Progressive_task {
    uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t index = 0;
    uint32_t full_index = 0;
    int32_t samples_per_pass = 1;
    bool active = true;
    uint32_t marked = 0;
};

class Progressive_task_set {
public:
    std::vector<Progressive_task>& active_tasks() { return m_active; }
    const std::vector<Progressive_task>& active_tasks() const { return m_active; }
    std::vector<Progressive_task>& all_tasks() { return m_all; }
    const std::vector<Progressive_task>& all_tasks() const { return m_all; }

    void reset();
    void restrict_task_size(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);
    // Drops the active tasks that no longer need samples; returns how many went.
    uint32_t restrict_tasks(const Sample_matrix& matrix, bool marked_only, bool any_active);

private:
    std::vector<Progressive_task> m_active;
    std::vector<Progressive_task> m_all;
};

// Writes the three result floats of a pixel from its colour (four floats).
struct Tonemapper {
    void (*callback)(float* result, const float* color, void* data) = nullptr;
    void* data = nullptr;
};

enum Progressive_transfer_mode { TRANSFER_RESULT = 0, TRANSFER_SHOW_ACTIVE = 1, TRANSFER_SHOW_ERROR = 2 };

enum Progressive_subsampling_mode {
    SUBSAMPLING_SPARSE = 0,
    SUBSAMPLING_STRETCH = 1,
    SUBSAMPLING_PIXELIZE = 2,
    SUBSAMPLING_ADAPTIVE = 3
};

// How many cells of a block the pixelize previews count as traced.
struct Subframe_stepper {
    uint32_t base_count = 0;
    uint32_t current_level = 0;
    uint32_t level_count = 0;
    std::vector<int32_t> level_counts;

    int64_t traced_cells() const
    {
        const int64_t extra = current_level < level_counts.size() ? level_counts[current_level] : 0;
        return int64_t(base_count) + extra;
    }
    bool at_last_level() const { return level_count == 0 || current_level + 1 >= level_count; }
};

class Progressive_fb : public Progressive_entry_buffer {
public:
    // The filter's candidate slots; windows beyond about 31 ask for more and are held to these.
    static const uint64_t FILTER_SLOTS = 512;

    Progressive_fb(uint32_t width, uint32_t height);

    void clear();
    // Adds one traced sample (four floats) to the pixel's sums.
    void add_sample(uint64_t x, uint64_t y, const float* rgba);
    // The pixel holds exactly this one sample, as the sub-sampling phase leaves it: colour,
    // weight 1 and the brightness sums of that sample, so that the full phase's estimate
    // counts it like every later one.
    void set_single_sample(uint64_t x, uint64_t y, const float* rgba);
    Progressive_fb_entry_t* get_entry(uint64_t x, uint64_t y) { return get_pixel(x, y); }
    const Progressive_fb_entry_t* get_entry(uint64_t x, uint64_t y) const { return get_pixel(x, y); }
    // Three floats per pixel, row-major.
    float* get_result() { return m_result.data(); }
    const float* get_result() const { return m_result.data(); }
    float* get_result(uint64_t x, uint64_t y) { return &m_result[3 * (y * m_width + x)]; }

    float get_scale() const { return m_scale; }
    void set_scale(float scale) { m_scale = scale; }
    bool get_clamp() const { return m_clamp; }
    void set_clamp(bool clamp) { m_clamp = clamp; }

    void allocate_error_estimate_buffer();
    void release_error_estimate_buffer();
    bool has_error_estimate() const { return !m_error.empty(); }
    float get_error_estimate(uint64_t x, uint64_t y) const { return m_error[y * m_width + x]; }

    // The feature and normal arrays the neighbourhood filter reads; the progressive renderer
    // never fills them, so filtering stays off unless a caller does.
    void allocate_feature_buffers();
    bool has_feature_buffers() const { return !m_feature.empty(); }
    void set_feature(uint64_t x, uint64_t y, float feature, const float normal[3]);
    float get_feature(uint64_t x, uint64_t y) const;
    void get_normal(uint64_t x, uint64_t y, float normal[3]) const;

    void update_result(const Progressive_task* task, const Tonemapper* tonemapper,
                       Progressive_transfer_mode mode, bool filter, unsigned long window,
                       const Sample_matrix* matrix);
    void get_filter(uint64_t x, uint64_t y, float* rgb, unsigned long window, unsigned long k) const;

    // Estimates the error of every pixel of the tile and re-activates the noisy ones; returns
    // the largest samples taken met in the tile.
    uint32_t update_sample_matrix(const Progressive_task* task, Sample_matrix* matrix,
                                  float threshold, unsigned max_samples);

    // The previews of the sub-sampling phase, over inclusive rectangles.
    void update_result_sparse(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                              const Subsampling_pattern* pattern, const Tonemapper* tonemapper);
    void update_result_stretch(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                               const Subsampling_pattern* pattern, const Tonemapper* tonemapper);
    void update_result_pixelize(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1,
                                const Subsampling_pattern* pattern, const Subframe_stepper* stepper,
                                const Tonemapper* tonemapper);
    void update_result_pixelize(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1, uint64_t block,
                                uint64_t border, const Tonemapper* tonemapper);

private:
    void write_preview(uint64_t x, uint64_t y, const float* color, const Tonemapper* tonemapper);
    // The rectangle clipped to the frame; false when nothing of it is left.
    bool clip(uint64_t* x0, uint64_t* x1, uint64_t* y0, uint64_t* y1) const;

    std::vector<float> m_result;
    float m_scale = 1.0f;
    bool m_clamp = false;
    std::vector<float> m_error;
    std::vector<uint16_t> m_feature;
    std::vector<uint16_t> m_normals;
};

class Error_estimation_job : public DB::Fragmented_job {
public:
    Error_estimation_job(float threshold, unsigned max_samples, Progressive_fb* fb,
                         Sample_matrix* matrix, Progressive_task_set* tasks)
        : m_threshold(threshold), m_max_samples(max_samples), m_fb(fb), m_matrix(matrix),
          m_tasks(tasks)
    {
    }
    uint64_t get_fragment_count() const { return m_tasks->active_tasks().size(); }
    void execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count) override;

private:
    float m_threshold;
    unsigned m_max_samples;
    Progressive_fb* m_fb;
    Sample_matrix* m_matrix;
    Progressive_task_set* m_tasks;
};

class Result_transfer_job : public DB::Fragmented_job {
public:
    Result_transfer_job(Progressive_fb* fb, const Subsampling_pattern* pattern,
                        const Progressive_task_set* tasks, uint32_t subframe,
                        Progressive_subsampling_mode subsampling, const Tonemapper* tonemapper,
                        Progressive_transfer_mode mode, bool filter, uint64_t filter_window,
                        const Subframe_stepper* stepper, const Sample_matrix* matrix);

    void restrict_region(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);
    uint64_t get_fragment_count() const;
    void execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count) override;

private:
    bool uses_active_list() const;

    Progressive_fb* m_fb;
    const Subsampling_pattern* m_pattern;
    const Progressive_task_set* m_tasks;
    uint32_t m_subframe;
    Progressive_subsampling_mode m_subsampling;
    const Tonemapper* m_tonemapper;
    Progressive_transfer_mode m_mode;
    bool m_filter;
    uint64_t m_filter_window;
    const Subframe_stepper* m_stepper;
    const Sample_matrix* m_matrix;
    uint64_t m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
};

} // namespace FRAMEBUFFER
} // namespace QV
