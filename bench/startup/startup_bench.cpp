// Time from starting a program to its main window on the screen: zelvanvesk (a fresh user
// folder each time, no splash) against the least wx program that shows one OpenGL frame.
// A window counts as shown once the X server reports a viewable window of the expected name,
// and as ready once nothing is drawn into it while the program uses no processor time.
// Memory of the running editor with a project open (its preview drawn), against the same
// peer: the resident and peak resident size once the program has settled.
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Other programs' windows come and go while the tree is read: a window that vanished is no
// error here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// A viewable window of that name on the display, or 0; the tree is walked without recursion.
Window shown_window(Display* display, const char* name)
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
                return window;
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
    return 0;
}

bool window_shown(Display* display, const char* name) { return shown_window(display, name) != 0; }

// The pixels of a window as the screen shows them: the part of it on the screen, read from the
// root window, since a window reaching past the screen's edge cannot be read itself. Empty
// when it cannot be read.
std::vector<char> window_pixels(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    const Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return {};
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + attributes.width, screen_width);
    const int bottom = std::min(y + attributes.height, screen_height);
    if (right <= left || bottom <= top)
        return {};
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<char> pixels(image->data,
                             image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return pixels;
}

// A program started with a fresh user folder, killed when this goes.
class Started_program {
public:
    Started_program(const std::vector<std::string>& command, const std::string& home)
        : m_start(std::chrono::steady_clock::now())
    {
        m_child = ::fork();
        if (m_child == 0) {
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
    }
    ~Started_program()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    Started_program(const Started_program&) = delete;
    Started_program& operator=(const Started_program&) = delete;

    // Seconds from the start until a window of that name shows; negative when the program
    // ended or nothing showed within 60 s.
    double wait_for_window(Display* display, const char* title)
    {
        while (true) {
            XSync(display, False);
            if (window_shown(display, title))
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
            int status = 0;
            if (m_child <= 0 || ::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                return -1;
            }
            if (std::chrono::steady_clock::now() - m_start > std::chrono::seconds(60))
                return -1;
            ::usleep(2000);
        }
    }

    // Seconds from the start until the window of that name is painted and the program idle:
    // the last moment the program used processor time or anything was drawn into the window,
    // before a tenth of a second of neither. Drawing is taken from the server's damage reports
    // as they come and the processor time to the nanosecond is read every millisecond, so the
    // moment is found to about a millisecond, where reading the window's pixels now and then
    // would round it up to the next reading and load the server while the program draws.
    // Negative when the program ended or did not settle within 60 s.
    double wait_for_painted_and_idle(Display* display, const char* title, int damage_event)
    {
        if (wait_for_window(display, title) < 0)
            return -1;
        clockid_t clock = 0;
        if (::clock_getcpuclockid(m_child, &clock) != 0)
            return -1;
        const Window window = shown_window(display, title);
        if (!window)
            return -1;
        // Drawing into the window's children, such as a GL canvas's own window, is reported
        // on the window too.
        const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        XFlush(display);
        const auto cpu_nanoseconds = [clock] {
            timespec cpu{};
            return ::clock_gettime(clock, &cpu) == 0 ? cpu.tv_sec * 1000000000LL + cpu.tv_nsec : -1LL;
        };
        long long cpu_before = cpu_nanoseconds();
        auto active = std::chrono::steady_clock::now();
        double seconds = -1;
        while (cpu_before >= 0 && active - m_start < std::chrono::seconds(60)) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            ::poll(&connection, 1, 1);
            const auto now = std::chrono::steady_clock::now();
            bool drawn = false;
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                drawn = drawn || event.type == damage_event + XDamageNotify;
            }
            if (drawn) {
                // Emptied, the damage is reported again at the next drawing.
                XDamageSubtract(display, damage, None, None);
                XFlush(display);
            }
            const long long cpu_after = cpu_nanoseconds();
            int status = 0;
            if (cpu_after < 0 || ::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                break;
            }
            if (drawn || cpu_after != cpu_before) {
                cpu_before = cpu_after;
                active = now;
            } else if (now - active >= std::chrono::milliseconds(100)) {
                seconds = std::chrono::duration<double>(active - m_start).count();
                break;
            }
        }
        XDamageDestroy(display, damage);
        XSync(display, False);
        return seconds;
    }

    // Waits, once the window of that name shows, until its pixels, the program's
    // processor time to the nanosecond and its resident size have all stayed the same for a
    // second. The editor hands memory back on a timer half a second after its previews were
    // last translated, and the trim takes too little time to show in clock ticks, so a
    // shorter or coarser stillness would read it before that now and then. False when the
    // program ended or did not settle within 60 s.
    bool wait_until_settled(Display* display, const char* title)
    {
        clockid_t clock = 0;
        if (::clock_getcpuclockid(m_child, &clock) != 0)
            return false;
        const Window window = shown_window(display, title);
        struct Look {
            std::vector<char> pixels;
            long long cpu_nanoseconds = -1;
            double resident = -1;
            bool operator!=(const Look& other) const
            {
                return pixels != other.pixels || cpu_nanoseconds != other.cpu_nanoseconds ||
                       resident != other.resident;
            }
        };
        const auto look = [&] {
            Look seen;
            XSync(display, False);
            seen.pixels = window_pixels(display, window);
            timespec cpu{};
            if (::clock_gettime(clock, &cpu) == 0)
                seen.cpu_nanoseconds = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
            seen.resident = status_kilobytes("VmRSS");
            return seen;
        };
        Look before = look();
        auto still_since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - m_start < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            Look after = look();
            const auto look_time = std::chrono::steady_clock::now();
            if (after.pixels.empty() || after.cpu_nanoseconds < 0 || after.resident < 0)
                return false;
            if (after != before) {
                before = std::move(after);
                still_since = look_time;
            } else if (look_time - still_since >= std::chrono::seconds(1)) {
                return true;
            }
        }
        return false;
    }

    // A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); negative when not readable.
    double status_kilobytes(const char* field) const
    {
        std::ifstream status("/proc/" + std::to_string(m_child) + "/status");
        const std::string prefix = std::string(field) + ":";
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, prefix.size(), prefix) == 0)
                return std::strtod(line.c_str() + prefix.size(), nullptr);
        return -1;
    }

private:
    pid_t m_child = -1;
    std::chrono::steady_clock::time_point m_start;
};

// Waits until no window of that name is left over from an earlier run, which would be
// counted at once; false when one stays.
bool no_window_left(Display* display, const char* title)
{
    for (int wait = 0; wait < 2000; ++wait) {
        XSync(display, False);
        if (!window_shown(display, title))
            return true;
        ::usleep(5000);
    }
    return false;
}

// What a start is timed to: the window on the screen, or the window painted and the program
// idle, which is when a person can begin.
enum class Ready { WINDOW_SHOWN, PAINTED_AND_IDLE };

// Starts the program and returns the seconds until it is ready; negative when it was not
// within 60 s. damage_event is the display's first damage event code.
double time_to_ready(Display* display, const std::vector<std::string>& command, const char* title,
                     const std::string& home, Ready ready, int damage_event)
{
    if (!no_window_left(display, title))
        return -1;
    Started_program program(command, home);
    return ready == Ready::WINDOW_SHOWN ? program.wait_for_window(display, title)
                                        : program.wait_for_painted_and_idle(display, title, damage_event);
}

void run(benchmark::State& state, const std::vector<std::string>& command, const char* title,
         Ready ready)
{
    XSetErrorHandler(&ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    int damage_event = 0, damage_error = 0;
    if (ready == Ready::PAINTED_AND_IDLE && !XDamageQueryExtension(display, &damage_event, &damage_error)) {
        state.SkipWithError("the X display has no DAMAGE extension, which tells when a window is drawn");
        XCloseDisplay(display);
        return;
    }
    char pattern[] = "/tmp/startup_bench_XXXXXX";
    const std::string base = ::mkdtemp(pattern) ? pattern : "/tmp";
    int n = 0;
    for (auto _ : state) {
        const std::string home = base + "/home" + std::to_string(n++);
        std::system(("mkdir -p '" + home + "'").c_str());
        const double seconds = time_to_ready(display, command, title, home, ready, damage_event);
        if (seconds < 0) {
            state.SkipWithError(ready == Ready::WINDOW_SHOWN ? "the window did not show"
                                                             : "the window did not settle");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    std::system(("rm -rf '" + base + "'").c_str());
    XCloseDisplay(display);
}

// The resident sizes of the memory cases, by case, for the ratio printed at the end.
std::map<std::string, double>& resident_kilobytes()
{
    static std::map<std::string, double> sizes;
    return sizes;
}

// Starts the program once per iteration and reads its resident size once it has settled, by
// one rule for the editor and the peer.
void measure_memory(benchmark::State& state, const std::vector<std::string>& command, const char* title,
                    const char* name)
{
    XSetErrorHandler(&ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    char pattern[] = "/tmp/startup_bench_XXXXXX";
    const std::string base = ::mkdtemp(pattern) ? pattern : "/tmp";
    // The resident size split into the process's own data (anonymous) and the pages of the
    // files it maps (program and library code, fonts): where a difference from the peer lies.
    double resident = 0, peak = 0, anonymous = 0, mapped_files = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string home = base + "/home" + std::to_string(n++);
        std::system(("mkdir -p '" + home + "'").c_str());
        if (!no_window_left(display, title)) {
            state.SkipWithError("a window of an earlier run stayed");
            break;
        }
        Started_program program(command, home);
        const double seconds = program.wait_for_window(display, title);
        if (seconds < 0) {
            state.SkipWithError("the window did not show");
            break;
        }
        if (!program.wait_until_settled(display, title)) {
            state.SkipWithError("the program did not settle");
            break;
        }
        resident = program.status_kilobytes("VmRSS");
        peak = program.status_kilobytes("VmHWM");
        anonymous = program.status_kilobytes("RssAnon");
        mapped_files = program.status_kilobytes("RssFile");
        if (resident < 0) {
            state.SkipWithError("the program ended before its size was read");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rss_MiB"] = resident / 1024.0;
    state.counters["peak_rss_MiB"] = peak / 1024.0;
    state.counters["anon_MiB"] = anonymous / 1024.0;
    state.counters["file_MiB"] = mapped_files / 1024.0;
    resident_kilobytes()[name] = resident;
    std::system(("rm -rf '" + base + "'").c_str());
    XCloseDisplay(display);
}

// The program measured: VESK_STARTUP_PROGRAM when set (another build of it, to compare two
// in one run against the same peer), else this build's.
const char* program()
{
    const char* other = std::getenv("VESK_STARTUP_PROGRAM");
    return other && *other ? other : VESK_PROGRAM;
}

void zelvanvesk_memory_with_project(benchmark::State& state)
{
    measure_memory(state, {program(), "-no-splash", VESK_MEMORY_PROJECT},
                   "zelvan vesk 1.1 - " VESK_MEMORY_PROJECT_NAME, "zelvanvesk");
}

// An untitled editor has no previews, whose settling the start's give-back waited for.
void zelvanvesk_memory_untitled(benchmark::State& state)
{
    measure_memory(state, {program(), "-no-splash"}, "zelvan vesk 1.1 - untitled", "zelvanvesk untitled");
}

void wx_gl_frame_peer_memory(benchmark::State& state)
{
    measure_memory(state, {VESK_PEER_PROGRAM}, "gl frame peer", "peer");
}

// The peer that draws a triangle besides clearing, for the driver's share of the difference.
void wx_gl_triangle_peer_memory(benchmark::State& state)
{
    measure_memory(state, {VESK_PEER_PROGRAM, "triangle"}, "gl triangle peer", "triangle peer");
}

void zelvanvesk_to_main_window(benchmark::State& state)
{
    run(state, {program(), "-no-splash"}, "zelvan vesk 1.1 - untitled", Ready::WINDOW_SHOWN);
}

void wx_gl_frame_peer(benchmark::State& state)
{
    run(state, {VESK_PEER_PROGRAM}, "gl frame peer", Ready::WINDOW_SHOWN);
}

void zelvanvesk_to_painted_and_idle(benchmark::State& state)
{
    run(state, {program(), "-no-splash"}, "zelvan vesk 1.1 - untitled", Ready::PAINTED_AND_IDLE);
}

void wx_gl_frame_peer_to_painted_and_idle(benchmark::State& state)
{
    run(state, {VESK_PEER_PROGRAM}, "gl frame peer", Ready::PAINTED_AND_IDLE);
}

void wx_gl_triangle_peer_to_painted_and_idle(benchmark::State& state)
{
    run(state, {VESK_PEER_PROGRAM, "triangle"}, "gl triangle peer", Ready::PAINTED_AND_IDLE);
}

BENCHMARK(zelvanvesk_to_main_window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wx_gl_frame_peer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(zelvanvesk_to_painted_and_idle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wx_gl_frame_peer_to_painted_and_idle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wx_gl_triangle_peer_to_painted_and_idle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(zelvanvesk_memory_with_project)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(zelvanvesk_memory_untitled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(wx_gl_frame_peer_memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(wx_gl_triangle_peer_memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        {{"zelvanvesk_to_main_window/iterations:5/manual_time", "wx_gl_frame_peer/iterations:5/manual_time"},
         {"zelvanvesk_to_painted_and_idle/iterations:5/manual_time",
          "wx_gl_frame_peer_to_painted_and_idle/iterations:5/manual_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& sizes = resident_kilobytes();
    const auto print_ratio = [&](const char* key, const char* name, const char* peer_key, const char* peer_name) {
        const auto ours = sizes.find(key);
        const auto peer = sizes.find(peer_key);
        if (ours != sizes.end() && peer != sizes.end() && ours->second > 0 && peer->second > 0)
            std::printf("resident size %s / %s = %.1f MiB / %.1f MiB = %.2f\n", name, peer_name,
                        ours->second / 1024.0, peer->second / 1024.0, ours->second / peer->second);
    };
    print_ratio("zelvanvesk", "zelvanvesk with a project", "peer", "wx gl frame peer");
    print_ratio("zelvanvesk", "zelvanvesk with a project", "triangle peer", "wx gl triangle peer");
    print_ratio("zelvanvesk untitled", "zelvanvesk untitled", "peer", "wx gl frame peer");
    return 0;
}
