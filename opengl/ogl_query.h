// Occlusion (GL_SAMPLES_PASSED) and timer (GL_TIME_ELAPSED_EXT) queries of one context. A
// caller keeps only the serial a begin hands out, and later asks whether the result is
// there, reads it and discards the query. Query names come in batches of 100 and return to
// the pool once their result is read; discarded queries that were never read give their
// names back too.
#ifndef OPENGL_OGL_QUERY_H
#define OPENGL_OGL_QUERY_H

#include "opengl/ext/ogl_ext.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace QV {
namespace OPENGL {

class Ogl_rc;

struct Ogl_query {
    enum State { FREE = 1, ACTIVE = 2, ENDED = 3, DISCARDED = 5 };
    int state = FREE;
    std::uint32_t serial = 0;
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    std::uint32_t samples = 0;
    double seconds = 0.0;
};

struct Ogl_query_stats {
    std::uint32_t held = 0, free = 0, ended = 0, state4 = 0, discarded = 0;
    std::uint32_t ended_occlusion = 0, state4_occlusion = 0, discarded_occlusion = 0;
    std::uint32_t ended_timer = 0, state4_timer = 0, discarded_timer = 0;
};

class Ogl_query_manager {
public:
    Ogl_query_manager(Ogl_rc* rc, bool enabled);
    ~Ogl_query_manager();
    Ogl_query_manager(const Ogl_query_manager&) = delete;
    Ogl_query_manager& operator=(const Ogl_query_manager&) = delete;

    void enable_occlusion_queries() { m_enabled = true; }
    void disable_occlusion_queries() { m_enabled = false; }
    bool is_enabled() const { return m_enabled; }
    bool is_supported() const { return m_supported; }

    std::uint32_t begin_occlusion_query();
    std::uint32_t end_occlusion_query();
    std::uint32_t begin_timer_query();
    std::uint32_t end_timer_query();
    std::uint32_t begin_query(GLenum target, Ogl_query*& current);
    std::uint32_t end_query(GLenum target, Ogl_query*& current);

    bool is_query_available(std::uint32_t serial);
    std::uint32_t occlusion_query_result(std::uint32_t serial);
    double timer_query_result(std::uint32_t serial);
    bool discard_query(std::uint32_t serial);
    Ogl_query_stats get_stats() const;

    bool generate_query_ids();
    void push_free_query(std::uint32_t name);
    void cleanup_resources();
    const Ogl_extensions* get_ogl_ext() const;

    std::uint32_t get_retired_serial() const { return m_retired_serial; }
    std::uint32_t get_first_serial() const { return m_first_serial; }
    size_t record_count() const { return m_records.size(); }
    // GL query names this manager holds now.
    size_t live_names() const;

    // Serialises the GL query calls of every manager unless queries may run on several GPUs.
    static std::mutex g_occlusion_lock;

private:
    Ogl_query* record(std::uint32_t serial) const;
    std::unique_lock<std::mutex> lock() const;
    void read_result(Ogl_query& q, bool as_timer);

    Ogl_rc* m_rc;
    std::deque<std::unique_ptr<Ogl_query>> m_records;
    Ogl_query* m_current_occlusion = nullptr;
    Ogl_query* m_current_timer = nullptr;
    bool m_enabled;
    bool m_supported = false;
    bool m_multi_gpu_queries = false;
    std::uint32_t m_next_serial = 1;
    std::uint32_t m_last_serial = 0;
    std::uint32_t m_retired_serial = 0;
    std::uint32_t m_first_serial = 1;
    std::uint32_t m_discarded = 0, m_discarded_occlusion = 0, m_discarded_timer = 0;
};

} // namespace OPENGL
} // namespace QV

#endif
