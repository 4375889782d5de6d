// Toolkit-side utilities: file existence, whole-file save and load through the toolkit's
// file class, the three standard message dialogs, tooltip switches and a sleep.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_UTIL_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_UTIL_H

#include <wx/window.h>

#include <cstdint>
#include <string>

namespace QV {
namespace VWXHELPER {

bool wx_is_file_exist(const std::string& path);
void set_tooltip_enable(bool enable);
void set_tooltip_delay(std::uint64_t milliseconds);
void vwxhelper_sleep(std::uint64_t milliseconds);

void wx_show_error_dialog(const std::string& message, wxWindow* parent);
void wx_show_info_dialog(const std::string& message, wxWindow* parent);
// True exactly when the person answers Yes.
bool wx_show_yes_or_no_dialog(const std::string& message, bool default_yes, wxWindow* parent);

bool wx_save_string_to_file(const std::string& path, const std::string& text, std::string& error);
// The text receives the file's bytes up to the first NUL byte; unchanged on failure.
bool wx_load_string_from_file(const std::string& path, std::string& text, std::string& error);

} // namespace VWXHELPER
} // namespace QV

#endif
