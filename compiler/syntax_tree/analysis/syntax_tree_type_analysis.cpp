/*
 * Answers type questions and returns the results to the caller without reporting anything itself:
 * whether one type converts to another, which overloads fit a call, which types are refused as
 * inputs or outputs, and what text describes a call or its candidates. Overload resolution scores
 * the candidates against the argument types, keeps those with the best score, and then ranks these
 * by their parameter types until no remaining one beats another. Types are generally stripped of
 * aliases before they are classified, while the type handed back for a message stays as declared.
 * The tree is changed in one place only, where an argument is wrapped in a constructor call.
 */
#include "compiler/syntax_tree/analysis/syntax_tree_type_analysis.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <map>
#include <set>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
using VSDK::IType_atomic;
using VSDK::IType_function;

namespace {

// A null type stays null, so callers can strip first and make one null check on the result.
const IType* strip(const IType* type)
{
    return type ? VSDK::skip_type_alias(type) : nullptr;
}

// Expects a non-null type with its aliases already removed, since it neither checks nor strips.
bool names_resource(const IType* type)
{
    return type->is_texture() || type->is_light_profile() || type->is_particle_map();
}

// How a parameter type takes part in ranking equally scored candidates: enumerations beat
// integers, narrower floating types beat wider ones, nothing else decides.
enum Rank_class : int { RANK_OTHER = -1, RANK_ENUM = -2, RANK_INTEGER = -3 };

// Gives a floating type its atomic code, which is zero or above, and everything else a negative
// class. That sign is how compare_shapes tells floating types, whose codes can be compared by
// size, from the named classes.
int rank_class(const IType* parameter)
{
    const IType* type = strip(parameter);
    if (!type)
        return RANK_OTHER;
    if (type->is_enum())
        return RANK_ENUM;
    if (type->is_integer())
        return RANK_INTEGER;
    if (type->is_floating() && type->as_atomic())
        return type->as_atomic()->get_code();
    return RANK_OTHER;
}

// 1: r better, 2: c better, 0: undecided or incomparable.
int compare_shapes(const std::vector<int>& r, const std::vector<int>& c)
{
    // Each position may vote for one side, and the first vote sets the verdict. Enum and double
    // against integer and float votes 1 and then 2, so the result is 0; enum and float against
    // integer and double votes 1 twice and gives 1.
    int verdict = 0;
    // Candidates with variable arguments can match the same call with different parameter counts,
    // so only the positions both have are compared.
    size_t shared = std::min(r.size(), c.size());
    for (size_t position = 0; position < shared; ++position) {
        int better = 0;
        if (r[position] == RANK_ENUM && c[position] == RANK_INTEGER)
            better = 1;
        else if (r[position] == RANK_INTEGER && c[position] == RANK_ENUM)
            better = 2;
        else if (r[position] >= 0 && c[position] >= 0 && r[position] != c[position])
            better = r[position] < c[position] ? 1 : 2;
        if (better == 0)
            continue;
        if (verdict == 0)
            verdict = better;
        else if (verdict != better)
            return 0;
    }
    return verdict;
}

// Returns the first refused type found, as declared and with its alias, or null if there is none.
// The output flag adds one more refusal, that of arrays without a fixed size.
const IType* forbidden(const IType* top, bool output)
{
    // Fields are searched in field order with a stack of our own: nested structures can be
    // as deep as a unit declares them.
    struct Frame {
        const VSDK::IType_struct* structure;
        int next;
    };
    // Judges a single type. A structure that is not refused outright is pushed as a new frame, so
    // null means either acceptable or still to be searched by the loop below.
    auto test = [output](const IType* type, std::vector<Frame>& frames) -> const IType* {
        const IType* plain = strip(type);
        if (!plain)
            return nullptr;
        if (const VSDK::IType_struct* structure = plain->as_struct()) {
            switch (structure->get_builtin_kind()) {
            // Structures of these built-in kinds are refused as a whole; any other structure is
            // judged by its fields.
            case 2: case 5: case 6: case 7: case 8: case 9: case 10:
                return type;
            default:
                frames.push_back(Frame{structure, 0});
                return nullptr;
            }
        }
        if (plain->is_texture_sampler())
            return type;
        if (output && plain->as_array() && !plain->as_array()->is_sized())
            return type;
        return nullptr;
    };
    std::vector<Frame> frames;
    // A top type that is not a structure leaves the stack empty, so the loop is skipped and null
    // is returned.
    if (const IType* found = test(top, frames))
        return found;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next >= frame.structure->get_field_count()) {
            frames.pop_back();
            continue;
        }
        IType* field = nullptr;
        const char* name = nullptr;
        int offset = 0;
        // The field counter must move on before the test is called: the test may push a frame,
        // which can reallocate the vector and leave the frame reference dangling.
        frame.structure->get_field(frame.next++, &field, &name, &offset);
        if (const IType* found = test(field, frames))
            return found;
        if (frames.size() > 100000) // a structure that contains itself
            return nullptr;
    }
    return nullptr;
}

} // namespace

// Accepts vectors and the scalar types from bool to double. The range check relies on the order of
// the atomic codes, so a code inserted between these two becomes swizzable as well.
bool type_can_be_swizzled(const IType* type)
{
    const IType* plain = strip(type);
    if (!plain)
        return false;
    if (plain->is_vector())
        return true;
    if (const IType_atomic* atomic = plain->as_atomic()) {
        IType_atomic::Code code = atomic->get_code();
        return code >= IType_atomic::CODE_BOOL && code <= IType_atomic::CODE_DOUBLE;
    }
    return false;
}

// Appends to the list without clearing it. Children without a type are added as null, which keeps
// list positions in step with child positions; evaluate_match then rejects a null argument type.
void collect_child_types(std::vector<const IType*>& types, const St_node* node)
{
    if (!node)
        return;
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
        types.push_back(child->get_type());
}

Type_analysis::Type_analysis(Compilation_unit* unit, Definition_table* table,
                             Symbol_table* symbols, Call_graph* graph,
                             int language_compatibility, Compilation_unit* standard_unit,
                             const Analysis* same_run)
    : Analysis(unit, language_compatibility, standard_unit, same_run), m_table(table),
      m_symbols(symbols), m_graph(graph), m_current_function(nullptr)
{
}

// Names the same resource and shading kinds that test_conversion lets through to bool, so the two
// lists have to be changed together. A null type gives false.
bool Type_analysis::have_operator_bool(const IType* type)
{
    const IType* plain = strip(type);
    return plain && (plain->is_texture() || plain->is_shader() || plain->is_bsdf() ||
                     plain->is_particle_map() || plain->is_light_profile());
}

// Tells whether a value converts implicitly from one type to the other. The direction matters:
// bool goes to integer or floating, integer to floating, and a floating type to one of equal or
// higher code, but none of these go back.
bool Type_analysis::test_conversion(const IType* from, const IType* to)
{
    // Arrays repeat the test on their element types; the loop keeps that off the call stack.
    const IType* a = strip(from);
    const IType* b = strip(to);
    for (;;) {
        // Also catches a missing element type after the array step below has moved both types
        // inward.
        if (!a || !b)
            return false;
        switch (a->get_kind()) {
        case IType::KIND_FUNCTION:
        case IType::KIND_TEXTURE_SAMPLER:
            return a->equals(b);
        // An enumeration converts to an integer but not directly to a floating type, so it must
        // not fall through to the numeric rules.
        case IType::KIND_ENUM:
            return a->equals(b) || b->is_integer();
        case IType::KIND_ERROR:
            return false;
        default:
            if (a->equals(b))
                return true;
        }
        if (a->is_boolean())
            return b->is_integer() || b->is_floating();
        if (a->is_integer())
            return b->is_floating();
        if (a->is_floating() && b->is_floating())
            return a->as_atomic()->get_code() <= b->as_atomic()->get_code();
        // Sizes must agree, and the elements then follow the scalar rules: int3 converts to
        // float3, but float3 does not convert to int3.
        if (a->is_vector() && b->is_vector())
            return a->as_vector()->get_size() == b->as_vector()->get_size() &&
                   test_conversion(a->as_vector()->get_element_type(),
                                   b->as_vector()->get_element_type());
        if (a->is_matrix() && b->is_matrix())
            return a->as_matrix()->get_rows() == b->as_matrix()->get_rows() &&
                   a->as_matrix()->get_columns() == b->as_matrix()->get_columns() &&
                   test_conversion(a->as_matrix()->get_element_type(),
                                   b->as_matrix()->get_element_type());
        if (b->is_boolean() && (a->is_texture() || a->is_shader() || a->is_bsdf() ||
                                a->is_light_profile() || a->is_particle_map()))
            return true;
        // Equal array types were accepted above, so what remains is a sized array going to an
        // unsized one. For int[4] to float[], the next round asks whether int converts to float
        // and answers true.
        if (a->as_array()) {
            if (!b->as_array() || !a->as_array()->is_sized() || b->as_array()->is_sized())
                return false;
            a = strip(a->as_array()->get_element_type());
            b = strip(b->as_array()->get_element_type());
            continue;
        }
        return false;
    }
}

// Scores a call against one function: 2 for an argument that can be assigned directly, 1 for one
// that needs a listed conversion, and -1 for the whole call as soon as one argument fits neither.
// One direct and one converted argument give 3. A function without parameters called without
// arguments scores 0, which is a match.
int Type_analysis::evaluate_match(const IType_function* function,
                                  const std::vector<const IType*>& arguments) const
{
    if (!function)
        return -1;
    int parameters = function->get_parameter_count();
    int count = static_cast<int>(arguments.size());
    // Surplus arguments are allowed only for functions with variable arguments. They are neither
    // checked nor scored, as the loop below runs over the declared parameters.
    if (parameters != count && (!function->get_varargs() || count < parameters))
        return -1;
    int score = 0;
    for (int index = 0; index < parameters; ++index) {
        IType* declared = nullptr;
        const char* name = nullptr;
        IType_function::Mode mode = IType_function::MODE_IN;
        function->get_parameter(index, &declared, &name, &mode);
        const IType* argument = arguments[index];
        const IType* parameter = strip(declared);
        const IType* plain = strip(argument);
        if (!parameter || !plain)
            return -1;
        if (can_assign_param(parameter, plain))
            score += 2;
        else if (parameter->is_floating() && mode == IType_function::MODE_IN &&
                 plain->is_integer())
            score += 1;
        else if (parameter->is_integer() && argument->is_floating())
            score += 1;
        else if (argument->is_string() && names_resource(parameter))
            score += 1;
        else
            return -1;
    }
    return score;
}

// Whether a match of `function` makes an integer of a floating argument.
static bool narrows_argument(const IType_function* function,
                             const std::vector<const IType*>& arguments)
{
    // Surplus variable arguments have no declared parameter and are left out; parameters or
    // arguments without a type are passed over.
    for (int index = 0; index < function->get_parameter_count() && size_t(index) < arguments.size();
         ++index) {
        IType* declared = nullptr;
        const char* name = nullptr;
        IType_function::Mode mode = IType_function::MODE_IN;
        function->get_parameter(index, &declared, &name, &mode);
        const IType* parameter = declared ? VSDK::skip_type_alias(declared) : nullptr;
        const IType* argument = arguments[size_t(index)];
        if (parameter && argument && parameter->is_integer() && argument->is_floating())
            return true;
    }
    return false;
}

// Returns the surviving candidates in their original order: an empty list when nothing matches,
// one entry when the call is decided, and several when neither score nor ranking separates them.
std::vector<Definition*> Type_analysis::resolve_overload(
    const std::vector<Definition*>& candidates, const std::vector<const IType*>& arguments)
{
    // The value -1 marks a candidate as out, whether it was skipped, did not match or is dropped
    // later for narrowing.
    std::vector<int> scores(candidates.size(), -1);
    int best = -1;
    for (size_t index = 0; index < candidates.size(); ++index) {
        const Definition* candidate = candidates[index];
        if (!candidate || !candidate->type || candidate->type->is_error())
            continue;
        // A type that is not a function yields null here, which evaluate_match scores as -1.
        scores[index] = evaluate_match(strip(candidate->type)->as_function(), arguments);
        best = std::max(best, scores[index]);
    }
    if (best < 0)
        return {};
    // Among equally good candidates, one that turns a floating argument into an integer
    // loses to one that does not: `x * 2` with a float x is the float product, not an
    // ambiguity between the float and the int one.
    std::vector<bool> narrows(candidates.size(), false);
    bool any_exact = false;
    for (size_t index = 0; index < candidates.size(); ++index) {
        if (scores[index] != best)
            continue;
        narrows[index] = narrows_argument(strip(candidates[index]->type)->as_function(), arguments);
        any_exact = any_exact || !narrows[index];
    }
    // If every best candidate narrows, none is dropped and the ranking below decides among them.
    if (any_exact)
        for (size_t index = 0; index < candidates.size(); ++index)
            if (scores[index] == best && narrows[index])
                scores[index] = -1;

    // Results are kept by sequence number (their list order); results of one ranking shape
    // all give a candidate the same verdict, so each shape is asked once.
    struct Shape {
        std::vector<int> classes;
        std::set<unsigned long> members;
    };
    std::vector<Shape> shapes;
    std::map<std::vector<int>, size_t> shape_index;
    // Ordered by sequence number, so walking it at the end gives the candidate order even after
    // erasures.
    std::map<unsigned long, std::pair<Definition*, size_t>> results;
    unsigned long next_sequence = 0;

    for (size_t index = 0; index < candidates.size(); ++index) {
        if (scores[index] != best)
            continue;
        Definition* candidate = candidates[index];
        const IType_function* function = strip(candidate->type)->as_function();
        std::vector<int> classes;
        classes.reserve(function->get_parameter_count());
        for (int position = 0; position < function->get_parameter_count(); ++position) {
            IType* parameter = nullptr;
            const char* name = nullptr;
            IType_function::Mode mode = IType_function::MODE_IN;
            function->get_parameter(position, &parameter, &name, &mode);
            classes.push_back(rank_class(parameter));
        }
        // A candidate that some result beats is dropped; otherwise it removes every result
        // it beats. (Removing only the first result it beats would leave a prototype of a
        // worse overload standing beside a better one, and report a clear call ambiguous.)
        bool beaten = false;
        std::vector<size_t> beats;
        for (size_t s = 0; s < shapes.size() && !beaten; ++s) {
            // A shape whose members were removed stays in the vector, because shape_index refers
            // to shapes by position. It must no longer beat anyone.
            if (shapes[s].members.empty())
                continue;
            // The stored shape is the first operand. If it has an integer where the new candidate
            // has an enumeration, the verdict is 2 and its members are due for removal.
            int verdict = compare_shapes(shapes[s].classes, classes);
            if (verdict == 1)
                beaten = true;
            else if (verdict == 2)
                beats.push_back(s);
        }
        if (beaten)
            continue;
        // Removal waits until all shapes have been compared, so a candidate that turns out to be
        // beaten itself removes nothing.
        for (size_t s : beats) {
            for (unsigned long member : shapes[s].members)
                results.erase(member);
            shapes[s].members.clear();
        }
        auto found = shape_index.find(classes);
        size_t shape;
        if (found == shape_index.end()) {
            shape = shapes.size();
            shapes.push_back(Shape{classes, {}});
            shape_index.emplace(classes, shape);
        } else {
            shape = found->second;
        }
        unsigned long sequence = next_sequence++;
        shapes[shape].members.insert(sequence);
        results.emplace(sequence, std::make_pair(candidate, shape));
    }
    std::vector<Definition*> list;
    list.reserve(results.size());
    for (const auto& result : results)
        list.push_back(result.second.first);
    return list;
}

// Builds the call as text for messages, such as f(int, float). A null name is left blank and an
// argument without a type is shown as an error.
std::string Type_analysis::get_signature(const Symbol* name,
                                         const std::vector<const IType*>& arguments)
{
    std::string text = name ? name->name : std::string();
    text += "(";
    for (size_t index = 0; index < arguments.size(); ++index) {
        if (index)
            text += ", ";
        text += arguments[index] ? arguments[index]->get_name() : "<Error>";
    }
    text += ")";
    return text;
}

// Lists each candidate with its parameter modes and types, and with its place of declaration where
// one is known. Entries must not be null, which holds for lists from resolve_overload; a candidate
// without a function type is shown with empty parentheses.
std::string Type_analysis::dump_ambiguous_declarations(const std::vector<Definition*>& candidates,
                                                       const Symbol* name)
{
    std::string text = "\ncandidates are:";
    for (const Definition* candidate : candidates) {
        text += "  \n  ";
        text += name ? name->name : std::string();
        text += "(";
        const IType_function* function =
            candidate->type ? strip(candidate->type)->as_function() : nullptr;
        for (int position = 0; function && position < function->get_parameter_count();
             ++position) {
            IType* parameter = nullptr;
            const char* parameter_name = nullptr;
            IType_function::Mode mode = IType_function::MODE_IN;
            function->get_parameter(position, &parameter, &parameter_name, &mode);
            if (position)
                text += ", ";
            text += mode == IType_function::MODE_IN      ? "in"
                    : mode == IType_function::MODE_OUT   ? "out"
                    : mode == IType_function::MODE_INOUT ? "inout"
                                                         : "";
            text += " ";
            text += parameter ? parameter->get_name() : "";
        }
        text += ")";
        if (const St_node* where = message_node(candidate->node)) {
            text += " declared at ";
            text += where->get_file() ? where->get_file() : "";
            // A negative line number means that no line is known, so only the file is given.
            if (where->get_line() >= 0)
                text += " line " + std::to_string(where->get_line()) + " ";
        }
    }
    return text;
}

// Returns the error type, not null, for a missing element, a size outside 2 to 4 or an element
// that has no vector form.
IType* Type_analysis::get_vector_type(const IType_atomic* element, int size) const
{
    if (!element || size < 2 || size > 4)
        return builtin(T_ERROR);
    int first;
    switch (element->get_code()) {
    case IType_atomic::CODE_BOOL: first = T_BOOL2; break;
    case IType_atomic::CODE_INT: first = T_INT2; break;
    case IType_atomic::CODE_HALF: first = T_HALF2; break;
    case IType_atomic::CODE_FLOAT: first = T_FLOAT2; break;
    case IType_atomic::CODE_DOUBLE: first = T_DOUBLE2; break;
    default: return builtin(T_ERROR);
    }
    // Relies on the vector types of each element being numbered consecutively by size: float with
    // size 3 gives T_FLOAT2 + 1. Reordering those constants would silently return the wrong type.
    return builtin(first + size - 2);
}

const IType* Type_analysis::has_forbidden_input_type(const IType* type)
{
    return forbidden(type, false);
}

const IType* Type_analysis::has_forbidden_output_type(const IType* type)
{
    return forbidden(type, true);
}

// Wraps the child at the index in a constructor call of the given type, so that x becomes T(x).
// Returns false and leaves the tree as it was if the child or type is missing or the type is the
// error type.
bool Type_analysis::insert_constructor(St_node* parent, int index, const IType* type)
{
    St_node* child = parent ? parent->get_child(index) : nullptr;
    if (!child || !type || type->is_error())
        return false;
    St_node* type_node =
        new St_node(VSDK::ISyntax_tree::SIMPLE_TYPE, child->get_file(), type->get_name());
    // The new nodes take over the position of the wrapped expression, so that they refer to the
    // same source text.
    type_node->set_line(child->get_line());
    type_node->set_start_offset(child->get_start_offset());
    type_node->set_end_offset(child->get_end_offset());
    St_node* call = St_node::new_with_children(VSDK::ISyntax_tree::CONSTRUCTOR_CALL,
                                               child->get_file(), 1, type_node);
    call->set_type(type);
    call->set_line(child->get_line());
    call->set_start_offset(child->get_start_offset());
    call->set_end_offset(child->get_end_offset());
    // The call takes the child's place while the child still sits under the parent; only then does
    // the child move into the argument list.
    parent->replace_child(child, call);
    St_node* arguments = St_node::new_with_children(VSDK::ISyntax_tree::CALL_ARGUMENTS,
                                                    child->get_file(), 1, child);
    call->add_child(arguments);
    return true;
}

// Converts the third argument of certain state functions to float3 where needed. False means that
// the rule does not apply, that the argument's type is missing or an error, or that wrapping
// failed; true also covers an argument left as it was.
bool Type_analysis::enforce_state_fcn_implicits(St_node* reference)
{
    if (!reference)
        return false;
    int index = reference->get_int_value();
    if (index < 15 || index > 17)
        return false;
    St_node* arguments = reference->get_first_child();
    if (!arguments || arguments->get_child_count() != 3)
        return false;
    const IType* third = arguments->get_child(2)->get_type();
    const IType* plain = strip(third);
    if (!plain || plain->is_error())
        return false;
    // Only three-component vectors of bool or integer are wrapped. For example, int3 becomes
    // float3(...), while float3, double3 or a scalar stays untouched and still returns true.
    if (!plain->is_vector() || plain->as_vector()->get_size() != 3)
        return true;
    const IType* element = plain->as_vector()->get_element_type();
    if (!element->is_boolean() && !element->is_integer())
        return true;
    return insert_constructor(arguments, 2, builtin(T_FLOAT3));
}

} // namespace SYNTAX_TREE
} // namespace QV
