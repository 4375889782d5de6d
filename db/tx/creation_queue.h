// The creation requests that wait on the synchronizer, alike for scopes and transactions.
//
// A request of this host is held by the thread that asked, blocked until the object is made
// for it or the wait it was given runs out. A request of another host waits only on a synchronizer that is still gathering the
// reports of a recovery; it is served or dropped when the recovery ends. Every call but
// construction and destruction expects the owning manager's lock held.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace QV {
namespace DBTX {

// How long a thread waits for the synchronizer to make what it asked for: far above what a
// recovery takes, below what a caller would wait before it took the host for hung.
constexpr double CREATION_WAIT = 30.0;

template <class Key, class Result>
class Creation_queue {
public:
    struct Request {
        uint32_t m_host;
        Key m_key;
        bool m_own;
        Result* m_result;
    };

    Creation_queue() = default;
    Creation_queue(const Creation_queue&) = delete;
    Creation_queue& operator=(const Creation_queue&) = delete;
    ~Creation_queue()
    {
        for (Request* request : m_requests)
            if (!request->m_own)
                delete request;
    }

    // Queues a request of this host and waits, the lock released meanwhile, until it is
    // served; what served it is returned. Null when nothing served it within seconds: it is
    // withdrawn then, so that what comes for it later finds nobody waiting.
    Result* wait_own_for(std::unique_lock<std::mutex>& guard, uint32_t own_host, const Key& key,
                         double seconds)
    {
        Request request{own_host, key, true, nullptr};
        m_requests.push_back(&request);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        if (!m_served.wait_until(guard, deadline,
                                 [&request] { return request.m_result != nullptr; })) {
            // Unserved, it is still queued: only serving takes an own request out.
            const auto queued = std::find(m_requests.begin(), m_requests.end(), &request);
            if (queued != m_requests.end())
                m_requests.erase(queued);
        }
        return request.m_result;
    }

    // Queues another host's request; beyond `limit` of them a hostile host could grow the
    // queue without end, so the request is dropped and false returned.
    bool queue_other(uint32_t host, const Key& key, size_t limit)
    {
        if (m_others >= limit)
            return false;
        m_requests.push_back(new Request{host, key, false, nullptr});
        ++m_others;
        return true;
    }

    // The oldest own request for key is served with what take() gives (called only when
    // there is one, so that it can pin for the requester). False when none waits.
    template <class Take>
    bool serve_own(const Key& key, Take take)
    {
        for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
            Request* request = *it;
            if (!request->m_own || !(request->m_key == key))
                continue;
            m_requests.erase(it);
            request->m_result = take();
            m_served.notify_all();
            return true;
        }
        return false;
    }

    // Drops what host asked, when it left: what was made for it would never be ended.
    void drop_host(uint32_t host)
    {
        drop_if([host](const Request& request) { return request.m_host == host; });
    }

    // Drops every other host's request: they ask the new synchronizer again.
    void drop_others()
    {
        drop_if([](const Request&) { return true; });
    }

    // Visits the key of each own request, oldest first.
    template <class Visit>
    void visit_own(Visit visit) const
    {
        for (const Request* request : m_requests)
            if (request->m_own)
                visit(request->m_key);
    }

    // Serves every request in order with serve(host, key, own); a null result keeps an own
    // request waiting and drops another host's.
    template <class Serve>
    void serve_all(Serve serve)
    {
        std::deque<Request*> requests;
        requests.swap(m_requests);
        m_others = 0;
        for (Request* request : requests) {
            Result* result = serve(request->m_host, request->m_key, request->m_own);
            if (!request->m_own) {
                delete request;
            } else if (result) {
                request->m_result = result;
            } else {
                m_requests.push_back(request);
            }
        }
        m_served.notify_all();
    }

    size_t size() const { return m_requests.size(); }

private:
    // Own requests are never dropped: their threads wait for them.
    template <class Pred>
    void drop_if(Pred pred)
    {
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (!(*it)->m_own && pred(**it)) {
                delete *it;
                it = m_requests.erase(it);
                --m_others;
            } else {
                ++it;
            }
        }
    }

    std::deque<Request*> m_requests;
    size_t m_others = 0;
    std::condition_variable m_served;
};

} // namespace DBTX
} // namespace QV
