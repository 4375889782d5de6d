/*
 * Traces rays through the intersector and turns each hit or miss into the bytes of the frame's
 * outputs. trace() starts a sample and fills the hit record; write_output() then reads that record
 * output by output, getting colour and named values from the shading context and working out depth
 * and normal itself. Shading goes through shade_state(), which first copies limits, background and
 * view into the shading context. Named values are kept under the serial that trace() advances, so
 * a sample's trace must come before its writes. set() must come before set_view(), because it
 * resets the view and supplies the transaction the camera is read with.
 */
#include "raytrace/swrc/swrc_context.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "raytrace/swrc/swrc_framebuffer_outputs.h"
#include "raytrace/swrc/swrc_lighting.h"
#include "raytrace/swrc/swrc_state_vars.h"
#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/element/camera.h"
#include "scene/render/render_math.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace SWRC {

namespace {

const std::int32_t STATE_NORMAL = 9;
const std::int32_t RENDERER_Z = std::int32_t(0x80000001u);

// The runtime type a named output is gathered as: colour for colour outputs, else the type
// of the output's attribute type and size; none when no type fits.
SOFTSHAD::Type_code::Id runtime_type_of(const Framebuffer_outputs& outputs, std::size_t i)
{
    if (outputs.get_type_id(i) == OUTPUT_COLOR)
        return SOFTSHAD::Type_code::COLOR;
    const ATTR::Type_code attribute = output_attr_type(outputs.get_type_id(i));
    // Codes are tried in enum order and the first that agrees in both attribute type and size is
    // taken, so the lower code wins where two agree.
    for (int t = SOFTSHAD::Type_code::BOOL; t <= SOFTSHAD::Type_code::COLOR; ++t)
        if (SWRCLIB::attribute_type_of(t) == attribute &&
            SWSHADER::Shader_context::get_type_size(SOFTSHAD::Type_code::Id(t)) == outputs.get_output_size(i))
            return SOFTSHAD::Type_code::Id(t);
    return SOFTSHAD::Type_code::XXX;
}

// Clears the whole slot and then copies what fits, so values and slot may differ in size. Four
// floats into 12 bytes lose the fourth; one float into 16 bytes leaves the last 12 bytes zero.
void put_floats(unsigned char* out, const float* values, std::size_t count, std::uint32_t size)
{
    std::memset(out, 0, size);
    const std::size_t bytes = std::min<std::size_t>(count * sizeof(float), size);
    std::memcpy(out, values, bytes);
}

} // namespace

std::uint32_t ray_type_mask_for(std::uint32_t type)
{
    return SWRCLIB::ray_type_mask_for(type);
}

Swrc_context::Swrc_context(DB::Transaction* transaction, DB::Tag scene,
                           SWRCLIB::Intersector* intersector)
    : m_shading(new SWRCLIB::Swrclib_render_context(transaction, scene, intersector))
{
    // Filled once for every value of the low byte, so trace() can index it without a check. set()
    // leaves the table alone.
    for (std::uint32_t t = 0; t < 256; ++t)
        ray_type_mask[t] = ray_type_mask_for(t);
    m_frame.set_context(this);
    set(transaction, scene, intersector);
    // set() does not touch this limit, so a value assigned later carries over to the next job,
    // unlike the other depth limits.
    max_shadow_depth = 5;
}

Swrc_context::~Swrc_context()
{
    // Members die in reverse order of declaration, so m_lighting goes before m_shading. Clearing
    // the raw pointer keeps the shading context from holding a dead lighting while it is destroyed
    // itself.
    m_shading->lighting = nullptr;
}

void Swrc_context::install_lighting(std::shared_ptr<const Frame_lights> lights, const Lighting_options& options)
{
    // Unhooked before the old lighting is freed, so the shading context never points at a
    // destroyed object, also when null lights end the call early.
    m_shading->lighting = nullptr;
    m_lighting.reset();
    if (!lights)
        return;
    m_lighting.reset(new Swrc_lighting(m_shading.get(), std::move(lights), options));
    m_shading->lighting = m_lighting.get();
}

void Swrc_context::set(DB::Transaction* transaction, DB::Tag scene, SWRCLIB::Intersector* intersector)
{
    // The transaction and the intersector are kept as plain pointers and not owned, so both must
    // outlive their use here, up to the next set().
    m_shading->set(transaction, scene, intersector);
    m_shading->frame = &m_frame;
    m_transaction = transaction;
    m_scene = scene;
    m_intersector = intersector;
    // The ray counts start again for each job, but m_sample_serial keeps growing. Named values
    // gathered for an earlier job therefore cannot match once a new ray has been traced.
    std::memset(ray_count, 0, sizeof(ray_count));
    max_trace_depth = max_reflection_depth = max_refraction_depth = 3;
    min_importance_cutoff = max_importance_cutoff = 0.0f;
    background_top = background_bottom = SERIAL::Color(0.0f, 0.0f, 0.0f, 0.0f);
    world_to_camera = SWRCLIB::Matrix4d::identity();
}

void Swrc_context::set_view(DB::Tag camera_leaf)
{
    if (!m_transaction || !camera_leaf.is_valid())
        return;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(camera_leaf, m_transaction);
    // A leaf that cannot be read leaves the view as it was, which right after set() is the
    // identity.
    if (!leaf.get_ptr() || leaf.is_empty_stand_in())
        return;
    world_to_camera = leaf->m_camera.m_world2obj;
    set_shader_camera(leaf->m_camera.m_tag, leaf->m_camera.m_world2obj, leaf->m_camera.m_obj2world);
}

void Swrc_context::set_shader_camera(DB::Tag camera_tag, const SWRCLIB::Matrix4d& world_to_camera_matrix,
                                     const SWRCLIB::Matrix4d& camera_to_world_matrix)
{
    using SHADER::Camera_sym;
    using SHADER::Frame_sym;
    Swrc_camera& camera = *m_frame.get_internal_camera();
    // Both matrices are stored before the camera element is read, so they are in place even when
    // the return below skips the lens, window and raster values.
    camera.set_world_to_camera(world_to_camera_matrix);
    camera.set_camera_to_world(camera_to_world_matrix);
    DB::Access<CAMERA::Camera> element(camera_tag, m_transaction);
    if (!element.get_ptr() || element.is_empty_stand_in())
        return;
    camera.set_int(Camera_sym::ORTHOGRAPHIC, element->get_orthographic() ? 1 : 0);
    camera.set_scalar(Camera_sym::FOCAL_LENGTH, element->get_focal());
    camera.set_scalar(Camera_sym::APERTURE, element->get_aperture());
    camera.set_scalar(Camera_sym::ASPECT_RATIO, element->get_aspect());
    camera.set_vector2(Camera_sym::CAMERA_OFFSET,
                       qv::math::Vector<float, 2>(element->get_offset_x(), element->get_offset_y()));
    camera.set_scalar(Camera_sym::DOF_FOCUS, element->get_dof_focus());
    camera.set_scalar(Camera_sym::DOF_RADIUS, element->get_dof_radius());
    m_frame.set_int(Frame_sym::IMAGE_RESOLUTION_X, element->get_resolution_x());
    m_frame.set_int(Frame_sym::IMAGE_RESOLUTION_Y, element->get_resolution_y());
    m_frame.set_int(Frame_sym::WINDOW_LEFT, element->get_window_xl());
    m_frame.set_int(Frame_sym::WINDOW_RIGHT, element->get_window_xh());
    m_frame.set_int(Frame_sym::WINDOW_TOP, element->get_window_yh());
    m_frame.set_int(Frame_sym::WINDOW_BOTTOM, element->get_window_yl());

    // Row vectors: a world point times world-to-camera times camera-to-raster.
    const RENDERMATH::Camera_sampler sampler(m_transaction, m_scene);
    const Shader_matrix camera_to_raster = sampler.get_camera_to_raster();
    // The inversion works in place, hence the copy. If it fails, the identity stands in, and
    // raster_to_world below then equals the camera-to-world matrix.
    Shader_matrix raster_to_camera = camera_to_raster;
    if (!qv::math::Matrix_inverter<double>::invert(raster_to_camera))
        raster_to_camera = Shader_matrix::identity();
    m_frame.set_camera_to_raster(camera_to_raster);
    m_frame.set_raster_to_camera(raster_to_camera);
    m_frame.set_world_to_raster(world_to_camera_matrix * camera_to_raster);
    // The way back runs the steps in reverse order: raster to camera stands on the left because a
    // row vector meets the left factor first.
    m_frame.set_raster_to_world(raster_to_camera * camera_to_world_matrix);
}

bool Swrc_context::trace(SWRCLIB::Intersection_state& state, const RDIFF::Ray_diff& ray,
                         std::uint32_t flags, double t_min, double t_max)
{
    // Only the low byte is the ray type, so higher flag bits affect neither mask nor count: flags
    // of 0x101 trace as type 1.
    const std::uint32_t type = flags & 255u;
    // Advanced even when nothing gets intersected, so that named values of the previous sample are
    // not taken for this one.
    ++m_sample_serial;
    state.reset();
    // Stored before the early return, because write_output() needs the ray's direction for the
    // background of a miss.
    state.ray = ray;
    if ((type & RAY_ENVIRONMENT) || !m_intersector)
        return false;
    // A combined type is counted in its own slot: eye with transparent is 1 + 2 and adds to entry
    // 3, not to entries 1 and 2.
    ++ray_count[type];
    m_intersector->intersect(state, ray, ray_type_mask[type], 0.0f, t_min, t_max, false, nullptr);
    return state.has_hit();
}

void Swrc_context::warn_no_shader(const SWRCLIB::Intersection_state& state)
{
    // The frame's flag is used when one was shared, else the context's own, which set() does not
    // clear. exchange() returns the old value, so of several threads that pass the load together
    // just one sees false and logs.
    std::atomic<bool>& warned = m_shared_warning ? *m_shared_warning : m_warned_no_shader;
    // Reading first keeps the threads of a frame from writing one cache line at every hit.
    if (warned.load(std::memory_order_relaxed) || warned.exchange(true))
        return;
    // Stays null without a transaction or scene, when the object is not found or when the lookup
    // gives no name; the message without a name is logged then.
    const char* name = nullptr;
    if (m_transaction && m_scene.is_valid()) {
        TRAVERSE::Access_scene traversed(m_scene, m_transaction);
        if (const TRAVERSE::Leaf_object* object = traversed.get_object(state.material.object))
            name = m_transaction->tag_to_name(object->m_tag);
    }
    if (name)
        LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 6,
                              "Encountered geometry without a shader! Maybe the\nappropriate shader "
                              "declaration file has not been included? (\"%s\")",
                              name);
    else
        LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 6,
                              "Encountered geometry without a shader! Maybe the\nappropriate shader "
                              "declaration file has not been included?");
}

SWRCLIB::Swrclib_state* Swrc_context::shade_state(const SWRCLIB::Intersection_state& hit)
{
    SWRCLIB::Swrclib_render_context& shading = *m_shading;
    // The limits and colours are public fields that a caller may change between samples, so they
    // are copied before every evaluation and not just in set().
    shading.max_trace_depth = max_trace_depth;
    shading.max_reflection_depth = max_reflection_depth;
    shading.max_refraction_depth = max_refraction_depth;
    shading.max_shadow_depth = max_shadow_depth;
    shading.min_importance_cutoff = min_importance_cutoff;
    shading.max_importance_cutoff = max_importance_cutoff;
    shading.background_top = SOFTSHAD::Vector4(background_top[0], background_top[1], background_top[2], background_top[3]);
    shading.background_bottom =
        SOFTSHAD::Vector4(background_bottom[0], background_bottom[1], background_bottom[2], background_bottom[3]);
    // Camera space of the shaders is the frame's view.
    bool same_view = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            same_view = same_view && shading.world_to_camera.m[r][c] == world_to_camera(std::size_t(r), std::size_t(c));
    // When all sixteen elements match exactly, the matrices from an earlier evaluation are kept
    // and the inversion is skipped. Both directions are replaced together so that they stay a
    // pair.
    if (!same_view) {
        const SWRCLIB::Matrix4d to_world = SWRCLIB::inverse_or_identity(world_to_camera);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                shading.world_to_camera.m[r][c] = world_to_camera(std::size_t(r), std::size_t(c));
                shading.camera_to_world.m[r][c] = to_world(std::size_t(r), std::size_t(c));
            }
    }
    SWRCLIB::Swrclib_state* state = shading.shade(hit, RAY_EYE, &eye_sample);
    // A missing surface shader only causes the warning. The state is still returned, and the
    // caller gathers from it and must release it as usual.
    if (state && !state->get_shader(SWRCLIB::KIND_SURFACE))
        warn_no_shader(hit);
    return state;
}

void Swrc_context::count_shading_rays()
{
    // Rays the shaders sent on count with the frame's.
    for (std::size_t t = 0; t < 256; ++t) {
        // Counts are moved, not copied. With 3 shadow rays in slot 16, the frame's slot grows by 3
        // and the source goes back to 0, so calling this after every evaluation counts each ray
        // once.
        ray_count[t] += m_shading->ray_count[t];
        m_shading->ray_count[t] = 0;
    }
}

void Swrc_context::shade_hit(const SWRCLIB::Intersection_state& hit, float* color)
{
    SWRCLIB::Swrclib_state* state = shade_state(hit);
    // Without a state the hit becomes opaque black, so it still covers what lies behind it.
    if (!state) {
        color[0] = color[1] = color[2] = 0.0f;
        color[3] = 1.0f;
        return;
    }
    // The colour is copied out before the release, since the pooled state must not be read
    // afterwards. Counting comes last so that rays sent during the gather are included.
    const SOFTSHAD::Vector4 c = state->gather_result_color();
    state->release();
    color[0] = c.x;
    color[1] = c.y;
    color[2] = c.z;
    color[3] = c.w;
    count_shading_rays();
}

void Swrc_context::gather_named_outputs(const SWRCLIB::Intersection_state& hit, const Framebuffer_outputs& outputs)
{
    // Marked as gathered before any work, so that an early return below also holds for the rest of
    // the sample: the outputs then read as not produced and no second evaluation is tried.
    m_named.serial = m_sample_serial;
    // Sized in full before the loop takes addresses into it. It must not be resized until the
    // gather is done, as the entries point straight at these buffers.
    m_named.values.assign(outputs.size(), std::array<unsigned char, 64>());
    m_named.produced.assign(outputs.size(), 0);
    std::vector<SOFTSHAD::Variable_out_struct> entries;
    std::vector<std::size_t> slots;
    const bool skip_result = outputs.contains_result_output();
    for (std::size_t i = skip_result ? 1 : 0; i < outputs.size(); ++i) {
        const Output_variable& variable = outputs.get_variable(i);
        const SOFTSHAD::Type_code::Id type = runtime_type_of(outputs, i);
        if (variable.kind != Output_variable::NAMED || type == SOFTSHAD::Type_code::XXX)
            continue;
        SOFTSHAD::Variable_out_struct entry;
        entry.m_def = SOFTSHAD::Variable_def(variable.name);
        entry.m_type = type;
        entry.m_result = m_named.values[i].data();
        entries.push_back(entry);
        // Remembers which output an entry belongs to, since skipped outputs leave gaps. If output
        // 0 is the result and output 2 has no fitting type, entries 0 and 1 stand for outputs 1
        // and 3.
        slots.push_back(i);
    }
    if (entries.empty())
        return;
    SWRCLIB::Swrclib_state* state = shade_state(hit);
    if (!state)
        return;
    // The trailing parentheses set every flag to false, so an entry the gather leaves untouched
    // counts as not produced.
    std::unique_ptr<bool[]> success(new bool[entries.size()]());
    state->gather(SOFTSHAD::Gather_result(0, int(entries.size()), entries.data()), success.get(), true);
    state->release();
    count_shading_rays();
    for (std::size_t k = 0; k < slots.size(); ++k)
        m_named.produced[slots[k]] = success[k] ? 1 : 0;
}

bool Swrc_context::write_output(SWRCLIB::Intersection_state& state, const Framebuffer_outputs& outputs,
                                std::size_t i, unsigned char* out)
{
    const Output_variable& variable = outputs.get_variable(i);
    const std::uint32_t size = outputs.get_output_size(i);
    const bool hit = state.has_hit();
    if (variable.kind == Output_variable::NAMED) {
        if (i != 0 || !outputs.contains_result_output()) {
            // Another output of the hit's shader, by its name: all of them come from one
            // evaluation per sample. A miss shows none.
            if (!hit || size > 64)
                return false;
            state.finalize();
            // The first named output of a sample does the evaluation and later ones copy from it.
            // Comparing the sizes also keeps i within the stored values if another output set is
            // passed for the same sample.
            if (m_named.serial != m_sample_serial || m_named.values.size() != outputs.size())
                gather_named_outputs(state, outputs);
            if (!m_named.produced[i])
                return false;
            std::memcpy(out, m_named.values[i].data(), size);
            return true;
        }
        float color[4];
        if (hit) {
            state.finalize();
            shade_hit(state, color);
        } else if (SCENE::Access_texture* map = m_shading->get_environment_map()) {
            // The environment's picture behind the scene; a miss still covers nothing.
            const SOFTSHAD::Vector4 c = SWRCLIB::Swrclib_state::lookup_environment_map(*map, state.ray);
            color[0] = c.x;
            color[1] = c.y;
            color[2] = c.z;
            color[3] = 0.0f;
        } else {
            const float length = std::sqrt(state.ray.direction.x * state.ray.direction.x +
                                           state.ray.direction.y * state.ray.direction.y +
                                           state.ray.direction.z * state.ray.direction.z);
            // A direction of zero length counts as level. The height y from -1 to 1 becomes a
            // blend d from 0 to 1: y = 0 gives d = 0.5, an even mix, and y = 1 gives the top
            // colour alone.
            const float y = length > 0.0f ? state.ray.direction.y / length : 0.0f;
            const float d = (y + 1.0f) * 0.5f;
            for (int k = 0; k < 3; ++k)
                color[k] = (1.0f - d) * background_bottom[k] + d * background_top[k];
            color[3] = 0.0f;
        }
        put_floats(out, color, 4, size);
        return true;
    }
    if (!hit)
        return false;
    state.finalize();
    const double t = state.hit.distance;
    if (variable.id == RENDERER_Z) {
        double p[3];
        p[0] = double(state.ray.origin.x) + t * double(state.ray.direction.x);
        p[1] = double(state.ray.origin.y) + t * double(state.ray.direction.y);
        p[2] = double(state.ray.origin.z) + t * double(state.ray.direction.z);
        const SWRCLIB::Matrix4d& m = world_to_camera;
        // With row vectors, w comes from the matrix's fourth column and z from its third. If the
        // matrix only moves points by -5 along z, a point at z = 2 gives w = 1 and z = -3. The
        // division is needed only for a w other than 1, and is skipped for 0.
        const double w = p[0] * m(0, 3) + p[1] * m(1, 3) + p[2] * m(2, 3) + m(3, 3);
        double z = p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2);
        if (w != 0.0 && w != 1.0)
            z /= w;
        const float value = float(z);
        put_floats(out, &value, 1, size);
        return true;
    }
    if (variable.id == STATE_NORMAL) {
        SWRCLIB::Vector3f n = state.geometric_normal;
        const SWRCLIB::Vector3f* vn = state.vertex_normals;
        const double* uv = state.get_uv();
        const float u = float(uv[0]), v = float(uv[1]);
        // u weighs the second vertex, v the third, and the first takes the rest: u = v = 0.25
        // leaves 0.5. If the blend has no length, as with vertex normals of zero, the geometric
        // normal stays in use.
        const float w = 1.0f - u - v;
        SWRCLIB::Vector3f s(w * vn[0].x + u * vn[1].x + v * vn[2].x,
                            w * vn[0].y + u * vn[1].y + v * vn[2].y,
                            w * vn[0].z + u * vn[1].z + v * vn[2].z);
        if (s.x * s.x + s.y * s.y + s.z * s.z > 0.0f)
            n = s;
        float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as a negation so that a NaN length is turned away as well as zero.
        if (!(length > 0.0f))
            return false;
        // The normal a shader sees faces the ray's origin.
        if (n.x * state.ray.direction.x + n.y * state.ray.direction.y + n.z * state.ray.direction.z > 0.0f)
            length = -length;
        // A negative length normalises and flips in one step: (0, 0, 2) hit by a ray going towards
        // +z has length -2 and becomes (0, 0, -1).
        const float value[3] = {n.x / length, n.y / length, n.z / length};
        put_floats(out, value, 3, size);
        return true;
    }
    // For an id not handled above, out is left untouched and the caller learns that there is no
    // value.
    return false;
}

} // namespace SWRC
} // namespace QV
