/*
 * Hands out occlusion and timer queries by serial number, with a record for each holding its GL
 * name, state and result. A query goes from FREE to ACTIVE at begin and to ENDED at end; a result
 * call reads it together with ended queries before it, and a discarded record stays until it
 * reaches the front. Records lie in serial order without gaps, so subtraction turns a serial into
 * a position. A GL name outlives its serial: once read, it moves to a new FREE record at the back.
 */
#include "opengl/ogl_query.h"

#include "opengl/ext/ogl_debug.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_rc.h"

#include <vector>

namespace QV {
namespace OPENGL {

std::mutex Ogl_query_manager::g_occlusion_lock;

Ogl_query_manager::Ogl_query_manager(Ogl_rc* rc, bool enabled) : m_rc(rc), m_enabled(enabled)
{
    const HWLIB::Hw_configuration* config = rc->get_config();
    m_multi_gpu_queries = config && config->occlusion_queries_allowed_on_multiple_gpus();
    GLint bits = 0;
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    const bool direct = display && context && glXIsDirect(display, context);
    if (direct && get_ogl_ext()->glGetQueryiv)
        get_ogl_ext()->glGetQueryiv(GL_SAMPLES_PASSED, GL_QUERY_COUNTER_BITS, &bits);
    // Without direct rendering the bit count is never asked for and stays 0.
    m_supported = direct && bits > 0;
    OGL_INFO(GPU, "Occlusion counter bits: %d", int(bits));
    generate_query_ids();
}

Ogl_query_manager::~Ogl_query_manager() { cleanup_resources(); }

const Ogl_extensions* Ogl_query_manager::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

// The guard is empty when queries may run on multiple GPUs, so callers hold it the same way in
// both cases. The mutex is shared by all managers and not recursive: a method holding the guard
// must not call one that locks, which is why read_result takes no lock and relies on its caller's.
std::unique_lock<std::mutex> Ogl_query_manager::lock() const
{
    return m_multi_gpu_queries ? std::unique_lock<std::mutex>()
                               : std::unique_lock<std::mutex>(g_occlusion_lock);
}

bool Ogl_query_manager::generate_query_ids()
{
    GLuint names[100] = {};
    {
        auto held = lock();
        get_ogl_ext()->glGenQueries(100, names);
    }
    for (GLuint name : names)
        push_free_query(name);
    return true;
}

// Serials are made only here: raising m_last_serial and appending a record together keep the
// sequence free of gaps. Records are held by pointer, so the current-query pointers stay valid as
// the container grows.
void Ogl_query_manager::push_free_query(std::uint32_t name)
{
    std::unique_ptr<Ogl_query> q(new Ogl_query());
    q->state = Ogl_query::FREE;
    q->serial = ++m_last_serial;
    q->name = name;
    m_records.push_back(std::move(q));
}

Ogl_query* Ogl_query_manager::record(std::uint32_t serial) const
{
    // The first test keeps the unsigned subtraction from wrapping. With m_first_serial 5 and 10
    // records, serial 7 gives position 2 and serial 15 gives null.
    if (serial < m_first_serial || serial - m_first_serial >= m_records.size())
        return nullptr;
    return m_records[serial - m_first_serial].get();
}

std::uint32_t Ogl_query_manager::begin_occlusion_query()
{
    return begin_query(GL_SAMPLES_PASSED, m_current_occlusion);
}
std::uint32_t Ogl_query_manager::end_occlusion_query()
{
    return end_query(GL_SAMPLES_PASSED, m_current_occlusion);
}
std::uint32_t Ogl_query_manager::begin_timer_query()
{
    return begin_query(GL_TIME_ELAPSED_EXT, m_current_timer);
}
std::uint32_t Ogl_query_manager::end_timer_query()
{
    return end_query(GL_TIME_ELAPSED_EXT, m_current_timer);
}

// The slot in current belongs to one target, so an occlusion and a timer query may overlap, but
// not two of one kind, as GL demands. Returns 0 when nothing was begun.
std::uint32_t Ogl_query_manager::begin_query(GLenum target, Ogl_query*& current)
{
    if (current) {
        OGL_DEBUG(REND, "begin_query(): Another query on target %s is open.", gl_enum_to_string(target));
        return 0;
    }
    // No FREE record is left. This has to happen before the lock below, which generate_query_ids
    // takes as well.
    if (m_last_serial < m_next_serial)
        generate_query_ids();
    Ogl_query* q = record(m_next_serial);
    if (!q)
        return 0;
    current = q;
    q->target = target;
    q->state = Ogl_query::ACTIVE;
    {
        auto held = lock();
        get_ogl_ext()->glBeginQuery(target, q->name);
    }
    return m_next_serial++;
}

std::uint32_t Ogl_query_manager::end_query(GLenum target, Ogl_query*& current)
{
    if (!current) {
        OGL_DEBUG(REND, "end_query(): No query was open on target %s.", gl_enum_to_string(target));
        return 0;
    }
    auto held = lock();
    get_ogl_ext()->glEndQuery(target);
    current->state = Ogl_query::ENDED;
    const std::uint32_t serial = current->serial;
    current = nullptr;
    return serial;
}

// Asking for GL_QUERY_RESULT waits until the GPU has finished the query. Nanoseconds become
// seconds: 2500000 gives 0.0025.
void Ogl_query_manager::read_result(Ogl_query& q, bool as_timer)
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (as_timer) {
        GLuint64EXT nanoseconds = 0;
        if (ext->glGetQueryObjectui64vEXT)
            ext->glGetQueryObjectui64vEXT(q.name, GL_QUERY_RESULT, &nanoseconds);
        q.seconds = double(nanoseconds) / 1e9;
    } else {
        GLuint samples = 0;
        ext->glGetQueryObjectuiv(q.name, GL_QUERY_RESULT, &samples);
        q.samples = samples;
    }
}

bool Ogl_query_manager::is_query_available(std::uint32_t serial)
{
    if (serial <= m_retired_serial)
        return true;
    Ogl_query* q = record(serial);
    if (!q || q->name == 0)
        return false;
    auto held = lock();
    GLuint available = 0;
    get_ogl_ext()->glGetQueryObjectuiv(q->name, GL_QUERY_RESULT_AVAILABLE, &available);
    // Stores results but leaves names and m_retired_serial alone, so a later result call reads
    // them again and does the recycling.
    if (available)
        for (std::uint32_t s = m_retired_serial + 1; s <= serial; ++s) {
            Ogl_query* r = record(s);
            if (r && r->state != Ogl_query::ACTIVE && r->state != Ogl_query::FREE && r->name)
                read_result(*r, r->target == GL_TIME_ELAPSED_EXT);
        }
    return available != 0;
}

// With m_retired_serial 3 and serials 4 to 6 ended, asking for 6 reads all three, moves
// m_retired_serial to 6 and appends three FREE records with their names. A later call for 5
// returns the stored number without asking GL.
std::uint32_t Ogl_query_manager::occlusion_query_result(std::uint32_t serial)
{
    if (serial > m_retired_serial) {
        std::vector<GLuint> recycled;
        {
            auto held = lock();
            for (std::uint32_t s = m_retired_serial + 1; s <= serial; ++s) {
                Ogl_query* r = record(s);
                if (!r || r->state != Ogl_query::ENDED || !r->name)
                    continue;
                // Each query keeps the result of its own kind.
                read_result(*r, r->target == GL_TIME_ELAPSED_EXT);
                recycled.push_back(r->name);
                // The name passes to a new record; left here too, it would be deleted with this
                // one while still in use.
                r->name = 0;
                if (s > m_retired_serial)
                    m_retired_serial = s;
            }
        }
        // A read name serves again as a fresh query: deleting it and beginning a query on
        // the deleted name would rely on the driver creating it anew.
        for (GLuint name : recycled)
            push_free_query(name);
    }
    Ogl_query* q = record(serial);
    return q ? q->samples : 0;
}

double Ogl_query_manager::timer_query_result(std::uint32_t serial)
{
    // Called for its reading loop, which also stores the seconds of timer queries.
    occlusion_query_result(serial);
    Ogl_query* q = record(serial);
    return q ? q->seconds : 0.0;
}

bool Ogl_query_manager::discard_query(std::uint32_t serial)
{
    Ogl_query* q = record(serial);
    if (!q)
        return true;
    if (q->state != Ogl_query::DISCARDED) {
        q->state = Ogl_query::DISCARDED;
        ++m_discarded;
        if (q->target == GL_TIME_ELAPSED_EXT)
            ++m_discarded_timer;
        else
            ++m_discarded_occlusion;
    }
    // Records can leave only at the front, since record() counts from m_first_serial. With serials
    // 1 to 4 held, discarding 2 and 3 only marks them; discarding 1 then removes all three and
    // m_first_serial becomes 4.
    if (serial == m_first_serial) {
        std::vector<GLuint> names;
        while (!m_records.empty() && m_records.front()->state == Ogl_query::DISCARDED) {
            // A query discarded before its result was read still holds its GL name.
            if (m_records.front()->name)
                names.push_back(m_records.front()->name);
            m_records.pop_front();
            ++m_first_serial;
        }
        if (!names.empty()) {
            auto held = lock();
            get_ogl_ext()->glDeleteQueries(GLsizei(names.size()), names.data());
        }
    }
    return true;
}

Ogl_query_stats Ogl_query_manager::get_stats() const
{
    Ogl_query_stats stats;
    stats.held = std::uint32_t(m_records.size());
    stats.free = m_last_serial >= m_next_serial ? m_last_serial - m_next_serial + 1 : 0;
    for (const auto& r : m_records) {
        if (r->serial >= m_next_serial)
            continue;
        const bool timer = r->target == GL_TIME_ELAPSED_EXT;
        if (r->state == Ogl_query::ENDED) {
            ++stats.ended;
            ++(timer ? stats.ended_timer : stats.ended_occlusion);
        } else if (r->state == Ogl_query::DISCARDED) {
            // A discarded record still waiting behind an older one does not count as held.
            --stats.held;
        }
    }
    stats.discarded = m_discarded;
    stats.discarded_occlusion = m_discarded_occlusion;
    stats.discarded_timer = m_discarded_timer;
    return stats;
}

size_t Ogl_query_manager::live_names() const
{
    size_t n = 0;
    for (const auto& r : m_records)
        if (r->name)
            ++n;
    return n;
}

void Ogl_query_manager::cleanup_resources()
{
    if (!m_records.empty()) {
        std::vector<GLuint> names;
        for (const auto& r : m_records)
            if (r->name)
                names.push_back(r->name);
        {
            auto held = lock();
            if (!names.empty())
                get_ogl_ext()->glDeleteQueries(GLsizei(names.size()), names.data());
        }
        m_records.clear();
    }
    m_current_occlusion = m_current_timer = nullptr;
    // Serials continue after the last one, so an old serial cannot meet a new record: it counts as
    // available and its result is 0. The next begin finds no FREE record and generates new names.
    m_next_serial = m_first_serial = m_last_serial + 1;
    m_retired_serial = m_last_serial;
}

} // namespace OPENGL
} // namespace QV
