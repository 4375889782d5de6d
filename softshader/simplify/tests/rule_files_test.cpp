/*
 * Follows rule text from XML to the order in which rules are tried. Xml_simshader records collect
 * and eval rules from files, strings, direct calls or the built-in defaults, and appends them in
 * the order they arrive. Rule_evaluator then takes the whole record through set_shader_rules(),
 * and that is where eval rules are parsed and bad ones dropped with a warning. Faults in the XML
 * and illegal destination names are errors of the first stage, so the tests count errors and
 * warnings separately.
 */
#include "softshader/simplify/rule_evaluator.h"
#include "softshader/simplify/xml_simshader.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace QV {
namespace SSHAD {
namespace {

using LOG::TESTING::Log_capture;

// mkstemp() replaces the X's in `pattern` and creates the file, which is then written by name. The
// caller has to remove it.
std::string temp_file(const std::string& text)
{
    char pattern[] = "/tmp/vesk-rules-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the path is returned. Binary mode keeps the byte count exact, which the one-block test
    // relies on.
    std::ofstream(pattern, std::ios::binary) << text;
    return pattern;
}

// Lists the rules of one result as text, first tried first. The number in Result_key is the
// position in that order, so counting up from 0 must find a rule each time.
std::vector<std::string> trial_order(const Rule_evaluator& evaluator, const char* result)
{
    std::vector<std::string> order;
    for (int i = 0; i < evaluator.get_num_rules(result); ++i) {
        Rule_value value;
        EXPECT_TRUE(evaluator.find_evaluation_rule(Result_key(result, i), &value));
        std::string text = value.operand1;
        // The operator is looked up by its enum value, so OP_ADD, OP_SUBTRACT, OP_MULTIPLY and
        // OP_DIVIDE must stay 0 to 3 in this order. OP_NONE has no character and must not reach
        // the lookup.
        if (value.operation != OP_NONE)
            text += "+-*/"[value.operation] + value.operand2;
        order.push_back(text);
    }
    return order;
}

TEST(Rule_file, reads_classes_rules_and_refuses_unknown_results)
{
    Log_capture log(0xFFF);
    Xml_simshader rules;
    // Each element tries one rule of the reader: a nested class, a subscript, a good result, a
    // refused result, a rule with a missing operand, a missing name and a wrongly capitalised
    // element.
    rules.parse_text("<simshader version='2.5'>"
                     "<shader name='Illumination_phong'><collect parameter='specular_color'/>"
                     "<shader name='inner'/><collect parameter='after_inner'/></shader>"
                     "<collect parameter='repeatUV[1]' collect_name='repv'/>"
                     "<eval name='diffuse' rule='diffuse*diffuse_coeff'/>"
                     "<eval name='env_gamma' rule='x'/>"
                     "<eval name='diffuse' rule='ends with*'/>"
                     "<eval rule='no name'/>"
                     "<Collect parameter='case matters'/>"
                     "</simshader>",
                     "rules.xml");
    EXPECT_FLOAT_EQ(rules.get_version(), 2.5f);
    const std::vector<Collect_rule>& collect = rules.get_collect_rules();
    ASSERT_EQ(collect.size(), 3u);
    EXPECT_EQ(collect[0].shader_class, "Illumination_phong");
    EXPECT_EQ(collect[0].parameter, "specular_color");
    // Without a collect_name the value is stored under the name of the parameter itself.
    EXPECT_EQ(collect[0].destination, "specular_color");
    // The end of the nested shader ended the class.
    EXPECT_EQ(collect[1].shader_class, "");
    EXPECT_EQ(collect[2].shader_class, "");
    EXPECT_EQ(collect[2].parameter, "repeatUV");
    EXPECT_EQ(collect[2].element_index, 1);
    // The incomplete "ends with*" is kept, because the reader checks the result name but not the
    // operands. The eval without a name and the capitalised element vanish without an error.
    EXPECT_EQ(rules.get_eval_rules(),
              (std::vector<std::string>{"diffuse=diffuse*diffuse_coeff", "diffuse=ends with*"}));
    // Result_key::eval_result() lists env_gamma, yet a rule file may not use it as a destination.
    EXPECT_TRUE(log.has("The destination name env_gamma for the evaluation rule is invalid"));
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 1);
}

TEST(Rule_file, errors_name_the_file_and_line_and_keep_what_was_read)
{
    Log_capture log(0xFFF);
    Xml_simshader rules;
    std::string path = temp_file("<simshader>\n<collect parameter='a'/>\n<collect parameter='b'\n");
    rules.parse(path.c_str());
    EXPECT_EQ(rules.get_collect_rules().size(), 1u);
    std::vector<std::string> errors = log.texts(LOG::SEV_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The message must open with the path, a colon and a space, hence the two extra characters
    // compared.
    EXPECT_EQ(errors[0].compare(0, path.size() + 2, path + ": "), 0) << errors[0];
    EXPECT_NE(errors[0].find(" at line 3"), std::string::npos) << errors[0];
    std::remove(path.c_str());

    Log_capture missing(0xFFF);
    Xml_simshader untouched;
    // A file that cannot be opened gives one error and leaves the record empty; parse() returns
    // nothing to test.
    untouched.parse("/nonexistent/rules.xml");
    EXPECT_TRUE(missing.has("Cannot open file /nonexistent/rules.xml"));
    EXPECT_EQ(missing.count_severity(LOG::SEV_ERROR), 1);
    EXPECT_TRUE(untouched.get_collect_rules().empty());
}

TEST(Rule_file, a_file_of_exactly_one_block_reads_whole)
{
    std::string text = "<simshader><collect parameter='x'/>";
    std::string tail = "</simshader>";
    // Pads with blanks up to 8192 bytes: 35 for the opening part, 8145 blanks and 12 for the
    // closing tag. At this length no short block marks the end of the file, so the reader has to
    // cope with an empty read after a full one.
    text += std::string(8192 - text.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(text.size(), 8192u);
    Log_capture log(0xFFF);
    std::string path = temp_file(text);
    Xml_simshader rules;
    rules.parse(path.c_str());
    std::remove(path.c_str());
    EXPECT_EQ(rules.get_collect_rules().size(), 1u);
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0) << log.all_text();
}

TEST(Rule_file, defaults_give_their_orders_of_trial)
{
    Log_capture log(0xFFF);
    Xml_simshader rules;
    rules.add_default_rules();
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0);
    Rule_evaluator evaluator;
    // Handing the defaults over parses them, so a malformed default rule would show up here as a
    // warning.
    evaluator.set_shader_rules(rules);
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0) << log.all_text();
    EXPECT_EQ(trial_order(evaluator, "specular"),
              (std::vector<std::string>{"vimbra_specular", "specular*sl",
                                        "specular*specular_scalar", "specular",
                                        "specular*specular_factor"}));
    EXPECT_EQ(trial_order(evaluator, "reflectivity_color"),
              (std::vector<std::string>{"vimbra_specular*vimbra_reflectivity",
                                        "reflectivity_color",
                                        "qva_material_refl_color*reflectivity"}));
    EXPECT_EQ(trial_order(evaluator, "transparency_color"),
              (std::vector<std::string>{"transparency_color", "transparency",
                                        "qva_material_refr_color*transparency"}));
    // The product has to stand before the plain operand. A rule fails when an operand was not
    // collected, so "ambient" is the fallback; placed first, it would succeed and the factor would
    // never be applied.
    EXPECT_EQ(trial_order(evaluator, "ambient"),
              (std::vector<std::string>{"ambience*ambient", "ambient"}));
    EXPECT_EQ(trial_order(evaluator, "fresnel"),
              (std::vector<std::string>{"vimbra_reflectivity", "fresnel"}));
    // A result without rules, an unknown name and a null name all count as zero, so a loop over
    // the rules needs no check of its own.
    EXPECT_EQ(evaluator.get_num_rules("env_gamma"), 0);
    EXPECT_EQ(evaluator.get_num_rules("nonsense"), 0);
    EXPECT_EQ(evaluator.get_num_rules(nullptr), 0);

    // Class rules come before the generic ones; the generic query finds "color" twice.
    auto phong = evaluator.match_collection_rules(Collect_rule("vimbra_phong", "color", nullptr));
    // The query for a class returns that class's own rule and leaves out the two generic ones,
    // which need a query with the empty class.
    ASSERT_EQ(phong.size(), 1u);
    EXPECT_EQ(phong[0].destination, "diffuse");
    auto generic = evaluator.match_collection_rules(Collect_rule("", "color", nullptr));
    EXPECT_EQ(generic.size(), 2u);
    // The query has no subscript and still matches both repeatUV[0] and repeatUV[1]. The caller
    // has to look at element_index to tell which component each rule wants.
    auto place = evaluator.match_collection_rules(Collect_rule("vimbra_place2dtex", "repeatUV", nullptr));
    ASSERT_EQ(place.size(), 2u);
    EXPECT_EQ(place[0].destination, "repu");
    EXPECT_EQ(place[1].element_index, 1);
}

TEST(Rule_file, local_rules_are_tried_before_the_defaults)
{
    Log_capture log(0xFFF);
    Xml_simshader rules;
    rules.parse_text("<simshader><eval name='diffuse' rule='a'/><eval name='diffuse' rule='b*'/>"
                     "<shader name='*'><collect parameter='color' collect_name='mine'/></shader>"
                     "</simshader>",
                     "local");
    // The defaults must be added after the local text, since earlier rules are tried first.
    rules.add_default_rules();
    Rule_evaluator evaluator;
    evaluator.set_shader_rules(rules);
    // "b*" was recorded but dropped when the evaluator parsed it, which gives the one warning
    // below. It leaves no gap in the numbering: the first default moves up behind "a".
    EXPECT_EQ(trial_order(evaluator, "diffuse"),
              (std::vector<std::string>{"a", "diffuse*diffuse_coeff", "diffuse"}));
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 1);
    auto matches = evaluator.match_collection_rules(Collect_rule("Bsdf_phong", "color", nullptr));
    ASSERT_FALSE(matches.empty());
    // The class "*" takes in Bsdf_phong as well, so the local rule leads the matches.
    EXPECT_EQ(matches[0].destination, "mine");
}

TEST(Rule_file, written_rules_read_back_the_same)
{
    Log_capture log(0xFFF);
    Xml_simshader rules;
    rules.add_default_rules();
    // These names hold the characters that XML reserves, so the writer must escape them in
    // attribute values. The eval text is no valid rule, but it is not parsed at this stage and has
    // to come back unchanged.
    rules.start_shader("odd \"<&>' class");
    rules.start_collect("p[3]", "d&\"");
    rules.end_shader();
    rules.start_eval("ior", "a <&> \"b\"");
    std::string text = rules.to_xml();
    // The generic rules form two runs, so two shader elements with the empty name.
    std::size_t first = text.find("<shader name=\"\">");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("<shader name=\"\">", first + 1), std::string::npos);
    EXPECT_NE(text.find("parameter=\"repeatUV[0]\" collect_name=\"repu\""), std::string::npos);

    Xml_simshader again;
    again.parse_text(text, "dump");
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0) << log.all_text();
    ASSERT_EQ(again.get_collect_rules().size(), rules.get_collect_rules().size());
    for (std::size_t i = 0; i < rules.get_collect_rules().size(); ++i) {
        const Collect_rule& a = rules.get_collect_rules()[i];
        const Collect_rule& b = again.get_collect_rules()[i];
        EXPECT_EQ(a.shader_class, b.shader_class) << i;
        EXPECT_EQ(a.parameter, b.parameter) << i;
        EXPECT_EQ(a.destination, b.destination) << i;
        EXPECT_EQ(a.element_index, b.element_index) << i;
        // The index alone cannot tell "repeatUV" from "repeatUV[0]", as both have element_index 0;
        // has_index keeps them apart.
        EXPECT_EQ(a.has_index, b.has_index) << i;
    }
    EXPECT_EQ(again.get_eval_rules(), rules.get_eval_rules());
    // Writing what was read back must give the same text byte for byte, grouping into shader
    // elements included.
    EXPECT_EQ(again.to_xml(), text);
}

} // namespace
} // namespace SSHAD
} // namespace QV
