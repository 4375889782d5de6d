// Constant-expression evaluation: expression trees of literals, constructors, operators and
// named constants computed into values laid out as their types.
//
// Every write goes through the capacity of the block it lands in, and every operand is read
// with its own element kind, so that a tree whose types do not match its target (possible
// before semantic analysis, and in stored or fuzzed trees) gives false instead of touching
// memory outside a value.
#include "compiler/syntax_tree/syntax_tree_eval.h"

#include "base/log/log.h"
#include "base/string/string_util.h"
#include "compiler/syntax_tree/syntax_tree_builtin_names.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <cfloat>
#include <climits>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
using VSDK::IType_atomic;
typedef VSDK::ISyntax_tree T;
typedef IType_atomic::Code Code;

namespace {

// Operands nested deeper than this are not evaluated: each level costs one frame, and no
// constant a user writes nests so deep, while a generated or stored tree may nest without end.
const int MAX_DEPTH = 200;
// The largest value or temporary the evaluator builds; sizes come from source text.
const long long MAX_VALUE_BYTES = 16 * 1024 * 1024;

// Stands for a type that has no atomic element kind, such as null, a struct or an array. It
// matches no case in element_size or read_number, so those give 0 and 0.0 for it, and in
// eval_binary it reaches the default branch ahead of the ray comparison.
const Code CODE_NONE = static_cast<Code>(-1);

// Null types and non-positive sizes count as 0 bytes, so callers can add and compare without
// testing for a negative size. The result is a long long so that products with element counts are
// formed in 64 bits and can be held against MAX_VALUE_BYTES.
long long size_of(const IType* type)
{
    const int size = type ? type->size_of() : 0;
    return size > 0 ? size : 0;
}

// The element code of an atomic type, or of a vector's or matrix's elements.
Code code_of(const IType* type)
{
    if (!type)
        return CODE_NONE;
    if (type->is_atomic())
        return type->as_atomic()->get_code();
    if (const VSDK::IType_vector* vector = type->as_vector())
        return vector->get_element_type()->get_code();
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return matrix->get_element_type()->get_code();
    return CODE_NONE;
}

// 1 for a scalar, n for a vector, rows times columns for a matrix, 0 otherwise.
int component_count(const IType* type)
{
    if (!type)
        return 0;
    if (type->is_atomic())
        return 1;
    if (const VSDK::IType_vector* vector = type->as_vector())
        return vector->get_size();
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return matrix->get_rows() * matrix->get_columns();
    return 0;
}

// Relies on the order of the enumerators in IType_atomic::Code. A kind placed between bool and
// double counts as numeric here, and would then need its own case in element_size, read_number and
// copy_element_conversion too.
bool is_numeric(Code code)
{
    return code >= IType_atomic::CODE_BOOL && code <= IType_atomic::CODE_DOUBLE;
}

// Bytes one stored element takes. A half takes 4 because its value is held as a float, and a bool
// takes 1, so a vector of three bools is three bytes in a row. Kinds that are not numbers give 0.
int element_size(Code code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: return 1;
    case IType_atomic::CODE_INT:
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: return 4;
    case IType_atomic::CODE_DOUBLE: return 8;
    default: return 0;
    }
}

// A zero-filled, 8-byte aligned block for one value.
class Block {
public:
    // The word count is rounded up with room to spare: 12 bytes give (12 + 15) / 8 = 3 words, and
    // 0 bytes still give 1, so data() points at real storage even for an empty type. size() keeps
    // reporting the bytes asked for, and callers use that as the capacity.
    explicit Block(long long bytes)
        : m_storage(static_cast<size_t>((bytes + 15) / 8), 0), m_size(bytes)
    {
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_storage.data()); }
    long long size() const { return m_size; }

private:
    std::vector<std::uint64_t> m_storage;
    long long m_size;
};

// A temporary value that frees its dynamic members when it goes.
class Temporary {
public:
    // The type must describe the layout of what gets written into the block, because the
    // destructor finds the pointers to free by walking that type. The block starts as zeros, so
    // members an evaluation never reached are null pointers, and deleting those does nothing.
    Temporary(const IType* type, long long bytes) : m_type(type), m_block(bytes) {}
    // Runs on every return path, so a failed evaluation needs no clean-up code of its own.
    // Anything copied out of a temporary has to be duplicated with copy_dynamic_members first, or
    // the result would point at freed memory. Temporaries are handed on by reference, as a copy
    // would free the same blocks twice.
    ~Temporary() { free_dynamic_members(m_type, reinterpret_cast<char*>(m_block.data())); }
    unsigned char* data() { return m_block.data(); }
    long long size() const { return m_block.size(); }

private:
    const IType* m_type;
    Block m_block;
};

// A double is the common carrier for all numeric kinds, since it holds each 32-bit int and each
// float exactly. The bytes are fetched with memcpy, so `at` needs no particular alignment.
double read_number(Code code, const unsigned char* at)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: return *at ? 1.0 : 0.0;
    case IType_atomic::CODE_INT: {
        std::int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case IType_atomic::CODE_DOUBLE: {
        double v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default: return 0.0;
    }
}

// Whether a floating value truncates to an int without leaving its range.
bool fits_int(double value)
{
    // The bounds lie one beyond the int range and are exclusive, because truncation drops the
    // fraction: 2147483647.9 passes and becomes 2147483647, while 2147483648.0 fails. NaN and the
    // infinities fail through isfinite. Casts from double to int need this test first, as an
    // out-of-range cast is undefined.
    return std::isfinite(value) && value > static_cast<double>(INT_MIN) - 1.0 &&
           value < static_cast<double>(INT_MAX) + 1.0;
}

// Doubles beyond the float range round to an infinity.
float to_float(double value)
{
    // Casting a finite double that lies outside the float range is undefined, so that case is
    // decided before the cast: 1e39 gives positive infinity and -1e39 negative infinity. NaN and
    // infinities skip the branch and keep their meaning through the plain cast.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX))
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

// An operand's elements, each read with the operand's own kind and handed out as T. A scalar
// stands for every component.
template <class V>
class Operand {
public:
    // m_step is computed from m_code, which works because m_code is declared before m_step and
    // members are initialized in the order of declaration. The data is only pointed to, so the
    // block behind it must outlive the operand.
    Operand(const IType* type, const unsigned char* data)
        : m_type(type), m_data(data), m_code(code_of(type)), m_count(component_count(type)),
          m_step(element_size(m_code))
    {
    }
    // A scalar has count 1 even where it is spread over many components, so code that loops over
    // two operands takes the larger of their counts.
    int count() const { return m_count; }
    const IType* type() const { return m_type; }
    bool is_scalar() const { return m_type->is_atomic(); }
    // False when the element does not convert to V (a NaN read as an int).
    bool get(int i, V* out) const
    {
        // A scalar ignores the index, so asking for component 2 of a scalar reads the same bytes
        // as component 0. For a float vector the same index reads at byte 8. The index is not
        // checked against the count here; the loops in numeric keep it in range.
        const unsigned char* at = m_data + (is_scalar() ? 0 : static_cast<long long>(i) * m_step);
        return convert(read_number(m_code, at), out);
    }

private:
    // The type of `out` picks the overload. Only the int one can fail; it truncates toward zero,
    // so 2.7 is handed out as 2.
    static bool convert(double value, int* out)
    {
        if (!fits_int(value))
            return false;
        *out = static_cast<int>(value);
        return true;
    }
    // Never fails: a double too large for a float is handed out as an infinity.
    static bool convert(double value, float* out)
    {
        *out = to_float(value);
        return true;
    }
    static bool convert(double value, double* out)
    {
        *out = value;
        return true;
    }

    const IType* m_type;
    const unsigned char* m_data;
    Code m_code;
    int m_count;
    int m_step;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Dynamic members

namespace {

// Whether a value of the type holds texts or array storage anywhere.
bool has_dynamic_members(const IType* type)
{
    // An explicit stack replaces recursion, so deeply nested types cost heap memory and not call
    // frames. The order of the visits does not matter, since the first text or unsized array
    // settles the answer.
    std::vector<const IType*> pending{type};
    while (!pending.empty()) {
        // Aliases are peeled at every level because fields and element types may be aliases
        // themselves. A null field type ends up here as well and is passed over.
        const IType* t = VSDK::skip_type_alias(pending.back());
        pending.pop_back();
        if (!t)
            continue;
        if (t->is_string_valued())
            return true;
        if (const VSDK::IType_array* array = t->as_array()) {
            // An unsized array counts even when its elements are plain numbers, because its
            // element block is itself allocated and has to be freed.
            if (!array->is_sized())
                return true;
            // One entry stands for the whole array, since its elements share one type; an array of
            // a thousand ints adds a single entry. The length is not looked at.
            pending.push_back(array->get_element_type());
        } else if (const VSDK::IType_struct* structure = t->as_struct()) {
            for (int i = 0; i < structure->get_field_count(); ++i) {
                IType* field = nullptr;
                structure->get_field(i, &field, nullptr, nullptr);
                pending.push_back(field);
            }
        }
    }
    return false;
}

// Whether a value of `own` may stand where the caller expects `target`: the caller frees
// what it owns by the target's layout, so texts and array storage must sit where the target
// has them.
bool owned_alike(const IType* own, const IType* target)
{
    // With nothing to free on either side, the types need not match here: a float may stand for an
    // int as far as ownership goes, and sizes are checked separately by the callers. Beyond this
    // test both types are dereferenced, so callers rule out null first.
    if (!has_dynamic_members(own) && !has_dynamic_members(target))
        return true;
    // Any two string-valued types are alike for freeing, since each is one text pointer at the
    // start of the value. Everything else must be the same type.
    if (own->is_string_valued() && target->is_string_valued())
        return true;
    return own->equals(target);
}

} // namespace

// Hands every text and every unsized array inside a value to the caller, without recursion:
// arrays of arrays nest as deep as their source says. on_text(at) gets the place of a text
// pointer. on_block(at, count, elements, bytes) gets an unsized array (its place, its stored
// count and block, and the bytes count elements take) and answers the block whose elements
// are walked next, or null to walk none; after_block(block) gets that block once they are
// (at once when they hold nothing to walk).
template <class On_text, class On_block, class After_block>
void walk_dynamic_members(const IType* type, char* value, On_text on_text, On_block on_block,
                          After_block after_block)
{
    // Values made of numbers alone leave here after a scan of the type, without a look at their
    // bytes.
    if (!value || !type || !has_dynamic_members(type))
        return;
    // A block waits for after_block beneath its elements, as an entry without a type.
    std::vector<std::pair<const IType*, char*>> pending{{type, value}};
    while (!pending.empty()) {
        const IType* raw = pending.back().first;
        char* at = pending.back().second;
        pending.pop_back();
        // A marker comes up only after all entries pushed above it have been popped. By then the
        // members of the block's elements have been handled, so after_block may delete the block.
        if (!raw) {
            after_block(at);
            continue;
        }
        const IType* t = VSDK::skip_type_alias(raw);
        if (!t || !at)
            continue;
        if (t->is_string_valued()) {
            on_text(at);
            continue;
        }
        if (const VSDK::IType_array* array = t->as_array()) {
            const IType* element = array->get_element_type();
            const long long step = size_of(element);
            const bool element_dynamic = has_dynamic_members(element);
            if (array->is_sized()) {
                // The elements of a sized array lie inside the value itself, so there is no block
                // to report. They are pushed from last to first, which makes the stack hand out
                // element 0 first; plain elements are not visited at all.
                if (element_dynamic)
                    for (int k = array->get_size() - 1; k >= 0; --k)
                        pending.emplace_back(element, at + k * step);
                continue;
            }
            // An unsized array is stored as a 32-bit count at byte 0 and the pointer to its
            // elements at byte 8, 16 bytes in all. eval_array_literal writes the same layout, so
            // the two have to change together.
            std::int32_t count = 0;
            char* elements = nullptr;
            std::memcpy(&count, at, sizeof count);
            std::memcpy(&elements, at + 8, sizeof elements);
            // A zero or negative count gives 0 bytes, which keeps a negative number from turning
            // into a huge size_t.
            const size_t bytes =
                count > 0 ? static_cast<size_t>(count) * static_cast<size_t>(step) : 0;
            // Count and pointer were read into locals beforehand, so the callback may overwrite
            // both in the value, as freeing does. The answer decides which block is walked: the
            // fresh one when copying, the old one when freeing.
            char* walked = on_block(at, count, elements, bytes);
            if (!walked)
                continue;
            // Plain elements have nothing to visit, so the block is finished at once.
            if (!element_dynamic) {
                after_block(walked);
                continue;
            }
            // The marker goes in before the elements so that it lies beneath them. For two strings
            // the stack holds marker, element 1, element 0, and they come off as element 0,
            // element 1, marker.
            pending.emplace_back(nullptr, walked);
            for (std::int32_t k = count - 1; k >= 0; --k)
                pending.emplace_back(element, walked + k * step);
            continue;
        }
        if (const VSDK::IType_struct* structure = t->as_struct()) {
            // Pushed from the last field to the first, so that fields are visited in the order
            // they are declared.
            for (int i = structure->get_field_count() - 1; i >= 0; --i) {
                IType* field = nullptr;
                int offset = 0;
                structure->get_field(i, &field, nullptr, &offset);
                pending.emplace_back(field, at + offset);
            }
        }
    }
}

// Expects a value that was just copied byte for byte, whose pointers still belong to the source.
// Each one is replaced by a duplicate, after which both values can be freed on their own. Running
// it on a value that already owns its members would lose the only pointers to them.
void copy_dynamic_members(const IType* type, char* value)
{
    walk_dynamic_members(
        type, value,
        [](char* at) {
            char* text = nullptr;
            std::memcpy(&text, at, sizeof text);
            char* copy = STRING::dup(text);
            std::memcpy(at, &copy, sizeof copy);
        },
        [](char* at, std::int32_t count, char* elements, size_t bytes) {
            // A null or empty array gets a null pointer, and its stored count stays as it was
            // copied. Returning null also ends the walk for this array.
            char* copy = nullptr;
            if (elements && count > 0) {
                copy = new char[bytes > 0 ? bytes : 1];
                std::memcpy(copy, elements, bytes);
            }
            // The walk goes on inside the new block. Its elements still carry the source's
            // pointers at this moment, and the walk replaces them one by one while the source
            // block stays untouched.
            std::memcpy(at + 8, &copy, sizeof copy);
            return copy;
        },
        [](char*) {});
}

// An unsized array's block is freed after its elements' members.
void free_dynamic_members(const IType* type, char* value)
{
    // Works from the type alone, so the value must really be laid out as `type`. Every pointer is
    // cleared as it is released, which lets a value that was freed once be freed again without a
    // double delete.
    walk_dynamic_members(
        type, value,
        [](char* at) {
            char* text = nullptr;
            std::memcpy(&text, at, sizeof text);
            delete[] text;
            char* null = nullptr;
            std::memcpy(at, &null, sizeof null);
        },
        [](char* at, std::int32_t, char* elements, size_t) {
            // The array is emptied before its elements are walked; the walker keeps its own count
            // and pointer. The old block is returned so that its elements' members are released
            // first and the last callback then deletes it. A null block ends the walk with nothing
            // to delete.
            const std::int32_t none = 0;
            char* null = nullptr;
            std::memcpy(at, &none, sizeof none);
            std::memcpy(at + 8, &null, sizeof null);
            return elements;
        },
        [](char* block) { delete[] block; });
}

// Converts one element by way of a double. No capacity is passed, so the caller must have made
// sure that element_size(to) bytes can be written at `target`. On false the target has not been
// written.
bool copy_element_conversion(Code from, const void* source, Code to, void* target)
{
    if (!is_numeric(from) || !is_numeric(to))
        return false;
    const double value = read_number(from, static_cast<const unsigned char*>(source));
    switch (to) {
    case IType_atomic::CODE_BOOL: {
        // Every value other than zero becomes true, so 0.5 gives 1 and is not truncated to 0
        // first. A NaN also gives 1, because it compares unequal to zero.
        const unsigned char b = value != 0.0 ? 1 : 0;
        std::memcpy(target, &b, 1);
        return true;
    }
    case IType_atomic::CODE_INT: {
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Values outside the int range are
        // refused, while the float case below turns too large values into infinities.
        if (!fits_int(value))
            return false;
        const std::int32_t i = static_cast<std::int32_t>(value);
        std::memcpy(target, &i, sizeof i);
        return true;
    }
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: {
        const float f = to_float(value);
        std::memcpy(target, &f, sizeof f);
        return true;
    }
    case IType_atomic::CODE_DOUBLE:
        std::memcpy(target, &value, sizeof value);
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The evaluator

namespace {

// Operator nodes carry their operator as their text, so one node kind covers several operators,
// and the text tells "+" from "-" in an additive expression.
bool is_operator(const St_node* node, const char* op)
{
    return text_of(node) == op;
}

class Evaluator {
public:
    // The cast gives null when there is no unit or when it is another implementation of the
    // interface; nodes whose type sits in the unit's list then have no type and are not evaluated.
    // Module and name table are held by reference and must outlive the evaluator.
    Evaluator(const Mod_syntax_tree& module, const VSDK::ICompilation_unit* unit,
              const Constant_name_table& names)
        : m_module(module), m_unit(dynamic_cast<const Compilation_unit*>(unit)), m_names(names),
          m_reported(false)
    {
    }

    // Evaluates `node` for `target` into `out`, of which `capacity` bytes may be written.
    bool eval(const St_node* node, const IType* target, unsigned char* out, long long capacity,
              int depth);
    const IType* type_of(const St_node* node) const;
    bool refuse_size(const St_node* node, long long bytes) { return too_large(node, bytes); }

private:
    // Hostile input gets one log line per evaluation; plain non-constants say nothing.
    bool refuse(const St_node* node, const char* why);
    bool deep(const St_node* node, int depth)
    {
        // Depth 200 is still evaluated and 201 is refused. True means refused, so the result can
        // stand directly in a caller's failure condition.
        return depth > MAX_DEPTH ? refuse(node, "expression nested too deeply") : false;
    }
    bool too_large(const St_node* node, long long bytes)
    {
        // True means refused here as well. A value of exactly 16 MiB is accepted.
        return bytes > MAX_VALUE_BYTES ? refuse(node, "value too large") : false;
    }

    bool eval_literal(const St_node* node, const IType* target, unsigned char* out,
                      long long capacity);
    bool eval_enum_member(const St_node* node, const IType* target, unsigned char* out,
                          long long capacity);
    bool eval_variable(const St_node* node, const IType* target, unsigned char* out,
                       long long capacity);
    bool eval_array_literal(const St_node* node, const IType* target, unsigned char* out,
                            long long capacity, int depth);
    bool eval_unary(const St_node* node, unsigned char* out, long long capacity, int depth);
    bool eval_selection(const St_node* node, const IType* target, unsigned char* out,
                        long long capacity, int depth);
    bool eval_index(const St_node* node, const IType* target, unsigned char* out,
                    long long capacity, int depth);
    bool eval_call(const St_node* node, const IType* target, unsigned char* out,
                   long long capacity, int depth);
    bool eval_atomic_call(const St_node* node, const St_node* first, const IType* target,
                          unsigned char* out, long long capacity, int depth);
    bool eval_vector_call(const St_node* node, const St_node* first, const IType* target,
                          unsigned char* out, long long capacity, int depth);
    bool eval_struct_call(const St_node* first, const IType* target, unsigned char* out,
                          long long capacity, int depth);
    bool eval_binary(const St_node* node, const IType* target, unsigned char* out,
                     long long capacity, int depth);
    // Evaluates an operand for its own type into a new temporary.
    bool eval_own(const St_node* node, const IType* type, Temporary& value, int depth)
    {
        // The temporary must have been built for the same `type`. If the evaluation fails half
        // way, the temporary then still knows how to free whatever was already attached.
        return eval(node, type, value.data(), value.size(), depth);
    }

    template <class V>
    bool numeric(const St_node* node, const Operand<V>& a, const Operand<V>& b,
                 unsigned char* out, long long capacity);

    const Mod_syntax_tree& m_module;
    const Compilation_unit* m_unit;
    const Constant_name_table& m_names;
    // Set by the first refusal, so that the many levels above or beside it add no further lines.
    bool m_reported;
};

// Returns true in every case, meaning "refused", so that deep and too_large can pass it on.
// Callers that need a failure result write refuse(...) && false. The flag is set even when there
// is no log.
bool Evaluator::refuse(const St_node* node, const char* why)
{
    if (!m_reported && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SYNT, LOG::ILogger::COMP, 1,
                              "%s:%d: constant expression not evaluated: %s",
                              node && node->get_file() ? node->get_file() : "<unknown>",
                              node ? node->get_line() : -1, why);
    m_reported = true;
    return true;
}

// A node with a non-negative user value names its type by an index into the unit's type list, and
// that takes precedence. Without one, only literals and constructor calls reveal a type by their
// own form. Other nodes give null, which the callers turn into "not constant".
const IType* Evaluator::type_of(const St_node* node) const
{
    if (!node)
        return nullptr;
    if (node->get_user_value() >= 0) {
        // The index means nothing without the unit's list, and no guess is made from the node
        // kind.
        if (!m_unit)
            return nullptr;
        return VSDK::skip_type_alias(
            m_unit->get_instance_type_list().get(node->get_user_value()));
    }
    const char* name = nullptr;
    switch (node->get_node_type()) {
    case T::CONSTRUCTOR_CALL: {
        // The name is looked up among the builtin types of the module.
        const St_node* type_node = node->get_child(T::SIMPLE_TYPE);
        return type_node ? VSDK::skip_type_alias(m_module.lookup_builtin_type(text_of(type_node).c_str()))
                         : nullptr;
    }
    case T::INT_LITERAL_DEC:
    case T::INT_LITERAL_OCT:
    case T::INT_LITERAL_HEX: name = type_name_int; break;
    case T::SCALAR_LITERAL: name = type_name_scalar; break;
    case T::HALF_LITERAL: name = type_name_half; break;
    case T::DOUBLE_LITERAL: name = type_name_double; break;
    case T::BOOL_LITERAL: name = type_name_bool; break;
    case T::STRING_LITERAL: name = type_name_string; break;
    default: return nullptr;
    }
    return m_module.lookup_builtin_type(name);
}

// Dispatches on the node kind; the helpers come back here for their operands with depth + 1. On
// false, `out` may already hold part of the result, including texts and array blocks. Its owner
// frees them by the target's layout, so `out` should start as zeros.
bool Evaluator::eval(const St_node* node, const IType* target, unsigned char* out,
                     long long capacity, int depth)
{
    // Peeled before anything else, because the helpers ask the target directly whether it is a
    // vector, an array or a struct.
    target = VSDK::skip_type_alias(target);
    if (!node || !target || !out || deep(node, depth))
        return false;
    // Nothing lands beyond the target's own bytes, even where the block goes on (a field
    // inside a struct): a result larger than its target is refused.
    if (capacity > size_of(target))
        capacity = size_of(target);
    // Numbers never land where the caller will free a text or an array block.
    const bool numbers_only = !has_dynamic_members(target);
    switch (node->get_node_type()) {
    case T::INT_LITERAL_DEC:
    case T::INT_LITERAL_OCT:
    case T::INT_LITERAL_HEX:
    case T::SCALAR_LITERAL:
    case T::HALF_LITERAL:
    case T::DOUBLE_LITERAL:
    case T::BOOL_LITERAL:
        return numbers_only && eval_literal(node, target, out, capacity);
    // Needs no numbers_only test, since the literal's own branch insists on a string-valued
    // target.
    case T::STRING_LITERAL: return eval_literal(node, target, out, capacity);
    case T::ENUM_MEMBER_REFERENCE:
        return numbers_only && eval_enum_member(node, target, out, capacity);
    case T::VARIABLE_ID: return eval_variable(node, target, out, capacity);
    case T::ARRAY_LITERAL: return eval_array_literal(node, target, out, capacity, depth);
    // The target is not passed on: the operand's own type decides what is written, and the
    // capacity clipped above is the only bound.
    case T::UNARY_EXPRESSION: return numbers_only && eval_unary(node, out, capacity, depth);
    case T::SELECTION_EXPRESSION: return eval_selection(node, target, out, capacity, depth);
    case T::INDEX_EXPRESSION: return eval_index(node, target, out, capacity, depth);
    // Calls may build structs that hold texts, so the ownership checks are left to the single call
    // helpers.
    case T::FUNCTION_CALL:
    case T::CONSTRUCTOR_CALL: return eval_call(node, target, out, capacity, depth);
    case T::OR_EXPRESSION:
    case T::AND_EXPRESSION:
    case T::EQUALITY_EXPRESSION:
    case T::RELATIONAL_EXPRESSION:
    case T::ADDITIVE_EXPRESSION:
    case T::MULTIPLICATIVE_EXPRESSION: return eval_binary(node, target, out, capacity, depth);
    default: return false;
    }
}

// Stores the literal in its own kind and converts nothing to the target's kind; conversions happen
// in the constructor calls. The capacity is tested before each write.
bool Evaluator::eval_literal(const St_node* node, const IType* target, unsigned char* out,
                             long long capacity)
{
    switch (node->get_node_type()) {
    case T::INT_LITERAL_DEC:
    case T::INT_LITERAL_OCT:
    case T::INT_LITERAL_HEX: {
        const std::int32_t value = node->parse_to_int();
        if (capacity < 4)
            return false;
        std::memcpy(out, &value, sizeof value);
        return true;
    }
    case T::SCALAR_LITERAL:
    case T::HALF_LITERAL: {
        // Half literals share this branch because halves are stored as floats.
        const float value = node->parse_to_float();
        if (capacity < 4)
            return false;
        std::memcpy(out, &value, sizeof value);
        return true;
    }
    case T::DOUBLE_LITERAL: {
        const double value = node->parse_to_double();
        if (capacity < 8)
            return false;
        std::memcpy(out, &value, sizeof value);
        return true;
    }
    case T::BOOL_LITERAL:
        if (capacity < 1)
            return false;
        out[0] = node->parse_to_bool() ? 1 : 0;
        return true;
    default: {
        // Of the kinds that eval sends here, only string literals are left. The test stands before
        // the duplication, so a refused literal allocates nothing.
        if (capacity < 8 || !target->is_string_valued())
            return false;
        // The duplicate belongs to whoever owns `out`, and free_dynamic_members releases it later.
        char* text = STRING::dup(text_of(node).c_str());
        std::memcpy(out, &text, sizeof text);
        return true;
    }
    }
}

bool Evaluator::eval_enum_member(const St_node* node, const IType* target, unsigned char* out,
                                 long long capacity)
{
    const VSDK::IType_enum* enumeration = target->as_enum();
    if (!enumeration || capacity < 4)
        return false;
    const std::string text = text_of(node);
    const char* member = text.c_str();
    // Drops the qualifier in front of the member name, so that "mode::clamp" is looked up as
    // "clamp". Plain names are taken as they are.
    if (const char* separator = std::strstr(member, "::"))
        member = separator + 2;
    for (int i = 0; i < enumeration->get_value_count(); ++i) {
        const char* name = nullptr;
        int value = 0;
        enumeration->get_value(i, &name, &value);
        if (name && std::strcmp(name, member) == 0) {
            // Enum values are stored as 32-bit ints, which is why 4 bytes of capacity were
            // required above.
            const std::int32_t stored = value;
            std::memcpy(out, &stored, sizeof stored);
            return true;
        }
    }
    return false;
}

bool Evaluator::eval_variable(const St_node* node, const IType* target, unsigned char* out,
                              long long capacity)
{
    // The table maps a name to its type and a pointer to its value. An unknown name, or one
    // without a value, is not constant.
    auto found = m_names.find(text_of(node));
    if (found == m_names.end() || !found->second.second)
        return false;
    // Only as many bytes as the named value has can be read from it, and texts or array
    // storage only from a value that holds them where the target has them.
    const IType* named = found->second.first;
    const long long bytes = size_of(target);
    // The named value may be larger than the target but not smaller. With 16 bytes named and 12
    // wanted, the first 12 are copied; the other way round the copy would read past the named
    // value.
    if (!named || size_of(named) < bytes || bytes > capacity)
        return false;
    if (has_dynamic_members(target) && !named->equals(target))
        return false;
    std::memcpy(out, found->second.second, static_cast<size_t>(bytes));
    // The copied pointers still belong to the table's value. Duplicating them gives the result its
    // own texts and blocks, so freeing the result leaves the named constant intact.
    copy_dynamic_members(target, reinterpret_cast<char*>(out));
    return true;
}

bool Evaluator::eval_array_literal(const St_node* node, const IType* target, unsigned char* out,
                                   long long capacity, int depth)
{
    const VSDK::IType_array* array = target->as_array();
    if (!array)
        return false;
    const IType* element = array->get_element_type();
    const long long step = size_of(element);
    unsigned char* elements = out;
    long long count = 0;
    if (array->is_sized()) {
        count = array->get_size();
        // The size comes from the type and the elements lie directly in `out`. With fewer literals
        // than elements, the rest keep what `out` held; literals beyond the size are not
        // evaluated.
        if (too_large(node, count * step) || count * step > capacity)
            return false;
    } else {
        count = node->get_child_count();
        // The 16 bytes are the array's count and pointer, not its elements. Those go into a block
        // of their own, so that their total is held against the size limit separately.
        if (capacity < 16 || too_large(node, count * step))
            return false;
        // Attached before the elements are evaluated: a failure leaves it to the caller.
        elements = count > 0 ? reinterpret_cast<unsigned char*>(
                                   new char[static_cast<size_t>(count * step)]())
                             : nullptr;
        // Count and block are stored together, and the block starts as zeros. If element 3 of 5
        // fails, the owner can still walk all five: the finished ones release their members and
        // the others hold null pointers.
        const std::int32_t stored = static_cast<std::int32_t>(count);
        std::memcpy(out, &stored, sizeof stored);
        std::memcpy(out + 8, &elements, sizeof elements);
    }
    long long k = 0;
    // Each element is given exactly `step` bytes, so one that is larger than its slot is refused
    // and cannot spill into its neighbour.
    for (const St_node* child = node->get_first_child(); child && k < count;
         child = child->get_sibling(), ++k)
        if (!eval(child, element, elements + k * step, step, depth + 1))
            return false;
    return true;
}

// Evaluates the operand straight into `out` and then negates it there, component by component, so
// no temporary is needed. This works because operand and result have the same type.
bool Evaluator::eval_unary(const St_node* node, unsigned char* out, long long capacity, int depth)
{
    const St_node* operand = node->get_first_child();
    const IType* type = type_of(operand);
    if (!type || !is_operator(node, "-"))
        return false;
    const Code code = code_of(type);
    const long long count = component_count(type);
    // Bools, strings and types without elements are not negated.
    if (code != IType_atomic::CODE_INT && code != IType_atomic::CODE_HALF &&
        code != IType_atomic::CODE_FLOAT && code != IType_atomic::CODE_DOUBLE)
        return false;
    // Checks the size the type reports as well as the packed size of its components, since the
    // loop below steps through them without gaps.
    if (size_of(type) > capacity || count * element_size(code) > capacity)
        return false;
    if (!eval(operand, type, out, capacity, depth + 1))
        return false;
    for (long long i = 0; i < count; ++i) {
        unsigned char* at = out + i * element_size(code);
        if (code == IType_atomic::CODE_INT) {
            // The most negative int negates to itself, as two's complement does.
            std::uint32_t bits;
            std::memcpy(&bits, at, sizeof bits);
            // Unsigned subtraction wraps, where negating a signed int may overflow, which is
            // undefined. For 5 the result is 0xFFFFFFFB, which reads back as -5.
            bits = 0u - bits;
            std::memcpy(at, &bits, sizeof bits);
        } else if (code == IType_atomic::CODE_DOUBLE) {
            double v;
            std::memcpy(&v, at, sizeof v);
            v = -v;
            std::memcpy(at, &v, sizeof v);
        } else {
            float v;
            std::memcpy(&v, at, sizeof v);
            // Halves are negated as floats. Negating the value, as opposed to subtracting it from
            // zero, also turns 0.0 into -0.0.
            v = -v;
            std::memcpy(at, &v, sizeof v);
        }
    }
    return true;
}

// Covers three kinds of objects: a field of a struct, a selection of vector components, and the
// count of a sized array. The object's own type picks the case, not the target.
bool Evaluator::eval_selection(const St_node* node, const IType* target, unsigned char* out,
                               long long capacity, int depth)
{
    const St_node* object = node->get_first_child();
    const St_node* selector = object ? object->get_sibling() : nullptr;
    const IType* type = type_of(object);
    if (!type || !selector || selector->get_node_type() != T::MEMBER_VARIABLE_ID)
        return false;
    const std::string selected = text_of(selector);
    const char* name = selected.c_str();
    if (const VSDK::IType_struct* structure = type->as_struct()) {
        const int index = structure->find_field(name);
        if (index < 0)
            return false;
        IType* field = nullptr;
        int offset = 0;
        structure->get_field(index, &field, nullptr, &offset);
        // The field's size bounds the copy. All tests on types and sizes come before the temporary
        // is built, so a mismatch costs no allocation and no evaluation.
        const long long bytes = size_of(field);
        if (!field || bytes > capacity || !owned_alike(field, target) ||
            too_large(node, size_of(type)))
            return false;
        // The whole struct is evaluated even though one field is wanted, because its constructor
        // may fill any of them.
        Temporary value(type, size_of(type));
        if (!eval_own(object, type, value, depth + 1) || offset + bytes > value.size())
            return false;
        std::memcpy(out, value.data() + offset, static_cast<size_t>(bytes));
        // The temporary frees its own members when it goes out of scope, so the selected field
        // needs duplicates before that happens.
        copy_dynamic_members(field, reinterpret_cast<char*>(out));
        return true;
    }
    // Vector components and array counts are numbers, which must not land where the target's owner
    // expects pointers.
    if (has_dynamic_members(target))
        return false;
    if (const VSDK::IType_vector* vector = type->as_vector()) {
        const long long step = element_size(vector->get_element_type()->get_code());
        // The length of the selector is the number of result components: "xyz" on a float vector
        // needs 3 * 4 = 12 bytes.
        const long long length = static_cast<long long>(std::strlen(name));
        // As many elements as the selector has letters, each inside the target's block.
        if (step == 0 || length * step > capacity)
            return false;
        Temporary value(type, size_of(type));
        if (!eval_own(object, type, value, depth + 1))
            return false;
        for (long long k = 0; k < length; ++k) {
            int element = 0;
            // Coordinate and color letters mean the same positions, with x and r taking the
            // default. On the vector (1, 2, 3) the selector "zx" gives (3, 1), and letters may
            // repeat.
            switch (name[k]) {
            case 'y': case 'g': element = 1; break;
            case 'z': case 'b': element = 2; break;
            case 'w': case 'a': element = 3; break;
            default: element = 0; break;
            }
            // Keeps the read inside the vector: w on a vector of three components is refused.
            if (element >= vector->get_size())
                return false;
            std::memcpy(out + k * step, value.data() + element * step, static_cast<size_t>(step));
        }
        return true;
    }
    if (const VSDK::IType_array* array = type->as_array()) {
        // The count follows from the type, so the array itself is never evaluated. An unsized
        // array is refused because its length is part of its value.
        if (std::strcmp(name, "count") != 0 || !target->is_integer() || !array->is_sized() ||
            capacity < 4)
            return false;
        const std::int32_t count = array->get_size();
        std::memcpy(out, &count, sizeof count);
        return true;
    }
    return false;
}

bool Evaluator::eval_index(const St_node* node, const IType* target, unsigned char* out,
                           long long capacity, int depth)
{
    const St_node* object = node->get_first_child();
    const St_node* index_node = object ? object->get_sibling() : nullptr;
    const IType* type = type_of(object);
    const IType* index_type = type_of(index_node);
    // The index has to be a single int, as four bytes of it are read back further down.
    if (!type || !index_type || !index_type->is_atomic() || !index_type->is_integer())
        return false;
    long long step = 0;
    long long count = 0;
    const IType* element = nullptr;
    if (const VSDK::IType_array* array = type->as_array()) {
        if (!array->is_sized())
            return false;
        element = array->get_element_type();
        step = size_of(element);
        count = array->get_size();
    } else if (const VSDK::IType_vector* vector = type->as_vector()) {
        step = element_size(vector->get_element_type()->get_code());
        count = vector->get_size();
    } else if (const VSDK::IType_matrix* matrix = type->as_matrix()) {
        // Indexing a matrix gives a whole row. With 3 rows and 4 columns of floats, step is 16
        // bytes and count is 3.
        step = element_size(matrix->get_element_type()->get_code()) * matrix->get_columns();
        count = matrix->get_rows();
    } else {
        return false;
    }
    // The target must be exactly as large as one element. Array elements may hold texts if the
    // target holds them in the same places; components and rows are numbers, so there the target
    // may hold none.
    if (size_of(target) != step || step > capacity || too_large(node, size_of(type)) ||
        (element ? !owned_alike(element, target) : has_dynamic_members(target)))
        return false;
    Temporary value(type, size_of(type));
    // An int owns nothing, so a bare block is enough and no members need freeing.
    Block index(8);
    if (!eval_own(object, type, value, depth + 1) ||
        !eval(index_node, index_type, index.data(), index.size(), depth + 1))
        return false;
    std::int32_t at = 0;
    std::memcpy(&at, index.data(), sizeof at);
    // Negative indices and those at or past the count are refused. The last test also holds the
    // end of the element against the real size of the block, in case the type reports fewer bytes
    // than count * step.
    if (at < 0 || at >= count || (at + 1) * step > value.size())
        return false;
    std::memcpy(out, value.data() + at * step, static_cast<size_t>(step));
    // Only array elements can carry members; `element` is null for vectors and matrices.
    if (element)
        copy_dynamic_members(element, reinterpret_cast<char*>(out));
    return true;
}

// The target type, not the name of the called function, decides how the arguments are combined.
bool Evaluator::eval_call(const St_node* node, const IType* target, unsigned char* out,
                          long long capacity, int depth)
{
    // A missing argument node and an argument node without children are kept apart:
    // eval_atomic_call gets the node itself and gives the zero value only when there is none.
    const St_node* arguments = node->get_child(T::CALL_ARGUMENTS);
    const St_node* first = arguments ? arguments->get_first_child() : nullptr;
    if (target->is_atomic())
        return eval_atomic_call(arguments, first, target, out, capacity, depth);
    if (target->as_vector() || target->as_matrix())
        return eval_vector_call(node, first, target, out, capacity, depth);
    if (const VSDK::IType_struct* structure = target->as_struct()) {
        const int kind = structure->get_builtin_kind();
        if ((kind != 0 && kind != 1) || !first)
            return false;
        return eval_struct_call(first, target, out, capacity, depth);
    }
    if (target->as_enum()) {
        const IType* type = type_of(first);
        if (!type || size_of(type) > capacity || !owned_alike(type, target))
            return false;
        // The argument is evaluated as its own type and its bytes are kept as they are, without
        // conversion. The ownership test keeps texts and arrays from ending up in an enum value.
        return eval(first, type, out, capacity, depth + 1);
    }
    return false;
}

// Builds an atomic value from one argument, converting between numbers and from numbers to text.
// The node passed in is the argument list, not the call.
bool Evaluator::eval_atomic_call(const St_node* arguments, const St_node* first,
                                 const IType* target, unsigned char* out, long long capacity,
                                 int depth)
{
    if (!arguments) {
        const long long bytes = size_of(target);
        if (bytes > capacity)
            return false;
        // Zero bytes are the default of every atomic type: false, 0, 0.0, or a null text pointer.
        std::memset(out, 0, static_cast<size_t>(bytes));
        return true;
    }
    if (!first)
        return true;
    const IType* type = type_of(first);
    if (!type)
        return false;
    // With equal types the argument goes directly into `out`, so a text is not allocated twice.
    if (type->equals(target))
        return eval(first, target, out, capacity, depth + 1);
    if (!type->is_atomic())
        return false;
    const Code from = code_of(type);
    const Code to = code_of(target);
    // A bool is only built from a bool, and equal types have returned already.
    if (to == IType_atomic::CODE_BOOL)
        return false;
    // Never smaller than 8 bytes, which is enough for the widest number and for a text pointer.
    Temporary value(type, size_of(type) > 8 ? size_of(type) : 8);
    if (to == IType_atomic::CODE_STRING) {
        if (capacity < 8)
            return false;
        if (from == IType_atomic::CODE_STRING)
            return eval(first, type, out, capacity, depth + 1);
        if (!is_numeric(from) || !eval_own(first, type, value, depth + 1))
            return false;
        std::string text;
        const double number = read_number(from, value.data());
        // The source kind picks the notation: a bool gives "true" or "false" and the int 7 gives
        // "7". Floats and halves are turned back into float first, so that they are printed as
        // floats and not with the digits of their double form.
        switch (from) {
        case IType_atomic::CODE_BOOL: text = number != 0.0 ? "true" : "false"; break;
        case IType_atomic::CODE_INT: text = STRING::itos(static_cast<int>(number)); break;
        case IType_atomic::CODE_DOUBLE: text = STRING::dtos(number); break;
        default: text = STRING::ftos(static_cast<float>(number)); break;
        }
        char* copy = STRING::dup(text.c_str());
        std::memcpy(out, &copy, sizeof copy);
        return true;
    }
    if (!is_numeric(from) || !is_numeric(to) || element_size(to) > capacity ||
        !eval_own(first, type, value, depth + 1))
        return false;
    // Tested ahead of the conversion, which would also fail but without a log line. Converting 3e9
    // to an int ends here.
    if (to == IType_atomic::CODE_INT && !fits_int(read_number(from, value.data())))
        return refuse(first, "value out of the int range") && false;
    return copy_element_conversion(from, value.data(), to, out);
}

// Builds vectors and matrices in three ways, tried in this order: one scalar spread over all
// components, a larger matrix cut down to a smaller one, or a list of scalars and vectors laid end
// to end.
bool Evaluator::eval_vector_call(const St_node* node, const St_node* first, const IType* target,
                                 unsigned char* out, long long capacity, int depth)
{
    const IType* first_type = type_of(first);
    if (!first_type)
        return false;
    const Code to = code_of(target);
    const long long step = element_size(to);
    const long long components = component_count(target);
    // All later writes stay below components * step, so this one test covers the three ways below.
    if (!is_numeric(to) || components * step > capacity)
        return false;
    // A lone scalar fills every component: 2 becomes (2, 2, 2). The case has to come before the
    // list loop, which would write just the first component.
    if (first_type->is_atomic() && !first->get_sibling()) {
        Temporary value(first_type, size_of(first_type) > 8 ? size_of(first_type) : 8);
        const Code from = code_of(first_type);
        if (!is_numeric(from) || !eval_own(first, first_type, value, depth + 1))
            return false;
        for (long long i = 0; i < components; ++i)
            if (!copy_element_conversion(from, value.data(), to, out + i * step))
                return refuse(first, "value out of the int range") && false;
        return true;
    }
    if (const VSDK::IType_matrix* source = first_type->as_matrix()) {
        const VSDK::IType_matrix* matrix = target->as_matrix();
        if (!matrix || matrix->get_rows() > source->get_rows() ||
            matrix->get_columns() > source->get_columns())
            return false;
        Temporary value(first_type, size_of(first_type));
        const Code from = code_of(first_type);
        if (!eval_own(first, first_type, value, depth + 1))
            return false;
        // Copies the upper left part, and the two column counts differ in the index. Cutting 4x4
        // to 3x3, row 1 column 0 is read from element 4 and written to element 3.
        const long long from_step = element_size(from);
        for (int r = 0; r < matrix->get_rows(); ++r)
            for (int c = 0; c < matrix->get_columns(); ++c)
                if (!copy_element_conversion(
                        from, value.data() + (r * source->get_columns() + c) * from_step, to,
                        out + (r * matrix->get_columns() + c) * step))
                    return false;
        return true;
    }
    // Counts result components across all arguments. A vector of two followed by two scalars moves
    // it from 0 to 2, 3 and 4.
    long long written = 0;
    for (const St_node* argument = first; argument; argument = argument->get_sibling()) {
        const IType* type = type_of(argument);
        if (!type || !(type->is_atomic() || type->as_vector()))
            return false;
        const Code from = code_of(type);
        const long long count = component_count(type);
        // Refuses an argument that would run past the last component before any of it is written.
        if (!is_numeric(from) || written + count > components)
            return false;
        Temporary value(type, size_of(type) > 8 ? size_of(type) : 8);
        if (!eval_own(argument, type, value, depth + 1))
            return false;
        const long long from_step = element_size(from);
        for (long long i = 0; i < count; ++i, ++written)
            if (!copy_element_conversion(from, value.data() + i * from_step, to,
                                         out + written * step))
                return false;
    }
    (void)node;
    return true;
}

// Matches arguments to fields by position and evaluates each one directly at its field's offset.
// If a later field fails, the texts of the earlier ones are already in `out` and are freed by its
// owner.
bool Evaluator::eval_struct_call(const St_node* first, const IType* target, unsigned char* out,
                                 long long capacity, int depth)
{
    const VSDK::IType_struct* structure = target->as_struct();
    const St_node* argument = first;
    // Moving on to the sibling in the loop header is possible because the body returns as soon as
    // `argument` is null.
    for (int i = 0; i < structure->get_field_count(); ++i, argument = argument->get_sibling()) {
        if (!argument)
            return false;
        IType* field = nullptr;
        int offset = 0;
        structure->get_field(i, &field, nullptr, &offset);
        const IType* type = type_of(argument);
        if (!type || !field)
            return false;
        // No conversion takes place here: the types must be equal, except that a plain string may
        // fill any string-valued field.
        if (!type->equals(field) && !(field->is_string_valued() && type->is_string()))
            return false;
        if (!owned_alike(type, field))
            return false;
        // The argument sees only the room from its offset to the end of the struct, and eval
        // narrows that further to the argument's own size.
        if (offset + size_of(type) > capacity ||
            !eval(argument, type, out + offset, capacity - offset, depth + 1))
            return false;
    }
    return true;
}

// The numeric operators for one element kind V: int, float (half too) or double.
template <class V>
bool Evaluator::numeric(const St_node* node, const Operand<V>& a, const Operand<V>& b,
                        unsigned char* out, long long capacity)
{
    const T::Node_type kind = node->get_node_type();
    const VSDK::IType_matrix* ma = a.type()->as_matrix();
    const VSDK::IType_matrix* mb = b.type()->as_matrix();
    // Results are packed without gaps, each sizeof(V) bytes wide. Callers test the capacity for
    // all of them beforehand.
    auto write = [&](long long i, V v) {
        std::memcpy(out + i * static_cast<long long>(sizeof(V)), &v, sizeof v);
    };
    // Signed overflow is undefined, so ints are multiplied as unsigned and wrap: 65536 * 65536
    // gives 0. Floats and doubles use their plain operator.
    auto product = [](V x, V y) -> V {
        if constexpr (std::is_same<V, int>::value)
            return static_cast<V>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y));
        return x * y;
    };
    // Wraps in the same way: the largest int plus 1 gives the smallest.
    auto sum = [](V x, V y) -> V {
        if constexpr (std::is_same<V, int>::value)
            return static_cast<V>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
        return x + y;
    };
    auto difference = [](V x, V y) -> V {
        if constexpr (std::is_same<V, int>::value)
            return static_cast<V>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
        return x - y;
    };
    // Products that involve a matrix are not taken element by element, so they are handled ahead
    // of the general code, and "/" and "%" with a matrix are refused.
    if (kind == T::MULTIPLICATIVE_EXPRESSION && (ma || mb)) {
        if (!is_operator(node, "*"))
            return false;
        int rows = 0, columns = 0, inner = 0;
        // A vector on the left counts as one row and a vector on the right as one column. A matrix
        // of 2 rows and 3 columns times a vector of three gives rows 2, inner 3, columns 1, and so
        // two components.
        if (!ma && a.type()->as_vector() && a.count() == mb->get_rows()) {
            rows = 1, inner = mb->get_rows(), columns = mb->get_columns();
        } else if (ma && !mb && b.type()->as_vector() && b.count() == ma->get_columns()) {
            rows = ma->get_rows(), inner = ma->get_columns(), columns = 1;
        } else if (ma && mb && ma->get_columns() == mb->get_rows()) {
            rows = ma->get_rows(), inner = ma->get_columns(), columns = mb->get_columns();
        } else {
            return false;
        }
        if (static_cast<long long>(rows) * columns * static_cast<long long>(sizeof(V)) > capacity)
            return false;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                V total = V();
                for (int m = 0; m < inner; ++m) {
                    V x, y;
                    // Both operands are stored row by row. With inner 3, the cell in row 1 and
                    // column 0 adds up elements 3, 4 and 5 of the left operand, each times an
                    // element from column 0 of the right one.
                    if (!a.get(i * inner + m, &x) || !b.get(m * columns + j, &y))
                        return false;
                    total = sum(total, product(x, y));
                }
                write(static_cast<long long>(i) * columns + j, total);
            }
        return true;
    }
    // A scalar operand has count 1, so the larger count is the number of result components; the
    // scalar is then read again for each of them.
    const int n = a.count() > b.count() ? a.count() : b.count();
    if (!(a.is_scalar() || b.is_scalar() || a.count() == b.count()))
        return false;
    // Hands every pair of elements to `fold` in order; false as soon as an element does not
    // convert or `fold` refuses.
    auto each_pair = [&](auto fold) {
        for (int i = 0; i < n; ++i) {
            V x, y;
            // Stops at the first failure. Components handled before that have been written
            // already, so `out` is only meaningful when the result is true.
            if (!a.get(i, &x) || !b.get(i, &y) || !fold(i, x, y))
                return false;
        }
        return true;
    };
    if (kind == T::EQUALITY_EXPRESSION) {
        const bool equal_test = is_operator(node, "==");
        const bool unequal_test = is_operator(node, "!=");
        // Two matrices compare to one bool, while vectors further down give one bool per
        // component. A matrix compares only with a matrix of the same shape.
        if (ma || mb) {
            if (!ma || !mb || ma->get_rows() != mb->get_rows() ||
                ma->get_columns() != mb->get_columns() || capacity < 1)
                return false;
            bool all = true;
            // The fold keeps returning true so that each_pair fails only for an element that does
            // not convert. "Not equal" and "not readable" thus stay apart.
            const bool read = each_pair([&](int, V x, V y) {
                all = all && x == y;
                return true;
            });
            if (!read)
                return false;
            if (equal_test || unequal_test)
                out[0] = (equal_test ? all : !all) ? 1 : 0;
            return true;
        }
        // Comparisons write one byte per component, so n is itself the number of bytes needed.
        if (n > capacity)
            return false;
        return each_pair([&](int i, V x, V y) {
            if (equal_test)
                out[i] = x == y ? 1 : 0;
            else if (unequal_test)
                out[i] = x != y ? 1 : 0;
            return true;
        });
    }
    if (kind == T::RELATIONAL_EXPRESSION) {
        const std::string op = text_of(node);
        if ((op != "<" && op != "<=" && op != ">" && op != ">=") || n > capacity)
            return false;
        // Compares component by component; a NaN on either side gives false for all four
        // operators.
        return each_pair([&](int i, V x, V y) {
            const bool r = op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
            out[i] = r ? 1 : 0;
            return true;
        });
    }
    // From here on the results are of kind V and take sizeof(V) bytes each, unlike the one-byte
    // results of the comparisons above.
    if (static_cast<long long>(n) * static_cast<long long>(sizeof(V)) > capacity)
        return false;
    if (kind == T::ADDITIVE_EXPRESSION) {
        const bool plus = is_operator(node, "+");
        if (!plus && !is_operator(node, "-"))
            return false;
        return each_pair([&](int i, V x, V y) {
            write(i, plus ? sum(x, y) : difference(x, y));
            return true;
        });
    }
    if (kind != T::MULTIPLICATIVE_EXPRESSION)
        return false;
    const std::string op = text_of(node);
    if (op != "*" && op != "/" && op != "%")
        return false;
    return each_pair([&](int i, V x, V y) {
        if (op == "*") {
            write(i, product(x, y));
        } else if (op == "/") {
            // Division by zero is refused for floats and doubles too, so 1.0 / 0.0 does not become
            // an infinity.
            if (y == V())
                return false;
            // The most negative int divided by -1 has no int result.
            if (std::is_same<V, int>::value && static_cast<double>(x) == INT_MIN &&
                static_cast<double>(y) == -1.0)
                return false;
            write(i, x / y);
        } else {
            // The remainder is taken on ints for every kind: 7.9 % 3.2 truncates to 7 % 3 and
            // gives 1. Operands that do not fit an int are refused before the casts.
            const double dx = static_cast<double>(x);
            const double dy = static_cast<double>(y);
            if (!fits_int(dx) || !fits_int(dy))
                return refuse(node, "value out of the int range") && false;
            const int ix = static_cast<int>(dx);
            const int iy = static_cast<int>(dy);
            if (iy == 0)
                return false;
            // The smallest int % -1 is undefined although every remainder by -1 is 0, so that
            // result is written without dividing.
            write(i, static_cast<V>(iy == -1 ? 0 : ix % iy));
        }
        return true;
    });
}

// Evaluates both operands fully, each as its own type, and lets the left one's element kind choose
// the arithmetic. The logical operators do not stop early: a right operand that is not constant
// makes the whole expression not constant.
bool Evaluator::eval_binary(const St_node* node, const IType* target, unsigned char* out,
                            long long capacity, int depth)
{
    const St_node* left = node->get_first_child();
    const St_node* right = left ? left->get_sibling() : nullptr;
    const IType* left_type = type_of(left);
    const IType* right_type = type_of(right);
    if (!left_type || !right_type)
        return false;
    // Both sizes are refused before either temporary is allocated.
    if (too_large(node, size_of(left_type)) || too_large(node, size_of(right_type)))
        return false;
    // The temporaries own the operands' texts and release them on every return below, so results
    // must not keep pointers into them.
    Temporary a(left_type, size_of(left_type) > 8 ? size_of(left_type) : 8);
    Temporary b(right_type, size_of(right_type) > 8 ? size_of(right_type) : 8);
    if (!eval_own(left, left_type, a, depth + 1) || !eval_own(right, right_type, b, depth + 1))
        return false;
    const T::Node_type kind = node->get_node_type();
    const Code code = code_of(left_type);
    const Code right_code = code_of(right_type);
    // Only joining strings yields something to free; any other result is a number and must not
    // land on the target's pointers.
    if (code != IType_atomic::CODE_STRING && has_dynamic_members(target))
        return false;
    // Numbers are read as the left operand's kind V, whatever kind the right one has.
    auto fold = [&](auto kind_of_v) {
        // The argument's value is ignored and only its type counts: fold(int()) selects int
        // arithmetic. An int 1 plus a float 2.7 then reads the right side as 2 and gives 3.
        typedef decltype(kind_of_v) V;
        return is_numeric(right_code) &&
               numeric<V>(node, Operand<V>(left_type, a.data()), Operand<V>(right_type, b.data()),
                          out, capacity);
    };
    switch (code) {
    case IType_atomic::CODE_BOOL: {
        // Bool operands are read as bools, whatever kind the right one has.
        const int na = component_count(left_type);
        const int nb = component_count(right_type);
        // Sizes must match unless one side is a scalar, which is then used for every component.
        if (!is_numeric(right_code) || !(na == 1 || nb == 1 || na == nb))
            return false;
        const int n = na > nb ? na : nb;
        if (n > capacity)
            return false;
        const bool equal_test = is_operator(node, "==");
        // Rejects other operator texts up front, so that equal_test being false means "!=" in the
        // loop.
        if (kind == T::EQUALITY_EXPRESSION && !equal_test && !is_operator(node, "!="))
            return false;
        for (int i = 0; i < n; ++i) {
            // Bools take one byte each, so the component number is also the byte offset. The right
            // side may be of another kind and is stepped by its own element size.
            const bool x = read_number(code, a.data() + (na == 1 ? 0 : i)) != 0.0;
            const bool y = read_number(right_code,
                                       b.data() + (nb == 1 ? 0 : i) * element_size(right_code)) !=
                           0.0;
            bool r = false;
            if (kind == T::AND_EXPRESSION)
                r = x && y;
            else if (kind == T::OR_EXPRESSION)
                r = x || y;
            else if (kind == T::EQUALITY_EXPRESSION)
                r = equal_test ? x == y : x != y;
            else
                return false;
            out[i] = r ? 1 : 0;
        }
        return true;
    }
    case IType_atomic::CODE_STRING: {
        // Joining is the only operation on strings, and both sides and the target must be strings.
        if (kind != T::ADDITIVE_EXPRESSION || !is_operator(node, "+") ||
            right_code != IType_atomic::CODE_STRING || capacity < 8 ||
            !target->is_string_valued())
            return false;
        // These pointers are borrowed from the temporaries and stay valid until the method
        // returns, which is after the join.
        const char* x = nullptr;
        const char* y = nullptr;
        std::memcpy(&x, a.data(), sizeof x);
        std::memcpy(&y, b.data(), sizeof y);
        // A null text is read as an empty one, and an empty result is stored as null again,
        // without an allocation.
        const std::string joined = std::string(x ? x : "") + (y ? y : "");
        char* text = joined.empty() ? nullptr : STRING::dup(joined.c_str());
        std::memcpy(out, &text, sizeof text);
        return true;
    }
    case IType_atomic::CODE_INT: return fold(int());
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: return fold(float());
    case IType_atomic::CODE_DOUBLE: return fold(double());
    default: break;
    }
    // Two rays compare by their six floats.
    const VSDK::IType_struct* ray_a = left_type->as_struct();
    const VSDK::IType_struct* ray_b = right_type->as_struct();
    // The 24 bytes are six floats of 4 bytes each, and both blocks must hold them before the loop
    // reads them.
    if (!ray_a || !ray_b || !ray_a->is_ray() || !ray_b->is_ray() || !target->is_boolean() ||
        kind != T::EQUALITY_EXPRESSION || capacity < 1 || a.size() < 24 || b.size() < 24)
        return false;
    const bool equal_test = is_operator(node, "==");
    if (!equal_test && !is_operator(node, "!="))
        return false;
    bool all = true;
    for (int i = 0; i < 6; ++i) {
        float x, y;
        std::memcpy(&x, a.data() + i * 4, sizeof x);
        std::memcpy(&y, b.data() + i * 4, sizeof y);
        // Compares values and not bytes, so 0.0 equals -0.0 and a NaN makes the rays unequal.
        all = all && x == y;
    }
    out[0] = (equal_test ? all : !all) ? 1 : 0;
    return true;
}

} // namespace

// The capacity is taken from the type, so `out` must really have that many bytes. After a failure
// `out` may hold allocated members, which the caller frees by the type.
bool Mod_syntax_tree::evaluate_ast(const VSDK::ICompilation_unit* unit,
                                   const Constant_name_table& names, const St_node* node,
                                   const IType* type, void* out) const
{
    type = VSDK::skip_type_alias(type);
    if (!node || !type || !out)
        return false;
    // One evaluator per call, which limits the refusal message to one line per evaluated
    // expression.
    Evaluator evaluator(*this, unit, names);
    // A size from source text that no value block holds.
    if (evaluator.refuse_size(node, size_of(type)))
        return false;
    return evaluator.eval(node, type, static_cast<unsigned char*>(out), size_of(type), 0);
}

} // namespace SYNTAX_TREE
} // namespace QV
