// Each GPU's renderers, one per traversed scene: made on the first request, kept for the
// following frames, and destroyed once the database has removed the scene, at the next request
// on the GPU's own thread, with the renderer's context current and outside the cache lock.
#ifndef HWRENDER_GPURENDER_HW_RENDERER_MGR_H
#define HWRENDER_GPURENDER_HW_RENDERER_MGR_H

#include "db/core/database.h"
#include "db/core/types.h"
#include "hwrender/hwlib/hw_rc.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace HWLIB {

class Hw_renderer;

class Renderer_cache : public DB::ITag_listener {
public:
    ~Renderer_cache();

    std::shared_ptr<Hw_renderer> find_renderer(DB::Tag scene);
    void cache_renderer(const std::shared_ptr<Hw_renderer>& renderer, DB::Tag scene, DB::Transaction* transaction);
    // Logs the cached scenes and releases the renderers of removed scenes.
    void evict_scene_caches();
    // From any thread: only queues the tag.
    void remove_tag(DB::Tag tag) override;

private:
    std::mutex m_lock;
    std::map<DB::Tag, std::pair<std::string, std::shared_ptr<Hw_renderer>>> m_renderers;
    std::vector<DB::Tag> m_removed;
};

class Hw_renderer_mgr {
public:
    Hw_renderer_mgr(const std::string& device, int cuda_device);
    ~Hw_renderer_mgr();
    Hw_renderer_mgr(const Hw_renderer_mgr&) = delete;
    Hw_renderer_mgr& operator=(const Hw_renderer_mgr&) = delete;

    // Borrowed; its context is current on return. Null when no renderer can be made, which
    // the next request tries again.
    Hw_renderer* get_scene_renderer(DB::Tag scene, DB::Transaction* transaction);
    int get_cuda_device() const { return m_cuda_device; }
    const std::string& get_device() const { return m_device; }
    // The record the renderers of this GPU count into; the manager's own.
    HWRC::Hw_stats* get_stats() { return &m_stats; }
    // What the database tells of removed tags.
    DB::ITag_listener* get_tag_listener() { return &m_cache; }

private:
    Renderer_cache m_cache;
    std::string m_device;
    int m_cuda_device;
    HWRC::Hw_stats m_stats;
    bool m_listening = false;
};

} // namespace HWLIB
} // namespace QV

#endif
