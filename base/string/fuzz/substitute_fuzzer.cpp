// Substitution rules from the environment, paths, and the text conversions.
//
// Input: the QV_RAY_SUBSTITUTE rules, a line feed, the path, a line feed, then one byte that
// picks the search-path kind; a missing part is empty.

#include "base/string/string_util.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class Count_lines : public QV::STRING::I_line_receiver
{
public:
    void operator()(const char* line) const override { m_length += std::char_traits<char>::length(line); }
    mutable std::size_t m_length = 0;
};

std::string next_part(const std::string& input, std::size_t& pos)
{
    if (pos >= input.size())
        return std::string();
    std::size_t end = input.find('\n', pos);
    if (end == std::string::npos)
        end = input.size();
    std::string part = input.substr(pos, end - pos);
    pos = end + 1;
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = [] {
        // Every line is formatted and taken, so that nothing floods standard error.
        QV::LOG::TESTING::start_quiet_logger();
        ::setenv("VESK_FUZZ_SET", "/set/value", 1);
        ::setenv("VESK_FUZZ_QUOTED", "\"quoted\"", 1);
        return true;
    }();
    (void)started;

    // The environment and C strings end at a terminator.
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    std::size_t pos = 0;
    const std::string rules = next_part(input, pos);
    const std::string path = next_part(input, pos);
    const std::string rest = pos < input.size() ? input.substr(pos) : std::string();
    static const char* const kinds[] = {nullptr, "shader", "image", "include", "texture"};
    const char* kind = kinds[rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % 5];

    ::setenv("QV_RAY_SUBSTITUTE", rules.c_str(), 1);
    {
        QV::STRING::Substitute substitute;
        substitute.set_qv_file_path(rest);
        const std::string result = substitute.substitute(path.c_str(), true, kind);
        if (result.size() >= QV::STRING::Substitute::BUFFER_SIZE)
            std::abort();
        substitute.substitute(path.c_str(), false, kind);
        substitute.rule_parse(path.c_str());
        substitute.substitute(rules.c_str(), true, kind);
        substitute.print();
    }

    QV::STRING::lexicographic_cast_s<int>(path);
    QV::STRING::lexicographic_cast_s<unsigned int>(path);
    QV::STRING::lexicographic_cast_s<float>(path);
    QV::STRING::lexicographic_cast_s<double>(path);
    QV::STRING::lexicographic_cast_s<bool>(path);
    QV::STRING::stoi(path);
    QV::STRING::stoui(path);
    QV::STRING::stol(path);
    QV::STRING::stoul(path);
    QV::STRING::stof(path);
    QV::STRING::stod(path);
    QV::STRING::strip(path, rules);
    QV::STRING::strip(path);

    Count_lines lines;
    QV::STRING::split_lines(input.c_str(), lines);
    if (lines.m_length > input.size())
        std::abort();
    return 0;
}
