// Reading constant expression trees as values.
#include "compiler/syntax_tree/syntax_tree_value.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

namespace {

typedef VSDK::ISyntax_tree T;
typedef VSDK::IType_atomic::Code Code;

// The value of a comma expression is its last element.
const St_node* descend(const St_node* node)
{
    // For `a, b, c` this moves to c, and a list nested in last place is entered in turn. An empty
    // list, or one whose last child is not an expression, is returned as it is and gives no value
    // later on. The node must not be null.
    while (node->get_node_type() == T::EXPRESSION_LIST) {
        const St_node* last = node->get_last_child();
        if (!last || !last->is_expression_node())
            break;
        node = last;
    }
    return node;
}

const VSDK::IType* builtin_type(const char* name)
{
    // Null when no module is loaded, which fetch_constructor treats like an unknown type name.
    return mod_syntax_tree ? mod_syntax_tree->lookup_builtin_type(name) : nullptr;
}

bool negates(const St_node* unary)
{
    // Only the first character of the operator's text counts; anything but a minus leaves the sign
    // alone.
    return text_of(unary)[0] == '-';
}

bool integer_elements(const VSDK::IType* type)
{
    if (type->is_integer())
        return true;
    const VSDK::IType_vector* vector = type->as_vector();
    return vector && vector->get_element_type()->is_integer();
}

bool boolean_elements(const VSDK::IType* type)
{
    if (type->is_boolean())
        return true;
    const VSDK::IType_vector* vector = type->as_vector();
    return vector && vector->get_element_type()->is_boolean();
}

bool floating_elements(const VSDK::IType* type)
{
    // Colors and matrices count as floating without a look at their element type.
    if (type->is_floating() || type->is_color() || type->as_matrix())
        return true;
    const VSDK::IType_vector* vector = type->as_vector();
    return vector && vector->get_element_type()->is_floating();
}

// Unlike the tests above, this one goes by the exact atomic code, so float elements are not
// accepted as double. Vectors and matrices are judged by their element type, and any other kind of
// type is refused.
bool double_elements(const VSDK::IType* type)
{
    if (const VSDK::IType_atomic* atomic = type->as_atomic())
        return type->is_atomic() && atomic->get_code() == VSDK::IType_atomic::CODE_DOUBLE;
    const VSDK::IType_atomic* element = nullptr;
    if (const VSDK::IType_vector* vector = type->as_vector())
        element = vector->get_element_type();
    else if (const VSDK::IType_matrix* matrix = type->as_matrix())
        element = matrix->get_element_type();
    return element && element->get_code() == VSDK::IType_atomic::CODE_DOUBLE;
}

// What the four numeric fetches differ in.
struct Int_kind {
    // The parse functions are applied to any literal node, whatever its own type, while accepts is
    // consulted only for the type named in a constructor call.
    typedef int Value;
    static Value parse(const St_node* n) { return n->parse_to_int(); }
    static bool accepts(const VSDK::IType* t) { return integer_elements(t); }
    static const bool has_unary = true;
    // Null means that a constructor call as an argument of another constructor is not evaluated;
    // its element becomes zero.
    static const char* nested_scalar() { return nullptr; }
};
struct Bool_kind {
    typedef bool Value;
    static Value parse(const St_node* n) { return n->parse_to_bool(); }
    static bool accepts(const VSDK::IType* t) { return boolean_elements(t); }
    // With this false, a bool fetch gives no value for an expression with a unary operator on top.
    static const bool has_unary = false;
    static const char* nested_scalar() { return nullptr; }
};
struct Float_kind {
    typedef float Value;
    static Value parse(const St_node* n) { return n->parse_to_float(); }
    static bool accepts(const VSDK::IType* t) { return floating_elements(t); }
    static const bool has_unary = true;
    // Among constructor calls used as arguments only this scalar is evaluated, as in
    // float3(float(1), 2, 3).
    static const char* nested_scalar() { return "float"; }
};
struct Double_kind {
    typedef double Value;
    static Value parse(const St_node* n) { return n->parse_to_double(); }
    static bool accepts(const VSDK::IType* t) { return double_elements(t); }
    static const bool has_unary = true;
    static const char* nested_scalar() { return "double"; }
};

// Constructor calls nested deeper than this give no value: stored trees may come from files,
// and no program nests constructors this deep.
const int MAX_CONSTRUCTOR_NESTING = 200;

// Declared ahead because the two templates call each other: fetch hands constructor calls over,
// and fetch_constructor calls fetch for its arguments.
template <class K>
int fetch_constructor(const St_node* node, typename K::Value* out, int count, int depth);

// Chains of unary operators and comma expressions are walked in a loop, so that deep trees do
// not deepen the call stack; only nested constructor calls recurse.
template <class K>
int fetch(const St_node* node, typename K::Value* out, int count, int depth = 0)
{
    if (count <= 0 || !node)
        return 0;
    bool unary = false;
    bool negate = false;
    // Each round strips comma expressions and then one unary operator, toggling negate on every
    // minus. For -(1, -2) the first minus sets negate, the list leads to -2, the second minus
    // clears it again, and the literal 2 comes out as 2.
    for (;;) {
        node = descend(node);
        if (node->get_node_type() != T::UNARY_EXPRESSION)
            break;
        if (!K::has_unary)
            return 0;
        const St_node* operand = node->get_first_child();
        if (!operand || !operand->is_expression_node())
            return 0;
        unary = true;
        if (negates(node))
            negate = !negate;
        node = operand;
    }
    int written = 0;
    if (node->is_literal_node()) {
        out[0] = K::parse(node);
        written = 1;
    } else if (node->get_node_type() == T::CONSTRUCTOR_CALL) {
        written = fetch_constructor<K>(node, out, count, depth);
    }
    // An operand without a value leaves nothing to negate.
    if (written == 0)
        return 0;
    if (negate)
        out[0] = -out[0];
    // An expression with a unary operator reports a single value, which fetch_into may then
    // spread: -2 read for a three-element vector becomes -2, -2, -2.
    return unary ? 1 : written;
}

template <class K>
int fetch_constructor(const St_node* node, typename K::Value* out, int count, int depth)
{
    // Calls from the public methods start at depth 0, so levels 0 to 199 are evaluated and the
    // next one gives up.
    if (depth >= MAX_CONSTRUCTOR_NESTING)
        return 0;
    const St_node* type_node = node->get_child(T::SIMPLE_TYPE);
    if (!type_node)
        return 0;
    const VSDK::IType* type = builtin_type(text_of(type_node).c_str());
    // The constructed type must be a built-in whose elements suit K: int2(1, 2) is read by an int
    // fetch but yields 0 values for a bool fetch.
    if (!type || !K::accepts(type))
        return 0;
    const St_node* arguments = node->get_child(T::CALL_ARGUMENTS);
    if (!arguments || !arguments->get_first_child())
        return 0;
    int i = 0;
    // The result counts arguments used, not elements of the type. float3(0.5) returns 1, which
    // fetch_into takes as a cue to broadcast, and float3(1, 2) returns 2, so the third element is
    // not supplied.
    for (const St_node* a = arguments->get_first_child(); a && i < count;
         a = a->get_sibling(), ++i) {
        if (a->is_literal_node()) {
            out[i] = K::parse(a);
        } else if (K::has_unary && a->get_node_type() == T::UNARY_EXPRESSION) {
            // Fetched as a whole: the operand's value, negated for "-".
            fetch<K>(a, out + i, count - i, depth + 1);
        } else if (K::nested_scalar() && a->get_node_type() == T::CONSTRUCTOR_CALL) {
            const St_node* nested_type = a->get_child(T::SIMPLE_TYPE);
            // A nested call of another type, such as float2 inside float4, puts a zero into its
            // slot.
            if (nested_type && text_of(nested_type) == K::nested_scalar())
                fetch<K>(a, out + i, 1, depth + 1);
            else
                out[i] = 0;
        } else {
            // An argument that is not a constant still takes its slot, so later ones keep their
            // positions: int3(1, x, 3) gives 1, 0, 3.
            out[i] = typename K::Value();
        }
    }
    return i;
}

char* copy_text(const char* text)
{
    size_t length = std::strlen(text);
    // Allocated with new[] because release_value frees texts with delete[].
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void store_pointer(void* out, const void* pointer)
{
    // Copied bytewise, as out is a plain byte address that need not be aligned for a pointer.
    std::memcpy(out, &pointer, sizeof pointer);
}

// Fetches up to `n` values of kind K into `out`; a single value fills all `n` when
// `broadcast`. Nothing is written beyond `bytes`.
template <class K>
void fetch_into(const St_node* node, unsigned char* out, int n, bool broadcast, int bytes)
{
    typedef typename K::Value Value;
    // A typed, zeroed buffer takes the values first, so that fetch never writes to the raw bytes
    // directly. n must be positive, which fetch_elements checks.
    std::unique_ptr<Value[]> values(new Value[static_cast<size_t>(n)]());
    int got = fetch<K>(node, values.get(), n);
    // With no value the destination keeps what it held.
    if (got <= 0)
        return;
    if (got == 1 && broadcast) {
        for (int k = 1; k < n; ++k)
            values[static_cast<size_t>(k)] = values[0];
        got = n;
    }
    // The byte limit wins over the number of values: four floats make 16 bytes, and for a type of
    // 12 bytes only the first three are copied.
    size_t length = std::min(static_cast<size_t>(got) * sizeof(Value), static_cast<size_t>(bytes));
    std::memcpy(out, values.get(), length);
}

void fetch_elements(const St_node* node, unsigned char* out, int code, int n, bool broadcast,
                    int bytes)
{
    // Both are cast to size_t further down, where a negative number would turn into a huge one.
    if (n <= 0 || bytes <= 0)
        return;
    switch (code) {
    case VSDK::IType_atomic::CODE_BOOL:
        return fetch_into<Bool_kind>(node, out, n, broadcast, bytes);
    case VSDK::IType_atomic::CODE_INT:
        return fetch_into<Int_kind>(node, out, n, broadcast, bytes);
    // Half and spectrum elements are fetched and stored as float.
    case VSDK::IType_atomic::CODE_HALF:
    case VSDK::IType_atomic::CODE_FLOAT:
    case VSDK::IType_atomic::CODE_SPECTRUM:
        return fetch_into<Float_kind>(node, out, n, broadcast, bytes);
    case VSDK::IType_atomic::CODE_DOUBLE:
        return fetch_into<Double_kind>(node, out, n, broadcast, bytes);
    default:
        return;
    }
}

void fetch_value(const St_node* node, unsigned char* out, const VSDK::IType* type,
                 const Enum_value_list& enums)
{
    // Done once here, so that the tests on the node type below see the node that holds the value
    // and not a comma expression.
    node = descend(node);
    if (type->is_string_valued()) {
        const St_node* literal = nullptr;
        if (node->get_node_type() == T::STRING_LITERAL) {
            literal = node;
        } else if (node->get_node_type() == T::CONSTRUCTOR_CALL) {
            const St_node* arguments = node->get_child(T::CALL_ARGUMENTS);
            const St_node* first = arguments ? arguments->get_first_child() : nullptr;
            if (first && first->get_node_type() == T::STRING_LITERAL)
                literal = first;
        }
        // The pointer is written even when no literal was found, as null, which release_value can
        // pass to delete[]. A non-null text is a fresh copy that belongs to the stored value.
        store_pointer(out, literal ? copy_text(text_of(literal).c_str()) : nullptr);
        return;
    }
    switch (type->get_kind()) {
    case VSDK::IType::KIND_ALIAS: {
        const VSDK::IType* aliased = type->as_alias()->get_aliased_type();
        if (aliased)
            fetch_value(node, out, aliased, enums);
        return;
    }
    case VSDK::IType::KIND_ATOMIC: {
        int code = type->as_atomic()->get_code();
        if (code == VSDK::IType_atomic::CODE_SPECTRUM)
            // Four values are read, but only the type's own bytes are written.
            fetch_elements(node, out, code, 4, true, type->size_of());
        else
            fetch_elements(node, out, code, 1, false, type->size_of());
        return;
    }
    case VSDK::IType::KIND_VECTOR: {
        const VSDK::IType_vector* vector = type->as_vector();
        // Broadcasting makes a lone scalar fill the vector: 0.5, or float3(0.5), stored as a
        // float3 gives 0.5 three times.
        fetch_elements(node, out, vector->get_element_type()->get_code(), vector->get_size(),
                       true, type->size_of());
        return;
    }
    case VSDK::IType::KIND_MATRIX: {
        const VSDK::IType_matrix* matrix = type->as_matrix();
        int code = matrix->get_element_type()->get_code();
        // Only these element codes are read, and without broadcasting: elements that the
        // expression does not supply keep what out held.
        if (code == VSDK::IType_atomic::CODE_HALF || code == VSDK::IType_atomic::CODE_FLOAT ||
            code == VSDK::IType_atomic::CODE_DOUBLE)
            fetch_elements(node, out, code, matrix->get_rows() * matrix->get_columns(), false,
                           type->size_of());
        return;
    }
    case VSDK::IType::KIND_ARRAY: {
        const VSDK::IType_array* array = type->as_array();
        const VSDK::IType* element = array->get_element_type();
        size_t step = static_cast<size_t>(element->size_of() > 0 ? element->size_of() : 0);
        bool literal = node->get_node_type() == T::ARRAY_LITERAL;
        if (array->is_sized()) {
            if (!literal)
                return;
            int k = 0;
            // Literal elements beyond the declared size are dropped; if there are too few, the
            // remaining slots are left untouched.
            for (const St_node* c = node->get_first_child(); c && k < array->get_size();
                 c = c->get_sibling(), ++k)
                fetch_value(c, out + step * static_cast<size_t>(k), element, enums);
            return;
        }
        // An unsized array is stored as a 32-bit count at offset 0 and a pointer to a heap block
        // at offset 8. Anything but an array literal gives count 0 and a null block.
        std::int32_t count = literal ? node->get_child_count() : 0;
        unsigned char* block = nullptr;
        if (count > 0) {
            // Zeroed, because an element without a constant value writes nothing, and
            // release_value would otherwise follow a stray pointer in it. Three ints of 4 bytes
            // take a 12-byte block with elements at 0, 4 and 8.
            block = new unsigned char[step * static_cast<size_t>(count)]();
            int k = 0;
            for (const St_node* c = node->get_first_child(); c && k < count;
                 c = c->get_sibling(), ++k)
                fetch_value(c, block + step * static_cast<size_t>(k), element, enums);
        }
        std::memcpy(out, &count, sizeof count);
        store_pointer(out + 8, block);
        return;
    }
    case VSDK::IType::KIND_STRUCT: {
        const VSDK::IType_struct* structure = type->as_struct();
        // Besides a constructor call, a function call whose text equals the struct's name is
        // accepted as constructing it.
        if (node->get_node_type() != T::CONSTRUCTOR_CALL &&
            !(node->get_node_type() == T::FUNCTION_CALL &&
              text_of(node) == structure->get_name()))
            return;
        const St_node* arguments = node->get_child(T::CALL_ARGUMENTS);
        if (!arguments)
            return;
        const St_node* a = arguments->get_first_child();
        // Arguments and fields are paired by position until either runs out. An argument that is
        // not an expression leaves its field untouched but still uses it up.
        for (int i = 0; i < structure->get_field_count() && a; ++i, a = a->get_sibling()) {
            VSDK::IType* field = nullptr;
            const char* name = nullptr;
            int offset = 0;
            structure->get_field(i, &field, &name, &offset);
            if (field && a->is_expression_node())
                fetch_value(a, out + offset, field, enums);
        }
        return;
    }
    case VSDK::IType::KIND_ENUM: {
        if (node->get_node_type() != T::ENUM_MEMBER_REFERENCE)
            return;
        // Kept in a local because member points into it and is used by both lookups below.
        const std::string name = text_of(node);
        const char* member = name.c_str();
        const Enum_type* enumeration = enums.lookup(member);
        std::int32_t value = 0;
        // An unknown member writes nothing, so it cannot be told apart from whatever out held
        // before.
        if (enumeration && enumeration->lookup(member, &value))
            std::memcpy(out, &value, sizeof value);
        return;
    }
    default:
        return;
    }
}

// Counterpart of fetch_value: it follows the same type structure and frees the texts and array
// blocks found there. The bytes must have been zeroed before the fetch, since parts that were not
// fetched are read here as well. Pointers are not reset, so a value may be released only once.
void release_value(unsigned char* value, const VSDK::IType* type)
{
    if (type->is_string_valued()) {
        char* text = nullptr;
        std::memcpy(&text, value, sizeof text);
        delete[] text;
        return;
    }
    switch (type->get_kind()) {
    case VSDK::IType::KIND_ALIAS:
        if (const VSDK::IType* aliased = type->as_alias()->get_aliased_type())
            release_value(value, aliased);
        return;
    case VSDK::IType::KIND_ARRAY: {
        const VSDK::IType_array* array = type->as_array();
        const VSDK::IType* element = array->get_element_type();
        size_t step = static_cast<size_t>(element->size_of() > 0 ? element->size_of() : 0);
        if (array->is_sized()) {
            for (int k = 0; k < array->get_size(); ++k)
                release_value(value + step * static_cast<size_t>(k), element);
            return;
        }
        std::int32_t count = 0;
        unsigned char* block = nullptr;
        std::memcpy(&count, value, sizeof count);
        std::memcpy(&block, value + 8, sizeof block);
        // The elements go first, since they may own texts or blocks whose pointers lie inside this
        // block.
        if (block)
            for (std::int32_t k = 0; k < count; ++k)
                release_value(block + step * static_cast<size_t>(k), element);
        delete[] block;
        return;
    }
    case VSDK::IType::KIND_STRUCT: {
        const VSDK::IType_struct* structure = type->as_struct();
        // Visits each field, including those for which the constructor call had no argument.
        for (int i = 0; i < structure->get_field_count(); ++i) {
            VSDK::IType* field = nullptr;
            int offset = 0;
            structure->get_field(i, &field, nullptr, &offset);
            if (field)
                release_value(value + offset, field);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

int St_node::fetch_int_value(int* out, int count) const
{
    // Returns how many values were written, at most count; 0 means that the expression has no
    // constant value of this kind.
    return fetch<Int_kind>(this, out, count);
}

int St_node::fetch_bool_value(bool* out, int count) const
{
    return fetch<Bool_kind>(this, out, count);
}

int St_node::fetch_float_value(float* out, int count) const
{
    return fetch<Float_kind>(this, out, count);
}

int St_node::fetch_double_value(double* out, int count) const
{
    return fetch<Double_kind>(this, out, count);
}

void St_node::fetch_literal_value(void* out, const VSDK::IType* type,
                                  const Enum_value_list& enums) const
{
    // Parts without a constant value are left as they were, so a caller that wants defined
    // contents, or means to call release_literal_value, has to zero out first.
    if (out && type)
        fetch_value(this, static_cast<unsigned char*>(out), type, enums);
}

void release_literal_value(void* value, const VSDK::IType* type)
{
    if (value && type)
        release_value(static_cast<unsigned char*>(value), type);
}

VSDK::IType* instance_type_of(const St_node* node, const Type_list* instance_types)
{
    if (!node || !instance_types)
        return nullptr;
    // The node's user value serves as its index into the instance types.
    return instance_types->get(node->get_user_value());
}

int node_int_value(const St_node* node, const Type_list* instance_types,
                   const Enum_value_list* enums)
{
    const VSDK::IType* type = instance_type_of(node, instance_types);
    if (!type || !enums || !node->is_expression_node())
        return 0;
    // At least 8 bytes, so that the four-byte read below stays inside even for a one-byte type.
    // The size is rounded up to whole 64-bit words, which also aligns the buffer: 12 bytes become
    // (12 + 7) / 8 = 2 words, or 16 bytes.
    size_t bytes = static_cast<size_t>(type->size_of() > 8 ? type->size_of() : 8);
    std::vector<std::uint64_t> buffer((bytes + 7) / 8, 0);
    node->fetch_literal_value(buffer.data(), type, *enums);
    std::int32_t value;
    // Takes the first four bytes without conversion, so an int or enum comes back as itself and a
    // float as its bit pattern. If nothing was fetched, the zeroed buffer gives 0.
    std::memcpy(&value, buffer.data(), sizeof value);
    // The value's heap parts (texts, array blocks) are not the caller's concern here.
    release_literal_value(buffer.data(), type);
    return value;
}

} // namespace SYNTAX_TREE
} // namespace QV
