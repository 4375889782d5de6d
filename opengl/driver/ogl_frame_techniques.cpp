/*
 * Connects the frame's generic technique interfaces to the OpenGL driver's own techniques. Free
 * functions copy camera, options, tile and bounds out of the scene database into plain structs,
 * and small wrapper classes pass these on with each call. The wrappers ask the driver for the real
 * object every time and answer false, null or nothing when it has none. Screen-space occlusion
 * also switches material shaders off around its pass and publishes a texture for the materials, so
 * its prepare_pass(), finish_pass() and finish() have to run in that order. Ogl_frame_techniques
 * owns the wrappers and hands out plain pointers to them.
 */
#include "opengl/driver/ogl_frame_techniques.h"

#include "db/core/access.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/driver/ogl_dynamic_ibl.h"
#include "opengl/driver/ogl_renderer.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cfloat>

namespace QV {
namespace OPENGL {

namespace {

// The options live inside the scene, so the pointer is only good while the frame's context is; it
// is null without a context.
const TRAVERSE::Leaf_options* options_of(const HWLIB::Hw_technique_frame& frame)
{
    return frame.context ? &frame.context->get_access_scene().get_scene().m_options : nullptr;
}

// The camera leaf and camera element of the frame's scene, open while the object lives.
struct Frame_camera {
    // Opens the leaf first, because the camera element's tag is read from it. Both use the frame's
    // transaction, and either may end up unset, so callers check valid() before touching them.
    explicit Frame_camera(const HWLIB::Hw_technique_frame& frame)
    {
        if (!frame.context)
            return;
        DB::Transaction* transaction = frame.context->get_transaction();
        leaf.set(DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(frame.context->get_access_scene().get_scene().m_camera),
                 transaction);
        if (leaf.get_ptr())
            camera.set(DB::Typed_tag<CAMERA::Camera>(leaf->m_camera.m_tag), transaction);
    }
    bool valid() const { return leaf.get_ptr() && camera.get_ptr(); }

    DB::Access<TRAVERSE::Scene_leaf_camera> leaf;
    DB::Access<CAMERA::Camera> camera;
};

// The viewport of the tile: its render-buffer size with the border, as the driver set it.
void viewport_size(const HWLIB::Hw_technique_frame& frame, int* width, int* height)
{
    *width = *height = 0;
    // A frame without a view reports a size of 0 by 0.
    if (!frame.view)
        return;
    *width = frame.view->tile.ss.viewport_width();
    *height = frame.view->tile.ss.viewport_height();
}

// Null when the driver or its context is missing, so callers need only one check.
HWSHADER::Hwshader_manager* shader_manager(Ogl_renderer* driver)
{
    Ogl_rc* rc = driver ? driver->get_context() : nullptr;
    return rc ? rc->get_shd_manager() : nullptr;
}

} // namespace

// Gathers what the G-buffer techniques need. Whatever part is missing, be it view, camera or
// options, leaves its fields at the defaults of Technique_frame.
Technique_frame technique_frame(const HWLIB::Hw_technique_frame& frame)
{
    Technique_frame t;
    viewport_size(frame, &t.width, &t.height);
    const Frame_camera camera(frame);
    if (camera.valid()) {
        t.camera_to_world = camera.leaf->m_camera.m_obj2world;
        t.clip_min = camera.camera->get_clip_min();
        t.clip_max = camera.camera->get_clip_max();
    }
    // A non-null result also proves that frame.context is set, which the light count below relies
    // on.
    if (const TRAVERSE::Leaf_options* options = options_of(frame)) {
        t.ao_mode = options->ao.mode != 0;
        t.ao_samples = options->ao.samples;
        t.ibl_mode = options->ibl.mode != 0;
        t.ibl_samples = options->ibl.samples;
        // The count is capped at the largest unsigned value instead of wrapping: 4294967296 lights
        // would otherwise turn into 0.
        t.light_count = unsigned(std::min<std::uint64_t>(frame.context->get_access_scene().nr_of_lights(), ~0u));
        bool cuda = false;
        // Both the lookup must succeed and the value be true; the option being absent counts as
        // off.
        t.cuda_shadows = TRAVERSE::get_scene_option(*options, "shadows_default_cuda", cuda) && cuda;
    }
    return t;
}

// Copies the ambient-occlusion and image-based-lighting settings side by side. Without a context
// the defaults of Ssao_options stand.
Ssao_options ssao_options(const HWLIB::Hw_technique_frame& frame)
{
    Ssao_options s;
    if (const TRAVERSE::Leaf_options* options = options_of(frame)) {
        s.ao_mode = options->ao.mode != 0;
        s.ao_falloff_stop = options->ao.falloff_stop;
        s.ao_radius = options->ao.radius;
        s.ao_samples = options->ao.samples;
        s.ibl_mode = options->ibl.mode != 0;
        s.ibl_falloff_stop = options->ibl.falloff_stop;
        s.ibl_radius = options->ibl.radius;
        s.ibl_samples = options->ibl.samples;
    }
    return s;
}

// Returns false and leaves *camera untouched when the scene has no usable camera, so callers must
// not read it then.
bool ssao_camera(const HWLIB::Hw_technique_frame& frame, Ssao_camera* camera)
{
    const Frame_camera c(frame);
    if (!c.valid())
        return false;
    camera->clip_min = c.camera->get_clip_min();
    camera->clip_max = c.camera->get_clip_max();
    camera->aperture = c.camera->get_aperture();
    camera->focal = c.camera->get_focal();
    camera->aspect = c.camera->get_aspect();
    camera->orthographic = c.camera->get_orthographic();
    camera->resolution_x = c.camera->get_resolution_x();
    camera->resolution_y = c.camera->get_resolution_y();
    camera->offset_x = c.camera->get_offset_x();
    camera->offset_y = c.camera->get_offset_y();
    // The camera's own space is the object space of its leaf, so world-to-object is the
    // world-to-camera transform. technique_frame() takes the inverse direction from the same leaf.
    camera->world_to_camera = c.leaf->m_camera.m_world2obj;
    return true;
}

// Without a view the default tile is returned, with none of the limits below applied.
Ssao_tile ssao_tile(const HWLIB::Hw_technique_frame& frame)
{
    Ssao_tile t;
    if (!frame.view)
        return t;
    const HWLIB::Hw_render_tile& tile = frame.view->tile;
    // Sizes are raised to at least 1, so a width of 0 becomes 1 and can be divided by; a negative
    // border becomes 0.
    t.frame_w = std::max(tile.ss.width, 1);
    t.frame_h = std::max(tile.ss.height, 1);
    t.render_w = std::max(tile.ss.ss_width, 1);
    t.render_h = std::max(tile.ss.ss_height, 1);
    t.border = std::max(tile.ss.border, 0);
    t.x0 = tile.x;
    t.y0 = tile.y;
    viewport_size(frame, &t.viewport_w, &t.viewport_h);
    return t;
}

// Returns the scene's bounds as floats. No context or an empty scene gives the inverted box with
// FLT_MAX as minimum and -FLT_MAX as maximum, so callers should test min against max before using
// it.
qv::math::Bbox<float, 3> scene_box(const HWLIB::Hw_technique_frame& frame)
{
    qv::math::Bbox<float, 3> box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = FLT_MAX;
        box.max[k] = -FLT_MAX;
    }
    if (!frame.context)
        return box;
    const SCENE::Bbox& b = frame.context->get_access_scene().get_scene().m_bbox;
    // One inverted axis is enough to treat the whole box as empty; a box with x from 1 to 0 is not
    // passed on in part.
    if (b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z)
        return box;
    box.min[0] = b.min.x, box.min[1] = b.min.y, box.min[2] = b.min.z;
    box.max[0] = b.max.x, box.max[1] = b.max.y, box.max[2] = b.max.z;
    return box;
}

// A G-buffer technique of the driver by its number; its own finish publishes its result.
class Ogl_frame_techniques::Texture_technique : public HWLIB::Hw_technique {
public:
    // Keeps only the driver and the number. The driver must not be null and must outlive this
    // object, as get() uses it unchecked.
    Texture_technique(Ogl_renderer* driver, int id) : m_driver(driver), m_id(id) {}

    // Looked up on every call and not cached, so the answer follows what the driver holds at that
    // moment; each method below therefore checks for null again.
    Ogl_texture_technique* get() const { return m_driver->get_technique(m_id); }

    bool can_be_used(const HWLIB::Hw_technique_frame& frame) override
    {
        Ogl_texture_technique* t = get();
        return t && t->can_be_used(technique_frame(frame));
    }
    bool start(const HWLIB::Hw_technique_frame& frame) override
    {
        Ogl_texture_technique* t = get();
        return t && t->start(technique_frame(frame));
    }
    bool prepare_pass(const HWLIB::Hw_technique_frame& frame) override
    {
        Ogl_texture_technique* t = get();
        return t && t->prepare_pass(technique_frame(frame));
    }
    void finish_pass(const HWLIB::Hw_technique_frame& frame) override
    {
        if (Ogl_texture_technique* t = get())
            t->finish_pass(technique_frame(frame));
    }
    void finish(const HWLIB::Hw_technique_frame&) override
    {
        if (Ogl_texture_technique* t = get())
            t->finish();
    }

private:
    Ogl_renderer* m_driver;
    int m_id;
};

// Screen-space occlusion, published as the ambient-occlusion result. Material shaders stay
// off while the G-buffer is drawn, so that its program is the one that runs.
class Ogl_frame_techniques::Screen_space_occlusion : public HWLIB::Hw_technique {
public:
    explicit Screen_space_occlusion(Ogl_renderer* driver) : m_driver(driver) {}

    bool can_be_used(const HWLIB::Hw_technique_frame&) override
    {
        // A refusal says why itself; the materials then read the open default.
        Ogl_screen_space_ambient_occlusion* ssao = m_driver->get_ssao();
        if (ssao && ssao->can_be_used())
            return true;
        publish(ssao ? ssao->result() : nullptr);
        return false;
    }
    bool start(const HWLIB::Hw_technique_frame&) override
    {
        // Cleared for each frame, so that finish() can tell whether this frame drew anything.
        m_drawn = false;
        Ogl_screen_space_ambient_occlusion* ssao = m_driver->get_ssao();
        return ssao && ssao->start();
    }
    bool prepare_pass(const HWLIB::Hw_technique_frame& frame) override
    {
        Ogl_screen_space_ambient_occlusion* ssao = m_driver->get_ssao();
        Ssao_camera camera;
        // Checked before the shaders are touched, so that this early return has nothing to undo.
        if (!ssao || !ssao_camera(frame, &camera))
            return false;
        HWSHADER::Hwshader_manager* shaders = shader_manager(m_driver);
        // Remembers the earlier setting: shaders that were already off must stay off after the
        // pass.
        m_shaders_were_on = shaders && shaders->get_use_shaders();
        if (m_shaders_were_on)
            shaders->set_use_shaders(false);
        const bool ready = ssao->prepare_pass(scene_box(frame), camera, ssao_tile(frame), ssao_options(frame));
        // When the pass is refused, the shaders go back on here, so the materials drawn next are
        // not left without them.
        if (!ready)
            restore_shaders();
        return ready;
    }
    // Ends the G-buffer pass and marks the frame as drawn, which makes finish() publish the
    // computed result. The shaders are restored even if the driver no longer has the technique.
    void finish_pass(const HWLIB::Hw_technique_frame&) override
    {
        if (Ogl_screen_space_ambient_occlusion* ssao = m_driver->get_ssao()) {
            ssao->finish_pass();
            m_drawn = true;
        }
        restore_shaders();
    }
    // What an earlier frame computed belongs to another view: a frame that drew nothing
    // publishes the open default.
    void finish(const HWLIB::Hw_technique_frame&) override
    {
        Ogl_screen_space_ambient_occlusion* ssao = m_driver->get_ssao();
        if (ssao && m_drawn) {
            publish(ssao->result());
            return;
        }
        // Nothing was drawn, so a white rectangle texture is published to leave the materials
        // unoccluded; without a texture manager, null is published.
        Ogl_rc* rc = m_driver->get_context();
        HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        publish(textures ? textures->get_default_texture(HWLIB::TEX_2DRECT, HWLIB::Hw_texture_manager::PATTERN_WHITE)
                         : nullptr);
    }

private:
    // Turns the shaders back on only if prepare_pass() turned them off. Clearing the flag makes a
    // second call harmless, so it can run on both the refusal and the finish path.
    void restore_shaders()
    {
        if (m_shaders_were_on)
            if (HWSHADER::Hwshader_manager* shaders = shader_manager(m_driver))
                shaders->set_use_shaders(true);
        m_shaders_were_on = false;
    }
    // Files the texture under the ambient-occlusion result kind, where it replaces the one from
    // the previous frame. Without a shader manager nothing is published.
    void publish(HWLIB::Hw_texture* texture) const
    {
        if (HWSHADER::Hwshader_manager* shaders = shader_manager(m_driver)) {
            HWSHADER::Hwshader_manager::Intermediate_rendering_result occlusion;
            occlusion.kind = Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION;
            shaders->set_intermediate_rendering(occlusion, texture);
        }
    }

    Ogl_renderer* m_driver;
    bool m_shaders_were_on = false;
    bool m_drawn = false;
};

// Forwards the frame's dynamic lighting calls to the driver's Ogl_dynamic_ibl, fetched anew each
// time. If the driver has none, set_options() and next_shadowmap_pass() return false, so a
// caller's shadow map loop ends at once, and the remaining passes do nothing.
class Ogl_frame_techniques::Dynamic_ibl : public HWLIB::Hw_dynamic_ibl {
public:
    explicit Dynamic_ibl(Ogl_renderer* driver) : m_driver(driver) {}

    bool set_options(const Options& options) override
    {
        Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl();
        if (!ibl)
            return false;
        return ibl->set_options(options);
    }
    bool next_shadowmap_pass() override
    {
        Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl();
        return ibl && ibl->next_shadowmap_pass();
    }
    void begin_texgen_pass() override
    {
        if (Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl())
            ibl->begin_texgen_pass();
    }
    void set_object_to_world(const qv::math::Matrix<double, 4, 4>& object_to_world) override
    {
        if (Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl())
            ibl->set_obj2world(object_to_world);
    }
    void end_texgen_pass() override
    {
        if (Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl())
            ibl->end_texgen_pass();
    }
    // The texture belongs to the driver's object and may be replaced by a later set_options().
    HWLIB::Hw_texture* get_result_tex() const override
    {
        Ogl_dynamic_ibl* ibl = m_driver->get_dynamic_ibl();
        return ibl ? ibl->get_result_tex() : nullptr;
    }

private:
    Ogl_renderer* m_driver;
};

// Wrappers are made for every technique, whether or not the driver has it; technique() checks that
// later. The numbers 0, 3 and 4 are the driver's technique numbers, while the array positions are
// 0, 1 and 2, so m_texture[1] wraps driver technique 3. Both orders must match the switch in
// technique().
Ogl_frame_techniques::Ogl_frame_techniques(Ogl_renderer* driver)
    : m_driver(driver),
      m_texture{std::unique_ptr<Texture_technique>(new Texture_technique(driver, 0)),
                std::unique_ptr<Texture_technique>(new Texture_technique(driver, 3)),
                std::unique_ptr<Texture_technique>(new Texture_technique(driver, 4))},
      m_ssao(new Screen_space_occlusion(driver)), m_ibl(new Dynamic_ibl(driver))
{
}

// Defined here because the nested wrapper classes are complete only in this place, and unique_ptr
// needs the full type to delete them.
Ogl_frame_techniques::~Ogl_frame_techniques() = default;

// Returns the wrapper for a technique, or null for an unknown id or one the driver does not
// currently offer. The pointer stays owned by this object.
HWLIB::Hw_technique* Ogl_frame_techniques::technique(int id)
{
    switch (id) {
    case HWLIB::Hw_technique::SCREEN_SPACE_AMBIENT_OCCLUSION:
        return m_driver->get_ssao() ? m_ssao.get() : nullptr;
    case HWLIB::Hw_technique::AMBIENT_OCCLUSION_TEXTURE:
        return m_texture[0]->get() ? m_texture[0].get() : nullptr;
    case HWLIB::Hw_technique::PARTICLE_MAP_ACCESS:
        return m_texture[1]->get() ? m_texture[1].get() : nullptr;
    case HWLIB::Hw_technique::CUDA_SHADOWS:
        return m_texture[2]->get() ? m_texture[2].get() : nullptr;
    default:
        return nullptr;
    }
}

// Null when the driver has no dynamic lighting, so a caller can skip those passes altogether;
// otherwise the wrapper, still owned here.
HWLIB::Hw_dynamic_ibl* Ogl_frame_techniques::dynamic_ibl()
{
    return m_driver->get_dynamic_ibl() ? m_ibl.get() : nullptr;
}

} // namespace OPENGL
} // namespace QV
