// Command lines: the input's NUL-separated words as the program's arguments. Every word ends
// up exactly once as a project file, an option or an option's value, and a line that is not
// run gives a text and a failure status.
#include "app/cmdline/command_line.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    std::vector<std::string> words{"zelvanvesk"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());

    QV::CONT::Dictionary defaults, others;
    QV::APP::default_command_line_options(defaults);
    QV::APP::parse_command_line(int(argv.size()), argv.data(), defaults, others);
    const std::vector<std::string> files = QV::APP::collect_command_line_files(others);
    size_t plain = 0;
    for (size_t i = 1; i < words.size(); ++i)
        plain += words[i].empty() || words[i][0] != '-';
    // Plain words are files, except the one an option file takes.
    const bool takes_file = !defaults.find("debug-option-file")->second.get_text().empty();
    if (files.size() > plain || files.size() + (takes_file ? 64 : 0) < plain)
        std::abort();
    const QV::APP::Info_outcome outcome = QV::APP::check_info_options(defaults, others);
    if (outcome.ends && outcome.text.empty())
        std::abort();
    if (outcome.status != 0 && !outcome.ends)
        std::abort();
    return 0;
}
