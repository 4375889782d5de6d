/*
 * Keeps one renderer for a scene tag and hands it out with its context current. A request first
 * destroys the renderers whose scenes were queued as removed, then looks the scene up, and creates
 * and caches a renderer only when the lookup gives null. The database reaches the cache as a tag
 * listener and merely appends to a queue under the lock; the destruction waits for the next
 * request, because it needs the renderer's context. The lock guards the map and the queue, not the
 * use of a renderer.
 */
#include "hwrender/gpurender/hw_renderer_mgr.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"

namespace QV {
namespace HWLIB {

namespace {

DB::Database* database()
{
    return DATA::mod_data ? DATA::mod_data->get_database() : nullptr;
}

// Destroys a renderer with its own context current; the last reference goes here.
void release_with_context(std::shared_ptr<Hw_renderer>& renderer)
{
    // A renderer without a driver has no context and is simply released; a null pointer passes
    // through unharmed.
    if (renderer)
        if (Hw_rc* rc = renderer->get_hwrc())
            rc->make_current();
    renderer.reset();
}

} // namespace

Renderer_cache::~Renderer_cache()
{
    // What is left dies with the manager, on whatever thread destroys it.
    for (auto& entry : m_renderers)
        release_with_context(entry.second.second);
}

std::shared_ptr<Hw_renderer> Renderer_cache::find_renderer(DB::Tag scene)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_renderers.find(scene);
    return found == m_renderers.end() ? std::shared_ptr<Hw_renderer>() : found->second.second;
}

// The name stored beside the renderer serves the log lines of evict_scene_caches only; lookups go
// by tag. A null renderer may be stored too: find_renderer then returns null, just as for an
// unknown scene, so creation is tried again.
void Renderer_cache::cache_renderer(const std::shared_ptr<Hw_renderer>& renderer, DB::Tag scene,
                                    DB::Transaction* transaction)
{
    std::string name = "<non_scene_name>";
    if (scene.is_valid() && transaction) {
        TRAVERSE::Access_scene access(scene, transaction);
        const char* assembly = transaction->tag_to_name(access.get_scene().m_assembly);
        name = assembly ? assembly : "<dummy_scene_name>";
    }
    // The replaced renderer is carried out of the locked block, so that its destruction happens
    // without the lock.
    std::shared_ptr<Hw_renderer> previous;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto& entry = m_renderers[scene];
        previous = entry.second;
        entry = std::make_pair(name, renderer);
    }
    release_with_context(previous);
}

void Renderer_cache::remove_tag(DB::Tag tag)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Tags that are not cached scenes are dropped here, so the queue does not grow with unrelated
    // removals.
    if (!tag.is_valid() || m_renderers.find(tag) == m_renderers.end())
        return;
    m_removed.push_back(tag);
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "GPU scene tag removed %d", int(tag.get_uint()));
}

void Renderer_cache::evict_scene_caches()
{
    // Renderers are destroyed after the lock is let go: their destruction makes GL calls and
    // logs, and the database's thread may be waiting in remove_tag meanwhile.
    std::vector<std::shared_ptr<Hw_renderer>> doomed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (LOG::mod_log)
            for (const auto& entry : m_renderers)
                LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "GPU scene cache is present for '%s' %d",
                                   entry.second.first.c_str(), int(entry.first.get_uint()));
        for (DB::Tag tag : m_removed) {
            const auto found = m_renderers.find(tag);
            // A tag queued twice finds its entry gone the second time.
            if (found == m_renderers.end())
                continue;
            if (LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Cleaning up GPU caches for scene '%s' %d.",
                                   found->second.first.c_str(), int(tag.get_uint()));
            doomed.push_back(found->second.second);
            m_renderers.erase(found);
        }
        m_removed.clear();
    }
    for (std::shared_ptr<Hw_renderer>& renderer : doomed)
        release_with_context(renderer);
}

Hw_renderer_mgr::Hw_renderer_mgr(const std::string& device, int cuda_device)
    : m_device(device), m_cuda_device(cuda_device)
{
    if (DB::Database* db = database()) {
        db->register_tag_listener(&m_cache);
        m_listening = true;
    }
}

Hw_renderer_mgr::~Hw_renderer_mgr()
{
    // The listener must be gone from the database before m_cache is destroyed, which follows this
    // body. The database is fetched anew, since it may have gone away meanwhile.
    if (m_listening)
        if (DB::Database* db = database())
            db->unregister_tag_listener(&m_cache);
}

Hw_renderer* Hw_renderer_mgr::get_scene_renderer(DB::Tag scene, DB::Transaction* transaction)
{
    // Evicting comes before the lookup, so a renderer whose scene is already queued as removed is
    // not handed out again.
    m_cache.evict_scene_caches();
    std::shared_ptr<Hw_renderer> renderer = m_cache.find_renderer(scene);
    if (!renderer) {
        renderer.reset(create_renderer(m_device.c_str()));
        if (renderer)
            renderer->set_stats(&m_stats);
        m_cache.cache_renderer(renderer, scene, transaction);
    }
    if (!renderer)
        return nullptr;
    if (Hw_rc* rc = renderer->get_hwrc())
        rc->make_current();
    return renderer.get();
}

} // namespace HWLIB
} // namespace QV
