/*
 * Gathers the tessellated objects of a scene into one list of world-space triangles and has a
 * kd-tree built over it. The job creates an empty tree and hands it to build_tree, which walks the
 * object leaves, opens their region lists and passes each finished mesh to add_object. Corner
 * normals, texture coordinates, material numbers and leaf ids are kept in arrays beside the
 * boundary's triangles and appended in the same order, so a triangle's number finds them all.
 * Appending has to be finished before the kd-tree is built, and several early exits leave the tree
 * empty or unbuilt.
 */
#include "raytrace/rtrt/rtrt_tree.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_static_region.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "scene/element/access_texture.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"

#include <chrono>
#include <cstring>

namespace QV {
namespace RTRT {

namespace {

// Marks a corner without a normal or texture coordinate. Storing it instead of nothing keeps three
// entries per triangle in both arrays.
const float NONE = RTI::FLOAT33E38;

// May return null, so each use tests the pointer before it logs.
LOG::ILogger* log()
{
    return SCENE::logger();
}

bool is_zero(const RTI::Vector& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Whether the material lists of the leaf name any material at all.
bool materials_apply(const TRAVERSE::Access_scene& scene, const TRAVERSE::Leaf_id& id,
                     const TRAVERSE::Leaf_object& leaf)
{
    // A top-level object has no assembly to ask, so its own list alone decides.
    if (id.m_assembly == TRAVERSE::Leaf_id::TOP_LEVEL)
        return leaf.m_materials.m_material_count != 0;
    // One list is enough: materials on the assembly count even when the leaf names none, and a
    // failed lookup falls back to the leaf's list.
    const TRAVERSE::Leaf_assembly* assembly = scene.lookup_assembly(id.m_assembly);
    if (assembly && assembly->m_materials.m_material_count != 0)
        return true;
    return leaf.m_materials.m_material_count != 0;
}

// The triangles of one tessellated object, moved to world space, into the tree.
void add_object(DB::Transaction* transaction, const SCENE::Object_tri& mesh, const TRAVERSE::Matrix4d& m,
                const TRAVERSE::Matrix4d& w2o, bool materials, std::uint64_t leaf_word, Bsp_tree_rtrt* tree)
{
    SCENE::Access_object<SCENE::Object_tri> view(&mesh, transaction);
    const std::vector<SCENE::Vector3>& positions = view.get_vectors();
    const std::vector<std::uint32_t>& corners = mesh.get_corners();
    if (positions.size() < 2 || corners.size() < 3)
        return;
    // Integer division drops an incomplete last triple: 7 corners give 2 triangles and the seventh
    // index is ignored.
    const std::uint32_t n = std::uint32_t(corners.size() / 3);

    // The texture space: the first of two or more components.
    unsigned space = 0, components = 0;
    bool has_space = false;
    // Vertex 0 stands for the whole mesh here. Spaces are tried in order until one has no data for
    // it, so a space behind a gap is not found. With component counts 1, 3, 2 the first is skipped
    // with a warning and space 1 is taken.
    for (unsigned k = 0; k < 64; ++k) {
        components = 0;
        const char* first = view.get_texture(k, &components, 0);
        if (!first)
            break;
        if (components <= 1) {
            if (LOG::ILogger* l = log())
                l->warning(SYSTEM::M_RTRT, LOG::ILogger::REND, 2, "1D texture space is ignored.");
            continue;
        }
        space = k;
        has_space = true;
        break;
    }
    const ATTR::Rle_uint_array* material_numbers = view.get_material_index_array();

    // The mesh is collected locally first, so that nothing in the tree's own arrays has changed if
    // the append is refused.
    std::vector<RTI::Triangle> world;
    world.reserve(n);
    std::vector<RTI::Vector> normals;
    std::vector<RTI::V2D> uvs;
    std::vector<std::int32_t> numbers;
    normals.reserve(3u * n);
    uvs.reserve(3u * n);
    numbers.reserve(n);
    // t counts the triangles of the mesh, dropped ones included, because the mesh's material
    // numbers are indexed that way. It can run ahead of the position in the local arrays.
    for (std::uint32_t t = 0; t < n; ++t) {
        bool valid = true;
        for (unsigned j = 0; j < 3; ++j)
            valid = valid && corners[3u * t + j] < positions.size();
        // One corner index beyond the positions drops the whole triangle, since using it would
        // read outside the array. The loss is counted and reported after collection.
        if (!valid) {
            ++tree->skipped_triangles;
            continue;
        }
        RTI::Triangle tri;
        RTI::Vector tn[3];
        RTI::V2D tuv[3];
        for (unsigned j = 0; j < 3; ++j) {
            const std::uint32_t index = corners[3u * t + j];
            const SCENE::Vector3& p = positions[index];
            // The point is a row vector multiplied from the left, so the translation sits in row
            // 3: m(3, 0) = 5 moves x by 5. Sums stay in double and are rounded to float only once,
            // at the end.
            double q[4];
            for (unsigned c = 0; c < 4; ++c)
                q[c] = double(p.x) * m(0, c) + double(p.y) * m(1, c) + double(p.z) * m(2, c) + m(3, c);
            // Only a projective matrix needs the division. A w of 1 would change nothing, and a w
            // of 0 cannot be divided by, so those coordinates stay as they are.
            if (q[3] != 0.0 && q[3] != 1.0)
                for (unsigned c = 0; c < 3; ++c)
                    q[c] /= q[3];
            for (unsigned c = 0; c < 3; ++c)
                tri.f[3 * j + c] = float(q[c]);

            tn[j] = RTI::Vector{NONE, NONE, NONE};
            if (const char* bytes = view.get_normal(index)) {
                float v[3];
                // Copied bytewise because a char pointer promises no float alignment.
                std::memcpy(v, bytes, sizeof v);
                RTI::Vector out;
                float* o = &out.x;
                // Normals go through the transposed inverse, which keeps them perpendicular under
                // uneven scaling. With x scaled by 2, w2o(0, 0) is 0.5 and normal (1, 1, 0)
                // becomes (0.5, 1, 0); the edge (1, -1, 0) becomes (2, -1, 0), and their dot
                // product is still 0. The result is not normalised.
                for (unsigned r = 0; r < 3; ++r)
                    o[r] = float(w2o(r, 0) * v[0] + w2o(r, 1) * v[1] + w2o(r, 2) * v[2]);
                // A zero vector has no direction to shade with, so the corner keeps the marker.
                if (!is_zero(out))
                    tn[j] = out;
            }
            tuv[j] = RTI::V2D{NONE, NONE};
            if (has_space) {
                unsigned got = 0;
                // Looked up per vertex, as a single vertex may lack data. Just the first two
                // components are used, even from a space with three.
                if (const char* bytes = view.get_texture(space, &got, index)) {
                    float v[2];
                    std::memcpy(v, bytes, sizeof v);
                    tuv[j] = RTI::V2D{v[0], v[1]};
                }
            }
        }
        // -1 means no material. With applicable materials the mesh's own number is used, or 0, the
        // first entry, for a mesh that carries no numbers.
        std::int32_t number = -1;
        if (material_numbers && material_numbers->size() > 0)
            number = materials ? std::int32_t((*material_numbers)[t]) : -1;
        else if (materials)
            number = 0;
        // One triangle adds three normals, three texture coordinates and one number, so corner j
        // of triangle k is at 3k + j: corner 2 of triangle 4 is entry 14.
        world.push_back(tri);
        for (unsigned j = 0; j < 3; ++j) {
            normals.push_back(tn[j]);
            uvs.push_back(tuv[j]);
        }
        numbers.push_back(number);
    }
    const std::uint32_t kept = std::uint32_t(world.size());
    if (kept == 0)
        return;
    // A refusal loses the whole mesh, which is then counted as skipped. The other arrays grow only
    // after success, or their indices would no longer match the boundary's triangles.
    if (!tree->append(world.data(), kept, leaf_word)) {
        tree->skipped_triangles += kept;
        return;
    }
    tree->vertex_normals.insert(tree->vertex_normals.end(), normals.begin(), normals.end());
    tree->vertex_uvs.insert(tree->vertex_uvs.end(), uvs.begin(), uvs.end());
    tree->triangle_materials.insert(tree->triangle_materials.end(), numbers.begin(), numbers.end());
}

// Loads every tile of the camera's environment texture, so the first frame does not wait for
// them ray by ray.
void preload_environment(DB::Transaction* transaction, const TRAVERSE::Access_scene& scene)
{
    DB::Access<TRAVERSE::Scene_leaf_camera> camera(scene.get_scene().m_camera, transaction);
    if (!camera.get_ptr() || camera.is_empty_stand_in() || camera->m_camera.m_environment_function == 0)
        return;
    const TRAVERSE::Leaf_func* function =
        scene.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, camera->m_camera.m_environment_function));
    if (!function || !function->m_simplified || !function->m_simplified->texture.is_valid())
        return;
    SCENE::Access_texture texture(function->m_simplified->texture, transaction);
    const IMAGE::Mipmap* mipmap = texture.get_mipmap();
    const IMAGE::Miplevel* level = mipmap && mipmap->get_level_count() > 0 ? mipmap->get_miplevel(0) : nullptr;
    const int width = level ? int(level->get_resolution_x()) : 0;
    const int height = level ? int(level->get_resolution_y()) : 0;
    const int depth = level ? int(level->get_layers()) : 0;
    const IMAGE::Image* image = level ? level->get_image(0) : nullptr;
    // The tile size of layer 0 serves as the step for every layer.
    const int tile_x = image ? image->get_tile_size_x() : 0, tile_y = image ? image->get_tile_size_y() : 0;
    const char* name = mipmap && mipmap->get_filename() ? mipmap->get_filename() : "";
    if (LOG::ILogger* l = log())
        l->progress(SYSTEM::M_RTRT, LOG::ILogger::REND, 1, "preloading environment map \"%s\", resolution %d %d %d",
                    name, width, height, depth);
    // A level without tiles has no step to walk by.
    if (tile_x > 0 && tile_y > 0)
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; y += tile_y)
                for (int x = 0; x < width; x += tile_x) {
                    if (LOG::ILogger* l = log())
                        l->vdebug(SYSTEM::M_RTRT, LOG::ILogger::REND, "preloading tile %d %d %d", x, y, z);
                    // The colour is discarded; the lookup is made only to bring the tile in. One
                    // texel per tile is enough: a width of 1000 with tiles of 256 is read at x =
                    // 0, 256, 512 and 768.
                    qv::math::Color c;
                    texture.lookup_3d(c, SCENE::TEXFILTER_NEAREST, float(x), float(y), float(z), false);
                }
    if (LOG::ILogger* l = log())
        l->vdebug(SYSTEM::M_RTRT, LOG::ILogger::REND, "finished preloading environment map");
}

} // namespace

Bsp_tree_rtrt::Bsp_tree_rtrt() : m_boundary(new RTI::Boundary) {}

// Copies the base part only. The new tree gets its own empty boundary and empty arrays, and has to
// be filled and built again.
Bsp_tree_rtrt::Bsp_tree_rtrt(const Bsp_tree_rtrt& other)
    : SCENE::Scene_element<Bsp_tree_rtrt, SCENE::make_class_id('=', 'R', 't', 'B')>(other),
      m_boundary(new RTI::Boundary), m_built(false)
{
}

Bsp_tree_rtrt::~Bsp_tree_rtrt() = default;

// Reads nothing from the stream, so geometry does not arrive this way and the tree counts as
// unbuilt. The result points just past this object.
SERIAL::Serializable* Bsp_tree_rtrt::deserialize(SERIAL::Deserializer*)
{
    m_built = false;
    return this + 1;
}

// Counts capacities rather than sizes, so memory reserved but not yet filled is included.
size_t Bsp_tree_rtrt::get_size() const
{
    size_t size = sizeof(*this) + vertex_normals.capacity() * sizeof(RTI::Vector) +
                  vertex_uvs.capacity() * sizeof(RTI::V2D) + triangle_materials.capacity() * sizeof(std::int32_t) +
                  (assembly_ids.get_run_count() + leaf_ids.get_run_count()) * 8;
    if (m_boundary)
        size += sizeof(RTI::Boundary) + size_t(m_boundary->triangle_capacity) * sizeof(RTI::Triangle) +
                size_t(m_boundary->node_capacity) * 8 + size_t(m_boundary->ref_capacity) * 4;
    return size;
}

// The boundary goes first because it alone can refuse; on false no ids have been added. The low
// half of leaf_word is the assembly id and the high half the leaf id: 0x0000000700000003 gives
// assembly 3, leaf 7. The caller must then add n triangles' worth of normals, texture coordinates
// and material numbers.
bool Bsp_tree_rtrt::append(const RTI::Triangle* corners, std::uint32_t n, std::uint64_t leaf_word)
{
    if (!m_boundary->AppendCopyOf(corners, n))
        return false;
    assembly_ids.push_back(std::uint32_t(leaf_word), n);
    leaf_ids.push_back(std::uint32_t(leaf_word >> 32), n);
    return true;
}

// To be called once all triangles are appended. False means the kd-tree could not be built.
bool Bsp_tree_rtrt::build()
{
    return m_boundary->MakeBSP();
}

// Fills and builds the given tree, which the caller keeps. A closed transaction or a scene without
// objects and assemblies leaves it untouched.
void build_tree(DB::Transaction* transaction, DB::Tag scene_tag, Bsp_tree_rtrt* tree)
{
    if (!transaction || !transaction->is_open())
        return;
    TRAVERSE::Access_scene scene(scene_tag, transaction);
    const TRAVERSE::Scene& top = scene.get_scene();
    if (scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL) == 0 && top.m_assembly_slots.empty())
        return;

    if (mod_rtrt && mod_rtrt->preload_environment_texture)
        preload_environment(transaction, scene);

    TRAVERSE::Access_leaf_object object(scene);
    // Two passes of advice let the region and tessellation jobs run ahead of the collection.
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it)
        if (object.get_record()->m_static_region_list.is_valid())
            transaction->advise(object.get_record()->m_static_region_list);
    // This pass has to open each region list to learn its tessellation jobs, which is why all the
    // lists were advised in a pass of their own before.
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
        const DB::Tag list_tag = object.get_record()->m_static_region_list;
        if (!list_tag.is_valid())
            continue;
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag), transaction);
        if (!list.get_ptr())
            continue;
        for (std::uint32_t r = 0; r < list->size(); ++r)
            if ((*list)[r].tess_job_tag.is_valid())
                transaction->advise((*list)[r].tess_job_tag);
    }
    // Counts each object visited, including those that contribute no triangles.
    unsigned objects = 0;
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
        ++objects;
        const TRAVERSE::Leaf_object& leaf = *object.get_record();
        const TRAVERSE::Leaf_id id = object.get_id();
        const TRAVERSE::Matrix4d m = object.get_obj2world();
        const TRAVERSE::Matrix4d w2o = object.get_world2obj();
        // Decided once per object; all its regions share this answer, the matrices and the leaf
        // word.
        const bool materials = materials_apply(scene, id, leaf);
        const std::uint64_t word = TRAVERSE::to_word(id);
        if (!leaf.m_static_region_list.is_valid())
            continue;
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(leaf.m_static_region_list),
                                                 transaction);
        if (!list.get_ptr())
            continue;
        for (std::uint32_t r = 0; r < list->size(); ++r) {
            const DB::Tag mesh_tag = (*list)[r].tess_job_tag;
            if (!mesh_tag.is_valid())
                continue;
            DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(mesh_tag), transaction);
            if (!mesh.get_ptr() || mesh.is_empty_stand_in())
                continue;
            add_object(transaction, *mesh.get_ptr(), m, w2o, materials, word, tree);
        }
    }
    const std::uint32_t triangles = tree->get_boundary()->triangle_count;
    if (LOG::ILogger* l = log()) {
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "objects %u", objects);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "begin MakeBoundary: triangles %d", int(triangles));
        if (tree->skipped_triangles)
            l->warning(SYSTEM::M_RTRT, LOG::ILogger::REND, 3, "%llu triangles left out",
                       static_cast<unsigned long long>(tree->skipped_triangles));
    }
    // The transaction may have closed during the collection. The costly build is then skipped and
    // the tree keeps its triangles without a kd-tree.
    if (!transaction->is_open())
        return;
    const auto t0 = std::chrono::steady_clock::now();
    const bool built = tree->build();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const RTI::Boundary& b = *tree->get_boundary();
    if (LOG::ILogger* l = log()) {
        if (!built)
            l->error(SYSTEM::M_RTRT, LOG::ILogger::REND, 4, "the kd-tree of %d triangles does not fit", int(triangles));
        // A triangle crossing a split is referenced from several leaves, so references are
        // averaged, not triangles: 30 references in 12 leaves give 2.5. Without leaves the average
        // is 0 instead of a division by zero.
        const float average = b.leaf_count ? float(b.ref_count) / float(b.leaf_count) : 0.0f;
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "finished building acc. data struc. (%f seconds)", seconds);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    number of face indices = %u", b.ref_count);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    number of all nodes =    %u", b.node_count);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    number of leaf nodes =   %u", b.leaf_count);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    average faces per leaf = %f", double(average));
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    maximum tree depth =     %u", b.max_depth);
        l->vstat(SYSTEM::M_RTRT, LOG::ILogger::REND, "    minimum tree depth =     %u", b.min_depth);
        l->stat(SYSTEM::M_RTRT, LOG::ILogger::REND,
                "%d objects, %d triangles, %d leaves, depth %d..%d, avg size %g, build time %g seconds", int(objects),
                int(triangles), int(b.leaf_count), int(b.min_depth), int(b.max_depth), double(average), seconds);
    }
}

// The base part comes first and the scene tag second; deserialize has to read them in the same
// order.
const SERIAL::Serializable* Bsp_job_rtrt::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(m_scene);
    return this + 1;
}

SERIAL::Serializable* Bsp_job_rtrt::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_scene);
    return this + 1;
}

void Bsp_job_rtrt::dump() const
{
    if (LOG::ILogger* l = log())
        l->info(SYSTEM::M_RTRT, LOG::ILogger::REND, "bsp tree job rtrt for scene with tag %d", int(m_scene.get_uint()));
}

// Returns a new tree, which passes to the caller, even when nothing was collected or the build
// failed. An empty scene therefore yields an empty tree, not null.
DB::Element_base* Bsp_job_rtrt::execute(DB::Transaction* transaction) const
{
    Bsp_tree_rtrt* tree = new Bsp_tree_rtrt;
    build_tree(transaction, m_scene, tree);
    return tree;
}

} // namespace RTRT
} // namespace QV
