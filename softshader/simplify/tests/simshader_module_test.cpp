/*
 * Checks which rules the module's evaluator holds after set_shader_rules_files, and in which
 * order. Each temporary rule file carries one evaluation rule for diffuse whose text is a marker
 * word, so the first operand found at an index shows which source the rule came from.
 */
#include "softshader/simplify/simshader_module.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace QV {
namespace SSHAD {
namespace {

// mkstemp fills in the X's in place, so pattern has to be a writable array. The unnamed stream is
// destroyed at the end of its statement, which puts the whole text on disk before the name is
// returned. The caller removes the file.
std::string rule_file(const char* rule)
{
    char pattern[] = "/tmp/vesk-sims-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    std::ofstream(pattern) << "<simshader><eval name='diffuse' rule='" << rule << "'/></simshader>";
    return pattern;
}

std::string first_operand(const IRule_evaluator* evaluator, int index)
{
    Rule_value value;
    evaluator->find_evaluation_rule(Result_key("diffuse", index), &value);
    return value.operand1;
}

TEST(Simshader_module, local_rules_come_before_system_rules_and_defaults)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<Simshader_module> sims;
    EXPECT_EQ(sims->get_rule_evaluator()->get_num_rules("diffuse"), 0);
    std::string local = rule_file("from_local"), system = rule_file("from_system");
    sims->set_shader_rules_files(local.c_str(), system.c_str());
    const IRule_evaluator* evaluator = sims->get_rule_evaluator();
    // One local rule, one system rule and two defaults.
    ASSERT_EQ(evaluator->get_num_rules("diffuse"), 4) << log.all_text();
    EXPECT_EQ(first_operand(evaluator, 0), "from_local");
    EXPECT_EQ(first_operand(evaluator, 1), "from_system");
    EXPECT_EQ(first_operand(evaluator, 2), "diffuse");
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0);
    std::remove(local.c_str());
    std::remove(system.c_str());
}

TEST(Simshader_module, missing_files_are_named_and_the_rest_loads)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<Simshader_module> sims;
    // Null and an empty name both mean that there is no file to load, which is not reported.
    sims->set_shader_rules_files(nullptr, "");
    EXPECT_EQ(sims->get_rule_evaluator()->get_num_rules("diffuse"), 2);
    EXPECT_TRUE(log.texts().empty()) << log.all_text();
    std::string system = rule_file("from_system");
    sims->set_shader_rules_files("no-such-local-rules.xml", system.c_str());
    EXPECT_TRUE(log.has("Cannot find local rule file 'no-such-local-rules.xml'.")) << log.all_text();
    // One system rule plus two defaults. Had the second call added to the first, there would be
    // five.
    EXPECT_EQ(sims->get_rule_evaluator()->get_num_rules("diffuse"), 3);
    sims->set_shader_rules_files(nullptr, "no-such-system-rules.xml");
    EXPECT_TRUE(log.has("Cannot find system rule file 'no-such-system-rules.xml'."));
    std::remove(system.c_str());
}

} // namespace
} // namespace SSHAD
} // namespace QV
