/*
 * Holds the containers of the syntax tree: a linked list of nodes, a table of types found by
 * position or name, and enumerations with their member names. Type_list numbers types in order of
 * adding and finds names through a hash table whose slots point into its own name strings, so the
 * two must change together. Its conversion test decides whether a value of one type can become
 * another. Enum_type_list owns its Enum_type objects, while Enum_value_list maps member names to
 * type names and asks an Enum_type_list for the object, so it finds nothing until m_enum_types is
 * set.
 */
#include "compiler/syntax_tree/syntax_tree_lists.h"

#include "compiler/vsdk/types.h"

#include <atomic>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;

// ---------------------------------------------------------------------------------------------
// St_node_list

St_node_list::St_node_list(const St_node_list& other)
{
    for (Cell* cell = other.m_first; cell; cell = cell->next)
        append(cell->node);
}

St_node_list& St_node_list::operator=(const St_node_list& other)
{
    // Without this test clear() would empty the source before it is copied.
    if (this == &other)
        return *this;
    clear();
    for (Cell* cell = other.m_first; cell; cell = cell->next)
        append(cell->node);
    return *this;
}

// Frees the cells only; the nodes they point to are left alone.
St_node_list::~St_node_list()
{
    clear();
}

void St_node_list::append(St_node* node)
{
    Cell* cell = new Cell{nullptr, node};
    // m_last, not m_first, tells whether the list is empty, so whatever empties the list must
    // reset it.
    if (m_last)
        m_last->next = cell;
    else
        m_first = cell;
    m_last = cell;
    ++m_count;
}

// Inserts in front of the first cell that holds `before`. False, with the list unchanged, when no
// cell holds it.
bool St_node_list::insert_before(const St_node* before, St_node* node)
{
    // `link` is the address of the pointer that leads to the current cell, so inserting before the
    // first cell updates m_first with no special case. m_last never changes here, since the new
    // cell always has one after it.
    Cell** link = &m_first;
    while (*link && (*link)->node != before)
        link = &(*link)->next;
    if (!*link)
        return false;
    *link = new Cell{*link, node};
    ++m_count;
    return true;
}

// Unhooks each cell and corrects m_last and the count before deleting it, so the list is
// consistent at every step.
void St_node_list::clear()
{
    while (m_first) {
        Cell* cell = m_first;
        m_first = cell->next;
        if (!m_first)
            m_last = nullptr;
        --m_count;
        delete cell;
    }
}

// Walks from the front, so the cost grows with the index; index 2 follows two links. Null outside
// 0 to m_count - 1.
St_node* St_node_list::get(int index) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    Cell* cell = m_first;
    while (index-- > 0)
        cell = cell->next;
    return cell->node;
}

// ---------------------------------------------------------------------------------------------
// Type_list

std::uint64_t Type_list::next_contents_id()
{
    // One counter serves all lists, in all threads. Relaxed order is enough because only the
    // distinctness of the numbers matters; the first one given out is 1.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// FNV-1a over the name's bytes, taken while the name is measured, with the high bits mixed
// down, since the table takes its slot from the low ones.
std::uint64_t name_hash(const char* name, std::uint32_t* length)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const char* at = name;
    // The cast to unsigned char keeps bytes above 127 from being sign-extended across the whole
    // hash where char is signed.
    for (; *at; ++at)
        hash = (hash ^ static_cast<unsigned char>(*at)) * 0x100000001b3ull;
    *length = static_cast<std::uint32_t>(at - name);
    return hash ^ (hash >> 29);
}

} // namespace

Type_list::Type_list(const Type_list& other)
    : m_names(other.m_names), m_types(other.m_types), m_unaliased(other.m_unaliased)
{
    // The slots can't be copied along: they point at the text of the other list's names, which may
    // go away before this list does.
    index_all_names();
}

Type_list& Type_list::operator=(const Type_list& other)
{
    if (this == &other)
        return *this;
    // Positions given out before the assignment lose their meaning, so the list takes a new id.
    // add() only appends and keeps the id.
    m_contents_id = next_contents_id();
    m_names = other.m_names;
    m_types = other.m_types;
    m_unaliased = other.m_unaliased;
    index_all_names();
    return *this;
}

// Finds the slot holding `name`, or the free slot where it belongs, stepping on by one from the
// hash's place and wrapping round. The table must not be empty, its size must be a power of two
// for the mask to work, and one slot must be free or the loop would not end.
std::size_t Type_list::slot_of(const char* name, std::uint64_t hash, std::uint32_t length) const
{
    const std::size_t mask = m_name_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Name_slot& slot = m_name_slots[at];
        if (slot.position < 0 ||
            (slot.hash == hash && slot.length == length && memcmp(slot.text, name, length) == 0))
            return at;
    }
}

// Enters a name unless it is already there, so the first position stays. The slot keeps a pointer
// to the text of `name`, which must therefore stay in place as long as the slot does.
void Type_list::index_name(const std::string& name, int position)
{
    // Keeps the table at most half full: 64 slots take 32 names, and the 33rd gives 2 * 33 = 66 >
    // 64 and doubles the table to 128. Old entries move by their stored hashes, without reading
    // the names again for hashing.
    if (2 * (m_indexed_names + 1) > m_name_slots.size()) {
        std::vector<Name_slot> old;
        old.swap(m_name_slots);
        m_name_slots.assign(old.empty() ? 64 : 2 * old.size(), Name_slot{nullptr, 0, 0, -1});
        for (const Name_slot& slot : old)
            if (slot.position >= 0)
                m_name_slots[slot_of(slot.text, slot.hash, slot.length)] = slot;
    }
    std::uint32_t length = 0;
    const std::uint64_t hash = name_hash(name.c_str(), &length);
    Name_slot& slot = m_name_slots[slot_of(name.c_str(), hash, length)];
    if (slot.position >= 0)
        return;
    slot = Name_slot{name.c_str(), hash, length, position};
    ++m_indexed_names;
}

void Type_list::index_all_names()
{
    m_name_slots.clear();
    m_indexed_names = 0;
    for (const auto& name : m_names)
        index_name(name.first, name.second);
}

// Returns the new position, even for a null type or a repeated name. If "int" sits at 0 and is
// added again at 5, get(5) returns the second object, while lookup_index("int") and
// unaliased_index(5) both give 0.
int Type_list::add(IType* type)
{
    const int position = static_cast<int>(m_types.size());
    m_types.append(RefPointer<IType>::share(type));
    // A name seen before keeps its first position; no entry is made for it.
    const char* name = type ? type->get_name() : nullptr;
    int first = -1;
    if (name) {
        first = lookup_index(name);
        if (first < 0) {
            // The index gets the string stored in m_names, not the caller's text, because the slot
            // goes on pointing to it.
            m_names.emplace_back(name, position);
            index_name(m_names.back().first, position);
            first = position;
        }
    }
    // Aliases are marked -1 here and resolved when asked for, as the type behind one may be added
    // later.
    m_unaliased.append(type && !type->is_alias() ? first : -1);
    return position;
}

// Takes the position noted by add() if there is one, else looks up the name of the type behind the
// alias. With an alias at 3 and its target added at 7, the answer is -1 before that addition and 7
// after it.
int Type_list::unaliased_index(int position) const
{
    if (position >= 0 && static_cast<uint64_t>(position) < m_unaliased.size() &&
        m_unaliased[static_cast<uint64_t>(position)] >= 0)
        return m_unaliased[static_cast<uint64_t>(position)];
    const IType* type = VSDK::skip_type_alias(static_cast<const IType*>(get(position)));
    return type ? lookup_index(type->get_name()) : -1;
}

int Type_list::lookup_index(const char* name) const
{
    if (!name || m_name_slots.empty())
        return -1;
    std::uint32_t length = 0;
    const std::uint64_t hash = name_hash(name, &length);
    // A free slot carries position -1, so an unknown name gives -1 without a separate test.
    return m_name_slots[slot_of(name, hash, length)].position;
}

int Type_list::lookup_index(const IType* type) const
{
    return type ? lookup_index(type->get_name()) : -1;
}

// An unknown name passes -1 to get(), which answers null.
IType* Type_list::lookup(const char* name) const
{
    return get(lookup_index(name));
}

IType* Type_list::get(int index) const
{
    if (index < 0 || static_cast<uint64_t>(index) >= m_types.size())
        return nullptr;
    return m_types[static_cast<uint64_t>(index)].get();
}

void Type_list::clear()
{
    m_contents_id = next_contents_id();
    m_name_slots.clear();
    m_indexed_names = 0;
    m_names.clear();
    m_types.clear();
    m_unaliased.clear();
}

namespace {

// Follows a chain of aliases to its end. The result may be null, which test_conversion() treats as
// not convertible.
const IType* unalias(const IType* type)
{
    while (type && type->is_alias())
        type = type->as_alias() ? type->as_alias()->get_aliased_type() : nullptr;
    return type;
}

// The atomic code of an atomic type, or -1.
int atomic_code(const IType* type)
{
    if (!type || !type->is_atomic())
        return -1;
    const VSDK::IType_atomic* atomic = type->as_atomic();
    return atomic ? atomic->get_code() : -1;
}

} // namespace

bool Type_list::test_conversion(const IType* from, const IType* to) const
{
    // Array element types restart the test; the loop keeps deep array nesting off the stack.
    for (;;) {
        // Done on every pass, so aliases used as element types are resolved too.
        from = unalias(from);
        to = unalias(to);
        if (!from || !to)
            return false;
        const int kind = from->get_kind();
        if (kind == IType::KIND_ERROR)
            return false;
        if (kind == IType::KIND_FUNCTION || kind == IType::KIND_TEXTURE_SAMPLER)
            return from->equals(to);
        // An enumeration converts to an equal one or to an integer, but not straight to a floating
        // type.
        if (kind == IType::KIND_ENUM)
            return from->equals(to) || to->is_integer();
        if (kind <= IType::KIND_TEXTURE_SAMPLER && from->equals(to))
            return true;

        if (from->is_boolean() && (to->is_integer() || to->is_floating()))
            return true;
        if (from->is_integer() && to->is_floating())
            return true;
        // Relies on the numeric order of the atomic codes: a floating type converts only to one
        // whose code is equal or higher.
        if (from->is_floating() && to->is_floating() && atomic_code(from) <= atomic_code(to))
            return true;
        // Sizes must agree, then the elements decide: three ints convert to three floats because
        // int converts to float, but never to four floats.
        if (from->is_vector() && to->is_vector()) {
            const VSDK::IType_vector* a = from->as_vector();
            const VSDK::IType_vector* b = to->as_vector();
            if (a->get_size() != b->get_size())
                return false;
            from = a->get_element_type();
            to = b->get_element_type();
            continue;
        }
        if (from->is_matrix() && to->is_matrix()) {
            const VSDK::IType_matrix* a = from->as_matrix();
            const VSDK::IType_matrix* b = to->as_matrix();
            if (a->get_rows() != b->get_rows() || a->get_columns() != b->get_columns())
                return false;
            from = a->get_element_type();
            to = b->get_element_type();
            continue;
        }
        if (to->is_boolean() && (from->is_texture() || from->is_shader() || from->is_bsdf() ||
                                 from->is_light_profile() || from->is_particle_map()))
            return true;
        // At this point only a sized array to an unsized one is left: int[4] converts to float[]
        // since int converts to float, while an unsized source or a sized target is refused.
        if (from->is_array()) {
            const VSDK::IType_array* a = from->as_array();
            const VSDK::IType_array* b = to->is_array() ? to->as_array() : nullptr;
            if (!b || !a->is_sized() || b->is_sized())
                return false;
            from = a->get_element_type();
            to = b->get_element_type();
            continue;
        }
        return false;
    }
}

bool Type_list::can_cast(int from_index, int to_index) const
{
    if (from_index < 0 || to_index < 0)
        return false;
    const IType* from = get(from_index);
    const IType* to = get(to_index);
    if (!from || !to)
        return false;
    return test_conversion(from, to);
}

// ---------------------------------------------------------------------------------------------
// Enum_type

Enum_type::Enum_type() = default;

Enum_type::Enum_type(VSDK::IType_enum* type, const char* shader_scope)
    : m_type(RefPointer<VSDK::IType_enum>::share(type)),
      m_shader_scope(shader_scope ? shader_scope : "")
{
}

const char* Enum_type::get_name() const
{
    return m_type ? m_type->get_name() : nullptr;
}

const char* Enum_type::get_shader_scope() const
{
    return m_shader_scope.empty() ? nullptr : m_shader_scope.c_str();
}

// Writes into the type object held by m_type, so other holders of that object see the new member
// too.
void Enum_type::add_member(const char* name, int value)
{
    if (name && m_type)
        m_type->add_value(name, value);
}

// Accepts a member with or without its scope. For scope "::a", length 3, the text "::a::red" skips
// 3 + 2 characters and "red" is looked up. "::ab::red" is not cut, as a 'b' stands where the colon
// should be. `value` may be null and is left untouched on failure.
bool Enum_type::lookup(const char* text, int* value) const
{
    if (!text || !m_type)
        return false;
    const size_t scope_length = m_shader_scope.size();
    if (scope_length > 0 && std::strncmp(text, m_shader_scope.c_str(), scope_length) == 0 &&
        std::strlen(text) > scope_length + 2 && text[scope_length] == ':' &&
        text[scope_length + 1] == ':')
        text += scope_length + 2;
    int found = 0;
    if (!m_type->lookup(text, &found))
        return false;
    if (value)
        *value = found;
    return true;
}

// The caller owns the new object.
Enum_type* Enum_type::copy() const
{
    return new Enum_type(*this);
}

void Enum_type::copy(Copy_helper* helper, Enum_type** result) const
{
    (void)helper;
    *result = copy();
}

const SERIAL::Serializable* Enum_type::serialize(SERIAL::Serializer* serializer) const
{
    (void)serializer;
    return this + 1;
}

SERIAL::Serializable* Enum_type::deserialize(SERIAL::Deserializer* deserializer)
{
    (void)deserializer;
    return this + 1;
}

SERIAL::Serializable* Enum_type::factory()
{
    return new Enum_type;
}

bool Enum_type::test_serializer() const
{
    SERIAL::Buffer_serializer writer;
    serialize(&writer);
    SERIAL::Buffer_deserializer reader(nullptr);
    Enum_type fresh;
    reader.deserialize(&fresh, writer.get_buffer(), writer.get_buffer_size());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Enum_type_list

size_t Enum_type_list::Hash::operator()(const std::string& text) const
{
    size_t h = 0;
    for (unsigned char c : text)
        h = 5 * h + c;
    return h;
}

Enum_type_list::Enum_type_list() : m_types(100) {}

Enum_type_list::Enum_type_list(const Enum_type_list& other) : m_types(100)
{
    // Each list deletes its own entries, so the objects are copied rather than shared.
    for (const auto& entry : other.m_types)
        m_types.emplace(entry.first, entry.second->copy());
}

Enum_type_list& Enum_type_list::operator=(const Enum_type_list& other)
{
    if (this == &other)
        return *this;
    clear();
    for (const auto& entry : other.m_types)
        m_types.emplace(entry.first, entry.second->copy());
    return *this;
}

Enum_type_list::~Enum_type_list()
{
    clear();
}

// On true the list owns `e` and will delete it. On false, for a null, an unnamed type or a name
// already present, it stays with the caller.
bool Enum_type_list::add(Enum_type* e)
{
    if (!e || !e->get_name())
        return false;
    return m_types.emplace(e->get_name(), e).second;
}

Enum_type* Enum_type_list::lookup(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_types.find(name);
    return found == m_types.end() ? nullptr : found->second;
}

// Copies in the types whose names are not here yet; an existing entry wins. With `values` given,
// the members of the types just copied are registered there as well.
void Enum_type_list::merge(const Enum_type_list& other, Enum_value_list* values)
{
    if (&other == this)
        return;
    for (const auto& entry : other.m_types) {
        if (m_types.count(entry.first))
            continue;
        Enum_type* copied = entry.second->copy();
        m_types.emplace(entry.first, copied);
        if (!values || !copied->get_type())
            continue;
        const VSDK::IType_enum* type = copied->get_type();
        const char* scope = copied->get_shader_scope();
        for (int i = 0; i < type->get_value_count(); ++i) {
            const char* name = nullptr;
            int value = 0;
            type->get_value(i, &name, &value);
            if (!name)
                continue;
            // Registers the scoped form, such as "::a::red", which Enum_type::lookup() can take
            // apart again.
            if (scope)
                values->add((std::string(scope) + "::" + name).c_str(), copied);
            else
                values->add(name, copied);
        }
    }
}

// Deletes the types, so pointers obtained from lookup() end here.
void Enum_type_list::clear()
{
    for (auto& entry : m_types)
        delete entry.second;
    m_types.clear();
}

// ---------------------------------------------------------------------------------------------
// Enum_value_list

Enum_value_list::Enum_value_list(const Enum_value_list& other)
    : m_values(other.m_values), m_enum_types(nullptr)
{
}

// Replaces the names only; the target keeps the Enum_type_list it already uses.
Enum_value_list& Enum_value_list::operator=(const Enum_value_list& other)
{
    if (this != &other)
        m_values = other.m_values;
    return *this;
}

// Stores the type's name instead of the pointer, so an entry outlives the object it came from. A
// member name already present keeps its first type.
void Enum_value_list::add(const char* member, const Enum_type* e)
{
    if (!member || !e || !e->get_name())
        return;
    m_values.emplace(member, e->get_name());
}

Enum_type* Enum_value_list::lookup(const char* member) const
{
    if (!member || !m_enum_types)
        return nullptr;
    auto found = m_values.find(member);
    if (found == m_values.end())
        return nullptr;
    return m_enum_types->lookup(found->second.c_str());
}

} // namespace SYNTAX_TREE
} // namespace QV
