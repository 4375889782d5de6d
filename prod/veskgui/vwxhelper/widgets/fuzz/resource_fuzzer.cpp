// A GUI resource text imported into a fresh repository on one frame; the dialogs it made
// are destroyed after each input so that memory stays flat.
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::VWXHELPER;
    Vwxhelper_log::instance()->set_output_device("null:");
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const bool display = getenv("DISPLAY") &&
        TESTING::ensure_wx_app(TESTING::Input_use::no_input);
    if (!display) {
        std::string message;
        Vwxhelper_repository::check_header(text, message);
        return 0;
    }
    static wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "fuzz");
    std::vector<Vwxhelper_tabnotebook*> dialogs;
    wxMenuBar* bar = new wxMenuBar();
    {
        Vwxhelper_repository repository;
        repository.set_menubar("menu-bar", bar);
        repository.set_main_window(frame);
        repository.import(text);
        for (auto it = repository.tabs_begin(); it != repository.tabs_end(); ++it)
            dialogs.push_back(it->second);
    }
    // The repository went first: its menus refer to the toolkit menus the bar holds.
    delete bar;
    for (Vwxhelper_tabnotebook* dialog : dialogs)
        delete dialog;
    return 0;
}
