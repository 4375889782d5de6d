/*
 * Describes data layouts as a tree in which a node owns its next sibling and its first child, and
 * derives sizes, alignments and member offsets from it. A table indexed by type code gives the
 * component count and size of each code; the layout methods combine these over the tree, and
 * lookup() adds them up while it follows a dotted path. Copying is deep, so changing one tree
 * leaves its copies alone. The serialised form is written and read with an explicit stack, and
 * both sides must keep the same field order. Type_iterator_rec visits the nodes parent first and
 * is what dump() uses.
 */
#include "base/attr/type.h"

#include "base/attr/stream_check.h"
#include "base/log/log.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace QV {
namespace ATTR {

namespace {

// Indexed directly by Type_code, so the rows must stay in the order of the enum. The columns are
// name, number of components, component type and bytes per component: vector3 has 3 components of
// 4 bytes, 12 in all. Struct and array have zeros because their size comes from their children.
const Type_info s_typeinfo[TYPE_CODE_COUNT] = {
    {"<illegal>", 0, TYPE_ILLEGAL, 0},
    {"boolean", 1, TYPE_BOOLEAN, 1},
    {"int8", 1, TYPE_INT8, 1},
    {"int16", 1, TYPE_INT16, 2},
    {"int32", 1, TYPE_INT32, 4},
    {"int64", 1, TYPE_INT64, 8},
    {"scalar", 1, TYPE_SCALAR, 4},
    {"vector2", 2, TYPE_SCALAR, 4},
    {"vector3", 3, TYPE_SCALAR, 4},
    {"vector4", 4, TYPE_SCALAR, 4},
    {"dscalar", 1, TYPE_DSCALAR, 8},
    {"dvector2", 2, TYPE_DSCALAR, 8},
    {"dvector3", 3, TYPE_DSCALAR, 8},
    {"dvector4", 4, TYPE_DSCALAR, 8},
    {"matrix", 16, TYPE_SCALAR, 4},
    {"dmatrix", 16, TYPE_DSCALAR, 8},
    {"quaternion", 4, TYPE_SCALAR, 4},
    {"string", 1, TYPE_STRING, 8},
    {"tag", 1, TYPE_TAG, 4},
    {"color", 4, TYPE_SCALAR, 4},
    {"rgb", 3, TYPE_INT8, 1},
    {"rgba", 4, TYPE_INT8, 1},
    {"rgbe", 4, TYPE_INT8, 1},
    {"rgbea", 5, TYPE_INT8, 1},
    {"rgb_16", 3, TYPE_INT16, 2},
    {"rgba_16", 4, TYPE_INT16, 2},
    {"rgb_fp", 3, TYPE_SCALAR, 4},
    {"struct", 0, TYPE_ILLEGAL, 0},
    {"array", 0, TYPE_ILLEGAL, 0},
    {"rle_uint_ptr", 1, TYPE_RLE_UINT_PTR, 8},
    {"vector2i", 2, TYPE_INT32, 4},
    {"vector3i", 3, TYPE_INT32, 4},
    {"vector4i", 4, TYPE_INT32, 4},
    {"vector2b", 2, TYPE_BOOLEAN, 1},
    {"vector3b", 3, TYPE_BOOLEAN, 1},
    {"vector4b", 4, TYPE_BOOLEAN, 1},
    {"matrix2x2", 4, TYPE_SCALAR, 4},
    {"matrix2x3", 6, TYPE_SCALAR, 4},
    {"matrix3x2", 6, TYPE_SCALAR, 4},
    {"matrix3x3", 9, TYPE_SCALAR, 4},
    {"matrix4x3", 12, TYPE_SCALAR, 4},
    {"matrix3x4", 12, TYPE_SCALAR, 4},
    {"matrix4x2", 8, TYPE_SCALAR, 4},
    {"matrix2x4", 8, TYPE_SCALAR, 4},
    {"texture1d", 1, TYPE_TAG, 4},
    {"texture2d", 1, TYPE_TAG, 4},
    {"texture3d", 1, TYPE_TAG, 4},
    {"texture_cube", 1, TYPE_TAG, 4},
    {"brdf", 1, TYPE_TAG, 4},
    {"light", 1, TYPE_TAG, 4},
    {"light_profile", 1, TYPE_TAG, 4},
    {"shader", 1, TYPE_TAG, 4},
    {"particle_map", 1, TYPE_TAG, 4},
    {"spectrum", 3, TYPE_SCALAR, 4},
};

// The text scene importer's module id, under which invalid codes are reported.
const SYSTEM::Module_id INVALID_CODE_MODULE = SYSTEM::M_IQV;

// Maps any code outside the table to TYPE_ILLEGAL, so the result can be used as an index into
// s_typeinfo. The parameter is unsigned, which turns a negative value into a large one that the
// single comparison also catches.
Type_code checked_code(unsigned int code)
{
    if (code >= TYPE_CODE_COUNT) {
        if (LOG::mod_log)
            LOG::mod_log->warning(INVALID_CODE_MODULE, LOG::ILogger::IO, 49,
                                  "Invalid type code: %d", static_cast<int>(code));
        return TYPE_ILLEGAL;
    }
    return static_cast<Type_code>(code);
}

// Alignment of a node's place in a block; a struct takes its members' largest alignment.
size_t node_alignment(const Type* node)
{
    if (node->get_code() == TYPE_STRUCT) {
        size_t largest = 1;
        for (const Type* member = node->get_child(); member; member = member->get_next()) {
            size_t a = node_alignment(member);
            if (a > largest)
                largest = a;
        }
        return largest;
    }
    // A dynamic array places a count and a pointer in the block, and the pointer sets the
    // alignment, whatever the element type is.
    if (node->get_arraysize() == 0)
        return 8;
    size_t size = Type::get_info(node->get_code()).component_size;
    // Codes with a component size of 0 give 1, so an alignment of 0 is never returned.
    return size ? size : 1;
}

// How far lookup() moves past a node on its way to the next sibling.
size_t lookup_step(const Type* node)
{
    Type_code code = node->get_code();
    if (code == TYPE_STRUCT || code == TYPE_ARRAY)
        return node->sizeof_all();
    if (node->get_arraysize() >= 1)
        return layout::saturating_mul(node->get_arraysize(), Type::sizeof_one(code));
    // A 4-byte count and an 8-byte pointer make 12 bytes, rounded up to 16.
    return layout::align_up(12, 8);
}

// Appends a node and its siblings, separated by commas, and recurses for the children in braces.
// An array size of 1 is not printed and 0 appears as empty brackets, so a struct s of a tag t and
// two scalars a reads "struct s {tag t, scalar[2] a}" in structure, with each name placed before
// its brackets.
void print_chain(const Type* node, std::string& out)
{
    for (bool first = true; node; node = node->get_next(), first = false) {
        if (!first)
            out += ", ";
        if (node->get_const())
            out += "const ";
        out += node->type_name();
        if (!node->get_name().empty()) {
            out += ' ';
            out += node->get_name();
        }
        if (node->get_arraysize() == 0) {
            out += "[]";
        } else if (node->get_arraysize() != 1) {
            char buffer[24];
            snprintf(buffer, sizeof buffer, "[%u]", node->get_arraysize());
            out += buffer;
        }
        if (node->get_child()) {
            out += " {";
            print_chain(node->get_child(), out);
            out += "}";
        }
    }
}

bool chains_equal(const Type* a, const Type* b)
{
    while (a && b) {
        if (!(*a == *b))
            return false;
        a = a->get_next();
        b = b->get_next();
    }
    // Both chains must run out together; otherwise one is just the beginning of the other.
    return !a && !b;
}

// Copy of node and its child subtree, without its siblings.
Type* copy_single(const Type& node)
{
    Type* copy = new Type(node.get_code(), node.get_name().c_str(), node.get_arraysize());
    // The constructor forces the size of a TYPE_ARRAY node to 0, so the real size has to be set
    // again afterwards. The child link stays null here; copy_from() fills it in.
    copy->set_arraysize(node.get_arraysize());
    copy->set_const(node.get_const());
    copy->set_flag(node.get_flag());
    return copy;
}

} // namespace

namespace layout {

size_t saturating_mul(size_t a, size_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing first avoids the overflow that the product itself could cause. The zero check above
    // also keeps b from being a zero divisor.
    if (a > std::numeric_limits<size_t>::max() / b)
        return std::numeric_limits<size_t>::max();
    return a * b;
}

size_t saturating_add(size_t a, size_t b)
{
    size_t sum = a + b;
    // An unsigned sum that wrapped is smaller than either operand, so one comparison detects it.
    // Huge sizes stay at the maximum instead of turning into small, plausible ones.
    return sum < a ? std::numeric_limits<size_t>::max() : sum;
}

} // namespace layout

// ---------------------------------------------------------------------------------------------
// Code table

const Type_info& Type::get_info(Type_code code)
{
    return s_typeinfo[checked_code(code)];
}

const char* Type::type_name(Type_code code) { return get_info(code).name; }
const char* Type::component_name(Type_code code) { return get_info(code).name; }
unsigned int Type::component_count(Type_code code) { return get_info(code).components; }
Type_code Type::component_type(Type_code code) { return get_info(code).component_type; }

size_t Type::sizeof_one(Type_code code)
{
    // Checked here rather than through get_info(), so an invalid code yields 0 without a warning
    // in the log.
    if (static_cast<unsigned int>(code) >= TYPE_CODE_COUNT)
        return 0;
    const Type_info& info = s_typeinfo[code];
    return static_cast<size_t>(info.components) * info.component_size;
}

bool is_reference_code(Type_code code)
{
    // Relies on the enum keeping these codes in one unbroken run; a new code put between the two
    // ends counts as a reference too.
    return code >= TYPE_TEXTURE1D && code <= TYPE_PARTICLE_MAP;
}

// ---------------------------------------------------------------------------------------------
// Construction

Type::Type()
    : m_code(TYPE_ILLEGAL), m_const(false), m_flag(false), m_arraysize(1), m_next(nullptr),
      m_child(nullptr)
{
}

Type::Type(Type_code code, const char* name, u32 array_size)
    : m_name(name ? name : ""), m_code(checked_code(code)), m_const(false), m_flag(false),
      m_arraysize(array_size), m_next(nullptr), m_child(nullptr)
{
    // An array node has no size of its own until set_child() takes it from the child, so the
    // array_size argument is ignored for this code.
    if (m_code == TYPE_ARRAY)
        m_arraysize = 0;
}

Type::Type(const Type& other)
    : Serializable(), m_code(TYPE_ILLEGAL), m_const(false), m_flag(false), m_arraysize(1),
      m_next(nullptr), m_child(nullptr)
{
    copy_from(other);
}

Type::Type(const Type& other, u32 array_size) : Type(other)
{
    // Only the head node gets the new size. Its children and siblings are copied unchanged by the
    // delegated constructor.
    m_arraysize = array_size;
}

Type& Type::operator=(const Type& other)
{
    if (this != &other) {
        // other may live inside this node's own subtree; copy before destroying.
        Type copy(other);
        destroy_links();
        m_name.swap(copy.m_name);
        m_code = copy.m_code;
        m_const = copy.m_const;
        m_flag = copy.m_flag;
        m_arraysize = copy.m_arraysize;
        m_next = copy.m_next;
        m_child = copy.m_child;
        // The subtree now belongs to this node. Without clearing the links, the destructor of the
        // local copy would free it.
        copy.m_next = nullptr;
        copy.m_child = nullptr;
    }
    return *this;
}

Type::~Type()
{
    destroy_links();
}

void Type::destroy_links()
{
    // The destructor of the child frees its siblings and children in turn, so the recursion is as
    // deep as the nesting, not as long as the member lists.
    delete m_child;
    m_child = nullptr;
    clear_next();
}

void Type::free_chain(Type* node)
{
    // Siblings are freed in a loop, so long member lists do not nest destructor calls.
    while (node) {
        Type* next = node->m_next;
        // Cut the link before deleting. The destructor calls clear_next(), which would otherwise
        // free the rest of the chain and leave the saved pointer dangling.
        node->m_next = nullptr;
        delete node;
        node = next;
    }
}

// Overwrites the links without freeing them, so it may only run on a node that owns nothing yet,
// as in the copy constructor.
void Type::copy_from(const Type& other)
{
    m_name = other.m_name;
    m_code = other.m_code;
    m_const = other.m_const;
    m_flag = other.m_flag;
    m_arraysize = other.m_arraysize;
    // Copying the first child brings its whole sibling chain along, so this one call covers all
    // members.
    m_child = other.m_child ? new Type(*other.m_child) : nullptr;
    // The chain is copied node by node; each copy brings only its own child subtree.
    Type* tail = this;
    for (const Type* source = other.m_next; source; source = source->m_next) {
        Type* copy = copy_single(*source);
        copy->m_child = source->m_child ? new Type(*source->m_child) : nullptr;
        tail->m_next = copy;
        tail = copy;
    }
}

SERIAL::Serializable* Type::factory()
{
    return new Type(TYPE_ILLEGAL, nullptr, 1);
}

const char* Type::type_name() const
{
    return type_name(m_code);
}

bool Type::is_type_subclass(u32) const
{
    return false;
}

void Type::set_next(const Type& other)
{
    Type* copy = new Type(other);
    Type* old = m_next;
    m_next = copy;
    // Free the old chain only now: other may have been part of it.
    free_chain(old);
}

void Type::clear_next()
{
    Type* old = m_next;
    m_next = nullptr;
    free_chain(old);
}

void Type::set_child(const Type& other)
{
    if (m_code == TYPE_ARRAY && other.m_code == TYPE_ARRAY) {
        if (LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB,
                               "Nested arrays are currently not supported");
        return;
    }
    // Copy before deleting, because other may be part of the child tree that is about to go.
    Type* copy = new Type(other);
    delete m_child;
    m_child = copy;
    // The array node takes over the element's size and name. sizeof_all() reads the count from the
    // array node, and lookup() matches the name on the array first and then again on the child.
    if (m_code == TYPE_ARRAY) {
        m_arraysize = copy->m_arraysize;
        m_name = copy->m_name;
        if (copy->m_next) {
            Type* siblings = copy->m_next;
            copy->m_next = m_next;
            m_next = siblings;
        }
    }
}

// Names are not compared, and neither are the siblings of the two nodes themselves. Below them the
// child chains must match node by node, in the same order.
bool Type::operator==(const Type& other) const
{
    if (m_code != other.m_code || m_const != other.m_const || m_flag != other.m_flag ||
        m_arraysize != other.m_arraysize)
        return false;
    return chains_equal(m_child, other.m_child);
}

// ---------------------------------------------------------------------------------------------
// Layout

size_t Type::align_all() const
{
    return node_alignment(this);
}

// Size of one element, ignoring the array size of the node. Array nodes are followed down to the
// first node that is not an array; an array without a child gives 0.
size_t Type::sizeof_elem() const
{
    const Type* node = this;
    while (node->m_code == TYPE_ARRAY) {
        node = node->m_child;
        if (!node)
            return 0;
    }
    if (node->m_code != TYPE_STRUCT)
        return sizeof_one(node->m_code);
    size_t offset = 0;
    size_t largest = 1;
    for (const Type* member = node->m_child; member; member = member->m_next) {
        size_t a = node_alignment(member);
        if (a > largest)
            largest = a;
        // Each member is first moved to its own alignment. An int16 followed by an int8 ends at 2
        // + 1 = 3.
        offset = layout::saturating_add(layout::align_up(offset, a), member->sizeof_all());
    }
    if (!node->m_child)
        return 0;
    // Padding the end to the largest alignment keeps the next element of an array aligned; the 3
    // bytes of the int16 and int8 pair become 4.
    return layout::align_up(offset, largest);
}

size_t Type::sizeof_all() const
{
    if (m_code != TYPE_ARRAY) {
        // The elements of a dynamic array lie elsewhere, so only the slot counts, however large an
        // element is.
        if (m_arraysize == 0)
            return DYNAMIC_ARRAY_SLOT_SIZE;
        return layout::saturating_mul(m_arraysize, sizeof_elem());
    }
    size_t count = 1;
    const Type* node = this;
    while (node->m_code == TYPE_ARRAY) {
        if (!node->m_child)
            return 0;
        // Nested array nodes multiply their counts. The loop stops at the innermost one, whose
        // child supplies the element size below; a child tag with size 2 gives 2 * 4 = 8 bytes.
        count = layout::saturating_mul(count, node->m_arraysize);
        if (node->m_child->m_code != TYPE_ARRAY)
            break;
        node = node->m_child;
    }
    return layout::saturating_mul(count, node->m_child->sizeof_elem());
}

// ---------------------------------------------------------------------------------------------
// Lookup

const Type* Type::lookup(const char* path, size_t* offset_out, size_t start) const
{
    // Finds the node for a path such as "s[1].b", starting with this node and its siblings.
    // Offsets build up from start, and offset_out is written only on success. For a struct s of
    // size 2 with an int16 a and an int8 b, index 1 adds 4, stepping over a adds 2, and b is found
    // at 6.
    if (!path)
        return nullptr;
    const Type* node = this;
    size_t offset = start;
    while (node) {
        offset = layout::align_up(offset, node_alignment(node));
        // Cut the component at a "[" that comes before any ".", else at "." or the end.
        const char* dot = strchr(path, '.');
        const char* bracket = strchr(path, '[');
        // A bracket behind the first dot belongs to a later component and must not shorten this
        // one.
        bool has_index = bracket && (!dot || bracket < dot);
        size_t length = has_index ? static_cast<size_t>(bracket - path)
                                  : (dot ? static_cast<size_t>(dot - path) : strlen(path));
        unsigned long index = 0;
        if (has_index) {
            const char* digit = bracket + 1;
            while (*digit >= '0' && *digit <= '9') {
                index = index * 10 + static_cast<unsigned long>(*digit - '0');
                if (index > 0xFFFFFFFFul)
                    index = 0xFFFFFFFFul + 1;
                ++digit;
            }
        }
        // Unnamed nodes never match. They are stepped over whole, without a search through their
        // children.
        if (!node->m_name.empty() && node->m_name.size() == length &&
            node->m_name.compare(0, length, path, length) == 0) {
            if (node->m_code == TYPE_ARRAY) {
                if (!has_index) {
                    if (offset_out)
                        *offset_out = offset;
                    return node;
                }
                if (!node->m_child)
                    return nullptr;
                // The path is not advanced: the child has the same name from set_child(), so the
                // next pass matches it and applies the index there.
                node = node->m_child;
                continue;
            }
            if (has_index) {
                // Elements of a dynamic array have no offset in the block, so indexing one fails
                // just like an index past the end.
                if (node->m_arraysize == 0 || index >= node->m_arraysize)
                    return nullptr;
                offset = layout::saturating_add(offset,
                                                layout::saturating_mul(index, node->sizeof_elem()));
            }
            if (dot) {
                path = dot + 1;
                // The first child starts where its parent does, so the offset carries over
                // unchanged. A node without children ends the loop, and the lookup returns null.
                node = node->m_child;
                continue;
            }
            if (offset_out)
                *offset_out = offset;
            return node;
        }
        offset = layout::saturating_add(offset, lookup_step(node));
        node = node->m_next;
    }
    return nullptr;
}

bool contains_expected_type(const Type& node, Type_code code)
{
    if (node.get_code() == code)
        return true;
    // Texture, shader and similar references are stored as tags, so they are accepted where a tag
    // is expected.
    if (code == TYPE_TAG && is_reference_code(node.get_code()))
        return true;
    return node.get_code() == TYPE_ARRAY && node.get_child() && node.get_child()->get_code() == code;
}

// ---------------------------------------------------------------------------------------------
// Printing

std::string Type::print_string() const
{
    std::string out;
    print_chain(this, out);
    return out;
}

char* Type::print() const
{
    std::string text = print_string();
    // The caller owns this buffer and has to release it with delete[]. The extra byte holds the
    // terminating zero.
    char* result = new char[text.size() + 1];
    memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

void Type::dump() const
{
    if (!LOG::mod_log)
        return;
    for (Type_iterator_rec it(this); it.get_type(); ++it) {
        const Type* node = it.get_type();
        const char* kind = "single value";
        // An array node is reported as static even when its size is 0, so it has to be excluded
        // from the dynamic case.
        if (node->m_arraysize == 0 && node->m_code != TYPE_ARRAY)
            kind = "dynamic array";
        else if (node->m_arraysize != 1 || node->m_code == TYPE_ARRAY)
            kind = "static array";
        // Each level indents by 3 columns. At depth 1 the width is 0, yet the one space passed as
        // the argument is still printed.
        int width = 3 * (static_cast<int>(it.get_depth()) - 1);
        LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::DB, "%*s%s %s (%s)", width, " ",
                           node->type_name(), node->m_name.c_str(), kind);
    }
}

// ---------------------------------------------------------------------------------------------
// Serialised form

const SERIAL::Serializable* Type::serialize(SERIAL::Serializer* serializer) const
{
    // The body nests the next chain inside the node and the child after it; an explicit
    // stack of nodes whose child part is still due keeps long chains off the call stack.
    std::vector<const Type*> pending;
    const Type* node = this;
    while (node) {
        serializer->write(node->m_name);
        // The code is stored as a single byte, so the table must not grow beyond 256 codes.
        serializer->write(static_cast<u8>(node->m_code));
        serializer->write(node->m_const);
        serializer->write(node->m_flag);
        serializer->write(node->m_arraysize);
        // deserialize() must read these six fields in exactly this order. This flag tells it
        // whether a sibling follows at once.
        serializer->write(node->m_next != nullptr);
        pending.push_back(node);
        if (node->m_next) {
            node = node->m_next;
            continue;
        }
        node = nullptr;
        while (!pending.empty() && !node) {
            const Type* done = pending.back();
            pending.pop_back();
            // Child flags come out from the last sibling back to the first. For a followed by b,
            // where a has a child c, the stream holds the fields of a, the fields of b, false for
            // b, true for a, the fields of c, then false for c.
            serializer->write(done->m_child != nullptr);
            node = done->m_child;
        }
    }
    return this + 1;
}

SERIAL::Serializable* Type::deserialize(SERIAL::Deserializer* deserializer)
{
    // Old links go first, since the loop below assigns new nodes to them without freeing anything.
    destroy_links();
    struct Pending {
        Type* node;
        unsigned int depth;
    };
    std::vector<Pending> pending;
    Type* node = this;
    unsigned int depth = 0;
    unsigned int nodes = 0;
    bool ok = true;
    while (node && ok) {
        // Counts this node too, so exactly MAX_NODES nodes are accepted and the next one stops the
        // read.
        if (++nodes > MAX_NODES) {
            ok = fail_stream(deserializer, "type description with more than %u nodes", MAX_NODES);
            break;
        }
        u8 code = 0;
        bool has_next = false;
        deserializer->read(&node->m_name);
        deserializer->read(&code);
        deserializer->read(&node->m_const);
        deserializer->read(&node->m_flag);
        deserializer->read(&node->m_arraysize);
        deserializer->read(&has_next);
        // Checked before code and has_next are used, so a failed read neither selects a type nor
        // allocates another node.
        if (!stream_ok(deserializer)) {
            ok = false;
            break;
        }
        if (code >= TYPE_CODE_COUNT) {
            ok = fail_stream(deserializer, "invalid type code %u in a type description",
                             static_cast<unsigned int>(code));
            break;
        }
        node->m_code = static_cast<Type_code>(code);
        pending.push_back({node, depth});
        if (has_next) {
            // New nodes are linked into the tree at once, so destroy_links() can free everything
            // if a later read fails. The depth stays the same, as siblings share a level.
            node->m_next = new Type;
            node = node->m_next;
            continue;
        }
        node = nullptr;
        while (!pending.empty() && !node && ok) {
            Pending done = pending.back();
            pending.pop_back();
            bool has_child = false;
            deserializer->read(&has_child);
            if (!stream_ok(deserializer)) {
                ok = false;
                break;
            }
            if (has_child) {
                // Copying, printing and destroying recurse once per child level, so this limit
                // also bounds their call stack. This node is at depth 0, and a child at exactly
                // MAX_DEPTH is still accepted.
                if (done.depth + 1 > MAX_DEPTH) {
                    ok = fail_stream(deserializer, "type description nested deeper than %u",
                                     MAX_DEPTH);
                    break;
                }
                done.node->m_child = new Type;
                node = done.node->m_child;
                depth = done.depth + 1;
            }
        }
    }
    // A failed read leaves a single illegal node without children or siblings, never a half-built
    // tree.
    if (!ok) {
        destroy_links();
        m_code = TYPE_ILLEGAL;
        m_arraysize = 1;
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------
// Depth-first walk

Type_iterator_rec::Type_iterator_rec(const Type* root, bool top_level_only)
    : m_current(root), m_top_level_only(top_level_only)
{
    // The path holds one node for each open level, with the current node last. A null root leaves
    // it empty, and the iterator is at its end from the start.
    if (root)
        m_path.push_back(root);
}

Type_iterator_rec& Type_iterator_rec::operator++()
{
    if (!m_current)
        return *this;
    // Children come before siblings. With top_level_only set, this step is skipped and just the
    // chain of the root is visited.
    if (!m_top_level_only && m_current->get_child()) {
        m_current = m_current->get_child();
        m_path.push_back(m_current);
        return *this;
    }
    // Climbs until some level has a sibling left. After the last member of a struct without
    // siblings, both levels are popped and the walk ends; siblings of the root are visited as
    // well.
    while (!m_path.empty()) {
        const Type* next = m_path.back()->get_next();
        if (next) {
            m_path.back() = next;
            m_current = next;
            return *this;
        }
        m_path.pop_back();
    }
    m_current = nullptr;
    return *this;
}

Type_iterator_rec Type_iterator_rec::operator++(int)
{
    // Copies the path vector as well, so the prefix form is cheaper when the old position is not
    // needed.
    Type_iterator_rec previous = *this;
    ++*this;
    return previous;
}

} // namespace ATTR
} // namespace QV
