/*
 * Carries attributes and transforms down the scene graph and into the leaf records. One part walks
 * a node's ancestor path and accumulates attributes, matrices and flags in a Leaf_inh. The other
 * copies an attribute set into the fields of an object or light leaf, or compares a set with those
 * fields to find an id that differs. Copying and comparing find the target through the leaf's
 * get_field and apply the same layout test, so a value of the wrong type is reported and passed
 * over by both.
 */
#include "scene/traverse/traverse_inherit.h"

#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/element/instance.h"
#include "scene/element/scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace QV {
namespace TRAVERSE {

namespace {

const std::uint32_t ATTR_APPROX = 35;
const std::uint32_t ATTR_APPROX_CURVE = 36;
const std::uint32_t ATTR_SHMAP_WINDOW = 57;

// Whether a struct type is exactly count members of code, as the scene elements register
// "shmap_window" (four int32).
bool is_struct_of(const ATTR::Type& type, ATTR::Type_code code, std::uint64_t count)
{
    // An array of structs is refused even if its members match, since the count covers the members
    // of a single struct.
    if (type.get_code() != ATTR::TYPE_STRUCT || type.get_arraysize() != 1)
        return false;
    std::uint64_t members = 0;
    for (const ATTR::Type* member = type.get_child(); member; member = member->get_next()) {
        if (member->get_code() != code || member->get_arraysize() != 1)
            return false;
        ++members;
    }
    return members == count;
}

// Whether the attribute's value has the layout of the field, as its type is registered.
bool fits(const ATTR::Attribute& attribute, std::uint32_t id, const Field_descriptor& field)
{
    // Only the window id may come as a struct: four int32 members match a field of type int32 and
    // count 4, and their 16 bytes can then be copied like a plain array.
    if (id == ATTR_SHMAP_WINDOW && is_struct_of(attribute.get_type(), field.type, field.count))
        return true;
    // The last test keeps out dynamic arrays, whose value points to storage of its own; copying
    // its bytes would put a pointer into the field instead of the elements.
    return attribute.get_type_code() == field.type && attribute.get_arraysize() == field.count &&
           attribute.get_type().get_code() != ATTR::TYPE_ARRAY;
}

// The size used for both copying and comparing, valid only after fits has accepted the attribute:
// an int32 field of count 4 gives 16 bytes.
std::size_t field_bytes(const Field_descriptor& field)
{
    return static_cast<std::size_t>(field.count) * ATTR::Type::sizeof_one(field.type);
}

void report_mismatch(const ATTR::Attribute& attribute, const Field_descriptor& field)
{
    if (!LOG::mod_log)
        return;
    const char* name = attribute.get_name() ? attribute.get_name() : "<unnamed>";
    std::string have;
    if (attribute.get_arraysize() != 1 || attribute.get_type_code() == ATTR::TYPE_ARRAY)
        have = "[" + std::to_string(attribute.get_arraysize()) + "]";
    std::string want;
    if (field.count != 1)
        want = "[" + std::to_string(field.count) + "]";
    LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::DB, 5,
                        "attribute \"%s\" has type %s%s, expected %s%s; ignoring", name,
                        ATTR::Type::type_name(attribute.get_type_code()), have.c_str(),
                        ATTR::Type::type_name(field.type), want.c_str());
}

// Reads a packed record: floats at bytes 0 and 4, the method at byte 8 and the sharpness at byte
// 9, hence the minimum of 10 bytes. On false, out is left untouched.
bool read_approx(const ATTR::Attribute& attribute, SCENE::Approx* out)
{
    const char* bytes = attribute.get_values(0);
    if (attribute.get_type_code() != ATTR::TYPE_STRUCT || !bytes ||
        attribute.get_type().sizeof_all() < 10)
        return false;
    std::memcpy(&out->const_u, bytes, 4);
    std::memcpy(&out->const_v, bytes + 4, 4);
    // A method byte above DIST_RATIO becomes PARAMETRIC, so the enum holds no unknown code.
    // Comparing reads through this same step, so a replaced byte still equals the stored method.
    const std::uint8_t method = static_cast<std::uint8_t>(bytes[8]);
    out->method = method <= SCENE::Approx::DIST_RATIO ? SCENE::Approx::Method(method)
                                                      : SCENE::Approx::PARAMETRIC;
    out->sharp = static_cast<std::uint8_t>(bytes[9]);
    return true;
}

bool same_approx(const SCENE::Approx& a, const SCENE::Approx& b)
{
    // A NaN differs from everything, itself included.
    return a.const_u == b.const_u && a.const_v == b.const_v && a.method == b.method &&
           a.sharp == b.sharp;
}

// Copies the attributes with ids from first_id upwards into the leaf. A field whose attribute is
// absent, null or mismatched keeps its earlier value, so the leaf must already hold its defaults.
template <class R>
void collect(R* leaf, const ATTR::Attribute_set& set, std::uint32_t first_id)
{
    const bool object = std::is_same<R, Leaf_object>::value;
    for (auto it = set.get_attributes().lower_bound(first_id); it != set.get_attributes().end();
         ++it) {
        const ATTR::Attribute* attribute = it->second.get();
        const std::uint32_t id = it->first;
        // Object leaves skip ids up to 25 whatever first_id is; light leaves have no such limit.
        if (!attribute || (object && id <= 25))
            continue;
        Field_descriptor field;
        if (void* target = leaf->get_field(id, &field)) {
            const char* bytes = attribute->get_values(0);
            if (!fits(*attribute, id, field)) {
                report_mismatch(*attribute, field);
                continue;
            }
            if (bytes)
                std::memcpy(target, bytes, field_bytes(field));
            continue;
        }
        // Reached only for ids without a field of their own. The compile-time test drops the
        // branch for lights, so Leaf_light needs no approximation members. A record that cannot be
        // read leaves its flag as it was.
        if constexpr (std::is_same<R, Leaf_object>::value) {
            if (id == ATTR_APPROX && read_approx(*attribute, &leaf->m_approx))
                leaf->m_has_approx = true;
            else if (id == ATTR_APPROX_CURVE && read_approx(*attribute, &leaf->m_approx_curve))
                leaf->m_has_approx_curve = true;
        }
    }
}

// Returns the first differing id in the set's order, or NO_ATTRIBUTE. Only ids present in the set
// are compared, so an absent attribute does not count as a change.
template <class R>
std::uint32_t find_changed(const R& leaf, const ATTR::Attribute_set& set)
{
    for (const auto& entry : set.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        const std::uint32_t id = entry.first;
        if (!attribute)
            continue;
        Field_descriptor field;
        if (const void* current = leaf.get_field(id, &field)) {
            if (!fits(*attribute, id, field)) {
                report_mismatch(*attribute, field);
                continue;
            }
            const char* bytes = attribute->get_values(0);
            // The comparison is bytewise: in a float field 0.0 and -0.0 differ while identical NaN
            // bits are equal, unlike in same_approx.
            if (bytes && std::memcmp(bytes, current, field_bytes(field)) != 0)
                return id;
            continue;
        }
        if constexpr (std::is_same<R, Leaf_object>::value) {
            if (id == ATTR_APPROX || id == ATTR_APPROX_CURVE) {
                const bool has = id == ATTR_APPROX ? leaf.m_has_approx : leaf.m_has_approx_curve;
                SCENE::Approx value;
                // A record the leaf does not have yet, one that cannot be read and one holding a
                // NaN all count as changed.
                if (!has || !read_approx(*attribute, &value) ||
                    !same_approx(value, id == ATTR_APPROX ? leaf.m_approx : leaf.m_approx_curve))
                    return id;
            }
        }
    }
    return NO_ATTRIBUTE;
}

} // namespace

Leaf_inh::Leaf_inh(const OPTIONS::Options* options, bool top_level)
{
    if (options)
        m_attributes.inherit(&options->get_attributes(), false, top_level ? 35u : 0u);
}

// Adds to what inh already holds, so the caller prepares its starting matrices and attributes. A
// node index outside the tree changes nothing.
void get_inherited_data(DB::Transaction* transaction, const Inheritance_tree& tree,
                        std::uint32_t node, Leaf_inh* inh)
{
    if (node >= tree.m_nodes.size())
        return;
    const std::vector<std::uint32_t> ancestors = tree.get_up_path_nodes(node);
    // The path is walked from its last entry to its first. The order matters because matrix
    // products do not commute: visiting instance A and then B gives world2obj * A * B.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const Node& ancestor = tree.m_nodes[*it];
        DB::Access_base access;
        const DB::Element_base* element =
            access.set_access(DB::Tag(ancestor.tag), transaction, 0);
        // The cast gives null for a missing element or one of another kind. Such an ancestor adds
        // no attributes, but the light and select cases below still apply, as they depend on the
        // node type alone.
        const SCENE::Scene_element_base* scene_element =
            dynamic_cast<const SCENE::Scene_element_base*>(element);
        if (scene_element)
            inh->m_attributes.inherit(&scene_element->get_attributes(), ancestor.type > 3);
        if (ancestor.type == NODE_INSTANCE) {
            if (const auto* instance = dynamic_cast<const INSTANCE::Instance*>(element)) {
                inh->set_world2obj(multiply(inh->m_world2obj, instance->get_transform()));
                inh->m_transform_motion =
                    multiply(inh->m_transform_motion, instance->get_transform_motion());
            }
        } else if (ancestor.type == NODE_LEAF_LIGHT) {
            inh->m_in_light = true;
        } else if (ancestor.type == NODE_SELECT) {
            // A later select node overwrites an earlier one, so the last one visited decides the
            // index.
            inh->m_select_index = ancestor.leaf_index;
        }
    }
}

void collect_object_attributes(Leaf_object* leaf, const ATTR::Attribute_set& set,
                               std::uint32_t first_id)
{
    collect(leaf, set, first_id);
}

void collect_light_attributes(Leaf_light* leaf, const ATTR::Attribute_set& set,
                              std::uint32_t first_id)
{
    collect(leaf, set, first_id);
}

std::uint32_t find_changed_object_attribute(const Leaf_object& leaf, const ATTR::Attribute_set& set)
{
    return find_changed(leaf, set);
}

std::uint32_t find_changed_light_attribute(const Leaf_light& leaf, const ATTR::Attribute_set& set)
{
    return find_changed(leaf, set);
}

bool load_assembly_and_get_bbox(DB::Tag scene, DB::Transaction* transaction, SCENE::Bbox* box,
                                SCENE::Bbox* motion_box)
{
    DB::Access<Scene> access(scene, transaction);
    // On failure neither box is written, so the caller's earlier values stay in place.
    if (!access.get_ptr() || access.is_empty_stand_in())
        return false;
    *box = access->m_bbox;
    *motion_box = access->m_bbox_m;
    return true;
}

} // namespace TRAVERSE
} // namespace QV
