// The log facade of the editor's user-interface code.
//
// Callers hand over whole lines (newline included); the facade puts its header and, on the
// stream devices, a level prefix in front and sends the text to one device:
//
//   Vwxhelper_log::instance()->set_output_device("Mod_log:");
//   Vwxhelper_log::instance()->out("Error! Vwxhelper_menu::insert_menu: ...\n");
//
// Devices: "stdout:", "stderr:", "log_gui:" (standard error), "Mod_log:" (the process
// logger, module VWXH, category main; debug texts are dropped there) and "null:". Any other
// name selects standard output. There is no lock: all users run on the toolkit's main thread.
#ifndef PREVIEW_SHARED_VWXHELPER_LOG_VWXHELPER_LOG_H
#define PREVIEW_SHARED_VWXHELPER_LOG_VWXHELPER_LOG_H

#include <string>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_log
{
public:
    // The levels; the spelling is the one the callers use.
    enum outout_level_e {
        OUT_ERROR = 0,
        OUT_WARNING = 1,
        OUT_VSTAT = 2,
        OUT_INFO = 3,
        OUT_DEBUG = 4
    };

    // The one facade, created on first use and never destroyed.
    static Vwxhelper_log* instance();

    // Selects the device by its exact name; an unknown name selects "stdout:". Always true.
    bool set_output_device(const std::string& name);
    std::string get_output_device() const { return m_device_name; }

    void set_header(const std::string& header) { m_header = header; }
    std::string get_header() const { return m_header; }

    void set_verbose_mode(bool verbose) { m_verbose = verbose; }
    bool get_verbose_mode() const { return m_verbose; }

    // The one place where output happens.
    void out(outout_level_e level, const std::string& text);
    void error(const std::string& text) { out(OUT_ERROR, text); }
    void warning(const std::string& text) { out(OUT_WARNING, text); }
    void vstat(const std::string& text) { out(OUT_VSTAT, text); }
    void info(const std::string& text) { out(OUT_INFO, text); }
    void debug(const std::string& text) { out(OUT_DEBUG, text); }
    // Debug level, only in verbose mode.
    void vout(const std::string& text);
    // Info level; the text ends at its first NUL character.
    void out(const std::string& text);

    // For tests: while set, what the stream devices would print is appended here instead.
    void set_capture(std::string* capture) { m_capture = capture; }

private:
    enum Device { DEVICE_STDOUT, DEVICE_STDERR, DEVICE_MOD_LOG, DEVICE_NULL };

    Vwxhelper_log();

    std::string m_device_name;
    Device m_device;
    bool m_verbose;
    std::string m_header;
    std::string* m_capture = nullptr;
};

} // namespace VWXHELPER
} // namespace QV

#endif
