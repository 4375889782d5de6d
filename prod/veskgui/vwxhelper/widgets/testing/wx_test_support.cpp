#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/uiaction.h>
#include <wx/utils.h>


#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

namespace QV {
namespace VWXHELPER {
namespace TESTING {

namespace {

class Test_app : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion is a fault of the code under test: it stops the program at once
// instead of waiting in a dialog nobody answers.
void abort_on_assert(const wxString& file, int line, const wxString& function,
                     const wxString& condition, const wxString& message)
{
    std::fprintf(stderr, "toolkit assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
    std::abort();
}

// The X window whose name is the title, searched from the root down.
Window find_named_window(Display* display, Window window, const std::string& name)
{
    char* text = nullptr;
    if (XFetchName(display, window, &text) && text) {
        const bool same = name == text;
        XFree(text);
        if (same)
            return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_named_window(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

// One colour of an X pixel, scaled to eight bits, from the visual's mask of that colour.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / top);
}

} // namespace

bool ensure_wx_app(Input_use use)
{
    // Tests that send input move the X server's one pointer and keyboard focus; each test
    // process runs on an X server of its own, so no other process can take them away.
    (void)use;
    static bool started = false;
    static bool ok = false;
    if (started)
        return ok;
    started = true;
    static int argc = 1;
    static char name[] = "vesk_display_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new Test_app());
    ok = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    if (ok) {
        wxInitAllImageHandlers();
        wxSetAssertHandler(&abort_on_assert);
        // Toolkit log messages would otherwise wait in dialogs.
        delete wxLog::SetActiveTarget(new wxLogStderr());
    }
    return ok;
}

void pump_events(int milliseconds)
{
    pump_until([] { return false; }, milliseconds);
}

bool pump_until(const std::function<bool()>& done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (wxTheApp) {
            wxTheApp->Yield(true);
        }
        if (done())
            break;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

void focus(wxWindow* window)
{
    // Without a window manager nobody hands the frame the keyboard: the test does, through
    // the X server, finding the frame's X window by its title.
    wxWindow* top = wxGetTopLevelParent(window);
    top->Raise();
    pump_events(50);
    if (Display* display = XOpenDisplay(nullptr)) {
        const Window x_window =
            find_named_window(display, DefaultRootWindow(display), top->GetLabel().utf8_string());
        if (x_window)
            XSetInputFocus(display, x_window, RevertToParent, CurrentTime);
        XFlush(display);
        XCloseDisplay(display);
    }
    pump_events(50);
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator simulator;
    simulator.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    pump_events(50);
    window->SetFocus();
    pump_events(100);
}

bool focus_window_titled(const std::string& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window x_window = find_named_window(display, DefaultRootWindow(display), title);
    if (x_window)
        XSetInputFocus(display, x_window, RevertToParent, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return x_window != 0;
}

wxFrame* new_shown_frame(const std::string& title)
{
    // Titles are made unique, since focusing finds the frame by its title.
    static std::atomic<int> serial(0);
    const std::string unique = title + " #" + std::to_string(++serial);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(unique.c_str()),
                                 wxPoint(20, 20), wxSize(400, 300));
    frame->Show();
    pump_until([frame] { return frame->IsShownOnScreen(); }, 2000);
    pump_events(200);
    focus(frame);
    return frame;
}

void press_key(wxWindow* target, int keycode, int modifiers)
{
    if (target)
        focus(target);
    wxUIActionSimulator simulator;
    simulator.Char(keycode, modifiers);
    pump_events(200);
}

void type_text(wxWindow* target, const std::string& text)
{
    if (target)
        focus(target);
    wxUIActionSimulator simulator;
    simulator.Text(text.c_str());
    pump_events(200);
}

void click(wxWindow* window)
{
    wxUIActionSimulator simulator;
    const wxRect rect = window->GetScreenRect();
    simulator.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    pump_events(50);
    simulator.MouseClick();
    pump_events(200);
}

wxBitmap grab(wxWindow* window)
{
    // A screen context of the toolkit reads the screen through the drawing library's surface
    // of the root window, which lives as long as the process and keeps a copy of what it read
    // that it renews only when it happens to find the copy idle at a flush: a window drawn
    // after the first grab may never show. The X server is asked for its pixels instead, on
    // the toolkit's own connection, so that everything drawn before is on the screen.
    const wxRect rect = window->GetScreenRect();
    wxImage shot(rect.width, rect.height);
    Display* display = static_cast<Display*>(wxGetDisplay());
    if (!display)
        return wxBitmap(shot);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    if (!XGetWindowAttributes(display, root, &screen))
        return wxBitmap(shot);
    // The server refuses a rectangle that leaves the screen; the part outside stays black.
    const wxRect visible = rect.Intersect(wxRect(0, 0, screen.width, screen.height));
    if (visible.IsEmpty())
        return wxBitmap(shot);
    XImage* pixels =
        XGetImage(display, root, visible.x, visible.y, unsigned(visible.width), unsigned(visible.height), AllPlanes, ZPixmap);
    if (!pixels)
        return wxBitmap(shot);
    for (int y = 0; y < visible.height; ++y)
        for (int x = 0; x < visible.width; ++x) {
            const unsigned long pixel = XGetPixel(pixels, x, y);
            shot.SetRGB(visible.x - rect.x + x, visible.y - rect.y + y, channel(pixel, pixels->red_mask),
                        channel(pixel, pixels->green_mask), channel(pixel, pixels->blue_mask));
        }
    XDestroyImage(pixels);
    return wxBitmap(shot);
}

int count_colours(const wxBitmap& bitmap, int limit)
{
    const wxImage image = bitmap.ConvertToImage();
    std::set<unsigned long> colours;
    const unsigned char* data = image.GetData();
    const long pixels = long(image.GetWidth()) * image.GetHeight();
    for (long i = 0; data && i < pixels && int(colours.size()) < limit; ++i)
        colours.insert((unsigned long)(data[3 * i]) << 16 | (unsigned long)(data[3 * i + 1]) << 8 |
                       data[3 * i + 2]);
    return int(colours.size());
}

} // namespace TESTING
} // namespace VWXHELPER
} // namespace QV

// The toolkit's libraries keep caches for the life of the process (fonts, the session bus,
// type registrations) that the leak checker reports at exit; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libatk\n"
           // Mesa's software driver keeps the compiled programs of windows that draw with
           // OpenGL past their contexts.
           "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n";
}
