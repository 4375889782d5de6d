/*
 * Brings a stored traversed scene up to date from the database journal instead of walking the
 * whole graph again. Scene::update decides from the root, journal, camera and options whether
 * patching is possible, turns the changed tags into a set of tree nodes and hands it to
 * Scene_update. That walks down from the changed nodes, makes the leaf records afresh from their
 * elements and writes back those that differ. Inheritance and select data are edited in private
 * copies, stored at the end. The first error stops the walk, and a false result tells the caller
 * to traverse anew.
 */
#include "scene/traverse/traverse_update.h"

#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/options.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object.h"
#include "scene/element/select.h"
#include "scene/traverse/traverse_geometry_jobs.h"
#include "scene/traverse/traverse_inherit.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_select.h"
#include "scene/traverse/traverse_module.h"
#include "softshader/simplify/simshader_module.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace TRAVERSE {

namespace {

// The presence bytes, then the records, compared even where both are absent.
bool same_approximation(bool has_a, const SCENE::Approx& a, bool has_b, const SCENE::Approx& b)
{
    return has_a == has_b && same_approximation_record(a, b);
}

// Both approximation records must agree. A single difference makes update_leaf_object decide again
// whether the leaf may go on sharing a tessellation.
bool same_approximations(const Leaf_object& a, const Leaf_object& b)
{
    return same_approximation(a.m_has_approx, a.m_approx, b.m_has_approx, b.m_approx) &&
           same_approximation(a.m_has_approx_curve, a.m_approx_curve, b.m_has_approx_curve,
                              b.m_approx_curve);
}

} // namespace

namespace DETAIL {

// Without a module instance the answer is yes. It steers both the journal masks below and whether
// update_leaf_material may give materials to a leaf that had none.
bool supporting_topology_update()
{
    const Traverse_module* module = Traverse_module::get_module_instance();
    return !module || module->get_support_topology_update();
}

DB::Journal_type get_update_journal_type()
{
    // These kinds of change can be patched into the tables. With topology updates off, topology
    // and shader changes drop out here and so turn up in the complement that
    // get_unsupported_journal_mask builds, where they force a new traversal if they touch the
    // scene.
    DB::Journal_type type = SCENE::JOURNAL_CHANGE_SHADOW | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
                            SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE |
                            SCENE::JOURNAL_CHANGE_GEOMETRY | SCENE::JOURNAL_CHANGE_TRANSFORM;
    if (supporting_topology_update())
        type = type | SCENE::JOURNAL_CHANGE_TOPOLOGY | SCENE::JOURNAL_CHANGE_SHADER;
    return type;
}

DB::Journal_type get_unsupported_journal_mask()
{
    // Three groups of bits result: those an update handles, the field change, and the rest. A
    // field change is in neither mask, so on its own it neither starts an update nor forces a
    // traversal.
    return DB::Journal_type(~(get_update_journal_type() | SCENE::JOURNAL_CHANGE_FIELD).get_type());
}

// A change counts only when its tag is held by a tree node or feeds a function of the scene. The
// journal covers the whole database, so an unsupported change to an element this scene does not
// use must not cost a traversal.
bool has_unsupported_changes(const DB::Journal_list& changes, const Inheritance_data& data)
{
    for (const auto& change : changes) {
        auto in = equal_range(data.m_instance_map, change.first);
        if (in.first != in.second)
            return true;
        auto shader = equal_range(data.m_shader_input_map, change.first);
        if (shader.first != shader.second)
            return true;
    }
    return false;
}

namespace {

void insert_record(Update_set* set, const Inheritance_tree& tree, std::uint32_t index,
                   DB::Journal_type bits)
{
    // The maps can still name a node that is no longer live; it has no place in the walk and is
    // dropped.
    if (!tree.is_live(index))
        return;
    Update_node record;
    record.index = index;
    // The depth-first number travels with the record, so that the walk can tell whether a pending
    // record lies inside a subtree without looking its node up.
    record.dfo = tree.m_nodes[index].dfo;
    record.journal = bits;
    auto result = set->insert(record);
    // One node has one record. When an element is reported by two routes, say as an instance and
    // as a shader input, the bits are merged and the node is visited once for both.
    if (!result.second)
        result.first->journal = result.first->journal | bits;
}

} // namespace

// Turns changed tags into the nodes to visit. A tag can stand at several nodes, since a shared
// element has one node per path, and each gets a record. A tag found in neither map leaves no
// trace, unless it is the options element.
Update_set get_update_set(const DB::Journal_list& changes, const Inheritance_data& data,
                          DB::Tag options)
{
    Update_set set;
    const Inheritance_tree& tree = data.m_tree;
    for (const auto& change : changes) {
        const DB::Tag tag = change.first;
        const DB::Journal_type bits = change.second;
        auto in = equal_range(data.m_instance_map, tag);
        auto shader = equal_range(data.m_shader_input_map, tag);
        for (auto it = in.first; it != in.second; ++it) {
            std::uint32_t index = it->second;
            // A visit to a material node does nothing, because materials are part of the record of
            // the leaf above. The change is therefore booked on that leaf, which reads its
            // materials again.
            if (tree.is_live(index) && tree.m_nodes[index].type == NODE_MATERIAL &&
                tree.is_live(tree.m_nodes[index].parent))
                index = tree.m_nodes[index].parent;
            insert_record(&set, tree, index, bits);
        }
        if (in.first == in.second && shader.first == shader.second && tag == options &&
            options.is_valid()) {
            // Options attributes reach every leaf through the inherited state, so their change
            // is one of the whole tree, like a change of the geometry or shadow settings.
            const DB::Journal_type whole = SCENE::JOURNAL_CHANGE_GEOMETRY |
                                           SCENE::JOURNAL_CHANGE_SHADOW |
                                           SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE;
            // Other kinds of options change do not reach the leaves through inheritance and add no
            // record; Scene::update still copies the options themselves when their version moved.
            if ((bits & whole).get_type() != 0) {
                if (LOG::mod_log)
                    LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                                        "Scene update for entire scene because the options "
                                        "changed.");
                // Index 0 is the root, so the walk from it covers the tree and takes in the
                // records below it.
                insert_record(&set, tree, 0, bits);
            }
        }
        // Something a function depends on changed, not the function itself. Whatever the journal
        // said about that element, for the function node it is a change of shader attributes, so
        // the bits are replaced and not passed on.
        for (auto it = shader.first; it != shader.second; ++it)
            if (tree.is_live(it->second) && tree.m_nodes[it->second].tag != 0)
                insert_record(&set, tree, it->second, SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE);
    }
    return set;
}

// Compares the value word and the presence word. For id 8 the bit is 0x100: an attribute that goes
// from present and false to absent leaves the value words equal but differs in the presence words,
// and so counts as changed.
bool has_changed_flag(std::uint32_t id, std::uint32_t old_flags, std::uint32_t old_mask,
                      std::uint32_t new_flags, std::uint32_t new_mask)
{
    // The mask keeps the shift inside the 32-bit word, since a larger shift would be undefined.
    const std::uint32_t bit = 1u << (id & 31);
    return ((old_flags ^ new_flags) & bit) != 0 || ((old_mask ^ new_mask) & bit) != 0;
}

} // namespace DETAIL

namespace {

using namespace DETAIL;
using SCENE::make_class_id;

// All ones stands for no node, no choice and no moving group alike.
const std::uint32_t NONE = 0xFFFFFFFFu;
// Attribute ids double as bit positions in the flag words that collect_flags builds, so id 0 is
// bit 1, id 1 is bit 2 and id 8 is bit 0x100.
const std::uint32_t ATTR_DISABLE = 0;
const std::uint32_t ATTR_VISIBLE = 1;
const std::uint32_t ATTR_SHADOW_CAST = 8;
const unsigned int ID_FUNCTION = FUNCTION::Function::CLASS_ID;
const std::uint32_t ATTR_MOVABLE = 20;

const unsigned int ID_GROUP = make_class_id('_', 'G', 'r', 'p');
const unsigned int ID_INSTANCE = make_class_id('_', 'I', 'n', 's');
const unsigned int ID_SELECT = make_class_id('_', 'S', 'e', 'l');
const unsigned int ID_LIGHT = make_class_id('_', 'L', 'i', 't');
const unsigned int ID_CAMERA = make_class_id('_', 'C', 'a', 'm');
const unsigned int ID_ASSEMBLY = make_class_id('_', 'A', 's', 'm');
const unsigned int ID_ANIMATED_MESH = make_class_id('_', 'A', 'M', 'e');
const unsigned int ID_MATERIAL = make_class_id('_', 'M', 't', 'l');

// An attribute that is absent, has another type or has no value reads as false.
bool bool_attribute(const ATTR::Attribute_set& set, std::uint32_t id)
{
    const ATTR::Attribute* attribute = set.lookup(id);
    const char* value = attribute ? attribute->get_values(0) : nullptr;
    return value && attribute->get_type_code() == ATTR::TYPE_BOOLEAN && value[0] != 0;
}

// The negated equality makes a NaN entry count as a difference, so such a record is written again
// rather than taken for unchanged. Plus and minus zero are equal here.
bool same_matrix(const Matrix4d& a, const Matrix4d& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(a(i, j) == b(i, j)))
                return false;
    return true;
}

// Exact comparison with no tolerance, and a NaN bound counts as a difference, as in same_matrix.
bool same_box(const SCENE::Bbox& a, const SCENE::Bbox& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(a.min[i] == b.min[i]) || !(a.max[i] == b.max[i]))
            return false;
    return true;
}

// Records are compared in their stream form: what would travel differs exactly when a field
// does.
template <class R>
std::string bytes_of(const R& record)
{
    SERIAL::Buffer_serializer out;
    record.serialize(&out);
    // The length is passed along because the stream contains zero bytes, which would otherwise cut
    // the string short.
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

// Places the record as the traversal does; false when the transform is singular.
template <class L>
bool place(L* leaf, const Leaf_inh& inh)
{
    // The inverse is worked out in place: m_obj2world first holds the world-to-object matrix and
    // is then inverted. When that fails the field is not a usable inverse, so callers must stop
    // before they store the leaf or use it to transform a box.
    leaf->set_world2obj(inh.m_world2obj);
    leaf->m_obj2world = inh.m_world2obj;
    leaf->m_transform_motion = inh.m_transform_motion;
    return invert(&leaf->m_obj2world);
}

// The cursor over the update set.
struct Update_iterator {
    Update_set::const_iterator current;
    Update_set::const_iterator end;
    // The node whose record was taken last.
    std::uint32_t index = NONE;
    // The bits in force for the node being visited: those of the records taken on the way down to
    // it. rec_update sets them back before each child, so the changes of one sibling do not spill
    // over to the next.
    DB::Journal_type journal;

    // Shader-attribute changes stay in force: a light below the changed node counts them as
    // a change of its shading.
    void consume()
    {
        // Everything is read from the record before the iterator moves on, and the bits are added
        // to those in force, not put in their place.
        index = current->index;
        journal = journal | current->journal;
        ++current;
    }
};

// Tells the select helpers which of the three ranges in a First_index and which of the three bit
// lists an index belongs to.
enum Leaf_kind { KIND_OBJECT, KIND_ASSEMBLY, KIND_LIGHT };

// Performs one update of one scene. The scene pointer comes from an open edit, and the options and
// the update set are held by pointer and reference, so they must outlive this object. Call run()
// once, then ask did_succeed(); after an error the scene may be partly patched and must be
// traversed anew.
class Scene_update {
public:
    Scene_update(const std::string& name, DB::Transaction* transaction, Scene* scene,
                 DB::Tag scene_tag, DB::Tag camera_instance, const OPTIONS::Options* options,
                 const Update_set& set)
        : m_name(name), m_transaction(transaction), m_scene(scene), m_scene_tag(scene_tag),
          m_camera_instance(camera_instance), m_options(options), m_set(set),
          m_data(scene->m_inheritance, transaction), m_object_cache(transaction),
          m_light_cache(transaction), m_assembly_cache(transaction), m_group_cache(transaction)
    {
        // The function cache is built on a null transaction, so it has to be bound here before a
        // function leaf is first read.
        m_function_cache.rebind(transaction);
        // Without select data the access stays empty and selects() gives null, which the select
        // helpers take to mean that there is nothing to do.
        if (scene->m_select_data.is_valid())
            m_selects_access.set_access(scene->m_select_data, transaction);
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                                 "updating scene %u, transaction %u", scene_tag.get_uint(),
                                 unsigned(transaction->get_id().get_uint()));
    }

    void run();
    bool did_succeed() const { return m_error == 0; }
    int error_code() const { return m_error; }

private:
    void set_error(int code)
    {
        // The first code is kept: later ones are mostly consequences, and this is the number
        // written to the debug log.
        if (m_error == 0)
            m_error = code;
    }
    const char* name_of(DB::Tag tag)
    {
        const char* name = tag.is_valid() ? m_transaction->tag_to_name(tag) : nullptr;
        return name ? name : "<unknown>";
    }
    // Once an edit copy exists, reads go to it, so later steps see the nodes this update has
    // already added or removed. A reference taken before the copy was made still shows the stored
    // data, so fetch it again after an edit.
    const Inheritance_data& data() const { return m_data_copy ? *m_data_copy : *m_data.get_ptr(); }
    const Inheritance_tree& tree() const { return data().m_tree; }
    void init_inheritance_data_edit()
    {
        // The copy is made on the first call and kept afterwards, so each step that is about to
        // change the tree or its maps can call this freely. Code that uses m_data_copy directly
        // relies on it having been called.
        if (!m_data_copy)
            m_data_copy.reset(new Inheritance_data(*m_data.get_ptr()));
    }
    void release_inheritance_data_edit(bool store);
    const Select_data* selects() const
    {
        return m_selects_copy ? m_selects_copy.get() : m_selects_access.get_ptr();
    }
    Select_data* edit_selects()
    {
        // Copied on the first real change, so an update that alters no select record stores
        // nothing. The result is null for a scene without selects, hence callers test selects()
        // before they write through it.
        if (!m_selects_copy && m_selects_access.get_ptr())
            m_selects_copy.reset(new Select_data(*m_selects_access.get_ptr()));
        return m_selects_copy.get();
    }

    void inherit_ancestors(std::uint32_t node, Leaf_inh* inh);
    void rec_update(std::uint32_t node, Update_iterator* it, Leaf_inh inh);
    bool enter(std::uint32_t node, Update_iterator* it, Leaf_inh* inh);
    bool update_node(std::uint32_t node, Update_iterator* it, DB::Journal_type journal,
                     Leaf_inh* inh);
    bool update_group(const GROUP::Group& group, std::uint32_t node, Update_iterator* it);
    bool update_instance(const INSTANCE::Instance& instance, std::uint32_t node,
                         Update_iterator* it);
    bool update_select(const SELECT::Select& select, std::uint32_t node, Leaf_inh* inh);
    void update_movable_group(std::uint32_t g, Leaf_inh* inh);
    bool update_leaf_object(const DB::Element_base* element, unsigned int class_id,
                            std::uint32_t node, Update_iterator* it, DB::Journal_type journal,
                            Leaf_inh* inh);
    // Makes the material nodes below an object or sub-assembly leaf anew, with their function
    // leaves, and the leaf's material part with them; false when the update cannot (errors
    // 1129 and 940 with topology updates off, or a removal that fails).
    bool update_leaf_material(std::uint32_t container, Update_iterator* it, const Leaf_inh& inh,
                              bool assembly, Leaf_material* part, std::uint32_t* propagation);
    // A function leaf of f below node, in a new slot or, for a material's function (`share`),
    // the one other users of f hold as the traversal shares it; 0 when the traversal would make
    // none.
    std::uint32_t add_function_leaf(DB::Tag f, std::uint32_t node, bool share);
    bool make_assembly_leaf(const DBASSEMBLY::Assembly& assembly, const char* file,
                            Leaf_inh* inh, Leaf_assembly* leaf);
    // Traverses a member that joined below parent, after the sibling `after` (last when all
    // ones). Only groups, instances and sub-assemblies can join this way, none of them moving:
    // anything else fails the update (error 2012).
    void recurse_into_new_subtree(DB::Tag tag, std::uint32_t parent, std::uint32_t after,
                                  const Leaf_inh& inh);
    bool update_leaf_assembly(const DBASSEMBLY::Assembly& assembly, std::uint32_t node,
                              Update_iterator* it, DB::Journal_type journal, Leaf_inh* inh);
    void update_leaf_light(const LIGHT::Light& light, std::uint32_t node,
                           DB::Journal_type journal, Leaf_inh* inh, Update_iterator* it);
    void update_scene_leaf_camera(const CAMERA::Camera& camera, std::uint32_t node,
                                  Leaf_inh* inh, Update_iterator* it);
    // Brings the function children of node for one group up to date and returns the first
    // function leaf to record (0 for none). A single function keeps its slot; a chain of
    // several is made anew, one leaf per function linked in order, as the traversal makes it.
    std::uint32_t update_func_group(const GROUP::Group* group, std::uint32_t old,
                                    std::uint32_t node, Update_iterator* it);
    // Removes the children of node that hold the chain of function leaves from first.
    void remove_func_chain(std::uint32_t first, std::uint32_t node, Update_iterator* it);
    // Puts the function b into the child and its leaf, which keeps its slot.
    void update_func(DB::Tag b, std::uint32_t leaf, std::uint32_t child);
    void add_shader_input_tags(DB::Tag tag, std::uint32_t node);
    bool same_material_nodes(std::uint32_t node, const std::vector<DB::Tag>& materials) const;
    // Takes the function leaves over from the stored record; false when the record's
    // materials no longer name those functions.
    bool keep_functions(std::uint32_t node, const Leaf_material& old, Leaf_material* fresh);
    // Whether the chain of function leaves from first holds the group's functions in order.
    bool chain_matches(const GROUP::Group* group, std::uint32_t first);
    bool light_functions_match(const LIGHT::Light& light, const Leaf_material& material);
    void update_leaf_function(DB::Tag tag, std::uint32_t node);
    const SSHAD::IRule_evaluator* rules();
    bool remove_subtree(std::uint32_t node, Update_iterator* it);
    // Frees the slot of a function leaf that no other node uses any more.
    void remove_leaf_func(std::uint32_t leaf, std::uint32_t node);
    void remove_leaf_assembly(std::uint32_t leaf);
    void compute_assembly_indices();
    // A leaf's own disable bit: kept for every select around it, and returned as the select
    // state in force would show it.
    std::uint32_t with_select_state(Leaf_kind kind, std::uint32_t index, std::uint32_t flags);
    void mark_selects_dirty(Leaf_kind kind, std::uint32_t index);
    void widen_scene_boxes(const Leaf& leaf);
    void update_dirty_groups();
    // Occurrences that shared the tessellation of an object whose approximation changed get
    // jobs of their own where they can no longer share it.
    void update_dirty_object_instances();
    // The leaf at node got another approximation: it stops sharing a tessellation it can no
    // longer share, or, as the first occurrence, has the later ones looked at after the walk.
    void share_tessellation_again(std::uint32_t node, unsigned int class_id, const Leaf_object& old,
                                  Leaf_object* fresh);
    void update_dirty_selects();
    void set_selects();

    std::string m_name;
    DB::Transaction* m_transaction;
    Scene* m_scene;
    DB::Tag m_scene_tag;
    DB::Tag m_camera_instance;
    const OPTIONS::Options* m_options;
    // Held by reference: the iterators of the walk point into it, so it must not change while
    // run() is working.
    const Update_set& m_set;
    // The stored inheritance data, and below it the private copy that takes over for reads and
    // writes as soon as something changes. The select data has the same pair.
    DB::Access<Inheritance_data> m_data;
    std::unique_ptr<Inheritance_data> m_data_copy;
    DB::Access<Select_data> m_selects_access;
    std::unique_ptr<Select_data> m_selects_copy;
    Object_vector::Page::Access_cache m_object_cache;
    Light_vector::Page::Access_cache m_light_cache;
    Assembly_set::Page::Access_cache m_assembly_cache;
    Group_vector::Page::Access_cache m_group_cache;
    Function_set::Page::Access_cache m_function_cache{nullptr};
    std::unique_ptr<SYSTEM::Access_module<SSHAD::Simshader_module>> m_simshader;
    PAGER::Created_pages m_new_pages;
    // Moving groups whose box may be out of date. The box covers the objects of the group, so it
    // is worked out once after the walk, when their records are in place.
    std::set<std::uint32_t> m_dirty_groups;
    // Selects whose box has to be computed again because a leaf in their range moved or changed
    // shape.
    std::set<std::uint32_t> m_dirty_selects;
    // These are tree node indices, not leaf indices: the occurrences whose changed approximation
    // may part them from later occurrences of the same object.
    std::set<std::uint32_t> m_dirty_object_instances;
    // 0 while the update goes well, otherwise the first error code; a nonzero value ends the loops
    // of the walk.
    int m_error = 0;
    // Set when nodes or sub-assembly slots may have come or gone, so that run() lists the occupied
    // slots anew.
    bool m_topology_changed = false;
    // The head of the subtree recurse_into_new_subtree made last; all ones for none.
    std::uint32_t m_last_new_node = NONE;
};

void Scene_update::release_inheritance_data_edit(bool store)
{
    if (!m_data_copy)
        return;
    // On failure the copy is thrown away and the stored inheritance data stays as it was.
    if (!store) {
        m_data_copy.reset();
        return;
    }
    // finalize must run while the copy is still owned here: the store below takes it over through
    // release(), after which m_data_copy is null and reads go to the access again.
    m_data_copy->finalize();
    // At the level the traversal stored it: the scene's references keep it alive.
    m_transaction->store_for_reference_counting(m_scene->m_inheritance, m_data_copy.release(),
                                                nullptr, DB::Tag(), 255, DB::JOURNAL_NONE, 0);
    // Opened again so that data() gives the version just stored and not the one read at the start.
    m_data.set_access(m_scene->m_inheritance, m_transaction);
}

// Gathers the state that reaches the node from above. The node's own transform and attributes are
// not part of it; update_node, update_group and update_instance add them afterwards.
void Scene_update::inherit_ancestors(std::uint32_t node, Leaf_inh* inh)
{
    get_inherited_data(m_transaction, tree(), node, inh);
    // The moving group a node belongs to is its nearest moving ancestor's.
    for (std::uint32_t a = tree().m_nodes[node].parent; a != NONE && tree().is_live(a);
         a = tree().m_nodes[a].parent)
        if (tree().m_nodes[a].movable_group != NONE) {
            inh->m_movable_group = tree().m_nodes[a].movable_group;
            break;
        }
}

void Scene_update::run()
{
    if (!m_set.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                                "    %d nodes changed. First %d last %d", int(m_set.size()),
                                int(m_set.begin()->index), int(m_set.rbegin()->index));
        // The state at the top of the graph, made once from the options; each walk starts from a
        // copy of it.
        const Leaf_inh root(m_options, m_scene->m_top_level);
        Update_iterator it;
        it.current = m_set.begin();
        it.end = m_set.end();
        it.journal = DB::JOURNAL_NONE;
        // A record that the walk of an earlier one has not taken starts a walk of its own. With
        // records for node 3 and for node 5 below it, the walk from 3 takes both and the loop
        // ends; if 5 lies elsewhere, it gets a second round.
        while (it.current != it.end) {
            // Copied because consume() moves the iterator on.
            const Update_node record = *it.current;
            it.consume();
            // The node may have been removed by an earlier round, and a record with nothing but a
            // field change asks for no work.
            if (tree().is_live(record.index) &&
                (it.journal.get_type() & ~SCENE::JOURNAL_CHANGE_FIELD.get_type()) != 0) {
                Leaf_inh inh(root);
                inherit_ancestors(record.index, &inh);
                rec_update(record.index, &it, std::move(inh));
            }
            // Bits from one walk must not reach the next changed node, which is not below it.
            it.journal = DB::JOURNAL_NONE;
            if (m_error)
                break;
        }
        if (m_error) {
            // The tables may be half patched at this point, so neither the boxes nor the selects
            // are worth finishing: the scene is to be traversed anew.
            release_inheritance_data_edit(false);
            return;
        }
        // Groups and tessellation sharing look at several leaves at once, so they wait until the
        // walk has written them. Both come before the copy is stored, while data() still gives the
        // tree of this update.
        update_dirty_groups();
        update_dirty_object_instances();
        if (m_topology_changed)
            compute_assembly_indices();
        release_inheritance_data_edit(true);
    }
    // The select part runs even when no node changed, since the choice of a child can depend on
    // the camera or on a selector that went out of date.
    if (!m_scene->m_select_data.is_valid() || !selects())
        return;
    // Boxes come first, because the choice below is made from the records that hold them.
    update_dirty_selects();
    set_selects();
    if (m_selects_copy) {
        m_transaction->store_for_reference_counting(m_scene->m_select_data,
                                                    m_selects_copy.release(), nullptr, DB::Tag(),
                                                    255, DB::JOURNAL_NONE, 0);
        m_selects_access.set_access(m_scene->m_select_data, m_transaction);
    }
}

// Visits node; true when its children are to be walked.
bool Scene_update::enter(std::uint32_t node, Update_iterator* it, Leaf_inh* inh)
{
    const std::uint32_t dfo = tree().m_nodes[node].dfo;
    // The node has a record of its own: taking it adds its bits to those in force before the node
    // is updated.
    if (it->current != it->end && it->current->index == node) {
        it->consume();
    } else if (it->current != it->end && it->current->dfo < dfo) {
        // The set is taken in depth-first order, so a pending record with a smaller number, say 7
        // while node 9 is visited, was passed by. It is dropped with a warning, and this node and
        // what is below it are left alone.
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 9,
                                  "scene graph traversal: an unexpected problem occured for "
                                  "assembly \"%s\". The result may contain errors.",
                                  name_of(m_scene->m_assembly));
        it->consume();
        return false;
    }
    // A node without a tag has no element to update; it passes the state on to its children
    // unchanged.
    if (tree().m_nodes[node].tag == 0)
        return true;
    return update_node(node, it, it->journal, inh);
}

// The walk below one changed node keeps its own stack: a deep tree costs no call depth.
void Scene_update::rec_update(std::uint32_t node, Update_iterator* it, Leaf_inh inh)
{
    // One level of the walk: the state that holds below the node, the iterator fields as they
    // stood after its own update, and the child to visit next.
    struct Frame {
        std::uint32_t node;
        Leaf_inh inh;
        std::uint32_t saved_index;
        DB::Journal_type saved_journal;
        std::uint32_t next_child;
        // Node types above NODE_SELECT count as leaves. This depends on the order of the type
        // numbers, and remove_subtree depends on it too.
        bool below_leaf;
    };
    std::vector<Frame> stack;
    // Updates one node and pushes a frame for it when its children are to be walked.
    auto visit = [&](std::uint32_t n, Leaf_inh state) {
        const bool descend = enter(n, it, &state);
        // The bits in force after the node's own record: its children see the node's bits.
        const DB::Journal_type saved_journal = it->journal;
        // The live test is needed since updating a node can remove it, as happens to a
        // sub-assembly whose job can no longer be made.
        if (!descend || m_error || !tree().is_live(n))
            return;
        const Node& current = tree().m_nodes[n];
        stack.push_back(Frame{n, std::move(state), it->index, saved_journal, current.child,
                              current.type > NODE_SELECT});
    };
    visit(node, std::move(inh));
    while (!stack.empty() && !m_error) {
        // This reference ends with the call of visit below, which may grow the stack and move its
        // frames; nothing may read the frame after that.
        Frame& frame = stack.back();
        const std::uint32_t c = frame.next_child;
        if (c == NONE || !tree().is_live(c)) {
            stack.pop_back();
            continue;
        }
        const Node& child = tree().m_nodes[c];
        // Fetched before the child is visited, because the visit may remove the child and its
        // links with it.
        frame.next_child = child.has_sibling() ? child.next_target() : NONE;
        if (frame.below_leaf) {
            // Below a leaf only what leads to a pending record is entered.
            if (it->current == it->end) {
                stack.pop_back();
                continue;
            }
            const std::uint32_t follow = child.next_target();
            // next_target is where a depth-first walk goes on after the child's subtree. If that
            // node has number 15, a pending record 13 lies in the subtree and the child is
            // entered, while a record 15 lies behind it and the child is skipped.
            const bool pending = follow == NONE || !tree().is_live(follow) ||
                                 it->current->dfo < tree().m_nodes[follow].dfo;
            if (!pending)
                continue;
        }
        // Puts back what was in force after the parent's update, since an earlier sibling may have
        // taken records and added their bits.
        it->index = frame.saved_index;
        it->journal = frame.saved_journal;
        // Each child gets its own copy, as its transform and attributes must not show up at the
        // next sibling.
        Leaf_inh state(frame.inh);
        visit(c, std::move(state));
    }
}

bool Scene_update::update_node(std::uint32_t node, Update_iterator* it, DB::Journal_type journal,
                               Leaf_inh* inh)
{
    // A copy, not a reference: the handlers may switch to the edited tree or add nodes to it, and
    // either would leave a reference behind.
    const Node n = tree().m_nodes[node];
    const DB::Tag tag(n.tag);
    DB::Access_base access;
    const DB::Element_base* element = access.set_access(tag, m_transaction, 0);
    // A node whose element cannot be opened has nothing to be updated from, so the scene has to be
    // traversed again.
    if (!element || access.is_empty_stand_in()) {
        set_error(UPDATE_ELEMENT_CHANGED);
        return false;
    }
    const unsigned int class_id = element->get_class_id();
    inh->m_tag = tag;
    const auto* scene_element = dynamic_cast<const SCENE::Scene_element_base*>(element);
    const bool movable =
        scene_element && bool_attribute(scene_element->get_attributes(), ATTR_MOVABLE);
    // The moving-group table has a record for each moving node, and leaves carry its index. A node
    // that starts or stops moving would need a record more or less, which patching does not do.
    if (movable != (n.movable_group != NONE)) {
        set_error(UPDATE_MOVABLE_CHANGED);
        return false;
    }
    const bool is_object = dynamic_cast<const SCENE::Object*>(element) != nullptr ||
                           element->is_type_of(ID_ANIMATED_MESH);
    bool descend = true;
    // Class and node type must both fit. The element under a tag may have been replaced by one of
    // another class, and then the node and what hangs below it no longer describe it; that case
    // ends in the last branch.
    if (class_id == ID_GROUP && n.type == NODE_GROUP) {
        // The attributes go into inh before the walk goes down, because rec_update hands copies of
        // inh to the children.
        inh->m_attributes.inherit(&scene_element->get_attributes(), false);
        descend = update_group(*static_cast<const GROUP::Group*>(element), node, it);
    } else if (class_id == ID_INSTANCE && n.type == NODE_INSTANCE) {
        const auto* instance = static_cast<const INSTANCE::Instance*>(element);
        // A moving group takes the transform above its instance and the instance's own.
        if (n.movable_group != NONE) {
            Leaf_inh group_state(*inh);
            // Worked out on a copy, so that the instance's transform is not applied a second time
            // when it is added to inh below.
            group_state.set_world2obj(multiply(inh->m_world2obj, instance->get_transform()));
            group_state.m_transform_motion =
                multiply(inh->m_transform_motion, instance->get_transform_motion());
            update_movable_group(n.movable_group, &group_state);
            // update_movable_group put the index into the copy alone, so it is set here for the
            // children as well.
            inh->m_movable_group = n.movable_group;
        }
        // The transform gathered so far stands on the left and the instance's on the right.
        // recurse_into_new_subtree and update_instance must multiply in the same order, or patched
        // leaves would sit elsewhere than traversed ones.
        inh->set_world2obj(multiply(inh->m_world2obj, instance->get_transform()));
        inh->m_transform_motion = multiply(inh->m_transform_motion, instance->get_transform_motion());
        inh->m_attributes.inherit(&scene_element->get_attributes(), false);
        descend = update_instance(*instance, node, it);
    } else if (class_id == ID_SELECT && n.type == NODE_SELECT) {
        if (n.movable_group != NONE)
            update_movable_group(n.movable_group, inh);
        inh->m_attributes.inherit(&scene_element->get_attributes(), false);
        descend = update_select(*static_cast<const SELECT::Select*>(element), node, inh);
    } else if (is_object && n.type == NODE_LEAF_OBJECT) {
        if (n.movable_group != NONE)
            update_movable_group(n.movable_group, inh);
        descend = update_leaf_object(element, class_id, node, it, journal, inh);
    } else if (class_id == ID_ASSEMBLY && n.type == NODE_LEAF_ASSEMBLY) {
        descend = update_leaf_assembly(*static_cast<const DBASSEMBLY::Assembly*>(element), node,
                                       it, journal, inh);
    } else if (class_id == ID_LIGHT && n.type == NODE_LEAF_LIGHT) {
        update_leaf_light(*static_cast<const LIGHT::Light*>(element), node, journal, inh, it);
    } else if (class_id == ID_CAMERA && n.type == NODE_LEAF_CAMERA) {
        update_scene_leaf_camera(*static_cast<const CAMERA::Camera*>(element), node, inh, it);
    } else if (class_id == ID_MATERIAL && n.type == NODE_MATERIAL) {
        // Its holder's record was made anew, materials included.
        descend = false;
    } else if (class_id == ID_FUNCTION && n.type == NODE_LEAF_FUNCTION) {
        // Reached when the function itself or something it references changed. The record is made
        // again in place, and nothing is left to do below it.
        update_leaf_function(tag, node);
        descend = false;
    } else {
        set_error(UPDATE_ELEMENT_CHANGED);
        descend = false;
    }
    // A group has no transform, so the state it inherited is the place of its moving record. This
    // must come before the return, since the children take the group index from inh.
    if (n.type == NODE_GROUP && n.movable_group != NONE)
        update_movable_group(n.movable_group, inh);
    return descend && m_error == 0;
}

// Writes the moving group's record anew when its place changed, and hands its index down.
void Scene_update::update_movable_group(std::uint32_t g, Leaf_inh* inh)
{
    inh->m_movable_group = g;
    // The index is handed down first, so the children get it even when the table holds no such
    // record.
    if (g >= m_scene->m_movable_groups.m_count)
        return;
    const Movable_group old = PAGER::get(m_scene->m_movable_groups, m_group_cache, g);
    Movable_group fresh = old;
    fresh.set_world2obj(inh->m_world2obj);
    fresh.m_obj2world = inh->m_world2obj;
    // Unlike a leaf, a group with a singular transform does not fail the update: its inverse
    // becomes the identity.
    if (!invert(&fresh.m_obj2world))
        fresh.m_obj2world = Matrix4d::identity();
    fresh.m_transform_motion = inh->m_transform_motion;
    // Only the placement is compared; the boxes belong to update_dirty_groups. An unmoved group
    // keeps its version, so readers do not take it for changed.
    if (same_matrix(fresh.m_world2obj, old.m_world2obj) &&
        same_matrix(fresh.m_transform_motion, old.m_transform_motion))
        return;
    fresh.m_transform_version.set_next();
    // A moved group takes its objects along, so its world box is worked out again after the walk.
    m_dirty_groups.insert(g);
    PAGER::set(m_scene->m_movable_groups, m_new_pages, m_transaction, m_group_cache, g, fresh);
}

// Compares the children in the tree with the members of the group and patches the difference. It
// gives true, so that the walk goes on into the children, unless an error was set.
bool Scene_update::update_group(const GROUP::Group& group, std::uint32_t node,
                                Update_iterator* it)
{
    // The children stand for the members in order; a child whose member left is removed, a
    // member that joined is traversed after the child of the member before it.
    std::vector<std::uint32_t> gone;
    // For each member, the child node that stands for it; all ones marks a member that has none
    // yet.
    std::vector<std::uint32_t> child_of(group.count(), NONE);
    std::size_t next = 0;
    for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
         c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE) {
        // The search goes forward from the last match, so order counts. With children A B C and
        // members A C D, A matches, B is found nowhere and goes, C still matches, and D is left as
        // the one that joined.
        std::size_t m = next;
        while (m < group.count() &&
               group.get(static_cast<unsigned int>(m)).get_uint() != tree().m_nodes[c].tag)
            ++m;
        if (m < group.count()) {
            child_of[m] = c;
            next = m + 1;
        } else {
            gone.push_back(c);
        }
    }
    bool joined = false;
    for (std::uint32_t c : child_of)
        joined = joined || c == NONE;
    // The usual case: same members in the same order, and the tree stays unedited.
    if (gone.empty() && !joined)
        return true;
    m_topology_changed = true;
    m_scene->m_topology.set_next();
    init_inheritance_data_edit();
    // Removal comes before insertion, so that slots set free can be used again and the test below
    // looks at the children that remain.
    for (std::uint32_t c : gone)
        if (!remove_subtree(c, it))
            return false;
    if (joined) {
        // The state below the group: its own attributes on what it inherits.
        Leaf_inh state(m_options, m_scene->m_top_level);
        inherit_ancestors(node, &state);
        state.m_attributes.inherit(&group.get_attributes(), false);
        std::uint32_t after = NONE;
        for (std::size_t m = 0; m < group.count() && !m_error; ++m) {
            // A child that stayed marks the place after which the next new member goes in.
            if (child_of[m] != NONE) {
                after = child_of[m];
                continue;
            }
            // A child goes in only after another one: one that joins before all is the new
            // traversal's to place.
            if (after == NONE && tree().m_nodes[node].child != NONE) {
                // A swap ends here too. With children A B and members B A, the child A matches the
                // second member and B is removed, so the member B would have to go in front of A.
                set_error(UPDATE_NEW_SUBTREE);
                break;
            }
            recurse_into_new_subtree(group.get(static_cast<unsigned int>(m)), node, after, state);
            // The next member follows the head of the subtree just made. If none was made, the
            // earlier anchor stays.
            after = m_last_new_node != NONE ? m_last_new_node : after;
        }
    }
    return m_error == 0;
}

void Scene_update::recurse_into_new_subtree(DB::Tag tag, std::uint32_t parent, std::uint32_t after,
                                            const Leaf_inh& inh)
{
    m_last_new_node = NONE;
    // A member still to be inserted, with the node it goes below, the sibling it follows and the
    // state that reaches it from above.
    struct Pending {
        DB::Tag tag;
        std::uint32_t parent;
        std::uint32_t after;
        Leaf_inh inh;
    };
    std::vector<Pending> todo;
    // An own stack replaces recursion, so a deep new subtree costs no call depth. The caller must
    // have called init_inheritance_data_edit, since nodes are inserted through m_data_copy
    // directly.
    todo.push_back(Pending{tag, parent, after, inh});
    // The first node made is the head of the subtree; its index goes to m_last_new_node, which
    // update_group uses to place the next member.
    bool first = true;
    while (!todo.empty() && !m_error) {
        Pending p = std::move(todo.back());
        todo.pop_back();
        // A member that is one of its own ancestors is the traversal's loop: left out.
        bool loop = false;
        // Follows the parents up to the root and compares tags. Without this a group that contains
        // itself would add nodes without end.
        for (std::uint32_t a = p.parent; a != NONE && tree().is_live(a); a = tree().m_nodes[a].parent)
            loop = loop || tree().m_nodes[a].tag == p.tag.get_uint();
        if (loop) {
            set_error(UPDATE_NEW_SUBTREE);
            return;
        }
        DB::Access_base access;
        const DB::Element_base* element = access.set_access(p.tag, m_transaction, 0);
        const unsigned int class_id = element && !access.is_empty_stand_in() ? element->get_class_id() : 0;
        const auto* scene_element = dynamic_cast<const SCENE::Scene_element_base*>(element);
        if (!scene_element || bool_attribute(scene_element->get_attributes(), ATTR_MOVABLE) ||
            (class_id != ID_GROUP && class_id != ID_INSTANCE && class_id != ID_ASSEMBLY)) {
            set_error(UPDATE_NEW_SUBTREE);
            return;
        }
        // make_assembly_leaf takes the leaf's tag from the state, so it has to name the new member
        // first.
        p.inh.m_tag = p.tag;
        if (class_id == ID_ASSEMBLY) {
            const auto* assembly = static_cast<const DBASSEMBLY::Assembly*>(element);
            const char* file = assembly->get_file();
            Leaf_assembly leaf;
            const Sub_assembly_job_factory factory = get_sub_assembly_job_factory();
            // Leaf records below a select are counted by its ranges, which a new leaf would
            // shift.
            if (!file || !m_scene->m_top_level || !factory || m_scene->m_select_data.is_valid() ||
                !factory(m_name, m_transaction, name_of(p.tag), file, assembly->get_context(),
                         &leaf.m_assembly, &leaf.m_scene) ||
                !make_assembly_leaf(*assembly, file, &p.inh, &leaf)) {
                // The traversal would leave it out with a warning of its own.
                set_error(UPDATE_NEW_SUBTREE);
                return;
            }
            const std::uint32_t n = m_data_copy->insert_node(p.tag.get_uint(), p.parent, p.after);
            if (first)
                m_last_new_node = n;
            first = false;
            std::vector<DB::Tag> materials;
            read_materials(m_transaction, p.inh, true, &leaf.m_materials, &materials,
                           &leaf.m_material_propagation);
            // Its materials' functions would need leaves of their own, which the traversal
            // makes.
            for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
                if (!leaf.m_materials.m_functions[k].empty()) {
                    set_error(UPDATE_FUNCTIONS_CHANGED);
                    return;
                }
            leaf.m_inheritance_node = n;
            Assembly_set& set = m_scene->m_assemblies;
            std::uint64_t slot = set.m_count;
            if (!set.m_free.empty())
                slot = *set.m_free.begin();
            else
                PAGER::resize(set, m_new_pages, m_transaction, slot + 1);
            PAGER::set(set, m_new_pages, m_transaction, m_assembly_cache, slot, leaf);
            m_data_copy->m_tree.m_nodes[n].type = NODE_LEAF_ASSEMBLY;
            m_data_copy->m_tree.m_nodes[n].leaf_index = std::uint32_t(slot);
            std::uint32_t previous = NONE;
            // Each material goes in after the one before, so the nodes stand in the order of the
            // material list, as same_material_nodes expects.
            for (DB::Tag material : materials) {
                previous = m_data_copy->insert_node(material.get_uint(), n, previous);
                m_data_copy->m_tree.m_nodes[previous].type = NODE_MATERIAL;
            }
            // The new leaf may reach beyond the old scene boxes, and its placement counts as a
            // change of the assembly transforms.
            widen_scene_boxes(leaf);
            m_scene->m_assembly_transform.set_next();
            continue;
        }
        const std::uint32_t n = m_data_copy->insert_node(p.tag.get_uint(), p.parent, p.after);
        if (first)
            m_last_new_node = n;
        first = false;
        if (class_id == ID_GROUP) {
            const auto* group = static_cast<const GROUP::Group*>(element);
            m_data_copy->m_tree.m_nodes[n].type = NODE_GROUP;
            p.inh.m_attributes.inherit(&group->get_attributes(), false);
            // Taken from the back: the members join in their order, each after the one before.
            for (std::size_t m = group->count(); m-- > 0;)
                todo.push_back(Pending{group->get(static_cast<unsigned int>(m)), n, NONE, p.inh});
        } else {
            const auto* instance = static_cast<const INSTANCE::Instance*>(element);
            m_data_copy->m_tree.m_nodes[n].type = NODE_INSTANCE;
            // The same steps as for an instance in update_node: transform, motion transform, then
            // attributes, before the item is handed the state.
            p.inh.set_world2obj(multiply(p.inh.m_world2obj, instance->get_transform()));
            p.inh.m_transform_motion =
                multiply(p.inh.m_transform_motion, instance->get_transform_motion());
            p.inh.m_attributes.inherit(&instance->get_attributes(), false);
            // An empty instance keeps its node without a child, so that update_instance can fill
            // it later.
            if (instance->get_item().is_valid())
                todo.push_back(Pending{instance->get_item(), n, NONE, p.inh});
        }
    }
}

// Returns true only when the item is unchanged. After a replacement the new subtree is already
// complete, so the walk must not go down into it again.
bool Scene_update::update_instance(const INSTANCE::Instance& instance, std::uint32_t node,
                                   Update_iterator* it)
{
    const std::uint32_t c = tree().m_nodes[node].child;
    const DB::Tag item = instance.get_item();
    if (c != NONE && tree().is_live(c) && tree().m_nodes[c].tag == item.get_uint())
        return true;
    // Empty before and empty now: there is neither a child to remove nor one to walk.
    if (c == NONE && !item.is_valid())
        return false;
    m_topology_changed = true;
    m_scene->m_topology.set_next();
    init_inheritance_data_edit();
    // The old child goes first. If it holds something that cannot be removed, the error is set and
    // nothing new is inserted.
    if (c != NONE && !remove_subtree(c, it))
        return false;
    if (item.is_valid()) {
        // The state below this instance is built from the ancestors, then the instance's own
        // transforms and attributes are added, just as its item would inherit them in a walk.
        Leaf_inh state(m_options, m_scene->m_top_level);
        inherit_ancestors(node, &state);
        state.set_world2obj(multiply(state.m_world2obj, instance.get_transform()));
        state.m_transform_motion = multiply(state.m_transform_motion, instance.get_transform_motion());
        state.m_attributes.inherit(&instance.get_attributes(), false);
        recurse_into_new_subtree(item, node, NONE, state);
    } else if (LOG::mod_log) {
        LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "    ignoring empty instance \"%s\"",
                            name_of(DB::Tag(tree().m_nodes[node].tag)));
    }
    return false;
}

// Compares children and members place by place and fails the update on a difference. The select
// record describes its children as ranges in the leaf tables, and a child that came or went would
// shift those ranges.
bool Scene_update::update_select(const SELECT::Select& select, std::uint32_t node,
                                 Leaf_inh* inh)
{
    std::size_t i = 0;
    for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
         c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE, ++i)
        if (i >= select.count() ||
            select.get(static_cast<unsigned int>(i)).get_uint() != tree().m_nodes[c].tag) {
            set_error(UPDATE_SELECT_TOPOLOGY);
            return false;
        }
    // The loop stopped with fewer children than members, so something was added at the end.
    if (i != select.count()) {
        set_error(UPDATE_SELECT_TOPOLOGY);
        return false;
    }
    // For a select node leaf_index is the index of its record in the select data, not of a leaf.
    const std::uint32_t s = tree().m_nodes[node].leaf_index;
    inh->m_select_index = s;
    const bool disabled = bool_attribute(inh->m_attributes, ATTR_DISABLE);
    // Tested before editing, because edit_selects copies the select data and has it stored again.
    if (selects() && s < selects()->m_infos.size() && selects()->m_infos[s].disabled != disabled)
        edit_selects()->m_infos[s].disabled = disabled;
    return true;
}

// Other kinds of child nodes are passed over. Nodes M1 M2 match the list M1 M2 but neither M1
// alone, which fails at the second node, nor M1 M2 M3, where the final count is 2 against 3.
bool Scene_update::same_material_nodes(std::uint32_t node,
                                       const std::vector<DB::Tag>& materials) const
{
    std::size_t i = 0;
    for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
         c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE) {
        if (tree().m_nodes[c].type != NODE_MATERIAL)
            continue;
        if (i >= materials.size() || materials[i].get_uint() != tree().m_nodes[c].tag)
            return false;
        ++i;
    }
    return i == materials.size();
}

// Avoids making function leaves again when just the placement or the flags of a leaf changed. The
// old slot numbers are copied into the lists first, and then each is checked against the first
// function its material has now. On false the lists may hold old numbers, and update_leaf_material
// starts them over.
bool Scene_update::keep_functions(std::uint32_t node, const Leaf_material& old,
                                  Leaf_material* fresh)
{
    // A type no material has any more simply goes; one that comes starts with no functions,
    // which the check below accepts only where the traversal would make none either.
    for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
        if (fresh->m_functions[k].empty())
            continue;
        if (old.m_functions[k].empty())
            continue;
        // The lists have one entry per material, so different lengths mean that the entries no
        // longer belong to the same materials.
        if (fresh->m_functions[k].size() != old.m_functions[k].size())
            return false;
        fresh->m_functions[k] = old.m_functions[k];
    }
    // Counts the material nodes; entry j of each list belongs to the j-th of them.
    std::uint32_t j = 0;
    for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
         c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE) {
        if (tree().m_nodes[c].type != NODE_MATERIAL)
            continue;
        DB::Access<MATERIAL::Material> material(DB::Tag(tree().m_nodes[c].tag), m_transaction);
        if (!material.get_ptr() || material.is_empty_stand_in())
            return false;
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
            const std::vector<std::uint32_t>& list = fresh->m_functions[k];
            if (j >= list.size())
                continue;
            const GROUP::Group* group = material->get_group(MATERIAL::Shader_type(k));
            const DB::Tag wanted = group && group->count() != 0 ? group->get(0) : DB::Tag();
            const std::uint32_t f = list[j];
            // The function that the record's slot holds now, or tag 0 when the entry names no
            // leaf. For a list 4, 0 the first material must still begin with the function in slot
            // 4, and the second must have none or one that is not a function element.
            const DB::Tag held =
                f != 0 && f < m_scene->m_functions.m_count
                    ? PAGER::get(m_scene->m_functions, m_function_cache, f).m_function
                    : DB::Tag();
            // A function the traversal refused leaves 0; it would refuse it again.
            if (held != wanted && !(f == 0 && wanted.is_valid() &&
                                    m_transaction->get_class_id(wanted) != ID_FUNCTION))
                return false;
        }
        ++j;
    }
    return true;
}

// Members that are not function elements are left out before the comparison. A null or empty group
// therefore matches only a chain that starts with 0.
bool Scene_update::chain_matches(const GROUP::Group* group, std::uint32_t first)
{
    std::vector<DB::Tag> wanted;
    for (std::size_t i = 0; group && i < group->count(); ++i) {
        const DB::Tag tag = group->get(static_cast<unsigned int>(i));
        if (tag.is_valid() && m_transaction->get_class_id(tag) == ID_FUNCTION)
            wanted.push_back(tag);
    }
    std::size_t i = 0;
    // The chain is as long as the group at most; a longer one is a loop in the records.
    for (std::uint32_t f = first; f != 0; ++i) {
        if (i >= wanted.size() || f >= m_scene->m_functions.m_count)
            return false;
        const Leaf_func& leaf = PAGER::get(m_scene->m_functions, m_function_cache, f);
        if (leaf.m_function != wanted[i])
            return false;
        // With functions A and B and first 5, slot 5 must hold A and link to 9, slot 9 must hold B
        // and link to 0; then both are used up and the counts agree.
        f = leaf.m_next;
    }
    return i == wanted.size();
}

bool Scene_update::light_functions_match(const LIGHT::Light& light, const Leaf_material& material)
{
    // The head of the chain for one shader type, or 0 when the type has no list.
    auto entry = [&material](unsigned int k) {
        return material.m_functions[k].empty() ? 0u : material.m_functions[k][0];
    };
    // A light's own shader takes the place of the definition material, so an entry of another type
    // is left over from before and means a mismatch.
    if (light.get_light_shader().count() != 0) {
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
            if (k != MATERIAL::SHADER_LIGHT && entry(k) != 0)
                return false;
        return chain_matches(&light.get_light_shader(), entry(MATERIAL::SHADER_LIGHT));
    }
    DB::Access<MATERIAL::Material> definition(light.get_light_def(), m_transaction);
    // If the definition cannot be opened as a material, each type is compared with no group, which
    // matches just when the light has no functions at all.
    const bool open = definition.get_ptr() && !definition.is_empty_stand_in() &&
                      m_transaction->get_class_id(light.get_light_def()) == ID_MATERIAL;
    for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
        if (!chain_matches(open ? definition->get_group(MATERIAL::Shader_type(k)) : nullptr,
                           entry(k)))
            return false;
    return true;
}

// Works in three ways: chains, new or old, are replaced whole; a single leaf is refreshed in its
// slot or removed; and where there was nothing a leaf is added. The caller must store the returned
// number in its record, because the slot may have changed.
std::uint32_t Scene_update::update_func_group(const GROUP::Group* group, std::uint32_t old,
                                              std::uint32_t node, Update_iterator* it)
{
    const bool empty = !group || group->count() == 0;
    // A record that links on means the old state was a chain, even if the group has a single
    // function now.
    const bool old_chain = old != 0 && old < m_scene->m_functions.m_count &&
                           PAGER::get(m_scene->m_functions, m_function_cache, old).m_next != 0;
    if ((group && group->count() > 1) || old_chain) {
        if (old != 0 && chain_matches(group, old))
            return old;
        // The old chain goes before the new one is made, so its slots can serve again.
        remove_func_chain(old, node, it);
        if (m_error || empty)
            return 0;
        if (group->count() > 1 && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 30,
                                  "Chaining of shaders is not supported.");
        // The first leaf made is the head that the caller records. Members for which no leaf can
        // be made are passed over, and the chain closes around them.
        std::uint32_t first = 0;
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < group->count(); ++i) {
            const std::uint32_t made =
                add_function_leaf(group->get(static_cast<unsigned int>(i)), node, false);
            if (made == 0)
                continue;
            if (previous != 0) {
                // The link is added afterwards: the earlier record was written before its
                // successor had a slot number, so it is read back and written again.
                Leaf_func link = PAGER::get(m_scene->m_functions, m_function_cache, previous);
                link.m_next = made;
                PAGER::internal_set(m_scene->m_functions, m_new_pages, m_transaction,
                                    m_function_cache, previous, link);
            } else {
                first = made;
            }
            previous = made;
        }
        return first;
    }
    if (old != 0) {
        std::uint32_t child = NONE;
        for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
             c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE)
            if (tree().m_nodes[c].type == NODE_LEAF_FUNCTION && tree().m_nodes[c].leaf_index == old) {
                child = c;
                break;
            }
        if (child == NONE) {
            // A tree without the child the record names: only the traversal can mend it.
            if (!empty)
                set_error(UPDATE_FUNCTIONS_CHANGED);
            return 0;
        }
        if (!empty) {
            // Called even when the function is the same one, because the record is refreshed from
            // the element and the child's slot is checked as well.
            update_func(group->get(0), old, child);
            return old;
        }
        init_inheritance_data_edit();
        // A light's or the camera's function leaf is its own: its slot goes with the child.
        remove_subtree(child, it);
        return 0;
    }
    if (empty)
        return 0;
    // Nothing before and one function now. Sharing is off, so the leaf gets a slot of its own
    // whose link cannot be upset by other users.
    return add_function_leaf(group->get(0), node, false);
}

void Scene_update::remove_func_chain(std::uint32_t first, std::uint32_t node, Update_iterator* it)
{
    // Collected before anything goes, since removal frees the records that hold the links; a
    // chain is never longer than the table, whatever the records say.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t f = first; f != 0 && f < m_scene->m_functions.m_count &&
                                  chain.size() < m_scene->m_functions.m_count;
         f = PAGER::get(m_scene->m_functions, m_function_cache, f).m_next)
        chain.push_back(f);
    for (std::uint32_t leaf : chain) {
        std::uint32_t child = NONE;
        for (std::uint32_t c = tree().m_nodes[node].child; c != NONE && tree().is_live(c);
             c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE)
            if (tree().m_nodes[c].type == NODE_LEAF_FUNCTION && tree().m_nodes[c].leaf_index == leaf) {
                child = c;
                break;
            }
        // A link to a leaf that no child of this node holds is left alone.
        if (child == NONE)
            continue;
        init_inheritance_data_edit();
        // remove_subtree blanks the slot through remove_leaf_func and takes the child out of the
        // tree; on an error the rest of the chain stays.
        if (!remove_subtree(child, it))
            return;
    }
}

std::uint32_t Scene_update::add_function_leaf(DB::Tag f, std::uint32_t node, bool share)
{
    const auto users = equal_range(data().m_instance_map, f);
    // Without sharing the loop starts at its end, so no existing leaf is looked for.
    for (auto u = share ? users.first : users.second; u != users.second; ++u) {
        const Node& n = tree().m_nodes[u->second];
        if (tree().is_live(u->second) && n.type == NODE_LEAF_FUNCTION && n.leaf_index != 0 &&
            n.leaf_index != NONE) {
            // Taken out of the node before the insertion below, which may move the nodes that n
            // refers to.
            const std::uint32_t existing = n.leaf_index;
            init_inheritance_data_edit();
            const std::uint32_t made = m_data_copy->insert_node(f.get_uint(), node);
            m_data_copy->m_tree.m_nodes[made].type = NODE_LEAF_FUNCTION;
            m_data_copy->m_tree.m_nodes[made].leaf_index = existing;
            // No new record is needed. The function's inputs stay booked on the node that already
            // holds them, and remove_leaf_func moves them over when that node goes.
            return existing;
        }
    }
    Leaf_func record;
    if (!make_function_leaf(&record, f, m_transaction, rules()))
        return 0; // the traversal makes no leaf for it either
    Function_set& table = m_scene->m_functions;
    // Slots set free earlier are used first; the table grows by one only when there are none. The
    // index m_count is then the new slot.
    std::uint64_t slot = table.m_count;
    if (!table.m_free.empty())
        slot = *table.m_free.begin();
    else
        PAGER::resize(table, m_new_pages, m_transaction, slot + 1);
    PAGER::internal_set(table, m_new_pages, m_transaction, m_function_cache, slot, record);
    // From here on the slot is taken; left in the free list it would be given to the next function
    // too.
    table.m_free.erase(slot);
    init_inheritance_data_edit();
    const std::uint32_t n = m_data_copy->insert_node(f.get_uint(), node);
    m_data_copy->m_tree.m_nodes[n].type = NODE_LEAF_FUNCTION;
    m_data_copy->m_tree.m_nodes[n].leaf_index = std::uint32_t(slot);
    // Books what the function references under the new node, so that later changes to those
    // elements reach it.
    add_shader_input_tags(f, n);
    m_scene->m_shader.set_next();
    return std::uint32_t(slot);
}

void Scene_update::update_func(DB::Tag b, std::uint32_t leaf, std::uint32_t child)
{
    const DB::Tag a(tree().m_nodes[child].tag);
    // The tag in the node and the entry in the instance map say the same thing and must change
    // together. A stale entry would send changes of the old function to this child, and a missing
    // one would lose those of the new.
    if (a != b) {
        init_inheritance_data_edit();
        Inheritance_data& data = *m_data_copy;
        data.m_tree.m_nodes[child].tag = b.get_uint();
        data.m_instance_map.erase(std::make_pair(a.get_uint(), child));
        if (b.is_valid())
            data.m_instance_map.insert(std::make_pair(b.get_uint(), child));
        // The inputs of the old function go here; update_leaf_function below collects those of the
        // new one.
        data.m_shader_input_map.erase_index(child);
    }
    if (tree().m_nodes[child].leaf_index != leaf) {
        init_inheritance_data_edit();
        m_data_copy->m_tree.m_nodes[child].leaf_index = leaf;
    }
    // The slot is refreshed from the function, as the traversal makes it.
    update_leaf_function(b, child);
}

// Follows references from the function through everything it reaches and books each element under
// the node. An element that cannot be opened is booked but followed no further.
void Scene_update::add_shader_input_tags(DB::Tag tag, std::uint32_t node)
{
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
        for (const DB::Tag& t : references) {
            const auto pair = std::make_pair(t.get_uint(), node);
            // A pair already in the map serves as the mark of a visited element. It ends cycles in
            // the references, and it also means that nothing is edited when the inputs are
            // unchanged.
            if (!t.is_valid() || data().m_shader_input_map.count(pair))
                continue;
            init_inheritance_data_edit();
            m_data_copy->m_shader_input_map.insert(pair);
            todo.push_back(t);
        }
    }
}

// The module is opened on first use and kept for the rest of the update, so an update without
// function changes does not touch it. The result is null when the module is not there.
const SSHAD::IRule_evaluator* Scene_update::rules()
{
    if (!m_simshader)
        m_simshader.reset(new SYSTEM::Access_module<SSHAD::Simshader_module>());
    return m_simshader->get() ? (*m_simshader)->get_rule_evaluator() : nullptr;
}

// The record is made anew from its function element, into the slot it had: every user of a
// shared leaf names the same function, so each sees the same new record.
void Scene_update::update_leaf_function(DB::Tag tag, std::uint32_t node)
{
    const Node n = tree().m_nodes[node];
    const std::uint32_t f = n.leaf_index;
    // Index 0 is the default record, which names no function, so a function node that points at it
    // cannot be patched.
    if (f == 0 || f >= m_scene->m_functions.m_count) {
        set_error(UPDATE_ELEMENT_CHANGED);
        return;
    }
    m_scene->m_shader.set_next();
    if (n.parent != NONE && tree().is_live(n.parent) &&
        tree().m_nodes[n.parent].type == NODE_LEAF_LIGHT)
        m_scene->m_light_shader.set_next();
    const Leaf_func old = PAGER::get(m_scene->m_functions, m_function_cache, f);
    Leaf_func fresh;
    if (!make_function_leaf(&fresh, tag, m_transaction, rules())) {
        // The traversal leaves such a function out.
        set_error(UPDATE_FUNCTIONS_CHANGED);
        return;
    }
    // The link belongs to the chain, not to the function element, so a fresh record lacks it;
    // without this line the functions after this one would be cut off.
    fresh.m_next = old.m_next;
    // The new version is set aside so that the comparison is not decided by it. It goes back in if
    // anything else differs, which shows readers that the record changed; otherwise the old record
    // stays untouched.
    const Leaf_func_version drawn = fresh.m_version;
    fresh.m_version = old.m_version;
    if (bytes_of(fresh) != bytes_of(old)) {
        fresh.m_version = drawn;
        PAGER::internal_set(m_scene->m_functions, m_new_pages, m_transaction, m_function_cache, f,
                            fresh);
    }
    // What the function references now reaches it through the shader-input map.
    add_shader_input_tags(tag, node);
}

// A record made afresh carries the leaf's own disable bit, while the stored one shows what the
// selects made of it. This books the own bit with the selects and gives back the flags as they are
// to be stored, so that an unchanged leaf compares equal.
std::uint32_t Scene_update::with_select_state(Leaf_kind kind, std::uint32_t index,
                                              std::uint32_t flags)
{
    const Select_data* data = selects();
    if (!data)
        return flags;
    const bool own = (flags & 1u) != 0;
    bool shown_bit = own;
    for (std::size_t s = 0; s < data->m_infos.size(); ++s) {
        const Select_info& info = data->m_infos[s];
        // The start table has one entry more than the select has children, so fewer than two
        // entries means no child and no leaves.
        if (info.child_starts.size() < 2)
            continue;
        auto of = [kind](const First_index& f) {
            return kind == KIND_OBJECT ? f.objects : kind == KIND_ASSEMBLY ? f.assemblies : f.lights;
        };
        // The first and last starts span the leaves of the select, the end not included.
        const std::uint32_t first = of(info.child_starts.front());
        const std::uint32_t end = of(info.child_starts.back());
        if (index < first || index >= end)
            continue;
        const std::vector<bool>& bits = kind == KIND_OBJECT     ? info.object_bits
                                        : kind == KIND_ASSEMBLY ? info.assembly_bits
                                                                : info.light_bits;
        if (index - first < bits.size() && bits[index - first] != own) {
            // The own bit is kept relative to the first leaf of the select. Later choices read it
            // from there, after the stored flag has been overwritten.
            Select_info& edited = edit_selects()->m_infos[s];
            std::vector<bool>& target = kind == KIND_OBJECT     ? edited.object_bits
                                        : kind == KIND_ASSEMBLY ? edited.assembly_bits
                                                                : edited.light_bits;
            target[index - first] = own;
        }
        // As the selects are applied in order, each one decides anew for its own leaves.
        shown_bit = true;
        // All ones when no choice was recorded for this select; its leaves then stay hidden.
        const std::uint32_t choice =
            s < m_scene->m_select_choices.size() ? m_scene->m_select_choices[s] : NONE;
        // With starts 10, 12 and 15 and choice 1, leaves 12 to 14 are shown unless disabled on
        // their own, while 10 and 11 stay hidden.
        if (choice != NONE && choice + 1 < info.child_starts.size() &&
            index >= of(info.child_starts[choice]) && index < of(info.child_starts[choice + 1]) &&
            !own)
            shown_bit = false;
    }
    // Bit 0 is the disable flag, so a hidden leaf has it set.
    return shown_bit ? (flags | 1u) : (flags & ~1u);
}

// Marks each select around the leaf, since with nested selects a moved leaf can change the box of
// several.
void Scene_update::mark_selects_dirty(Leaf_kind kind, std::uint32_t index)
{
    const Select_data* data = selects();
    if (!data)
        return;
    for (std::size_t s = 0; s < data->m_infos.size(); ++s) {
        const Select_info& info = data->m_infos[s];
        if (info.child_starts.empty())
            continue;
        const First_index& a = info.child_starts.front();
        const First_index& b = info.child_starts.back();
        const bool inside = kind == KIND_OBJECT ? (index >= a.objects && index < b.objects)
                                                : (index >= a.assemblies && index < b.assemblies);
        if (inside)
            m_dirty_selects.insert(std::uint32_t(s));
    }
}

void Scene_update::widen_scene_boxes(const Leaf& leaf)
{
    // The scene's boxes only grow during updates: a bound, not the tightest one.
    insert(&m_scene->m_bbox, transform_point(leaf.m_obj2world, leaf.m_bbox));
    insert(&m_scene->m_bbox_m, transform_vector(leaf.m_obj2world, leaf.m_bbox_m));
}

// Called after with_select_state, so the flags compared are the ones stored and a change that a
// select hides does not advance a version. Each of the three attributes has its own version, so a
// reader that depends on one is not disturbed by the others.
void advance_flag_versions(Scene* scene, const Leaf& old, const Leaf& fresh)
{
    if (has_changed_flag(ATTR_DISABLE, old.m_flags, old.m_flags_present, fresh.m_flags,
                         fresh.m_flags_present))
        scene->m_object_disable.set_next();
    if (has_changed_flag(ATTR_VISIBLE, old.m_flags, old.m_flags_present, fresh.m_flags,
                         fresh.m_flags_present))
        scene->m_object_visible.set_next();
    if (has_changed_flag(ATTR_SHADOW_CAST, old.m_flags, old.m_flags_present, fresh.m_flags,
                         fresh.m_flags_present))
        scene->m_object_shadow.set_next();
}

// Builds the record as a traversal would, takes over from the old one what does not depend on the
// inherited state, and stores it if its bytes differ. False stops the walk below the leaf, either
// after an error or because its material nodes were just made.
bool Scene_update::update_leaf_object(const DB::Element_base* element, unsigned int class_id,
                                      std::uint32_t node, Update_iterator* it,
                                      DB::Journal_type journal, Leaf_inh* inh)
{
    const std::uint32_t f = tree().m_nodes[node].leaf_index;
    if (f >= m_scene->m_objects.m_count) {
        set_error(UPDATE_ELEMENT_CHANGED);
        return false;
    }
    // A copy, since the slot may be written below while the old values are still needed for
    // comparison.
    const Leaf_object old = PAGER::get(m_scene->m_objects, m_object_cache, f);
    const auto* scene_element = static_cast<const SCENE::Scene_element_base*>(
        dynamic_cast<const SCENE::Scene_element_base*>(element));
    inh->m_attributes.inherit(&scene_element->get_attributes(), true);

    // The record the traversal would make here, keeping what was made from the object alone.
    Leaf_object fresh;
    collect_object_attributes(&fresh, inh->m_attributes);
    fresh.m_flags = collect_flags(inh->m_attributes);
    fresh.m_flags_present = collect_flags_present(inh->m_attributes);
    fresh.m_tag = old.m_tag;
    // Later walks and the sharing code find the tree node of a leaf through this index.
    fresh.m_inheritance_node = node;
    fresh.m_movable_group = inh->m_movable_group;
    // A singular transform has no inverse and so no object-to-world matrix; the traversal has to
    // decide what becomes of such an object.
    if (!place(&fresh, *inh)) {
        set_error(UPDATE_SINGULAR_TRANSFORM);
        return false;
    }
    const auto* object = dynamic_cast<const SCENE::Object*>(element);
    if (class_id == ID_ANIMATED_MESH || !object) {
        const auto* mesh = dynamic_cast<const ANIMATED_MESH::Animated_mesh*>(element);
        if (!mesh) {
            set_error(UPDATE_ELEMENT_CHANGED);
            return false;
        }
        // The class decides where the boxes come from: an animated mesh has no motion box of its
        // own and gets the zero box.
        fresh.m_bbox = mesh->get_bbox();
        fresh.m_bbox_m = SCENE::Bbox::zero();
        fresh.m_animated_mesh = true;
    } else {
        fresh.m_bbox = object->get_bbox();
        const float d = object->get_max_displace();
        // Displacement can push the surface outward by up to d on each side, so a box from 0 to 1
        // with d 0.25 becomes -0.25 to 1.25. An empty box is left alone, because moving its bounds
        // would no longer leave the empty value.
        if (d != 0.0f && !fresh.m_bbox.is_empty())
            for (int i = 0; i < 3; ++i) {
                fresh.m_bbox.min[i] -= d;
                fresh.m_bbox.max[i] += d;
            }
        fresh.m_bbox_m = object->get_bbox_m();
    }
    std::vector<DB::Tag> materials;
    read_materials(m_transaction, *inh, false, &fresh.m_materials, &materials, nullptr);
    // Other materials, or materials with other functions, are made anew below the leaf; the
    // walk does not go below the new nodes.
    const bool remade = !same_material_nodes(node, materials) ||
                        !keep_functions(node, old.m_materials, &fresh.m_materials);
    // Entered when the material list changed or the old function slots no longer fit it. Either
    // way the nodes below and the material part are replaced together, so they agree.
    if (remade && !update_leaf_material(node, it, *inh, false, &fresh.m_materials, nullptr))
        return false;
    // The tags of data derived from the geometry stay the same. If the geometry changed, it is
    // their results that are invalidated further down, not the tags.
    fresh.m_geometry_tag = old.m_geometry_tag;
    fresh.m_dual_graph = old.m_dual_graph;
    fresh.m_static_region_list = old.m_static_region_list;
    fresh.m_dynamic_region_list = old.m_dynamic_region_list;
    // Must come before the comparisons below: the own flag differs from the stored one whenever a
    // select hides the leaf.
    fresh.m_flags = with_select_state(KIND_OBJECT, f, fresh.m_flags);
    // Sharing is decided again whenever the approximation changed, whatever else did.
    if (!fresh.m_animated_mesh && !same_approximations(fresh, old))
        share_tessellation_again(node, class_id, old, &fresh);

    // Kept apart from the reshaping test for readability of the two causes; both feed the same
    // transform versions, since either can change the world box.
    const bool moved = !same_matrix(fresh.m_world2obj, old.m_world2obj) ||
                       !same_matrix(fresh.m_transform_motion, old.m_transform_motion);
    const bool reshaped = !same_box(fresh.m_bbox, old.m_bbox) || !same_box(fresh.m_bbox_m, old.m_bbox_m);
    // The geometry bit is in force for a change of the object itself or of something above it that
    // passes the bit on, such as the options at the root.
    if ((journal & SCENE::JOURNAL_CHANGE_GEOMETRY).get_type() != 0 && !fresh.m_animated_mesh) {
        // What was made from the old geometry is made again when next read.
        if (old.m_geometry_tag.is_valid() && old.m_geometry_tag != old.m_tag)
            m_transaction->invalidate_job_results(old.m_geometry_tag);
        if (old.m_dual_graph.is_valid())
            m_transaction->invalidate_job_results(old.m_dual_graph);
        if (old.m_static_region_list.is_valid())
            m_transaction->invalidate_job_results(old.m_static_region_list);
        if (old.m_dynamic_region_list.is_valid())
            m_transaction->invalidate_job_results(old.m_dynamic_region_list);
    }
    if (moved || reshaped) {
        m_scene->m_object_transform.set_next();
        // An object in a moving group changes the group's box instead of the static version, so
        // that data built over the unmoving objects stays valid.
        if (fresh.m_movable_group == NONE)
            m_scene->m_static_object_transform.set_next();
        else
            m_dirty_groups.insert(fresh.m_movable_group);
        // The selects around the object need their boxes again, and the scene boxes must cover its
        // new place.
        mark_selects_dirty(KIND_OBJECT, f);
        widen_scene_boxes(fresh);
    }
    advance_flag_versions(m_scene, old, fresh);
    if (!(fresh.m_materials == old.m_materials))
        m_scene->m_shader.set_next();
    // Writing a record means a new page for readers, so equal bytes are not stored.
    if (bytes_of(fresh) != bytes_of(old))
        PAGER::set(m_scene->m_objects, m_new_pages, m_transaction, m_object_cache, f, fresh);
    // After a remake the nodes below are already up to date, and entering them would repeat the
    // work.
    return !remade;
}

// The record the traversal makes for a sub-assembly below inh, but for its reference and scene
// tags, which the caller sets first; false when the transform is singular.
bool Scene_update::make_assembly_leaf(const DBASSEMBLY::Assembly& assembly, const char* file,
                                      Leaf_inh* inh, Leaf_assembly* leaf)
{
    SCENE::Bbox box = assembly.get_bbox();
    SCENE::Bbox motion_box = assembly.get_bbox_m();
    // Written as a negated test so that NaN bounds also count as having no volume. A box that is
    // flat in one direction, with equal minimum and maximum, fails it and causes the sub-assembly
    // to be loaded.
    if (!(box.max[0] > box.min[0] && box.max[1] > box.min[1] && box.max[2] > box.min[2])) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 29,
                                  "scene graph traversal: assembly \"%s\" (file \"%s\") has no "
                                  "bbox or a zero-volume bbox: load the assembly and compute the "
                                  "bbox.",
                                  name_of(inh->m_tag), file);
        load_assembly_and_get_bbox(leaf->m_scene, m_transaction, &box, &motion_box);
    }
    // The assembly's attributes come on top of what the graph hands down, and the flag words are
    // collected from the result.
    inh->m_attributes.inherit(&assembly.get_attributes(), false);
    leaf->m_flags = collect_flags(inh->m_attributes);
    leaf->m_flags_present = collect_flags_present(inh->m_attributes);
    // Runs over the reserved flag attributes 0 to 25, the same range as collect_flags, and sets
    // bit i where attribute i is to override the values inside the sub-assembly.
    for (std::uint32_t id = 0; id <= 25; ++id) {
        const ATTR::Attribute* attribute = inh->m_attributes.lookup(id);
        if (attribute && attribute->get_propagation() == ATTR::PROPAGATION_OVERRIDE)
            leaf->m_override_flags |= 1u << id;
    }
    leaf->m_tag = inh->m_tag;
    if (!place(leaf, *inh))
        return false;
    leaf->m_bbox = box;
    leaf->m_bbox_m = motion_box;
    return true;
}

bool Scene_update::update_leaf_assembly(const DBASSEMBLY::Assembly& assembly, std::uint32_t node,
                                        Update_iterator* it, DB::Journal_type journal,
                                        Leaf_inh* inh)
{
    // The slot number of the leaf stays the same through an update, whatever changes in its
    // record.
    const std::uint32_t f = tree().m_nodes[node].leaf_index;
    if (f >= m_scene->m_assemblies.m_count) {
        set_error(UPDATE_ELEMENT_CHANGED);
        return false;
    }
    const Leaf_assembly old = PAGER::get(m_scene->m_assemblies, m_assembly_cache, f);
    const char* file = assembly.get_file();
    // The old record is kept and the update goes on without an error; just this assembly misses
    // its change.
    if (!file) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, 2,
                                "scene graph update: ignoring update of assembly \"%s\" because "
                                "the new scene filename is empty.",
                                name_of(inh->m_tag));
        return false;
    }
    Leaf_assembly fresh;
    // The reference and scene tags carry over, so a mere move of the assembly does not make a new
    // job for it.
    fresh.m_assembly = old.m_assembly;
    fresh.m_scene = old.m_scene;
    // A topology change may mean another file or context, so the factory is asked again. If it
    // gives back the same reference, the sub-assembly is the one already in use and the topology
    // version stays.
    if ((journal & SCENE::JOURNAL_CHANGE_TOPOLOGY).get_type() != 0) {
        DB::Tag reference, scene;
        const Sub_assembly_job_factory factory = get_sub_assembly_job_factory();
        // Without a reference the leaf cannot stand, so it is taken out of the tree and the
        // tables. Returning here keeps the walk from going into a node that is gone.
        if (!factory || !factory(m_name, m_transaction, name_of(inh->m_tag), file,
                                 assembly.get_context(), &reference, &scene)) {
            m_topology_changed = true;
            m_scene->m_topology.set_next();
            init_inheritance_data_edit();
            remove_subtree(node, it);
            return false;
        }
        if (reference != old.m_assembly) {
            m_scene->m_topology.set_next();
            fresh.m_assembly = reference;
            fresh.m_scene = scene;
        }
    }
    // Called after the tags are settled, since the box may have to be read through the scene tag.
    if (!make_assembly_leaf(assembly, file, inh, &fresh)) {
        set_error(UPDATE_SINGULAR_TRANSFORM);
        return false;
    }
    fresh.m_inheritance_node = node;
    std::vector<DB::Tag> materials;
    // The quiet flag is set for assemblies, here and in update_leaf_material, and the propagation
    // of the material attribute is kept with the leaf.
    read_materials(m_transaction, *inh, true, &fresh.m_materials, &materials,
                   &fresh.m_material_propagation);
    const bool remade = !same_material_nodes(node, materials) ||
                        !keep_functions(node, old.m_materials, &fresh.m_materials);
    if (remade && !update_leaf_material(node, it, *inh, true, &fresh.m_materials,
                                        &fresh.m_material_propagation))
        return false;
    // The own disable bit is booked with the selects before the flags are compared, as for
    // objects.
    fresh.m_flags = with_select_state(KIND_ASSEMBLY, f, fresh.m_flags);
    if (!same_matrix(fresh.m_world2obj, old.m_world2obj) || !same_box(fresh.m_bbox, old.m_bbox) ||
        !same_matrix(fresh.m_transform_motion, old.m_transform_motion)) {
        m_scene->m_assembly_transform.set_next();
        // A change of place marks the selects around the assembly for a new box and widens the
        // scene boxes.
        mark_selects_dirty(KIND_ASSEMBLY, f);
        widen_scene_boxes(fresh);
    }
    advance_flag_versions(m_scene, old, fresh);
    if (bytes_of(fresh) != bytes_of(old))
        PAGER::set(m_scene->m_assemblies, m_new_pages, m_transaction, m_assembly_cache, f, fresh);
    return !remade;
}

// Takes the old material nodes out, reads the materials again and inserts a node for each with its
// function leaves. The entries written to the function lists are the slots of those leaves, so
// list and nodes stay in step for keep_functions at the next update.
bool Scene_update::update_leaf_material(std::uint32_t container, Update_iterator* it,
                                        const Leaf_inh& inh, bool assembly, Leaf_material* part,
                                        std::uint32_t* propagation)
{
    const std::uint32_t first = tree().m_nodes[container].child;
    const bool has_material_child =
        first != NONE && tree().is_live(first) && tree().m_nodes[first].type == NODE_MATERIAL;
    // With topology updates off, a leaf that has material nodes may still have them replaced, but
    // one without cannot be given its first.
    if (!supporting_topology_update() && !has_material_child) {
        set_error(assembly ? UPDATE_ASSEMBLY_MATERIALS : UPDATE_OBJECT_MATERIALS);
        return false;
    }
    m_topology_changed = true;
    init_inheritance_data_edit();
    m_scene->m_shader.set_next();
    // Collected first, since removing a node changes the links the loop follows.
    std::vector<std::uint32_t> old_materials;
    for (std::uint32_t c = first; c != NONE && tree().is_live(c);
         c = tree().m_nodes[c].has_sibling() ? tree().m_nodes[c].next_target() : NONE)
        if (tree().m_nodes[c].type == NODE_MATERIAL)
            old_materials.push_back(c);
    for (std::uint32_t c : old_materials)
        if (!remove_subtree(c, it))
            return false;

    // Made as the traversal makes them: a node per material, and below it a function leaf for
    // the first function of each type the material part has a list for.
    *part = Leaf_material();
    std::vector<DB::Tag> materials;
    read_materials(m_transaction, inh, assembly, part, &materials, propagation);
    std::uint32_t previous = NONE;
    for (std::size_t j = 0; j < materials.size(); ++j) {
        const DB::Tag tag = materials[j];
        // The j-th node inserted belongs to entry j of each function list, so the nodes have to
        // stand in the order of the materials.
        const std::uint32_t m = m_data_copy->insert_node(tag.get_uint(), container, previous);
        m_data_copy->m_tree.m_nodes[m].type = NODE_MATERIAL;
        previous = m;
        DB::Access<MATERIAL::Material> material(tag, m_transaction);
        if (!material.get_ptr() || material.is_empty_stand_in())
            continue;
        // Entries stay 0 for a type without a function, for a type no material of the leaf has a
        // list for, and for a tag that is not a function element.
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
            const GROUP::Group* group = material->get_group(MATERIAL::Shader_type(k));
            if (!group || group->count() == 0 || part->m_functions[k].size() <= j)
                continue;
            const DB::Tag f = group->get(0);
            if (!f.is_valid() || m_transaction->get_class_id(f) != ID_FUNCTION)
                continue;
            // Sharing is on: two materials that use the same function get one leaf, each with its
            // own node pointing at it.
            part->m_functions[k][j] = add_function_leaf(f, m, true);
        }
    }
    return m_error == 0;
}

void Scene_update::update_leaf_light(const LIGHT::Light& light, std::uint32_t node,
                                     DB::Journal_type journal, Leaf_inh* inh, Update_iterator* it)
{
    const std::uint32_t g = tree().m_nodes[node].leaf_index;
    if (g >= m_scene->m_lights.m_count) {
        set_error(UPDATE_ELEMENT_CHANGED);
        return;
    }
    // A light with nothing to shine with is left out by the traversal.
    if (light.get_light_shader().count() == 0 && !light.get_light_def().is_valid()) {
        set_error(UPDATE_REMOVE_LEAF);
        return;
    }
    const Leaf_light old = PAGER::get(m_scene->m_lights, m_light_cache, g);
    inh->m_attributes.inherit(&light.get_attributes(), true);
    inh->m_in_light = true;
    Leaf_light fresh;
    fresh.m_flags = collect_flags(inh->m_attributes);
    fresh.m_flags_present = collect_flags_present(inh->m_attributes);
    fresh.m_tag = inh->m_tag;
    if (!place(&fresh, *inh)) {
        set_error(UPDATE_SINGULAR_TRANSFORM);
        return;
    }
    collect_light_attributes(&fresh, inh->m_attributes, 26);
    // The function slots start from the old record and are touched just where they no longer match
    // the light.
    fresh.m_materials = old.m_materials;
    // The definition material has no node of its own below a light. Booked as a shader input, a
    // later change to it still finds this light.
    if (light.get_light_shader().count() == 0 && light.get_light_def().is_valid()) {
        const auto pair = std::make_pair(light.get_light_def().get_uint(), node);
        if (!data().m_shader_input_map.count(pair)) {
            init_inheritance_data_edit();
            m_data_copy->m_shader_input_map.insert(pair);
        }
    }
    // Skipped when the functions are unchanged, which keeps their slots and leaves the light
    // shader version alone at this point.
    if (!light_functions_match(light, fresh.m_materials)) {
        // Each shader type's functions are patched in their slots: the light shader's when
        // the light has one, and every type of the definition material otherwise.
        const bool own_shader = light.get_light_shader().count() != 0;
        DB::Access<MATERIAL::Material> definition;
        if (!own_shader && light.get_light_def().is_valid() &&
            m_transaction->get_class_id(light.get_light_def()) == ID_MATERIAL)
            definition.set_access(light.get_light_def(), m_transaction);
        const bool open = definition.get_ptr() && !definition.is_empty_stand_in();
        // Types without a group go through the loop as well, because a function left over from an
        // earlier shader has to be removed.
        for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k) {
            const GROUP::Group* group =
                own_shader ? (k == MATERIAL::SHADER_LIGHT ? &light.get_light_shader() : nullptr)
                           : (open ? definition->get_group(MATERIAL::Shader_type(k)) : nullptr);
            const std::uint32_t f =
                update_func_group(group, fresh.m_materials.lookup(k, 0), node, it);
            if (m_error)
                return;
            // Called before the head is written into the list, which has no entry until its type
            // is marked as present.
            fresh.m_materials.set_shader_kind_present(k, f != 0);
            if (f != 0)
                fresh.m_materials.m_functions[k][0] = f;
        }
        m_scene->m_light_shader.set_next();
    }
    const bool moved = !same_matrix(fresh.m_world2obj, old.m_world2obj) ||
                       !same_matrix(fresh.m_transform_motion, old.m_transform_motion);
    // The shadow-map view follows the light and the shadow settings; otherwise it stays.
    if (moved || (journal & SCENE::JOURNAL_CHANGE_SHADOW).get_type() != 0 ||
        old.m_shmap_type != fresh.m_shmap_type) {
        fresh.set_shadowmap_parameters(light, m_scene->m_bbox);
    } else {
        // Copied from the old record; left at their initial values, the two fields would make the
        // byte comparison report a change.
        fresh.m_shmap_frustum_width = old.m_shmap_frustum_width;
        fresh.m_world2light = old.m_world2light;
    }
    // Lights below a select are hidden and shown like other leaves, so their own disable bit is
    // booked in the same way.
    fresh.m_flags = with_select_state(KIND_LIGHT, g, fresh.m_flags);
    if (moved)
        m_scene->m_light_transform.set_next();
    // Shadow casting and the shader bits in force are part of how the light shines. The bits may
    // come from a changed node above, which is why the journal value is tested and not the light's
    // own record.
    if (has_changed_flag(ATTR_SHADOW_CAST, old.m_flags, old.m_flags_present, fresh.m_flags,
                         fresh.m_flags_present) ||
        (journal & (SCENE::JOURNAL_CHANGE_SHADER | SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE))
                .get_type() != 0)
        m_scene->m_light_shader.set_next();
    // The versions above tell readers what kind of change it was; the record itself is written
    // when a byte differs.
    if (bytes_of(fresh) != bytes_of(old))
        PAGER::set(m_scene->m_lights, m_new_pages, m_transaction, m_light_cache, g, fresh);
}

void Scene_update::update_scene_leaf_camera(const CAMERA::Camera& camera, std::uint32_t node,
                                            Leaf_inh* inh, Update_iterator* it)
{
    // The scene has one camera, the item of the camera instance. Another camera node in the graph
    // is reported and left as it is.
    DB::Access<INSTANCE::Instance> instance(m_camera_instance, m_transaction);
    if (!instance.get_ptr() || instance.is_empty_stand_in() ||
        instance->get_item().get_uint() != tree().m_nodes[node].tag) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 4,
                                  "scene graph traversal: ignoring extra camera \"%s\"",
                                  name_of(inh->m_tag));
        return;
    }
    // The traversal stored no camera leaf, so there is nothing to patch.
    if (!m_scene->m_camera.is_valid())
        return;
    inh->m_attributes.inherit(&camera.get_attributes(), true);
    DB::Access<Scene_leaf_camera> stored(m_scene->m_camera, m_transaction);
    if (!stored.get_ptr() || stored.is_empty_stand_in())
        return;
    Scene_leaf_camera fresh;
    // Starts as a copy of the stored leaf, so fields that are not worked out below keep their
    // values.
    fresh.m_camera = stored->m_camera;
    Leaf_camera& c = fresh.m_camera;
    c.m_flags = collect_flags(inh->m_attributes);
    c.m_flags_present = collect_flags_present(inh->m_attributes);
    if (!place(&c, *inh)) {
        set_error(UPDATE_SINGULAR_TRANSFORM);
        return;
    }
    c.m_instance_transform = instance->get_transform();
    // The two arrays run in parallel: group i fills slot i, so an entry added to one needs its
    // partner in the other.
    const GROUP::Group* groups[] = {&camera.get_lens(), &camera.get_volume(),
                                    &camera.get_environment(), &camera.get_output()};
    std::uint32_t* slots[] = {&c.m_lens_function, &c.m_volume_function,
                              &c.m_environment_function, &c.m_output_function};
    for (int i = 0; i < 4; ++i) {
        // A chain that still holds the same functions keeps its slots; otherwise the new head
        // replaces the number in the camera record.
        if (chain_matches(groups[i], *slots[i]))
            continue;
        *slots[i] = update_func_group(groups[i], *slots[i], node, it);
        if (m_error)
            return;
    }
    if (bytes_of(fresh) == bytes_of(*stored.get_ptr()))
        return;
    // The read access is let go before the same element is opened for editing. The comparison
    // above had to come first, as it reads through that access.
    stored.set_access(DB::Tag(), m_transaction);
    DB::Edit<Scene_leaf_camera> edit(m_scene->m_camera, m_transaction, DB::JOURNAL_ALL);
    if (edit.get_ptr())
        edit->m_camera = fresh.m_camera;
}

// Checks and clears the leaf slots of the subtree first and takes the nodes out of the tree at the
// end. On false an error is set, and slots may already have been cleared, so the update has to be
// given up.
bool Scene_update::remove_subtree(std::uint32_t node, Update_iterator* it)
{
    const Inheritance_tree& t = tree();
    // The walk ends where the node's successor begins; nodes that joined in this update carry
    // no depth-first number yet, so the bound is the tree's links, not the numbers.
    const std::vector<std::uint32_t> nodes = t.depth_first(node);
    for (std::uint32_t b : nodes) {
        // Pending records of nodes that are about to go are taken along. Left in place, they would
        // later be met as records the walk has passed by.
        if (it->current != it->end && it->current->index == b)
            it->consume();
        // The nodes are read through the tree as it was on entry; it keeps its structure until the
        // loop is over, so the list stays valid.
        const std::int32_t type = t.m_nodes[b].type;
        // The moving-group table keeps one record per moving node, in walk order.
        if (t.m_nodes[b].movable_group != NONE) {
            set_error(UPDATE_REMOVE_MOVABLE_GROUP);
            return false;
        }
        // So do the select records.
        if (type == NODE_SELECT) {
            set_error(UPDATE_SELECT_TOPOLOGY);
            return false;
        }
        if (type == NODE_LEAF_ASSEMBLY) {
            // A select counts the assembly leaves in its ranges, and a hole in the table would
            // make those ranges wrong.
            if (m_scene->m_select_data.is_valid()) {
                set_error(UPDATE_REMOVE_ASSEMBLY_WITH_SELECTS);
                return false;
            }
            remove_leaf_assembly(t.m_nodes[b].leaf_index);
        } else if (type == NODE_LEAF_FUNCTION) {
            remove_leaf_func(t.m_nodes[b].leaf_index, b);
        } else if (type > NODE_SELECT) {
            // Node types above NODE_SELECT that were not handled before are leaves whose tables
            // have no free slots to put them on, so they cannot be taken out singly.
            set_error(UPDATE_REMOVE_LEAF);
            return false;
        }
    }
    init_inheritance_data_edit();
    m_data_copy->remove_subtree(node);
    return true;
}

void Scene_update::remove_leaf_func(std::uint32_t leaf, std::uint32_t node)
{
    // Slot 0 is the default record that stands for no function, and a slot already free has
    // nothing left to give back.
    if (leaf == 0 || leaf >= m_scene->m_functions.m_count || m_scene->m_functions.is_free(leaf))
        return;
    // The tag is copied out of the record, because the slot is blanked further down.
    const std::uint32_t tag = PAGER::get(m_scene->m_functions, m_function_cache, leaf).m_function.get_uint();
    if (tag == 0)
        return;
    // A function leaf is shared by every user of its function: it goes with the last one.
    const Inheritance_tree& t = tree();
    const auto users = equal_range(data().m_instance_map, DB::Tag(tag));
    for (auto it = users.first; it != users.second; ++it)
        if (it->second != node && t.is_live(it->second) &&
            t.m_nodes[it->second].type == NODE_LEAF_FUNCTION &&
            t.m_nodes[it->second].leaf_index == leaf) {
            const std::uint32_t keeper = it->second;
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_TRAV, LOG::ILogger::DB,
                                     "    function leaf %u stays with node %u", leaf, keeper);
            // The inputs of the function reach the leaf through the node that holds it now,
            // or a change of one would name only the node that went.
            const std::vector<std::uint32_t> inputs = data().m_shader_input_map.tags_of(node);
            if (!inputs.empty()) {
                init_inheritance_data_edit();
                for (std::uint32_t input : inputs) {
                    m_data_copy->m_shader_input_map.erase(std::make_pair(input, node));
                    m_data_copy->m_shader_input_map.insert(std::make_pair(input, keeper));
                }
            }
            return;
        }
    init_inheritance_data_edit();
    Inheritance_data& data = *m_data_copy;
    // With no user left, the inputs booked under the node would send changes to a leaf that is
    // gone.
    data.m_shader_input_map.erase_index(node);
    // The slot is blanked and then listed as free, where add_function_leaf finds it. The table
    // does not shrink, so the numbers of other leaves stay valid.
    PAGER::internal_set(m_scene->m_functions, m_new_pages, m_transaction, m_function_cache, leaf,
                        Leaf_func());
    m_scene->m_functions.m_free.insert(leaf);
    m_scene->m_shader.set_next();
}

void Scene_update::remove_leaf_assembly(std::uint32_t leaf)
{
    // An index past the table has no record to clear.
    if (leaf >= m_scene->m_assemblies.m_count)
        return;
    m_topology_changed = true;
    // Blanked and listed as free instead of closing the gap: other nodes and leaf ids keep their
    // slot numbers, and m_assembly_slots tells readers which slots to visit.
    PAGER::internal_set(m_scene->m_assemblies, m_new_pages, m_transaction, m_assembly_cache, leaf,
                        Leaf_assembly());
    m_scene->m_assemblies.m_free.insert(leaf);
}

void Scene_update::compute_assembly_indices()
{
    m_scene->m_assembly_slots.clear();
    // A table of 4 slots with slot 1 free gives 0, 2, 3. The list is built anew because removals
    // and additions can both have happened.
    for (std::uint64_t i = 0; i < m_scene->m_assemblies.m_count; ++i)
        if (!m_scene->m_assemblies.m_free.count(i))
            m_scene->m_assembly_slots.push_back(i);
}

// Looks at the first other object leaf with the same element that the map yields and returns after
// it. If this node comes earlier in the walk, the others may depend on it and are checked once the
// walk is over; if it comes later, it alone is compared.
void Scene_update::share_tessellation_again(std::uint32_t node, unsigned int class_id,
                                            const Leaf_object& old, Leaf_object* fresh)
{
    const Inheritance_tree& t = tree();
    const auto range = equal_range(data().m_instance_map, DB::Tag(t.m_nodes[node].tag));
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t m = it->second;
        if (m == node || m >= t.m_nodes.size() || t.m_nodes[m].type != NODE_LEAF_OBJECT ||
            t.m_nodes[m].leaf_index >= m_scene->m_objects.m_count)
            continue;
        if (t.m_nodes[node].dfo < t.m_nodes[m].dfo) {
            m_dirty_object_instances.insert(node);
            return;
        }
        const Leaf_object& other = PAGER::get(m_scene->m_objects, m_object_cache,
                                              t.m_nodes[m].leaf_index);
        Geometry_jobs* jobs = get_geometry_jobs();
        // Leaves whose region lists already differ share nothing, so there is nothing to part.
        // Otherwise a job of its own is made for this leaf, named by its slot number.
        if (jobs && old.m_static_region_list == other.m_static_region_list &&
            !can_share_tessellation(other, *fresh, class_id))
            fresh->m_static_region_list = jobs->create_static_region_list_job(
                m_transaction, m_scene_tag, t.m_nodes[node].leaf_index, true);
        return;
    }
}

void Scene_update::update_dirty_object_instances()
{
    Geometry_jobs* jobs = get_geometry_jobs();
    // Without the geometry jobs no region list can be made, and the occurrences keep the ones they
    // have.
    if (!jobs)
        return;
    const Inheritance_tree& t = tree();
    for (std::uint32_t n : m_dirty_object_instances) {
        if (n >= t.m_nodes.size() || t.m_nodes[n].leaf_index >= m_scene->m_objects.m_count)
            continue;
        // A copy, because the writes in the loop below may replace the page the record came from.
        const Leaf_object first = PAGER::get(m_scene->m_objects, m_object_cache,
                                             t.m_nodes[n].leaf_index);
        const unsigned int class_id = m_transaction->get_class_id(DB::Tag(t.m_nodes[n].tag));
        const auto range = equal_range(data().m_instance_map, DB::Tag(t.m_nodes[n].tag));
        // Occurrences that leave the first one's job but agree with each other share one.
        std::vector<Leaf_object> moved_off;
        for (auto it = range.first; it != range.second; ++it) {
            const std::uint32_t m = it->second;
            if (m == n || m >= t.m_nodes.size() || t.m_nodes[m].type != NODE_LEAF_OBJECT)
                continue;
            const std::uint32_t leaf_index = t.m_nodes[m].leaf_index;
            if (leaf_index >= m_scene->m_objects.m_count)
                continue;
            Leaf_object other = PAGER::get(m_scene->m_objects, m_object_cache, leaf_index);
            // Left alone are occurrences that have another list already and those that can still
            // share with the first one.
            if (other.m_static_region_list != first.m_static_region_list ||
                can_share_tessellation(first, other, class_id))
                continue;
            // Say B, C and D can no longer share with A. B gets a new job, C agrees with B and
            // takes over its list, and D, which agrees with neither, gets a job of its own.
            auto same = std::find_if(moved_off.begin(), moved_off.end(),
                                     [&](const Leaf_object& earlier) {
                                         return can_share_tessellation(earlier, other, class_id);
                                     });
            other.m_static_region_list =
                same != moved_off.end()
                    ? same->m_static_region_list
                    : jobs->create_static_region_list_job(m_transaction, m_scene_tag, leaf_index,
                                                          true);
            // Kept with its new list, so that the occurrences after it can join.
            moved_off.push_back(other);
            PAGER::set(m_scene->m_objects, m_new_pages, m_transaction, m_object_cache, leaf_index,
                       other);
        }
    }
}

void Scene_update::update_dirty_groups()
{
    const Movable_group blank;
    for (std::uint32_t g : m_dirty_groups) {
        if (g >= m_scene->m_movable_groups.m_count)
            continue;
        Movable_group group = PAGER::get(m_scene->m_movable_groups, m_group_cache, g);
        // Boxes start from those of a blank record, so a group with no objects ends up with the
        // same values as a new one.
        SCENE::Bbox box = blank.m_bbox;
        SCENE::Bbox motion = blank.m_bbox_m;
        // The objects of a group stand in one run from m_first_object, so the first leaf that
        // belongs elsewhere ends it. The boxes are computed in full and can shrink, unlike the
        // scene's.
        for (std::uint64_t d = group.m_first_object; d < m_scene->m_objects.m_count; ++d) {
            const Leaf_object& leaf = PAGER::get(m_scene->m_objects, m_object_cache, d);
            if (leaf.m_movable_group != g)
                break;
            // Animated meshes add nothing to the box of their group.
            if (leaf.m_animated_mesh)
                continue;
            insert(&box, transform_point(leaf.m_obj2world, leaf.m_bbox));
            insert(&motion, transform_vector(leaf.m_obj2world, leaf.m_bbox_m));
        }
        // A group that ends up with the same boxes is not written again.
        if (same_box(box, group.m_bbox) && same_box(motion, group.m_bbox_m))
            continue;
        group.m_bbox = box;
        group.m_bbox_m = motion;
        PAGER::set(m_scene->m_movable_groups, m_new_pages, m_transaction, m_group_cache, g, group);
    }
}

void Scene_update::update_dirty_selects()
{
    for (std::uint32_t s : m_dirty_selects) {
        if (!selects() || s >= selects()->m_infos.size())
            continue;
        const Select_info& info = selects()->m_infos[s];
        if (info.child_starts.empty())
            continue;
        // Computed from nothing, so the box can shrink as well as grow. Leaves of hidden children
        // count too, because the box covers everything below the select.
        SCENE::Bbox box = SCENE::Bbox::empty();
        const First_index a = info.child_starts.front();
        const First_index b = info.child_starts.back();
        for (std::uint32_t j = a.objects; j < b.objects; ++j) {
            const Leaf_object& leaf = PAGER::get(m_scene->m_objects, m_object_cache, j);
            insert(&box, transform_point(leaf.m_obj2world, leaf.m_bbox));
        }
        for (std::uint32_t j = a.assemblies; j < b.assemblies; ++j) {
            const Leaf_assembly& leaf = PAGER::get(m_scene->m_assemblies, m_assembly_cache, j);
            insert(&box, transform_point(leaf.m_obj2world, leaf.m_bbox));
        }
        // The record is compared before edit_selects is called, which may make the copy that later
        // reads go to; info still refers to the earlier data and is not used after this.
        if (!same_box(box, info.bbox))
            edit_selects()->m_infos[s].bbox = box;
    }
}

// Chooses every select's child again and shows it, writing only the leaves whose bit changes.
void Scene_update::set_selects()
{
    Select_raster raster;
    const Select_data* data = selects();
    // Selects without an earlier choice begin with all ones, for none.
    m_scene->m_select_choices.resize(data->m_infos.size(), NONE);
    bool lights_changed = false;
    bool objects_changed = false;
    // The order counts for nested selects: each one sets the bits of its whole range, so a leaf
    // inside two of them ends with the verdict of the later. with_select_state follows the same
    // order, and a change here has to be made there too.
    for (std::size_t i = 0; i < data->m_infos.size(); ++i) {
        const Select_info& info = selects()->m_infos[i];
        if (info.child_starts.empty())
            continue;
        const std::uint32_t choice =
            choose_select_child(m_transaction, *m_scene, tree(), m_options, info, &raster);
        m_scene->m_select_choices[i] = choice;
        const First_index first = info.child_starts.front();
        const First_index end = info.child_starts.back();
        // With no choice both bounds are the end, the range is empty and each leaf of the select
        // is hidden. Otherwise entries choice and choice + 1 bound the leaves of the child shown.
        const First_index from = choice == NONE ? end : info.child_starts[choice];
        const First_index to = choice == NONE ? end : info.child_starts[choice + 1];
        for (std::uint32_t j = first.objects; j < end.objects; ++j) {
            // Being in the chosen child is not enough: a leaf that was disabled on its own stays
            // hidden, which is why its own bit is kept apart from the flag changed here.
            const bool shown = j >= from.objects && j < to.objects &&
                               !(j - first.objects < info.object_bits.size() &&
                                 info.object_bits[j - first.objects]);
            Leaf_object leaf = PAGER::get(m_scene->m_objects, m_object_cache, j);
            const std::uint32_t flags = shown ? (leaf.m_flags & ~1u) : (leaf.m_flags | 1u);
            // In a scene where the choice stays the same the loop ends here for each leaf, and no
            // page is written.
            if (flags == leaf.m_flags)
                continue;
            leaf.m_flags = flags;
            objects_changed = true;
            PAGER::set(m_scene->m_objects, m_new_pages, m_transaction, m_object_cache, j, leaf);
        }
        for (std::uint32_t j = first.assemblies; j < end.assemblies; ++j) {
            const bool shown = j >= from.assemblies && j < to.assemblies &&
                               !(j - first.assemblies < info.assembly_bits.size() &&
                                 info.assembly_bits[j - first.assemblies]);
            Leaf_assembly leaf = PAGER::get(m_scene->m_assemblies, m_assembly_cache, j);
            const std::uint32_t flags = shown ? (leaf.m_flags & ~1u) : (leaf.m_flags | 1u);
            if (flags == leaf.m_flags)
                continue;
            leaf.m_flags = flags;
            objects_changed = true;
            PAGER::internal_set(m_scene->m_assemblies, m_new_pages, m_transaction,
                                m_assembly_cache, j, leaf);
        }
        for (std::uint32_t j = first.lights; j < end.lights; ++j) {
            const bool shown = j >= from.lights && j < to.lights &&
                               !(j - first.lights < info.light_bits.size() &&
                                 info.light_bits[j - first.lights]);
            Leaf_light leaf = PAGER::get(m_scene->m_lights, m_light_cache, j);
            const std::uint32_t flags = shown ? (leaf.m_flags & ~1u) : (leaf.m_flags | 1u);
            if (flags == leaf.m_flags)
                continue;
            leaf.m_flags = flags;
            lights_changed = true;
            PAGER::set(m_scene->m_lights, m_new_pages, m_transaction, m_light_cache, j, leaf);
        }
    }
    // Versions advance once for the whole pass. Objects and assemblies share the disable version,
    // while a light that goes on or off counts as a change of light shading.
    if (objects_changed)
        m_scene->m_object_disable.set_next();
    if (lights_changed)
        m_scene->m_light_shader.set_next();
}

void print_debug_message(const Scene& scene, DB::Transaction* transaction,
                         std::uint32_t since, const char* what)
{
    if (!LOG::mod_log)
        return;
    const char* name =
        scene.m_assembly.is_valid() ? transaction->tag_to_name(scene.m_assembly) : nullptr;
    // The order matches the places in the message below, two numbers per version. An entry added
    // here needs a larger count in the arrays and the loop and a place in the text.
    const Scene_version* v[] = {&scene.m_topology,         &scene.m_object_topology,
                                &scene.m_assembly_transform, &scene.m_object_transform,
                                &scene.m_static_object_transform, &scene.m_light_transform,
                                &scene.m_light_shader,     &scene.m_shader,
                                &scene.m_object_disable,   &scene.m_object_shadow};
    int h[10], c[10];
    for (int i = 0; i < 10; ++i) {
        h[i] = int(v[i]->m_host);
        c[i] = int(v[i]->m_counter);
    }
    LOG::mod_log->debug(
        SYSTEM::M_TRAV, LOG::ILogger::DB,
        "Scene update   for Assembly %s (scene version topo[%d,%d] object topo[%d,%d] "
        "assembly[%d,%d] object[%d,%d] static object[%d,%d] light[%d,%d] light shader[%d,%d] "
        "shader[%d,%d] object disable[%d,%d]  object shadow flag[%d,%d] transactions "
        "[%d-%d]): %s.",
        name ? name : "<unknown>", h[0], c[0], h[1], c[1], h[2], c[2], h[3], c[3], h[4], c[4],
        h[5], c[5], h[6], c[6], h[7], c[7], h[8], c[8], h[9], c[9], int(since),
        int(transaction->get_id().get_uint()), what);
}

} // namespace

// Works in two stages. Up to the edit it reads and decides, and a false there leaves the scene as
// it was. After that the scene is patched in place, and a false means that it may be half done and
// must be replaced by a new traversal.
bool Scene::update(const std::string& name, DB::Transaction* transaction, DB::Tag scene_tag,
                   DB::Tag root_group, DB::Tag camera_instance, DB::Tag options)
{
    DB::Access<Scene> scene(scene_tag, transaction);
    if (!scene.get_ptr() || scene.is_empty_stand_in())
        return false;
    // The transaction of the last traversal or update; together with m_journal_version it marks
    // where the journal is read from.
    const std::uint32_t since = scene->m_transaction_id;
    // Reads the scene through the access, so it can be used only until that access is emptied
    // below; later messages go through the edit.
    auto say = [&](const char* what) { print_debug_message(*scene, transaction, since, what); };
    DB::Access<Inheritance_data> data;
    if (scene->m_inheritance.is_valid())
        data.set_access(scene->m_inheritance, transaction);
    if (!data.get_ptr() || data.is_empty_stand_in() || data->m_tree.m_nodes.empty() ||
        !data->m_tree.is_live(0)) {
        say("new scene traversal because scene has no inheritance data");
        return false;
    }
    // Node 0 stands for the root group. With another root the tree describes another graph, and
    // nothing of it can be relied on.
    if (data->m_tree.m_nodes[0].tag != root_group.get_uint()) {
        say("new scene traversal because the root changed");
        return false;
    }
    {
        // Asked for first, because one such change that touches the scene settles the matter. No
        // list at all means that the journal no longer reaches back far enough to know what
        // changed.
        std::unique_ptr<DB::Journal_list> unsupported(transaction->get_journal(
            MATH::Wrap_counter(since), scene->m_journal_version, get_unsupported_journal_mask()));
        if (!unsupported) {
            say("new scene traversal because journal has been pruned");
            return false;
        }
        if (!unsupported->empty() && has_unsupported_changes(*unsupported, *data)) {
            say("new scene traversal because of fundamental or unknown changes");
            return false;
        }
    }
    // The camera leaf remembers the camera it was made from. If the instance now holds another
    // one, or cannot be opened, the leaf cannot be patched.
    if (camera_instance.is_valid() && scene->m_camera.is_valid()) {
        DB::Access<INSTANCE::Instance> instance(camera_instance, transaction);
        DB::Access<Scene_leaf_camera> camera(scene->m_camera, transaction);
        const DB::Tag item = instance.get_ptr() && !instance.is_empty_stand_in()
                                 ? instance->get_item()
                                 : DB::Tag();
        if (camera.get_ptr() && !camera.is_empty_stand_in() && camera->m_camera.m_tag != item) {
            say("new scene traversal because camera changed");
            return false;
        }
    }
    bool options_changed = false;
    // Two cases: no options given, where the earlier ones stay in use with a warning, and other
    // options, which count as changed.
    if (options != scene->m_options_tag) {
        if (!options.is_valid()) {
            if (LOG::mod_log) {
                const char* kept = scene->m_options_tag.is_valid()
                                       ? transaction->tag_to_name(scene->m_options_tag)
                                       : nullptr;
                LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 36,
                                      "scene graph update: options are missing. We keep the "
                                      "options \"%s\" which were used before.",
                                      kept ? kept : "<unknown>");
            }
            options = scene->m_options_tag;
        } else {
            options_changed = true;
        }
    }
    // The same element may have a new version. A scene that came from another host has no version
    // to compare with, so its options are copied again.
    if (!options_changed && !(transaction->get_tag_version(options) == scene->m_options_version))
        options_changed = true;
    std::unique_ptr<DB::Journal_list> changes(transaction->get_journal(
        MATH::Wrap_counter(since), scene->m_journal_version, get_update_journal_type()));
    if (!changes) {
        say("new scene traversal because journal has been pruned");
        return false;
    }
    // Nothing to do, so the scene is not even opened for editing. Selects rule this way out,
    // because their choice can change without a change in the journal.
    if (!options_changed && !scene->m_select_data.is_valid() && changes->empty()) {
        say("no changes");
        return true;
    }
    Update_set set = get_update_set(*changes, *data, options);
    if (options != scene->m_options_tag) {
        // Other options hand other attributes down to every leaf.
        Update_node root;
        root.index = 0;
        root.dfo = data->m_tree.m_nodes[0].dfo;
        root.journal = SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_SHADOW |
                       SCENE::JOURNAL_CHANGE_GEOMETRY;
        // The journal may already have given the root a record; the bits are then added to it.
        auto inserted = set.insert(root);
        if (!inserted.second)
            inserted.first->journal = inserted.first->journal | root.journal;
    }
    // Both read accesses are let go before the scene is opened for editing. The update set holds
    // copies of what it needs from the tree.
    data.set_access(DB::Tag(), transaction);
    scene.set_access(DB::Tag(), transaction);

    DB::Edit<Scene> edit(scene_tag, transaction, DB::JOURNAL_ALL);
    if (!edit.get_ptr())
        return false;
    edit->m_transaction_id = transaction->get_id().get_uint();
    // Stays open until the end of the function, since Scene_update keeps the bare pointer to the
    // options element.
    DB::Access<OPTIONS::Options> options_access(options, transaction);
    const OPTIONS::Options* options_element =
        options_access.get_ptr() && !options_access.is_empty_stand_in() ? options_access.get_ptr()
                                                                        : nullptr;
    if (options_changed) {
        edit->m_options_tag = options;
        edit->m_options_version = transaction->get_tag_version(options);
        // The settings are copied in at the top level only; a sub-assembly scene just notes the
        // tag and version.
        if (edit->m_top_level && options_element) {
            const char* options_name = transaction->tag_to_name(options);
            edit->m_options.setup(*options_element, options_name ? options_name : "<unknown>");
        }
    }
    bool succeeded = true;
    // A scene with selects is run even with an empty set, so that its choices are made again.
    if (edit->m_select_data.is_valid() || !set.empty()) {
        print_debug_message(*edit, transaction, since, "begin");
        Scene_update update(name, transaction, edit.get_ptr(), scene_tag, camera_instance,
                            options_element, set);
        update.run();
        succeeded = update.did_succeed();
        if (succeeded) {
            print_debug_message(*edit, transaction, since, "end");
        } else {
            print_debug_message(*edit, transaction, since,
                                "new scene traversal because update failed");
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_TRAV, LOG::ILogger::DB, "(Internal error code %d)",
                                    update.error_code());
        }
    } else {
        print_debug_message(*edit, transaction, since,
                            options_changed ? "only the options changed."
                                            : "no data *in* the scene has changed.");
    }
    // The next update reads the journal from here on; what this one wrote is in the scene.
    edit->m_journal_version = transaction->get_update_sequence_number();
    return succeeded;
}

} // namespace TRAVERSE
} // namespace QV
