/*
 * Presents a traversed scene as assemblies, objects, regions and movable groups, and answers for
 * their flags, placement, bounds and triangles. Views keep a pointer to the scene and find their
 * leaf by index when asked, so the scene must outlive them. Objects share one scene-owned cursor
 * and groups another; a view moves it back to its own leaf before reading, so a record should be
 * used before another view is asked. Regions reach their mesh through the object's region list,
 * both held in scene caches. Boxes, counts and motion data are computed on first use.
 */
#include "raytrace/ral/ral_scene.h"
#include "raytrace/ral/ral_light.h"

#include "scene/traverse/traverse_scene_element.h"

#include <cfloat>
#include <cstring>

namespace QV {
namespace RAL {

using TRAVERSE::Leaf_id;

// The assembly is null for a leaf with no assembly above it, such as an assembly itself or a
// top-level object.
std::uint32_t inherit_flags(std::uint32_t s, std::uint32_t r, const TRAVERSE::Leaf_assembly* assembly,
                            const TRAVERSE::Leaf& leaf)
{
    return TRAVERSE::inherited_flags(s, r, assembly, leaf);
}

// The corners are inverted so that the first point inserted sets both of them, and so that
// is_empty recognises a box nothing was added to.
Bbox3f empty_box()
{
    Bbox3f b;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = FLT_MAX;
        b.max[i] = -FLT_MAX;
    }
    return b;
}

bool is_empty(const Bbox3f& box)
{
    // Written as a negated test so that a NaN bound also counts as empty. A box of a single point
    // has equal corners and is not empty.
    return !(box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2]);
}

Bbox3f transform_box(const Matrix4d& m, const Bbox3f& box)
{
    Bbox3f out = empty_box();
    // Transforming the inverted corners would turn an empty box into a huge real one, so it leaves
    // first.
    if (is_empty(box))
        return out;
    // The bits of c choose the corner: 5 is binary 101 and takes max x, min y and max z. All eight
    // are needed because a rotation can make any of them extreme.
    for (int c = 0; c < 8; ++c) {
        const double p[3] = {(c & 1) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                             (c & 4) ? box.max[2] : box.min[2]};
        double q[4];
        // Points are row vectors, so the translation sits in row 3: a corner at x = 1 moved by 2
        // gives 1 * 1 + 2 = 3.
        for (int j = 0; j < 4; ++j)
            q[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
        // A projective matrix divides by w; an affine one leaves it at 1.
        if (q[3] != 0.0 && q[3] != 1.0)
            for (int j = 0; j < 3; ++j)
                q[j] /= q[3];
        Vector3f v;
        for (int j = 0; j < 3; ++j)
            v[j] = static_cast<float>(q[j]);
        out.insert(v);
    }
    return out;
}

namespace {

Bbox3f to_box(const SCENE::Bbox& b)
{
    Bbox3f out;
    for (int i = 0; i < 3; ++i) {
        out.min[i] = b.min[i];
        out.max[i] = b.max[i];
    }
    return out;
}

// Clamps instead of truncating, since 0x100000000 cut to 32 bits would become 0 and name the first
// leaf.
std::uint32_t to_u32(std::uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

} // namespace

// ---- Scene

Scene::Scene(DB::Transaction* transaction, const Scene_params& params)
    : m_transaction(transaction), m_params(params),
      m_access(new TRAVERSE::Access_scene(params.scene, transaction)),
      m_object_cursor(new TRAVERSE::Access_leaf_object(*m_access)),
      m_group_cursor(new TRAVERSE::Access_movable_group(*m_access)), m_bbox(empty_box()),
      m_region_lists(CACHE_LINES), m_triangle_objects(CACHE_LINES), m_vector_sources(8)
{
    // Copied once at construction; it also serves as the world box of an assembly that has no
    // leaf.
    m_bbox = to_box(m_access->get_scene().m_bbox);
}

Scene::~Scene()
{
    // Meshes first: they were opened after the lists that named them.
    m_vector_sources.clear();
    m_triangle_objects.clear();
    m_region_lists.clear();
}

bool Scene::is_valid() const
{
    return m_access->get_scene_tag().is_valid() && m_access->get_scene().m_valid;
}

std::uint64_t Scene::get_assembly_count() const
{
    return m_access->nr_of_assembly_slots();
}

std::uint64_t Scene::get_object_count(std::uint64_t assembly) const
{
    // NO_INDEX asks for the objects outside any assembly and must pass this range check.
    if (assembly != NO_INDEX && assembly >= get_assembly_count())
        return 0;
    return m_access->nr_of_objects(assembly);
}

Object_const_iterator Scene::end_obj() const
{
    return Object_const_iterator(this, get_object_count(NO_INDEX));
}

std::uint32_t Scene::scene_flag_values() const
{
    return m_access->get_scene().m_options.flag_values;
}

std::uint32_t Scene::scene_flag_override() const
{
    return m_access->get_scene().m_options.flag_override;
}

// The pointer is borrowed from the scene's cache, so callers must not free it. An invalid tag
// gives null without touching the cache.
const GAP::Static_region_list* Scene::region_list(DB::Tag tag) const
{
    if (!tag.is_valid())
        return nullptr;
    return m_region_lists.get(tag, m_transaction).get_ptr();
}

const DB::Access<SCENE::Object_tri>& Scene::triangle_object(DB::Tag tag) const
{
    // A shared empty access lets the function return a reference in every case, so callers need
    // only test get_ptr().
    static const DB::Access<SCENE::Object_tri> none;
    if (!tag.is_valid())
        return none;
    return m_triangle_objects.get(tag, m_transaction);
}

std::uint64_t Scene::get_light_count() const
{
    return m_access->nr_of_lights();
}

Light Scene::get_light(std::uint64_t index) const
{
    return Light(Light_params(m_params.scene, index, m_transaction));
}

Light_const_iterator Scene::light_begin() const
{
    return Light_const_iterator(this, 0);
}

Light_const_iterator Scene::light_end() const
{
    return Light_const_iterator(this, get_light_count());
}

// ---- Assembly

Assembly::Assembly(const Scene* scene, std::uint64_t index)
    : m_scene(scene), m_world_bbox(empty_box())
{
    reassign(index);
}

// Forgets the cached world box along with the old index; the leaf is not looked up until something
// asks for it.
void Assembly::reassign(std::uint64_t index)
{
    unassign();
    m_index = index;
    m_world_bbox_valid = false;
}

// An index past the assemblies gives null, and the methods below turn that into their own
// fallback: no flags, or the scene's box.
const TRAVERSE::Leaf_assembly* Assembly::get_leaf() const
{
    if (m_index >= m_scene->get_assembly_count())
        return nullptr;
    return m_scene->get_scene_access().lookup_assembly(m_index);
}

std::uint32_t Assembly::get_flags() const
{
    const TRAVERSE::Leaf_assembly* leaf = get_leaf();
    if (!leaf)
        return 0;
    return inherit_flags(m_scene->scene_flag_values(), m_scene->scene_flag_override(), nullptr, *leaf);
}

Object_const_iterator Assembly::begin_obj() const
{
    return Object_const_iterator(m_scene, this, 0);
}

Object_const_iterator Assembly::end_obj() const
{
    return Object_const_iterator(m_scene, this, m_scene->get_object_count(m_index));
}

const Bbox3f& Assembly::get_world_bbox() const
{
    if (!m_world_bbox_valid) {
        const TRAVERSE::Leaf_assembly* leaf = get_leaf();
        // The leaf's box is in the assembly's own space, so it goes through the placement; the
        // result is larger than the tightest box when rotated.
        m_world_bbox = leaf ? transform_box(leaf->m_obj2world, to_box(leaf->m_bbox)) : m_scene->get_bbox();
        m_world_bbox_valid = true;
    }
    return m_world_bbox;
}

// ---- Object

Object::Object(const Scene* scene, const Assembly* assembly)
    : m_scene(scene), m_assembly(assembly), m_world_bbox(empty_box())
{
}

Object::Object(const Scene* scene, std::uint64_t index) : Object(scene, nullptr, index) {}

Object::Object(const Scene* scene, const Assembly* assembly, std::uint64_t index)
    : Object(scene, assembly)
{
    reassign(index);
}

// Copies the identity but not the cached box or region count, then reads the leaf again, which may
// move the shared cursor.
Object::Object(const Object& other)
    : m_scene(other.m_scene), m_assembly(other.m_assembly), m_index(other.m_index),
      m_movable(other.m_movable), m_world_bbox(empty_box())
{
    reassign(m_index);
}

// Both indices are clamped to 32 bits, and TOP_LEVEL stands in when there is no assembly.
TRAVERSE::Leaf_id Object::get_leaf_id() const
{
    return Leaf_id(m_assembly ? to_u32(m_assembly->get_index()) : Leaf_id::TOP_LEVEL, to_u32(m_index));
}

// Gives null for an unassigned view or an index out of range, tested before the cursor is touched
// so that a bad index never moves it. The other methods rely on this null rather than checking
// indices themselves.
const TRAVERSE::Leaf_object* Object::get_leaf() const
{
    if (m_index == NO_INDEX)
        return nullptr;
    if (m_assembly && m_assembly->get_index() >= m_scene->get_assembly_count())
        return nullptr;
    if (m_index >= m_scene->get_object_count(m_assembly ? m_assembly->get_index() : NO_INDEX))
        return nullptr;
    TRAVERSE::Access_leaf_object& cursor = m_scene->object_cursor();
    const Leaf_id id = get_leaf_id();
    // Another view may have moved the shared cursor: put it back rather than read a stranger.
    if (cursor.get_id().m_assembly != id.m_assembly || cursor.get_id().m_index != id.m_index ||
        !cursor.get_record())
        cursor.set(id);
    return cursor.get_record();
}

// The index is stored before the leaf is looked up, because the lookup reads it. Cached values are
// marked stale so that they are computed again for the new object.
void Object::reassign(std::uint64_t index)
{
    unassign();
    m_index = index;
    if (!get_leaf())
        return;
    // Both bits are compared at once so that a disabled object is never movable, whatever its
    // movable bit says.
    m_movable = (get_flags() & (FLAG_DISABLE | FLAG_MOVABLE)) == FLAG_MOVABLE;
    m_region_count_valid = false;
    m_world_bbox_valid = false;
}

std::uint32_t Object::get_flags() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf();
    if (!leaf)
        return 0;
    const TRAVERSE::Leaf_assembly* assembly = m_assembly ? m_assembly->get_leaf() : nullptr;
    return inherit_flags(m_scene->scene_flag_values(), m_scene->scene_flag_override(), assembly, *leaf);
}

// Needs the visible bit set and the disable bit clear after inheritance, so disabling an assembly
// or the scene can hide an object through the inherited flags.
bool Object::is_visible() const
{
    return (get_flags() & (FLAG_DISABLE | FLAG_VISIBLE)) == FLAG_VISIBLE;
}

// On false the output is left untouched, so callers must test the result before using the matrix.
// A zero in the last diagonal element is taken as no placement.
bool Object::get_obj2world(Matrix4d* out) const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf();
    if (!leaf || leaf->m_obj2world(3, 3) == 0.0)
        return false;
    *out = leaf->m_obj2world;
    return true;
}

// Tries the animated mesh's own box, then the scene element, then the union of the region boxes. A
// source that fails leaves the box empty, which is what sends the search on to the regions. If
// they add nothing, the empty box is cached as the answer.
const Bbox3f& Object::get_world_bbox() const
{
    if (!m_world_bbox_valid) {
        Bbox3f box = empty_box();
        const TRAVERSE::Leaf_object* leaf = get_leaf();
        Matrix4d m;
        const bool placed = get_obj2world(&m);
        if (leaf && placed && leaf->m_animated_mesh) {
            // An animated mesh's leaf carries its own object-space box.
            box = transform_box(m, to_box(leaf->m_bbox));
        } else if (leaf && placed) {
            const DB::Access<SCENE::Object> object(DB::Typed_tag<SCENE::Object>(leaf->m_tag),
                                                   m_scene->get_transaction());
            if (object.get_ptr())
                box = to_box(object->get_transformed_bbox(m, m_scene->get_transaction()));
        }
        // Without an object element to ask, what will be traced of the object bounds it.
        if (is_empty(box))
            for (Region_const_iterator r = begin_reg(), e = end_reg(); r != e; ++r)
                box.insert(r->get_world_bbox());
        m_world_bbox = box;
        m_world_bbox_valid = true;
    }
    return m_world_bbox;
}

// Null when the leaf is missing or has no valid list tag; the region count then becomes 0, so
// loops over the regions end at once.
const GAP::Static_region_list* Object::get_region_list() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf();
    return leaf ? m_scene->region_list(leaf->m_static_region_list) : nullptr;
}

void Object::compute_region_count() const
{
    const GAP::Static_region_list* list = get_region_list();
    m_region_count = list ? list->size() : 0;
    m_region_count_valid = true;
}

std::uint64_t Object::get_region_count() const
{
    if (!m_region_count_valid)
        compute_region_count();
    return m_region_count;
}

Region_const_iterator Object::begin_reg() const
{
    return Region_const_iterator(m_scene, this, 0);
}

// Fixes the count when called, so loops here take the end once and compare against it.
Region_const_iterator Object::end_reg() const
{
    return Region_const_iterator(m_scene, this, get_region_count());
}

// Regions with an estimate are counted without opening their meshes. The sum is 64-bit because
// each region's count can fill 32 bits.
std::uint64_t Object::get_tri_count_approx() const
{
    std::uint64_t n = 0;
    for (Region_const_iterator r = begin_reg(), e = end_reg(); r != e; ++r)
        n += r->get_tri_count_approx();
    return n;
}

// The exact count asks for each region's mesh, so it can cost far more than the estimate; a region
// without a mesh adds 0.
std::uint64_t Object::get_tri_count() const
{
    std::uint64_t n = 0;
    for (Region_const_iterator r = begin_reg(), e = end_reg(); r != e; ++r)
        n += r->get_tri_count();
    return n;
}

// ---- Region

Region::Region(const Scene* scene, const Object* object)
    : m_scene(scene), m_object(object), m_object_bbox(empty_box()), m_world_bbox(empty_box())
{
}

Region::Region(const Scene* scene, const Object* object, std::uint64_t index) : Region(scene, object)
{
    reassign(index);
}

// Only the scene, object and index are taken over; boxes and motion data are looked up again when
// needed.
Region::Region(const Region& other) : Region(other.m_scene, other.m_object)
{
    reassign(other.m_index);
}

void Region::reassign(std::uint64_t index)
{
    unassign();
    m_index = index;
    // Motion belongs to the object: its inherited flags decide for all its regions, and a disabled
    // object has none.
    m_motion = (m_object->get_flags() & (FLAG_DISABLE | FLAG_MOTION)) == FLAG_MOTION;
    m_boxes_valid = false;
    // The attribute pointer comes from this view, so the two must be dropped together.
    m_motion_view.reset();
    m_motion_data = nullptr;
    m_motion_looked = false;
}

// Looks up the mesh's motion samples once and remembers the outcome, including failure, so that a
// mesh without motion is not searched for each triangle.
const ATTR::Attribute* Region::motion_attribute() const
{
    if (m_motion_looked)
        return m_motion_data;
    // Set before the lookup so that the early return for a missing mesh is remembered too.
    m_motion_looked = true;
    const DB::Access<SCENE::Object_tri>& mesh = access_tess();
    if (!mesh.get_ptr())
        return nullptr;
    // Kept as a member because the attribute taken from it is used long after this call.
    m_motion_view = std::make_unique<SCENE::Access_object<SCENE::Object_tri>>(
        mesh, m_scene->get_transaction());
    // An attribute is accepted only if one entry can hold every step at 12 bytes each: two steps
    // need 24. This check is what keeps the reads in get_triangle_at_step inside an entry.
    const ATTR::Attribute* a = m_motion_view->get_attribute(SCENE::ATTR_OBJ_MOTION, true, true);
    // Each vertex's entry must hold its samples as float triples.
    if (a && a->get_arraysize() > 0 && a->get_listsize() > 0 && a->get_values(0) &&
        a->get_type().sizeof_all() >= std::size_t(a->get_arraysize()) * 12)
        m_motion_data = a;
    return m_motion_data;
}

std::uint32_t Region::get_motion_steps() const
{
    const ATTR::Attribute* a = motion_attribute();
    return a ? a->get_arraysize() : 0u;
}

// Step 0 is the mesh's own triangle and steps 1 to get_motion_steps() come from the motion
// samples, which are used as positions and not added to the base. With no motion data, or a step
// past the last, the base triangle is returned instead.
bool Region::get_triangle_at_step(std::uint64_t triangle, std::uint64_t step,
                                  Vector3f out[3]) const
{
    const ATTR::Attribute* a = step == 0 ? nullptr : motion_attribute();
    if (!a || step > a->get_arraysize())
        return get_triangle(triangle, out);
    // The output is zeroed first and filled only once all three corners are read, so a failure
    // never leaves a partly filled triangle.
    for (int k = 0; k < 3; ++k)
        out[k] = Vector3f();
    const SCENE::Object_tri* mesh = access_tess().get_ptr();
    if (!mesh || triangle >= mesh->get_tri_count())
        return false;
    const std::vector<std::uint32_t>& corners = mesh->get_corners();
    Vector3f v[3];
    for (int k = 0; k < 3; ++k) {
        // Corners lie flat, three to a triangle: corner 1 of triangle 4 is entry 3 * 4 + 1 = 13.
        const char* entry = a->get_values(corners[3 * triangle + k]);
        if (!entry)
            return false;
        float p[3];
        // Copied bytewise because the entry is a char pointer with no promised float alignment.
        // Step 1 starts at byte 0 and step 2 at byte 12.
        std::memcpy(p, entry + (step - 1) * 12, sizeof p);
        v[k] = Vector3f{p[0], p[1], p[2]};
    }
    for (int k = 0; k < 3; ++k)
        out[k] = v[k];
    return true;
}

// Points into the list held by the scene's cache; null when the object has no list or the index is
// past its end.
const GAP::Static_region* Region::access_region() const
{
    const GAP::Static_region_list* list = m_object->get_region_list();
    if (!list || m_index >= list->size())
        return nullptr;
    return &(*list)[static_cast<std::uint32_t>(m_index)];
}

const DB::Access<SCENE::Object_tri>& Region::access_tess() const
{
    const GAP::Static_region* region = access_region();
    // A missing region passes a default tag, so the methods below see a null mesh instead of
    // needing a check of their own.
    return m_scene->triangle_object(region ? region->tess_job_tag : DB::Tag());
}

std::uint32_t Region::get_tri_count() const
{
    const SCENE::Object_tri* mesh = access_tess().get_ptr();
    return mesh ? mesh->get_tri_count() : 0;
}

std::uint32_t Region::get_tri_count_approx() const
{
    const GAP::Static_region* region = access_region();
    if (!region)
        return 0;
    // This value marks a region without an estimate, and only then is the mesh opened for the
    // exact count.
    if (region->triangle_estimate != 0xFFFFFFFFu)
        return region->triangle_estimate;
    return get_tri_count();
}

// Both boxes are filled together since the world box is derived from the object box. An object
// without a placement uses its object-space box as the world box.
void Region::compute_bboxes() const
{
    const GAP::Static_region* region = access_region();
    m_object_bbox = region ? region->bbox : empty_box();
    Matrix4d m;
    m_world_bbox = m_object->get_obj2world(&m) ? transform_box(m, m_object_bbox) : m_object_bbox;
    m_boxes_valid = true;
}

const Bbox3f& Region::get_object_bbox() const
{
    if (!m_boxes_valid)
        compute_bboxes();
    return m_object_bbox;
}

const Bbox3f& Region::get_world_bbox() const
{
    if (!m_boxes_valid)
        compute_bboxes();
    return m_world_bbox;
}

// Returns false with zeroed corners if the mesh, the triangle, the borrowed vectors or a corner
// index is missing or out of range.
bool Region::get_triangle(std::uint64_t triangle, Vector3f out[3]) const
{
    for (int k = 0; k < 3; ++k)
        out[k] = Vector3f();
    const SCENE::Object_tri* mesh = access_tess().get_ptr();
    if (!mesh || triangle >= mesh->get_tri_count())
        return false;
    const std::vector<SCENE::Vector3>* vectors = &mesh->get_vectors();
    // A mesh may hold corners only and take its vectors from another object; its own vectors win
    // when it has them.
    if (vectors->empty() && mesh->get_vector_source().is_valid()) {
        const SCENE::Object* source =
            m_scene->m_vector_sources.get(mesh->get_vector_source(), m_scene->get_transaction()).get_ptr();
        if (!source)
            return false;
        vectors = &source->get_vectors();
    }
    const std::vector<std::uint32_t>& corners = mesh->get_corners();
    Vector3f v[3];
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t c = corners[3 * triangle + k];
        // Corner indices may refer to another object's vectors, so each is checked against the
        // array actually used.
        if (c >= vectors->size())
            return false;
        for (int a = 0; a < 3; ++a)
            v[k][a] = (*vectors)[c][a];
    }
    // Written only after all three corners passed, so the zeros from the start stand on every
    // failure.
    for (int k = 0; k < 3; ++k)
        out[k] = v[k];
    return true;
}

// ---- Group

Group::Group(const Scene* scene, const Object_id& id) : m_scene(scene), m_id(id)
{
    // Moves the shared group cursor at once; get_leaf moves it back later if another group has
    // taken it.
    m_scene->group_cursor().set(Leaf_id(id.subassembly_index, id.leaf_index));
}

const TRAVERSE::Movable_group* Group::get_leaf() const
{
    TRAVERSE::Access_movable_group& cursor = m_scene->group_cursor();
    if (cursor.get_id().m_assembly != m_id.subassembly_index || cursor.get_id().m_index != m_id.leaf_index)
        cursor.set(Leaf_id(m_id.subassembly_index, m_id.leaf_index));
    return cursor.get_record();
}

// Copies the matrix on first use, so later calls do not depend on the cursor. Without a leaf the
// matrix keeps its initial value, and that too is cached.
const Matrix4d& Group::get_obj2world() const
{
    if (!m_obj2world_cached) {
        if (const TRAVERSE::Movable_group* leaf = get_leaf())
            m_obj2world = leaf->m_obj2world;
        m_obj2world_cached = true;
    }
    return m_obj2world;
}

const Matrix4d& Group::get_world2obj() const
{
    if (!m_world2obj_cached) {
        // The inverse is asked of the scene access, which needs the subassembly index besides the
        // record. It has its own flag, so either matrix can be fetched without the other.
        if (const TRAVERSE::Movable_group* leaf = get_leaf())
            m_world2obj = m_scene->get_scene_access().get_world2obj(*leaf, m_id.subassembly_index);
        m_world2obj_cached = true;
    }
    return m_world2obj;
}

// ---- iterators

Object_const_iterator::Object_const_iterator(const Scene* scene, std::uint64_t index)
    : Object_const_iterator(scene, nullptr, index)
{
}

// The object is built without an index, so making an end iterator reads no leaf.
Object_const_iterator::Object_const_iterator(const Scene* scene, const Assembly* assembly,
                                             std::uint64_t index)
    : m_scene(scene), m_assembly(assembly), m_index(index), m_object(scene, assembly)
{
}

Object_const_iterator::Object_const_iterator(const Object_const_iterator& other)
    : m_scene(other.m_scene), m_assembly(other.m_assembly), m_index(other.m_index),
      m_object(other.m_object)
{
}

// The object is assigned only here, so stepping over objects costs nothing until one is looked at.
// The reference is to the iterator's own object and shows another one after the next step and
// dereference.
const Object& Object_const_iterator::operator*() const
{
    if (m_object.get_index() != m_index)
        m_object.reassign(m_index);
    else
        m_object.get_leaf(); // puts the shared cursor back on this object
    return m_object;
}

Region_const_iterator::Region_const_iterator(const Scene* scene, const Object* object, std::uint64_t index)
    : m_scene(scene), m_object(object), m_index(index), m_region(scene, object)
{
}

Region_const_iterator::Region_const_iterator(const Region_const_iterator& other)
    : m_scene(other.m_scene), m_object(other.m_object), m_index(other.m_index),
      m_region(other.m_region)
{
}

// Reassigns on every dereference, which discards cached boxes and motion data. Take the reference
// once when asking a region several things; it stays tied to this iterator.
const Region& Region_const_iterator::operator*() const
{
    m_region.reassign(m_index);
    return m_region;
}

} // namespace RAL
} // namespace QV
