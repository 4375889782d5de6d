#include "hwrender/gpurender/hw_renderer.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_static_region.h"
#include "hwrender/gpurender/hw_bvh_oc.h"
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "hwrender/gpurender/hw_object_sort.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_shadow_volumes.h"
#include "hwrender/gpurender/hw_vertex_bake.h"
#include "hwrender/hwlib/hw_blueprint_renderer.h"
#include "hwrender/hwlib/hw_picking.h"
#include "hwrender/hwlib/hw_oit.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwpath/hwshd_material_key.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "scene/element/access_object.h"
#include "scene/element/camera.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"
#include "shaderdb/shaderdb_shader_key.h"
#include "scene/traverse/traverse_scene.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace QV {
namespace HWLIB {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

namespace {

std::mutex g_maker_lock;
Renderer_maker g_maker;

// The point as a row vector times the matrix, divided by w when w is neither 0 nor 1.
void transform_point(const Matrix4d& m, const double p[3], double out[3])
{
    double r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + m(3, c);
    const double w = r[3];
    for (int k = 0; k < 3; ++k)
        out[k] = (w != 0.0 && w != 1.0) ? r[k] / w : r[k];
}

// Whether the box, placed by obj2world, lies wholly outside one plane of the clip volume of
// world_to_clip. The planes are half-spaces of homogeneous coordinates, so corners behind the
// camera count right as well.
bool outside_frustum(const SCENE::Bbox& box, const Matrix4d& obj2world, const Matrix4d& world_to_clip)
{
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                             (corner & 4) ? box.max.z : box.min.z};
        double w[4], c[4];
        for (int k = 0; k < 4; ++k)
            w[k] = p[0] * obj2world(0, k) + p[1] * obj2world(1, k) + p[2] * obj2world(2, k) + obj2world(3, k);
        for (int k = 0; k < 4; ++k)
            c[k] = w[0] * world_to_clip(0, k) + w[1] * world_to_clip(1, k) + w[2] * world_to_clip(2, k) +
                   w[3] * world_to_clip(3, k);
        for (int axis = 0; axis < 3; ++axis) {
            outside[2 * axis] += c[axis] < -c[3];
            outside[2 * axis + 1] += c[axis] > c[3];
        }
    }
    for (int plane = 0; plane < 6; ++plane)
        if (outside[plane] == 8)
            return true;
    return false;
}

const std::uint32_t FLAG_SHADOW_CAST = 1u << 8;
// The hierarchy's pass number of shadow-map drawing.
const int SHADOW_MAP_PASS = 2;
const std::uint32_t FLAG_FACE_FRONT = 1u << 21;
const std::uint32_t FLAG_FACE_BACK = 1u << 22;

bool drawn_in_main_pass(std::uint32_t flags)
{
    return !(flags & TRAVERSE::FLAG_DISABLE) && (flags & TRAVERSE::FLAG_VISIBLE) && !(flags & TRAVERSE::FLAG_HULL) &&
           (flags & (FLAG_FACE_FRONT | FLAG_FACE_BACK));
}

// The sides of the object its flags hide.
void cull_faces(I_hw_driver* driver, const TRAVERSE::Access_scene& scene, const TRAVERSE::Leaf_id& id)
{
    const std::uint32_t flags = scene.get_object_flag(id);
    driver->set_face_culling(!(flags & FLAG_FACE_FRONT), !(flags & FLAG_FACE_BACK));
}

double determinant3(const Matrix4d& m)
{
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// Whether the object of a leaf is marked "ext_focus": the mark is looked up on the end of its
// chain of base objects, which carries the attributes that instances of it share.
bool in_focus(DB::Transaction* transaction, const TRAVERSE::Leaf_object& leaf)
{
    static const std::uint32_t id = ATTR::Attribute::id_lookup("ext_focus");
    if (!leaf.m_tag.is_valid())
        return false;
    DB::Access<SCENE::Object, true> object(DB::Typed_tag<SCENE::Object>(leaf.m_tag), transaction);
    if (!object.get_ptr())
        return false;
    std::unique_ptr<DB::Access<SCENE::Object, true>> holder;
    const SCENE::Object* root = SCENE::resolve_vector_root(*object, transaction, &holder);
    if (!root)
        return false;
    const ATTR::Attribute* mark = root->get_attributes().lookup(id);
    const char* value = mark ? mark->get_values(0) : nullptr;
    return value && *value != 0;
}

// The culling setting of the first frame holds for the life of the process.
bool use_bvh_culling(Hw_rc* rc)
{
    static std::once_flag once;
    static bool use = true;
    std::call_once(once, [rc] {
        const Hw_configuration* config = rc ? rc->get_config() : nullptr;
        use = !config || config->use_bvh_occlusion_culling();
    });
    return use;
}

} // namespace

class Hw_renderer_imp {
public:
    // The volumes' meshes go back to the driver before it goes.
    ~Hw_renderer_imp()
    {
        volumes.reset();
        driver.reset();
    }

    bool render(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile, bool supersampled);
    bool render_depth(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile,
                      std::vector<float>* depth);
    bool render_blueprint(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile);
    bool pick(DB::Transaction* transaction, DB::Tag tag, const qv::math::Vector<float, 2>& position,
              const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results);

    std::unique_ptr<I_hw_driver> driver;
    Hw_view_state view;
    HWRC::Hw_stats* stats = nullptr;
    // Made on the first frame with this renderer's driver.
    std::unique_ptr<Bvh_oc> culling;
    // Made on the first frame that casts volume shadows, with this renderer's driver.
    std::unique_ptr<Hw_shadow_volumes> volumes;

private:
    // Diagnostics that draw a region as its box: the box with each pass of the region's
    // material. False when the options draw meshes.
    bool draw_region_box(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                         const TRAVERSE::Access_leaf_object& object, const GAP::Static_region& region,
                         const Output_names& names);
    // The mesh's vertex normals as lines, when the options' diagnostics give them a length.
    void draw_normals(const Scene_context& context, HWSHADER::Hwshader_manager* shaders, DB::Tag mesh_tag);
    // Every light leaf's glyph at its place, in index order.
    void draw_all_lights(const TRAVERSE::Access_scene& scene);
    // The visible objects of the main pass whose boxes may reach into the view, ordered by
    // the depth of their box centres, opaque ones first; returns the opaque count. `in_scene`,
    // when given, receives every object of the main pass, in view or not.
    std::size_t collect_objects(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                const Output_names& names, bool count_culled, std::vector<Sort_entry>* entries,
                                std::vector<TRAVERSE::Leaf_id>* in_scene);
    // The objects the main pass draws, in index order; with a clip matrix only those whose
    // boxes may reach into its view.
    std::vector<TRAVERSE::Leaf_id> drawn_objects(const TRAVERSE::Access_scene& scene,
                                                 const Matrix4d* world_to_clip) const;
    // Depth only, without shaders, blending or colour writes: every object the main pass
    // draws in view, opaque or not, so that the nearest surface holds the depth.
    void draw_depth(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                    const std::vector<TRAVERSE::Leaf_id>& objects);
    HWSHADER::Material_key material_key(const Scene_context& context, const TRAVERSE::Access_leaf_object& object,
                                        std::uint32_t slot, const Output_names& names) const;
    // Pass `pass` of the material, or of the driver's diagnostic colours when the options set a
    // diagnostic shading mode; true when another pass follows.
    bool set_material(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                      const HWSHADER::Material_key& key, int pass, const Output_names& names);
    bool is_transparent(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                        const TRAVERSE::Access_leaf_object& object, const Output_names& names) const;
    void draw_object(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                     const TRAVERSE::Access_leaf_object& object, const Output_names& names);
    // Region `index` of the object, placed by its transform.
    void draw_object_region(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                            const TRAVERSE::Access_leaf_object& object, std::uint32_t index, const Output_names& names);
    // The camera's environment behind everything: a quad on the far plane drawn with the
    // environment material, without depth writes.
    void draw_environment(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                          const Output_names& names);
    // The opaque objects through the region hierarchies and their occlusion queries.
    void draw_opaque_culled(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                            const std::vector<TRAVERSE::Leaf_id>& objects, const std::vector<TRAVERSE::Leaf_id>& in_view,
                            const std::set<std::pair<std::uint32_t, std::uint32_t>>& transparent,
                            const Output_names& names);
    // The shader manager's light lists and the shadow maps of its lights, the casters drawn
    // through the culling trees from each light.
    void update_shadow_maps(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                            const Output_names& names);
    // The transparent objects peeled layer by layer and composited back to front over the
    // opaque picture, when the frame allows it; false when they are to be blended instead.
    // `transparent(first)` draws them (first: the first time this frame), `opaque` the opaque
    // objects again.
    bool draw_transparent_layers(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                 const std::function<void(bool)>& transparent, const std::function<void()>& opaque,
                                 bool uses_technique);
    // The objects without materials, without counting them, each told to `placed` first.
    void draw_plain(const Scene_context& context, const std::vector<TRAVERSE::Leaf_id>& objects,
                    const std::function<void(const TRAVERSE::Access_leaf_object&)>& placed);
    // Dynamic image-based lighting of the objects when the options ask for it, handed to the
    // shader manager; without it the manager is told there is none.
    void render_dynamic_ibl(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                            const std::vector<TRAVERSE::Leaf_id>& objects);
    // The GPU techniques the options ask for, each drawing the objects once into its own
    // targets and publishing its result; true when any was asked for and the driver has it.
    bool run_techniques(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                        const std::vector<TRAVERSE::Leaf_id>& objects);
    // The stencil shadows of the lights left to volumes, over the opaque picture.
    void draw_shadow_volumes(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                             const std::vector<TRAVERSE::Leaf_id>& objects, const Output_names& names);
    Vertex_attribute_set material_attributes(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                             const TRAVERSE::Access_leaf_object& object, std::uint32_t material,
                                             const Output_names& names) const;
    // One region: its cached mesh, cached again when its materials want attributes it lacks,
    // else drawn uncached; one draw per material run and material pass.
    void draw_region(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                     const TRAVERSE::Access_leaf_object& object, DB::Tag mesh_tag, std::uint32_t region,
                     std::uint32_t material_index, const Output_names& names);
};

bool Hw_renderer_imp::render(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile,
                             bool supersampled)
{
    if (stats)
        stats->render_time.begin();
    if (!driver || !transaction)
        return false;
    DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(tag), transaction);
    if (!data.get_ptr() || !data->get_scene().is_valid())
        return false;
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const Scene_context context(scene, transaction, data.get_ptr());

    Output_names names;
    Hw_rc* rc = driver->get_context();
    if (Hw_render_output_set* set = rc ? rc->get_current_output_set() : nullptr)
        names = set->get_output_names(Hw_render_output_param::COLOR);

    if (!driver->begin_render())
        return false;
    HWSHADER::Hwshader_manager* shaders = rc ? rc->get_shd_manager() : nullptr;
    // Shadow maps are drawn from the lights into targets of their own, before the camera.
    update_shadow_maps(context, shaders, names);
    if (!driver->init_camera(scene, tile, supersampled, &view)) {
        driver->end_render();
        return false;
    }
    // A section plane clips from here on: its equation is taken under the current transform,
    // so it is set once the camera's is.
    const TRAVERSE::Section_cull_options& section = scene.get_scene().m_options.section_cull;
    const bool sectioned =
        section.plane_normal[0] != 0.0f || section.plane_normal[1] != 0.0f || section.plane_normal[2] != 0.0f;
    if (sectioned)
        driver->set_section_culling(section);
    driver->clear_buffers();
    // Diagnostics: a glyph where each light stands, drawn before any material is on.
    if (scene.get_scene().m_options.get_diagnostics_flags() & 0x200u) {
        if (shaders)
            shaders->deactivate_material();
        draw_all_lights(scene);
    }
    if (shaders) {
        shaders->set_shader_language(&scene.get_scene().m_options);
        shaders->set_use_shaders(true);
        shaders->set_scene_states(context, view.view);
        shaders->set_light_shaders(context);
    }

    if (shaders)
        draw_environment(context, shaders, names);

    const bool cull = use_bvh_culling(rc);
    std::vector<Sort_entry> entries;
    std::vector<TRAVERSE::Leaf_id> in_scene;
    const std::size_t opaque = collect_objects(context, shaders, names, !cull, &entries, &in_scene);
    // Before the main pass: its materials read what these leave with the shader manager. Every
    // object of the main pass takes part, in view or not: the techniques see past the tile.
    render_dynamic_ibl(context, shaders, in_scene);
    const bool uses_technique = run_techniques(context, shaders, in_scene);
    // With early depth rejection the opaque objects lay their depth first, so that the shaded
    // pass runs its materials only on the fragments that stay in front.
    int early_z = 0;
    if (TRAVERSE::get_scene_option(scene.get_scene().m_options, "ext_use_early_z_reject", early_z) && early_z > 0) {
        std::vector<TRAVERSE::Leaf_id> front;
        for (std::size_t i = 0; i < opaque; ++i)
            front.push_back(entries[i].leaf);
        draw_depth(context, shaders, front);
    }
    if (cull) {
        std::set<std::pair<std::uint32_t, std::uint32_t>> transparent;
        for (std::size_t i = opaque; i < entries.size(); ++i)
            transparent.insert(std::make_pair(entries[i].leaf.m_assembly, entries[i].leaf.m_index));
        // Objects outside the view may be transparent too: they are asked when collected.
        std::vector<TRAVERSE::Leaf_id> in_view;
        for (const Sort_entry& e : entries)
            in_view.push_back(e.leaf);
        draw_opaque_culled(context, shaders, in_scene, in_view, transparent, names);
    }
    // Outputs of state values and renderer data show values, not colours: nothing blends.
    const bool blend = names.empty() || (names[0].compare(0, 7, "State::") != 0 &&
                                         names[0].compare(0, 10, "Renderer::") != 0);
    // Entries [first, last), each object counted once a frame.
    auto draw_entries = [&](std::size_t first, std::size_t last, bool count) {
        for (std::size_t i = first; i < last; ++i) {
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(entries[i].leaf);
            if (!object.get_record())
                continue;
            if (stats && count)
                ++stats->objects;
            draw_object(context, shaders, object, names);
        }
    };
    if (!cull)
        draw_entries(0, opaque, true);
    draw_shadow_volumes(context, shaders, in_scene, names);
    // Where the plane cuts into an opaque object its inside would show: a cap closes it.
    if (sectioned && section.fill_holes) {
        if (shaders) {
            shaders->deactivate_material();
            shaders->set_use_shaders(false);
        }
        driver->begin_render_section_stencil();
        driver->disable_blend();
        driver->disable_color_write();
        driver->disable_depth_write();
        const Output_names none;
        for (std::size_t i = 0; i < opaque; ++i) {
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(entries[i].leaf);
            if (object.get_record())
                draw_object(context, nullptr, object, none);
        }
        driver->enable_depth_write();
        driver->enable_color_write();
        driver->end_render_section_stencil();
        driver->render_section_plane(section);
        if (shaders)
            shaders->set_use_shaders(true);
    }
    if (opaque < entries.size()) {
        if (!blend) {
            draw_entries(opaque, entries.size(), true);
        } else if (!draw_transparent_layers(context, shaders, [&](bool first) {
                       draw_entries(opaque, entries.size(), first);
                   }, [&] { draw_entries(0, opaque, false); }, uses_technique)) {
            // Transparent objects blend over what is drawn, farthest first.
            driver->enable_blend();
            draw_entries(opaque, entries.size(), true);
            driver->disable_blend();
        }
    }
    if (shaders)
        shaders->deactivate_material();
    driver->end_render();
    // The frame's textures may go now; the limit is kept over what no frame holds.
    if (Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr) {
        textures->unpin_textures(UNPIN_FRAME);
        if (stats) {
            stats->textures = std::uint32_t(textures->get_num_tex_allocated());
            stats->texture_memory = textures->get_mem_tex_allocated();
            stats->texture_buffers = std::uint32_t(textures->get_num_tex_buffers());
            stats->texture_buffer_memory = textures->get_mem_tex_buffers();
        }
    }
    if (stats)
        stats->render_time.end();
    return true;
}

bool Hw_renderer_imp::draw_region_box(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                      const TRAVERSE::Access_leaf_object& object, const GAP::Static_region& region,
                                      const Output_names& names)
{
    if (context.get_access_scene().get_scene().m_options.get_diagnostic_render_mode() != 1)
        return false;
    if (GAP::is_empty_bbox(region.bbox))
        return true;
    const float lo[3] = {region.bbox.min[0], region.bbox.min[1], region.bbox.min[2]};
    const float hi[3] = {region.bbox.max[0], region.bbox.max[1], region.bbox.max[2]};
    const HWSHADER::Material_key key = material_key(context, object, region.material_index, names);
    for (int pass = 0;; ++pass) {
        const bool more = set_material(context, shaders, key, pass, names);
        driver->render_bbox(lo, hi);
        if (!more)
            break;
    }
    if (shaders)
        shaders->deactivate_material();
    return true;
}

void Hw_renderer_imp::draw_normals(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                   DB::Tag mesh_tag)
{
    const float length = context.get_access_scene().get_scene().m_options.get_diagnostic_scalar();
    if (!(length > 0.0f))
        return;
    SCENE::Access_object<SCENE::Object_tri> mesh(mesh_tag, context.get_transaction());
    if (!mesh.get_ptr())
        return;
    Vertex_attribute_set wanted;
    wanted.set(VERTEX_NORMALS);
    wanted.set(VERTEX_UV_DERIVATIVES);
    Mesh_arrays arrays;
    if (!setup_mesh_arrays(mesh, wanted, &arrays))
        return;
    // The lines show in their own colours, not through the material.
    if (shaders)
        shaders->deactivate_material();
    driver->render_normals(arrays.arrays, length);
}

void Hw_renderer_imp::draw_all_lights(const TRAVERSE::Access_scene& scene)
{
    DB::Transaction* transaction = scene.get_transaction();
    TRAVERSE::Access_leaf_light light(scene);
    for (std::uint64_t i = 0; i < scene.nr_of_lights(); ++i) {
        const TRAVERSE::Leaf_light* leaf = light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        if (!leaf || !leaf->m_tag.is_valid())
            continue;
        DB::Access<LIGHT::Light> element(DB::Typed_tag<LIGHT::Light>(leaf->m_tag), transaction);
        if (!element.get_ptr())
            continue;
        driver->push_transform(scene.get_obj2world(*leaf, light.get_id().m_assembly));
        driver->draw_light(int(element->get_type()), element->get_spread());
        driver->pop_transform();
    }
}

std::size_t Hw_renderer_imp::collect_objects(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                            const Output_names& names, bool count_culled,
                                            std::vector<Sort_entry>* entries, std::vector<TRAVERSE::Leaf_id>* in_scene)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const Matrix4d world_to_clip = view.world_to_camera * view.projection;
    {
        TRAVERSE::Access_leaf_object object(scene);
        for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
            // The main pass draws visible objects that are no hull and show some side.
            if (!drawn_in_main_pass(scene.get_object_flag(object.get_id())))
                continue;
            const TRAVERSE::Leaf_object& leaf = *object.get_record();
            // An empty box holds nothing to draw; a box outside the view is not drawn.
            if (leaf.m_bbox.min.x > leaf.m_bbox.max.x || leaf.m_bbox.min.y > leaf.m_bbox.max.y ||
                leaf.m_bbox.min.z > leaf.m_bbox.max.z)
                continue;
            // The hierarchy culls by the view itself and must hold what the next view may see.
            if (in_scene)
                in_scene->push_back(object.get_id());
            if (outside_frustum(leaf.m_bbox, object.get_obj2world(), world_to_clip)) {
                // With the hierarchy, its nodes count what the view drops.
                if (stats && count_culled)
                    ++stats->frustum_culled_nodes;
                continue;
            }
            const double centre[3] = {0.5 * (double(leaf.m_bbox.min.x) + leaf.m_bbox.max.x),
                                      0.5 * (double(leaf.m_bbox.min.y) + leaf.m_bbox.max.y),
                                      0.5 * (double(leaf.m_bbox.min.z) + leaf.m_bbox.max.z)};
            double world[3], camera[3];
            transform_point(object.get_obj2world(), centre, world);
            transform_point(view.world_to_camera, world, camera);
            Sort_entry e;
            e.leaf = object.get_id();
            e.depth = -camera[2];
            e.transparent = is_transparent(context, shaders, object, names);
            entries->push_back(e);
        }
    }
    return sort_scene_objects(entries);
}

std::vector<TRAVERSE::Leaf_id> Hw_renderer_imp::drawn_objects(const TRAVERSE::Access_scene& scene,
                                                             const Matrix4d* world_to_clip) const
{
    std::vector<TRAVERSE::Leaf_id> ids;
    TRAVERSE::Access_leaf_object object(scene);
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
        if (!drawn_in_main_pass(scene.get_object_flag(object.get_id())) || !object.get_record())
            continue;
        const SCENE::Bbox& box = object.get_record()->m_bbox;
        if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z)
            continue;
        if (world_to_clip && outside_frustum(box, object.get_obj2world(), *world_to_clip))
            continue;
        ids.push_back(object.get_id());
    }
    return ids;
}

void Hw_renderer_imp::draw_depth(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                 const std::vector<TRAVERSE::Leaf_id>& objects)
{
    if (shaders) {
        shaders->deactivate_material();
        shaders->set_use_shaders(false);
    }
    driver->disable_blend();
    driver->disable_color_write();
    const Output_names none;
    for (const TRAVERSE::Leaf_id& id : objects) {
        const TRAVERSE::Access_leaf_object& object = context.get_access_scene().get_leaf_object(id);
        if (object.get_record())
            draw_object(context, nullptr, object, none);
    }
    driver->enable_color_write();
    if (shaders)
        shaders->set_use_shaders(true);
}

bool Hw_renderer_imp::render_depth(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile,
                                   std::vector<float>* depth)
{
    if (!driver || !transaction || !depth)
        return false;
    const Hw_supersampling& ss = tile.ss;
    // One sample a pixel: a depth is no value to average.
    if (ss.width <= 0 || ss.height <= 0 || ss.padded_width != ss.width || ss.padded_height != ss.height ||
        ss.hardware_samples > 1)
        return false;
    DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(tag), transaction);
    if (!data.get_ptr() || !data->get_scene().is_valid())
        return false;
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const Scene_context context(scene, transaction, data.get_ptr());
    Hw_rc* rc = driver->get_context();
    HWSHADER::Hwshader_manager* shaders = rc ? rc->get_shd_manager() : nullptr;
    if (!driver->begin_render())
        return false;
    bool read = false;
    if (driver->init_camera(scene, tile, false, &view)) {
        driver->clear_buffers();
        const Matrix4d world_to_clip = view.world_to_camera * view.projection;
        draw_depth(context, shaders, drawn_objects(scene, &world_to_clip));
        const std::size_t pixels = std::size_t(ss.width) * std::size_t(ss.height);
        depth->assign(pixels, 1.0f);
        read = driver->read_depth(ss.width, ss.height, depth->data());
        for (float& d : *depth)
            d = read && d < 1.0f ? float(window_depth_to_camera_z(view.projection, d)) : 0.0f;
    }
    driver->end_render();
    return read;
}

bool Hw_renderer_imp::render_blueprint(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile)
{
    if (stats)
        stats->render_time.begin();
    auto finish = [this](bool result) {
        if (stats)
            stats->render_time.end();
        return result;
    };
    if (!driver || !transaction)
        return finish(false);
    Hw_rc* rc = driver->get_context();
    Hw_blueprint_renderer* sketch = rc ? rc->get_blueprint_renderer() : nullptr;
    DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(tag), transaction);
    if (!sketch || !data.get_ptr() || !data->get_scene().is_valid())
        return finish(false);
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const Scene_context context(scene, transaction, data.get_ptr());
    Output_names names;
    if (Hw_render_output_set* set = rc->get_current_output_set())
        names = set->get_output_names(Hw_render_output_param::COLOR);
    if (!driver->begin_render())
        return finish(false);
    auto stop = [&](bool result) {
        driver->end_render();
        if (Hw_texture_manager* textures = rc->get_texture_manager())
            textures->unpin_textures(UNPIN_FRAME);
        return finish(result);
    };
    HWSHADER::Hwshader_manager* shaders = rc->get_shd_manager();
    if (shaders)
        shaders->set_shader_language(&scene.get_scene().m_options);
    // The objects in focus are drawn with their materials, and those may be lit and shadowed.
    update_shadow_maps(context, shaders, names);
    if (!driver->init_camera(scene, tile, true, &view))
        return stop(false);
    driver->clear_buffers();
    if (shaders) {
        shaders->set_light_shaders(context);
        shaders->set_use_shaders(true);
        shaders->set_scene_states(context, view.view);
    }
    // Opaque objects before transparent ones, each part nearest first, as every pass draws them.
    std::vector<Sort_entry> entries;
    collect_objects(context, shaders, names, false, &entries, nullptr);
    std::vector<TRAVERSE::Leaf_id> focus;
    for (const Sort_entry& e : entries) {
        const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(e.leaf);
        if (object.get_record() && in_focus(transaction, *object.get_record()))
            focus.push_back(e.leaf);
    }
    if (focus.empty())
        sketch->disable_depth_masking();
    else
        sketch->enable_depth_masking();
    sketch->initialize(scene, view.world_to_camera, tile);
    sketch->set_fraction(0.0);
    const int layers = scene.get_scene().m_options.trace.depth_transp;
    sketch->set_max_number_of_passes(layers ? layers : 1);
    sketch->set_depth_complexity_cue(qv::math::Color(0.97f, 0.97f, 0.97f, 1.0f));
    if (!focus.empty()) {
        sketch->prepare_depth_mask_generation();
        for (const TRAVERSE::Leaf_id& id : focus) {
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(id);
            if (object.get_record())
                draw_object(context, shaders, object, names);
        }
        sketch->finish_depth_mask_generation();
    }
    if (shaders) {
        shaders->deactivate_material();
        shaders->set_use_shaders(false);
    }
    // Without material shaders the sketch renderer's own program decides what each pass writes.
    const Output_names none;
    while (sketch->requires_pass()) {
        if (!sketch->prepare_pass()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_HLIB, LOG::ILogger::GPU, 585, "Blueprint rendering failed.");
            if (shaders)
                shaders->set_use_shaders(true);
            return stop(false);
        }
        for (const Sort_entry& e : entries) {
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(e.leaf);
            if (!object.get_record())
                continue;
            if (stats)
                ++stats->objects;
            draw_object(context, nullptr, object, none);
        }
        sketch->finish_pass();
    }
    sketch->render_illustration();
    if (shaders)
        shaders->set_use_shaders(true);
    return stop(true);
}

bool Hw_renderer_imp::pick(DB::Transaction* transaction, DB::Tag tag, const qv::math::Vector<float, 2>& position,
                           const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results)
{
    Hw_picking* picking = driver ? driver->get_picking() : nullptr;
    if (!results || !picking || !transaction)
        return false;
    results->clear();
    DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(tag), transaction);
    if (!data.get_ptr() || !data->get_scene().is_valid())
        return false;
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const Scene_context context(scene, transaction, data.get_ptr());
    // The pick sees the camera's whole raster at one sample a pixel.
    int resolution[2] = {0, 0};
    {
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(
            DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(scene.get_scene().m_camera), transaction);
        if (!leaf.get_ptr())
            return true;
        DB::Access<CAMERA::Camera> camera(DB::Typed_tag<CAMERA::Camera>(leaf->m_camera.m_tag), transaction);
        if (!camera.get_ptr())
            return true;
        resolution[0] = camera->get_resolution_x();
        resolution[1] = camera->get_resolution_y();
    }
    if (resolution[0] <= 0 || resolution[1] <= 0)
        return true;
    Hw_rc* rc = driver->get_context();
    HWSHADER::Hwshader_manager* shaders = rc ? rc->get_shd_manager() : nullptr;
    if (!driver->begin_render())
        return true;
    Hw_render_tile tile;
    tile.ss = Hw_supersampling(FILTER_FAST, 1.0f, 1.0f, resolution[0], resolution[1]);
    if (driver->init_camera(scene, tile, false, &view)) {
        if (shaders) {
            shaders->deactivate_material();
            shaders->set_use_shaders(false);
        }
        // The pick's names are indexes into this list, which the picking object reads back.
        const std::vector<TRAVERSE::Leaf_id> objects = drawn_objects(scene, nullptr);
        const Output_names none;
        // A pick whose hits overflowed is drawn again: the picking object has more room then.
        for (int attempt = 0; attempt < 16; ++attempt) {
            Matrix4d pick_to_clip = Matrix4d::identity();
            picking->init(unsigned(objects.size()), position, size, pick_to_clip);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(objects[i]);
                if (!object.get_record() ||
                    outside_frustum(object.get_record()->m_bbox, object.get_obj2world(), pick_to_clip))
                    continue;
                picking->set_id(unsigned(i));
                draw_object(context, nullptr, object, none);
            }
            if (picking->end(scene, objects, results))
                break;
        }
        if (shaders)
            shaders->set_use_shaders(true);
    }
    driver->end_render();
    return true;
}

bool Hw_renderer_imp::set_material(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                   const HWSHADER::Material_key& key, int pass, const Output_names& names)
{
    // A diagnostic shading mode draws in the driver's colours, not the materials.
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    if (const int shade = options.get_diagnostics_shading_mode())
        return driver->set_diag_material(shade, options.get_diagnostic_render_mode(), pass);
    if (!shaders)
        return false;
    if (stats) {
        ++stats->shader_calls;
        stats->shader_time.begin();
    }
    const bool more = shaders->activate_material(context, key, pass, names);
    if (stats)
        stats->shader_time.end();
    return more;
}

HWSHADER::Material_key Hw_renderer_imp::material_key(const Scene_context& context,
                                                     const TRAVERSE::Access_leaf_object& object, std::uint32_t slot,
                                                     const Output_names& names) const
{
    const TRAVERSE::Leaf_object& leaf = *object.get_record();
    std::uint32_t surface = leaf.m_materials.lookup(MATERIAL::SHADER_SURFACE, slot);
    if (surface == 0)
        surface = leaf.m_materials.lookup(MATERIAL::SHADER_SURFACE_BSDF, slot);
    HWSHADER::Material_key key;
    if (surface != 0)
        key.set_submat(HWSHADER::SURFACE,
                       SHADERDB::make_shader_key(TRAVERSE::Leaf_id(object.get_id().m_assembly, surface),
                                                 context.get_access_scene()));
    key.set_output_key(names.get_key());
    return key;
}

bool Hw_renderer_imp::is_transparent(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                     const TRAVERSE::Access_leaf_object& object, const Output_names& names) const
{
    if (!shaders)
        return false;
    const TRAVERSE::Leaf_object& leaf = *object.get_record();
    const std::uint32_t slots = std::max<std::uint32_t>(leaf.m_materials.m_material_count, 1);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const std::shared_ptr<SSHAD::Simplify_shader> info =
            shaders->get_surface_shading_info(context, material_key(context, object, slot, names));
        if (info && info->transparency > 0.0f)
            return true;
    }
    return false;
}

void Hw_renderer_imp::draw_environment(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                       const Output_names& names)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(scene.get_scene().m_camera),
                                                 context.get_transaction());
    if (!leaf.get_ptr() || leaf->m_camera.m_environment_function == 0)
        return;
    const TRAVERSE::Leaf_id function(TRAVERSE::Leaf_id::TOP_LEVEL, leaf->m_camera.m_environment_function);
    if (!scene.function_ptr(function))
        return;
    // The far plane's corners in world space, just inside it.
    Matrix4d clip_to_world = view.world_to_camera * view.projection;
    if (!qv::math::Matrix_inverter<double>::invert(clip_to_world))
        return;
    float corners[12];
    for (int c = 0; c < 4; ++c) {
        const double ndc[4] = {(c & 1) ? 1.0 : -1.0, (c & 2) ? 1.0 : -1.0, 0.9999, 1.0};
        double w[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i)
                w[k] += ndc[i] * clip_to_world(i, k);
        if (w[3] == 0.0)
            return;
        for (int k = 0; k < 3; ++k)
            corners[3 * c + k] = float(w[k] / w[3]);
    }
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::uint32_t indices[6] = {0, 1, 3, 0, 3, 2};
    Prim_arrays quad;
    quad.vertex_count = 4;
    quad.positions = corners;
    quad.normals = normals;
    quad.index_count = 6;
    quad.indices = indices;
    HWSHADER::Material_key key;
    key.set_submat(HWSHADER::ENVIRONMENT, SHADERDB::make_shader_key(function, scene));
    key.set_output_key(names.get_key());
    Vertex_attribute_set attributes;
    attributes.set(VERTEX_NORMALS);
    driver->push_transform(Matrix4d::identity());
    driver->set_face_culling(false, false);
    driver->disable_depth_write();
    for (int pass = 0;; ++pass) {
        const bool more = shaders->activate_material(context, key, pass, names);
        driver->render_primitive(PRIM_TRIANGLES, quad, attributes, 0, 6);
        if (!more)
            break;
    }
    shaders->deactivate_material();
    driver->enable_depth_write();
    driver->pop_transform();
}

void Hw_renderer_imp::draw_opaque_culled(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                         const std::vector<TRAVERSE::Leaf_id>& objects,
                                         const std::vector<TRAVERSE::Leaf_id>& in_view,
                                         const std::set<std::pair<std::uint32_t, std::uint32_t>>& transparent,
                                         const Output_names& names)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    if (!culling)
        culling.reset(new Bvh_oc(driver.get()));
    // An object in view that the trees lack, or hold on the wrong side of transparency, has
    // changed in a way no counter of the scene tells: its regions are collected again.
    for (const TRAVERSE::Leaf_id& id : in_view)
        if (!culling->holds(id, transparent.count(std::make_pair(id.m_assembly, id.m_index)) != 0)) {
            culling->invalidate();
            break;
        }
    culling->update_from_scene(scene, objects,
                               [&](const TRAVERSE::Access_leaf_object& object, std::uint32_t) {
                                   const TRAVERSE::Leaf_id id = object.get_id();
                                   if (transparent.count(std::make_pair(id.m_assembly, id.m_index)))
                                       return true;
                                   return object.get_record() && is_transparent(context, shaders, object, names);
                               });
    // The eye, the view direction and the near distance of the camera the driver set up.
    float eye[3] = {0, 0, 0}, direction[3] = {0, 0, -1}, near_distance = 0;
    {
        const Matrix4d& w2c = view.world_to_camera;
        // The camera-to-world rotation is the transpose of the world-to-camera one (no scale in
        // a camera); the eye is where the world-to-camera transform puts the origin.
        for (int k = 0; k < 3; ++k) {
            eye[k] = float(-(w2c(3, 0) * w2c(k, 0) + w2c(3, 1) * w2c(k, 1) + w2c(3, 2) * w2c(k, 2)));
            direction[k] = float(-w2c(k, 2));
        }
        const Matrix4d& p = view.projection;
        // A perspective projection keeps its near distance in its depth terms.
        if (p(2, 3) == -1.0 && p(2, 2) != 1.0)
            near_distance = float(p(3, 2) / (p(2, 2) - 1.0));
    }
    culling->prepare(eye, direction, near_distance, view.world_to_camera * view.projection);
    float threshold = scene.get_scene().m_options.occlusion_threshold;
    if (!(threshold >= 0.0f)) {
        // A negative or NaN threshold would hide every queried node.
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 15,
                                  "The occlusion threshold %f is not a sample count, 0 is used.", double(threshold));
        threshold = 0.0f;
    }
    const unsigned samples = threshold >= 4294967295.0f ? 0xFFFFFFFFu : unsigned(threshold);
    culling->traverse_and_render_opaque(
        [&](const TRAVERSE::Leaf_id& id, std::uint32_t region, int) {
            // The trees may hold objects whose flags changed since they were collected.
            if (!drawn_in_main_pass(scene.get_object_flag(id)) ||
                transparent.count(std::make_pair(id.m_assembly, id.m_index)))
                return;
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(id);
            if (object.get_record()) {
                if (stats)
                    ++stats->objects;
                draw_object_region(context, shaders, object, region, names);
            }
        },
        0, samples, stats);
}

void Hw_renderer_imp::update_shadow_maps(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                         const Output_names& names)
{
    if (!shaders)
        return;
    shaders->update_object_light_list(context);
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    if (!culling)
        culling.reset(new Bvh_oc(driver.get()));
    // The trees hold what the main pass may draw, so the frame's update finds them current.
    std::vector<TRAVERSE::Leaf_id> objects;
    {
        TRAVERSE::Access_leaf_object object(scene);
        for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
            const SCENE::Bbox& box = object.get_record()->m_bbox;
            if (drawn_in_main_pass(scene.get_object_flag(object.get_id())) && box.min.x <= box.max.x &&
                box.min.y <= box.max.y && box.min.z <= box.max.z)
                objects.push_back(object.get_id());
        }
    }
    culling->update_from_scene(scene, objects, [&](const TRAVERSE::Access_leaf_object& object, std::uint32_t) {
        return object.get_record() && is_transparent(context, shaders, object, names);
    });
    // What the statistics count is the frame's own view.
    HWRC::Hw_stats* const frame_stats = stats;
    stats = nullptr;
    driver->set_stats(nullptr);
    driver->update_shadowmaps(context, culling.get(), [&](Bvh_oc* bvh, const Hw_shadow_view& view) {
        Bvh_oc::Draw_region draw = [&](const TRAVERSE::Leaf_id& id, std::uint32_t region, int) {
            if (!(scene.get_object_flag(id) & FLAG_SHADOW_CAST))
                return;
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(id);
            if (object.get_record())
                draw_object_region(context, shaders, object, region, names);
        };
        bvh->prepare(view.eye, view.direction, view.near_distance, view.world_to_clip);
        bvh->traverse_and_render_opaque(draw, SHADOW_MAP_PASS, 0, nullptr);
        bvh->traverse_transparent(0, nullptr);
        bvh->render_transparent(draw, Bvh_oc::NEAREST_FIRST, SHADOW_MAP_PASS);
    });
    stats = frame_stats;
    driver->set_stats(stats);
}

bool Hw_renderer_imp::draw_transparent_layers(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                             const std::function<void(bool)>& transparent,
                                             const std::function<void()>& opaque, bool uses_technique)
{
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    const unsigned depth = std::min<unsigned>(options.trace.depth_transp, options.trace.depth);
    if (!shaders || depth <= 1 ||
        !shaders->is_shading_feature_supported(shaders->get_language(), Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY))
        return false;
    if (options.trace.filter == 5) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 10,
                                  "Disabling OIT: incompatible with filter FAST.");
        return false;
    }
    // The techniques' screen-sized results hold the opaque picture's surfaces, not the layers'.
    if (uses_technique) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 10,
                                  "Disabling OIT: incompatible with one of the GPU techniques.");
        return false;
    }
    Hw_oit* oit = driver->get_oit();
    if (!oit)
        return false;
    // Level 0 is the opaque picture, level 1 the nearest transparent surfaces.
    // The layers' reads, counts and composite use programs and textures of their own, under
    // the shading path's feet: its material is let go before each.
    shaders->deactivate_material();
    oit->init();
    oit->read_color_buffer(0);
    oit->read_z_buffer(0);
    transparent(true);
    shaders->deactivate_material();
    oit->read_color_buffer(1);
    oit->read_z_buffer(1);
    const unsigned levels = depth + 1;
    unsigned buffer = 2;
    // The statistics count what the frame shows once; the peels draw it again.
    HWRC::Hw_stats* const frame_stats = stats;
    stats = nullptr;
    driver->set_stats(nullptr);
    for (int level = 1;; ++level) {
        shaders->set_oit_level(level);
        if (LOG::mod_log)
            LOG::mod_log->progress(SYSTEM::M_HLIB, LOG::ILogger::GPU, 1, "OIT level %d", level);
        if (!oit->write_z_buffer()) {
            shaders->set_use_shaders(false);
            driver->disable_color_write();
            opaque();
            driver->enable_color_write();
            shaders->set_use_shaders(true);
        }
        shaders->set_depth_layer(oit->get_z_buffer(1));
        transparent(false);
        shaders->deactivate_material();
        oit->read_color_buffer(int(buffer));
        oit->read_z_buffer(1);
        // A layer with nothing in it ends the peeling; it adds nothing to the composite.
        if (!oit->test_for_alpha(int(buffer), 0.0f) || levels < buffer + 1)
            break;
        ++buffer;
    }
    stats = frame_stats;
    driver->set_stats(stats);
    shaders->set_depth_layer(nullptr);
    shaders->set_oit_level(0);
    oit->combine_levels(buffer);
    return true;
}

void Hw_renderer_imp::draw_plain(const Scene_context& context, const std::vector<TRAVERSE::Leaf_id>& objects,
                                 const std::function<void(const TRAVERSE::Access_leaf_object&)>& placed)
{
    // What these passes draw is drawn again by the main pass, which counts it.
    HWRC::Hw_stats* const frame_stats = stats;
    stats = nullptr;
    driver->set_stats(nullptr);
    const Output_names none;
    for (const TRAVERSE::Leaf_id& id : objects) {
        const TRAVERSE::Access_leaf_object& object = context.get_access_scene().get_leaf_object(id);
        if (!object.get_record())
            continue;
        if (placed)
            placed(object);
        draw_object(context, nullptr, object, none);
    }
    stats = frame_stats;
    driver->set_stats(stats);
}

void Hw_renderer_imp::render_dynamic_ibl(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                         const std::vector<TRAVERSE::Leaf_id>& objects)
{
    const TRAVERSE::Scene& scene = context.get_access_scene().get_scene();
    int enabled = 0;
    Hw_dynamic_ibl* ibl = driver->frame_dynamic_ibl();
    if (!shaders || !ibl || !TRAVERSE::get_scene_option(scene.m_options, "ext_hwdibl_enable", enabled) ||
        enabled <= 0) {
        if (shaders)
            shaders->set_dynamic_ibl_tex(nullptr);
        return;
    }
    shaders->deactivate_material();
    shaders->set_use_shaders(false);
    driver->disable_blend();
    Hw_dynamic_ibl::Options options;
    const Hw_supersampling& ss = view.tile.ss;
    options.result_width = std::uint64_t(ss.viewport_width());
    options.result_height = std::uint64_t(ss.viewport_height());
    options.maps = 1;
    options.map_width = options.map_height = 1024;
    const SCENE::Bbox& box = scene.m_bbox;
    const float corners[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    std::copy(corners, corners + 6, options.box);
    HWLIB::Hw_texture* result = nullptr;
    if (ibl->set_options(options)) {
        while (ibl->next_shadowmap_pass())
            draw_plain(context, objects, nullptr);
        ibl->begin_texgen_pass();
        draw_plain(context, objects,
                   [ibl](const TRAVERSE::Access_leaf_object& object) { ibl->set_object_to_world(object.get_obj2world()); });
        ibl->end_texgen_pass();
        result = ibl->get_result_tex();
    }
    shaders->set_use_shaders(true);
    shaders->set_dynamic_ibl_tex(result);
}

bool Hw_renderer_imp::run_techniques(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                     const std::vector<TRAVERSE::Leaf_id>& objects)
{
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    // A result no technique of this frame writes adds nothing: open occlusion, no gathered
    // light. Last frame's results would belong to another view.
    if (shaders) {
        Hw_rc* rc = driver->get_context();
        Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        HWSHADER::Hwshader_manager::Intermediate_rendering_result occlusion, gather;
        occlusion.kind = 0;
        gather.kind = 2;
        shaders->set_intermediate_rendering(
            occlusion, textures ? textures->get_default_texture(TEX_2DRECT, Hw_texture_manager::PATTERN_WHITE) : nullptr);
        shaders->set_intermediate_rendering(
            gather, textures ? textures->get_default_texture(TEX_2DRECT, Hw_texture_manager::PATTERN_BLACK) : nullptr);
    }
    std::vector<Hw_technique*> listed;
    auto add = [&](int id) {
        if (Hw_technique* t = driver->frame_technique(id))
            listed.push_back(t);
    };
    if (options.ao.gpu_technique != 0 && (options.ao.mode != 0 || options.ibl.mode != 0)) {
        if (options.ao.gpu_technique == 1)
            add(Hw_technique::SCREEN_SPACE_AMBIENT_OCCLUSION);
        else if (options.ao.gpu_technique == 2)
            add(Hw_technique::AMBIENT_OCCLUSION_TEXTURE);
        else if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 21,
                                  "The specified ao gpu rendering technique (%i) is not valid.",
                                  int(options.ao.gpu_technique));
    }
    Hw_technique_frame frame;
    frame.context = &context;
    frame.view = &view;
    bool cuda = false;
    if (TRAVERSE::get_scene_option(options, "shadows_default_cuda", cuda) && cuda) {
        Hw_technique* t = driver->frame_technique(Hw_technique::CUDA_SHADOWS);
        if (t && t->can_be_used(frame))
            listed.push_back(t);
    }
    if (options.fg.mode != 0 && options.fg.gpu_technique == 1)
        add(Hw_technique::PARTICLE_MAP_ACCESS);
    if (listed.empty())
        return false;
    if (shaders)
        shaders->deactivate_material();
    for (Hw_technique* t : listed) {
        if (!t->can_be_used(frame) || !t->start(frame))
            continue;
        if (t->prepare_pass(frame)) {
            draw_plain(context, objects, nullptr);
            t->finish_pass(frame);
        }
        t->finish(frame);
    }
    return true;
}

void Hw_renderer_imp::draw_shadow_volumes(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                          const std::vector<TRAVERSE::Leaf_id>& objects, const Output_names& names)
{
    if (!volumes)
        volumes.reset(new Hw_shadow_volumes(driver.get()));
    if (shaders)
        shaders->deactivate_material();
    volumes->update(context, objects, [&](const TRAVERSE::Access_leaf_object& object) {
        return is_transparent(context, shaders, object, names);
    });
    // The eye is where the world-to-camera transform puts the origin.
    const Matrix4d& w2c = view.world_to_camera;
    float eye[3];
    for (int k = 0; k < 3; ++k)
        eye[k] = float(-(w2c(3, 0) * w2c(k, 0) + w2c(3, 1) * w2c(k, 1) + w2c(3, 2) * w2c(k, 2)));
    volumes->render(context, eye, w2c);
}

void Hw_renderer_imp::draw_object_region(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                         const TRAVERSE::Access_leaf_object& object, std::uint32_t index,
                                         const Output_names& names)
{
    const TRAVERSE::Leaf_object& leaf = *object.get_record();
    if (!leaf.m_static_region_list.is_valid())
        return;
    DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(leaf.m_static_region_list),
                                             context.get_transaction());
    if (!list.get_ptr() || index >= list->size())
        return;
    const GAP::Static_region& region = (*list)[index];
    const DB::Tag mesh = region.hw_tess_job_tag.is_valid() ? region.hw_tess_job_tag : region.tess_job_tag;
    if (!mesh.is_valid())
        return;
    const Matrix4d obj2world = object.get_obj2world();
    driver->push_transform(obj2world);
    cull_faces(driver.get(), context.get_access_scene(), object.get_id());
    driver->set_frontface(determinant3(obj2world) > 0.0);
    if (shaders)
        shaders->set_object_states(context, object);
    if (!draw_region_box(context, shaders, object, region, names)) {
        draw_region(context, shaders, object, mesh, index, region.material_index, names);
        draw_normals(context, shaders, mesh);
    }
    driver->pop_transform();
}

void Hw_renderer_imp::draw_object(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                  const TRAVERSE::Access_leaf_object& object, const Output_names& names)
{
    const TRAVERSE::Leaf_object& leaf = *object.get_record();
    if (!leaf.m_static_region_list.is_valid())
        return;
    DB::Transaction* transaction = context.get_transaction();
    DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(leaf.m_static_region_list),
                                             transaction);
    if (!list.get_ptr())
        return;
    const Matrix4d obj2world = object.get_obj2world();
    driver->push_transform(obj2world);
    cull_faces(driver.get(), context.get_access_scene(), object.get_id());
    driver->set_frontface(determinant3(obj2world) > 0.0);
    if (shaders)
        shaders->set_object_states(context, object);
    for (std::uint32_t r = 0; r < list->size(); ++r) {
        const GAP::Static_region& region = (*list)[r];
        const DB::Tag mesh = region.hw_tess_job_tag.is_valid() ? region.hw_tess_job_tag : region.tess_job_tag;
        if (mesh.is_valid() && !draw_region_box(context, shaders, object, region, names)) {
            draw_region(context, shaders, object, mesh, r, region.material_index, names);
            draw_normals(context, shaders, mesh);
        }
    }
    driver->pop_transform();
}

Vertex_attribute_set Hw_renderer_imp::material_attributes(const Scene_context& context,
                                                          HWSHADER::Hwshader_manager* shaders,
                                                          const TRAVERSE::Access_leaf_object& object,
                                                          std::uint32_t material, const Output_names& names) const
{
    Vertex_attribute_set attributes;
    if (shaders) {
        const HWSHADER::Material_key key = material_key(context, object, material, names);
        // A material whose shader is not built yet cannot answer; one pass builds it.
        if (!shaders->get_material_vertex_attributes(context, key, &attributes)) {
            shaders->activate_material(context, key, 0, names);
            shaders->deactivate_material();
            attributes.reset();
            shaders->get_material_vertex_attributes(context, key, &attributes);
        }
    }
    attributes.set(VERTEX_NORMALS);
    return attributes;
}

namespace {

// The baked per-vertex values of a region, open while the driver reads them.
struct Baked_values {
    DB::Access<Aov_element> occlusion;
    DB::Access<Finalgather_vertex_attribute_element> gather;
};

// The region's baked occlusion (attribute 6) and final gather (7 and 8) when the options ask
// for them and their elements exist. Values that do not fit the drawn mesh's vertices are left
// out: the mesh is drawn without them.
void add_baked_values(const Scene_context& context, const TRAVERSE::Leaf_id& leaf, std::uint32_t region,
                      Mesh_arrays* arrays, Vertex_attribute_set* attributes, Baked_values* baked)
{
    const RENDER::Render_scene_data* scene_data = context.get_render_scene_data();
    if (!scene_data)
        return;
    const DB::Tag data_tag = scene_data->get_private_renderer_data("HWRC", "data");
    if (!data_tag.is_valid())
        return;
    DB::Access<Render_data_hwrc> data(DB::Typed_tag<Render_data_hwrc>(data_tag), context.get_transaction());
    if (!data.get_ptr())
        return;
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    const std::size_t vertices = arrays->arrays.vertex_count;
    const Region_id id(leaf, region);
    if (options.ao.gpu_technique == 0 && (options.ao.mode != 0 || options.ibl.mode != 0)) {
        const DB::Tag tag = data->m_ao_jobs.get(id);
        if (tag.is_valid()) {
            baked->occlusion.set(DB::Typed_tag<Aov_element>(tag), context.get_transaction());
            if (baked->occlusion.get_ptr() && baked->occlusion->occlusion_values().size() == 2 * vertices &&
                vertices != 0) {
                arrays->arrays.occlusion = baked->occlusion->occlusion_values_ptr();
                attributes->set(VERTEX_AMBIENT_OCCLUSION);
            }
        }
    }
    if (options.fg.mode != 0) {
        const DB::Tag tag = data->m_fg_jobs.get(id);
        if (tag.is_valid()) {
            baked->gather.set(DB::Typed_tag<Finalgather_vertex_attribute_element>(tag), context.get_transaction());
            const Finalgather_vertex_attribute_element* g = baked->gather.get_ptr();
            if (g && vertices != 0 && g->finalgather_values(true).size() == 3 * vertices) {
                arrays->arrays.final_gather_2 = g->finalgather_values_ptr(true);
                attributes->set(VERTEX_FINAL_GATHER_FRONT);
                arrays->arrays.final_gather_1 = g->finalgather_values_ptr(false);
                attributes->set(VERTEX_FINAL_GATHER_BACK);
            }
        }
    }
}

} // namespace

void Hw_renderer_imp::draw_region(const Scene_context& context, HWSHADER::Hwshader_manager* shaders,
                                  const TRAVERSE::Access_leaf_object& object, DB::Tag mesh_tag,
                                  std::uint32_t region, std::uint32_t material_index, const Output_names& names)
{
    DB::Transaction* transaction = context.get_transaction();
    Vbo_cache_key cache_key;
    const DB::Tag_version version = transaction->get_tag_version(mesh_tag);
    cache_key.tag = mesh_tag.get_uint();
    cache_key.version = version.m_version;
    cache_key.transaction = version.m_transaction_id;
    cache_key.a = object.get_id().m_assembly;
    cache_key.b = object.get_id().m_index;
    cache_key.c = region;

    // A cached mesh serves while it holds every attribute its materials ask for.
    Intrusive_ptr<Render_mesh_info> cached = driver->get_cached_primitive(cache_key);
    const Mesh_meta_data* meta = cached ? dynamic_cast<const Mesh_meta_data*>(cached->meta_data.get()) : nullptr;
    std::vector<Material_run> runs;
    Vertex_attribute_set attributes;
    auto wanted = [&](std::uint32_t index, const ATTR::Rle_uint_array* per_face, std::uint32_t count) {
        runs = material_runs(index, per_face, count);
        attributes.reset();
        for (const Material_run& run : runs)
            attributes |= material_attributes(context, shaders, object, run.material, names);
    };
    if (meta) {
        wanted(meta->get_material_index(), meta->get_material_index_array(), meta->get_num_indices());
        if ((attributes & ~meta->get_vertex_attributes()).any())
            cached = Intrusive_ptr<Render_mesh_info>();
    } else {
        cached = Intrusive_ptr<Render_mesh_info>();
    }

    Mesh_arrays arrays;
    Baked_values baked;
    SCENE::Access_object<SCENE::Object_tri> mesh;
    if (!cached) {
        if (stats)
            stats->tessellation_time.begin();
        mesh.set(mesh_tag, transaction);
        if (stats)
            stats->tessellation_time.end();
        if (!mesh.get_ptr())
            return;
        const ATTR::Rle_uint_array* per_face = mesh.get_material_index_array();
        wanted(material_index, per_face, mesh->get_corner_count() - mesh->get_corner_count() % 3);
        if (!setup_mesh_arrays(mesh, attributes, &arrays))
            return;
        add_baked_values(context, object.get_id(), region, &arrays, &attributes, &baked);
        if (!arrays.mesh_normals && LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "No mesh normals present, please provide normals.");
        Intrusive_ptr<Mesh_meta_data> made(new Mesh_meta_data);
        made->set_num_indices(arrays.arrays.index_count);
        made->set_material(material_index, per_face);
        made->set_vertex_attributes(attributes);
        made->set_prim_type(0);
        made->set_cache_key(cache_key);
        cached = driver->cache_primitive(cache_key, Intrusive_ptr<I_mesh_meta_data>(made), PRIM_TRIANGLES,
                                         arrays.arrays, attributes);
    }
    const std::uint32_t count = cached ? cached->index_count : arrays.arrays.index_count;
    for (const Material_run& run : runs) {
        // A run that reaches past the mesh's indices is cut to them, one that starts past
        // them is not drawn.
        std::uint32_t first = 0, end = 0;
        if (!clamp_run(run.first, run.end, count, &first, &end)) {
            if (run.end > run.first && LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_HLIB, LOG::ILogger::REND, 14,
                                    "Material run [%llu, %llu) of a mesh of %u indices is not drawn.",
                                    static_cast<unsigned long long>(run.first),
                                    static_cast<unsigned long long>(run.end), count);
            continue;
        }
        if (end != run.end && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 14,
                                  "Material run [%llu, %llu) of a mesh of %u indices is cut to it.",
                                  static_cast<unsigned long long>(run.first),
                                  static_cast<unsigned long long>(run.end), count);
        const HWSHADER::Material_key key = material_key(context, object, run.material, names);
        for (int pass = 0;; ++pass) {
            const bool more = set_material(context, shaders, key, pass, names);
            if (stats)
                stats->draw_time.begin();
            if (cached)
                driver->render_cached_primitive(*cached, PRIM_TRIANGLES, attributes, first, end);
            else
                driver->render_primitive(PRIM_TRIANGLES, arrays.arrays, attributes, first, end);
            if (stats)
                stats->draw_time.end();
            if (!more)
                break;
        }
    }
}

Hw_renderer::Hw_renderer() : m_imp(new Hw_renderer_imp) {}

Hw_renderer::~Hw_renderer() = default;

void Hw_renderer::set_driver(I_hw_driver* driver)
{
    m_imp->volumes.reset();
    m_imp->driver.reset(driver);
    if (driver)
        driver->set_stats(m_imp->stats);
}

I_hw_driver* Hw_renderer::get_driver() const
{
    return m_imp->driver.get();
}

Hw_rc* Hw_renderer::get_hwrc() const
{
    return m_imp->driver ? m_imp->driver->get_context() : nullptr;
}

const Hw_view_state& Hw_renderer::get_view_state() const
{
    return m_imp->view;
}

void Hw_renderer::set_stats(HWRC::Hw_stats* stats)
{
    m_imp->stats = stats;
    if (m_imp->driver)
        m_imp->driver->set_stats(stats);
}

bool Hw_renderer::render(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile, bool supersampled)
{
    return m_imp->render(transaction, tag, tile, supersampled);
}

bool Hw_renderer::render_depth(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile,
                               std::vector<float>* depth)
{
    return m_imp->render_depth(transaction, tag, tile, depth);
}

bool Hw_renderer::render_blueprint(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile)
{
    return m_imp->render_blueprint(transaction, tag, tile);
}

bool Hw_renderer::pick(DB::Transaction* transaction, DB::Tag tag, const qv::math::Vector<float, 2>& position,
                       const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results)
{
    return m_imp->pick(transaction, tag, position, size, results);
}

double window_depth_to_camera_z(const Matrix4d& p, double window_depth)
{
    // Clip z and w of a camera point (x, y, z, 1) depend on z alone; the window depth maps
    // [0, 1] onto normalised depth [-1, 1].
    const double n = 2.0 * window_depth - 1.0;
    const double denominator = n * p(2, 3) - p(2, 2);
    return denominator != 0.0 ? (p(3, 2) - n * p(3, 3)) / denominator : 0.0;
}

void set_renderer_maker(Renderer_maker maker)
{
    std::lock_guard<std::mutex> hold(g_maker_lock);
    g_maker = std::move(maker);
}

Renderer_maker get_renderer_maker()
{
    std::lock_guard<std::mutex> hold(g_maker_lock);
    return g_maker;
}

Hw_renderer* create_renderer(const char* device)
{
    Renderer_maker maker;
    {
        std::lock_guard<std::mutex> hold(g_maker_lock);
        maker = g_maker;
    }
    return maker ? maker(device) : nullptr;
}

} // namespace HWLIB
} // namespace QV
