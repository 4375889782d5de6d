// Keeps one connection to the test X server open for the whole test process.
//
// An X server started without "-noreset" (the usual way of starting Xvfb for tests) resets
// whenever its last client disconnects, and it closes any connection that arrives during the
// reset before answering it. With many short test processes taking turns on one server, a
// good share of their connections would be dropped that way. While this process holds a
// connection the server has a client and cannot reset, so every connection a test opens gets
// a real answer and a failed open is a real failure.
//
// Only the keeper's own first connection may meet a reset that another process caused; it
// alone is tried again, a bounded number of times.
#ifndef BASE_GPU_TESTS_X_SERVER_KEEPER_H
#define BASE_GPU_TESTS_X_SERVER_KEEPER_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace QV {
namespace GPU {
namespace TEST {

// The display the tests use: DISPLAY, else ":0".
inline std::string real_display()
{
    const char* name = std::getenv("DISPLAY");
    return name && *name ? name : ":0";
}

class X_server_keeper : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The GPU probe always looks at display 0, whatever DISPLAY says.
        std::vector<std::string> names = {real_display()};
        if (names[0] != ":0")
            names.push_back(":0");
        for (const std::string& name : names) {
            Display* display = nullptr;
            // A reset takes a fraction of a second; two seconds of attempts ride it out.
            for (int attempt = 0; attempt < 40 && !display; ++attempt) {
                display = XOpenDisplay(name.c_str());
                if (!display)
                    usleep(50000);
            }
            if (!display) {
                ADD_FAILURE() << "no X server answers on " << name;
                continue;
            }
            m_displays.push_back(display);
        }
    }

    void TearDown() override
    {
        for (Display* display : m_displays)
            XCloseDisplay(display);
        m_displays.clear();
    }

private:
    std::vector<Display*> m_displays;
};

// Registered once per test program, by whichever file includes this first.
inline ::testing::Environment* const g_x_server_keeper =
    ::testing::AddGlobalTestEnvironment(new X_server_keeper);

} // namespace TEST
} // namespace GPU
} // namespace QV

#endif
