// A simplification rule file in memory: the collection rules by shader class and the
// evaluation rules of the results, read from one or more XML files (root "simshader") and
// the built-in defaults, and written back as a rule file into the debug log.
//
//   Xml_simshader rules;
//   rules.parse("local.xml");      // errors are logged; what was read before stays
//   rules.add_default_rules();
//   evaluator.set_shader_rules(rules);
#ifndef SOFTSHADER_SIMPLIFY_XML_SIMSHADER_H
#define SOFTSHADER_SIMPLIFY_XML_SIMSHADER_H

#include "softshader/simplify/rule_terms.h"

#include <string>
#include <vector>

namespace QV {
namespace SSHAD {

class Xml_simshader {
public:
    // Reads one file and appends its rules: error 3 (module SIMS, category io) for a file
    // that cannot be opened or for the parser's first error, with the file and line.
    void parse(const char* file_name);
    // The same for a text in memory; `source_name` names it in messages.
    void parse_text(const std::string& text, const std::string& source_name);

    void start_simshader(const char* version);
    void start_shader(const char* name);
    void end_shader();
    void start_collect(const char* parameter, const char* destination);
    // Error 4 and nothing stored for a name outside the 31 accepted destinations; an eval
    // element without a name or a rule is skipped.
    void start_eval(const char* name, const char* rule);

    static bool valid_eval_name(const char* name);
    void add_default_rules();

    const std::vector<Collect_rule>& get_collect_rules() const { return m_collect_rules; }
    const std::vector<std::string>& get_eval_rules() const { return m_eval_rules; }
    float get_version() const { return m_version; }

    // The rules as a rule file; attribute values are escaped, so the text reads back.
    std::string to_xml() const;
    // Logs to_xml() at debug level (module SIMS, category plug).
    void dump() const;

private:
    float m_version = 1.0f;
    std::string m_current_shader;
    std::vector<Collect_rule> m_collect_rules;
    std::vector<std::string> m_eval_rules;
};

} // namespace SSHAD
} // namespace QV

#endif
