#include <gtest/gtest.h>

#include "base/gpu/xdisplay.h"

#include "base/log/testing/log_capture.h"
#include "silent_server.h"
#include "x_server_keeper.h"

#include <X11/Xproto.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

namespace {

using QV::GPU::fast_XOpenDisplay;
using QV::GPU::safe_xopendisplay;
using QV::LOG::TESTING::Log_capture;
using QV::LOG::TESTING::Log_line;
using QV::GPU::TEST::Silent_server;
using QV::GPU::TEST::real_display;

TEST(FastXOpenDisplay, NullNameGivesNull)
{
    EXPECT_EQ(fast_XOpenDisplay(nullptr), nullptr);
}

TEST(FastXOpenDisplay, RealServerOpensAgainAndAgain)
{
    const std::string name = real_display();
    Display* first = fast_XOpenDisplay(name.c_str());
    ASSERT_NE(first, nullptr) << "no X server answered on " << name << " within a second";
    // A name that answered once is opened again, without a time-out.
    Display* second = fast_XOpenDisplay(name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    XCloseDisplay(first);
    XCloseDisplay(second);
}

TEST(FastXOpenDisplay, UnreachableNameIsRefusedFromThenOn)
{
    // The number stays bound to this process, so no other test process can start a server
    // on it, but nothing listens yet: every connection is refused.
    std::unique_ptr<Silent_server> server = Silent_server::start(false);
    ASSERT_TRUE(server);
    const std::string name = server->display_name();
    EXPECT_EQ(fast_XOpenDisplay(name.c_str()), nullptr);

    // A server that comes up later is not asked again.
    ASSERT_TRUE(server->listen());
    EXPECT_EQ(fast_XOpenDisplay(name.c_str()), nullptr);
    server->stop();
    EXPECT_EQ(server->accepted(), 0);
}

TEST(FastXOpenDisplay, ServerThatNeverAnswersTimesOut)
{
    std::unique_ptr<Silent_server> server = Silent_server::start();
    ASSERT_TRUE(server);
    const std::string name = server->display_name();

    EXPECT_EQ(fast_XOpenDisplay(name.c_str()), nullptr);
    EXPECT_EQ(server->accepted(), 1);

    // Hanging up lets the opening thread's XOpenDisplay fail and give the lock back, which
    // the next serialised open waits for.
    server->drop_clients();
    Display* real = safe_xopendisplay(real_display().c_str());
    ASSERT_NE(real, nullptr);
    XCloseDisplay(real);

    // Known as unreachable now: refused without a new connection, although the server
    // still listens.
    EXPECT_EQ(fast_XOpenDisplay(name.c_str()), nullptr);
    server->stop();
    EXPECT_EQ(server->accepted(), 1);
}

// The number of a local display name such as ":0" or ":0.0"; -1 for any other name.
int local_display_number(const std::string& name)
{
    if (name.size() < 2 || name[0] != ':')
        return -1;
    int number = 0;
    size_t i = 1;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        number = number * 10 + (name[i] - '0');
    if (i == 1 || (i < name.size() && name[i] != '.'))
        return -1;
    return number;
}

TEST(FastXOpenDisplay, ConnectionMadeAfterTheCallerGaveUpIsClosed)
{
    const int real_number = local_display_number(real_display());
    if (real_number < 0)
        GTEST_SKIP() << "the relay needs a local display, not " << real_display();
    std::unique_ptr<Silent_server> server = Silent_server::start();
    ASSERT_TRUE(server);

    EXPECT_EQ(fast_XOpenDisplay(server->display_name().c_str()), nullptr);
    ASSERT_EQ(server->accepted(), 1);

    // Only now does the opening thread's connection reach a real server and its
    // XOpenDisplay succeed; nobody is left to take the connection, so it must be closed.
    ASSERT_TRUE(server->relay_clients_to(real_number));
    EXPECT_TRUE(server->wait_for_relayed_hang_ups(1));
}

// Hangs up on the silent server's clients as soon as the blocked-open warning is logged.
class Drop_on_warning : public QV::LOG::ILog_target {
public:
    explicit Drop_on_warning(Silent_server& server) : m_server(server), m_installed(*this) {}

    bool message(QV::SYSTEM::Module_id, QV::LOG::ILogger::Category, int, int, const char*,
                 const char* text, bool) override
    {
        if (std::string(text) == "XOpenDisplay is blocked, have to wait now.")
            m_server.drop_clients();
        return false;
    }

private:
    Silent_server& m_server;
    QV::LOG::TESTING::Installed_target m_installed;
};

TEST(FastXOpenDisplay, OpenWhileAnotherIsBlockedWarnsAndWaits)
{
    std::unique_ptr<Silent_server> started = Silent_server::start();
    ASSERT_TRUE(started);
    Silent_server& server = *started;
    const std::string silent = server.display_name();
    Log_capture log;
    Drop_on_warning dropper(server);

    auto blocked = std::async(std::launch::async,
                              [&silent] { return fast_XOpenDisplay(silent.c_str()); });
    ASSERT_TRUE(server.wait_for_connections(1));

    // The opening thread is inside XOpenDisplay now; this open has to wait for it, without
    // a time-out, and succeeds once the silent server hangs up.
    Display* real = fast_XOpenDisplay(real_display().c_str());
    EXPECT_NE(real, nullptr);
    if (real)
        XCloseDisplay(real);
    EXPECT_EQ(blocked.get(), nullptr);

    bool warned = false;
    for (const Log_line& line : log.snapshot()) {
        if (line.text == "XOpenDisplay is blocked, have to wait now.") {
            warned = true;
            EXPECT_EQ(line.module, QV::SYSTEM::M_GPU);
            EXPECT_EQ(line.category, QV::LOG::ILogger::GPU);
            EXPECT_EQ(line.severity, QV::LOG::SEV_WARNING);
            EXPECT_EQ(line.number, 800);
        }
    }
    EXPECT_TRUE(warned);
}

class Error_handler_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_display = XOpenDisplay(real_display().c_str());
        ASSERT_NE(m_display, nullptr);
        XSync(m_display, False);
    }
    void TearDown() override
    {
        XSetErrorHandler(nullptr);
        if (m_display)
            XCloseDisplay(m_display);
    }

    // An id of our own client's range that was never created.
    XID bogus_id() const { return XAllocID(m_display); }

    XErrorEvent event(int error, int request, int minor, XID resource) const
    {
        XErrorEvent e;
        std::memset(&e, 0, sizeof(e));
        e.type = 0;
        e.display = m_display;
        e.resourceid = resource;
        e.serial = NextRequest(m_display) - 1;
        e.error_code = static_cast<unsigned char>(error);
        e.request_code = static_cast<unsigned char>(request);
        e.minor_code = static_cast<unsigned char>(minor);
        return e;
    }

    Display* m_display = nullptr;
};

TEST_F(Error_handler_test, CoreErrorIsLoggedInsteadOfEndingTheProcess)
{
    Log_capture log;
    XSetErrorHandler(QV::GPU::glx_error_handler);
    const XID pixmap = bogus_id();
    XFreePixmap(m_display, pixmap);
    XSync(m_display, False);

    const std::vector<Log_line> lines = log.snapshot();
    ASSERT_FALSE(lines.empty());
    for (const Log_line& line : lines) {
        EXPECT_EQ(line.module, QV::SYSTEM::M_OGL);
        EXPECT_EQ(line.category, QV::LOG::ILogger::GPU);
        EXPECT_EQ(line.severity, QV::LOG::SEV_ERROR);
        EXPECT_EQ(line.number, 1);
    }
    const std::string text = log.all_text();
    char resource[32];
    std::snprintf(resource, sizeof(resource), "0x%lx", pixmap);
    EXPECT_NE(text.find("BadPixmap"), std::string::npos) << text;
    EXPECT_NE(text.find("54 (X_FreePixmap)"), std::string::npos) << text;
    EXPECT_NE(text.find(resource), std::string::npos) << text;
    EXPECT_EQ(text.find("Minor"), std::string::npos) << text;
}

TEST_F(Error_handler_test, QueryErrorsOfVanishedWindowsAreSilent)
{
    Log_capture log;
    XSetErrorHandler(QV::GPU::glx_error_handler);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(m_display, bogus_id(), &root, &parent, &children, &count);
    int x, y;
    unsigned int w, h, border, depth;
    XGetGeometry(m_display, bogus_id(), &root, &x, &y, &w, &h, &border, &depth);
    XWindowAttributes attributes;
    XGetWindowAttributes(m_display, bogus_id(), &attributes);
    XSync(m_display, False);
    EXPECT_TRUE(log.snapshot().empty()) << log.all_text();
}

struct Silent_case {
    int error;
    int request;
    bool silent;
};

TEST_F(Error_handler_test, OnlyTheThreeQueryErrorsAreSilent)
{
    const Silent_case cases[] = {
        {BadWindow, X_GetWindowAttributes, true}, {BadWindow, X_QueryTree, true},
        {BadDrawable, X_GetGeometry, true},       {BadDrawable, X_QueryTree, false},
        {BadWindow, X_GetGeometry, false},        {BadMatch, X_QueryTree, false},
        {BadWindow, X_MapWindow, false},
    };
    for (const Silent_case& c : cases) {
        XErrorEvent e = event(c.error, c.request, 0, 0x123);
        EXPECT_EQ(QV::GPU::compose_x_error_report(m_display, e).empty(), c.silent)
            << c.error << " " << c.request;
    }
}

TEST_F(Error_handler_test, ExtensionRequestReportsMajorAndMinorCodes)
{
    // Registers the extension with the display, as a GLX library does.
    XExtCodes* codes = XInitExtension(m_display, "GLX");
    ASSERT_NE(codes, nullptr);
    const int opcode = codes->major_opcode;

    Log_capture log;
    XErrorEvent e = event(BadMatch, opcode, 5, 0x4200007);
    EXPECT_EQ(QV::GPU::glx_error_handler(m_display, &e), 1);
    const std::string text = log.all_text();
    EXPECT_NE(text.find("BadMatch"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(opcode) + " (GLX)"), std::string::npos) << text;
    EXPECT_NE(text.find("Minor opcode of failed request:  5 (X_GLXMakeCurrent)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Serial number of failed request:"), std::string::npos) << text;
}

TEST_F(Error_handler_test, ExtensionErrorIsNamedByItsExtension)
{
    // Registers the extension with the display, as a GLX library does.
    XExtCodes* codes = XInitExtension(m_display, "GLX");
    ASSERT_NE(codes, nullptr);
    const int opcode = codes->major_opcode;
    const int first_error = codes->first_error;
    XErrorEvent e = event(first_error + 5, opcode, 5, 0x4200007);
    const std::string report = QV::GPU::compose_x_error_report(m_display, e);
    EXPECT_NE(report.find("GLXBadCurrentWindow"), std::string::npos) << report;
}

TEST_F(Error_handler_test, BadImplementationReturnsZero)
{
    Log_capture log;
    XErrorEvent e = event(BadImplementation, X_MapWindow, 0, 0);
    EXPECT_EQ(QV::GPU::glx_error_handler(m_display, &e), 0);
    EXPECT_FALSE(log.snapshot().empty());
}

TEST_F(Error_handler_test, IgnoringHandlerReportsNothing)
{
    Log_capture log;
    XErrorEvent implementation = event(BadImplementation, X_MapWindow, 0, 0);
    XErrorEvent pixmap = event(BadPixmap, X_FreePixmap, 0, 0x77);
    EXPECT_EQ(QV::GPU::glx_ignore_error_handler(m_display, &implementation), 0);
    EXPECT_EQ(QV::GPU::glx_ignore_error_handler(m_display, &pixmap), 1);

    XSetErrorHandler(QV::GPU::glx_ignore_error_handler);
    XFreePixmap(m_display, bogus_id());
    XSync(m_display, False);
    EXPECT_TRUE(log.snapshot().empty()) << log.all_text();
}

} // namespace
