// Call rewriting. GLSL needs sized arrays, so every call of a function with unsized array
// parameters records the sizes it passes, and the function printer makes one instance per
// combination. Korvid library functions that GLSL lacks for integers, or accepts only with
// matching vector operands, become expressions or calls it accepts; names are mapped later
// by the printer.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <deque>
#include <functional>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using VSDK::IType;
using VSDK::IType_atomic;
typedef VSDK::ISyntax_tree Ist;

namespace {

// An array declared without a size; such records carry the unsized flag, with or without
// the array flag.
bool is_unsized_array(const VSDK::IDeclaration* declaration)
{
    // A null declaration counts as sized, so callers can pass the result of a parameter or
    // declaration lookup without testing it first.
    return declaration && declaration->is_dynamic();
}

bool has_unsized_array_parameter(const Declaration* function)
{
    // The flag on the function's own declaration answers at once. The scan below covers functions
    // where just a parameter carries it.
    if (is_unsized_array(function))
        return true;
    for (unsigned k = 0; k < function->get_parameter_count(); ++k)
        if (is_unsized_array(function->get_parameter(k)))
            return true;
    return false;
}

} // namespace

// Builds one entry per argument: 0 where the parameter is not an unsized array, a positive number
// for a known size, and a negative one for a size that depends on the calling function's own
// parameter. A list without negative entries is a finished instance. One with them is stored under
// the caller and resolved each time insert_size_vector adds an instance of that caller. Instances
// of the caller that already exist are not revisited here, so the calls in a function's body have
// to be recorded before calls to that function.
void Gl_code_generator::record_call_array_sizes(const St_node* call)
{
    // The node of the function is the key of both size tables, so a declaration without one cannot
    // be recorded.
    const Declaration* function = call->get_declaration();
    // The declaration's own flags say it takes an unsized array; so does any such parameter.
    if (!function || !function->is_function() || !function->m_node || !has_unsized_array_parameter(function))
        return;
    const St_node* arguments = call->get_child(Ist::CALL_ARGUMENTS);
    if (!arguments || !arguments->has_children()) {
        // With no arguments there is nothing to measure, but an instance must still exist for the
        // printer, so it is stored with an empty list.
        insert_size_vector(function->m_node, Size_list());
        return;
    }
    Size_list sizes;
    bool failed = false;
    bool from_caller = false;
    unsigned position = 0;
    for (const St_node* argument = arguments->get_first_child(); argument;
         argument = argument->get_sibling(), ++position) {
        const VSDK::IDeclaration* parameter = function->get_parameter(position);
        if (!is_unsized_array(parameter)) {
            // The placeholder keeps the list aligned with the parameter positions, which
            // insert_size_vector uses as indices.
            sizes.push_back(0);
            continue;
        }
        const IType* type = VSDK::skip_type_alias(get_expression_type(argument));
        const VSDK::IType_array* array = type ? type->as_array() : nullptr;
        // A size of zero is not accepted from the type, because 0 in the list already stands for a
        // parameter that needs no size.
        if (array && array->is_sized() && array->get_size() > 0) {
            sizes.push_back(array->get_size());
            continue;
        }
        // Just a plain variable can be traced further, to a parameter of the caller or to a named
        // input or output. Other expressions have to carry their size in their type.
        if (argument->get_node_type() != Ist::VARIABLE_ID) {
            log_warning(12, "Failed to determine size of argument array");
            argument->print_tree(0);
            sizes.push_back(0);
            // The loop goes on after a failure so that each argument without a size gets its own
            // warning.
            failed = true;
            continue;
        }
        const Declaration* variable = argument->get_declaration();
        if (variable && variable->is_parameter() && variable->get_position() >= 0) {
            // The position is shifted by one before it is negated, because position 0 would
            // otherwise give 0, the placeholder. Position 2 becomes -3, and insert_size_vector
            // turns that back with -(-3 + 1) = 2.
            sizes.push_back(-(variable->get_position() + 1));
            from_caller = true;
            continue;
        }
        const char* name = node_text(argument);
        const int* known = m_inputs.get_value(name);
        // A negative table entry means the size is not known, so the outputs are asked as well,
        // just as when the name is missing from the inputs.
        if (!known || *known < 0)
            known = m_outputs.get_value(name);
        if (known && *known >= 0) {
            sizes.push_back(*known);
            continue;
        }
        log_warning(11, "Failed to determine size of argument array");
        argument->print_tree(0);
        sizes.push_back(0);
        failed = true;
    }
    // The whole list is dropped, since the 0 stored for the failed argument would read as a
    // parameter that needs no size.
    if (failed)
        return;
    if (from_caller) {
        // Negative entries have meaning just within a calling function. Outside one nothing could
        // resolve them, so the call is not recorded.
        const St_node* caller = m_current_function ? m_current_function->m_node : nullptr;
        if (!caller)
            return;
        // The table allows several entries per caller, so an equal one is looked for first. A
        // function that makes the same call twice keeps one entry.
        auto range = m_call_array_sizes.equal_range(caller);
        for (auto at = range.first; at != range.second; ++at)
            if (at->second.first == function->m_node && at->second.second == sizes)
                return;
        m_call_array_sizes.emplace(caller, std::make_pair(static_cast<const St_node*>(function->m_node), sizes));
        return;
    }
    insert_size_vector(function->m_node, sizes);
}

// Adds one instance of the function and then the instances that follow from it through the calls
// stored under it. Resolved entries take their values from the incoming list, so no new sizes
// arise and the work ends even for recursion. If f(a, b) calls f(b, a), its stored list is {-2,
// -1}: sizes {3, 5} lead to {5, 3}, which leads back to {3, 5}, already known.
void Gl_code_generator::insert_size_vector(const St_node* function, const Size_list& sizes)
{
    // Instances pass sizes on to the functions they call; a work list keeps long call chains
    // off the call stack, and a recursive function stops at the first repeated instance.
    std::deque<std::pair<const St_node*, Size_list>> pending{{function, sizes}};
    while (!pending.empty()) {
        const St_node* current = pending.front().first;
        // This has to be a copy, because pop_front destroys the element it is taken from.
        const Size_list list = pending.front().second;
        pending.pop_front();
        auto range = m_array_sizes.equal_range(current);
        bool known = false;
        for (auto at = range.first; at != range.second && !known; ++at)
            known = at->second == list;
        if (known)
            continue;
        m_array_sizes.emplace(current, list);
        auto calls = m_call_array_sizes.equal_range(current);
        for (auto at = calls.first; at != calls.second; ++at) {
            // The entries are replaced in a copy. The stored list must keep its negative entries
            // for later instances of the same caller.
            Size_list passed = at->second.second;
            for (int& entry : passed)
                if (entry < 0) {
                    const size_t k = static_cast<size_t>(-(entry + 1));
                    // An index past the end occurs when this instance came from a call with fewer
                    // arguments, such as the empty list. The size is then passed on as 0.
                    entry = k < list.size() ? list[k] : 0;
                }
            pending.emplace_back(at->second.first, passed);
        }
    }
}

// Returns a new tree and leaves the source call as it was. The branches below choose by function
// name and then by argument type. A name that matches with types its branch does not handle falls
// through to the plain copy at the end.
St_node* Gl_code_generator::transform_function_call_expression(const St_node* call)
{
    record_call_array_sizes(call);
    const St_node* arguments = call->get_child(Ist::CALL_ARGUMENTS);
    if (!arguments)
        return copy_root(call);
    const char* name_text = node_text(call);
    // A string_view must not be constructed from a null pointer, so a missing name is replaced
    // first.
    const std::string_view name = name_text ? name_text : "";

    std::vector<const St_node*> args;
    for (const St_node* argument = arguments->get_first_child(); argument; argument = argument->get_sibling())
        args.push_back(argument);
    // Missing arguments come back as null, which is why each branch below tests the arguments it
    // uses before building anything.
    auto arg = [&](size_t k) -> const St_node* { return k < args.size() ? args[k] : nullptr; };
    auto resolved = [this](const St_node* node) { return VSDK::skip_type_alias(get_expression_type(node)); };
    auto is_int_scalar = [](const IType* type) { return type && type->is_integer(); };
    auto length_of = [](const IType* type) {
        int length = 0;
        Code code = IType_atomic::CODE_VOID;
        get_length_and_base(type, &length, &code);
        return length;
    };
    auto code_of = [](const IType* type) {
        int length = 0;
        Code code = IType_atomic::CODE_VOID;
        get_length_and_base(type, &length, &code);
        return code;
    };

    // Builders over fresh rewritten copies of the arguments.
    auto copy = [this](const St_node* node) { return transform_node(node); };
    auto element = [&](const St_node* node, int i) { return new_index(copy(node), i); };
    // The user value of a node holds its type index. Scalar rewrites can reuse the one of x, but
    // for a component of an int vector that would name the vector type, so those nodes get this
    // index instead.
    const int int_index = type_index("int");
    auto conditional = [&](St_node* condition, St_node* then_value, St_node* else_value, int user_value) {
        St_node* node = new St_node(Ist::CONDITIONAL_EXPRESSION, *call);
        node->add_child(condition);
        node->add_child(then_value);
        node->add_child(else_value);
        node->set_user_value(user_value);
        return node;
    };
    auto relation = [&](St_node* left, const char* op, St_node* right) {
        return new_relation(call, "bool", left, op, right);
    };
    auto int_vector = [&](int count, const std::function<St_node*(int)>& component) {
        Node_vector parts;
        for (int i = 0; i < count; ++i)
            parts.push_back(component(i));
        return new_vector(call, IType_atomic::CODE_INT, count, parts);
    };
    auto negate = [&](St_node* operand, int user_value) {
        St_node* node = new St_node(Ist::UNARY_EXPRESSION, *call);
        node->set_data("-", -1);
        node->add_child(operand);
        node->set_user_value(user_value);
        return node;
    };
    // The call with every scalar argument spread over the common width.
    auto widened = [&](int width) {
        St_node* result = copy_root(call);
        St_node* list = copy_root(arguments);
        for (const St_node* argument : args) {
            const IType* type = resolved(argument);
            // Vector arguments are copied as they are, and below a width of 2 scalars are too.
            // Otherwise a scalar is repeated: at width 3, a last argument of 0.5 becomes a vector
            // of three 0.5 values. Integers go through new_scalar first because the vector built
            // here has float components.
            if (width >= 2 && type && (type->is_integer() || type->is_floating())) {
                Node_vector parts;
                for (int k = 0; k < width; ++k)
                    parts.push_back(type->is_integer() ? new_scalar(copy(argument)) : copy(argument));
                list->add_child(new_vector(call, IType_atomic::CODE_FLOAT, width, parts));
            } else {
                list->add_child(copy(argument));
            }
        }
        result->add_child(list);
        return result;
    };

    const St_node* x = arg(0);
    const St_node* y = arg(1);
    const IType* tx = resolved(x);
    const IType* ty = resolved(y);
    const bool x_vector_int = is_vectori(tx);

    if (name == "abs" && x) {
        // Spelled as 0 <= x ? x : -x, so -4 fails the test and gives 4. Floating arguments keep
        // the built-in call.
        if (is_int_scalar(tx))
            return conditional(relation(new_int_constant(call, 0), "<=", copy(x)), copy(x),
                               negate(copy(x), x->get_user_value()), x->get_user_value());
        if (x_vector_int)
            return int_vector(length_of(tx), [&](int i) {
                return conditional(relation(new_int_constant(call, 0), "<=", element(x, i)), element(x, i),
                                   negate(element(x, i), int_index), int_index);
            });
    } else if ((name == "all" || name == "any") && x) {
        // GLSL's all and any take bool vectors only, so numeric components are first compared with
        // zero. For all on an int vector (3, 0) the parts are 0 != 3 and 0 != 0, true and false,
        // and the result is false. Bool vectors need no comparison and are copied plainly.
        const bool spectrum = tx && tx->is_spectrum();
        const Code code = code_of(tx);
        if (spectrum || (tx && tx->is_vector() && (code == IType_atomic::CODE_INT || IType_atomic::is_floating_code(code)))) {
            const int count = spectrum ? 3 : length_of(tx);
            Node_vector parts;
            for (int i = 0; i < count; ++i) {
                // The zero must have the type of the component it is compared with. A spectrum has
                // float components whatever code was found for it.
                St_node* zero = !spectrum && code == IType_atomic::CODE_INT ? new_int_constant(call, 0)
                                                                            : new_scalar_constant(call, 0.0);
                parts.push_back(new_equality(x, "bool", zero, "!=", element(x, i)));
            }
            St_node* result = copy_root(call);
            St_node* list = copy_root(arguments);
            list->add_child(new_vector(call, IType_atomic::CODE_BOOL, count, parts));
            result->add_child(list);
            return result;
        }
    } else if (name == "clamp" && x) {
        // One floating argument is enough to keep the built-in clamp with its scalars widened. The
        // conditionals further down are for calls in which no argument is floating.
        bool floating = false;
        for (const St_node* argument : args) {
            const IType* type = resolved(argument);
            floating = floating || (type && (type->is_floating() || type->is_spectrum() ||
                                             (type->is_vector() && IType_atomic::is_floating_code(code_of(type)))));
        }
        if (floating)
            return widened(call_width(arguments->get_first_child(), -1));
        const St_node* lo = arg(1);
        const St_node* hi = arg(2);
        // The lower bound is tested first. With x = 7, lo = 2 and hi = 5, 7 < 2 fails and 7 > 5
        // holds, so the result is 5. If lo exceeds hi, a value below lo still gives lo.
        if (lo && hi && is_int_scalar(tx))
            return conditional(relation(copy(x), "<", copy(lo)), copy(lo),
                               conditional(relation(copy(x), ">", copy(hi)), copy(hi), copy(x), x->get_user_value()),
                               x->get_user_value());
        if (lo && hi && x_vector_int) {
            // Each bound may be a scalar shared by all components or a vector read at the same
            // index as x, and the two bounds may differ in this.
            auto bound = [&](const St_node* b, int i) { return is_int_scalar(resolved(b)) ? copy(b) : element(b, i); };
            return int_vector(length_of(tx), [&](int i) {
                return conditional(relation(element(x, i), "<", bound(lo, i)), bound(lo, i),
                                   conditional(relation(element(x, i), ">", bound(hi, i)), bound(hi, i), element(x, i),
                                               int_index),
                                   int_index);
            });
        }
    } else if (name == "dot" && x && y) {
        // The dot product of two scalars is their plain product.
        if (is_int_scalar(tx)) {
            St_node* product = new St_node(Ist::MULTIPLICATIVE_EXPRESSION, *call);
            product->set_data("*", -1);
            product->add_child(copy(x));
            product->add_child(copy(y));
            product->set_user_value(x->get_user_value());
            return product;
        }
        const int count = length_of(tx);
        // Only x is tested here while y is read at the same indices, so y has to be a vector of
        // the same length.
        if (x_vector_int && count >= 2 && count <= 4) {
            auto product = [&](int i) {
                St_node* node = new St_node(Ist::MULTIPLICATIVE_EXPRESSION, *call);
                node->set_data("*", -1);
                node->add_child(element(x, i));
                node->add_child(element(y, i));
                node->set_user_value(int_index);
                return node;
            };
            // x[0]*y[0] + (x[1]*y[1] + (...)), nested to the right.
            St_node* sum = product(count - 1);
            for (int i = count - 2; i >= 0; --i) {
                St_node* node = new St_node(Ist::ADDITIVE_EXPRESSION, *call);
                node->set_data("+", -1);
                node->add_child(product(i));
                node->add_child(sum);
                node->set_user_value(int_index);
                sum = node;
            }
            return sum;
        }
    } else if ((name == "min" || name == "max") && x && y) {
        // The two functions differ only in this operator. On equal operands the comparison fails
        // and y is chosen, which has the same value. A mix of scalar and vector matches neither
        // case below.
        const char* op = name == "min" ? "<" : ">";
        if (is_int_scalar(tx) && is_int_scalar(ty))
            return conditional(relation(copy(x), op, copy(y)), copy(x), copy(y), x->get_user_value());
        if (x_vector_int && is_vectori(ty))
            return int_vector(length_of(tx), [&](int i) {
                return conditional(relation(element(x, i), op, element(y, i)), element(x, i), element(y, i),
                                   int_index);
            });
    } else if (name == "pow" && x && y) {
        if (x_vector_int) {
            // GLSL's pow is for floating types only: the components are computed as floats and
            // the int vector constructor converts the results back.
            const int float_index = type_index("float");
            return int_vector(length_of(tx), [&](int i) {
                // Each component gets its own pow call. The copied root still has the vector type
                // of the whole call, so its user value is replaced by float.
                St_node* power = copy_root(call);
                power->set_data("pow", -1);
                power->set_user_value(float_index);
                St_node* list = copy_root(arguments);
                list->add_child(new_scalar(element(x, i)));
                // A scalar exponent serves all components, a vector one is read by index. The type
                // is asked for after this choice, so that it is the type of the single exponent,
                // and just an integer one is converted.
                St_node* exponent = is_int_scalar(ty) ? copy(y) : element(y, i);
                const IType* exponent_type = VSDK::skip_type_alias(get_expression_type(exponent));
                list->add_child(exponent_type && exponent_type->is_integer() ? new_scalar(exponent) : exponent);
                power->add_child(list);
                return power;
            });
        }
        return widened(call_width(arguments->get_first_child(), 2));
    } else if (name == "saturate" && x) {
        // Only a floating scalar is spelled out. For 1.5 the test against 0.0 fails and 1.0 < 1.5
        // holds, giving 1.0, while 0.25 passes both tests unchanged.
        if (tx && tx->is_floating())
            return conditional(relation(copy(x), "<", new_scalar_constant(call, 0.0)), new_scalar_constant(call, 0.0),
                               conditional(relation(new_scalar_constant(call, 1.0), "<", copy(x)),
                                           new_scalar_constant(call, 1.0), copy(x), x->get_user_value()),
                               x->get_user_value());
    } else if (name == "sign" && x) {
        // The operand comes as a function instead of a node because it is used in two comparisons,
        // and each needs its own copy. For -3, 0 < -3 fails and 0 > -3 holds, giving -1. Zero
        // fails both and gives 0.
        auto sign_of = [&](const std::function<St_node*()>& value, int user_value) {
            return conditional(relation(new_int_constant(call, 0), "<", value()), new_int_constant(call, 1),
                               conditional(relation(new_int_constant(call, 0), ">", value()), new_int_constant(call, -1),
                                           new_int_constant(call, 0), user_value),
                               user_value);
        };
        if (is_int_scalar(tx))
            return sign_of([&] { return copy(x); }, x->get_user_value());
        if (x_vector_int)
            return int_vector(length_of(tx), [&](int i) { return sign_of([&] { return element(x, i); }, int_index); });
    } else if (name == "fmod" || name == "lerp" || name == "smoothstep" || name == "step" || name == "cross" ||
               name == "distance" || name == "faceforward") {
        // These calls keep their name and argument order, and only their scalar arguments change.
        // A lerp of two float3 values by one float gets that float as a vector of three.
        return widened(call_width(arguments->get_first_child(), -1));
    }
    // Reached by names without a rule and by calls whose argument types no branch above accepted.
    return plain_copy(call);
}

} // namespace GEN_GL
} // namespace QV
