// The OpenGL rendering context: everything that lives as long as one GL context on one GPU
// (the entry-point table, the texture, framebuffer and query managers and the two render
// output sets it alternates between). Opening the window-system context belongs to the GLX
// subclass (ogl_rc_glx.h), which also holds the factory functions.
//
//   std::unique_ptr<Ogl_rc> rc = create_ogl_rc(true);
//   if (rc->init(":0.0") && rc->make_current())
//       draw through rc->get_ogl_ext(), the managers and set_current_output_set(...)
#ifndef OPENGL_OGL_RC_H
#define OPENGL_OGL_RC_H

#include "hwrender/hwlib/hw_rc.h"
#include "opengl/ext/ogl_ext.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_framebuffer_manager;
class Ogl_query_manager;
class Ogl_render_output_set;
class Ogl_texture_manager;

class Ogl_rc : public HWLIB::Hw_rc {
public:
    explicit Ogl_rc(bool full);
    ~Ogl_rc() override;
    Ogl_rc(const Ogl_rc&) = delete;
    Ogl_rc& operator=(const Ogl_rc&) = delete;

    // Initialises on the named display (its last character is the screen number); returns
    // whether the context is usable. Serialised over the whole process.
    bool init(const char* display_name);
    // OpenGL 2.0 or later.
    bool check_version();
    // The extensions every wrapper of the layer calls through (direct state access); a
    // loader answers for any name, so only the extension string can tell.
    bool check_required_extensions();
    // Releases the GL objects of the managers; the context becomes invalid. Safe twice.
    void destroy();

    bool is_output_set_supported(const std::vector<HWLIB::Hw_render_output_param>& params);

    int get_gpu_id() const { return m_gpu_id; }
    const Ogl_extensions* get_ogl_ext() const { return m_ext.get(); }
    Ogl_extensions* edit_ogl_ext() const { return m_ext.get(); }
    Ogl_framebuffer* get_bound_framebuffer() const;
    Ogl_framebuffer_manager* get_framebuffer_manager() const { return m_framebuffer_manager.get(); }
    Ogl_query_manager* get_query_manager() const { return m_query_manager.get(); }
    Ogl_texture_manager* get_ogl_texture_manager() const { return m_texture_manager.get(); }
    bool is_full() const { return m_full; }

    // Hw_rc
    bool is_valid() const override { return m_valid; }
    // Made while the context initialises; null before and for a partial context.
    HWSHADER::Hwshader_manager* get_shd_manager() const override { return m_shd_manager.get(); }
    HWLIB::Hw_texture_manager* get_texture_manager() const override;
    // Made by the installed maker when a full context is set up; null without one.
    HWLIB::Hw_blueprint_renderer* get_blueprint_renderer() const override { return m_blueprint.get(); }
    // Takes ownership; a renderer held before is destroyed, with the context current.
    void set_blueprint_renderer(HWLIB::Hw_blueprint_renderer* renderer);
    // What makes the sketch renderer of every full context set up from now on (the OpenGL
    // driver's module installs it); an empty maker removes it.
    typedef std::function<HWLIB::Hw_blueprint_renderer*(Ogl_rc*)> Blueprint_maker;
    static void set_blueprint_maker(Blueprint_maker maker);
    HWLIB::Hw_render_output_set* set_current_output_set(
        const std::vector<HWLIB::Hw_render_output_param>& params) override;
    HWLIB::Hw_render_output_set* get_current_output_set() override;
    bool is_format_supported(const HWLIB::Hw_pixmap_format& format) const override;
    void insert_debug_string(const char* text) override;
    HWRC::Hw_stats* get_stats() override;
    const HWLIB::Hw_configuration* get_config() const override;

    // Opens the connection, creates the window-system context(s), makes one current and
    // fills the entry-point table.
    virtual bool setup_windows(const char* display_name) = 0;

    // The GPU id of a display name: the decimal value of its last character, 0 otherwise.
    static int gpu_id_of(const char* display_name);
    // The hardware configuration every full context reports.
    static HWLIB::Hw_config_impl& configuration();

private:
    std::unique_ptr<HWSHADER::Hwshader_manager> m_shd_manager;
    std::unique_ptr<Ogl_texture_manager> m_texture_manager;
    std::unique_ptr<HWLIB::Hw_blueprint_renderer> m_blueprint;
    std::unique_ptr<Ogl_query_manager> m_query_manager;
    std::unique_ptr<Ogl_framebuffer_manager> m_framebuffer_manager;
    std::unique_ptr<Ogl_extensions> m_ext;
    bool m_valid;
    int m_gpu_id;
    std::map<std::int32_t, bool> m_support_cache;
    std::unique_ptr<Ogl_render_output_set> m_output_sets[2];
    int m_current_slot;
    bool m_full;
};

// Serialises every context initialisation of the process.
std::mutex& init_lock();

} // namespace OPENGL
} // namespace QV

#endif
