// Captures what the GUI log facade prints, for tests.
//
// While a Facade_capture exists the facade's stream output (device "stdout:", no header) is
// collected instead of printed; take() returns what was collected since the last take():
//
//   QV::VWXHELPER::TESTING::Facade_capture log;
//   menu.insert_menu(frame, &item);
//   EXPECT_EQ(log.take(), "Info: Error! menu [file-open] exists.\n");
//
// The device, header and verbose mode in force before are restored on destruction.
#ifndef PREVIEW_SHARED_VWXHELPER_LOG_TESTING_VWXHELPER_LOG_CAPTURE_H
#define PREVIEW_SHARED_VWXHELPER_LOG_TESTING_VWXHELPER_LOG_CAPTURE_H

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <string>

namespace QV {
namespace VWXHELPER {
namespace TESTING {

class Facade_capture
{
public:
    explicit Facade_capture(bool verbose = false)
    {
        Vwxhelper_log* log = Vwxhelper_log::instance();
        m_device = log->get_output_device();
        m_header = log->get_header();
        m_verbose = log->get_verbose_mode();
        log->set_output_device("stdout:");
        log->set_header("");
        log->set_verbose_mode(verbose);
        log->set_capture(&m_text);
    }
    ~Facade_capture()
    {
        Vwxhelper_log* log = Vwxhelper_log::instance();
        log->set_capture(nullptr);
        log->set_output_device(m_device);
        log->set_header(m_header);
        log->set_verbose_mode(m_verbose);
    }
    Facade_capture(const Facade_capture&) = delete;
    Facade_capture& operator=(const Facade_capture&) = delete;

    // Everything collected since construction or the last take().
    std::string take()
    {
        std::string text;
        text.swap(m_text);
        return text;
    }
    // Whether the text collected since the last take() contains part (the text is kept).
    bool contains(const std::string& part) const { return m_text.find(part) != std::string::npos; }

private:
    std::string m_device;
    std::string m_header;
    bool m_verbose = false;
    std::string m_text;
};

} // namespace TESTING
} // namespace VWXHELPER
} // namespace QV

#endif
