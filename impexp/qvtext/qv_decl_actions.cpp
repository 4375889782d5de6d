// The actions of the shader declaration statements: the builder collects the result and the
// parameters, and the declaration element is stored under its name as written.
#include "impexp/qvtext/qv_actions.h"

#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_log.h"

#include <cmath>
#include <cstring>
#include <string>

namespace QV {
namespace IMPQV {

// Builds a function declaration while a shader declaration statement is parsed, and stores it
// under its name. The start action makes a fresh function_decl and shader_decl; parameter actions
// feed shader_decl, and end_result and end_parameters hand it function_decl to receive the types.
// Literals gather in default_values until the parameter they belong to takes them. A naming action
// then gives function_decl to the scene tracker or drops it, and the end actions release what is
// left. The actions talk only through these Grammar members, so they depend on being called in the
// order of the statement.
bool Grammar::begin_declaration()
{
    if (!transaction_ok())
        return false;
    function_decl.reset(new FUNCDECL::Function_decl);
    shader_decl.reset(new Shader_decl);
    default_values.reset();
    struct_const.clear();
    user_attribute_const = false;
    return transaction_ok();
}

void Grammar::result_parameter(ATTR::Type_code type, const char* name)
{
    if (shader_decl)
        shader_decl->insert_out_parameter(Parm_type(type, name));
}

void Grammar::end_result()
{
    if (shader_decl)
        shader_decl->set_out_type(function_decl.get());
    // A const qualifier read with the result must not carry over to the first parameter.
    user_attribute_const = false;
}

void Grammar::end_parameters()
{
    if (shader_decl)
        shader_decl->set_in_types(function_decl.get());
}

// Takes the type from declared_type and the defaults collected since the last parameter. Both the
// defaults and the const flag are cleared even when there is no shader_decl, because the next
// parameter would otherwise inherit them.
void Grammar::typed_parameter(const char* name)
{
    if (shader_decl) {
        std::unique_ptr<ATTR::Type> type(new ATTR::Type(declared_type, name, 1));
        type->set_const(user_attribute_const);
        shader_decl->store_input_parameter(std::move(type), default_values);
    }
    default_values.reset();
    user_attribute_const = false;
}

void Grammar::tag_parameter(const char* name)
{
    if (shader_decl) {
        std::unique_ptr<ATTR::Type> type(new ATTR::Type(ATTR::TYPE_TAG, name, 1));
        type->set_const(user_attribute_const);
        // A tag parameter is stored with an empty Values_ptr, so it has no defaults.
        shader_decl->store_input_parameter(std::move(type), Values_ptr());
    }
    user_attribute_const = false;
}

void Grammar::begin_struct_parameter(const char* name)
{
    if (shader_decl && !shader_decl->init_struct(Struct_stack::STRUCT, name))
        qv_log(context, LOG_ERROR, 0,
               "struct \"%s\" nests deeper than %u levels and is dropped from the declaration",
               name ? name : "", unsigned(Shader_decl::MAX_NESTING));
    // The flag is pushed even when init_struct refuses the struct, since end_struct_parameter pops
    // once per struct. A const struct holding a plain one gives the stack true, false; the inner
    // end pops false and the outer end pops true. Clearing the flag keeps the struct's qualifier
    // off its first member.
    struct_const.push_back(user_attribute_const);
    user_attribute_const = false;
}

void Grammar::end_struct_parameter()
{
    // An unmatched end counts as not const; back() on an empty vector would be undefined.
    const bool is_const = !struct_const.empty() && struct_const.back();
    if (!struct_const.empty())
        struct_const.pop_back();
    if (shader_decl)
        shader_decl->fini_struct(is_const, false);
}

// Unlike a struct, an array saves no const flag: a flag already set stays for the parameter read
// next, and end_array_parameter passes false for const.
void Grammar::begin_array_parameter()
{
    if (shader_decl && !shader_decl->init_struct(Struct_stack::ARRAY, nullptr))
        qv_log(context, LOG_ERROR, 0,
               "an array nests deeper than %u levels and is dropped from the declaration",
               unsigned(Shader_decl::MAX_NESTING));
}

void Grammar::end_array_parameter()
{
    if (shader_decl)
        shader_decl->fini_struct(false, true);
}

namespace {

Values_ptr new_container(ATTR::Type_code code)
{
    const ATTR::Type type(code, nullptr, 1);
    return Values_ptr(Values_container::create(&type));
}

// A null pointer gives TYPE_ILLEGAL, so callers can compare the code without testing for values
// first.
ATTR::Type_code container_code(const Values_ptr& values)
{
    return values ? values->get_type().get_code() : ATTR::TYPE_ILLEGAL;
}

} // namespace

// The first literal fixes the container's type and later booleans are converted to it: true is
// stored as the byte 1, the scalar 1.0 or the integer 1.
void Grammar::default_boolean(bool value)
{
    if (!default_values)
        default_values = new_container(ATTR::TYPE_BOOLEAN);
    if (container_code(default_values) == ATTR::TYPE_BOOLEAN) {
        const unsigned char byte = value ? 1 : 0;
        default_values->add_value(&byte, nullptr, 0);
    } else if (container_code(default_values) == ATTR::TYPE_SCALAR) {
        const float f = value ? 1.0f : 0.0f;
        default_values->add_value(&f, nullptr, 0);
    } else {
        const int32_t i = value ? 1 : 0;
        default_values->add_value(&i, nullptr, 0);
    }
}

// Follows the container that earlier literals made. After a boolean an integer shrinks to a truth
// value, so "true, 7" is stored as 1, 1; after a floating number 7 is stored as 7.0.
void Grammar::default_integer(int32_t value)
{
    if (!default_values)
        default_values = new_container(ATTR::TYPE_INT32);
    if (container_code(default_values) == ATTR::TYPE_SCALAR) {
        const float f = float(value);
        default_values->add_value(&f, nullptr, 0);
    } else if (container_code(default_values) == ATTR::TYPE_BOOLEAN) {
        const unsigned char byte = value != 0;
        default_values->add_value(&byte, nullptr, 0);
    } else {
        default_values->add_value(&value, nullptr, 0);
    }
}

// One floating number turns the whole list into scalars. For "1, 2, 0.5" the first two make an
// int32 container; 0.5 then builds a scalar container, copies 1.0 and 2.0 into it, replaces the
// old one and is appended last. With no values yet the code is TYPE_ILLEGAL, and the same branch
// makes an empty scalar container.
void Grammar::default_floating(double value)
{
    const float f = float(value);
    if (container_code(default_values) != ATTR::TYPE_SCALAR) {
        // The integers before the first floating number become scalars too.
        Values_ptr scalars = new_container(ATTR::TYPE_SCALAR);
        if (default_values) {
            const size_t count = default_values->get_count();
            const bool booleans = container_code(default_values) == ATTR::TYPE_BOOLEAN;
            const auto* bytes = static_cast<const unsigned char*>(default_values->get_values());
            for (size_t i = 0; i < count; ++i) {
                float converted;
                if (booleans) {
                    // Booleans were added as single bytes, so they are indexed by one; the
                    // integers below are four bytes apart.
                    converted = bytes[i] ? 1.0f : 0.0f;
                } else {
                    int32_t v;
                    // Copying the bytes avoids reading an int32_t through a pointer of another
                    // type.
                    std::memcpy(&v, bytes + 4 * i, 4);
                    converted = float(v);
                }
                scalars->add_value(&converted, nullptr, 0);
            }
        }
        default_values = scalars;
    }
    default_values->add_value(&f, nullptr, 0);
}

// Stores the declaration without looking the name up first. release() passes ownership to the
// scene tracker, so function_decl is empty afterwards.
bool Grammar::end_short_declaration(const char* name)
{
    if (!transaction_ok())
        return false;
    if (function_decl)
        context.scene_tracker.store_function_decl(function_decl.release(), name, privacy_level);
    shader_decl.reset();
    return transaction_ok();
}

bool Grammar::name_shader_declaration(const char* name)
{
    if (!transaction_ok())
        return false;
    DB::Transaction* transaction = context.get_env().get_transaction();
    const DB::Tag existing = name && transaction ? transaction->name_to_tag(name) : DB::Tag();
    // A valid tag implies a transaction, because the lookup above gives an empty tag without one.
    // The class is compared so that only an earlier declaration counts as a duplicate, not some
    // other element of that name.
    if (existing.is_valid() &&
        transaction->get_class_id(existing) == FUNCDECL::Function_decl::CLASS_ID) {
        qv_log(context, LOG_DEBUG, 147, "Shader/Ambr %s already declared. Using first declaration.",
               name);
        function_decl.reset();
    } else if (function_decl) {
        setup_shader_decl(name, &function_decl, privacy_level);
        // Not stored, because the name denotes a declaration already: dropped.
        function_decl.reset();
    }
    return transaction_ok();
}

// Keeps the name and stored tag in shader_decl, where end_declaration finds the name. A second
// call does nothing, since function_decl was released by the first.
bool Grammar::name_ambrel_declaration(const char* name)
{
    if (!transaction_ok())
        return false;
    if (shader_decl && function_decl) {
        shader_decl->set_name(name);
        shader_decl->set_tag(
            context.scene_tracker.store_function_decl(function_decl.release(), name, privacy_level));
    }
    return transaction_ok();
}

bool Grammar::end_declaration(bool ambrel)
{
    if (!transaction_ok())
        return false;
    if (ambrel && shader_decl && shader_decl->get_name()) {
        // The reader is called before shader_decl is reset, as the name passed to it belongs to
        // shader_decl.
        if (IMPEXP::Reader_callback* reader = context.get_parser_cb("qv_ambr"))
            reader->handle(context.get_env().get_transaction(), shader_decl->get_name(),
                           context.get_env().get_path_context());
    }
    shader_decl.reset();
    function_decl.reset();
    return transaction_ok();
}

// Discards everything collected without storing it, whatever the state of the transaction.
void Grammar::end_data_declaration()
{
    shader_decl.reset();
    function_decl.reset();
    default_values.reset();
}

// Finds the declaration called name, or stores *decl under it. Without a declaration to store this
// is a pure lookup and the tag may come back invalid. *decl is released only on the path that
// stores it; on the others the caller still owns it.
DB::Tag Grammar::setup_shader_decl(const char* name,
                                   std::unique_ptr<FUNCDECL::Function_decl>* decl, uint8_t privacy)
{
    DB::Transaction* transaction = context.get_env().get_transaction();
    if (!name || !transaction)
        return DB::Tag();
    const DB::Tag path_context = context.get_env().get_path_context();
    // The reader runs before the lookup because it may declare the name itself. For "foo" it is
    // given "foo.kvd".
    if (IMPEXP::Reader_callback* reader = context.get_parser_cb("kvd"))
        reader->handle(transaction, (std::string(name) + ".kvd").c_str(), path_context);
    const DB::Tag found = transaction->name_to_tag(name);
    if (found.is_valid()) {
        // An element of another class under this name does not stop a supplied declaration from
        // being stored.
        if (!decl || !*decl ||
            transaction->get_class_id(found) == FUNCDECL::Function_decl::CLASS_ID)
            return found;
    } else if (!decl || !*decl) {
        // The second kind of file is tried only when the name is still unknown and there is
        // nothing to store.
        if (IMPEXP::Reader_callback* reader = context.get_parser_cb("xkvd"))
            reader->handle(transaction, (std::string(name) + ".xkvd").c_str(), path_context);
        return transaction->name_to_tag(name);
    }
    return context.scene_tracker.store_function_decl(decl->release(), name, privacy);
}

} // namespace IMPQV
} // namespace QV
