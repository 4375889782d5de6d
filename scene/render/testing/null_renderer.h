// The renderer module "SWNULL" and its renderer "null", which fills every tile of every canvas
// of the target with NULL_COLOUR. The render module opens the module when the configuration
// key "has_null_renderer" asks for it. Linking this library registers the module.
#ifndef SCENE_RENDER_TESTING_NULL_RENDERER_H
#define SCENE_RENDER_TESTING_NULL_RENDERER_H

#include "scene/render/render_interfaces.h"

#include <atomic>
#include <map>
#include <string>

namespace QV {
namespace SWNULL {

// Exact in eight bits: 51, 102, 204 and 255 of 255.
const float NULL_COLOUR[4] = {0.2f, 0.4f, 0.8f, 1.0f};

// What the last render found before it filled the target: the first pixel of its first
// canvas, and how many canvases it had.
struct Found_target {
    float first_pixel[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int canvases = -1;
};
Found_target last_found_target();

class Null_render_context : public RENDER::IRender_context {
public:
    // Fills the target; status 0, or -1 without a target.
    int render(DB::Transaction* transaction, RENDER::IRender_target* target,
               RENDER::IProgress_callback* progress) override;
    using RENDER::IRender_context::render;
    int pick(DB::Transaction*, const qv::math::Vector<float, 2>&,
             const qv::math::Vector<float, 2>&, RENDER::Pick_result*) override
    {
        return 0;
    }
    void cancel_render(int) override {}
};

class Null_renderer : public RENDER::Render_plugin {
public:
    explicit Null_renderer(const char* short_name = "null");
    const char* get_short_name() const override { return m_short_name.c_str(); }
    const std::map<std::string, std::string>& get_capabilities() const override
    {
        return m_capabilities;
    }
    RENDER::IRender_context* create_render_context(
        DB::Transaction*, DB::Typed_tag<RENDER::Render_scene_data>) override
    {
        m_contexts.fetch_add(1);
        return new Null_render_context;
    }
    // How many contexts were made.
    unsigned get_context_count() const { return m_contexts.load(); }

private:
    std::string m_short_name;
    std::map<std::string, std::string> m_capabilities;
    std::atomic<unsigned> m_contexts{0};
};

class Swnull_module : public RENDER::Renderer_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // "SWNULL". Naming it keeps the registration in a program that never starts the module
    // itself.
    static const char* get_registration_name();
    bool init() { return true; }
    void exit() {}
    RENDER::IRenderer* create_render_plugin() override { return new Null_renderer; }
};

} // namespace SWNULL
} // namespace QV

#endif
