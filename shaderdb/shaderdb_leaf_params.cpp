/*
 * Turns the parameter values of a material or function graph into leaf values and hands them to a
 * receiver. The entry points at the end choose the root and number the nodes; for each node, the
 * declaration is then paired with the instance's attributes and fed to a walker made for that
 * node, which splits structs and arrays into leaves. The receivers at the top build a list, gather
 * bare values, refresh an existing list or write a key. Refreshing matches by position alone, so
 * it depends on each walk reporting its leaves in the same order as the walk that built the list.
 */
#include "shaderdb/shaderdb_leaf_params.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/lightprofile.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_log.h"

#include <cstring>
#include <memory>
#include <utility>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

void Parameter_array_receiver::add_parameter(int node_number, const char* name, const Leaf_parameter_value& value)
{
    Parameter_info info;
    info.m_value = value;
    info.m_node_number = node_number;
    // A null name is stored as an empty string, because std::string cannot be built from null.
    info.m_name = name ? name : "";
    m_parameters->push_back(std::move(info));
}

void Parameter_value_receiver::add_parameter(int, const char*, const Leaf_parameter_value& value)
{
    m_values->push_back(value);
}

// Replaces only m_value; name, node number and constant flag stay as the walk that built the list
// left them. The position runs on across nodes and is not rewound, so a second walk needs a new
// updater.
void Parameter_value_updater::add_parameter(int, const char*, const Leaf_parameter_value& value)
{
    if (m_position >= m_parameters->size())
        return;
    (*m_parameters)[m_position++].m_value = value;
}

void Parameter_key_maker::add_parameter(int node_number, const char* name, const Leaf_parameter_value& value)
{
    // An array's length decides how many leaves it yields, so it is the part of the values that
    // goes into the key. Node 2 with an array "colors" of 3 elements writes 2_colors[3].
    if (value.type() != Leaf_parameter_value::ARRAY_SIZE)
        return;
    m_stream << node_number << "_" << (name ? name : "") << "[" << value.get_array_size() << "]";
}

// The receiver and the transaction are borrowed and must outlive the walker. The transaction may
// be null; light profiles then report zeros.
Add_leaf_parameters::Add_leaf_parameters(Leaf_parameter_receiver* receiver, int node_number,
                                         DB::Transaction* transaction, bool record_defaults)
    : m_record_defaults(record_defaults), m_receiver(receiver), m_node_number(node_number), m_transaction(transaction)
{
}

void Add_leaf_parameters::operator()(const char* name, const char* data, bool is_default, const ATTR::Type& type,
                                     const CONT::Array<ATTR::Attachment>& attachments)
{
    // The default flag and the attached paths belong to the current attribute only, so both are
    // renewed before any of its leaves are reported.
    m_default = is_default;
    m_attached_paths.clear();
    const std::string base = name ? name : "";
    for (std::uint64_t i = 0; i < attachments.size(); ++i) {
        const ATTR::Attachment& attachment = attachments[i];
        // An attachment to tag 0 feeds nothing: the graph walk drops it, so the parameter
        // keeps its value, as every instance of the same code then does.
        if (attachment.is_interface() || !attachment.get_shader().is_valid())
            continue;
        std::string path = base;
        // Paths use the spelling that walk gives to members: an attachment to member "tint" of
        // parameter "base" is kept as "base.tint", while one without a member name is kept as
        // "base" and covers the whole parameter.
        if (attachment.get_name() && *attachment.get_name())
            path += std::string(".") + attachment.get_name();
        m_attached_paths.insert(path);
    }
    if (data)
        walk(base, type, data);
}

namespace {

// One step of the walk: a value to descend into, or a leaf to report.
struct Work {
    std::string name;
    // Null for a leaf, which is described by its code alone.
    const ATTR::Type* type;
    const char* data;
    bool is_leaf;
    // Read only for leaves; entries to descend into carry TYPE_ILLEGAL.
    ATTR::Type_code code;
};

// Copies the bytes instead of casting the pointer, so data need not be aligned for T. T must be
// trivially copyable.
template <class T>
T read(const char* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

// Walks with a stack of its own: parameter trees nest as deep as their types allow.
void Add_leaf_parameters::walk(const std::string& name, const ATTR::Type& type, const char* data)
{
    // Entries point into the attribute's value block and type tree, which must stay unchanged
    // until the walk returns.
    std::vector<Work> stack;
    stack.push_back(Work{name, &type, data, false, ATTR::TYPE_ILLEGAL});
    std::vector<Work> children;
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        if (work.is_leaf) {
            add_leaf_parameter(work.name, work.data, work.code);
            continue;
        }
        // Skipping here drops the whole subtree and, for a variable-length array, its size leaf
        // too. With "base.tint" attached, the other members of "base" are still reported.
        if (m_attached_paths.count(work.name))
            continue;
        const ATTR::Type* node = work.type;
        const bool is_array_type = node->get_code() == ATTR::TYPE_ARRAY;
        std::uint64_t count = node->get_arraysize();
        const char* elements = work.data;
        // A size of 0 on a type that is not TYPE_ARRAY marks a variable-length array, whose value
        // is a 32-bit count and a pointer to the elements. A TYPE_ARRAY of size 0 yields nothing.
        const bool variable = count == 0;
        if (variable) {
            if (is_array_type || !work.data)
                continue;
            count = read<std::uint32_t>(work.data);
            elements = read<const char*>(work.data + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET);
            // An empty array leaves no trace, not even a size of 0.
            if (count == 0 || !elements)
                continue;
            // The size leaf goes out at once, ahead of the elements that are still to be stacked:
            // "colors" with 3 elements reports "colors" as size 3, then "colors[0]", "colors[1]"
            // and "colors[2]".
            Leaf_parameter_value size(static_cast<unsigned>(count));
            add_parameter(work.name, size);
        }
        const ATTR::Type* element_type = is_array_type ? node->get_child() : node;
        const ATTR::Type_code kind = element_type ? element_type->get_code() : ATTR::TYPE_ILLEGAL;
        const std::size_t element_size = element_type ? element_type->sizeof_elem() : 0;
        // Every element of an array gets its own name, fixed-size arrays included, so that the
        // leaves of "color c[4]" can be told apart.
        const bool indexed = is_array_type || variable || count > 1;
        children.clear();
        const char* element = elements;
        for (std::uint64_t i = 0; i < count; ++i, element += element_size) {
            std::string element_name = work.name;
            if (indexed)
                element_name += "[" + std::to_string(i) + "]";
            if (kind == ATTR::TYPE_STRUCT) {
                // Member offsets are not read from the type but rebuilt from sizes and alignments,
                // so they must agree with the layout the values were written in. A 4-byte member
                // followed by one aligned to 8 puts the second at align_up(0 + 4, 8) = 8.
                std::size_t offset = 0;
                const ATTR::Type* previous = nullptr;
                for (const ATTR::Type* member = element_type->get_child(); member; member = member->get_next()) {
                    if (previous)
                        offset = ATTR::layout::align_up(offset + previous->sizeof_all(), member->align_all());
                    children.push_back(Work{element_name + "." + member->get_name(), member, element + offset, false,
                                            ATTR::TYPE_ILLEGAL});
                    previous = member;
                }
            } else {
                children.push_back(Work{element_name, nullptr, element, true, kind});
            }
            // Without a size the pointer cannot advance, and the remaining elements would only
            // repeat the first one's address.
            if (element_size == 0)
                break;
        }
        // The stack hands out its last entry first, so children go on in reverse to come off in
        // declaration and index order. Renderers bind by position, which makes this order part of
        // the contract.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(std::move(*it));
    }
}

// Converts the raw bytes of one leaf into a typed value. The code is split into a component type
// and a component count, so scalars and vectors of a type share one case.
void Add_leaf_parameters::add_leaf_parameter(const std::string& name, const char* data, ATTR::Type_code code)
{
    if (!data)
        return;
    const ATTR::Type_code component = ATTR::Type::component_type(code);
    const unsigned int components = ATTR::Type::component_count(code);
    Leaf_parameter_value value;
    switch (component) {
    case ATTR::TYPE_ILLEGAL:
        return;
    case ATTR::TYPE_BOOLEAN: {
        std::vector<char> bytes(data, data + components);
        std::unique_ptr<bool[]> flags(new bool[components ? components : 1]);
        // Any non-zero byte becomes true. Reading such a byte directly as bool would be undefined,
        // and bytes 1 and 2 would compare as different values later.
        for (unsigned int i = 0; i < components; ++i)
            flags[i] = bytes[i] != 0;
        value = Leaf_parameter_value(flags.get(), components, 0);
        break;
    }
    case ATTR::TYPE_INT8:
    case ATTR::TYPE_INT16:
    case ATTR::TYPE_INT32:
    case ATTR::TYPE_INT64:
        // Integers of each width are reported as 32-bit values. Narrower ones are sign-extended,
        // while 64-bit ones keep their low 32 bits, so 4294967301 becomes 5. The scratch vector is
        // reused from leaf to leaf; the value takes its own copy.
        m_scratch.assign(components, 0);
        for (unsigned int i = 0; i < components; ++i) {
            if (component == ATTR::TYPE_INT8)
                m_scratch[i] = read<std::int8_t>(data + i);
            else if (component == ATTR::TYPE_INT16)
                m_scratch[i] = read<std::int16_t>(data + 2 * i);
            else if (component == ATTR::TYPE_INT32)
                m_scratch[i] = read<std::int32_t>(data + 4 * i);
            else
                m_scratch[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(read<std::uint64_t>(data + 8 * i)));
        }
        value = Leaf_parameter_value(m_scratch.data(), components, 0);
        break;
    case ATTR::TYPE_SCALAR: {
        std::vector<float> numbers(components);
        std::memcpy(numbers.data(), data, components * sizeof(float));
        value = Leaf_parameter_value(numbers.data(), components, 0);
        break;
    }
    case ATTR::TYPE_DSCALAR: {
        std::vector<double> numbers(components);
        std::memcpy(numbers.data(), data, components * sizeof(double));
        value = Leaf_parameter_value(numbers.data(), components, 0);
        break;
    }
    case ATTR::TYPE_TAG: {
        const std::uint32_t tag = read<std::uint32_t>(data);
        if (code == ATTR::TYPE_LIGHT_PROFILE) {
            // The zeros stay in place when the tag is invalid, names something other than a light
            // profile or cannot be accessed. The three leaves below are reported even then, so the
            // number and order of leaves do not depend on the profile.
            std::uint32_t texture = 0;
            float range[4] = {0, 0, 0, 0};
            float multiplier = 0;
            const DB::Tag profile_tag(tag);
            if (profile_tag.is_valid() && m_transaction &&
                m_transaction->get_class_id(profile_tag) == LIGHTPROFILE::Lightprofile::CLASS_ID) {
                DB::Access<LIGHTPROFILE::Lightprofile> profile(profile_tag, m_transaction);
                if (profile.get_ptr()) {
                    texture = profile->get_texture(m_transaction).get_uint();
                    profile->get_angle_range(&range[0], &range[1], &range[2], &range[3], m_transaction);
                    multiplier = static_cast<float>(profile->get_candela_multiplier(m_transaction));
                }
            }
            char texture_bytes[sizeof texture];
            std::memcpy(texture_bytes, &texture, sizeof texture);
            char range_bytes[sizeof range];
            std::memcpy(range_bytes, range, sizeof range);
            char multiplier_bytes[sizeof multiplier];
            std::memcpy(multiplier_bytes, &multiplier, sizeof multiplier);
            // Each part goes back through this function as raw bytes. Their codes are not
            // TYPE_LIGHT_PROFILE, so the recursion ends after one level.
            add_leaf_parameter(name + ".sampler", texture_bytes, ATTR::TYPE_TEXTURE2D);
            add_leaf_parameter(name + ".angle_range", range_bytes, ATTR::TYPE_VECTOR4);
            add_leaf_parameter(name + ".multiplier", multiplier_bytes, ATTR::TYPE_SCALAR);
            return;
        }
        // The unsigned type selects the constructor that marks the value as a tag; a signed int
        // would make it an INT32.
        const unsigned int tag_value = tag;
        value = Leaf_parameter_value(&tag_value, 1, 0);
        break;
    }
    default:
        // The leaf is left out after the warning, so it takes no position in the list.
        unsupported_type_warning(name, code);
        return;
    }
    add_parameter(name, value);
}

void Add_leaf_parameters::add_parameter(const std::string& name, Leaf_parameter_value& value)
{
    if (value.type() == Leaf_parameter_value::INVALID)
        return;
    // Equality of values includes the default flag. With recording off it is cleared, and a value
    // taken from the declaration equals the same value set by an instance.
    value.set_default(m_record_defaults ? m_default : false);
    m_receiver->add_parameter(m_node_number, name.c_str(), value);
}

void Add_leaf_parameters::unsupported_type_warning(const std::string& name, ATTR::Type_code code)
{
    QV_SHDB_WARNING(50, "Add_leaf_parameters - type %s:%s[%i] for '%s' unsupported", ATTR::Type::type_name(code),
                    ATTR::Type::component_name(code), static_cast<int>(ATTR::Type::component_count(code)),
                    name.c_str());
}

namespace {

// Code, array size, and members of the same names and layouts, walked with a stack of its own;
// the const and other flags play no part.
bool same_layout(const ATTR::Type& a, const ATTR::Type& b)
{
    // Only these codes and sizes are compared at the top; the names of the two root types are
    // ignored, unlike those of their members.
    if (a.get_code() != b.get_code() || a.get_arraysize() != b.get_arraysize())
        return false;
    std::vector<std::pair<const ATTR::Type*, const ATTR::Type*>> stack;
    stack.emplace_back(a.get_child(), b.get_child());
    while (!stack.empty()) {
        const ATTR::Type* x = stack.back().first;
        const ATTR::Type* y = stack.back().second;
        stack.pop_back();
        // Compares two sibling lists in step. If one ends before the other, the null test below
        // returns false before either pointer is advanced past its end.
        for (; x || y; x = x->get_next(), y = y->get_next()) {
            if (!x || !y || x->get_code() != y->get_code() || x->get_arraysize() != y->get_arraysize() ||
                x->get_name() != y->get_name())
                return false;
            stack.emplace_back(x->get_child(), y->get_child());
        }
    }
    return true;
}

} // namespace

// Iterating the declaration, not the instance, gives each instance the same parameters in the same
// order. Attributes that only the instance has are not reported.
void collect_leaf_parameters_from_attr(const ATTR::Attribute_set& declaration, const ATTR::Attribute_set& instance,
                                       Add_leaf_parameters& walker)
{
    for (const auto& entry : declaration.get_attributes()) {
        const ATTR::Attribute* declared = entry.second.get();
        // The declaration fixes the leaves of every instance; a parameter it holds no value
        // of has none, whatever an instance sets.
        if (!declared || !declared->get_values(0))
            continue;
        const ATTR::Attribute* set = instance.lookup(declared->get_id());
        // An instance value of another type than the declared one cannot feed the code made
        // for the declaration, and would give this instance other leaves than the rest of its
        // code's instances: the declaration's value stands in for it.
        // An instance attribute without a value counts as not set.
        if (set && (!set->get_values(0) || !same_layout(set->get_type(), declared->get_type())))
            set = nullptr;
        const ATTR::Attribute* used = set ? set : declared;
        // Name, value, type and attachments all come from the one chosen attribute, so the walker
        // never reads a value by the other attribute's type.
        walker(used->get_name(), used->get_values(0), set == nullptr, used->get_type(), used->get_attachments());
    }
}

} // namespace DETAIL

namespace {

// The declaration's and the instance's inputs of a node that is a shader function.
void collect_function_node(Leaf_parameter_receiver& receiver, int number, DB::Tag tag,
                           DB::Transaction* transaction)
{
    // Each early return here leaves the node without leaves, but the caller has already counted
    // it, so the numbers of later nodes do not shift.
    if (transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return;
    DB::Access<FUNCTION::Function> function(tag, transaction);
    if (!function.get_ptr())
        return;
    const DB::Tag decl_tag = function->get_decl();
    if (!decl_tag.is_valid() || transaction->get_class_id(decl_tag) != FUNCDECL::Function_decl::CLASS_ID)
        return;
    DB::Access<FUNCDECL::Function_decl> declaration(decl_tag, transaction);
    if (!declaration.get_ptr())
        return;
    DETAIL::Add_leaf_parameters walker(&receiver, number, transaction, false);
    DETAIL::collect_leaf_parameters_from_attr(declaration->get_input(), function->get_input(), walker);
}

} // namespace

void collect_leaf_parameters(Leaf_parameter_receiver& receiver, DB::Tag function_tag, DB::Transaction* transaction)
{
    if (!function_tag.is_valid() || !transaction)
        return;
    const unsigned int class_id = transaction->get_class_id(function_tag);
    DB::Tag root = function_tag;
    DB::Tag material_tag;
    // A material keys its code by its graph, as its components do: it reports that graph too.
    if (class_id == MATERIAL::Material::CLASS_ID) {
        material_tag = function_tag;
    } else if (class_id != FUNCTION::Function::CLASS_ID) {
        return;
    } else {
        // A function is looked up only for the material it belongs to, and this access ends with
        // the block before the graph is walked.
        DB::Access<FUNCTION::Function> function(function_tag, transaction);
        if (!function.get_ptr())
            return;
        material_tag = function->get_material();
    }
    // A function without a material, or whose material tag names another class, heads its own
    // graph. Clearing the tag makes the loop below treat the first node as a function.
    if (material_tag.is_valid() && transaction->get_class_id(material_tag) == MATERIAL::Material::CLASS_ID)
        root = material_tag;
    else
        material_tag = DB::Tag();
    int number = 0;
    for (Shadergraph_iterator it(root, transaction); !it.at_end(); it.next()) {
        // Nodes are counted before it is known whether they report anything, so a number depends
        // on the graph's shape alone.
        ++number;
        const DB::Tag tag = it.get_tag();
        // The walk starts at its root, so only node 1 can be the material. If its declaration
        // cannot be used, the functions attached to it are still reported.
        if (number == 1 && material_tag.is_valid()) {
            DB::Access<MATERIAL::Material> material(tag, transaction);
            if (!material.get_ptr())
                continue;
            const DB::Tag decl_tag = material->get_decl();
            if (!decl_tag.is_valid() || transaction->get_class_id(decl_tag) != MATERIAL::Material_decl::CLASS_ID)
                continue;
            DB::Access<MATERIAL::Material_decl> declaration(decl_tag, transaction);
            if (!declaration.get_ptr())
                continue;
            DETAIL::Add_leaf_parameters walker(&receiver, number, transaction, false);
            DETAIL::collect_leaf_parameters_from_attr(declaration->get_input(), material->get_input(), walker);
            continue;
        }
        collect_function_node(receiver, number, tag, transaction);
    }
}

void collect_leaf_parameters(Leaf_parameter_receiver& receiver, const Shader_key& key,
                             const TRAVERSE::Access_scene& scene)
{
    if (!key.get_shader_tag().is_valid())
        return;
    // A null transaction is caught by the overload called here.
    collect_leaf_parameters(receiver, key.get_shader_tag(), scene.get_transaction());
}

} // namespace SHADERDB
} // namespace QV
