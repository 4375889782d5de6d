// Time from starting a program to its main window on the screen: zelvanvesk (a fresh user
// folder each time, no splash) against the least wx program that shows one OpenGL frame.
// A window counts as shown once the X server reports a viewable window of the expected name.
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Other programs' windows come and go while the tree is read: a window that vanished is no
// error here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Whether a viewable window of that name is on the display; the tree is walked without
// recursion.
bool window_shown(Display* display, const char* name)
{
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        char* title = nullptr;
        title = nullptr;
        if (XFetchName(display, window, &title) && title) {
            const bool match = std::strcmp(title, name) == 0;
            XFree(title);
            XWindowAttributes attributes;
            if (match && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable)
                return true;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children)
                XFree(children);
        }
    }
    return false;
}

// Starts the program and returns the seconds until its window shows; negative when it did
// not within 60 s.
double time_to_window(Display* display, const std::vector<std::string>& command, const char* title,
                      const std::string& home)
{
    // A window of that name that is still there (another run's) would be counted at once.
    for (int wait = 0; wait < 2000; ++wait) {
        XSync(display, False);
        if (!window_shown(display, title))
            break;
        if (wait == 1999)
            return -1;
        ::usleep(5000);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::unsetenv("QV_VESK_USER_DATA");
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    double seconds = -1;
    while (true) {
        XSync(display, False);
        if (window_shown(display, title)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return -1;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
            break;
        ::usleep(2000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return seconds;
}

void run(benchmark::State& state, const std::vector<std::string>& command, const char* title)
{
    XSetErrorHandler(&ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    char pattern[] = "/tmp/startup_bench_XXXXXX";
    const std::string base = ::mkdtemp(pattern) ? pattern : "/tmp";
    int n = 0;
    for (auto _ : state) {
        const std::string home = base + "/home" + std::to_string(n++);
        std::system(("mkdir -p '" + home + "'").c_str());
        const double seconds = time_to_window(display, command, title, home);
        if (seconds < 0) {
            state.SkipWithError("the window did not show");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    std::system(("rm -rf '" + base + "'").c_str());
    XCloseDisplay(display);
}

void zelvanvesk_to_main_window(benchmark::State& state)
{
    run(state, {VESK_PROGRAM, "-no-splash"}, "zelvan vesk 1.1 - untitled");
}

void wx_gl_frame_peer(benchmark::State& state)
{
    run(state, {VESK_PEER_PROGRAM}, "gl frame peer");
}

BENCHMARK(zelvanvesk_to_main_window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wx_gl_frame_peer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        {{"zelvanvesk_to_main_window/iterations:5/manual_time", "wx_gl_frame_peer/iterations:5/manual_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
