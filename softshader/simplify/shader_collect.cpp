/*
 * Collects parameter values from a shader graph and computes simplified results from them.
 * walk_shader goes depth first through the shaders attached to parameters, picks the value in
 * force for a parameter, and insert_value stores it under the first matching rule whose
 * destination is still free. get_value then tries the evaluation rules of a result in numbered
 * order until one can be computed from stored values and literal numbers, so the walk has to come
 * first. The walk passes its context through members: the depth, two name stacks and the current
 * parameter.
 */
#include "softshader/simplify/shader_collect.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace QV {
namespace SSHAD {

namespace {

// A decimal number at the start of the text, as "%f" of sscanf reads it but always in the C
// locale: blanks, a sign, digits with an optional fraction and exponent; the rest is ignored.
bool read_leading_number(const std::string& text, float* out)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // from_chars takes a minus but no plus, so a plus is stepped over here. Before a second sign
    // it stays, which makes "+-1" fail as it does with sscanf.
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-' && p[1] != '+')
        ++p;
    float value = 0;
    std::from_chars_result result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr == p)
        return false;
    *out = value;
    return true;
}

// The shader class of a declaration: from its first "::" on, "::" kept, else the whole name.
std::string shader_class_of(const std::string& declaration)
{
    std::string::size_type position = declaration.find("::");
    return position == std::string::npos ? declaration : declaration.substr(position);
}

// The code a subscripted rule reads from a single value: the component type of a code with
// two or more components ("repeatUV[1]" of a vector2 is a scalar), else the code itself.
unsigned int component_code(ATTR::Type_code code)
{
    return ATTR::Type::component_count(code) >= 2 ? ATTR::Type::component_type(code) : code;
}

// Restores the saved depth on every way out of the scope, early returns included. A copy would
// restore it a second time, hence the deleted copy operations.
class Depth_guard {
public:
    explicit Depth_guard(unsigned int& depth) : m_depth(depth), m_saved(depth) { ++m_depth; }
    ~Depth_guard() { m_depth = m_saved; }
    Depth_guard(const Depth_guard&) = delete;
    Depth_guard& operator=(const Depth_guard&) = delete;

private:
    unsigned int& m_depth;
    unsigned int m_saved;
};

} // namespace

// The evaluator is kept as a pointer and must outlive its use here; with null, walks do nothing
// and get_value returns false.
Shader_collect::Shader_collect(const IRule_evaluator* evaluator) : m_evaluator(evaluator) {}

void Shader_collect::walk_shader(DB::Transaction* transaction, DB::Tag shader,
                                 const ATTR::Attribute_set* overrides)
{
    if (!transaction || !m_evaluator)
        return;
    // The depth restarts and the visited set is emptied, but collected values and m_transparent
    // are left as they are, so what an earlier walk stored keeps its destination.
    m_depth = 0;
    m_walk_transaction = transaction;
    m_walk_overrides = overrides;
    m_visited.clear();
    internal_walk_shader(shader);
    m_walk_transaction = nullptr;
    m_walk_overrides = nullptr;
    m_visited.clear();
}

// The recursion is bounded by the nesting limit, so a deep or cyclic graph costs at most
// MAX_LEVELS frames; the visited set keeps shared and cyclic graphs from multiplying walks.
void Shader_collect::internal_walk_shader(DB::Tag tag)
{
    DB::Transaction* transaction = m_walk_transaction;
    if (!tag.is_valid() || m_depth >= MAX_LEVELS)
        return;
    Depth_guard level(m_depth);
    if (transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return;
    if (!m_visited.insert(tag.get_uint()).second)
        return;
    DB::Access<FUNCTION::Function> function(tag, transaction);
    if (!function.get_ptr())
        return;
    const char* function_name = transaction->tag_to_name(tag);
    // From here to the two pops there must be no early return: get_values and the warning in
    // get_value read the tops of the stacks as the current shader.
    m_function_stack.push_back(function_name ? function_name : "");

    DB::Tag declaration_tag = function->get_decl();
    bool readable = declaration_tag.is_valid() &&
                    transaction->get_class_id(declaration_tag) == FUNCDECL::Function_decl::CLASS_ID;
    DB::Access<FUNCDECL::Function_decl> declaration;
    if (readable) {
        declaration.set_access(declaration_tag, transaction);
        readable = declaration.get_ptr() != nullptr;
    }
    if (readable) {
        m_declaration_stack.push_back(declaration->get_name());
        // The declaration supplies the parameter list and the function only its arguments, so
        // parameters without an argument are visited too.
        for (const auto& entry : declaration->get_input().get_attributes())
            if (entry.second)
                walk_attribute(entry.second.get(), &function->get_input());
    } else {
        // An empty name keeps both stacks at the same height, so the pops below match.
        m_declaration_stack.push_back("");
    }

    // Once one shader counts as transparent, the flag stays set and later ones are not asked. A
    // material decides by its transparency node alone; the "transparency" output of the
    // declaration is consulted only when there is no material declaration.
    if (!m_transparent) {
        DB::Tag material_tag = function->get_material_decl();
        if (material_tag.is_valid() &&
            transaction->get_class_id(material_tag) == MATERIAL::Material_decl::CLASS_ID) {
            DB::Access<MATERIAL::Material_decl> material(material_tag, transaction);
            m_transparent = material.get_ptr() &&
                            material->get_shader_node(MATERIAL::SHADER_TRANSPARENCY).is_valid();
        } else if (readable) {
            const ATTR::Attribute* output = declaration->get_output().lookup("transparency");
            const char* name = output ? output->get_name() : nullptr;
            m_transparent = name && std::strcmp(name, "transparency") == 0;
        }
    }
    m_declaration_stack.pop_back();
    m_function_stack.pop_back();
}

void Shader_collect::walk_attribute(const ATTR::Attribute* declared,
                                    const ATTR::Attribute_set* arguments)
{
    const char* name = declared->get_name();
    m_current_parameter = name ? name : "";
    // An argument wins over an override unless the parameter is declared PROPAGATION_OVERRIDE;
    // without an argument the override wins whatever the propagation, and the declared default
    // comes last. Overrides count only at depth 1, which is the root shader.
    const ATTR::Attribute* override_value = nullptr;
    if (m_depth == 1 && m_walk_overrides)
        override_value = m_walk_overrides->lookup(declared->get_id());
    const ATTR::Attribute* argument = arguments ? arguments->lookup(declared->get_id()) : nullptr;

    const ATTR::Attribute* chosen = nullptr;
    if (argument)
        chosen = override_value && declared->get_propagation() == ATTR::PROPAGATION_OVERRIDE
                     ? override_value
                     : argument;
    else
        chosen = override_value ? override_value : declared;

    const auto& attachments = chosen->get_attachments();
    if (attachments.size() > 0) {
        // Copied: the walk below reads other elements, and `chosen` belongs to one of them.
        std::vector<DB::Tag> shaders;
        for (std::uint64_t i = 0; i < attachments.size(); ++i)
            shaders.push_back(attachments[i].get_shader());
        // Attached shaders replace the parameter's own value. They are walked at once, so their
        // values take destinations before later parameters of this function do. The nested walks
        // overwrite m_current_parameter, so it must not be read after this loop.
        for (DB::Tag shader : shaders)
            internal_walk_shader(shader);
        return;
    }
    const ATTR::Type& type = chosen->get_type();
    if (type.get_code() == ATTR::TYPE_STRUCT)
        return;
    if (type.get_arraysize() == 1 && type.get_code() != ATTR::TYPE_ARRAY)
        get_values(chosen->get_values(0), &type, 1);
    else if (type.is_dynamic_array())
        walk_dynamic_array(chosen);
    else
        walk_array(chosen);
}

void Shader_collect::walk_array(const ATTR::Attribute* attribute)
{
    const ATTR::Type* element = attribute->get_type().get_child();
    const char* data = attribute->get_values(0);
    if (!element || !data)
        return;
    const std::size_t step = element->sizeof_elem();
    if (step == 0)
        return;
    // The value block bounds the walk whatever the element type claims.
    std::size_t count = element->get_arraysize();
    const std::size_t fits = attribute->get_type().sizeof_all() / step;
    // With a step of 12 bytes, a block of 48 and a claimed size of 6, fits is 4 and count drops to
    // 4. The elements are then offered with 4, 3, 2 and 1 available, which bounds subscripts in
    // insert_value.
    if (count > fits)
        count = fits;
    for (std::size_t i = 0; i < count; ++i)
        get_values(data + i * step, element, static_cast<unsigned int>(count - i));
}

void Shader_collect::walk_dynamic_array(const ATTR::Attribute* attribute)
{
    const char* slot = attribute->get_values(0);
    if (!slot)
        return;
    // The slot holds a 32-bit count and, at a fixed offset, a pointer to the elements; memcpy
    // reads both without assuming that the bytes are aligned for them.
    std::int32_t count = 0;
    std::memcpy(&count, slot, sizeof count);
    const char* elements = nullptr;
    std::memcpy(&elements, slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof elements);
    const ATTR::Type& type = attribute->get_type();
    const std::size_t step = type.sizeof_elem();
    if (count <= 0 || !elements || step == 0)
        return;
    // The array's own type is passed on, since it marks the value as dynamic for insert_value,
    // which then takes the element count from the last argument.
    for (std::int32_t i = 0; i < count; ++i)
        get_values(elements + std::size_t(i) * step, &type, static_cast<unsigned int>(count - i));
}

void Shader_collect::get_values(const char* data, const ATTR::Type* type, unsigned int available)
{
    if (type->get_code() == ATTR::TYPE_STRUCT || m_declaration_stack.empty())
        return;
    const std::string shader_class = shader_class_of(m_declaration_stack.back());
    // Rules for this class, "*" rules included, go first; the second query has an empty class and
    // so reaches the rules written without one. shader_class travels beside the query because the
    // record names the real class in both cases.
    if (!insert_value(Collect_rule(shader_class.c_str(), m_current_parameter.c_str(), nullptr),
                      shader_class, type, data, available))
        insert_value(Collect_rule(nullptr, m_current_parameter.c_str(), nullptr), shader_class,
                     type, data, available);
}

bool Shader_collect::insert_value(const Collect_rule& query, const std::string& shader_class,
                                  const ATTR::Type* type, const char* data, unsigned int available)
{
    const IRule_evaluator::Rules matches = m_evaluator->match_collection_rules(query);
    const ATTR::Type_code code = type->get_code();
    const bool single = type->get_arraysize() == 1 && code != ATTR::TYPE_ARRAY;
    for (const Collect_rule& rule : matches) {
        unsigned int value_code = code;
        if (rule.has_index) {
            if (rule.element_index < 0)
                continue;
            const unsigned int index = static_cast<unsigned int>(rule.element_index);
            // Elements are counted from the value at hand to the end of its block, so an
            // index never reads past the array, dynamic arrays included.
            unsigned int elements = single ? 1 : type->get_arraysize();
            if (type->is_dynamic_array() || elements > available)
                elements = available;
            bool applies = index < elements;
            // A subscript may also address a component inside the value: index 2 is beyond the one
            // element of a single vector3, but below its component count of 3.
            if (!applies && code == ATTR::TYPE_ARRAY) {
                const ATTR::Type* element = type->get_child();
                applies = element && element->get_code() != ATTR::TYPE_ARRAY &&
                          index < ATTR::Type::component_count(element->get_code());
            } else if (!applies && single) {
                applies = index < ATTR::Type::component_count(code);
            }
            if (!applies)
                continue;
            // The code must describe what the subscript picks, not the whole value. An array of
            // size 1 is looked through to its element; otherwise value_code keeps the type's own
            // code.
            if (single)
                value_code = component_code(code);
            else if (code == ATTR::TYPE_ARRAY && type->get_arraysize() == 1) {
                const ATTR::Type* element = type->get_child();
                value_code = !element ? 0u
                             : element->get_code() == ATTR::TYPE_ARRAY
                                 ? unsigned(ATTR::TYPE_ARRAY)
                                 : component_code(element->get_code());
            }
        }
        const std::string qualified = shader_class + "." + m_current_parameter;
        // The first value to arrive keeps a destination. If two rules send the same parameter to
        // "x" and "y", the first value goes to "x", and the next one finds it taken and goes to
        // "y".
        if (m_collected.find(rule.destination) != m_collected.end()) {
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_SIMS, LOG::ILogger::DISK,
                                     "%s has already been collected", rule.destination.c_str());
            continue;
        }
        m_collected.insert(Param_info(shader_class, qualified, rule.destination, value_code, data,
                                      rule.has_index ? rule.element_index : 0));
        return true;
    }
    return false;
}

bool Shader_collect::fill_param_info(const std::string& operand, Param_info* out) const
{
    // Collected names go first, so a destination spelled like a number would hide that number. A
    // literal becomes a scalar record without shader or parameter name.
    auto found = m_collected.find(operand);
    if (found != m_collected.end()) {
        *out = *found;
        return true;
    }
    float number = 0;
    if (operand.empty() || !read_leading_number(operand, &number))
        return false;
    Param_info value;
    value.set_value(number);
    value.set_type_code(ATTR::TYPE_SCALAR);
    *out = value;
    return true;
}

bool Shader_collect::is_number_typecode(unsigned int code)
{
    // Relies on the number codes lying side by side in the enumeration.
    return code >= ATTR::TYPE_INT8 && code <= ATTR::TYPE_SCALAR;
}

bool Shader_collect::compatible_types(unsigned int a, unsigned int b)
{
    if (a == b)
        return true;
    if (is_number_typecode(a) && is_number_typecode(b))
        return true;
    // Codes out of range, such as NO_VALUE, must not reach the cast and the component lookups
    // below.
    if (a >= ATTR::TYPE_CODE_COUNT || b >= ATTR::TYPE_CODE_COUNT)
        return false;
    const ATTR::Type_code ca = ATTR::Type_code(a), cb = ATTR::Type_code(b);
    return ATTR::Type::component_type(ca) == ATTR::TYPE_TAG &&
           ATTR::Type::component_type(cb) == ATTR::TYPE_TAG &&
           ATTR::Type::component_count(ca) == ATTR::Type::component_count(cb);
}

bool Shader_collect::get_value(const char* name, Param_info* out, unsigned int requested) const
{
    if (!name || !m_evaluator)
        return false;
    const int rules = m_evaluator->get_num_rules(name);
    // With "diffuse = diffuse * diffuse_coeff" as rule 0 and "diffuse = diffuse" as rule 1, and
    // only diffuse collected, rule 0 is passed over at its second operand and rule 1 copies the
    // value. An unknown name has no rules, so the loop does not run.
    for (int i = 0; i < rules; ++i) {
        Rule_value rule;
        if (!m_evaluator->find_evaluation_rule(Result_key(name, i), &rule))
            continue;
        Param_info first;
        if (!fill_param_info(rule.operand1, &first))
            continue;
        if (rule.operation == OP_NONE) {
            // A plain copy converts nothing: the record keeps its own type code, which may be
            // another number type than the requested one, so callers check type_code to choose the
            // slot.
            if (!compatible_types(first.type_code, requested))
                continue;
            *out = first;
            return true;
        }
        Param_info second;
        if (!fill_param_info(rule.operand2, &second))
            continue;
        // The operation works on a copy, so a failed one leaves the caller's record as it was for
        // the next rule.
        Param_info result = *out;
        bool done = false;
        switch (rule.operation) {
        case OP_ADD: done = first.add(second, result, requested); break;
        case OP_SUBTRACT: done = first.subtract(second, result, requested); break;
        case OP_MULTIPLY: done = first.multiply(second, result, requested); break;
        case OP_DIVIDE: done = first.divide(second, result, requested); break;
        default: break;
        }
        if (done) {
            // The operation fills the slot of the requested type but leaves the type code to its
            // caller.
            result.set_type_code(requested);
            *out = result;
            return true;
        }
        // The shader is named only while walk_shader runs; afterwards the transaction is null and
        // the stacks are empty. Either way the next rule is tried.
        if (m_walk_transaction && LOG::mod_log && !m_function_stack.empty())
            LOG::mod_log->warning(SYSTEM::M_SIMS, LOG::ILogger::DISK, 45, "    Shader: %s (%s)",
                                  m_function_stack.back().c_str(),
                                  m_declaration_stack.back().c_str());
    }
    return false;
}

bool Shader_collect::get_value(const char* name, qv::math::Color* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_COLOR))
        return false;
    *out = qv::math::Color(value.color_value.r, value.color_value.g, value.color_value.b,
                           value.color_value.a);
    return true;
}

bool Shader_collect::get_value(const char* name, float* out) const
{
    Param_info value;
    // A plain copy may bring back an integer 3 instead of a scalar; it is then read from int_value
    // and given as 3.0.
    if (!get_value(name, &value, ATTR::TYPE_SCALAR))
        return false;
    *out = value.type_code == ATTR::TYPE_SCALAR ? value.scalar_value : float(value.int_value);
    return true;
}

bool Shader_collect::get_value(const char* name, int* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_INT32))
        return false;
    // A literal operand arrives as a scalar: "method = 2.7" is truncated to 2.
    if (value.type_code != ATTR::TYPE_SCALAR) {
        *out = value.int_value;
        return true;
    }
    *out = truncate_to_int(value.scalar_value);
    return true;
}

bool Shader_collect::get_value(const char* name, DB::Tag* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_TAG))
        return false;
    *out = DB::Tag(value.tag_value);
    return true;
}

bool Shader_collect::get_value(const char* name, bool* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_BOOLEAN))
        return false;
    *out = value.bool_value;
    return true;
}

bool Shader_collect::get_value(const char* name, qv::math::Vector<float, 2>* out) const
{
    Param_info value;
    // Operations yield only integers, scalars and colours, so a vector or matrix has to come from
    // a rule with a single operand.
    if (!get_value(name, &value, ATTR::TYPE_VECTOR2))
        return false;
    (*out)[0] = value.vector2_value[0];
    (*out)[1] = value.vector2_value[1];
    return true;
}

bool Shader_collect::get_value(const char* name, qv::math::Vector<float, 3>* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_VECTOR3))
        return false;
    for (int i = 0; i < 3; ++i)
        (*out)[std::size_t(i)] = value.vector3_value[i];
    return true;
}

bool Shader_collect::get_value(const char* name, qv::math::Matrix<float, 2, 2>* out) const
{
    Param_info value;
    if (!get_value(name, &value, ATTR::TYPE_MATRIX2X2))
        return false;
    for (int i = 0; i < 4; ++i)
        (*out)[std::size_t(i)] = value.matrix2x2_value[i];
    return true;
}

} // namespace SSHAD
} // namespace QV
