// Rules of "." on values and of the state-function calls: which members each kind of value
// has, and the number and kinds of the arguments of the built-in classes' methods and of the
// state functions.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

// Both rules here gather a call's arguments into a Call_check, test each by its 1-based position,
// and have the unit walk them so that nested expressions meet their own rules.
// check_class_member_ref chooses a branch by the type left of the dot and leaves the arguments of
// built-in classes to check_method_arguments or check_particle_map. A member of the state is
// handed back to the unit, to be checked by the rule of its own node type.
// check_state_function_reference switches on a numeric id stored in the node. A reported mistake
// still returns true; false means that the rule did not apply.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// A null on either side gives false, even when both are null, so strcmp never receives a null
// pointer.
bool equals(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

bool is_one_of(const char* name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (equals(name, candidate))
            return true;
    return false;
}

// The arguments of a call, in order; none without an argument list.
std::vector<St_node*> arguments_of(const St_node* list)
{
    std::vector<St_node*> arguments;
    // A null list ends the loop at once, so a missing list and an empty one both give a count of
    // 0. Rules that must tell the two apart look at the list pointer as well.
    for (St_node* argument = list ? list->get_first_child() : nullptr; argument;
         argument = argument->get_sibling())
        arguments.push_back(argument);
    return arguments;
}

// Integers, enums and floating-point types pass, with aliases followed. A null type fails, so an
// argument without a type is reported like one of the wrong kind.
bool numeric(const IType* type)
{
    const IType* base = base_of(type);
    return base && (base->is_integer() || base->is_enum() || base->is_floating());
}

// Narrower than numeric: a floating-point type fails here. State functions 0 and 1 use it for
// their arguments.
bool integer_or_enum(const IType* type)
{
    const IType* base = base_of(type);
    return base && (base->is_integer() || base->is_enum());
}

bool boolean(const IType* type)
{
    const IType* base = base_of(type);
    return base && base->is_boolean();
}

bool spectrum(const IType* type)
{
    const IType* base = base_of(type);
    return base && base->is_spectrum();
}

// The messages of one selection or call, all on one node under one name.
struct Call_check {
    // Goes to the walk of each argument and to the write test, so an argument is judged under the
    // same mode as the call around it.
    Check_mode mode;
    Compilation_unit* unit;
    // Messages are placed here and not on the argument at fault; the position in the message tells
    // which argument is meant.
    St_node* node;
    // Not owned, so the text must outlive this object. Both rules that build one put "" in place
    // of a null name.
    const char* name;
    std::vector<St_node*> arguments;

    // Positions count from 1 to match the messages: position 2 reads arguments[1]. Position 0 and
    // positions past the end give null, which the type predicates turn into false.
    const IType* type(size_t position) const
    {
        return position >= 1 && position <= arguments.size()
                   ? get_type(unit, arguments[position - 1])
                   : nullptr;
    }
    St_node* argument(size_t position) const
    {
        return position >= 1 && position <= arguments.size() ? arguments[position - 1] : nullptr;
    }
    void illegal(size_t position) const
    {
        report_rule(unit, node, Compiler_error::CALL_ARGUMENT, name, static_cast<int>(position));
    }
    // Reports and carries on, so one call can produce several messages, and two tests on the same
    // position can each produce one.
    void test(size_t position, bool passed) const
    {
        if (!passed)
            illegal(position);
    }
    // The result is true for two uses: after "count != 1 &&" it lets the caller leave early, and
    // in "return call.wrong_count()" it tells the driver that the rule applied.
    bool wrong_count() const
    {
        report_rule(unit, node, Compiler_error::CALL_ARGUMENT_COUNT, name, 0);
        return true;
    }
    // The tests look at an argument from outside, by type, text or writability. This walks into
    // it, so that nested calls and reads are checked too. A missing argument is skipped.
    void check(size_t position) const
    {
        if (St_node* at = argument(position))
            unit->check(mode, at);
    }
    bool writable(size_t position) const
    {
        St_node* at = argument(position);
        return at && is_writable(mode, at, unit);
    }
};

// Returns true so that a rule can report and finish in one statement: the rule applied, though the
// member was wrong.
bool unknown_member(Compilation_unit* unit, St_node* node, const char* name)
{
    report_rule(unit, node, Compiler_error::NO_SUCH_MEMBER, name, 0);
    return true;
}

// The methods of the built-in classes with argument rules.
void check_method_arguments(const Call_check& call, const IType* object, const char* method,
                            bool has_list)
{
    const size_t count = call.arguments.size();
    // The caller has already followed aliases on the object's type. Each kind of object has its
    // own block that ends the method, so a new kind needs a block of its own.
    if (is_trace_options(object)) {
        if (is_one_of(method, {"set_near", "set_far"})) {
            // With one argument the && stops before wrong_count and nothing is reported. With none
            // or two, wrong_count reports and its true result leaves the method, so the tests
            // below can rely on the count.
            if (count != 1 && call.wrong_count())
                return;
            call.test(1, numeric(call.type(1)));
            call.check(1);
        } else if (equals(method, "set_ray_type")) {
            if (count != 1 && call.wrong_count())
                return;
            // The argument itself is tested and not its type, because only a string literal with
            // one of the fixed words will do; another expression of type string fails.
            call.test(1, is_ray_type(call.argument(1)));
            call.check(1);
        } else if (equals(method, "set_ray_dispersal_group")) {
            if (count != 1 && call.wrong_count())
                return;
            call.test(1, is_ray_dispersal_group(call.argument(1)));
            call.check(1);
        } else if (equals(method, "set_importance")) {
            if (count != 1 && call.wrong_count())
                return;
            // is_color does not follow aliases while numeric does, so the type is passed to both
            // as it was declared.
            call.test(1, is_color(call.type(1)) || numeric(call.type(1)));
            call.check(1);
        } else if (equals(method, "enable_environment")) {
            if (count != 1 && call.wrong_count())
                return;
            call.test(1, boolean(call.type(1)));
            call.check(1);
        } else if (equals(method, "set_data")) {
            if (count != 2 && call.wrong_count())
                return;
            // Only the first argument, the name, has a required type. The second may be of any
            // type but is still walked.
            call.test(1, is_string(call.type(1)));
            call.check(1);
            call.check(2);
        }
        return;
    }
    if (is_occlusion_options(object) || is_irradiance_options(object)) {
        // Importance must be a number here, whereas trace options accept a colour as well.
        if (is_one_of(method, {"set_near", "set_far", "set_importance"})) {
            if (count != 1 && call.wrong_count())
                return;
            call.test(1, numeric(call.type(1)));
            call.check(1);
        }
        return;
    }
    if (is_light_profile(object)) {
        if (!equals(method, "lookup") || !has_list)
            return;
        if ((count < 1 || count > 3) && call.wrong_count())
            return;
        // One argument must be a string. Two or three must begin with two scalars, and a third
        // must then be a string.
        if (count == 1) {
            const IType* type = call.type(1);
            call.test(1, type && type->is_string());
        } else {
            call.test(1, is_scalar(call.type(1)));
            call.test(2, is_scalar(call.type(2)));
            if (count == 3)
                call.test(3, is_string(call.type(3)));
        }
        for (size_t k = 1; k <= count; ++k)
            call.check(k);
        return;
    }
    if (is_light_iterator(object)) {
        // The method name is not looked at, because check_class_member_ref sends only
        // get_light_parameter here for this type. Admitting another method there means testing the
        // name here.
        if (count != 2 && call.wrong_count())
            return;
        call.test(1, is_string(call.type(1)));
        call.test(2, call.writable(2));
        call.check(1);
        call.check(2);
        return;
    }
    if (is_light_iterator_options(object)) {
        if (equals(method, "set_categories")) {
            // Any number of categories is accepted, including none; each must be a string.
            for (size_t k = 1; k <= count; ++k) {
                call.test(k, is_string(call.type(k)));
                call.check(k);
            }
        } else if (equals(method, "set_shadows")) {
            if (count != 1 && call.wrong_count())
                return;
            call.test(1, boolean(call.type(1)));
            call.check(1);
        } else if (equals(method, "set_cone")) {
            if (count != 2 && call.wrong_count())
                return;
            call.test(1, is_scalar_vector3(call.type(1)));
            call.test(2, numeric(call.type(2)));
            call.check(1);
            call.check(2);
        }
        return;
    }
    if (is_texture_sampler(object)) {
        // One or three arguments are allowed, so 0, 2 and 4 are reported. The name needs no test,
        // since the caller lets only "lookup" through for samplers.
        if (count != 1 && count != 3 && call.wrong_count())
            return;
        const VSDK::IType_texture_sampler* sampler = base_of(object)->as_texture_sampler();
        const VSDK::IType_atomic* texture = sampler ? sampler->get_texture_type() : nullptr;
        // With no texture type the code is -1, which matches neither case below, so only scalars
        // pass.
        const int code = texture ? texture->get_code() : -1;
        for (size_t k = 1; k <= count; ++k) {
            const IType* type = call.type(k);
            // A scalar is accepted for every texture kind; a vector must fit the kind. For a 2D
            // texture a two-component vector passes and a three-component one is reported, and the
            // same test applies to all three arguments of the longer form.
            bool passed = is_scalar(type);
            if (code == VSDK::IType_atomic::CODE_TEXTURE2D)
                passed = passed || is_scalar_vector2(type);
            else if (code == VSDK::IType_atomic::CODE_TEXTURE3D ||
                     code == VSDK::IType_atomic::CODE_TEXTURECUBE)
                passed = passed || is_scalar_vector3(type);
            call.test(k, passed);
            call.check(k);
        }
        return;
    }
    if (is_shader(object)) {
        // Arguments come in threes: two strings, then a value of any type. With 6 arguments the
        // groups start at 0 and 3, so positions 1, 2, 4 and 5 must be strings. No arguments at all
        // is a valid count.
        if (count % 3 != 0 && call.wrong_count())
            return;
        for (size_t group = 0; group < count; group += 3)
            if (!is_string(call.type(group + 1)) || !is_string(call.type(group + 2)))
                call.illegal(1);
        for (size_t k = 1; k <= count; ++k)
            call.check(k);
    }
}

// The value name and variable pairs of a particle-map lookup or search from `position`.
void particle_pairs(const Call_check& call, size_t position)
{
    check_particle_map_var_args(call.mode, call.unit, call.argument(position),
                                static_cast<int>(position), call.name, call.node);
}

bool check_particle_map(const Call_check& call, const St_node* member)
{
    const char* name = call.name;
    // Selecting "lookup" without calling it is refused along with unknown names, so everything
    // below can rely on a method call.
    if (member->get_node_type() != Ist::METHOD_CALL || !is_one_of(name, {"lookup", "search"}))
        return unknown_member(call.unit, call.node, name);
    const size_t count = call.arguments.size();
    if (count < 4)
        return call.wrong_count();
    call.test(1, is_particle_map_options(call.type(1)));
    const IType* position_type = call.type(2);
    call.test(2, is_scalar_vector3(position_type) || is_scalar_vector4(position_type));
    call.check(1);
    call.check(2);
    // The kind of the position decides the kind of the result in a search: a three-component
    // position needs a three-component result. Any other position falls to the four-component
    // test, and an unsuitable one has already been reported above.
    const bool position3 = is_scalar_vector3(position_type);
    auto of_position_kind = [&](const IType* type) {
        return position3 ? is_scalar_vector3(type) : is_scalar_vector4(type);
    };
    if (equals(name, "lookup")) {
        // The type of the third argument tells the forms apart. A string there starts the name and
        // variable pairs at 3; a three-component vector moves their start to 4.
        if (is_string(call.type(3))) {
            particle_pairs(call, 3);
        } else if (is_scalar_vector3(call.type(3))) {
            if (count < 4)
                return call.wrong_count();
            particle_pairs(call, 4);
        } else {
            call.illegal(3);
        }
        return true;
    }
    if (count < 5)
        return call.wrong_count();
    // A three-component vector in third place selects the longer form: a writable result of the
    // position's kind at 4, a writable two-component vector at 5, and pairs from 6. With exactly 5
    // arguments those five are still tested before the count is reported.
    if (is_scalar_vector3(call.type(3))) {
        call.check(3);
        call.test(4, call.writable(4));
        call.test(4, of_position_kind(call.type(4)));
        call.check(4);
        call.test(5, is_scalar_vector2(call.type(5)) && call.writable(5));
        call.check(5);
        if (count < 6)
            return call.wrong_count();
        particle_pairs(call, 6);
    } else {
        call.test(3, call.writable(3));
        call.test(3, of_position_kind(call.type(3)));
        call.check(3);
        particle_pairs(call, 4);
    }
    return true;
}

} // namespace

bool check_class_member_ref(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* object = node->get_first_child();
    St_node* member = object ? object->get_sibling() : nullptr;
    const IType* type = get_type(unit, object);
    // Without a type there is nothing to look the member up in, so the rule declines and leaves no
    // message.
    if (!type || !member)
        return false;
    // The name goes into messages and string comparisons, so a member without text is given "" in
    // place of null.
    const char* name = node_text(member);
    if (!name)
        name = "";
    // A member can be called or merely selected, and most branches below accept a name in one of
    // these forms only.
    const bool is_method = member->get_node_type() == Ist::METHOD_CALL;
    const bool is_variable = member->get_node_type() == Ist::MEMBER_VARIABLE_ID;
    const St_node* list = is_method ? member->get_first_child() : nullptr;
    Call_check call{mode, unit, node, name, arguments_of(list)};
    const IType* base = base_of(type);

    // This must be asked of the declared type and come first: is_color does not follow aliases,
    // and base has already lost them.
    if (is_color(type)) {
        if (!is_swizzle(name, "xyzwrgba"))
            unknown_member(unit, node, name);
        return true;
    }
    if (!base)
        return false;
    if (base->is_array()) {
        if (!equals(name, "count"))
            unknown_member(unit, node, name);
        return true;
    }
    if (base->is_floating()) {
        if (!is_swizzle(name, "x"))
            unknown_member(unit, node, name);
        return true;
    }
    if (base->is_vector()) {
        // The letters grow with the size: "xy" is valid on two components, but "z" is reported
        // there and accepted on three. For other sizes letters stays null and no swizzle test is
        // made.
        const int size = base->as_vector()->get_size();
        const char* letters = size == 2   ? "xy"
                              : size == 3 ? "xyzrgb"
                              : size == 4 ? "xyzwrgba"
                                          : nullptr;
        if (letters && !is_swizzle(name, letters))
            unknown_member(unit, node, name);
        return true;
    }
    if (base->is_trace_options() || base->is_occlusion_options() ||
        base->is_irradiance_options() || base->is_light_profile()) {
        if (!is_method)
            return unknown_member(unit, node, name);
        check_method_arguments(call, base, name, list != nullptr);
        return true;
    }
    if (base->is_particle_map())
        return check_particle_map(call, member);
    if (base->is_particle_map_options()) {
        if (!is_method)
            unknown_member(unit, node, name);
        return true;
    }
    if (base->is_light_iterator()) {
        // These names are values and not methods, so calling one of them, as in "distance()",
        // falls through to the unknown-member message.
        if (is_variable && is_one_of(name, {"point", "direction", "distance", "dot_nl",
                                            "contribution", "raw_contribution", "shadow", "count"}))
            return true;
        if (is_method && equals(name, "get_light_parameter")) {
            check_method_arguments(call, base, name, list != nullptr);
            return true;
        }
        return unknown_member(unit, node, name);
    }
    if (base->is_light_iterator_options()) {
        if (!is_method || !is_one_of(name, {"set_categories", "set_shadows", "set_cone"}))
            return unknown_member(unit, node, name);
        check_method_arguments(call, base, name, list != nullptr);
        return true;
    }
    if (base->is_sample_iterator()) {
        if (!is_method || !is_one_of(name, {"sample", "sample2", "sample3", "sample4"}))
            return unknown_member(unit, node, name);
        // The sample methods take no arguments; an empty argument list and a missing one are both
        // fine.
        if (!call.arguments.empty())
            call.wrong_count();
        return true;
    }
    if (base->is_texture_sampler()) {
        if (!is_method || !equals(name, "lookup"))
            return unknown_member(unit, node, name);
        check_method_arguments(call, base, name, list != nullptr);
        return true;
    }
    if (base->is_texture()) {
        const VSDK::IType_atomic* atomic = base->as_atomic();
        // A type that is not atomic gives -1, which differs from the 1D and 3D codes, so it has
        // width and height but no depth. A 1D texture has width only, and a 3D texture has all
        // three.
        const int code = atomic ? atomic->get_code() : -1;
        bool known = is_variable && equals(name, "width");
        if (code != VSDK::IType_atomic::CODE_TEXTURE1D)
            known = known || (is_variable && equals(name, "height"));
        if (code == VSDK::IType_atomic::CODE_TEXTURE3D)
            known = known || (is_variable && equals(name, "depth"));
        if (!known)
            unknown_member(unit, node, name);
        return true;
    }
    if (is_state(base)) {
        const Ist::Node_type kind = member->get_node_type();
        if (kind != Ist::STATE_VARIABLE_REFERENCE && kind != Ist::STATE_FUNCTION_REFERENCE)
            unknown_member(unit, node, name);
        // Done even after a message above. The member is checked through the unit, so for a state
        // function the argument rules run on the function's own node.
        unit->check(mode, member);
        return true;
    }
    if (base->is_shader()) {
        if (is_method && equals(name, "call"))
            check_method_arguments(call, base, name, list != nullptr);
        return true;
    }
    const VSDK::IType_struct* structure = base->as_struct();
    // Last resort for types with no branch above. structure is null for anything but a struct, so
    // it must be tested before find_field, whose negative result means that there is no such
    // field.
    if (!is_variable || !structure || structure->find_field(name) < 0)
        unknown_member(unit, node, name);
    return true;
}

bool check_state_function_reference(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // Stays -1 when the node holds fewer than four bytes; no case matches that, so the call ends
    // in the default branch.
    int id = -1;
    // The id is copied out because the data is raw bytes, which need not be aligned for an int.
    // The size test keeps the copy inside the data.
    if (node->get_data() && node->get_data_size() >= 4)
        std::memcpy(&id, node->get_data(), sizeof id);
    const St_node* list = node->get_child(Ist::CALL_ARGUMENTS);
    const bool has_list = list != nullptr;
    const char* name = St_node::get_state_function_name(id);
    // Ids 27 and 28 share one rule below, and messages for both appear under the name of 27.
    if (id == 28)
        name = St_node::get_state_function_name(27);
    Call_check call{mode, unit, node, name ? name : "", arguments_of(list)};
    const size_t count = call.arguments.size();
    auto exactly = [&](size_t wanted) { return has_list && count == wanted; };

    switch (id) {
    case 0:
        if (!exactly(2))
            return call.wrong_count();
        call.test(1, integer_or_enum(call.type(1)));
        call.test(2, integer_or_enum(call.type(2)));
        call.check(1);
        call.check(2);
        return true;
    case 1:
        if (!exactly(1))
            return call.wrong_count();
        call.test(1, integer_or_enum(call.type(1)));
        call.check(1);
        return true;
    case 2:
    case 3:
        if (!exactly(1))
            return call.wrong_count();
        call.test(1, id == 2 ? is_ray_dispersal_group(call.argument(1))
                             : is_ray_history_group(call.argument(1)));
        call.check(1);
        return true;
    case 4:
        // Four fixed arguments are followed by pairs, so valid counts are 4, 6, 8 and so on.
        if (!has_list || count < 4 || count % 2 != 0)
            return call.wrong_count();
        call.test(1, is_ray(call.type(1)));
        call.test(2, is_ray(call.type(2)));
        call.test(3, is_ray(call.type(3)));
        call.test(4, is_trace_options(call.type(4)));
        // Each pair is a string and a writable variable. With 8 arguments k takes 5 and 7, testing
        // 5 and 7 as strings and 6 and 8 as writable.
        for (size_t k = 5; k + 1 <= count; k += 2) {
            call.test(k, is_string(call.type(k)));
            call.test(k + 1, call.writable(k + 1));
        }
        for (size_t k = 1; k <= 4; ++k)
            call.check(k);
        return true;
    case 6:
        if (count != 0)
            return call.wrong_count();
        return true;
    case 7:
    case 26:
        if (!exactly(1))
            return call.wrong_count();
        call.test(1, is_string(call.type(1)));
        call.check(1);
        return true;
    case 8:
        if (!exactly(1))
            return call.wrong_count();
        call.test(1, is_occlusion_options(call.type(1)));
        call.check(1);
        return true;
    case 9:
    case 24:
        if (!exactly(2))
            return call.wrong_count();
        call.test(1, is_string(call.type(1)));
        call.test(2, call.writable(2));
        call.check(1);
        call.check(2);
        return true;
    case 10:
    case 11:
    case 12:
    case 13:
        if (count == 0)
            return call.wrong_count();
        call.test(1, is_string(call.type(1)));
        for (size_t k = 2; k <= count; ++k)
            call.check(k);
        return true;
    case 14:
        return true;
    case 15:
    case 16:
    case 17: {
        if (!exactly(3))
            return call.wrong_count();
        call.test(1, is_space(call.argument(1)));
        call.test(2, is_space(call.argument(2)));
        call.check(1);
        call.check(2);
        const IType* third = call.type(3);
        // A null type would fail the vector test, so leaving here keeps an argument without a type
        // from being reported as one of the wrong kind.
        if (!third)
            return true;
        call.test(3, is_scalar_vector3(third));
        call.check(3);
        return true;
    }
    case 21:
    case 22: {
        // The list must be present but may be empty: zero to three arguments are valid, while the
        // bare name without a list is reported.
        if (!has_list || count > 3)
            return call.wrong_count();
        auto writable_spectrum = [&](size_t k) {
            return spectrum(call.type(k)) && call.writable(k);
        };
        // Each count is a separate form. One argument is a writable spectrum; two are a string and
        // a writable spectrum; three end in two writable spectra, with either a string or a third
        // writable spectrum in front.
        if (count == 1) {
            call.test(1, writable_spectrum(1));
        } else if (count == 2) {
            call.test(1, is_string(call.type(1)));
            call.test(2, writable_spectrum(2));
        } else if (count == 3) {
            call.test(1, writable_spectrum(1) || is_string(call.type(1)));
            call.test(2, writable_spectrum(2));
            call.test(3, writable_spectrum(3));
        }
        for (size_t k = 1; k <= count; ++k)
            call.check(k);
        return true;
    }
    case 23:
        if (count == 0)
            return true;
        call.test(1, is_irradiance_options(call.type(1)));
        call.check(1);
        return true;
    case 25:
        // Unlike the case above for 21 and 22, the bare name is valid here and an empty list is
        // not: once there is a list, it must hold exactly one string.
        if (has_list && count != 1)
            return call.wrong_count();
        if (count == 1) {
            call.test(1, is_string(call.type(1)));
            call.check(1);
        }
        return true;
    case 27:
    case 28:
        // The first argument must be a string and at least one more must follow. The others may
        // have any type, but all are walked.
        if (count < 2)
            return call.wrong_count();
        call.test(1, is_string(call.type(1)));
        for (size_t k = 1; k <= count; ++k)
            call.check(k);
        return true;
    default:
        // An id without a case is an internal error and not the shader author's, so it goes to the
        // module log, if there is one, and no message is added to the unit.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_SYNT, LOG::ILogger::COMP, 10,
                                "System Error: Encountered unknown state function %d", id);
        return true;
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
