// Shared pieces of the logger tests: a recording log target and a logger fixture.

#ifndef BASE_LOG_TESTS_LOG_TEST_SUPPORT_H
#define BASE_LOG_TESTS_LOG_TEST_SUPPORT_H

#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace log_test {

using Received = QV::LOG::TESTING::Log_line;

// Remembers every line it is offered; takes them when `accept` is set. With `order` it also
// writes its label there for each line, to show which target was asked when.
class Recording_target : public QV::LOG::TESTING::Recording_target {
public:
    explicit Recording_target(bool accept = false, std::vector<std::string>* order = nullptr,
                              const char* label = "")
        : QV::LOG::TESTING::Recording_target(accept), m_order(order), m_label(label)
    {
    }
    bool message(QV::SYSTEM::Module_id module, QV::LOG::ILogger::Category category, int code,
                 int severity, const char* header, const char* text,
                 bool already_handled) override
    {
        const bool taken = QV::LOG::TESTING::Recording_target::message(
            module, category, code, severity, header, text, already_handled);
        if (m_order)
            m_order->push_back(m_label);
        return taken;
    }

private:
    std::vector<std::string>* m_order;
    const char* m_label;
};

// A running logger for every test; the module names the tests print are registered here
// because their registrations live in other components.
class Logger_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::SYSTEM::Module::register_module(36, "MEM");
        QV::SYSTEM::Module::register_module(27, "CONF");
        QV::SYSTEM::Module::register_module(13, "SPATH");
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_NE(QV::LOG::vsdk_log, nullptr);
        logger = QV::LOG::vsdk_log;
    }
    void TearDown() override
    {
        QV::LOG::Vsdk_log::exit();
        QV::SYSTEM::Module::unregister_module(36);
        QV::SYSTEM::Module::unregister_module(27);
        QV::SYSTEM::Module::unregister_module(13);
    }

    QV::LOG::Vsdk_log* logger = nullptr;
};

} // namespace log_test

#endif
