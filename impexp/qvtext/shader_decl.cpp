/*
 * Builds the input and output types of a shader declaration and adds them to a Function_decl as
 * attributes. init_struct opens a nested struct or array, store_input_parameter adds a type to the
 * innermost open level or, with none open, to m_in, and fini_struct turns the closed level into a
 * type that it passes on the same way. Meanwhile m_path supplies the dotted names of default
 * values, and m_pending gathers those of struct members until the outermost level closes.
 * set_in_types then creates the attributes, fills in the defaults and empties m_in.
 */
#include "impexp/qvtext/shader_decl.h"

#include "base/attr/attribute.h"
#include "impexp/qvtext/qv_log.h"
#include "scene/element/function.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace IMPQV {

void Struct_stack::push(Type kind, const char* name)
{
    Struct entry;
    entry.is_array = kind == ARRAY;
    entry.name = name ? name : "";
    m_entries.push_back(std::move(entry));
    // Remembers the depth of the outermost open array, counting from 1, with -1 for none. For a
    // struct holding an array that holds a struct it is 2: closing the inner struct leaves two
    // entries and keeps it, closing the array leaves one and resets it.
    if (kind == ARRAY && m_array_level == -1)
        m_array_level = long(m_entries.size());
}

void Struct_stack::pop()
{
    if (m_entries.empty())
        return;
    m_entries.pop_back();
    if (m_array_level != -1 && long(m_entries.size()) < m_array_level)
        m_array_level = -1;
}

void Struct_stack::append_type(std::unique_ptr<ATTR::Type> type)
{
    if (!m_entries.empty() && type)
        m_entries.back().members.push_back(std::move(type));
}

// An array level gives a copy of its first member, or null if it has none; further members are
// ignored. A struct level always gives a type, even without members. The entry's members are used
// up either way.
std::unique_ptr<ATTR::Type> Struct_stack::create_type_from_structure(Struct& entry)
{
    if (entry.is_array) {
        if (entry.members.empty())
            return nullptr;
        std::unique_ptr<ATTR::Type> element(new ATTR::Type(*entry.members.front(), 0));
        entry.members.clear();
        return element;
    }
    std::unique_ptr<ATTR::Type> result(new ATTR::Type(ATTR::TYPE_STRUCT, entry.name.c_str(), 1));
    if (!entry.members.empty()) {
        // The chain is built from the front, so each member is copied once.
        ATTR::Type head(*entry.members.front());
        ATTR::Type* tail = &head;
        for (size_t i = 1; i < entry.members.size(); ++i) {
            tail->set_next(*entry.members[i]);
            // The tail moves to the copy inside the chain, not to the original member, which is
            // destroyed when the members are cleared.
            tail = tail->get_next();
        }
        result->set_child(head);
    }
    entry.members.clear();
    return result;
}

std::unique_ptr<ATTR::Type> Struct_stack::retrieve_latest()
{
    if (m_entries.empty())
        return nullptr;
    // The type has to be built before pop destroys the entry it comes from. The level closes even
    // when the result is null.
    std::unique_ptr<ATTR::Type> type = create_type_from_structure(m_entries.back());
    pop();
    return type;
}

bool Shader_decl::init_struct(Struct_stack::Type kind, const char* name)
{
    // Once a level is refused, everything nested in it is refused too, and m_refused counts how
    // many closings to ignore. Two refused openings raise it to 2, the next two fini_struct calls
    // bring it back to 0, and the one after closes a real level.
    if (m_refused > 0 || m_stack.count() >= MAX_NESTING) {
        ++m_refused;
        return false;
    }
    m_stack.push(kind, name);
    if (!m_stack.inside_array())
        m_path.push_back(std::string(name ? name : "") + ".");
    return true;
}

void Shader_decl::fini_struct(bool is_const, bool is_array)
{
    if (m_refused > 0) {
        --m_refused;
        return;
    }
    if (m_stack.is_empty())
        return;
    // This test runs before the level is removed, and the one in init_struct after it is added.
    // Both see the same stack, so each path piece pushed there is popped here.
    if (!m_stack.inside_array() && !m_path.empty())
        m_path.pop_back();
    std::unique_ptr<ATTR::Type> type = m_stack.retrieve_latest();
    if (!type)
        return;
    if (!is_array)
        type->set_const(is_const);
    // The callee clears m_pending when the outermost level closes, so it gets a copy rather than a
    // reference to the list being cleared. The argument's type also selects the Default_list
    // overload.
    const Default_list pending = m_pending;
    store_input_parameter(std::move(type), pending);
}

// The type's name is on the path only during the call, to form the full name of its default.
// Member "b" of struct "t" inside struct "s" gives "s.t.b". Inside an array no path is kept, so
// defaults of members there are not recorded.
void Shader_decl::store_input_parameter(std::unique_ptr<ATTR::Type> type, const Values_ptr& values)
{
    if (!type || m_refused > 0)
        return;
    const bool in_array = m_stack.inside_array();
    if (!in_array)
        m_path.push_back(type->get_name());
    if (m_stack.is_empty()) {
        Input input;
        input.type = std::move(type);
        if (values)
            input.defaults.emplace_back(get_current_name(), values);
        m_in.push_back(std::move(input));
    } else {
        m_stack.append_type(std::move(type));
        if (values && !in_array)
            m_pending.emplace_back(get_current_name(), values);
    }
    if (!in_array)
        m_path.pop_back();
}

// Takes a finished struct or array with the defaults gathered from its members. At the top level
// they move to the input and m_pending is emptied for the next parameter. Further in, they stay in
// m_pending until the outer level closes.
void Shader_decl::store_input_parameter(std::unique_ptr<ATTR::Type> type, const Default_list& values)
{
    if (!type || m_refused > 0)
        return;
    const bool in_array = m_stack.inside_array();
    if (!in_array)
        m_path.push_back(type->get_name());
    if (m_stack.is_empty()) {
        Input input;
        input.type = std::move(type);
        input.defaults = values;
        m_in.push_back(std::move(input));
        m_pending.clear();
    } else {
        m_stack.append_type(std::move(type));
    }
    if (!in_array)
        m_path.pop_back();
}

std::string Shader_decl::get_current_name() const
{
    std::string name;
    // No separator is added here, because the struct pieces already end in a dot from init_struct.
    for (const std::string& part : m_path)
        name += part;
    qv_module_log(LOG_DEBUG, 0, "Current name: %s", name.c_str());
    return name;
}

namespace {

// Fills a member from a default list of booleans, integers or scalars, converted to the
// member's component kind; never more values than the member holds.
void fill_member(ATTR::Attribute* attribute, const ATTR::Type* member, size_t offset,
                 const Values_container& values)
{
    const ATTR::Type_code code = member->get_code();
    if (code == ATTR::TYPE_STRUCT || code == ATTR::TYPE_ARRAY || member->get_arraysize() == 0)
        return;
    const ATTR::Type_code component = ATTR::Type::component_type(code);
    // Counts single components over the whole member: three components with an array size of 2
    // make 6 slots.
    const size_t slots = size_t(ATTR::Type::component_count(code)) * member->get_arraysize();
    const size_t block = attribute->get_type().sizeof_all();
    const size_t component_size = ATTR::Type::sizeof_one(component);
    // Subtracting and dividing avoids an overflow that adding offset and size could cause. With a
    // block of 32 bytes, an offset of 16 and components of 4 bytes, at most 4 slots fit. A member
    // that does not fit is skipped entirely.
    if (component_size == 0 || offset > block || slots > (block - offset) / component_size)
        return;
    // For a list typed as an array, the kind of the values is that of its element type.
    const ATTR::Type_code from = values.get_type().get_code() == ATTR::TYPE_ARRAY &&
                                         values.get_type().get_child()
                                     ? values.get_type().get_child()->get_code()
                                     : values.get_type().get_code();
    // Surplus values are dropped, and with too few the remaining slots keep what the attribute
    // already holds.
    const size_t count = std::min(values.get_count(), slots);
    const unsigned char* source = static_cast<const unsigned char*>(values.get_values());
    char* target = attribute->set_values() + offset;
    for (size_t i = 0; i < count; ++i) {
        // A double holds each 32-bit integer and each float exactly, so going through it loses
        // nothing before the final conversion. Booleans are read as one byte each, the other kinds
        // as four.
        double value;
        if (from == ATTR::TYPE_BOOLEAN)
            value = source[i] ? 1.0 : 0.0;
        else if (from == ATTR::TYPE_INT32) {
            int32_t v;
            std::memcpy(&v, source + 4 * i, 4);
            value = v;
        } else if (from == ATTR::TYPE_SCALAR) {
            float v;
            std::memcpy(&v, source + 4 * i, 4);
            value = v;
        } else
            return;
        if (component == ATTR::TYPE_SCALAR) {
            const float f = float(value);
            std::memcpy(target + 4 * i, &f, 4);
        } else if (component == ATTR::TYPE_INT32) {
            // Scalars beyond the integer range stop at its ends; NaN gives 0.
            const int32_t v = value != value ? 0
                              : value >= 2147483647.0 ? INT32_MAX
                              : value <= -2147483648.0 ? INT32_MIN
                                                       : int32_t(value);
            std::memcpy(target + 4 * i, &v, 4);
        } else if (component == ATTR::TYPE_BOOLEAN) {
            // Every value other than zero is true, so 0.5 gives 1, and so does NaN.
            target[i] = value != 0.0 ? 1 : 0;
        } else {
            return;
        }
    }
}

} // namespace

// Copies raw bytes without converting them, unlike fill_member. The values must already have the
// member's layout and provide at least sizeof_elem() bytes. Structs, arrays, members with an array
// size of 0 and members reaching past the attribute's block are left alone.
void add_default_values(ATTR::Attribute* attribute, const ATTR::Type* type, unsigned offset,
                        const void* values)
{
    if (!attribute || !type || !values || type->get_code() == ATTR::TYPE_STRUCT ||
        type->get_code() == ATTR::TYPE_ARRAY || type->get_arraysize() == 0)
        return;
    const size_t size = type->sizeof_elem();
    const size_t block = attribute->get_type().sizeof_all();
    if (offset > block || size > block - offset)
        return;
    std::memcpy(attribute->set_values() + offset, values, size);
}

void Shader_decl::set_in_types(FUNCDECL::Function_decl* decl)
{
    // A null declaration leaves m_in untouched, so the inputs are still there for a later call.
    if (!decl) {
        qv_module_log(LOG_DEBUG, 0, "Shader_decl::set_in_types(0)");
        return;
    }
    for (Input& input : m_in) {
        const ATTR::Type& type = *input.type;
        auto* attribute = new ATTR::Attribute(ATTR::Attribute::id_create(type.get_name().c_str()), type);
        attribute->set_global(false);
        for (const auto& entry : input.defaults) {
            if (!entry.second || entry.second->get_count() == 0)
                continue;
            size_t offset = 0;
            // The dotted name is looked up in the attribute's own type, which makes the offset
            // valid for the attribute's value block. A name that is not found is skipped without a
            // message.
            const ATTR::Type* member = attribute->get_type().lookup(entry.first.c_str(), &offset);
            if (member)
                fill_member(attribute, member, offset, *entry.second);
        }
        decl->add_input(attribute);
    }
    // The types and defaults are now in the attributes, so a second call adds no input twice.
    m_in.clear();
}

// Combines all results into one output attribute called OUT_PARAM. A single result that is not an
// unnamed struct keeps its plain type; several become the members of a struct, and no results at
// all give a struct without members.
void Shader_decl::set_out_type(FUNCDECL::Function_decl* decl)
{
    if (!decl) {
        qv_module_log(LOG_DEBUG, 0, "Shader_decl::set_out_type(0)");
        return;
    }
    ATTR::Type type;
    // A struct result is written as an unnamed struct parameter before its members; the
    // output is the struct of the named members alone.
    const bool struct_result = !m_out.empty() && m_out.front().get_type() == ATTR::TYPE_STRUCT &&
                               !m_out.front().get_name();
    if (struct_result) {
        Struct_stack::Struct entry;
        // Starts at 1 to leave out the unnamed struct marker. A marker followed by "a" and "b"
        // gives a struct of just those two, in that order.
        for (size_t i = 1; i < m_out.size(); ++i)
            entry.members.emplace_back(new ATTR::Type(m_out[i].get_type(), m_out[i].get_name(), 1));
        type = *Struct_stack::create_type_from_structure(entry);
        type.set_name("OUT_PARAM");
    } else if (m_out.size() == 1) {
        type = ATTR::Type(m_out.front().get_type(), "OUT_PARAM", 1);
    } else {
        Struct_stack::Struct entry;
        for (const Parm_type& parameter : m_out)
            entry.members.emplace_back(new ATTR::Type(parameter.get_type(), parameter.get_name(), 1));
        type = *Struct_stack::create_type_from_structure(entry);
    }
    type.set_const(false);
    auto* attribute = new ATTR::Attribute(ATTR::Attribute::id_create("OUT_PARAM"), type);
    attribute->set_global(false);
    decl->add_output(attribute);
}

} // namespace IMPQV
} // namespace QV
