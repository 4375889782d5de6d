/*
 * Loads rule texts into a list of collection rules and a map of evaluation rules, then answers the
 * collector's lookups from them. Evaluation rules are keyed by result name and running number, so
 * a caller asks for the count of a result and tries the numbers below it. Lookups change no
 * member, but loading does and must be finished before they start.
 */
#include "softshader/simplify/rule_evaluator.h"

#include "softshader/simplify/xml_simshader.h"

namespace QV {
namespace SSHAD {

Rule_evaluator::Rule_evaluator()
{
    for (int& count : m_rule_counts)
        count = 0;
}

void Rule_evaluator::set_shader_rules(const Xml_simshader& rules)
{
    // Kept in the order of addition: matches are found by walking, never by sorting.
    for (const Collect_rule& rule : rules.get_collect_rules())
        m_collect_rules.push_back(rule);
    for (int& count : m_rule_counts)
        count = 0;
    m_eval_rules.clear();
    for (const std::string& text : rules.get_eval_rules()) {
        Rule_value value;
        std::string result;
        if (!Result_key::parse(text, &value, result))
            continue;
        // parse has accepted the name, so the position is never -1 here; a skipped text uses up no
        // number.
        int position = Result_key::find_eval_result(result);
        Result_key key(result.c_str(), m_rule_counts[position]++);
        m_eval_rules[key] = value;
    }
}

IRule_evaluator::Rules Rule_evaluator::match_collection_rules(const Collect_rule& query) const
{
    Rules matches;
    for (const Collect_rule& rule : m_collect_rules)
        if (rule.matches(query))
            matches.push_back(rule);
    return matches;
}

bool Rule_evaluator::find_evaluation_rule(const Result_key& key, Rule_value* out) const
{
    auto found = m_eval_rules.find(key);
    if (found == m_eval_rules.end())
        return false;
    if (out)
        *out = found->second;
    return true;
}

int Rule_evaluator::get_num_rules(const char* name) const
{
    if (!name)
        return 0;
    int position = Result_key::find_eval_result(name);
    return position < 0 ? 0 : m_rule_counts[position];
}

} // namespace SSHAD
} // namespace QV
