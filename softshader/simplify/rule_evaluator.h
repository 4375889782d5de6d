// The loaded rules of the shader simplifier, and the lookups of the parameter collector:
// the collection rules that match a (class, parameter) query in the order they were added,
// and the evaluation rules of each result numbered 0, 1, 2 ... in the order of the texts.
//
//   Rule_evaluator evaluator;
//   evaluator.set_shader_rules(rule_file);          // an Xml_simshader
//   auto range = evaluator.match_collection_rules(Collect_rule("Bsdf_phong", "glossy_color", 0));
#ifndef SOFTSHADER_SIMPLIFY_RULE_EVALUATOR_H
#define SOFTSHADER_SIMPLIFY_RULE_EVALUATOR_H

#include "softshader/simplify/rule_terms.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace SSHAD {

class Xml_simshader;

class IRule_evaluator {
public:
    typedef std::vector<Collect_rule> Rules;
    virtual ~IRule_evaluator() = default;
    // The matching rules, in the order they were added; empty when none matches.
    virtual Rules match_collection_rules(const Collect_rule& query) const = 0;
    virtual bool find_evaluation_rule(const Result_key& key, Rule_value* out) const = 0;
    virtual int get_num_rules(const char* name) const = 0;
};

class Rule_evaluator : public IRule_evaluator {
public:
    Rule_evaluator();

    // Adds the collection rules and renumbers the evaluation rules from those of `rules`;
    // texts that do not parse are skipped with their warning.
    void set_shader_rules(const Xml_simshader& rules);

    // The matches are handed out as a sequence of their own: "*" rules make the rule
    // relation no order to sort by, so no range of one sorted sequence holds every match,
    // and a copy lets lookups run in several threads at once.
    Rules match_collection_rules(const Collect_rule& query) const override;
    bool find_evaluation_rule(const Result_key& key, Rule_value* out) const override;
    int get_num_rules(const char* name) const override;

private:
    Rules m_collect_rules;
    std::map<Result_key, Rule_value> m_eval_rules;
    int m_rule_counts[33];
};

} // namespace SSHAD
} // namespace QV

#endif
