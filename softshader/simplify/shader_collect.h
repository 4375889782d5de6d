// The parameter collector of the shader simplifier. One walk visits a shader function and,
// depth first, every shader attached to its parameters, and keeps the first value that the
// collection rules store under each destination; the queries then evaluate the rules of a
// result over the kept values in the type the caller asks for.
//
//   Shader_collect collect(&evaluator);
//   collect.walk_shader(transaction, shader, &function_arguments);
//   qv::math::Color diffuse;
//   if (collect.get_value("diffuse", &diffuse)) ...
//
// A collector serves one simplified shader and one thread; it only reads the evaluator and
// the elements of the transaction it is given.
#ifndef SOFTSHADER_SIMPLIFY_SHADER_COLLECT_H
#define SOFTSHADER_SIMPLIFY_SHADER_COLLECT_H

#include "base/attr/type.h"
#include "db/core/types.h"
#include "qv/color.h"
#include "qv/math.h"
#include "softshader/simplify/param_info.h"
#include "softshader/simplify/rule_evaluator.h"

#include <set>
#include <string>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace ATTR {
class Attribute;
class Attribute_set;
} // namespace ATTR
namespace SSHAD {

class Shader_collect {
public:
    typedef std::set<Param_info, Param_info::less> Values;

    // Nesting levels walked, the top-level shader being the first.
    static const unsigned int MAX_LEVELS = 51;

    explicit Shader_collect(const IRule_evaluator* evaluator);
    Shader_collect(const Shader_collect&) = delete;
    Shader_collect& operator=(const Shader_collect&) = delete;

    // Collects the values of `shader` and of the shaders attached to it. `overrides` take
    // part for the top-level shader only. A second walk adds to the values of the first.
    void walk_shader(DB::Transaction* transaction, DB::Tag shader,
                     const ATTR::Attribute_set* overrides);

    // Tries the evaluation rules of result `name` in order; false, with `out` unchanged,
    // when none gives a value compatible with `requested`.
    bool get_value(const char* name, Param_info* out, unsigned int requested) const;
    // The same, read in one type; `out` is untouched when the result is not available.
    bool get_value(const char* name, qv::math::Color* out) const;
    bool get_value(const char* name, float* out) const;
    bool get_value(const char* name, int* out) const;
    bool get_value(const char* name, DB::Tag* out) const;
    bool get_value(const char* name, bool* out) const;
    bool get_value(const char* name, qv::math::Vector<float, 2>* out) const;
    bool get_value(const char* name, qv::math::Vector<float, 3>* out) const;
    bool get_value(const char* name, qv::math::Matrix<float, 2, 2>* out) const;

    const Values& get_collected_values() const { return m_collected; }
    // A walked shader carries transparency (a transparency node of its material, or an
    // output named "transparency").
    bool is_transparent() const { return m_transparent; }

    static bool compatible_types(unsigned int a, unsigned int b);
    static bool is_number_typecode(unsigned int code);

private:
    void internal_walk_shader(DB::Tag tag);
    void walk_attribute(const ATTR::Attribute* declared, const ATTR::Attribute_set* arguments);
    void walk_array(const ATTR::Attribute* attribute);
    void walk_dynamic_array(const ATTR::Attribute* attribute);
    // `available` is the number of elements from `data` to the end of the value block.
    void get_values(const char* data, const ATTR::Type* type, unsigned int available);
    bool insert_value(const Collect_rule& query, const std::string& shader_class,
                      const ATTR::Type* type, const char* data, unsigned int available);
    bool fill_param_info(const std::string& operand, Param_info* out) const;

    const IRule_evaluator* m_evaluator;
    Values m_collected;
    DB::Transaction* m_walk_transaction = nullptr;
    const ATTR::Attribute_set* m_walk_overrides = nullptr;
    std::vector<std::string> m_declaration_stack;
    std::vector<std::string> m_function_stack;
    // Shaders walked completely once: a shader reached again through another attachment
    // would only offer values already collected, and graphs that share shaders would
    // otherwise be walked once per path through them.
    std::set<unsigned int> m_visited;
    std::string m_current_parameter;
    unsigned int m_depth = 0;
    bool m_transparent = false;
};

} // namespace SSHAD
} // namespace QV

#endif
