// Attributes: one typed value block with a 32-bit id.
//
// An attribute holds list size elements, each laid out by its type (a single value, a static
// or dynamic array, or a struct). Ids below 2^20 belong to attributes registered with the
// attribute module; every other id is the CRC-32 of the attribute's name:
//
//   Attribute color(TYPE_COLOR, "diffuse", 1, 1, PROPAGATION_STANDARD, false, false);
//   float* rgba = reinterpret_cast<float*>(color.set_values(0));
//
// An attribute owns all storage its values point to: every text of a string value, the
// element storage of every dynamic array and every run-length array, at any depth inside
// its structs. It releases them when it goes and duplicates them when it is copied. Storage
// that callers put into a block must therefore come from new[]: texts as char arrays with
// their terminating zero, dynamic-array elements as char arrays of count x sizeof_elem
// bytes, run-length arrays as `new Rle_uint_array`.
#ifndef BASE_ATTR_ATTRIBUTE_H
#define BASE_ATTR_ATTRIBUTE_H

#include "base/attr/type.h"
#include "base/cont/array.h"
#include "base/cont/rle_array.h"
#include "base/serial/serial.h"
#include "db/core/types.h"

#include <cstdint>

namespace QV {
namespace ATTR {

enum Attribute_propagation : u32 {
    PROPAGATION_STANDARD = 0,
    PROPAGATION_OVERRIDE = 1,
    PROPAGATION_2 = 2,
    PROPAGATION_3 = 3
};

// The value of an rle_uint_ptr slot points to one of these.
typedef CONT::Rle_array<uint32_t> Rle_uint_array;

// A link of (a member of) a value to a shader output or an interface parameter.
class Attachment {
public:
    Attachment();
    Attachment(const char* name, DB::Tag shader, const char* parameter, bool interface);
    Attachment(const Attachment& other);
    Attachment& operator=(const Attachment& other);
    ~Attachment();

    // The attached member; null for the whole value.
    const char* get_name() const { return m_name; }
    DB::Tag get_shader() const { return m_shader; }
    const char* get_parameter() const { return m_parameter; }
    bool is_interface() const { return m_interface; }
    void set_name(const char* name);
    void set_shader(DB::Tag shader) { m_shader = shader; }
    void set_parameter(const char* parameter);
    void set_interface(bool value) { m_interface = value; }

private:
    char* m_name;
    DB::Tag m_shader;
    char* m_parameter;
    bool m_interface;
};

// The position the value routines work on: a type node and the place of its value.
struct Type_iterator {
    const Type* type;
    char* data;
};

class Attribute : public SERIAL::Serializable {
public:
    static const u32 CLASS_ID = 0x5F417472; // '_Atr'

    Attribute();
    Attribute(u32 id, Type_code code, u32 array_size = 1, u32 list_size = 1,
              Attribute_propagation propagation = PROPAGATION_STANDARD, bool global = false,
              bool is_const = false);
    Attribute(Type_code code, const char* name, u32 array_size = 1, u32 list_size = 1,
              Attribute_propagation propagation = PROPAGATION_STANDARD, bool global = false,
              bool is_const = false);
    Attribute(u32 id, const Type& type, u32 list_size = 1,
              Attribute_propagation propagation = PROPAGATION_STANDARD);
    // A deep copy: nested texts, dynamic arrays and run-length arrays are duplicated.
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute&) = delete;
    ~Attribute() override;

    u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Reads the body; a stream that is short or does not hold together leaves the attribute
    // empty (code 0, no values).
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    virtual Attribute* copy() const;
    virtual size_t get_size() const;
    virtual bool is_type_of(u32 class_id) const;
    // Releases the value block; the number of bytes released.
    virtual size_t flush();

    static SERIAL::Serializable* factory();

    // The id of a name: the registered id, else its CRC-32 (complemented below 2^20);
    // 0xFFFFFFFF for null.
    static u32 id_lookup(const char* name);
    static u32 id_create(const char* name);

    u32 get_id() const { return m_id; }
    void set_id(u32 id) { m_id = id; }
    // The registered name, else the type's name, else null.
    const char* get_name() const;
    Attribute_propagation get_propagation() const { return m_propagation; }
    void set_propagation(Attribute_propagation value) { m_propagation = value; }
    bool is_global() const { return m_global; }
    void set_global(bool value) { m_global = value; }
    bool is_const() const { return m_type.get_const(); }
    const Type& get_type() const { return m_type; }
    Type_code get_type_code() const { return m_type.get_code(); }
    u32 get_arraysize() const { return m_type.get_arraysize(); }
    u32 get_listsize() const { return m_listsize; }
    u32 get_listalloc() const { return m_listalloc; }

    // Element i, null when i is not below the list size.
    const char* get_values(u32 i = 0) const;
    char* set_values(u32 i = 0);
    // Value row x array size + col as an integer or scalar; 0 out of range or for codes
    // other than int32 and scalar.
    int get_value_int(u32 row = 0, u32 col = 0) const;
    float get_value_scalar(u32 row = 0, u32 col = 0) const;
    // For a string attribute: stores a copy of text (null stores null) in the slot.
    void set_value_string(const char* text, u32 row = 0, u32 col = 0);

    void list_reserve(u32 n);
    void list_shrink(u32 n);
    void set_listsize(u32 n, bool exact = false);

    void add_attachment(const Attachment& attachment);
    const CONT::Array<Attachment>& get_attachments() const { return m_attachments; }

    // Same type layout and byte-equal values (strings compare by pointer).
    bool compare_data_block(const Attribute& other) const;

private:
    void allocate_zeroed(u32 count);
    void release_values();
    void clear_to_empty();

    u32 m_id;
    Attribute_propagation m_propagation;
    Type m_type;
    u32 m_listsize;
    u32 m_listalloc;
    char* m_values;
    CONT::Array<Attachment> m_attachments;
    bool m_global;
};

// The value routines behind Type::serialize_data, deserialize_data and copy_data; they walk
// the node at the position and its next siblings. Reading returns false when the stream is
// short or says something that cannot hold (a count beyond what is left, a negative count).
void do_serialize_data(SERIAL::Serializer* serializer, Type_iterator* iterator);
bool do_deserialize_data(SERIAL::Deserializer* deserializer, Type_iterator* iterator);
void do_copy_data(Type_iterator* source, Type_iterator* destination);

// Storage owned by a value block (texts, dynamic-array elements, run-length arrays).
// release_value_storage frees what the chain's values point to and clears the pointers;
// duplicate_value_storage replaces every such pointer by a deep copy of what it points to.
void release_value_storage(const Type* chain, char* data);
void duplicate_value_storage(const Type* chain, char* data);
// Whether a value of node (or its chain) can point to storage of its own.
bool has_value_storage(const Type* chain);

// Whether a serialised type can be walked within the budget the readers grant: every node's
// walk stays within a bounded number of steps, and its value block within a bounded number of
// bytes, per stream byte its values take.
bool is_type_within_limits(const Type& type);

// Stream bytes one element of node takes at the least (its own array size ignored), and
// those of the whole node.
size_t min_stream_elem(const Type* node);
size_t min_stream_all(const Type* node);

} // namespace ATTR
} // namespace QV

#endif
