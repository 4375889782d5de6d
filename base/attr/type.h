// Value type codes and type descriptions.
//
// A value block (an attribute value, a shader parameter list, a pixel) is described by a
// tree of `Type` nodes: each node has a name, a `Type_code`, an array size and optionally a
// next sibling (the next member of the enclosing struct) and a child (a struct's first
// member, or an array node's element node). The tree alone fixes the block's layout:
//
//   Type params(TYPE_STRUCT, "params");
//   Type x(TYPE_SCALAR, "x");
//   x.set_next(Type(TYPE_COLOR, "c", 4));
//   params.set_child(x);                  // struct params {scalar x, color c[4]}
//   size_t offset = 0;
//   params.lookup("params.c[2]", &offset); // the colour node, offset 36
//
// Array size 1 is a single value, n > 1 a static array of n values in place, and 0 a dynamic
// array: a 16-byte slot holding a u32 count and, 8 bytes in, a pointer to the elements.
#ifndef BASE_ATTR_TYPE_H
#define BASE_ATTR_TYPE_H

#include "base/serial/serial.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace ATTR {

using SERIAL::u32;
using SERIAL::u8;

enum Type_code : unsigned char {
    TYPE_ILLEGAL = 0,
    TYPE_BOOLEAN = 1,
    TYPE_INT8 = 2,
    TYPE_INT16 = 3,
    TYPE_INT32 = 4,
    TYPE_INT64 = 5,
    TYPE_SCALAR = 6,
    TYPE_VECTOR2 = 7,
    TYPE_VECTOR3 = 8,
    TYPE_VECTOR4 = 9,
    TYPE_DSCALAR = 10,
    TYPE_DVECTOR2 = 11,
    TYPE_DVECTOR3 = 12,
    TYPE_DVECTOR4 = 13,
    TYPE_MATRIX = 14,
    TYPE_DMATRIX = 15,
    TYPE_QUATERNION = 16,
    TYPE_STRING = 17,
    TYPE_TAG = 18,
    TYPE_COLOR = 19,
    TYPE_RGB = 20,
    TYPE_RGBA = 21,
    TYPE_RGBE = 22,
    TYPE_RGBEA = 23,
    TYPE_RGB_16 = 24,
    TYPE_RGBA_16 = 25,
    TYPE_RGB_FP = 26,
    TYPE_STRUCT = 27,
    TYPE_ARRAY = 28,
    TYPE_RLE_UINT_PTR = 29,
    TYPE_VECTOR2I = 30,
    TYPE_VECTOR3I = 31,
    TYPE_VECTOR4I = 32,
    TYPE_VECTOR2B = 33,
    TYPE_VECTOR3B = 34,
    TYPE_VECTOR4B = 35,
    TYPE_MATRIX2X2 = 36,
    TYPE_MATRIX2X3 = 37,
    TYPE_MATRIX3X2 = 38,
    TYPE_MATRIX3X3 = 39,
    TYPE_MATRIX4X3 = 40,
    TYPE_MATRIX3X4 = 41,
    TYPE_MATRIX4X2 = 42,
    TYPE_MATRIX2X4 = 43,
    TYPE_TEXTURE1D = 44,
    TYPE_TEXTURE2D = 45,
    TYPE_TEXTURE3D = 46,
    TYPE_TEXTURE_CUBE = 47,
    TYPE_BRDF = 48,
    TYPE_LIGHT = 49,
    TYPE_LIGHT_PROFILE = 50,
    TYPE_SHADER = 51,
    TYPE_PARTICLE_MAP = 52,
    TYPE_SPECTRUM = 53
};

// Number of valid codes; codes at or above it are invalid.
const unsigned int TYPE_CODE_COUNT = 54;

// One row of the code table.
struct Type_info {
    const char* name;
    unsigned int components;
    Type_code component_type;
    unsigned int component_size;
};

// Byte size of a dynamic array's slot in a value block, and where its element pointer sits.
const size_t DYNAMIC_ARRAY_SLOT_SIZE = 16;
const size_t DYNAMIC_ARRAY_POINTER_OFFSET = 8;

class Type : public SERIAL::Serializable {
public:
    static const u32 CLASS_ID = 0x5F547970; // '_Typ'

    // Code 0, no name, array size 1.
    Type();
    // A single node without siblings or children. An array node always starts with array
    // size 0; an invalid code is logged and becomes TYPE_ILLEGAL.
    explicit Type(Type_code code, const char* name = nullptr, u32 array_size = 1);
    // Deep copies: the node, its next chain and its child subtree.
    Type(const Type& other);
    Type(const Type& other, u32 array_size);
    Type& operator=(const Type& other);
    ~Type() override;

    u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Reads the node, its siblings and children. A stream that names an invalid code or
    // nests deeper than MAX_DEPTH leaves the node as TYPE_ILLEGAL without siblings and
    // children, and the stream is marked as failed.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // One info line per node, depth first.
    void dump() const override;
    // The name of the node's code.
    virtual const char* type_name() const;
    virtual bool is_type_subclass(u32 class_id) const;

    static SERIAL::Serializable* factory();

    // The code table. An invalid code is logged and treated as TYPE_ILLEGAL.
    static const char* type_name(Type_code code);
    static const char* component_name(Type_code code);
    static unsigned int component_count(Type_code code);
    static Type_code component_type(Type_code code);
    // Components x component size; 0 for an invalid code.
    static size_t sizeof_one(Type_code code);
    static const Type_info& get_info(Type_code code);

    const std::string& get_name() const { return m_name; }
    void set_name(const char* name) { m_name = name ? name : ""; }
    Type_code get_code() const { return m_code; }
    bool get_const() const { return m_const; }
    void set_const(bool value) { m_const = value; }
    // A flag carried with the node, copied, compared and serialised.
    bool get_flag() const { return m_flag; }
    void set_flag(bool value) { m_flag = value; }
    u32 get_arraysize() const { return m_arraysize; }
    void set_arraysize(u32 value) { m_arraysize = value; }
    bool is_dynamic_array() const { return m_arraysize == 0 && m_code != TYPE_ARRAY; }

    const Type* get_next() const { return m_next; }
    Type* get_next() { return m_next; }
    const Type* get_child() const { return m_child; }
    Type* get_child() { return m_child; }
    // Replaces the next chain by a deep copy of other (with other's own next chain).
    void set_next(const Type& other);
    // Destroys the next chain.
    void clear_next();
    // Replaces the child subtree by a deep copy of other. An array node takes over the
    // child's array size and name, and the child's former siblings become its own. Refused
    // (with an info message) for an array node under an array node.
    void set_child(const Type& other);

    // Code, both flags, array size and the child subtrees; names and the node's own next
    // chain play no part.
    bool operator==(const Type& other) const;
    bool operator!=(const Type& other) const { return !(*this == other); }

    // Layout of a value block described by this node.
    size_t align_all() const;
    size_t sizeof_elem() const;
    size_t sizeof_all() const;

    // The node that path ("a.b[2].c") names within the chain starting here, null when none;
    // its byte offset goes to *offset when offset is not null.
    const Type* lookup(const char* path, size_t* offset = nullptr, size_t start = 0) const;

    // "struct params {scalar x, color c[4]}"; the caller frees the text with delete[].
    char* print() const;
    std::string print_string() const;

    // Write, read and deep-copy the values of the chain that starts at this node.
    void serialize_data(SERIAL::Serializer* serializer, const char* data) const;
    void deserialize_data(SERIAL::Deserializer* deserializer, char* data) const;
    void copy_data(const void* source, void* destination) const;

    // Deepest child nesting a stream may carry.
    static const unsigned int MAX_DEPTH = 32;
    // Most nodes one serialised type may carry.
    static const unsigned int MAX_NODES = 4096;

private:
    void copy_from(const Type& other);
    void destroy_links();
    // Deletes node and its next chain.
    static void free_chain(Type* node);

    std::string m_name;
    Type_code m_code;
    bool m_const;
    bool m_flag;
    u32 m_arraysize;
    Type* m_next;
    Type* m_child;
};

// Whether node holds code: exactly, as a tag-valued reference when code is TYPE_TAG, or as
// the element node of an array node.
bool contains_expected_type(const Type& node, Type_code code);

// Whether code is one of the tag-valued reference codes (texture, BRDF, light, ...).
bool is_reference_code(Type_code code);

// A depth-first walk over the nodes of a type.
class Type_iterator_rec {
public:
    // top_level_only keeps the walk on the starting chain.
    explicit Type_iterator_rec(const Type* root = nullptr, bool top_level_only = false);

    Type_iterator_rec& operator++();
    Type_iterator_rec operator++(int);
    const Type& operator*() const { return *m_current; }
    const Type* operator->() const { return m_current; }
    const Type* get_type() const { return m_current; }
    // The node of the current level (null when the walk has ended).
    const Type* get_root() const { return m_path.empty() ? nullptr : m_path.back(); }
    size_t get_depth() const { return m_path.size(); }
    bool operator==(const Type_iterator_rec& other) const { return m_current == other.m_current; }
    bool operator!=(const Type_iterator_rec& other) const { return m_current != other.m_current; }

private:
    std::vector<const Type*> m_path;
    const Type* m_current;
    bool m_top_level_only;
};

namespace layout {
// Rounds value up to a multiple of alignment (alignment 0 counts as 1). A value too large to
// round stops at SIZE_MAX, like the sums and products below: wrapping, it became a small size.
inline size_t align_up(size_t value, size_t alignment)
{
    if (alignment <= 1)
        return value;
    const size_t rest = value % alignment;
    if (!rest)
        return value;
    const size_t step = alignment - rest;
    return value > static_cast<size_t>(-1) - step ? static_cast<size_t>(-1) : value + step;
}
// Products and sums that stop at SIZE_MAX instead of wrapping.
size_t saturating_mul(size_t a, size_t b);
size_t saturating_add(size_t a, size_t b);
} // namespace layout

} // namespace ATTR
} // namespace QV

#endif
