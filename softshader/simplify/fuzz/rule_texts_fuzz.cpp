// One evaluation rule text and one collection parameter text.
#include "softshader/simplify/rule_terms.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    // The input has no terminating zero, so its length must be passed along.
    std::string text(reinterpret_cast<const char*>(data), size);
    QV::SSHAD::Rule_value value;
    std::string result;
    if (QV::SSHAD::Result_key::parse(text, &value, result)) {
        if (value.operand1.empty() || QV::SSHAD::Result_key::find_eval_result(result) < 0)
            std::abort();
        // Both sides must agree: an operation without a second operand aborts, and so does a
        // second operand without an operation.
        if ((value.operation == QV::SSHAD::OP_NONE) != value.operand2.empty())
            std::abort();
        double number;
        (void)QV::SSHAD::parse_rule_number(value.operand1, number);
        (void)QV::SSHAD::parse_rule_number(value.operand2, number);
    }
    // Going through c_str() cuts the text at its first zero byte, so the parameter stored can be
    // shorter than the input but must not be longer.
    QV::SSHAD::Collect_rule rule("c", std::string(text.c_str()).c_str(), nullptr);
    if (rule.element_index < 0 || rule.parameter.size() > text.size())
        std::abort();
    return 0;
}
