// The terms of the shader simplifier's rules. A collection rule names a parameter of a
// shader class (optionally one element, "repeatUV[1]") and the value name it is collected
// under; an evaluation rule computes one of the 33 results from one collected value or two
// joined by + - * /, in the text form "result = operand [op operand]".
//
//   SSHAD::Rule_value value;
//   std::string result;
//   if (SSHAD::Result_key::parse("diffuse = diffuse * diffuse_coeff", &value, result)) ...
#ifndef SOFTSHADER_SIMPLIFY_RULE_TERMS_H
#define SOFTSHADER_SIMPLIFY_RULE_TERMS_H

#include <string>

namespace QV {
namespace SSHAD {

class Collect_rule {
public:
    Collect_rule() = default;
    // Null texts count as empty; without a destination the parameter without its subscript
    // is the destination.
    Collect_rule(const char* shader_class, const char* parameter, const char* destination);

    // Rule a before rule b: by class unless either class is "*", then by parameter. Rules
    // that compare equal match each other.
    bool operator<(const Collect_rule& other) const;
    // Neither before the other.
    bool matches(const Collect_rule& other) const { return !(*this < other) && !(other < *this); }

    std::string shader_class;
    std::string parameter;
    std::string destination;
    int element_index = 0;
    bool has_index = false;
};

enum Rule_operation : int { OP_ADD = 0, OP_SUBTRACT = 1, OP_MULTIPLY = 2, OP_DIVIDE = 3, OP_NONE = 4 };

struct Rule_value {
    Rule_value() = default;
    Rule_value(const std::string& a, const std::string& b, int op)
        : operand1(a), operand2(b), operation(op)
    {
    }
    std::string operand1;
    std::string operand2;
    int operation = OP_NONE;
};

class Result_key {
public:
    Result_key() = default;
    Result_key(const char* result_name, int rule_index)
        : name(result_name ? result_name : ""), index(rule_index)
    {
    }
    bool operator<(const Result_key& other) const;

    static int num_eval_results() { return 33; }
    // Position 0 to 32 of the known results.
    static const char* eval_result(int i);
    // The position of a known result, or -1.
    static int find_eval_result(const std::string& name);

    // Parses one evaluation rule. The operator is the first of + - * / after a whole first
    // operand, so a number such as 1e-3 is one operand and "a * -1" multiplies by -1. Each
    // failure logs a warning (module SIMS, category disk) naming the text and returns false;
    // `result_name` keeps the result name also when only the name was wrong.
    static bool parse(const std::string& text, Rule_value* out, std::string& result_name);

    std::string name;
    int index = 0;
};

// The subscript of "name[3]" (3, with `length` the length of "name"), or -1; a null text
// gives -1 and leaves `length`.
int get_subscript(const char* text, std::size_t& length);

// An operand that is a number, read in the C locale whatever the process's locale: the whole
// text must be the number. False for names.
bool parse_rule_number(const std::string& operand, double& value);

} // namespace SSHAD
} // namespace QV

#endif
