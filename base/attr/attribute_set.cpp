/*
 * Keeps attributes in a map ordered by id and builds lookup, merging, tag collection, logging and
 * streaming on it, plus an iterator over the types of the attributes. Attributes enter through
 * attach, deep_copy, inherit or deserialize; where an id is already taken, inherit alone may
 * replace the attribute, and the others keep the one in place. The id order lets deep_copy and
 * inherit walk two maps side by side in a single pass. Copying a set duplicates its attributes,
 * but inherit stores the source's own pointers, so a later change to such an attribute shows in
 * both sets. LOG::mod_log may be null; then messages are dropped and the work goes on.
 */
#include "base/attr/attribute_set.h"

#include "base/attr/stream_check.h"
#include "base/log/log.h"
#include "db/core/transaction.h"

#include <cstring>

namespace QV {
namespace ATTR {

namespace {

// Stands in for a null name wherever one is passed to a %s conversion, which must not receive a
// null pointer.
const char* name_or_empty(const char* name)
{
    return name ? name : "";
}

// Reads the index-th T of a raw block, counting in units of sizeof(T): value_at<float>(v, 2) reads
// bytes 8 to 11. The copy through memcpy needs neither alignment of the block nor a T object
// living there. The caller has to check that the bytes exist.
template <typename T>
T value_at(const char* block, size_t index)
{
    T value;
    memcpy(&value, block + index * sizeof(T), sizeof(T));
    return value;
}

// Gives text that can be logged for any tag. Tag 0 refers to nothing and gets a marker of its own;
// without a transaction, or when the transaction knows no name, the result is empty text instead
// of null.
const char* tag_name(DB::Transaction* transaction, u32 tag)
{
    if (tag == 0)
        return "<invalid>";
    const char* name = transaction ? transaction->tag_to_name(DB::Tag(tag)) : nullptr;
    return name ? name : "";
}

// Whether the first byte of a value of type may be overwritten with a flag: the value that
// holds that byte (the first member of a struct, the first element of an array) is plain data.
bool takes_flag_byte(const Type& type)
{
    // Descends through first children until a node is neither a struct nor an array. A struct that
    // begins with an array of booleans ends at the boolean and is accepted. The descent stops at a
    // dynamic array at any depth, because its value begins with bookkeeping and not with an
    // element.
    const Type* node = &type;
    while (node && !node->is_dynamic_array() &&
           (node->get_code() == TYPE_STRUCT || node->get_code() == TYPE_ARRAY))
        node = node->get_child();
    // A null node means that a struct or array without a child was reached, so there is no first
    // value to write to.
    if (!node || node->is_dynamic_array())
        return false;
    // Strings and run-length slots hold pointers that the attribute later frees, and tags and
    // reference codes name database elements. Changing one byte of any of these would turn it into
    // a different pointer or reference.
    const Type_code code = node->get_code();
    return code != TYPE_STRING && code != TYPE_RLE_UINT_PTR && code != TYPE_TAG &&
           !is_reference_code(code);
}

// Logs the value of list element 0 in a form chosen by the type code. The logger is used without a
// null check, so callers must test LOG::mod_log first, as print does.
void print_values(const Attribute& attribute, DB::Transaction* transaction)
{
    LOG::ILogger* log = LOG::mod_log;
    const Type& type = attribute.get_type();
    const Type_code code = type.get_code();
    const char* name = name_or_empty(attribute.get_name());
    // Widened to unsigned long because the format strings use %lu, and a variadic call does not
    // convert a 32-bit argument to that width.
    const unsigned long n = type.get_arraysize();
    const char* v = attribute.get_values(0);
    // A value line reads the first element; it needs that many bytes in place.
    auto fits = [&](size_t bytes) { return v && type.get_arraysize() >= 1 && type.sizeof_all() >= bytes; };
    switch (code) {
    case TYPE_BOOLEAN:
        if (fits(1))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %s, arraysize %lu, name %s",
                      v[0] ? "true" : "false", n, name);
        break;
    case TYPE_INT32:
    case TYPE_LIGHT:
        if (fits(4))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %d with arraysize %lu, name %s",
                      value_at<SERIAL::i32>(v, 0), n, name);
        break;
    case TYPE_SCALAR:
        if (n != 1)
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "arrays currently not supported");
        else if (fits(4))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %f, name %s",
                      static_cast<double>(value_at<float>(v, 0)), name);
        break;
    case TYPE_VECTOR2:
        if (fits(8))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  (%f, %f), arraysize %lu, name %s",
                      static_cast<double>(value_at<float>(v, 0)),
                      static_cast<double>(value_at<float>(v, 1)), n, name);
        break;
    case TYPE_VECTOR3:
        if (fits(12))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  (%f, %f, %f), arraysize %lu, name %s",
                      static_cast<double>(value_at<float>(v, 0)),
                      static_cast<double>(value_at<float>(v, 1)),
                      static_cast<double>(value_at<float>(v, 2)), n, name);
        break;
    case TYPE_VECTOR4:
        if (fits(16))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB,
                      "  (%f, %f, %f, %f) with arraysize %lu, name %s",
                      static_cast<double>(value_at<float>(v, 0)),
                      static_cast<double>(value_at<float>(v, 1)),
                      static_cast<double>(value_at<float>(v, 2)),
                      static_cast<double>(value_at<float>(v, 3)), n, name);
        break;
    case TYPE_DSCALAR:
        if (fits(8))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %f, arraysize %lu, name %s",
                      value_at<double>(v, 0), n, name);
        break;
    case TYPE_DVECTOR2:
        if (fits(16))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  (%f, %f), arraysize %lu, name %s",
                      value_at<double>(v, 0), value_at<double>(v, 1), n, name);
        break;
    case TYPE_DVECTOR3:
        if (fits(24))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  (%f, %f, %f), arraysize %lu, name %s",
                      value_at<double>(v, 0), value_at<double>(v, 1), value_at<double>(v, 2), n,
                      name);
        break;
    case TYPE_DVECTOR4:
        if (fits(32))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB,
                      "  (%f, %f, %f, %f), arraysize %lu, name %s", value_at<double>(v, 0),
                      value_at<double>(v, 1), value_at<double>(v, 2), value_at<double>(v, 3), n,
                      name);
        break;
    case TYPE_COLOR:
        // Four floats must be in place although just the first three are printed; the fourth is
        // left out of the line.
        if (fits(16))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %s (%f, %f, %f) with arraysize %lu",
                      name, static_cast<double>(value_at<float>(v, 0)),
                      static_cast<double>(value_at<float>(v, 1)),
                      static_cast<double>(value_at<float>(v, 2)), n);
        break;
    case TYPE_RGB:
        // The casts keep bytes above 127 positive where char is signed: a stored 200 prints as 200
        // and not as -56.
        if (fits(3))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  (%d, %d, %d), arraysize %lu, name %s",
                      static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                      static_cast<unsigned char>(v[2]), n, name);
        break;
    case TYPE_RGBA:
        if (fits(4))
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB,
                      "  (%d, %d, %d, %d), arraysize %lu, name %s",
                      static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                      static_cast<unsigned char>(v[2]), static_cast<unsigned char>(v[3]), n, name);
        break;
    case TYPE_TAG:
        if (fits(4)) {
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  arraysize %lu, reference to %s, name %s",
                      n, tag_name(transaction, value_at<u32>(v, 0)), name);
            for (unsigned long i = 0; i < n; ++i) {
                // Elements lie four bytes apart, so element 2 is read from bytes 8 to 11. The
                // number is printed as a signed int, hence a tag from 2^31 upwards appears
                // negative in the log, while the name lookup uses the unsigned value.
                u32 tag = value_at<u32>(v, i);
                log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  elem[%lu] = %d, reference to %s", i,
                          static_cast<int>(tag), tag_name(transaction, tag));
            }
        }
        break;
    case TYPE_STRUCT:
        log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "\tnow diving into struct \"%s\"...", name);
        break;
    case TYPE_RLE_UINT_PTR:
        if (fits(8)) {
            // The slot holds a pointer to the array, not the array itself, which is why 8 bytes
            // are required and the pointer is copied out first. A null pointer is logged as zero
            // elements.
            const Rle_uint_array* rle = nullptr;
            memcpy(&rle, v, sizeof rle);
            unsigned long size = rle ? static_cast<unsigned long>(rle->size()) : 0;
            log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  %lu elements, name %s", size, name);
            for (unsigned long i = 0; i < size; ++i)
                log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  elem[%lu] = %d", i,
                          static_cast<int>((*rle)[i]));
        }
        break;
    case TYPE_MATRIX:
    case TYPE_DMATRIX:
    case TYPE_ARRAY:
        break;
    default:
        // The code is compared with the table size before type_name is asked for it. The unsigned
        // cast catches negative codes as well: -1 becomes 4294967295 and is reported as undefined.
        log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  value of type %s currently not handled",
                  static_cast<unsigned int>(code) < TYPE_CODE_COUNT ? Type::type_name(code)
                                                                    : "undefined");
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

Attribute_set::Attribute_set(const Attribute_set& other) : Serializable()
{
    deep_copy(other);
}

Attribute_set& Attribute_set::operator=(const Attribute_set& other)
{
    if (this != &other) {
        // The old entries have to go first, since deep_copy leaves ids that are already present
        // alone and the assignment would otherwise become a merge. The self-assignment test above
        // keeps this line from emptying the source.
        m_attributes.clear();
        deep_copy(other);
    }
    return *this;
}

SERIAL::Serializable* Attribute_set::factory()
{
    return new Attribute_set;
}

// Adds copies of the other set's attributes for ids this set lacks. With ids 3 and 8 here and 5
// and 8 there, 5 is copied in between and the local 8 stays.
void Attribute_set::deep_copy(const Attribute_set& other)
{
    if (&other == this)
        return;
    // Both maps run in id order: one walk over each, each copy placed at its position.
    auto mine = m_attributes.begin();
    for (const auto& entry : other.m_attributes) {
        while (mine != m_attributes.end() && mine->first < entry.first)
            ++mine;
        if (!entry.second || (mine != m_attributes.end() && mine->first == entry.first))
            continue;
        // The virtual copy lets a derived attribute duplicate itself as its own kind. Since mine
        // is the first entry with a larger id, or the end, it is the exact insertion point, and
        // inserting into a map leaves it valid for the next round.
        m_attributes.emplace_hint(mine, entry.first, Attribute_ptr(entry.second->copy()));
    }
}

// Stores the pointer itself, not a copy of the attribute. Returns false for null and for an id
// already in use; in the latter case the set stays unchanged and the clash is logged.
bool Attribute_set::attach(const Attribute_ptr& attribute)
{
    if (!attribute)
        return false;
    const u32 id = attribute->get_id();
    auto found = m_attributes.find(id);
    if (found == m_attributes.end()) {
        m_attributes.emplace(id, attribute);
        return true;
    }
    // Ids of unregistered names are checksums, so two different names can share one. Differing
    // names are therefore reported as a collision and equal ones as a duplicate; if the attribute
    // in place has no name to compare, the message also says duplicate.
    if (LOG::mod_log) {
        const char* new_name = attribute->get_name();
        const char* old_name = found->second ? found->second->get_name() : nullptr;
        if (!new_name)
            LOG::mod_log->error(SYSTEM::M_ATTR, LOG::ILogger::DB, 3,
                                "duplicate unnamed attribute %d, already attached",
                                static_cast<int>(id));
        else if (!old_name || strcmp(new_name, old_name) == 0)
            LOG::mod_log->error(SYSTEM::M_ATTR, LOG::ILogger::DB, 2,
                                "duplicate attribute \"%s\", already attached", new_name);
        else
            LOG::mod_log->error(SYSTEM::M_ATTR, LOG::ILogger::DB, 1,
                                "name hash collision between \"%s\" and \"%s\"", new_name,
                                old_name);
    }
    return false;
}

Attribute_ptr Attribute_set::detach(u32 id)
{
    auto found = m_attributes.find(id);
    if (found == m_attributes.end())
        return Attribute_ptr();
    // Copied before the erase, so that the attribute outlives its map entry and passes to the
    // caller.
    Attribute_ptr attribute = found->second;
    m_attributes.erase(found);
    return attribute;
}

// Removes the ids from first up to but not including last: 10 and 20 remove 10 to 19. Neither
// bound has to be present in the set.
void Attribute_set::clear_attributes(u32 first, u32 last)
{
    // With the bounds reversed, the two lower_bound positions could be out of order, and erasing
    // such a range is undefined.
    if (first >= last)
        return;
    m_attributes.erase(m_attributes.lower_bound(first), m_attributes.lower_bound(last));
}

// The result still belongs to the set. It must not be deleted, and it may dangle once the entry is
// detached, cleared or replaced; lookup_shared_ptr suits callers that need to hold on to the
// attribute.
Attribute* Attribute_set::lookup(u32 id)
{
    auto found = m_attributes.find(id);
    return found == m_attributes.end() ? nullptr : found->second.get();
}

const Attribute* Attribute_set::lookup(u32 id) const
{
    auto found = m_attributes.find(id);
    return found == m_attributes.end() ? nullptr : found->second.get();
}

// Goes by id alone and does not compare names, so a different name with the same id finds the same
// attribute.
const Attribute* Attribute_set::lookup(const char* name) const
{
    return lookup(Attribute::id_lookup(name));
}

Attribute_ptr Attribute_set::lookup_shared_ptr(u32 id) const
{
    auto found = m_attributes.find(id);
    return found == m_attributes.end() ? Attribute_ptr() : found->second;
}

// Finds the named attribute or creates it with one value, then sets its propagation. An existing
// attribute keeps its type, global flag and const flag: another type code is an error that changes
// nothing, whereas differing flags bring a warning after the propagation has already been updated.
void Attribute_set::set_attribute(const std::string& name, Type_code code, bool is_const,
                                  bool global, Attribute_propagation propagation)
{
    const u32 id = Attribute::id_lookup(name.c_str());
    Attribute* attribute = lookup(id);
    if (attribute && attribute->get_type_code() != code) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ATTR, LOG::ILogger::DB, 4,
                                "attribute with id \"%d\" is a %s, cannot change to a %s",
                                static_cast<int>(id), Type::type_name(attribute->get_type_code()),
                                Type::type_name(code));
        return;
    }
    if (!attribute) {
        Attribute_ptr made(new Attribute(code, name.c_str(), 1, 1, PROPAGATION_STANDARD, global,
                                         is_const));
        // The stored pointer keeps the new attribute alive after made goes out of scope, which
        // lets the code below go on with the raw pointer.
        attach(made);
        attribute = made.get();
    }
    attribute->set_propagation(propagation);
    if (attribute->is_global() != global && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 1,
                              "attribute with id \"%d\" cannot change its 'global' flag",
                              static_cast<int>(id));
    if (attribute->is_const() != is_const && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 2,
                              "attribute with id \"%d\" cannot change its 'const' flag",
                              static_cast<int>(id));
}

// Writes 1 or 0 into the first byte of list element 0. A missing attribute is created as a global
// boolean if create is set and is otherwise ignored. An existing attribute need not be a boolean:
// in an int32 one byte changes and the other three stay as they are.
void Attribute_set::set_bool_attrib(u32 id, bool value, bool create)
{
    Attribute* attribute = lookup(id);
    if (!attribute) {
        if (!create)
            return;
        Attribute_ptr made(new Attribute(id, TYPE_BOOLEAN, 1, 1, PROPAGATION_STANDARD, true));
        attach(made);
        attribute = made.get();
    }
    // The byte goes into whatever value comes first; into a text or run-length pointer, a
    // dynamic array's count or a tag it would corrupt the value (a pointer freed that was
    // never allocated, elements read past their storage, a reference to another element).
    if (!takes_flag_byte(attribute->get_type())) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 5,
                                  "attribute with id \"%d\" is a %s, cannot set it as a boolean",
                                  static_cast<int>(id), Type::type_name(attribute->get_type_code()));
        return;
    }
    // There is no block to write to when the list is empty, and a type of size zero has no first
    // byte even if a block exists.
    char* values = attribute->set_values(0);
    if (values && attribute->get_type().sizeof_all() >= 1)
        values[0] = value ? 1 : 0;
}

// Merges source into the attributes gathered so far. For an id in both sets, with I the
// gathered attribute (propagation p) and S the source's:
//   p override: I stays when S is global; otherwise S replaces I for a leaf, and I stays
//               with a warning above a leaf (an override that is not global is warned about
//               first);
//   p other:    S replaces I for a leaf when S is not global, or when p is standard, S is
//               global and S's propagation is not 2; otherwise I stays.
// An id only in the source is taken when S is global or the merge is for a leaf.
void Attribute_set::inherit(const Attribute_set* source, bool leaf, u32 first_id)
{
    // Merging a set with itself would change nothing.
    if (!source || source == this)
        return;
    // Both walks start at first_id, so attributes with smaller ids are neither taken over nor
    // replaced.
    auto mine = m_attributes.lower_bound(first_id);
    for (auto theirs = source->m_attributes.lower_bound(first_id);
         theirs != source->m_attributes.end(); ++theirs) {
        const Attribute_ptr& s_ptr = theirs->second;
        if (!s_ptr)
            return;
        const u32 s = theirs->first;
        while (mine != m_attributes.end() && mine->first < s)
            ++mine;
        const bool s_global = s_ptr->is_global();
        // No entry with id s exists here, and mine is the first one beyond it. With 5 and 9
        // gathered and 7 in the source, mine rests on 9 and 7 goes in before it; mine remains
        // valid and still points to 9.
        if (mine == m_attributes.end() || mine->first > s) {
            if (leaf || s_global)
                m_attributes.emplace_hint(mine, s, s_ptr);
            continue;
        }
        Attribute* i_attr = mine->second.get();
        bool replace = false;
        // An entry without an attribute has no propagation to respect, so the source's attribute
        // fills it whether or not this is a leaf.
        if (!i_attr) {
            replace = true;
        } else if (i_attr->get_propagation() == PROPAGATION_OVERRIDE) {
            if (!i_attr->is_global() && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::IO, 3,
                                      "attribute \"%s\" overrides but is not global, ignoring",
                                      name_or_empty(i_attr->get_name()));
            // A global source attribute never displaces an override, not even in a leaf. A local
            // one does so in the leaf; further up, the inherited attribute stays and the warning
            // tells that the local one was passed over.
            if (!s_global) {
                if (leaf)
                    replace = true;
                else if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::IO, 4,
                                          "database element has nonglobal attribute \"%s\", "
                                          "ignoring inherited override attribute",
                                          name_or_empty(i_attr->get_name()));
            }
        } else {
            const Attribute_propagation p = i_attr->get_propagation();
            // The second condition does not depend on leaf: a standard attribute gives way to a
            // global one of standard propagation at any level. A local source attribute wins in a
            // leaf alone, whatever its own propagation is.
            replace = (leaf && !s_global) ||
                      (p == PROPAGATION_STANDARD && s_global && s_ptr->get_propagation() != PROPAGATION_2);
        }
        if (replace) {
            mine->second = s_ptr;
            // Stepping past the replaced entry is fine because the source's next id is larger than
            // s.
            ++mine;
        }
    }
}

// Tells whether a node's value is a tag or a reference, looking through one level of static array
// to the element type. An array without an element type counts as neither.
bool is_tag(const Type& node)
{
    const Type* element = &node;
    if (node.get_code() == TYPE_ARRAY) {
        element = node.get_child();
        if (!element)
            return false;
    }
    return element->get_code() == TYPE_TAG || is_reference_code(element->get_code());
}

// Adds the tags found between two iterator positions to the set without clearing it, so results of
// several calls accumulate and repeated tags collapse into one. The value is read with memcpy as a
// u32, and tag 0 is left out because it refers to nothing.
void collect_tags(const Skipping_type_value_iter& begin, const Skipping_type_value_iter& end,
                  std::set<DB::Tag>* tags)
{
    if (!tags)
        return;
    for (Skipping_type_value_iter it = begin; it != end; ++it) {
        if (!is_tag(*it.get_type()) || !it.get_value())
            continue;
        u32 tag = 0;
        memcpy(&tag, it.get_value(), sizeof tag);
        if (tag != 0)
            tags->insert(DB::Tag(tag));
    }
}

void Attribute_set::get_references(std::set<DB::Tag>* tags) const
{
    if (!tags)
        return;
    for (const auto& entry : m_attributes) {
        const Attribute* attribute = entry.second.get();
        // An attribute without values, such as one with an empty list, has nothing to walk.
        if (!attribute || !attribute->get_values(0))
            continue;
        // The default-constructed iterator serves as the end of the walk.
        collect_tags(Skipping_type_value_iter(&attribute->get_type(), attribute->get_values(0)),
                     Skipping_type_value_iter(), tags);
    }
}

// Computes the size of one element of each attribute laid out one after another in id order; list
// sizes do not enter.
size_t Attribute_set::sizeof_all() const
{
    size_t total = 0;
    for (const auto& entry : m_attributes) {
        if (!entry.second)
            continue;
        const Type& type = entry.second->get_type();
        size_t size = type.sizeof_all();
        size_t alignment = type.align_all();
        // The offset is raised to the attribute's alignment before its padded size is added. A
        // value of size 4 and alignment 4 followed by one of size 8 and alignment 8 gives 4, then
        // 8 + 8 = 16.
        total = layout::align_up(total, alignment) + layout::align_up(size, alignment);
    }
    return total;
}

void Attribute_set::dump() const
{
    for (const auto& entry : m_attributes)
        if (entry.second)
            entry.second->dump();
}

void Attribute_set::print(DB::Transaction* transaction) const
{
    if (!LOG::mod_log)
        return;
    LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "---Print current Attribute_set");
    for (const auto& entry : m_attributes) {
        const Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        attribute->dump();
        LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "  of type %s",
                           attribute->get_type().type_name());
        if (attribute->get_values(0))
            print_values(*attribute, transaction);
    }
}

const SERIAL::Serializable* Attribute_set::serialize(SERIAL::Serializer* serializer) const
{
    // Entries without an attribute are not written, so they must not be counted either;
    // deserialize reads exactly as many objects as this number says.
    u32 count = 0;
    for (const auto& entry : m_attributes)
        if (entry.second)
            ++count;
    serializer->write(count);
    for (const auto& entry : m_attributes)
        if (entry.second)
            serializer->serialize(entry.second.get(), false);
    return this + 1;
}

// Adds the attributes from the stream to those already present; the set is not cleared first. If
// the stream fails partway, the attributes read until then remain, so callers have to check the
// stream and not the returned pointer, which is the same in every case.
SERIAL::Serializable* Attribute_set::deserialize(SERIAL::Deserializer* deserializer)
{
    u32 count = 0;
    deserializer->read(&count);
    // Each entry is at least its u64 identity.
    if (!stream_ok(deserializer) || !deserializer->check_count(count, 8, "attribute set"))
        return this + 1;
    for (u32 i = 0; i < count; ++i) {
        SERIAL::Serializable* object = deserializer->deserialize(false);
        // An object may have been created before the stream failed. Nothing owns it yet, so it is
        // deleted here.
        if (!stream_ok(deserializer)) {
            delete object;
            return this + 1;
        }
        if (!object)
            continue;
        // Derived kinds (the attribute objects of geometric scene elements) are attributes too.
        Attribute* as_attribute = dynamic_cast<Attribute*>(object);
        if (!as_attribute || !as_attribute->is_type_of(Attribute::CLASS_ID)) {
            // The class id is read for the message before the object is deleted.
            fail_stream(deserializer, "attribute set entry of class %#x is no attribute",
                        object->get_class_id());
            delete object;
            return this + 1;
        }
        // From here on the pointer owns the object. If the id is already taken, emplace stores
        // nothing and the newcomer is released at the end of this round.
        Attribute_ptr attribute(as_attribute);
        m_attributes.emplace(attribute->get_id(), attribute);
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------

Attribute_set_type_iterator::Attribute_set_type_iterator()
    : m_attributes(nullptr), m_top_level_only(false)
{
}

// Combines a position in the map with a walk through the type of the attribute there. An iterator
// made at the end of the map has an empty type walk, the same state that operator++ reaches after
// the last attribute, so the two compare equal.
Attribute_set_type_iterator::Attribute_set_type_iterator(
    Attribute_set::Attributes::const_iterator position, const Attribute_set::Attributes* attributes,
    bool top_level_only)
    : m_position(position), m_attributes(attributes), m_top_level_only(top_level_only)
{
    restart();
}

// Begins the type walk of the current attribute, or leaves it empty at the end of the map and at
// an entry without an attribute.
void Attribute_set_type_iterator::restart()
{
    if (m_attributes && m_position != m_attributes->end() && m_position->second)
        m_types = Type_iterator_rec(&m_position->second->get_type(), m_top_level_only);
    else
        m_types = Type_iterator_rec();
}

const Type& Attribute_set_type_iterator::operator*()
{
    // After operator++ has moved to another attribute the type walk is empty, and it is started
    // here on first access. The iterator must not be at the end, where there is no type to refer
    // to.
    if (!m_types.get_type())
        restart();
    return *m_types;
}

// Starts the walk on demand like operator*, but yields null where there is no type.
const Type* Attribute_set_type_iterator::operator->()
{
    if (!m_types.get_type())
        restart();
    return m_types.get_type();
}

// Moves to the next type inside the current attribute and, once those run out or if just top-level
// types are wanted, to the next attribute. Nested types are visited only if the iterator is
// dereferenced after each step, since an empty walk leads straight to the next attribute. At the
// end it stays put.
Attribute_set_type_iterator& Attribute_set_type_iterator::operator++()
{
    if (!m_attributes || m_position == m_attributes->end())
        return *this;
    if (!m_top_level_only && m_types.get_type()) {
        ++m_types;
        if (m_types.get_type())
            return *this;
    }
    ++m_position;
    // Cleared so that the old attribute's type is not returned for the new position.
    m_types = Type_iterator_rec();
    return *this;
}

Attribute_set_type_iterator Attribute_set_type_iterator::operator++(int)
{
    Attribute_set_type_iterator previous = *this;
    ++*this;
    return previous;
}

bool Attribute_set_type_iterator::operator==(const Attribute_set_type_iterator& other) const
{
    // Map iterators of different containers must not be compared, so different sets are settled
    // before the positions are looked at. Two default-constructed iterators are equal without
    // comparing positions, which belong to no map.
    if (m_attributes != other.m_attributes)
        return !m_attributes && !other.m_attributes;
    if (!m_attributes)
        return true;
    return m_position == other.m_position && m_types.get_type() == other.m_types.get_type();
}

} // namespace ATTR
} // namespace QV
