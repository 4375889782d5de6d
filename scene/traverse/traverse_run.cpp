/*
 * Flattens the scene graph below a root into paged tables of objects, lights, assemblies, moving
 * groups and shader functions, plus an inheritance tree that ties graph nodes to their leaves.
 * do_traverse stamps the Scene and hands it to a Scene_traversal, whose walk keeps an explicit
 * stack of frames while a Leaf_inh carries transform and attributes down. Leaves gather in deques;
 * selects are resolved after the walk, when the camera is known; then run writes the tables,
 * prepares shadow maps and stores the tree. Records refer to one another by position, so appends
 * and node removals must stay in step.
 */
#include "scene/traverse/traverse_run.h"

#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object.h"
#include "scene/element/select.h"
#include "scene/traverse/traverse_geometry_jobs.h"
#include "scene/traverse/traverse_inherit.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_select.h"
#include "softshader/simplify/simshader_module.h"

#include <cfloat>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace QV {
namespace TRAVERSE {

namespace {

using SCENE::make_class_id;

const unsigned int ID_GROUP = make_class_id('_', 'G', 'r', 'p');
const unsigned int ID_INSTANCE = make_class_id('_', 'I', 'n', 's');

const unsigned int ID_SELECT = make_class_id('_', 'S', 'e', 'l');
const unsigned int ID_LIGHT = make_class_id('_', 'L', 'i', 't');
const unsigned int ID_CAMERA = make_class_id('_', 'C', 'a', 'm');
const unsigned int ID_ASSEMBLY = make_class_id('_', 'A', 's', 'm');
const unsigned int ID_ANIMATED_MESH = make_class_id('_', 'A', 'M', 'e');
const unsigned int ID_MATERIAL = make_class_id('_', 'M', 't', 'l');


// Read by bool_attribute in visit. The id also lies in the range 0 to 25 that collect_bits scans,
// so the same attribute shows up as bit 20 of a leaf's flags.
const std::uint32_t ATTR_MOVABLE = 20;
// Stands for no node, no moving group, no leaf index or no select choice. Zero cannot serve for
// these, as the first moving group and the first select child have index 0; only function indices
// use 0 as "none".
const std::uint32_t NONE = 0xFFFFFFFFu;

// Compares exact class ids, so a derived class with an id of its own does not match. The animated
// mesh test in visit differs: it also asks is_type_of.
bool is_object_class(unsigned int id)
{
    static const unsigned int objects[] = {
        make_class_id('_', 'O', 'b', 'C'), make_class_id('_', 'O', 'b', 'F'),
        make_class_id('_', 'O', 'b', 'L'), make_class_id('_', 'O', 'b', 'P'),
        make_class_id('_', 'O', 'b', 'Q'), make_class_id('_', 'O', 'b', 'S'),
        make_class_id('_', 'O', 'b', 'T')};
    for (unsigned int object : objects)
        if (id == object)
            return true;
    return false;
}

// A missing attribute, one without a value or one of another type counts as false. The type check
// is what sets this apart from collect_bits, which looks at the first value byte whatever the
// type.
bool bool_attribute(const ATTR::Attribute_set& set, std::uint32_t id)
{
    const ATTR::Attribute* attribute = set.lookup(id);
    const char* value = attribute ? attribute->get_values(0) : nullptr;
    return value && attribute->get_type_code() == ATTR::TYPE_BOOLEAN && value[0] != 0;
}

// Returns a buffer that the next call on the same thread overwrites, so the result must be used or
// copied at once, as the callers do by appending it to a string. A space (0x20) lies below the
// accepted range and comes out as '?'.
const char* printable(char c)
{
    static thread_local char text[2];
    text[0] = (c >= 0x21 && c <= 0x7E) ? c : '?';
    text[1] = 0;
    return text;
}

// A pending group, instance or select: its children are visited one after the other, each
// sibling but the last on a copy of the state so that what one child changes stays with it.
struct Frame {
    DB::Tag tag;
    // Index of this element's node in the inheritance tree; the children are inserted below it.
    std::uint32_t node = NONE;
    std::vector<DB::Tag> children;
    // Advanced before the child is visited, so the frame resumes with the following child. Equal
    // to children.size() once nothing is left to visit.
    std::size_t next_child = 0;
    // Node of the last child that kept one, passed to insert_node as the preceding sibling; NONE
    // until there is such a child.
    std::uint32_t previous = NONE;
    // The node index that was next in line just before the running child was visited. Comparing it
    // with the next index afterwards tells walk whether the child kept a node.
    std::uint32_t noted = NONE;
    // Set when a child is started. When walk finds it set on the top frame, that child and
    // everything below it have completed.
    bool child_running = false;
    // Not owned through this pointer: it leads to this frame's `owned` state for a root, to the
    // parent's child_state, or, for a last child, to the parent's own state.
    Leaf_inh* inh = nullptr;
    // Filled for the root of a walk and null for the other frames. The state lives on the heap, so
    // `inh` stays good when the stack moves its frames.
    std::unique_ptr<Leaf_inh> owned;
    // The copy lent to the running child when that child is not the last; walk frees it when the
    // child completes.
    std::unique_ptr<Leaf_inh> child_state;
    bool movable = false;
    // The group that was in force before this element, put back by finish_frame because the state
    // may be shared with the parent.
    std::uint32_t saved_movable_group = NONE;
    // Set once the tag has been entered in m_dag_path, so that finish_frame takes out exactly what
    // this frame put in.
    bool in_dag_path = false;
    // For a select: the position of its record in the select data, else -1.
    long select = -1;
};

// Serves a single run(): that call moves the object records out, gives the inheritance tree to the
// database and hands over the select records, so the object has nothing left for a second one.
class Scene_traversal {
public:
    Scene_traversal(const std::string& name, DB::Transaction* transaction, Scene* scene,
                    DB::Tag assembly, DB::Tag scene_tag, DB::Tag root, DB::Tag options,
                    DB::Tag camera_instance, std::size_t visit_bound)
        : m_visit_bound(visit_bound), m_transaction(transaction), m_assembly(assembly),
          m_scene_tag(scene_tag), m_root(root), m_options(options),
          m_camera_instance(camera_instance), m_scene(scene), m_name(name),
          m_object_cache(transaction), m_light_cache(transaction),
          m_assembly_cache(transaction), m_group_cache(transaction)
    {
    }

    void run();

private:
    // Yields a printable string even for an invalid or unnamed tag, so the result can go straight
    // into a %s format.
    const char* name_of(DB::Tag tag)
    {
        const char* name = tag.is_valid() ? m_transaction->tag_to_name(tag) : nullptr;
        return name ? name : "<unknown>";
    }
    // Predicts the slot that insert_node is going to take: the first free one, or else the end of
    // the node array. walk and recurse_func_group read it before inserting, so the prediction has
    // to follow the tree's own allocation rule; a change of that rule must be made here too.
    std::uint32_t next_node_index() const
    {
        const Inheritance_tree& tree = m_inheritance->m_tree;
        return tree.m_free.empty() ? std::uint32_t(tree.m_nodes.size()) : *tree.m_free.begin();
    }
    // Callers look the node up afresh for each write instead of holding the reference while
    // further nodes are inserted.
    Node& node(std::uint32_t index) { return m_inheritance->m_tree.m_nodes[index]; }

    // Visits one scene-graph node; groups, instances and selects leave a frame on the stack.
    void visit(DB::Tag tag, std::uint32_t parent, Leaf_inh* inh, std::uint32_t previous,
               std::unique_ptr<Leaf_inh> owned);
    void walk(DB::Tag root, std::unique_ptr<Leaf_inh> state);
    void finish_frame(Frame& frame);
    bool is_dag_loop(DB::Tag tag, std::uint32_t parent);
    void add_movable_group(const DB::Element_base* element, unsigned int class_id, Leaf_inh* inh);
    bool recurse_group(const GROUP::Group* group, Leaf_inh* inh, std::uint32_t node,
                       std::uint32_t parent, Frame* frame);
    bool recurse_instance(const INSTANCE::Instance* instance, Leaf_inh* inh, std::uint32_t node,
                          std::uint32_t parent, Frame* frame);
    bool recurse_select(const SELECT::Select* select, Leaf_inh* inh, std::uint32_t node,
                        std::uint32_t parent, Frame* frame);
    First_index current_counts() const;
    void hide_select_leaves(Select_info* info);
    void set_selects();
    void set_select(const Select_info& info, std::uint32_t choice);
    void recurse_object(const SCENE::Object* object, unsigned int class_id, Leaf_inh* inh,
                        std::uint32_t node);
    void recurse_assembly(const DBASSEMBLY::Assembly* assembly, Leaf_inh* inh, std::uint32_t node);
    void recurse_animated_mesh(const ANIMATED_MESH::Animated_mesh* mesh, Leaf_inh* inh,
                               std::uint32_t node);
    void recurse_light(const LIGHT::Light* light, Leaf_inh* inh, std::uint32_t node);
    void recurse_camera(const CAMERA::Camera* camera, Leaf_inh* inh, std::uint32_t node);
    void recurse_material(Leaf_inh* inh, std::uint32_t node, Leaf_material* material, bool quiet,
                          std::uint32_t* propagation);
    void recurse_func(DB::Tag tag, std::uint32_t parent, std::uint32_t* leaf, std::uint32_t node);
    std::uint32_t recurse_func_group(const GROUP::Group* group, std::uint32_t parent,
                                     std::uint32_t fallback, std::uint32_t* leaf);
    std::uint32_t find_existing_leaf_func(DB::Tag tag) const;
    void insert_shader_input_tags(DB::Tag tag, std::uint32_t node);
    const SSHAD::IRule_evaluator* rules();
    void widen_scene_boxes(const Leaf& leaf);
    const Leaf_object* find_other_instance(DB::Tag object, std::uint32_t node);
    void add_camera_instance(const OPTIONS::Options* options);
    void flush_tables();

    // Largest number of visit calls that do any work in one walk; it limits paths, not distinct
    // elements.
    std::size_t m_visit_bound;
    DB::Transaction* m_transaction;
    DB::Tag m_assembly;
    DB::Tag m_scene_tag;
    DB::Tag m_root;
    DB::Tag m_options;
    DB::Tag m_camera_instance;
    Scene* m_scene;
    std::string m_name;
    Object_vector::Page::Access_cache m_object_cache;
    Light_vector::Page::Access_cache m_light_cache;
    Assembly_set::Page::Access_cache m_assembly_cache;
    Group_vector::Page::Access_cache m_group_cache;
    // Owned here until run releases it into the database; after that the pointer is null and
    // node() must not be called.
    std::unique_ptr<Inheritance_data> m_inheritance{new Inheritance_data};
    // Tags of the groups, instances and selects currently open between the root and the node being
    // visited. An element that is shared by two branches is not in here when the second branch
    // reaches it.
    std::multiset<DB::Tag> m_dag_path;
    PAGER::Created_pages m_new_pages;
    // Takes the place of recursion, so a deeply nested graph uses heap memory and not the call
    // stack.
    std::vector<Frame> m_stack;
    std::size_t m_visits = 0;
    bool m_visit_bound_reported = false;

    // Leaves are collected here and written page by page once the walk is done: every page
    // is stored once, and later steps (moving groups, selects) still change earlier records
    // cheaply. A deque grows without copying the records it holds.
    std::deque<Leaf_object> m_objects;
    // Still needed after flush_tables, because the shadow map loop in run takes the number of
    // lights from it.
    std::deque<Leaf_light> m_lights;
    std::deque<Leaf_assembly> m_assemblies;
    // Leaf states and nodes name these records by index. A record can be withdrawn with pop_back
    // only while no later group has been added.
    std::deque<Movable_group> m_groups;
    // Slot 0 is the default record: index 0 names no function.
    std::deque<Leaf_func> m_functions{Leaf_func()};
    // Created by the first call of rules() and kept for the rest of the traversal.
    std::unique_ptr<SYSTEM::Access_module<SSHAD::Simshader_module>> m_simshader;
    // The disable bit each leaf had of its own, before any select hid it.
    std::vector<bool> m_own_object_disable;
    // Runs parallel to m_lights, as the object and assembly lists do to theirs: entry j belongs to
    // record j, so a leaf and its bit must be appended together or not at all.
    std::vector<bool> m_own_light_disable;
    std::vector<bool> m_own_assembly_disable;
    // An outer select stands before the selects inside it. Frames and nodes refer to these by
    // index, since the vector moves its records as it grows.
    std::vector<Select_info> m_selects;
    // Points into the access held by run and is good only while run is executing; null when there
    // are no usable options.
    const OPTIONS::Options* m_options_element = nullptr;
};

// Maps attribute id n to bit n. With ids 0 and 20 set to true and id 3 present but false, the
// result is 0x100001, or 0x100009 when present_only is given.
std::uint32_t collect_bits(const ATTR::Attribute_set& attributes, bool present_only)
{
    std::uint32_t bits = 0;
    // Ids 0 to 25 fit in the 32-bit word; recurse_assembly uses the same range and numbering for
    // its override flags.
    for (std::uint32_t id = 0; id <= 25; ++id) {
        const ATTR::Attribute* attribute = attributes.lookup(id);
        if (!attribute)
            continue;
        const char* value = attribute->get_values(0);
        if (present_only || (value && value[0] != 0))
            bits |= 1u << id;
    }
    return bits;
}

} // namespace

// A clear bit does not tell an attribute that is false from one that is absent; the result of
// collect_flags_present settles that.
std::uint32_t collect_flags(const ATTR::Attribute_set& attributes)
{
    return collect_bits(attributes, false);
}

// Sets the bit even when the attribute holds no value or a zero value.
std::uint32_t collect_flags_present(const ATTR::Attribute_set& attributes)
{
    return collect_bits(attributes, true);
}

// Collects the usable material tags from the state's material attribute and sizes the function
// arrays of the leaf's material record for them. The arrays are filled with 0, meaning no
// function, and recurse_material puts in the real indices. When the attribute is missing or its
// list is empty, `materials` is left empty and the material record is not touched.
void read_materials(DB::Transaction* transaction, const Leaf_inh& inh, bool quiet,
                    Leaf_material* material, std::vector<DB::Tag>* materials,
                    std::uint32_t* propagation)
{
    materials->clear();
    const ATTR::Attribute* attribute = inh.m_attributes.lookup(ATTR_MATERIAL);
    if (!attribute)
        return;
    // Written before the list is examined, so the caller learns the propagation even when the list
    // turns out to be empty.
    if (propagation)
        *propagation = std::uint32_t(attribute->get_propagation());
    // The text scene reader gives an instance its list as an array of tags, the mesh readers
    // give objects tags of their own: both hold the tags one after the other.
    const ATTR::Type* tags = &attribute->get_type();
    // An array is unwrapped when its element type stands alone. If another type follows the
    // element, the code stays TYPE_ARRAY, n becomes 0 below and the list is treated as empty.
    if (tags->get_code() == ATTR::TYPE_ARRAY && tags->get_child() && !tags->get_child()->get_next())
        tags = tags->get_child();
    // A list of 1 value holding 3 tags and a list of 3 values holding 1 tag both give 3. The
    // factors are widened first so that their product cannot wrap at 32 bits.
    const std::uint64_t n = tags->get_code() == ATTR::TYPE_TAG
                                ? std::uint64_t(attribute->get_listsize()) * std::uint64_t(tags->get_arraysize())
                                : 0;
    const char* values = attribute->get_values(0);
    auto name_of = [transaction](DB::Tag tag) {
        const char* name = tag.is_valid() ? transaction->tag_to_name(tag) : nullptr;
        return name ? name : "<unknown>";
    };
    // With `quiet` set the empty list passes without a warning; recurse_assembly asks for this,
    // while objects and animated meshes do not.
    if (n == 0 || !values) {
        if (!quiet && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 8,
                                  "scene graph traversal: object \"%s\" has no materials",
                                  name_of(inh.m_tag));
        return;
    }
    bool noted[SHADER_TYPE_COUNT] = {};
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint32_t raw = 0;
        // The values come as plain bytes, so the tag is copied out instead of being read through a
        // cast pointer, which would depend on alignment.
        std::memcpy(&raw, values + 4 * j, 4);
        const DB::Tag tag(raw);
        DB::Access_base access;
        const DB::Element_base* element =
            tag.is_valid() ? access.set_access(tag, transaction, 0) : nullptr;
        // A skipped tag takes no position. From the list A, missing, B the result is A at 0 and B
        // at 1, and the function arrays follow that numbering, not that of the attribute.
        if (!element || access.is_empty_stand_in())
            continue;
        // This check has to precede the static_cast below, which does no checking of its own.
        if (element->get_class_id() != ID_MATERIAL) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 6,
                                      "scene graph traversal: expected a material, found DAG "
                                      "element \"%s\" (tag %d)",
                                      name_of(tag), int(tag.get_uint()));
            continue;
        }
        const auto* m = static_cast<const MATERIAL::Material*>(element);
        auto non_empty = [m](int type) {
            const GROUP::Group* group = m->get_group(MATERIAL::Shader_type(type));
            return group && group->count() != 0;
        };
        // Only a warning: the material is still added and keeps its position.
        if (!non_empty(MATERIAL::SHADER_SURFACE) && !non_empty(MATERIAL::SHADER_SURFACE_BSDF) &&
            LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 22,
                                  "scene graph traversal: material \"%s\" has no surface shader "
                                  "or surface bsdf",
                                  name_of(tag));
        // Gathers over the whole list: one material with a shader of type k is enough to give that
        // type an array.
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
            noted[k] = noted[k] || non_empty(int(k));
        materials->push_back(tag);
    }
    const std::uint32_t count = std::uint32_t(materials->size());
    material->m_material_count = count;
    // An array spans the accepted materials, or is left as it was when none of them has that type.
    // With 3 materials of which one has a surface shader, the surface array gets 3 zeros.
    for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
        if (noted[k])
            material->m_functions[k].assign(count, 0);
}

namespace {

// Reports a loop when the tag is already open on the current path; plain sharing of a subtree is
// no loop. It must be asked before the caller enters its own tag, or each element would find
// itself. On true the caller removes the node it was given.
bool Scene_traversal::is_dag_loop(DB::Tag tag, std::uint32_t parent)
{
    if (m_dag_path.count(tag) == 0)
        return false;
    const DB::Tag parent_tag =
        parent == NONE ? DB::Tag() : DB::Tag(m_inheritance->m_tree.m_nodes[parent].tag);
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, 8,
                            "Scene traversal for Assembly %s: there is a loop in the scene dag. "
                            "Element \"%s\" is used recursively. The second occurence as child "
                            "of \"%s\" is ignored.",
                            name_of(m_assembly), name_of(tag), name_of(parent_tag));
    return true;
}

// Opens a moving group and makes it the current one in the state, so that objects below join it.
// It runs before recurse_instance, when the state does not yet hold the instance's transform, and
// therefore combines that transform into local copies; writing it to the state here would apply it
// twice.
void Scene_traversal::add_movable_group(const DB::Element_base* element, unsigned int class_id,
                                        Leaf_inh* inh)
{
    Movable_group group;
    group.m_tag = inh->m_tag;
    group.m_transform_version.set_next();
    Matrix4d m = inh->m_world2obj;
    Matrix4d n = inh->m_transform_motion;
    if (class_id == ID_INSTANCE) {
        const auto* instance = static_cast<const INSTANCE::Instance*>(element);
        m = multiply(m, instance->get_transform());
        n = multiply(n, instance->get_transform_motion());
    }
    group.set_world2obj(m);
    group.m_obj2world = m;
    // A singular transform does not discard the group; its object-to-world matrix falls back to
    // the identity.
    if (!invert(&group.m_obj2world))
        group.m_obj2world = Matrix4d::identity();
    group.m_transform_motion = n;
    // The index is the size before the append, so the first group gets 0.
    inh->m_movable_group = std::uint32_t(m_groups.size());
    m_groups.push_back(group);
}

// Gives the element a node and sends it to the handler for its class. The handlers change `inh` in
// place, so the caller passes a copy wherever siblings are still to come. Containers with children
// stay behind as a frame on m_stack, and walk goes on from there; everything else is complete on
// return.
void Scene_traversal::visit(DB::Tag tag, std::uint32_t parent, Leaf_inh* inh,
                            std::uint32_t previous, std::unique_ptr<Leaf_inh> owned)
{
    // A graph that shares subtrees is walked once per path, so a small file can name more
    // paths than any machine holds leaves for: past the bound the rest is skipped, once said.
    if (++m_visits > m_visit_bound) {
        // With a bound of 3 the fourth call ends up here. It returns before a node is inserted, so
        // walk sees the next node index unchanged and treats the child as having left nothing.
        if (!m_visit_bound_reported && LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, 40,
                                "Scene traversal for Assembly %s: the scene graph has more than "
                                "%zu nodes on its paths; the rest of it is ignored.",
                                name_of(m_assembly), m_visit_bound);
        m_visit_bound_reported = true;
        return;
    }
    inh->m_tag = tag;
    DB::Access_base access;
    const DB::Element_base* element = access.set_access(tag, m_transaction, 0);
    // The cast yields null for a missing element or one without scene attributes, and such an
    // element is then not movable.
    const auto* scene_element = dynamic_cast<const SCENE::Scene_element_base*>(element);
    const unsigned int class_id = element ? element->get_class_id() : 0;

    // The node exists before the element has been accepted, so each path that turns the element
    // down has to remove it again. The handlers do this themselves.
    const std::uint32_t index = m_inheritance->insert_node(tag.get_uint(), parent, previous);
    // Saved before add_movable_group replaces it, so that the group ends with this element and
    // does not reach its siblings.
    const std::uint32_t saved_group = inh->m_movable_group;
    const bool movable =
        scene_element && bool_attribute(scene_element->get_attributes(), ATTR_MOVABLE);
    // Has to come before the handlers, which multiply an instance's own transform into the state.
    if (movable)
        add_movable_group(element, class_id, inh);

    // Filled in before dispatch, because the container handlers add the children and flags to it.
    // If it is not pushed it is dropped on return, together with the state it may own.
    Frame frame;
    frame.tag = tag;
    frame.node = index;
    frame.inh = inh;
    frame.owned = std::move(owned);
    frame.movable = movable;
    frame.saved_movable_group = saved_group;
    bool pushed = false;
    if (class_id == ID_GROUP) {
        pushed = recurse_group(static_cast<const GROUP::Group*>(element), inh, index, parent,
                               &frame);
    } else if (class_id == ID_INSTANCE) {
        pushed = recurse_instance(static_cast<const INSTANCE::Instance*>(element), inh, index,
                                  parent, &frame);
    } else if (class_id == ID_SELECT) {
        pushed = recurse_select(static_cast<const SELECT::Select*>(element), inh, index, parent,
                                &frame);
    } else if (is_object_class(class_id)) {
        // The cast may fail although the class id matched; recurse_object takes a null pointer and
        // gives the node back.
        recurse_object(dynamic_cast<const SCENE::Object*>(element), class_id, inh, index);
    } else if (class_id == ID_ANIMATED_MESH ||
               (element && element->is_type_of(ID_ANIMATED_MESH) && class_id != ID_GROUP)) {
        // Types derived from the animated mesh class arrive here too. The cast can give null,
        // which recurse_animated_mesh handles by removing the node.
        recurse_animated_mesh(dynamic_cast<const ANIMATED_MESH::Animated_mesh*>(element), inh,
                              index);
    } else if (class_id == ID_ASSEMBLY) {
        recurse_assembly(dynamic_cast<const DBASSEMBLY::Assembly*>(element), inh, index);
    } else if (class_id == ID_LIGHT) {
        recurse_light(static_cast<const LIGHT::Light*>(element), inh, index);
    } else if (class_id == ID_CAMERA) {
        recurse_camera(static_cast<const CAMERA::Camera*>(element), inh, index);
    } else {
        m_inheritance->remove_node(index);
        if (LOG::mod_log) {
            char c[4];
            // Takes the class id apart from its high byte down: 0x5F477270 gives 0x5F, 0x47, 0x72
            // and 0x70, which read "_Grp".
            for (int i = 0; i < 4; ++i)
                c[i] = char((class_id >> (24 - 8 * i)) & 0xFF);
            std::string shown;
            for (char ch : c)
                shown += printable(ch);
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 21,
                                  "scene graph traversal: ignoring unexpected DAG node \"%s\" "
                                  "(%#x), type %x (%s)",
                                  name_of(tag), tag.get_uint(), class_id, shown.c_str());
        }
        // The group opened above is still the last one, as nothing has been visited since, so
        // removing the last record removes the right one.
        if (movable)
            m_groups.pop_back();
        inh->m_movable_group = saved_group;
        return;
    }
    if (pushed) {
        // Moving the frame does not move the state it owns, so frame.inh remains good.
        m_stack.push_back(std::move(frame));
        return;
    }
    // A leaf, or a group or instance given up on (a loop): its step is complete. A moving
    // node that was left out keeps no record: nothing refers to it.
    if (movable && m_inheritance->m_tree.is_live(index))
        node(index).movable_group = inh->m_movable_group;
    else if (movable)
        m_groups.pop_back();
    // Needed even for a finished leaf: a last child works on its parent's state, and finish_frame
    // reads the group of the parent from there.
    inh->m_movable_group = saved_group;
}

// Returns true when there are children for walk to visit. On a loop the node is removed; an empty
// group also returns false but keeps its node, so it remains in the inheritance tree.
bool Scene_traversal::recurse_group(const GROUP::Group* group, Leaf_inh* inh, std::uint32_t index,
                                    std::uint32_t parent, Frame* frame)
{
    inh->m_attributes.inherit(&group->get_attributes(), false);
    if (is_dag_loop(inh->m_tag, parent)) {
        m_inheritance->remove_node(index);
        return false;
    }
    node(index).type = NODE_GROUP;
    if (group->count() == 0) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "\tGroup \"%s\" is empty.",
                                name_of(inh->m_tag));
        return false;
    }
    // Entered after the loop check, and taken out by finish_frame through the in_dag_path flag.
    m_dag_path.insert(inh->m_tag);
    frame->in_dag_path = true;
    frame->children.reserve(group->count());
    for (std::size_t i = 0; i < group->count(); ++i)
        frame->children.push_back(group->get(i));
    return true;
}

// Extends the state by the instance's transform and motion, then queues its single item as a
// child. As with groups, a loop removes the node, while an instance without an item keeps it.
bool Scene_traversal::recurse_instance(const INSTANCE::Instance* instance, Leaf_inh* inh,
                                       std::uint32_t index, std::uint32_t parent, Frame* frame)
{
    // The parent's matrix stands on the left. With points as row vectors, the way raster_area
    // multiplies them, a world point passes through the outer instances first and this one last.
    inh->set_world2obj(multiply(inh->m_world2obj, instance->get_transform()));
    inh->m_transform_motion = multiply(inh->m_transform_motion, instance->get_transform_motion());
    inh->m_attributes.inherit(&instance->get_attributes(), false);
    if (is_dag_loop(inh->m_tag, parent)) {
        m_inheritance->remove_node(index);
        return false;
    }
    node(index).type = NODE_INSTANCE;
    if (!instance->get_item().is_valid()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "\tInstance \"%s\" is empty.",
                                name_of(inh->m_tag));
        return false;
    }
    m_dag_path.insert(inh->m_tag);
    frame->in_dag_path = true;
    frame->children.push_back(instance->get_item());
    return true;
}

// Uses m_obj2world, so place_leaf must have succeeded first. The motion box holds displacements
// and goes through the vector transform. The disable flag is not looked at: hidden leaves widen
// the scene box as well.
void Scene_traversal::widen_scene_boxes(const Leaf& leaf)
{
    insert(&m_scene->m_bbox, transform_point(leaf.m_obj2world, leaf.m_bbox));
    insert(&m_scene->m_bbox_m, transform_vector(leaf.m_obj2world, leaf.m_bbox_m));
}

// Sets the record's transforms from the state; false, with a warning, when the accumulated
// transform is singular and the leaf cannot be placed.
template <class L>
bool place_leaf(L* leaf, const Leaf_inh& inh, const char* name)
{
    leaf->set_world2obj(inh.m_world2obj);
    // The field holds the world-to-object matrix until invert turns it into its inverse in place.
    // On failure the caller has to remove the leaf's node and must not append the record.
    leaf->m_obj2world = inh.m_world2obj;
    leaf->m_transform_motion = inh.m_transform_motion;
    if (invert(&leaf->m_obj2world))
        return true;
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 39,
                              "scene graph traversal: ignoring \"%s\" because its transform is "
                              "singular",
                              name);
    return false;
}

// Builds the record of one object occurrence: attributes and flags, transforms, boxes, materials,
// then geometry jobs. An element reached along two paths arrives here twice and gets two records,
// which may share geometry. The record is appended last, after its index has been given to the
// node and the jobs.
void Scene_traversal::recurse_object(const SCENE::Object* object, unsigned int class_id,
                                     Leaf_inh* inh, std::uint32_t index)
{
    if (!object) {
        m_inheritance->remove_node(index);
        return;
    }
    inh->m_attributes.inherit(&object->get_attributes(), true);
    Leaf_object leaf;
    collect_object_attributes(&leaf, inh->m_attributes);
    leaf.m_flags = collect_flags(inh->m_attributes);
    leaf.m_flags_present = collect_flags_present(inh->m_attributes);
    leaf.m_tag = inh->m_tag;
    leaf.m_inheritance_node = index;
    leaf.m_movable_group = inh->m_movable_group;
    // Done before materials, jobs or boxes are touched, so a singular transform leaves nothing
    // behind but the node, which is removed here.
    if (!place_leaf(&leaf, *inh, name_of(inh->m_tag))) {
        m_inheritance->remove_node(index);
        return;
    }
    leaf.m_bbox = object->get_bbox();
    // Displacement can push the surface out on both sides: with d = 0.5 a range of 0 to 2 becomes
    // -0.5 to 2.5. An empty box is left empty.
    const float d = object->get_max_displace();
    if (d != 0.0f && !leaf.m_bbox.is_empty())
        for (int i = 0; i < 3; ++i) {
            leaf.m_bbox.min[i] -= d;
            leaf.m_bbox.max[i] += d;
        }
    leaf.m_bbox_m = object->get_bbox_m();
    widen_scene_boxes(leaf);
    recurse_material(inh, index, &leaf.m_materials, false, nullptr);

    // The index the record is going to have. It holds because nothing else appends to m_objects
    // before the push_back at the end.
    const std::uint32_t i = std::uint32_t(m_objects.size());
    node(index).type = NODE_LEAF_OBJECT;
    node(index).leaf_index = i;
    // Occurrences of one object share what is made from the object alone, and its
    // tessellation while their approximations agree.
    Geometry_jobs* jobs = get_geometry_jobs();
    leaf.m_geometry_tag = inh->m_tag;
    // The pointer leads into m_objects and is used up before the new record is appended. The
    // geometry tag and dual graph are taken over in any case; the static region list only when
    // can_share_tessellation agrees, otherwise this occurrence gets a list job of its own.
    if (const Leaf_object* other = find_other_instance(inh->m_tag, index)) {
        leaf.m_geometry_tag = other->m_geometry_tag;
        leaf.m_dual_graph = other->m_dual_graph;
        if (can_share_tessellation(leaf, *other, class_id))
            leaf.m_static_region_list = other->m_static_region_list;
        else if (jobs)
            leaf.m_static_region_list =
                jobs->create_static_region_list_job(m_transaction, m_scene_tag, i, true);
    } else if (jobs) {
        jobs->create_preprocess_jobs(m_transaction, inh->m_tag, i, &leaf);
        leaf.m_static_region_list =
            jobs->create_static_region_list_job(m_transaction, m_scene_tag, i, true);
    }
    // Not shared between occurrences, unlike the static list: when jobs are available, each object
    // record gets its own.
    if (jobs)
        leaf.m_dynamic_region_list = jobs->create_dynamic_region_list_job(m_transaction, m_scene_tag, i);
    // Bit 0 is the disable flag. It is noted now because hide_select_leaves sets that bit in the
    // record later, and the object's own setting would be lost.
    m_own_object_disable.push_back((leaf.m_flags & 1u) != 0);

    const std::uint32_t g = inh->m_movable_group;
    if (g != NONE && g < m_groups.size()) {
        Movable_group& group = m_groups[g];
        // Stays at the first object that joined the group; later ones only widen the boxes, which
        // are in world space.
        if (group.m_first_object == NONE)
            group.m_first_object = i;
        insert(&group.m_bbox, transform_point(leaf.m_obj2world, leaf.m_bbox));
        insert(&group.m_bbox_m, transform_vector(leaf.m_obj2world, leaf.m_bbox_m));
    }
    m_objects.push_back(std::move(leaf));
}

// Looks for an earlier occurrence of the same element through the instance map. The node being
// built is skipped, since its record does not exist yet, and the bounds check guards against any
// other index without a record. Null means this is the first occurrence.
const Leaf_object* Scene_traversal::find_other_instance(DB::Tag object, std::uint32_t index)
{
    const auto range = equal_range(m_inheritance->m_instance_map, object);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == index)
            continue;
        const Node& other = node(it->second);
        if (other.type == NODE_LEAF_OBJECT && other.leaf_index < m_objects.size())
            return &m_objects[other.leaf_index];
    }
    return nullptr;
}

// Turns an assembly into one leaf that refers to a scene of its own. It is dropped when it has no
// file name, when this traversal is itself for a sub-assembly, when the factory is missing or
// fails, or when its transform is singular.
void Scene_traversal::recurse_assembly(const DBASSEMBLY::Assembly* assembly, Leaf_inh* inh,
                                       std::uint32_t index)
{
    const char* file = assembly ? assembly->get_file() : nullptr;
    if (!file) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 28,
                                  "scene graph traversal: ignoring assembly \"%s\" because it "
                                  "has no scene filename",
                                  name_of(inh->m_tag));
        m_inheritance->remove_node(index);
        return;
    }
    if (!m_scene->m_top_level) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 1,
                                  "scene graph traversal: ignoring nested assembly \"%s\" "
                                  "included from sub-assembly \"%s\".",
                                  file, name_of(m_assembly));
        m_inheritance->remove_node(index);
        return;
    }
    DB::Tag reference, scene;
    const Sub_assembly_job_factory factory = get_sub_assembly_job_factory();
    if (!factory || !factory(m_name, m_transaction, name_of(inh->m_tag), file,
                             assembly->get_context(), &reference, &scene)) {
        m_inheritance->remove_node(index);
        return;
    }
    // Local copies, because load_assembly_and_get_bbox may replace both boxes below.
    SCENE::Bbox box = assembly->get_bbox();
    SCENE::Bbox motion_box = assembly->get_bbox_m();
    // Written as a negated "greater than" test so that a NaN bound counts as unusable as well. A
    // flat box, with equal minimum and maximum on one axis, also leads to loading the assembly.
    if (!(box.max[0] > box.min[0] && box.max[1] > box.min[1] && box.max[2] > box.min[2])) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 29,
                                  "scene graph traversal: assembly \"%s\" (file \"%s\") has no "
                                  "bbox or a zero-volume bbox: load the assembly and compute the "
                                  "bbox.",
                                  name_of(inh->m_tag), file);
        load_assembly_and_get_bbox(scene, m_transaction, &box, &motion_box);
    }
    inh->m_attributes.inherit(&assembly->get_attributes(), false);
    Leaf_assembly leaf;
    leaf.m_flags = collect_flags(inh->m_attributes);
    leaf.m_flags_present = collect_flags_present(inh->m_attributes);
    // Bit n is set when attribute n is present with override propagation, in the same numbering as
    // m_flags. The value of the attribute plays no part.
    for (std::uint32_t id = 0; id <= 25; ++id) {
        const ATTR::Attribute* attribute = inh->m_attributes.lookup(id);
        if (attribute && attribute->get_propagation() == ATTR::PROPAGATION_OVERRIDE)
            leaf.m_override_flags |= 1u << id;
    }
    leaf.m_tag = inh->m_tag;
    if (!place_leaf(&leaf, *inh, name_of(inh->m_tag))) {
        m_inheritance->remove_node(index);
        return;
    }
    leaf.m_bbox = box;
    leaf.m_bbox_m = motion_box;
    leaf.m_inheritance_node = index;
    leaf.m_assembly = reference;
    leaf.m_scene = scene;
    // Asks for no warning about an empty material list and keeps the propagation of the material
    // attribute, which the object leaves do not record.
    recurse_material(inh, index, &leaf.m_materials, true, &leaf.m_material_propagation);
    widen_scene_boxes(leaf);
    node(index).type = NODE_LEAF_ASSEMBLY;
    // Taken before the append, so the size equals the index of the new record. The disable bit and
    // the record are then added as a pair.
    node(index).leaf_index = std::uint32_t(m_assemblies.size());
    m_own_assembly_disable.push_back((leaf.m_flags & 1u) != 0);
    m_assemblies.push_back(leaf);
}

// Builds an object record whose geometry comes from a job. The record's tag and geometry tag name
// that job, while the inheritance node keeps the tag of the mesh element. Unlike recurse_object,
// it does not search for other occurrences.
void Scene_traversal::recurse_animated_mesh(const ANIMATED_MESH::Animated_mesh* mesh,
                                            Leaf_inh* inh, std::uint32_t index)
{
    if (!mesh) {
        m_inheritance->remove_node(index);
        return;
    }
    const DB::Tag job = create_animated_mesh_job(m_transaction, inh->m_tag, m_scene_tag);
    inh->m_attributes.inherit(&mesh->get_attributes(), true);
    Leaf_object leaf;
    collect_object_attributes(&leaf, inh->m_attributes);
    leaf.m_flags = collect_flags(inh->m_attributes);
    leaf.m_flags_present = collect_flags_present(inh->m_attributes);
    leaf.m_tag = job;
    leaf.m_inheritance_node = index;
    leaf.m_movable_group = inh->m_movable_group;
    if (!place_leaf(&leaf, *inh, name_of(inh->m_tag))) {
        m_inheritance->remove_node(index);
        return;
    }
    leaf.m_bbox = mesh->get_bbox();
    leaf.m_bbox_m = SCENE::Bbox::zero();
    widen_scene_boxes(leaf);
    recurse_material(inh, index, &leaf.m_materials, false, nullptr);
    const std::uint32_t i = std::uint32_t(m_objects.size());
    node(index).type = NODE_LEAF_OBJECT;
    node(index).leaf_index = i;
    leaf.m_animated_mesh = true;
    leaf.m_geometry_tag = job;
    // An animated mesh changes every frame: nothing made from it is shared.
    if (Geometry_jobs* jobs = get_geometry_jobs()) {
        jobs->create_preprocess_jobs_for_animated_mesh(m_transaction, m_scene_tag, i, &leaf);
        leaf.m_static_region_list =
            jobs->create_static_region_list_job(m_transaction, m_scene_tag, i, false);
    }
    m_own_object_disable.push_back((leaf.m_flags & 1u) != 0);
    m_objects.push_back(leaf);
}

// Builds a light record with a single material slot. Functions come from the light shader if it
// has any, and from the light definition material otherwise. Lights of sub-assemblies and lights
// with neither source are dropped.
void Scene_traversal::recurse_light(const LIGHT::Light* light, Leaf_inh* inh, std::uint32_t index)
{
    if (!m_scene->m_top_level) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 23,
                                  "scene graph traversal: ignoring sub-assembly light \"%s\" of "
                                  "sub-assembly \"%s\".",
                                  name_of(inh->m_tag), name_of(m_assembly));
        m_inheritance->remove_node(index);
        return;
    }
    if (light->get_light_shader().count() == 0 && !light->get_light_def().is_valid()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 11,
                                  "scene graph traversal: ignoring light \"%s\" since it has "
                                  "neither a light shader nor a light definition.",
                                  name_of(inh->m_tag));
        m_inheritance->remove_node(index);
        return;
    }
    inh->m_attributes.inherit(&light->get_attributes(), true);
    inh->m_in_light = true;
    Leaf_light leaf;
    leaf.m_flags = collect_flags(inh->m_attributes);
    leaf.m_flags_present = collect_flags_present(inh->m_attributes);
    leaf.m_tag = inh->m_tag;
    if (!place_leaf(&leaf, *inh, name_of(inh->m_tag))) {
        m_inheritance->remove_node(index);
        return;
    }
    collect_light_attributes(&leaf, inh->m_attributes, 26);
    // One slot for the whole light, so function indices go to position 0 of their type below.
    leaf.m_materials.m_material_count = 1;
    if (light->get_light_shader().count() != 0) {
        std::uint32_t f = 0;
        recurse_func_group(&light->get_light_shader(), index, NONE, &f);
        // Index 0 means that no function was accepted; the shader kind is then left unmarked.
        if (f != 0) {
            leaf.m_materials.set_shader_kind_present(MATERIAL::SHADER_LIGHT, true);
            leaf.m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] = f;
        }
    } else {
        // The definition material has no node of its own: an edit of it reaches the light
        // through the shader-input map.
        if (light->get_light_def().is_valid())
            m_inheritance->m_shader_input_map.insert(
                std::make_pair(light->get_light_def().get_uint(), index));
        DB::Access<MATERIAL::Material> definition(light->get_light_def(), m_transaction);
        // The class id is checked before the content is used, because the tag of a light
        // definition could name an element of another class.
        if (definition.get_ptr() && !definition.is_empty_stand_in() &&
            m_transaction->get_class_id(light->get_light_def()) == ID_MATERIAL) {
            std::uint32_t previous = NONE;
            for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
                std::uint32_t f = 0;
                previous = recurse_func_group(definition->get_group(MATERIAL::Shader_type(k)),
                                              index, previous, &f);
                if (f != 0) {
                    leaf.m_materials.set_shader_kind_present(k, true);
                    leaf.m_materials.m_functions[k][0] = f;
                }
            }
        }
    }
    m_own_light_disable.push_back((leaf.m_flags & 1u) != 0);
    m_lights.push_back(leaf);
    node(index).type = NODE_LEAF_LIGHT;
    // Here the record has already been appended, so its index is the size minus 1, whereas the
    // object and assembly code takes the size before appending.
    node(index).leaf_index = std::uint32_t(m_lights.size() - 1);
}

// Accepts a single camera: the item of the given camera instance, reached directly through that
// instance, the first time it is met. The tests run in this order and the first one that fails
// picks the warning, so a second occurrence is reported as such before its parent is looked at.
void Scene_traversal::recurse_camera(const CAMERA::Camera* camera, Leaf_inh* inh,
                                     std::uint32_t index)
{
    const char* name = name_of(inh->m_tag);
    if (!m_scene->m_top_level) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 24,
                                  "scene graph traversal: ignoring sub-assembly camera \"%s\" of "
                                  "sub-assembly \"%s\".",
                                  name, name_of(m_assembly));
        m_inheritance->remove_node(index);
        return;
    }
    DB::Access<INSTANCE::Instance> instance(m_camera_instance, m_transaction);
    const std::uint32_t parent = node(index).parent;
    // A camera without a parent node gets the invalid tag here, which does not match the camera
    // instance that was just read.
    const DB::Tag parent_tag = parent == NONE ? DB::Tag() : DB::Tag(node(parent).tag);
    int number = 0;
    const char* text = nullptr;
    const char* shown = name;
    if (!instance.get_ptr() || instance.is_empty_stand_in()) {
        number = 25;
        text = "scene graph traversal: ignoring camera \"%s\" because there is no valid camera "
               "instance.";
    } else if (instance->get_item() != inh->m_tag) {
        number = 3;
        text = "scene graph traversal: ignoring extra camera \"%s\"";
    } else if (m_scene->m_camera.is_valid()) {
        number = 2;
        text = "scene graph traversal: ignoring extra camera occurrence \"%s\"";
    } else if (parent_tag != m_camera_instance) {
        number = 32;
        text = "scene graph traversal: ignoring extra camera instance \"%s\"";
        shown = name_of(parent_tag);
    }
    if (text) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, number, text, shown);
        m_inheritance->remove_node(index);
        return;
    }
    inh->m_attributes.inherit(&camera->get_attributes(), true);
    // A plain allocation: it is deleted below if the transform is singular, and otherwise passes
    // to the database with the store call.
    auto* leaf = new Scene_leaf_camera;
    Leaf_camera& c = leaf->m_camera;
    c.m_flags = collect_flags(inh->m_attributes);
    c.m_flags_present = collect_flags_present(inh->m_attributes);
    c.m_tag = inh->m_tag;
    if (!place_leaf(&c, *inh, name)) {
        delete leaf;
        m_inheritance->remove_node(index);
        return;
    }
    c.m_instance_transform = instance->get_transform();
    node(index).type = NODE_LEAF_CAMERA;
    {
        std::uint32_t previous = NONE;
        // The four groups are resolved while the leaf is still private to this function. They have
        // to be complete before the leaf is stored.
        previous = recurse_func_group(&camera->get_lens(), index, previous, &c.m_lens_function);
        previous = recurse_func_group(&camera->get_volume(), index, previous, &c.m_volume_function);
        previous = recurse_func_group(&camera->get_environment(), index, previous,
                                      &c.m_environment_function);
        recurse_func_group(&camera->get_output(), index, previous, &c.m_output_function);
    }
    // From here on m_camera is valid, which makes the check above turn down further occurrences
    // and keeps run from adding the camera instance by itself.
    m_scene->m_camera = m_transaction->store_for_reference_counting(leaf, nullptr, DB::Tag(), 255, 0);
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "    found camera \"%s\"", name);
}

// Inserts the material and function nodes below a leaf and fills the arrays that read_materials
// sized. Position j in the tag list and position j in each function array mean the same material.
void Scene_traversal::recurse_material(Leaf_inh* inh, std::uint32_t index, Leaf_material* material,
                                       bool quiet, std::uint32_t* propagation)
{
    std::vector<DB::Tag> materials;
    read_materials(m_transaction, *inh, quiet, material, &materials, propagation);
    // Each material gets its node below the leaf, and its first function of each type a
    // function leaf, shared with every earlier use of the same function element. Entries go
    // by material position, which is the list position when every tag is a material.
    std::uint32_t previous = NONE;
    for (std::size_t j = 0; j < materials.size(); ++j) {
        const DB::Tag tag = materials[j];
        const std::uint32_t m = m_inheritance->insert_node(tag.get_uint(), index, previous);
        node(m).type = NODE_MATERIAL;
        previous = m;
        DB::Access<MATERIAL::Material> mat(tag, m_transaction);
        // The material keeps its node and position, and its function entries stay 0.
        if (!mat.get_ptr() || mat.is_empty_stand_in())
            continue;
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
            const GROUP::Group* group = mat->get_group(MATERIAL::Shader_type(k));
            if (!group || group->count() == 0 || material->m_functions[k].size() <= j)
                continue;
            // Only the first function of a group is used here; chains are built by
            // recurse_func_group for lights and cameras.
            const DB::Tag f = group->get(0);
            std::uint32_t leaf = 0;
            // A function used by two materials ends up with one record but two nodes, both holding
            // the same leaf_index. Each use can thus still be found from the tree.
            const std::uint32_t existing = find_existing_leaf_func(f);
            if (existing == NONE) {
                // A rejected function leaves `leaf` at 0, so the array entry says that there is
                // none.
                recurse_func(f, m, &leaf, NONE);
            } else {
                const std::uint32_t n = m_inheritance->insert_node(f.get_uint(), m);
                node(n).type = NODE_LEAF_FUNCTION;
                node(n).leaf_index = existing;
                leaf = existing;
            }
            material->m_functions[k][j] = leaf;
        }
    }
}

// Loads the module on first use, so a scene without functions does not ask for it. Returns null
// when the module is not available, and that null is passed on to make_function_leaf.
const SSHAD::IRule_evaluator* Scene_traversal::rules()
{
    if (!m_simshader)
        m_simshader.reset(new SYSTEM::Access_module<SSHAD::Simshader_module>());
    return m_simshader->get() ? (*m_simshader)->get_rule_evaluator() : nullptr;
}

// Goes through the nodes made for this tag and returns the first function record found, or NONE. A
// tag may have nodes of other types, hence the type check.
std::uint32_t Scene_traversal::find_existing_leaf_func(DB::Tag tag) const
{
    const auto range = equal_range(m_inheritance->m_instance_map, tag);
    for (auto it = range.first; it != range.second; ++it) {
        const Node& n = m_inheritance->m_tree.m_nodes[it->second];
        if (n.type == NODE_LEAF_FUNCTION && n.leaf_index != NONE)
            return n.leaf_index;
    }
    return NONE;
}

// Checks one function element and fills a record for it. With `index` NONE a node is added below
// `parent`, and with *leaf 0 a record is appended too; with an existing node the record that *leaf
// names is filled again. After a rejection a *leaf of 0 stays 0, which is how callers notice it.
void Scene_traversal::recurse_func(DB::Tag tag, std::uint32_t parent, std::uint32_t* leaf,
                                   std::uint32_t index)
{
    bool ok = false;
    if (tag.is_valid()) {
        const unsigned int class_id = m_transaction->get_class_id(tag);
        if (class_id == ID_GROUP || class_id == ID_ASSEMBLY) {
            const char* kind = class_id == ID_GROUP ? "group" : "assembly";
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 34,
                                      "a %s of functions defined inside a group is not "
                                      "supported.%s \"%s\" with tag %d is ignored.",
                                      kind, kind, name_of(tag), int(tag.get_uint()));
        } else if (class_id != FUNCTION::Function::CLASS_ID) {
            if (LOG::mod_log) {
                std::string shown;
                for (int i = 0; i < 4; ++i)
                    shown += printable(char((class_id >> (24 - 8 * i)) & 0xFF));
                LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 21,
                                      "scene graph traversal: ignoring unexpected DAG node \"%s\" "
                                      "(%#x), type %x (%s)",
                                      name_of(tag), tag.get_uint(), class_id, shown.c_str());
            }
        } else {
            DB::Access<FUNCTION::Function> function(tag, m_transaction);
            if (function.get_ptr() && !function.is_empty_stand_in()) {
                if (!function->get_decl().is_valid()) {
                    if (LOG::mod_log)
                        LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, 6,
                                            "shader \"%s\" has no declaration, ignoring",
                                            name_of(tag));
                } else {
                    ok = true;
                }
            }
        }
    }
    if (!ok) {
        // A record that was already assigned is set back to the default, so no data of the
        // rejected function stays in it. Slot 0 is the shared default and is left alone.
        if (*leaf != 0 && *leaf < m_functions.size())
            m_functions[*leaf] = Leaf_func();
        return;
    }
    if (index == NONE) {
        index = m_inheritance->insert_node(tag.get_uint(), parent);
        // Slot 0 is occupied from the start, so the first function gets index 1 and cannot be
        // mistaken for "none".
        if (*leaf == 0) {
            *leaf = std::uint32_t(m_functions.size());
            m_functions.emplace_back();
        }
        node(index).type = NODE_LEAF_FUNCTION;
        node(index).leaf_index = *leaf;
    }
    if (*leaf >= m_functions.size())
        return;
    make_function_leaf(&m_functions[*leaf], tag, m_transaction, rules());
    // Ties the elements that the function refers to, directly or through others, to this node.
    insert_shader_input_tags(tag, index);
}

// Resolves a group of functions into a chain and sets *leaf to its head. Rejected members are left
// out: starting from an empty table, three functions of which the second is rejected give *leaf =
// 1 and record 1 pointing on to record 2. Each accepted function gets a record of its own, without
// the lookup recurse_material does. An empty or null group leaves *leaf at 0 and returns
// `fallback`.
std::uint32_t Scene_traversal::recurse_func_group(const GROUP::Group* group, std::uint32_t parent,
                                                  std::uint32_t fallback, std::uint32_t* leaf)
{
    *leaf = 0;
    // Read before the loop, since the functions inserted there take this slot and the ones after
    // it.
    const std::uint32_t first = next_node_index();
    if (!group || group->count() == 0)
        return fallback;
    // The warning does not stop the work; the links are still built below.
    if (group->count() > 1 && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 30,
                              "Chaining of shaders is not supported.");
    // Each function's index goes into the chain field of the one before; the deque keeps the
    // records where they are while it grows.
    std::uint32_t* target = leaf;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < group->count(); ++i) {
        std::uint32_t made = 0;
        recurse_func(group->get(static_cast<unsigned int>(i)), parent, &made, NONE);
        if (made == 0)
            continue;
        if (previous != 0)
            m_functions[previous].m_next = made;
        else
            *target = made;
        previous = made;
    }
    return first;
}

// Follows the references of an element to their end and enters a pair of referenced tag and node
// index for each one. The starting tag itself is entered only if something refers back to it.
void Scene_traversal::insert_shader_input_tags(DB::Tag tag, std::uint32_t index)
{
    // Reference cycles end where a pair is already present; the walk keeps its own stack.
    std::vector<DB::Tag> todo{tag};
    while (!todo.empty()) {
        const DB::Tag current = todo.back();
        todo.pop_back();
        DB::Access_base access;
        const DB::Element_base* element = access.set_access(current, m_transaction, 0);
        if (!element || access.is_empty_stand_in())
            continue;
        std::set<DB::Tag> references;
        element->get_references(&references);
        // Pushed in descending order, so the smallest tag is on top of the stack and is looked at
        // first.
        for (auto it = references.rbegin(); it != references.rend(); ++it) {
            const auto pair = std::make_pair(it->get_uint(), index);
            // The check is made on the pair, not on the tag alone: an element already tied to
            // another node is still followed for this one. As a pair is queued at most once, the
            // loop ends.
            if (!it->is_valid() || m_inheritance->m_shader_input_map.count(pair))
                continue;
            m_inheritance->m_shader_input_map.insert(pair);
            todo.push_back(*it);
        }
    }
}

// Opens a select record and queues the children like a group does. An empty select loses its node,
// unlike an empty group, and gets no record.
bool Scene_traversal::recurse_select(const SELECT::Select* select, Leaf_inh* inh,
                                     std::uint32_t index, std::uint32_t parent, Frame* frame)
{
    inh->m_attributes.inherit(&select->get_attributes(), false);
    if (is_dag_loop(inh->m_tag, parent)) {
        m_inheritance->remove_node(index);
        return false;
    }
    if (select->count() == 0) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "    ignoring empty select \"%s\"",
                                name_of(inh->m_tag));
        m_inheritance->remove_node(index);
        return false;
    }
    // The record's place is taken before the children's selects take theirs, so that an
    // outer select is applied before the selects inside it.
    const std::uint32_t k = std::uint32_t(m_selects.size());
    m_selects.emplace_back();
    // The reference is used within this function only. walk and finish_frame go by index, as a
    // select further down may make the vector grow.
    Select_info& info = m_selects.back();
    info.select = inh->m_tag;
    info.node = index;
    // Taken from the inherited attributes after the select's own have been merged in.
    info.disabled = bool_attribute(inh->m_attributes, 0);
    node(index).type = NODE_SELECT;
    node(index).leaf_index = k;
    inh->m_select_index = k;
    m_dag_path.insert(inh->m_tag);
    frame->in_dag_path = true;
    // Tells walk to note the leaf counts before each child, and finish_frame to add the closing
    // entry.
    frame->select = long(k);
    for (std::size_t i = 0; i < select->count(); ++i)
        frame->children.push_back(select->get(static_cast<unsigned int>(i)));
    return true;
}

// A snapshot of the table sizes, used as the boundary between the leaves of one select child and
// the next. This works because leaves are appended in walk order.
First_index Scene_traversal::current_counts() const
{
    First_index counts;
    counts.objects = std::uint32_t(m_objects.size());
    counts.assemblies = std::uint32_t(m_assemblies.size());
    counts.lights = std::uint32_t(m_lights.size());
    return counts;
}

// Sets the disable bit on all leaves below a finished select, keeps their own bits and gathers the
// box used to choose by area. Until set_selects has run, these leaves stay hidden. Lights are
// hidden too but add nothing to the box.
void Scene_traversal::hide_select_leaves(Select_info* info)
{
    // With object starts 4, 6 and 9 the range is 4 to 8, and the bit saved for object j stands at
    // position j - 4.
    const First_index first = info->child_starts.front();
    const First_index end = info->child_starts.back();
    // The saved bits are the leaves' own: a select inside this one has hidden some of them
    // already, and they must still show when this select shows their child.
    for (std::uint32_t j = first.objects; j < end.objects; ++j) {
        Leaf_object& leaf = m_objects[j];
        info->object_bits.push_back(m_own_object_disable[j]);
        leaf.m_flags |= 1u;
        insert(&info->bbox, transform_point(leaf.m_obj2world, leaf.m_bbox));
    }
    for (std::uint32_t j = first.assemblies; j < end.assemblies; ++j) {
        Leaf_assembly& leaf = m_assemblies[j];
        info->assembly_bits.push_back(m_own_assembly_disable[j]);
        leaf.m_flags |= 1u;
        insert(&info->bbox, transform_point(leaf.m_obj2world, leaf.m_bbox));
    }
    for (std::uint32_t j = first.lights; j < end.lights; ++j) {
        info->light_bits.push_back(m_own_light_disable[j]);
        m_lights[j].m_flags |= 1u;
    }
}

} // namespace

// The raster area of a world box; a box reaching behind the camera covers the whole screen.
float raster_area(const Matrix4d& m, const SCENE::Bbox& box)
{
    if (box.is_empty())
        return 0.0f;
    // Projects the eight corners and returns the area of the rectangle around them: corners
    // spanning 10 to 30 and 20 to 50 give 20 * 30 = 600.
    SCENE::Bbox out = SCENE::Bbox::empty();
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the corner number pick the maximum or minimum per axis: corner 5
        // is binary 101, so it takes maximum x, minimum y and maximum z.
        const double p[3] = {corner & 1 ? box.max[0] : box.min[0],
                             corner & 2 ? box.max[1] : box.min[1],
                             corner & 4 ? box.max[2] : box.min[2]};
        double q[4];
        // The point is multiplied as a row vector with w = 1, so row 3 of the matrix supplies the
        // translation.
        for (int j = 0; j < 4; ++j)
            q[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
        // The negated test also catches a NaN. Dividing by a w of zero or less would give a
        // meaningless position.
        if (!(q[3] > 0.0))
            return FLT_MAX;
        out.add(SCENE::make_vector3(float(q[0] / q[3]), float(q[1] / q[3]), 0.0f));
    }
    return (out.max[0] - out.min[0]) * (out.max[1] - out.min[1]);
}

namespace {

// Builds the matrix from world to raster space by putting the camera's world-to-object transform
// before its raster transform. Returns false in a sub-assembly or without a usable camera, and
// choose_select_child then takes child 0.
bool init_raster_matrix(DB::Transaction* transaction, const Scene& scene, Matrix4d* matrix)
{
    if (!scene.m_top_level) {
        if (LOG::mod_log) {
            const char* name =
                scene.m_assembly.is_valid() ? transaction->tag_to_name(scene.m_assembly) : nullptr;
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 35,
                                  "scene graph traversal: select nodes in sub-assembly \"%s\" are "
                                  "fixed to the finest level. Selection is not yet supported in "
                                  "sub-assemblies.",
                                  name ? name : "<unknown>");
        }
        return false;
    }
    if (!scene.m_camera.is_valid())
        return false;
    DB::Access<Scene_leaf_camera> camera(scene.m_camera, transaction);
    if (!camera.get_ptr() || camera.is_empty_stand_in())
        return false;
    Matrix4d raster;
    camera->get_camera_to_raster(transaction, &raster);
    *matrix = multiply(camera->m_camera.m_world2obj, raster);
    return true;
}

} // namespace

// Returns the number of the child to show, or NONE to show nothing. It needs a finished tree and a
// complete child_starts list, and for the area method the stored camera, so it cannot run during
// the walk.
std::uint32_t choose_select_child(DB::Transaction* transaction, const Scene& scene,
                                  const Inheritance_tree& tree, const OPTIONS::Options* options,
                                  const Select_info& info, Select_raster* raster)
{
    DB::Access<SELECT::Select> select(info.select, transaction);
    if (select.get_ptr() && select->has_changed_selector(transaction)) {
        {
            // The edit sits in a block of its own so that it ends before the element is read
            // again.
            DB::Edit<SELECT::Select> edit(info.select, transaction, DB::JOURNAL_ALL);
            if (edit.get_ptr())
                edit->update_selector_data(transaction);
        }
        // Opened anew so that the choice below is made from the updated selector data.
        select.set_access(info.select, transaction);
    }
    std::uint32_t choice = 0;
    if (select.get_ptr()) {
        switch (select->get_select_method()) {
        case SELECT::ANIMATION:
            choice = select->select_animation(scene.m_options.animation_time);
            break;
        case SELECT::ATTRIBUTE:
        {
            // The state the walk had at this select is gone by now, so it is built again from the
            // tree. The select's own attributes are then merged on top, as recurse_select does.
            Leaf_inh state(options, scene.m_top_level);
            get_inherited_data(transaction, tree, info.node, &state);
            state.m_attributes.inherit(&select->get_attributes(), false);
            choice = select->select_by_attribute(state.m_attributes);
            break;
        }
        case SELECT::SIMPLE_AREA_METRIC:
            // Marked as tried before the attempt, so a failure is not repeated for every select
            // and its warning appears once per raster record.
            if (!raster->tried) {
                raster->tried = true;
                raster->have = init_raster_matrix(transaction, scene, &raster->matrix);
            }
            // Without a camera no area is known; the finest level is shown.
            choice = raster->have ? select->area_metric(raster_area(raster->matrix, info.bbox)) : 0;
            break;
        default:
            choice = 0;
        }
    }
    // child_starts has one entry per child and one for the end: 3 children give 4 entries. A
    // choice of 3 is then out of range and becomes NONE.
    const std::size_t children = info.child_starts.empty() ? 0 : info.child_starts.size() - 1;
    if (choice != NONE && choice >= children)
        choice = NONE;
    return choice;
}

namespace {

// Works in the order of m_selects, outer before inner, so on leaves that both cover the inner
// select writes last. One raster record serves the whole loop, which keeps the camera matrix from
// being computed again.
void Scene_traversal::set_selects()
{
    Select_raster raster;
    for (std::size_t i = 0; i < m_selects.size(); ++i) {
        const Select_info& info = m_selects[i];
        const std::uint32_t choice = choose_select_child(m_transaction, *m_scene,
                                                         m_inheritance->m_tree,
                                                         m_options_element, info, &raster);
        m_scene->m_select_choices[i] = choice;
        set_select(info, choice);
    }
    // Advanced once for all selects, whether or not an object's bit has changed.
    m_scene->m_object_disable.set_next();
}

// First hides everything below the select, then shows the chosen child again. Leaves that were
// disabled on their own keep the bit. With object starts 4, 6, 9 and choice 1, objects 4 to 8 are
// hidden and then 6 to 8 are shown, with their saved bits at positions 2 to 4.
void Scene_traversal::set_select(const Select_info& info, std::uint32_t choice)
{
    const First_index first = info.child_starts.front();
    const First_index end = info.child_starts.back();
    for (std::uint32_t j = first.objects; j < end.objects; ++j)
        m_objects[j].m_flags |= 1u;
    for (std::uint32_t j = first.assemblies; j < end.assemblies; ++j)
        m_assemblies[j].m_flags |= 1u;
    // Becomes true when a visible light is hidden or a light is shown again. A light that ends as
    // it began therefore still counts as a change.
    bool lights_changed = false;
    for (std::uint32_t j = first.lights; j < end.lights; ++j) {
        lights_changed = lights_changed || (m_lights[j].m_flags & 1u) == 0;
        m_lights[j].m_flags |= 1u;
    }
    // With NONE the whole range stays hidden.
    if (choice != NONE) {
        const First_index from = info.child_starts[choice];
        // Good for the last child too, because child_starts ends with a closing entry.
        const First_index to = info.child_starts[choice + 1];
        for (std::uint32_t j = from.objects; j < to.objects; ++j)
            if (!info.object_bits[j - first.objects])
                m_objects[j].m_flags &= ~1u;
        for (std::uint32_t j = from.assemblies; j < to.assemblies; ++j)
            if (!info.assembly_bits[j - first.assemblies])
                m_assemblies[j].m_flags &= ~1u;
        for (std::uint32_t j = from.lights; j < to.lights; ++j)
            if (!info.light_bits[j - first.lights]) {
                m_lights[j].m_flags &= ~1u;
                lights_changed = true;
            }
    }
    if (lights_changed)
        m_scene->m_light_shader.set_next();
}

// Closes a container after its last child. For a select the end boundary has to be added first,
// since hide_select_leaves takes the range from the first and last entries.
void Scene_traversal::finish_frame(Frame& frame)
{
    if (frame.select >= 0) {
        Select_info& info = m_selects[std::size_t(frame.select)];
        info.child_starts.push_back(current_counts());
        hide_select_leaves(&info);
    }
    if (frame.in_dag_path) {
        // Erases through an iterator to remove one entry; erasing by value would take out all
        // entries with this tag.
        auto it = m_dag_path.find(frame.tag);
        if (it != m_dag_path.end())
            m_dag_path.erase(it);
    }
    // The children have put the group index back in the shared state by now, so it holds this
    // frame's own group here.
    if (frame.movable && m_inheritance->m_tree.is_live(frame.node))
        node(frame.node).movable_group = frame.inh->m_movable_group;
    frame.inh->m_movable_group = frame.saved_movable_group;
}

// Visits a graph depth first. visit handles one element and may push a frame; the loop takes the
// top frame, settles the child that has just completed and starts the next one, until the stack is
// empty.
void Scene_traversal::walk(DB::Tag root, std::unique_ptr<Leaf_inh> state)
{
    // Taken before the call: with state.get() among the arguments, the pointer could already have
    // been moved away.
    Leaf_inh* inh = state.get();
    visit(root, NONE, inh, NONE, std::move(state));
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        if (frame.child_running) {
            frame.child_running = false;
            // If the child kept its node, that node has the noted index and becomes the preceding
            // sibling. With 7 noted and two nodes added, the next index is 9, so `previous`
            // becomes 7; if the child was dropped, 7 is next again and `previous` stays as it was.
            if (next_node_index() != frame.noted)
                frame.previous = frame.noted;
            frame.child_state.reset();
        }
        if (frame.next_child == frame.children.size()) {
            // Must run before the pop, as it works on the frame and on the state the frame may
            // own.
            finish_frame(frame);
            m_stack.pop_back();
            continue;
        }
        const std::size_t i = frame.next_child++;
        const bool last = frame.next_child == frame.children.size();
        frame.noted = next_node_index();
        frame.child_running = true;
        Leaf_inh* child = frame.inh;
        // The last child may change the frame's state directly, which saves a copy. Of that state
        // the frame later needs only the moving group index, and visit and finish_frame put that
        // back.
        if (!last) {
            frame.child_state.reset(new Leaf_inh(*frame.inh));
            child = frame.child_state.get();
        }
        const DB::Tag tag = frame.children[i];
        const std::uint32_t parent = frame.node;
        std::uint32_t previous = frame.previous;
        if (frame.select >= 0) {
            // Added for each child, including one that turns out to leave no leaves, so that entry
            // i belongs to child i.
            m_selects[std::size_t(frame.select)].child_starts.push_back(current_counts());
            if (last)
                previous = NONE;
        }
        // `frame` may move when the child pushes a frame of its own.
        visit(tag, parent, child, previous, nullptr);
    }
}

// Fallback for a camera instance that the main walk did not reach. It starts from a fresh state
// and adds a second root to the same inheritance tree.
void Scene_traversal::add_camera_instance(const OPTIONS::Options* options)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 7,
                              "scene graph traversal: the camera instance \"%s\" is not attached "
                              "to the scene graph. We use it anyway.",
                              name_of(m_camera_instance));
    // The camera is walked apart from the graph, so a graph cut off at the bound keeps it.
    m_visits = 0;
    walk(m_camera_instance, std::unique_ptr<Leaf_inh>(new Leaf_inh(options, m_scene->m_top_level)));
}

// Runs after both walks and after the selects are set, because until then flags of records that
// are already collected can still change.
void Scene_traversal::flush_tables()
{
    // The object records are not read again: they move into their pages. The lights are
    // counted afterwards, so they are copied.
    PAGER::assign(&m_scene->m_objects, std::move(m_objects), m_transaction, &m_new_pages);
    PAGER::assign(&m_scene->m_lights, m_lights, m_transaction, &m_new_pages);
    PAGER::assign(&m_scene->m_assemblies, m_assemblies, m_transaction, &m_new_pages);
    PAGER::assign(&m_scene->m_movable_groups, m_groups, m_transaction, &m_new_pages);
    PAGER::assign(&m_scene->m_functions, m_functions, m_transaction, &m_new_pages);
}

// Carries out the traversal in a fixed order: walk the graph, add the camera if it was not found,
// set the selects, write the tables, prepare the shadow maps and store the tree. The selects need
// the camera, and the pages need the final flags.
void Scene_traversal::run()
{
    DB::Access<OPTIONS::Options> options(m_options, m_transaction);
    const OPTIONS::Options* opt =
        options.get_ptr() && !options.is_empty_stand_in() ? options.get_ptr() : nullptr;
    m_options_element = opt;
    if (m_scene->m_top_level && opt)
        m_scene->m_options.setup(*opt, name_of(m_options));
    // An invalid root leaves the leaf tables empty, but the function table still gets its default
    // slot 0.
    if (m_root.is_valid())
        walk(m_root, std::unique_ptr<Leaf_inh>(new Leaf_inh(opt, m_scene->m_top_level)));
    if (m_scene->m_top_level && !m_scene->m_camera.is_valid() && m_camera_instance.is_valid())
        add_camera_instance(opt);
    if (!m_selects.empty()) {
        // Sized before set_selects, which writes the choices by position.
        m_scene->m_select_choices.assign(m_selects.size(), NONE);
        set_selects();
    }
    flush_tables();
    // Shadow maps depend on the box of the whole scene, known only now.
    {
        Light_vector::Page::Access_cache cache(m_transaction);
        for (std::size_t page = 0; page < m_scene->m_lights.m_pages.size(); ++page) {
            Light_vector::Page::Edit edit(m_scene->m_lights.m_pages[page], m_transaction,
                                          DB::JOURNAL_ALL);
            if (!edit.get_ptr())
                continue;
            // Record i is entry i - first of its page. The loop also stops at the number of
            // lights, since the last page may be only partly filled.
            const std::size_t first = page * Light_vector::PAGE_SIZE;
            for (std::size_t i = first;
                 i < m_lights.size() && i < first + Light_vector::PAGE_SIZE; ++i)
                edit->m_entries[i - first].prepare_shadowmap(m_transaction, m_scene->m_bbox);
        }
        m_light_cache.initialize();
    }
    // Has to come before the release below, after which this object no longer has the tree.
    m_inheritance->finalize();
    m_scene->m_inheritance = m_transaction->store_for_reference_counting(
        m_inheritance.release(), nullptr, DB::Tag(), 255, 0);
    if (!m_selects.empty()) {
        // The records are moved, so m_selects must not be used after this.
        auto* data = new Select_data;
        data->m_infos = std::move(m_selects);
        m_scene->m_select_data =
            m_transaction->store_for_reference_counting(data, nullptr, DB::Tag(), 255, 0);
    }
}

} // namespace

// The tables are empty and do_traverse fills the object; the caller becomes its owner.
Scene* create_empty_scene()
{
    return new Scene;
}

namespace {

void print_traversal_debug_message(const Scene& scene, DB::Transaction* transaction,
                                   DB::Tag assembly, const char* text)
{
    if (!LOG::mod_log)
        return;
    const char* name = assembly.is_valid() ? transaction->tag_to_name(assembly) : nullptr;
    // The order matches the bracketed pairs in the format string below, and the 11 in the loop and
    // arrays is the number of entries. A new version has to be added in all of these places.
    const Scene_version* v[] = {&scene.m_topology,        &scene.m_object_topology,
                                &scene.m_assembly_transform, &scene.m_object_transform,
                                &scene.m_static_object_transform, &scene.m_light_transform,
                                &scene.m_light_shader,    &scene.m_shader,
                                &scene.m_object_disable,  &scene.m_object_visible,
                                &scene.m_object_shadow};
    int h[11], c[11];
    for (int i = 0; i < 11; ++i) {
        h[i] = int(v[i]->m_host);
        c[i] = int(v[i]->m_counter);
    }
    LOG::mod_log->debug(
        SYSTEM::M_TRAV, LOG::ILogger::DB,
        "Scene traversal for Assembly %s (scene version topo[%d,%d] object topo[%d,%d] "
        "assembly[%d,%d] object[%d,%d] static object[%d, %d] light[%d,%d] light shader[%d,%d] "
        "shader[%d,%d] object disable[%d,%d] object visible [%d,%d] object shadow flag[%d,%d] "
        "transaction %u): %s.",
        name ? name : "<unknown>", h[0], c[0], h[1], c[1], h[2], c[2], h[3], c[3], h[4], c[4],
        h[5], c[5], h[6], c[6], h[7], c[7], h[8], c[8], h[9], c[9], h[10], c[10],
        unsigned(transaction->get_id().get_uint()), text);
}

} // namespace

// Rebuilds a Scene from the graph. Versions, flags and boxes are set before the run, because the
// traversal reads m_top_level and widens the boxes; validity, options version and journal position
// are recorded after it.
void do_traverse(Scene* scene, const std::string& name, DB::Transaction* transaction,
                 DB::Tag assembly, DB::Tag scene_tag, bool top_level, DB::Tag root,
                 DB::Tag camera_instance, DB::Tag options, std::size_t visit_bound)
{
    // A full traversal rebuilds everything, so all eleven versions are advanced, whatever has
    // really changed.
    scene->m_topology.set_next();
    scene->m_object_topology.set_next();
    scene->m_assembly_transform.set_next();
    scene->m_object_transform.set_next();
    scene->m_static_object_transform.set_next();
    scene->m_object_disable.set_next();
    scene->m_object_visible.set_next();
    scene->m_object_shadow.set_next();
    scene->m_light_transform.set_next();
    scene->m_light_shader.set_next();
    scene->m_shader.set_next();
    scene->m_top_level = top_level;
    scene->m_assembly = assembly;
    scene->m_timestamp = increment_timestamp();
    // Starting from empty boxes, the leaves alone determine the extent of the scene.
    scene->m_bbox = SCENE::Bbox::empty();
    scene->m_bbox_m = SCENE::Bbox::empty();
    print_traversal_debug_message(*scene, transaction, assembly, "begin");
    {
        // The block ends the traversal object, with its caches and collected lists, before the
        // results are recorded.
        Scene_traversal traversal(name, transaction, scene, assembly, scene_tag, root, options,
                                  camera_instance, visit_bound);
        traversal.run();
    }
    // A sub-assembly needs no camera of its own; a top-level scene without one is marked invalid,
    // although its tables have been filled.
    scene->m_valid = !top_level || scene->m_camera.is_valid();
    scene->m_options_tag = options;
    scene->m_options_version = transaction->get_tag_version(options);
    // After a full traversal slot i simply stands for assembly i.
    scene->m_assembly_slots.resize(scene->m_assemblies.m_count);
    for (std::uint64_t i = 0; i < scene->m_assembly_slots.size(); ++i)
        scene->m_assembly_slots[i] = i;
    // The next update reads the journal from here on: what the traversal itself stored or
    // edited (jobs, pages, selector data) is already in the scene.
    scene->m_transaction_id = transaction->get_id().get_uint();
    scene->m_journal_version = transaction->get_update_sequence_number();
    if (top_level && !scene->m_camera.is_valid() && LOG::mod_log) {
        const char* assembly_name = assembly.is_valid() ? transaction->tag_to_name(assembly) : nullptr;
        LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 33,
                              "Scene traversal for assembly \"%s\" failed: no camera found.",
                              assembly_name ? assembly_name : "<unknown>");
    }
    // The default record in slot 0 is not a function, so it is taken off the count: 5 live records
    // are reported as 4 functions.
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                            "    scene contains %u assemblies, %u objects, %u moving groups, %u "
                            "lights, and %u functions.",
                            unsigned(scene->m_assemblies.live_count()),
                            unsigned(scene->m_objects.m_count),
                            unsigned(scene->m_movable_groups.m_count),
                            unsigned(scene->m_lights.m_count),
                            unsigned(scene->m_functions.m_count > 0 ? scene->m_functions.live_count() - 1
                                                                    : 0));
    print_traversal_debug_message(*scene, transaction, assembly, "end");
}

} // namespace TRAVERSE
} // namespace QV
