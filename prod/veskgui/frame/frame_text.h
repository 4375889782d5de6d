// The texts and the clock of the main window that need no window: its title, the about box,
// the animation clock with its status-line form.
//
//   frame_title("zelvan vesk", "2.0-beta-3", "/home/u/car.xkvd")   // "zelvan vesk 2.0 (beta 3) - car"
//   Animation_clock clock;  clock.step_backward();                    // -1/30 s, frame -1
#ifndef PROD_VESKGUI_FRAME_FRAME_TEXT_H
#define PROD_VESKGUI_FRAME_FRAME_TEXT_H

#include <string>

namespace QV {
namespace VESKGUI {

// Main version and suffix of a product version: "2.0-beta-3" gives "2.0" and "beta 3".
void split_product_version(const std::string& version, std::string& main, std::string& suffix);

// The project's name in the title: the file name without folder and extension, "untitled"
// for a project without file.
std::string project_title_name(const std::string& file_path);

std::string frame_title(const std::string& product_name, const std::string& product_version,
                        const std::string& project_file_path);

// The about box's text; the build is the text after the last "." of the platform version.
std::string about_text(const std::string& product_name, const std::string& product_version,
                       const std::string& platform_version);

// The error text of a project file that was refused whole: the file, that nothing of it was
// opened, and the reader's messages, none of which then says that only a part is skipped.
std::string refused_project_text(const std::string& path, const std::string& messages);

// "mm:ss:hh" of a clock time in seconds (the hundredths keep the time's sign).
std::string format_animation_time(float seconds);

// The animation clock of the previews. The running clock advances by wall-clock time measured
// by its caller on a monotonic clock; the manual steps are a thirtieth of a second.
class Animation_clock {
public:
    static constexpr float STEP = 0.033333335f;

    bool is_running() const { return m_running; }
    void set_running(bool running) { m_running = running; }
    float get_time() const { return m_time; }
    int get_frame() const { return m_frame; }
    // Nothing while running; true when the clock moved.
    bool step_forward();
    bool step_backward();
    void reset();
    // One turn of the running clock: elapsed seconds added, one frame more.
    void advance(double elapsed_seconds);

private:
    bool m_running = false;
    float m_time = 0;
    int m_frame = 0;
};

} // namespace VESKGUI
} // namespace QV

#endif
