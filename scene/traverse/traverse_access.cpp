/*
 * Reads a scene at most two levels deep. The assembly word of a Leaf_id goes through scene_of() to
 * the top-level scene or to the scene behind a live sub-assembly slot, and the index is checked
 * against that scene's table before PAGER::get fetches the record through the page cache for its
 * kind. Accessors, the iterator and the flag lines build on these lookups. Transforms, functions
 * and paths combine the object's record with its sub-assembly's leaf, which sits in the top-level
 * scene. A failed lookup gives null, which the iterator takes as its end.
 */
#include "scene/traverse/traverse_access.h"

#include "base/attr/attribute.h"
#include "scene/traverse/traverse_inherit.h"
#include "scene/traverse/traverse_inheritance.h"

namespace QV {
namespace TRAVERSE {

namespace {

const std::uint32_t DISABLE = 1u;

// One shared constant scene, built on first use, lets get_scene() return a reference even when the
// tag opens nothing, so its callers need no null test.
const Scene& empty_scene()
{
    static const Scene scene;
    return scene;
}

} // namespace

std::uint32_t inherited_flags(std::uint32_t s, std::uint32_t m, const Leaf_assembly* assembly,
                              const Leaf& object)
{
    const std::uint32_t of = object.m_flags;
    const std::uint32_t om = object.m_flags_present;
    if (!assembly) {
        // Disable is tested before any override mask, so no override can lift it, and the other
        // flags are dropped from the result.
        if ((s | of) & DISABLE)
            return DISABLE;
        // A bit comes from the object where the object has it present and m does not override it,
        // otherwise from s. With s=6, m=2, of=8, om=10, bit 2 stays on through the override, bit 4
        // is inherited and bit 8 is added, giving 14.
        return (s & (~om | m)) | (of & ~m);
    }
    const std::uint32_t af = assembly->m_flags;
    const std::uint32_t am = assembly->m_flags_present;
    const std::uint32_t ao = assembly->m_override_flags;
    if ((s | af | of) & DISABLE)
        return DISABLE;
    const std::uint32_t c = (s & (~am | m)) | (af & ~m);
    // The sub-assembly's overrides bind the object as well as the options' do. With s=6, m=2,
    // af=0, am=4, ao=4 the sub-assembly clears bit 4, so c=2; p=6 then keeps an object with of=4,
    // om=4 from setting it again, and the result is 2.
    const std::uint32_t p = m | ao;
    return (c & (~om | p)) | (of & ~p);
}

// ---- Access_scene_impl

Access_scene_impl::Access_scene_impl(DB::Tag scene, DB::Transaction* transaction)
    : m_transaction(transaction), m_scene(scene, transaction),
      m_scene_cache(new DB::Access_cache<DB::Access<Scene>>(transaction, 8)),
      m_object_pages(transaction), m_light_pages(transaction), m_assembly_pages(transaction),
      m_assembly_lookup_pages(transaction), m_movable_group_pages(transaction),
      m_function_pages(transaction)
{
    // The transaction may be null here, and the message needs its id.
    if (LOG::mod_log && transaction)
        LOG::mod_log->vdebug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                             "create scene access in transaction %u",
                             transaction->get_id().get_uint());
}

void Access_scene_impl::set(DB::Tag scene, DB::Transaction* transaction)
{
    m_transaction = transaction;
    m_scene.set(scene, transaction);
    // Lines are keyed by Leaf_id alone, not by scene, so a line left over from the old scene would
    // answer for the same id in the new one.
    clear_flag_lines();
    m_scene_cache.reset(new DB::Access_cache<DB::Access<Scene>>(transaction, 8));
    m_object_pages.rebind(transaction);
    m_light_pages.rebind(transaction);
    m_assembly_pages.rebind(transaction);
    m_assembly_lookup_pages.rebind(transaction);
    m_movable_group_pages.rebind(transaction);
    m_function_pages.rebind(transaction);
}

void Access_scene_impl::clear_flag_lines()
{
    for (Cache_line& line : m_flag_cache)
        line = Cache_line();
}

const Scene& Access_scene_impl::get_scene() const
{
    const Scene* scene = m_scene.get_ptr();
    return scene ? *scene : empty_scene();
}

std::uint64_t Access_scene_impl::nr_of_assembly_slots() const
{
    return get_scene().m_assemblies.m_count;
}

const Leaf_assembly* Access_scene_impl::lookup_assembly(std::uint64_t index) const
{
    const Assembly_set& set = get_scene().m_assemblies;
    // No range check stands before the page read, so this relies on is_free() being true for an
    // index past the slots as well.
    if (set.is_free(index))
        return nullptr;
    // Internal lookups use a page cache apart from the one behind Access_leaf_assembly, so
    // composing a transform or flags cannot evict the page of a sub-assembly record that a
    // caller's accessor stands on.
    return &PAGER::get(set, m_assembly_lookup_pages, index);
}

const Scene* Access_scene_impl::scene_of(std::uint32_t assembly_index) const
{
    if (assembly_index == Leaf_id::TOP_LEVEL)
        return &get_scene();
    // The index is looked up in the top-level set only, so sub-assemblies nested inside a
    // sub-assembly's own scene are not reached.
    const Leaf_assembly* assembly = lookup_assembly(assembly_index);
    if (!assembly || !assembly->m_scene.is_valid())
        return nullptr;
    return m_scene_cache->lookup(assembly->m_scene).get_ptr();
}

const Leaf_object* Access_scene_impl::get_object(const Leaf_id& id) const
{
    const Scene* scene = scene_of(id.m_assembly);
    if (!scene || id.m_index >= scene->m_objects.m_count)
        return nullptr;
    return &PAGER::get(scene->m_objects, m_object_pages, id.m_index);
}

const Leaf_light* Access_scene_impl::get_light(const Leaf_id& id) const
{
    const Scene* scene = scene_of(id.m_assembly);
    if (!scene || id.m_index >= scene->m_lights.m_count)
        return nullptr;
    return &PAGER::get(scene->m_lights, m_light_pages, id.m_index);
}

const Leaf_func* Access_scene_impl::function_ptr(const Leaf_id& id) const
{
    // Index 0 means no function, the same convention get_function_i() uses when a material lookup
    // yields 0.
    if (id.m_index == 0 || id.m_index == Leaf_id::NO_LEAF)
        return nullptr;
    const Scene* scene = scene_of(id.m_assembly);
    if (!scene || id.m_index >= scene->m_functions.m_count)
        return nullptr;
    const Leaf_func& leaf = PAGER::get(scene->m_functions, m_function_pages, id.m_index);
    return leaf.m_function.is_valid() ? &leaf : nullptr;
}

std::uint64_t Access_scene_impl::nr_of_lights() const
{
    return get_scene().m_lights.m_count;
}

const Movable_group* Access_scene_impl::get_movable_group(const Leaf_id& id) const
{
    const Scene* scene = scene_of(id.m_assembly);
    if (!scene || id.m_index >= scene->m_movable_groups.m_count)
        return nullptr;
    return &PAGER::get(scene->m_movable_groups, m_movable_group_pages, id.m_index);
}

std::uint64_t Access_scene_impl::nr_of_objects(std::uint64_t assembly_index) const
{
    // ~0ULL is no index; only the 32-bit all-ones word names the top level.
    if (assembly_index > Leaf_id::TOP_LEVEL)
        return 0;
    const Scene* scene = scene_of(static_cast<std::uint32_t>(assembly_index));
    return scene ? scene->m_objects.m_count : 0;
}

std::uint64_t Access_scene_impl::nr_of_movable_groups(std::uint64_t assembly_index) const
{
    // Without this test the cast below would cut ~0ULL down to 32 one bits and count the top
    // level's groups.
    if (assembly_index > Leaf_id::TOP_LEVEL)
        return 0;
    const Scene* scene = scene_of(static_cast<std::uint32_t>(assembly_index));
    return scene ? scene->m_movable_groups.m_count : 0;
}

Matrix4d Access_scene_impl::get_obj2world(const Leaf& leaf, std::uint64_t assembly_index) const
{
    if (is_top_level(assembly_index))
        return leaf.m_obj2world;
    const Leaf_assembly* assembly = lookup_assembly(assembly_index);
    // The leaf's matrix comes first and the sub-assembly's second. When the index names no live
    // sub-assembly, the leaf's own transform is returned uncomposed.
    return assembly ? multiply(leaf.m_obj2world, assembly->m_obj2world) : leaf.m_obj2world;
}

Matrix4d Access_scene_impl::get_world2obj(const Leaf& leaf, std::uint64_t assembly_index) const
{
    if (is_top_level(assembly_index))
        return leaf.m_world2obj;
    const Leaf_assembly* assembly = lookup_assembly(assembly_index);
    // The inverse of a product reverses its factors, so the order is the opposite of the one in
    // get_obj2world(); the two must be changed together.
    return assembly ? multiply(assembly->m_world2obj, leaf.m_world2obj) : leaf.m_world2obj;
}

const Leaf_assembly* Leaf_assembly_traits::find(const Access_scene_impl& scene, const Leaf_id& id)
{
    const std::uint64_t slots = scene.nr_of_assembly_slots();
    // Only m_index picks the record. The assembly word merely has to be the top level or lie
    // within the slots, and it is not tested for being a freed slot.
    if ((id.m_assembly != Leaf_id::TOP_LEVEL && id.m_assembly >= slots) || id.m_index >= slots)
        return nullptr;
    const Assembly_set& set = scene.get_scene().m_assemblies;
    if (set.is_free(id.m_index))
        return nullptr;
    return &PAGER::get(set, scene.m_assembly_pages, id.m_index);
}

// ---- Access_leaf_object

Matrix4d Access_leaf_object::get_obj2world() const
{
    return m_scene_access->get_obj2world(*m_record, m_id.m_assembly);
}

Matrix4d Access_leaf_object::get_world2obj() const
{
    return m_scene_access->get_world2obj(*m_record, m_id.m_assembly);
}

std::uint64_t Access_leaf_object::get_function_i(unsigned int type, std::uint32_t slot) const
{
    const std::uint64_t none = ~std::uint64_t(0);
    if (!m_record)
        return none;
    const Leaf_material* material = &m_record->m_materials;
    std::uint32_t scene = m_id.m_assembly;
    if (m_id.m_assembly != Leaf_id::TOP_LEVEL) {
        const Leaf_assembly* assembly = m_scene_access->lookup_assembly(m_id.m_assembly);
        // The sub-assembly's materials replace the object's when propagation is on, or when the
        // object has none of its own.
        if (assembly && (assembly->m_material_propagation != 0 ||
                         m_record->m_materials.m_material_count == 0)) {
            material = &assembly->m_materials;
            // The sub-assembly leaf belongs to the top-level scene, so its function indexes count
            // in that scene's table. Function 12 found this way gives the word 0x0000000CFFFFFFFF,
            // which function_ptr() resolves at the top level once from_word() has split it.
            scene = Leaf_id::TOP_LEVEL;
        }
    }
    const std::uint32_t f = material->lookup(type, slot);
    return f == 0 ? none : to_word(Leaf_id(scene, f));
}

void Access_leaf_object::get_dag_path(std::vector<DB::Tag>* path) const
{
    if (!m_record)
        return;
    DB::Transaction* transaction = m_scene_access->get_transaction();
    std::uint32_t node = m_record->m_inheritance_node;
    if (m_id.m_assembly != Leaf_id::TOP_LEVEL) {
        const Scene* scene = m_scene_access->scene_of(m_id.m_assembly);
        const Leaf_assembly* assembly = m_scene_access->lookup_assembly(m_id.m_assembly);
        if (scene) {
            DB::Access<Inheritance_data> data(scene->m_inheritance, transaction);
            if (data.get_ptr() && node < data->m_tree.m_nodes.size())
                data->m_tree.get_up_path(node, path);
        }
        if (!assembly)
            return;
        // Node numbers hold only within one tree. The first part of the path ran in the
        // sub-assembly's scene, and from here it goes on from the sub-assembly's node in the
        // top-level tree.
        node = assembly->m_inheritance_node;
    }
    DB::Access<Inheritance_data> data(m_scene_access->get_scene().m_inheritance, transaction);
    if (data.get_ptr() && node < data->m_tree.m_nodes.size())
        data->m_tree.get_up_path(node, path);
}

void Access_leaf_object::get_materials_and_attributes(std::vector<DB::Tag>* materials,
                                                      ATTR::Attribute_set* attributes) const
{
    if (!m_record)
        return;
    const Scene* scene = m_scene_access->scene_of(m_id.m_assembly);
    if (!scene)
        return;
    DB::Transaction* transaction = m_scene_access->get_transaction();
    DB::Access<Inheritance_data> data(scene->m_inheritance, transaction);
    if (!data.get_ptr())
        return;
    const Inheritance_tree& tree = data->m_tree;
    const std::uint32_t node = m_record->m_inheritance_node;
    // is_live() has to come first, as it guards the indexing after it. Both output containers are
    // still untouched at this point.
    if (!tree.is_live(node) || tree.m_nodes[node].child == NO_NODE)
        return;
    const std::uint32_t first = tree.m_nodes[node].child;
    Leaf_inh state(nullptr, true);
    get_inherited_data(transaction, tree, first, &state);
    // The object's flags and parameters, without object-attribute classes and "material".
    const unsigned int OBJECT_ATTRIBUTE_CLASS = 0x5F414F62u; // '_AOb'
    for (const auto& entry : state.m_attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || entry.first == ATTR_MATERIAL ||
            attribute->is_type_of(OBJECT_ATTRIBUTE_CLASS))
            continue;
        // The state is local and ends with this call, so the caller's set receives copies.
        attributes->attach(ATTR::Attribute_ptr(attribute->copy()));
    }
    // Bounds the walk should the sibling links form a ring: with 3 nodes at most 4 tags are
    // appended. The next target is followed only where has_sibling() holds.
    std::size_t steps = 0;
    for (std::uint32_t child = first; child != NO_NODE && tree.m_nodes[child].tag != 0 &&
                                      steps++ <= tree.m_nodes.size();) {
        materials->push_back(DB::Tag(tree.m_nodes[child].tag));
        if (!tree.m_nodes[child].has_sibling())
            break;
        child = tree.m_nodes[child].next_target();
    }
}

// ---- Leaf_iterator

template <class Accessor, int VARIANT>
void Leaf_iterator<Accessor, VARIANT>::begin()
{
    m_accessor->set(Leaf_id(Leaf_id::TOP_LEVEL, 0));
    if (!m_accessor->get_record())
        ++*this;
}

template <class Accessor, int VARIANT>
Leaf_iterator<Accessor, VARIANT>& Leaf_iterator<Accessor, VARIANT>::operator++()
{
    const Access_scene_impl& scene = m_accessor->get_scene_access();
    const Leaf_id at = m_accessor->get_id();
    // The sum is taken in 64 bits because an index of 32 one bits would wrap to 0 and restart the
    // scene.
    if (std::uint64_t(at.m_index) + 1 < scene.nr_of_objects(at.m_assembly)) {
        m_accessor->set(Leaf_id(at.m_assembly, at.m_index + 1));
        return *this;
    }
    const std::uint64_t slots = scene.nr_of_assembly_slots();
    const std::uint32_t options_flags = scene.get_scene().m_options.flag_values;
    // With two top-level objects, slot 0 freed and three objects in slot 1, the walk visits
    // (top,0), (top,1), (1,0), (1,1), (1,2) and ends at (2,0).
    std::uint64_t next = at.m_assembly == Leaf_id::TOP_LEVEL ? 0 : std::uint64_t(at.m_assembly) + 1;
    for (; next < slots; ++next) {
        const Leaf_assembly* assembly = scene.lookup_assembly(next);
        if (!assembly)
            continue; // a freed slot
        // A disable in the options rules out every sub-assembly here, but top-level objects are
        // still visited. No object's own flags are tested, so callers that care ask
        // get_object_flag().
        if (VARIANT == 0 && ((assembly->m_flags | options_flags) & DISABLE))
            continue;
        // Stopping on an empty sub-assembly would leave a null record, which at_end() takes for
        // the end, and later sub-assemblies would be lost.
        if (scene.nr_of_objects(next) == 0)
            continue;
        break;
    }
    // Advancing again from the end lands on the same id, since that slot has no objects and the
    // search starts past the slots.
    if (next >= slots) {
        // The end: (slots, 0) without a record.
        m_accessor->set(Leaf_id(static_cast<std::uint32_t>(slots), 0));
        return *this;
    }
    m_accessor->set(Leaf_id(static_cast<std::uint32_t>(next), 0));
    return *this;
}

// The member definitions are in this source file, so other sources can link only against the
// variants instantiated here.
template class Leaf_iterator<Access_leaf_object, 0>;
template class Leaf_iterator<Access_leaf_object, 1>;

// ---- Access_scene

Access_scene::Access_scene(DB::Tag scene, DB::Transaction* transaction)
    : Access_scene_impl(scene, transaction), m_leaf_object(*this), m_leaf_light(*this),
      m_leaf_assembly(*this), m_movable_group(*this)
{
}

// Opens the scene anew instead of sharing caches; accessor positions and flag lines are not
// carried over.
Access_scene::Access_scene(const Access_scene& other)
    : Access_scene(other.get_scene_tag(), other.get_transaction())
{
}

Access_scene& Access_scene::operator=(const Access_scene& other)
{
    if (&other == this)
        return *this;
    set(other.get_scene_tag(), other.get_transaction());
    // set() empties the page caches but does not touch the accessors, whose records would still
    // point into the old pages.
    reset_accessors();
    return *this;
}

void Access_scene::reset_accessors()
{
    m_leaf_object = Access_leaf_object(*this);
    m_leaf_light = Access_leaf_light(*this);
    m_leaf_assembly = Access_leaf_assembly(*this);
    m_movable_group = Access_movable_group(*this);
}

const Access_leaf_object& Access_scene::get_leaf_object(const Leaf_id& id) const
{
    // The returned reference is to one shared member, so the next call moves it to another leaf.
    // Code that needs two leaves at once keeps accessors of its own.
    m_leaf_object.set(id);
    return m_leaf_object;
}

const Access_leaf_light& Access_scene::get_leaf_light(const Leaf_id& id) const
{
    return get_leaf_light(id.m_index);
}

const Access_leaf_light& Access_scene::get_leaf_light(std::uint32_t index) const
{
    m_leaf_light.set(Leaf_id(Leaf_id::TOP_LEVEL, index));
    return m_leaf_light;
}

const Cache_line* Access_scene::flag_line(Leaf_id id) const
{
    // The low two bits of the assembly word choose one of four groups of 64 lines, and the low six
    // bits of the index choose the line. Object 70 of sub-assembly 5 gets (320 + 6) & 255 = 70, as
    // does object 6 of sub-assembly 1, so both parts of the id are compared.
    Cache_line& line = m_flag_cache[((id.m_assembly << 6) + (id.m_index & 63)) & 255];
    if (line.m_leaf_id.m_assembly == id.m_assembly && line.m_leaf_id.m_index == id.m_index)
        return &line;
    // A lookup of its own: an accessor the caller holds keeps its record.
    const Leaf_object* object = get_object(id);
    // Returning before the line is written keeps the entry it already holds valid for its own id.
    if (!object)
        return nullptr;
    // The options are the top level's even for an object inside a sub-assembly; that scene's own
    // options are not read.
    const Leaf_options& options = get_scene().m_options;
    const Leaf_assembly* assembly =
        id.m_assembly == Leaf_id::TOP_LEVEL ? nullptr : lookup_assembly(id.m_assembly);
    line.m_leaf_id = id;
    line.m_flags = inherited_flags(options.flag_values, options.flag_override, assembly, *object);
    // The composed transform mirrors when exactly one of the two does.
    line.m_mirrored = (object->m_mirrored != (assembly && assembly->m_mirrored)) ? 1u : 0u;
    return &line;
}

std::uint32_t Access_scene::get_object_flag(Leaf_id id) const
{
    const Cache_line* line = flag_line(id);
    // A missing object and one without flags both give 0; get_object() tells them apart.
    return line ? line->m_flags : 0u;
}

bool Access_scene::get_object_mirrored(Leaf_id id) const
{
    const Cache_line* line = flag_line(id);
    return line && line->m_mirrored != 0;
}

} // namespace TRAVERSE
} // namespace QV
