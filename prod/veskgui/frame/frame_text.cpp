/*
 * Builds display strings from plain values and keeps the animation clock's time and frame count.
 * The title and the about box both split the version first, so a pre-release suffix ends up in
 * parentheses in either. The clock has two ways forward: fixed manual steps, refused while it
 * runs, and advance(), which takes the elapsed time from its caller.
 */
#include "prod/veskgui/frame/frame_text.h"

#include <cmath>
#include <cstdio>

namespace QV {
namespace VESKGUI {

void split_product_version(const std::string& version, std::string& main, std::string& suffix)
{
    const std::string::size_type dash = version.find('-');
    if (dash == std::string::npos) {
        main = version;
        suffix.clear();
        return;
    }
    main = version.substr(0, dash);
    suffix = version.substr(dash + 1);
    for (char& c : suffix)
        if (c == '-')
            c = ' ';
}

std::string project_title_name(const std::string& file_path)
{
    if (file_path.empty())
        return "untitled";
    std::string name = file_path;
    const std::string::size_type slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // The folder is cut first, so a dot in a folder name does not count. The last dot decides:
    // "car.v2.xkvd" gives "car.v2".
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name;
}

std::string frame_title(const std::string& product_name, const std::string& product_version,
                        const std::string& project_file_path)
{
    std::string main, suffix;
    split_product_version(product_version, main, suffix);
    const std::string base = "zelvan vesk";
    std::string title;
    // A name longer than the base is taken to begin with it and a separator, and the version goes
    // between: "zelvan vesk Pro" with "2.0" gives "zelvan vesk 2.0 Pro".
    if (product_name.size() > base.size())
        title = base + " " + main + " " + product_name.substr(base.size() + 1);
    else
        title = product_name + " " + main;
    if (!suffix.empty())
        title += " (" + suffix + ")";
    return title + " - " + project_title_name(project_file_path);
}

std::string about_text(const std::string& product_name, const std::string& product_version,
                       const std::string& platform_version)
{
    std::string main, suffix;
    split_product_version(product_version, main, suffix);
    std::string text = product_name + "(R) " + main;
    if (!suffix.empty())
        text += " (" + suffix + ")";
    const std::string::size_type dot = platform_version.rfind('.');
    text += ", build " + (dot == std::string::npos ? std::string("x") : platform_version.substr(dot + 1));
    text += "\nCopyright (C) the zelvanvesk authors. All rights reserved.";
    return text;
}

std::string refused_project_text(const std::string& path, const std::string& messages)
{
    static const std::string skipped = " will be skipped";
    std::string text = "Error! loading file: " + path + "\nThe project is not opened: nothing of the file is read.\n";
    std::size_t start = 0;
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        if (end == std::string::npos)
            end = messages.size();
        std::string line = messages.substr(start, end - start);
        // The length test comes first, as the subtraction would wrap on a shorter line. The phrase
        // is removed at a line's end, not in its middle.
        if (line.size() >= skipped.size() && line.compare(line.size() - skipped.size(), skipped.size(), skipped) == 0)
            line.erase(line.size() - skipped.size());
        text += line + "\n";
        start = end + 1;
    }
    return text;
}

std::string format_animation_time(float seconds)
{
    // The casts truncate: 75.5 s gives 1, 15 and 50, so "01:15:50". One step back from zero gives
    // "00:00:-3".
    const int minutes = int(seconds / 60.0f);
    const int whole = int(seconds - 60.0f * float(minutes));
    float integral = 0;
    const int hundredths = int(std::modf(seconds, &integral) * 100.0f);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", minutes, whole, hundredths);
    return text;
}

bool Animation_clock::step_forward()
{
    if (m_running)
        return false;
    m_time += STEP;
    m_frame += 1;
    return true;
}

bool Animation_clock::step_backward()
{
    if (m_running)
        return false;
    m_time -= STEP;
    m_frame -= 1;
    return true;
}

void Animation_clock::reset()
{
    // The running flag stays as it is, so a running clock goes on from zero.
    m_time = 0;
    m_frame = 0;
}

void Animation_clock::advance(double elapsed_seconds)
{
    // m_running is not tested here; the caller decides when a turn is due. A turn counts one frame
    // however long it took.
    m_time += float(elapsed_seconds);
    m_frame += 1;
}

} // namespace VESKGUI
} // namespace QV
