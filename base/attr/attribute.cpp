#include "base/attr/attribute.h"

#include "base/attr/attr_module.h"
#include "base/attr/stream_check.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/util/checksum.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace QV {
namespace ATTR {

namespace {

// How one component of a code travels in a stream.
enum Primitive { PRIM_NONE, PRIM_I8, PRIM_I16, PRIM_I32, PRIM_I64, PRIM_F32, PRIM_F64, PRIM_TEXT,
                 PRIM_TAG, PRIM_RLE };

Primitive primitive_of(Type_code code)
{
    if (static_cast<unsigned int>(code) >= TYPE_CODE_COUNT)
        return PRIM_NONE;
    switch (code) {
    case TYPE_ILLEGAL:
    case TYPE_STRUCT:
    case TYPE_ARRAY:
        return PRIM_NONE;
    case TYPE_RLE_UINT_PTR:
        return PRIM_RLE;
    default:
        break;
    }
    switch (Type::get_info(code).component_type) {
    case TYPE_BOOLEAN:
    case TYPE_INT8:
        return PRIM_I8;
    case TYPE_INT16:
        return PRIM_I16;
    case TYPE_INT32:
        return PRIM_I32;
    case TYPE_INT64:
        return PRIM_I64;
    case TYPE_SCALAR:
        return PRIM_F32;
    case TYPE_DSCALAR:
        return PRIM_F64;
    case TYPE_STRING:
        return PRIM_TEXT;
    case TYPE_TAG:
        return PRIM_TAG;
    default:
        return PRIM_NONE;
    }
}

// Fewest stream bytes of one component (a text is at least its u64 size, a run-length
// array its u32 run count).
size_t primitive_stream_size(Primitive primitive)
{
    switch (primitive) {
    case PRIM_I8: return 1;
    case PRIM_I16: return 2;
    case PRIM_I32: return 4;
    case PRIM_I64: return 8;
    case PRIM_F32: return 4;
    case PRIM_F64: return 8;
    case PRIM_TEXT: return 8;
    case PRIM_TAG: return 4;
    case PRIM_RLE: return 4;
    default: return 0;
    }
}

char* read_pointer(const char* at)
{
    char* pointer = nullptr;
    memcpy(&pointer, at, sizeof pointer);
    return pointer;
}

void write_pointer(char* at, const void* pointer)
{
    memcpy(at, &pointer, sizeof pointer);
}

u32 read_u32(const char* at)
{
    u32 value = 0;
    memcpy(&value, at, sizeof value);
    return value;
}


// The element node an array node stands for, or null when it holds nothing the routines
// can walk (no element, an array as element, no elements).
const Type* array_element(const Type* node)
{
    const Type* element = node->get_child();
    if (!element || element->get_code() == TYPE_ARRAY || node->get_arraysize() == 0)
        return nullptr;
    return element;
}

// Calls visit(node, offset) for node and each of its next siblings, with the offset of that
// node's value within the block; a visit that returns false ends the walk, and so false.
template <typename Visit>
bool for_each_in_chain(const Type* node, Visit visit)
{
    size_t position = 0;
    for (; node; node = node->get_next()) {
        if (!visit(node, position))
            return false;
        position += node->sizeof_all();
        if (node->get_next())
            position = layout::align_up(position, node->get_next()->align_all());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

void write_chain(SERIAL::Serializer* serializer, const Type* node, const char* data);

void write_elements(SERIAL::Serializer* serializer, const Type* element, const char* base,
                    uint64_t count)
{
    const size_t size = element->sizeof_elem();
    const Type_code code = element->get_code();
    if (code == TYPE_STRUCT) {
        if (min_stream_elem(element) == 0)
            return;
        for (uint64_t i = 0; i < count; ++i)
            write_chain(serializer, element->get_child(), base + i * size);
        return;
    }
    const Primitive primitive = primitive_of(code);
    if (primitive == PRIM_NONE)
        return;
    const unsigned int components = Type::component_count(code);
    const size_t step = Type::get_info(code).component_size;
    for (uint64_t i = 0; i < count; ++i) {
        const char* at = base + i * size;
        for (unsigned int c = 0; c < components; ++c, at += step) {
            switch (primitive) {
            case PRIM_I8: {
                SERIAL::i8 v;
                memcpy(&v, at, 1);
                serializer->write(v);
                break;
            }
            case PRIM_I16: {
                SERIAL::i16 v;
                memcpy(&v, at, 2);
                serializer->write(v);
                break;
            }
            case PRIM_I32: {
                SERIAL::i32 v;
                memcpy(&v, at, 4);
                serializer->write(v);
                break;
            }
            case PRIM_I64: {
                SERIAL::i64 v;
                memcpy(&v, at, 8);
                serializer->write(v);
                break;
            }
            case PRIM_F32: {
                float v;
                memcpy(&v, at, 4);
                serializer->write(v);
                break;
            }
            case PRIM_F64: {
                double v;
                memcpy(&v, at, 8);
                serializer->write(v);
                break;
            }
            case PRIM_TEXT:
                serializer->write(static_cast<const char*>(read_pointer(at)));
                break;
            case PRIM_TAG:
                serializer->write(DB::Tag(read_u32(at)));
                break;
            case PRIM_RLE: {
                const Rle_uint_array* rle = reinterpret_cast<const Rle_uint_array*>(read_pointer(at));
                const uint64_t runs = rle ? rle->get_run_count() : 0;
                // A run length travels in 32 bits, but equal neighbours merge in memory into
                // runs longer than that: such a run goes out in pieces, which the reader
                // merges back into the one run.
                const uint64_t piece = 0xFFFFFFFFu;
                uint64_t pieces = 0;
                uint64_t previous = 0;
                for (uint64_t r = 0; r < runs; ++r) {
                    const uint64_t end = rle->get_ends()[r];
                    pieces += (end - previous + piece - 1) / piece;
                    previous = end;
                }
                serializer->write(static_cast<u32>(pieces));
                previous = 0;
                for (uint64_t r = 0; r < runs; ++r) {
                    const uint64_t end = rle->get_ends()[r];
                    for (uint64_t left = end - previous; left > 0;) {
                        const uint64_t length = left < piece ? left : piece;
                        serializer->write(static_cast<u32>(length));
                        serializer->write(static_cast<u32>(rle->get_values()[r]));
                        left -= length;
                    }
                    previous = end;
                }
                break;
            }
            case PRIM_NONE:
                break;
            }
        }
    }
}

void write_node(SERIAL::Serializer* serializer, const Type* node, const char* at)
{
    if (node->get_code() == TYPE_ARRAY) {
        if (const Type* element = array_element(node))
            write_elements(serializer, element, at, node->get_arraysize());
        return;
    }
    if (node->get_arraysize() == 0) {
        u32 count = read_u32(at);
        const char* storage = read_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET);
        if (!storage)
            count = 0;
        serializer->write(static_cast<SERIAL::i32>(count));
        write_elements(serializer, node, storage, count);
        return;
    }
    write_elements(serializer, node, at, node->get_arraysize());
}

void write_chain(SERIAL::Serializer* serializer, const Type* node, const char* data)
{
    for_each_in_chain(node, [&](const Type* member, size_t offset) {
        write_node(serializer, member, data + offset);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Reading

bool read_chain(SERIAL::Deserializer* deserializer, const Type* node, char* data);

bool read_elements(SERIAL::Deserializer* deserializer, const Type* element, char* base,
                   uint64_t count)
{
    const size_t size = element->sizeof_elem();
    const Type_code code = element->get_code();
    if (code == TYPE_STRUCT) {
        size_t least = min_stream_elem(element);
        if (least == 0)
            return true;
        if (!stream_can_hold(deserializer, count, least))
            return fail_stream(deserializer, "%llu struct elements cannot be in the stream",
                               static_cast<unsigned long long>(count));
        for (uint64_t i = 0; i < count; ++i)
            if (!read_chain(deserializer, element->get_child(), base + i * size))
                return false;
        return true;
    }
    const Primitive primitive = primitive_of(code);
    if (primitive == PRIM_NONE)
        return true;
    const unsigned int components = Type::component_count(code);
    const size_t step = Type::get_info(code).component_size;
    if (!stream_can_hold(deserializer, count,
                         components * primitive_stream_size(primitive)))
        return fail_stream(deserializer, "%llu values of type %s cannot be in the stream",
                           static_cast<unsigned long long>(count), Type::type_name(code));
    for (uint64_t i = 0; i < count; ++i) {
        char* at = base + i * size;
        for (unsigned int c = 0; c < components; ++c, at += step) {
            switch (primitive) {
            case PRIM_I8: {
                SERIAL::i8 v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 1);
                break;
            }
            case PRIM_I16: {
                SERIAL::i16 v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 2);
                break;
            }
            case PRIM_I32: {
                SERIAL::i32 v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 4);
                break;
            }
            case PRIM_I64: {
                SERIAL::i64 v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 8);
                break;
            }
            case PRIM_F32: {
                float v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 4);
                break;
            }
            case PRIM_F64: {
                double v = 0;
                deserializer->read(&v);
                memcpy(at, &v, 8);
                break;
            }
            case PRIM_TEXT: {
                char* text = nullptr;
                deserializer->read(&text);
                write_pointer(at, text);
                break;
            }
            case PRIM_TAG: {
                DB::Tag tag;
                deserializer->read(&tag);
                u32 value = tag.get_uint();
                memcpy(at, &value, 4);
                break;
            }
            case PRIM_RLE: {
                u32 runs = 0;
                deserializer->read(&runs);
                if (!stream_ok(deserializer))
                    return false;
                if (!deserializer->check_count(runs, 8, "run-length array"))
                    return false;
                Rle_uint_array* rle = new Rle_uint_array;
                write_pointer(at, rle);
                for (u32 r = 0; r < runs && stream_ok(deserializer); ++r) {
                    u32 length = 0;
                    u32 value = 0;
                    deserializer->read(&length);
                    deserializer->read(&value);
                    if (stream_ok(deserializer))
                        rle->push_back(value, length);
                }
                break;
            }
            case PRIM_NONE:
                break;
            }
            if (!stream_ok(deserializer))
                return false;
        }
    }
    return true;
}

// Elements that take no stream bytes at all cannot be bounded by the stream; their count
// gets a fixed bound instead, so that later walks over them stay short.
const u32 MAX_EMPTY_ELEMENTS = 1u << 16;

bool check_element_count(SERIAL::Deserializer* deserializer, u32 count, size_t least,
                         const char* what)
{
    if (least > 0)
        return deserializer->check_count(count, least, what);
    if (count > MAX_EMPTY_ELEMENTS)
        return fail_stream(deserializer, "%s of %u elements that hold no data", what, count);
    return true;
}

bool read_node(SERIAL::Deserializer* deserializer, const Type* node, char* at)
{
    if (node->get_code() == TYPE_ARRAY) {
        if (const Type* element = array_element(node))
            return read_elements(deserializer, element, at, node->get_arraysize());
        return true;
    }
    if (node->get_arraysize() == 0) {
        SERIAL::i32 count = 0;
        deserializer->read(&count);
        if (!stream_ok(deserializer))
            return false;
        if (count < 0)
            return fail_stream(deserializer, "negative dynamic array count %d", count);
        if (!check_element_count(deserializer, static_cast<u32>(count), min_stream_elem(node),
                                 "dynamic array"))
            return false;
        size_t bytes = layout::saturating_mul(static_cast<size_t>(count), node->sizeof_elem());
        if (bytes > MAX_BLOCK_BYTES)
            return fail_stream(deserializer, "dynamic array of %zu bytes", bytes);
        char* storage = new char[bytes > 0 ? bytes : 1]();
        u32 stored = static_cast<u32>(count);
        memcpy(at, &stored, sizeof stored);
        write_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET, storage);
        return read_elements(deserializer, node, storage, stored);
    }
    return read_elements(deserializer, node, at, node->get_arraysize());
}

bool read_chain(SERIAL::Deserializer* deserializer, const Type* node, char* data)
{
    return for_each_in_chain(node, [&](const Type* member, size_t offset) {
        return read_node(deserializer, member, data + offset);
    });
}

// Whether the elements of a list of type follow one another as one run of values: a value
// code (no struct, array node or dynamic array), so that element i's value j is value
// i x array size + j of the block.
bool is_plain_list(const Type& type)
{
    Type_code code = type.get_code();
    return code != TYPE_STRUCT && code != TYPE_ARRAY && type.get_arraysize() != 0;
}

// ---------------------------------------------------------------------------------------------
// Owned storage

// Walks the values of node at at that can own storage and calls the action on each
// pointer slot (text, run-length array) and dynamic-array slot.
template <typename Action>
void visit_storage_chain(const Type* node, char* data, Action& action);

// Whether one element of node (its array size aside) can point to storage.
bool element_has_storage(const Type* element)
{
    Type_code code = element->get_code();
    if (code == TYPE_STRING || code == TYPE_RLE_UINT_PTR)
        return true;
    return code == TYPE_STRUCT && has_value_storage(element->get_child());
}

template <typename Action>
void visit_storage_elements(const Type* element, char* base, uint64_t count, Action& action)
{
    if (!element_has_storage(element))
        return;
    const size_t size = element->sizeof_elem();
    const Type_code code = element->get_code();
    if (code == TYPE_STRUCT) {
        for (uint64_t i = 0; i < count; ++i)
            visit_storage_chain(element->get_child(), base + i * size, action);
        return;
    }
    const Primitive primitive = primitive_of(code);
    if (primitive != PRIM_TEXT && primitive != PRIM_RLE)
        return;
    for (uint64_t i = 0; i < count; ++i)
        action.pointer(primitive == PRIM_TEXT, base + i * size);
}

template <typename Action>
void visit_storage_node(const Type* node, char* at, Action& action)
{
    if (node->get_code() == TYPE_ARRAY) {
        if (const Type* element = array_element(node))
            visit_storage_elements(element, at, node->get_arraysize(), action);
        return;
    }
    if (node->get_arraysize() == 0) {
        action.dynamic(node, at);
        return;
    }
    visit_storage_elements(node, at, node->get_arraysize(), action);
}

template <typename Action>
void visit_storage_chain(const Type* node, char* data, Action& action)
{
    for_each_in_chain(node, [&](const Type* member, size_t offset) {
        visit_storage_node(member, data + offset, action);
        return true;
    });
}

struct Release_action {
    void pointer(bool text, char* at)
    {
        char* pointer = read_pointer(at);
        if (text)
            delete[] pointer;
        else
            delete reinterpret_cast<Rle_uint_array*>(pointer);
        write_pointer(at, nullptr);
    }
    void dynamic(const Type* node, char* at)
    {
        char* storage = read_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET);
        if (storage)
            visit_storage_elements(node, storage, read_u32(at), *this);
        delete[] storage;
        write_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET, nullptr);
        u32 zero = 0;
        memcpy(at, &zero, sizeof zero);
    }
};

struct Duplicate_action {
    void pointer(bool text, char* at)
    {
        char* pointer = read_pointer(at);
        if (!pointer)
            return;
        if (text)
            write_pointer(at, STRING::dup(pointer));
        else
            write_pointer(at, new Rle_uint_array(*reinterpret_cast<Rle_uint_array*>(pointer)));
    }
    void dynamic(const Type* node, char* at)
    {
        char* storage = read_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET);
        if (!storage)
            return;
        u32 count = read_u32(at);
        size_t bytes = layout::saturating_mul(count, node->sizeof_elem());
        char* copy = new char[bytes > 0 ? bytes : 1]();
        if (bytes)
            memcpy(copy, storage, bytes);
        write_pointer(at + DYNAMIC_ARRAY_POINTER_OFFSET, copy);
        visit_storage_elements(node, copy, count, *this);
    }
};

// Walk sizes of a node, for the limits a reader puts on serialised types.
struct Walk_cost {
    size_t visits;
    size_t bytes;
};

const size_t STEPS_PER_BYTE = 128;

bool cost_ok(const Walk_cost& cost)
{
    return cost.visits <= layout::saturating_add(
                              layout::saturating_mul(STEPS_PER_BYTE, std::max<size_t>(cost.bytes, 1)),
                              STEPS_PER_BYTE);
}

// Value blocks may be larger than the stream bytes of their values (alignment padding, the
// 16-byte slot of a 4-byte dynamic-array count), but only by a bounded factor; otherwise a
// few bytes of a hostile stream (an array node over an array node takes room and no bytes)
// could claim any amount of memory.
const size_t BLOCK_BYTES_PER_STREAM_BYTE = 64;

bool block_ok(size_t block_bytes, size_t stream_bytes)
{
    return block_bytes <= layout::saturating_add(
                              layout::saturating_mul(BLOCK_BYTES_PER_STREAM_BYTE, stream_bytes),
                              BLOCK_BYTES_PER_STREAM_BYTE);
}

Walk_cost element_cost(const Type* node, bool& ok);

Walk_cost node_cost(const Type* node, bool& ok)
{
    if (node->get_code() == TYPE_ARRAY) {
        const Type* element = array_element(node);
        if (!element)
            return {2, 0};
        Walk_cost one = element_cost(element, ok);
        return {layout::saturating_add(2, layout::saturating_mul(node->get_arraysize(), one.visits)),
                layout::saturating_mul(node->get_arraysize(), one.bytes)};
    }
    if (node->get_arraysize() == 0) {
        // The elements' count comes from the stream; each element must be walkable and
        // must not take more room than its stream bytes allow.
        Walk_cost one = element_cost(node, ok);
        if (!cost_ok(one) || !block_ok(node->sizeof_elem(), one.bytes))
            ok = false;
        return {2, 4};
    }
    Walk_cost one = element_cost(node, ok);
    if (node->get_arraysize() == 1 && node->get_code() != TYPE_STRUCT)
        return one;
    return {layout::saturating_add(2, layout::saturating_mul(node->get_arraysize(), one.visits)),
            layout::saturating_mul(node->get_arraysize(), one.bytes)};
}

Walk_cost element_cost(const Type* node, bool& ok)
{
    if (node->get_code() == TYPE_STRUCT) {
        Walk_cost cost = {2, 0};
        for (const Type* member = node->get_child(); member; member = member->get_next()) {
            Walk_cost m = node_cost(member, ok);
            cost.visits = layout::saturating_add(cost.visits, layout::saturating_add(m.visits, 1));
            cost.bytes = layout::saturating_add(cost.bytes, m.bytes);
        }
        return cost;
    }
    const Primitive primitive = primitive_of(node->get_code());
    return {1, Type::component_count(node->get_code()) * primitive_stream_size(primitive)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Value routines

size_t min_stream_elem(const Type* node)
{
    bool ok = true;
    if (node->get_code() == TYPE_ARRAY) {
        const Type* element = array_element(node);
        return element ? element_cost(element, ok).bytes : 0;
    }
    return element_cost(node, ok).bytes;
}

size_t min_stream_all(const Type* node)
{
    bool ok = true;
    return node_cost(node, ok).bytes;
}

bool is_type_within_limits(const Type& type)
{
    bool ok = true;
    Walk_cost cost = node_cost(&type, ok);
    const size_t block = type.sizeof_all();
    return ok && cost_ok(cost) && block <= MAX_BLOCK_BYTES && block_ok(block, cost.bytes);
}

bool has_value_storage(const Type* chain)
{
    for (const Type* node = chain; node; node = node->get_next()) {
        if (node->get_arraysize() == 0 && node->get_code() != TYPE_ARRAY)
            return true;
        Type_code code = node->get_code();
        if (code == TYPE_STRING || code == TYPE_RLE_UINT_PTR)
            return true;
        if ((code == TYPE_STRUCT || code == TYPE_ARRAY) && has_value_storage(node->get_child()))
            return true;
    }
    return false;
}

void release_value_storage(const Type* chain, char* data)
{
    if (!chain || !data || !has_value_storage(chain))
        return;
    Release_action action;
    visit_storage_chain(chain, data, action);
}

void duplicate_value_storage(const Type* chain, char* data)
{
    if (!chain || !data || !has_value_storage(chain))
        return;
    Duplicate_action action;
    visit_storage_chain(chain, data, action);
}

void do_serialize_data(SERIAL::Serializer* serializer, Type_iterator* iterator)
{
    if (iterator->type && iterator->data)
        write_chain(serializer, iterator->type, iterator->data);
}

bool do_deserialize_data(SERIAL::Deserializer* deserializer, Type_iterator* iterator)
{
    if (!iterator->type || !iterator->data)
        return true;
    return read_chain(deserializer, iterator->type, iterator->data);
}

void do_copy_data(Type_iterator* source, Type_iterator* destination)
{
    if (!source->type || !source->data || !destination->data)
        return;
    for_each_in_chain(source->type, [&](const Type* node, size_t offset) {
        memcpy(destination->data + offset, source->data + offset, node->sizeof_all());
        Duplicate_action action;
        visit_storage_node(node, destination->data + offset, action);
        return true;
    });
}

void Type::serialize_data(SERIAL::Serializer* serializer, const char* data) const
{
    Type_iterator it = {m_code == TYPE_ILLEGAL ? nullptr : this, const_cast<char*>(data)};
    do_serialize_data(serializer, &it);
}

void Type::deserialize_data(SERIAL::Deserializer* deserializer, char* data) const
{
    Type_iterator it = {m_code == TYPE_ILLEGAL ? nullptr : this, data};
    do_deserialize_data(deserializer, &it);
}

void Type::copy_data(const void* source, void* destination) const
{
    Type_iterator from = {m_code == TYPE_ILLEGAL ? nullptr : this,
                          static_cast<char*>(const_cast<void*>(source))};
    Type_iterator to = {m_code == TYPE_ILLEGAL ? nullptr : this, static_cast<char*>(destination)};
    do_copy_data(&from, &to);
}

// ---------------------------------------------------------------------------------------------
// Attachment

Attachment::Attachment() : m_name(nullptr), m_shader(), m_parameter(nullptr), m_interface(false)
{
}

Attachment::Attachment(const char* name, DB::Tag shader, const char* parameter, bool interface)
    : m_name(STRING::dup(name)), m_shader(shader), m_parameter(STRING::dup(parameter)),
      m_interface(interface)
{
}

Attachment::Attachment(const Attachment& other)
    : m_name(STRING::dup(other.m_name)), m_shader(other.m_shader),
      m_parameter(STRING::dup(other.m_parameter)), m_interface(other.m_interface)
{
}

Attachment& Attachment::operator=(const Attachment& other)
{
    if (this != &other) {
        char* name = STRING::dup(other.m_name);
        char* parameter = STRING::dup(other.m_parameter);
        delete[] m_name;
        delete[] m_parameter;
        m_name = name;
        m_parameter = parameter;
        m_shader = other.m_shader;
        m_interface = other.m_interface;
    }
    return *this;
}

Attachment::~Attachment()
{
    delete[] m_name;
    delete[] m_parameter;
}

void Attachment::set_name(const char* name)
{
    char* copy = STRING::dup(name);
    delete[] m_name;
    m_name = copy;
}

void Attachment::set_parameter(const char* parameter)
{
    char* copy = STRING::dup(parameter);
    delete[] m_parameter;
    m_parameter = copy;
}

// ---------------------------------------------------------------------------------------------
// Attribute

Attribute::Attribute()
    : m_id(0), m_propagation(PROPAGATION_STANDARD), m_type(TYPE_ILLEGAL, nullptr, 1),
      m_listsize(0), m_listalloc(0), m_values(nullptr), m_global(false)
{
}

Attribute::Attribute(u32 id, Type_code code, u32 array_size, u32 list_size,
                     Attribute_propagation propagation, bool global, bool is_const)
    : m_id(id), m_propagation(propagation), m_type(code, nullptr, array_size), m_listsize(0),
      m_listalloc(0), m_values(nullptr), m_global(global)
{
    m_type.set_const(is_const);
    allocate_zeroed(list_size);
}

Attribute::Attribute(Type_code code, const char* name, u32 array_size, u32 list_size,
                     Attribute_propagation propagation, bool global, bool is_const)
    : m_id(id_create(name)), m_propagation(propagation), m_type(code, name, array_size),
      m_listsize(0), m_listalloc(0), m_values(nullptr), m_global(global)
{
    m_type.set_const(is_const);
    allocate_zeroed(list_size);
}

Attribute::Attribute(u32 id, const Type& type, u32 list_size, Attribute_propagation propagation)
    : m_id(id), m_propagation(propagation), m_type(type), m_listsize(0), m_listalloc(0),
      m_values(nullptr), m_global(false)
{
    // An attribute's value is its one type node; siblings would describe bytes it lacks.
    m_type.clear_next();
    allocate_zeroed(list_size);
}

Attribute::Attribute(const Attribute& other)
    : Serializable(), m_id(other.m_id), m_propagation(other.m_propagation), m_type(other.m_type),
      m_listsize(0), m_listalloc(0), m_values(nullptr), m_attachments(other.m_attachments),
      m_global(other.m_global)
{
    const size_t size = m_type.sizeof_all();
    const size_t bytes = static_cast<size_t>(other.m_listsize) * size;
    if (bytes && other.m_values) {
        m_values = new char[bytes];
        memcpy(m_values, other.m_values, bytes);
        if (has_value_storage(&m_type))
            for (u32 i = 0; i < other.m_listsize; ++i)
                duplicate_value_storage(&m_type, m_values + i * size);
    }
    m_listsize = m_listalloc = other.m_listsize;
}

Attribute::~Attribute()
{
    release_values();
}

void Attribute::allocate_zeroed(u32 count)
{
    const size_t bytes = static_cast<size_t>(count) * m_type.sizeof_all();
    m_values = bytes ? new char[bytes]() : nullptr;
    m_listsize = m_listalloc = count;
}

void Attribute::release_values()
{
    if (m_values) {
        const size_t size = m_type.sizeof_all();
        if (has_value_storage(&m_type))
            for (u32 i = 0; i < m_listalloc; ++i)
                release_value_storage(&m_type, m_values + i * size);
    }
    delete[] m_values;
    m_values = nullptr;
}

void Attribute::clear_to_empty()
{
    release_values();
    m_type = Type(TYPE_ILLEGAL, nullptr, 1);
    m_listsize = m_listalloc = 0;
    m_attachments.clear();
}

size_t Attribute::flush()
{
    size_t bytes = static_cast<size_t>(m_listalloc) * m_type.sizeof_all();
    release_values();
    m_listsize = m_listalloc = 0;
    return bytes;
}

SERIAL::Serializable* Attribute::factory()
{
    return new Attribute;
}

Attribute* Attribute::copy() const
{
    return new Attribute(*this);
}

size_t Attribute::get_size() const
{
    return sizeof(*this);
}

bool Attribute::is_type_of(u32 class_id) const
{
    return class_id == CLASS_ID;
}

u32 Attribute::id_lookup(const char* name)
{
    if (!name)
        return 0xFFFFFFFFu;
    if (Attr_module_impl* module = Attr_module_impl::s_attr_module) {
        u32 id = module->get_registry().get_id(name);
        if (id != 0xFFFFFFFFu)
            return id;
    }
    u32 crc = ZLIB::crc32(name, strlen(name));
    return crc <= 0xFFFFFu ? ~crc : crc;
}

u32 Attribute::id_create(const char* name)
{
    return id_lookup(name);
}

const char* Attribute::get_name() const
{
    if (Attr_module_impl* module = Attr_module_impl::s_attr_module)
        if (const char* name = module->get_reserved_attr(m_id, nullptr, nullptr, nullptr))
            return name;
    if (!m_type.get_name().empty())
        return m_type.get_name().c_str();
    return nullptr;
}

const char* Attribute::get_values(u32 i) const
{
    if (i >= m_listsize || !m_values)
        return nullptr;
    return m_values + static_cast<size_t>(i) * m_type.sizeof_all();
}

char* Attribute::set_values(u32 i)
{
    if (i >= m_listsize || !m_values)
        return nullptr;
    return m_values + static_cast<size_t>(i) * m_type.sizeof_all();
}

int Attribute::get_value_int(u32 row, u32 col) const
{
    if (row >= m_listsize || col >= m_type.get_arraysize() || !m_values)
        return 0;
    size_t index = static_cast<size_t>(row) * m_type.get_arraysize() + col;
    if (m_type.get_code() == TYPE_INT32) {
        SERIAL::i32 value;
        memcpy(&value, m_values + index * 4, 4);
        return value;
    }
    if (m_type.get_code() == TYPE_SCALAR) {
        float value;
        memcpy(&value, m_values + index * 4, 4);
        // Values outside the int range have no integer to give.
        if (!(value > -2147483649.0f && value < 2147483648.0f))
            return 0;
        return static_cast<int>(value);
    }
    return 0;
}

float Attribute::get_value_scalar(u32 row, u32 col) const
{
    if (row >= m_listsize || col >= m_type.get_arraysize() || !m_values)
        return 0.0f;
    size_t index = static_cast<size_t>(row) * m_type.get_arraysize() + col;
    if (m_type.get_code() == TYPE_INT32) {
        SERIAL::i32 value;
        memcpy(&value, m_values + index * 4, 4);
        return static_cast<float>(value);
    }
    if (m_type.get_code() == TYPE_SCALAR) {
        float value;
        memcpy(&value, m_values + index * 4, 4);
        return value;
    }
    return 0.0f;
}

void Attribute::set_value_string(const char* text, u32 row, u32 col)
{
    if (m_type.get_code() != TYPE_STRING || row >= m_listsize || col >= m_type.get_arraysize() ||
        !m_values)
        return;
    char* slot = m_values + (static_cast<size_t>(row) * m_type.get_arraysize() + col) * 8;
    char* copy = STRING::dup(text);
    delete[] read_pointer(slot);
    write_pointer(slot, copy);
}

void Attribute::list_reserve(u32 n)
{
    if (m_listalloc >= n)
        return;
    const size_t size = m_type.sizeof_all();
    char* block = size ? new char[static_cast<size_t>(n) * size]() : nullptr;
    if (block && m_values)
        memcpy(block, m_values, static_cast<size_t>(m_listsize) * size);
    // Elements beyond the list size that the old block still held go with it.
    if (m_values && has_value_storage(&m_type))
        for (u32 i = m_listsize; i < m_listalloc; ++i)
            release_value_storage(&m_type, m_values + i * size);
    delete[] m_values;
    m_values = block;
    m_listalloc = n;
}

void Attribute::list_shrink(u32 n)
{
    if (n >= m_listsize)
        return;
    const size_t size = m_type.sizeof_all();
    char* block = (size && n) ? new char[static_cast<size_t>(n) * size] : nullptr;
    if (block && m_values)
        memcpy(block, m_values, static_cast<size_t>(n) * size);
    if (m_values && has_value_storage(&m_type))
        for (u32 i = n; i < m_listalloc; ++i)
            release_value_storage(&m_type, m_values + i * size);
    delete[] m_values;
    m_values = block;
    m_listalloc = m_listsize = n;
}

void Attribute::set_listsize(u32 n, bool exact)
{
    if (n == m_listsize)
        return;
    if (exact) {
        if (n < m_listsize)
            list_shrink(n);
        else
            list_reserve(n);
    } else {
        if (static_cast<uint64_t>(n) * 3 / 2 < m_listalloc)
            list_shrink(n);
        if (m_listalloc < n) {
            uint64_t grown = static_cast<uint64_t>(m_listalloc) * 3 / 2;
            list_reserve(static_cast<u32>(std::max<uint64_t>(n, std::min<uint64_t>(grown, 0xFFFFFFFFu))));
        }
    }
    m_listsize = n;
}

void Attribute::add_attachment(const Attachment& attachment)
{
    m_attachments.append(attachment);
}

bool Attribute::compare_data_block(const Attribute& other) const
{
    if (!(m_type == other.m_type) || m_listsize != other.m_listsize)
        return false;
    const size_t bytes = static_cast<size_t>(m_listsize) * m_type.sizeof_all();
    if (bytes == 0)
        return true;
    if (!m_values || !other.m_values)
        return m_values == other.m_values;
    return memcmp(m_values, other.m_values, bytes) == 0;
}

const SERIAL::Serializable* Attribute::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_id);
    u32 propagation = m_propagation <= 2 ? static_cast<u32>(m_propagation) : 3u;
    serializer->write(propagation);
    serializer->write(m_listsize);
    m_type.serialize(serializer);
    const size_t size = m_type.sizeof_all();
    if (m_type.get_code() != TYPE_ILLEGAL && m_values && min_stream_all(&m_type) > 0) {
        if (is_plain_list(m_type))
            write_elements(serializer, &m_type, m_values,
                           static_cast<uint64_t>(m_listsize) * m_type.get_arraysize());
        else
            for (u32 i = 0; i < m_listsize; ++i)
                write_node(serializer, &m_type, m_values + i * size);
    }
    serializer->write(static_cast<u32>(m_attachments.size()));
    for (uint64_t i = 0; i < m_attachments.size(); ++i) {
        const Attachment& a = m_attachments[i];
        serializer->write(a.get_name());
        serializer->write(a.get_shader());
        serializer->write(a.get_parameter());
        serializer->write(a.is_interface());
    }
    serializer->write(m_global);
    return this + 1;
}

SERIAL::Serializable* Attribute::deserialize(SERIAL::Deserializer* deserializer)
{
    clear_to_empty();
    u32 propagation = 0;
    u32 listsize = 0;
    deserializer->read(&m_id);
    deserializer->read(&propagation);
    deserializer->read(&listsize);
    if (!stream_ok(deserializer))
        return this + 1;
    m_propagation = propagation <= 2 ? static_cast<Attribute_propagation>(propagation)
                                     : PROPAGATION_3;
    Type type;
    type.deserialize(deserializer);
    if (!stream_ok(deserializer))
        return this + 1;
    if (type.get_next()) {
        fail_stream(deserializer, "attribute %u: its type has sibling nodes", m_id);
        return this + 1;
    }
    if (!is_type_within_limits(type)) {
        fail_stream(deserializer, "attribute %u: type %s is beyond the reader's limits", m_id,
                    type.print_string().c_str());
        return this + 1;
    }
    const size_t size = type.sizeof_all();
    // A top node of code 0 stands for no value at all.
    const size_t least = type.get_code() == TYPE_ILLEGAL ? 0 : min_stream_all(&type);
    if (!check_element_count(deserializer, listsize, least, "attribute list"))
        return this + 1;
    if (layout::saturating_mul(listsize, size) > MAX_BLOCK_BYTES) {
        fail_stream(deserializer, "attribute %u: %u elements of %zu bytes", m_id, listsize, size);
        return this + 1;
    }
    m_type = type;
    allocate_zeroed(listsize);
    bool ok = true;
    if (m_type.get_code() != TYPE_ILLEGAL && m_values && least > 0) {
        if (is_plain_list(m_type))
            ok = read_elements(deserializer, &m_type, m_values,
                               static_cast<uint64_t>(listsize) * m_type.get_arraysize());
        else
            for (u32 i = 0; i < listsize && ok; ++i)
                ok = read_node(deserializer, &m_type, m_values + i * size);
    }
    u32 attachments = 0;
    if (ok) {
        deserializer->read(&attachments);
        // Name size, shader, parameter size and flag.
        ok = stream_ok(deserializer) &&
             deserializer->check_count(attachments, 8 + 4 + 8 + 1, "attachment list");
    }
    for (u32 i = 0; i < attachments && ok; ++i) {
        char* name = nullptr;
        char* parameter = nullptr;
        DB::Tag shader;
        bool interface = false;
        deserializer->read(&name);
        deserializer->read(&shader);
        deserializer->read(&parameter);
        deserializer->read(&interface);
        ok = stream_ok(deserializer);
        if (ok)
            m_attachments.append(Attachment(name, shader, parameter, interface));
        deserializer->release(name);
        deserializer->release(parameter);
    }
    if (ok) {
        deserializer->read(&m_global);
        ok = stream_ok(deserializer);
    }
    if (!ok)
        clear_to_empty();
    return this + 1;
}

void Attribute::dump() const
{
    if (!LOG::mod_log)
        return;
    std::string printed = m_type.print_string();
    LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "Attribute %s%s \"%s\" (id %d), %sglobal",
                       m_propagation != PROPAGATION_STANDARD ? "override " : "", printed.c_str(),
                       m_type.get_name().c_str(), static_cast<int>(m_id),
                       m_global ? "" : "non-");
    for (uint64_t i = 0; i < m_attachments.size(); ++i) {
        const Attachment& a = m_attachments[i];
        LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "   attachment: %s = shadertag_%#x %s%s",
                           a.get_name() ? a.get_name() : "<all>", a.get_shader().get_uint(),
                           a.is_interface() ? "interface " : "",
                           a.get_parameter() ? a.get_parameter() : "<all>");
    }
}

} // namespace ATTR
} // namespace QV
