// The number readers of element text on arbitrary bytes: the first byte picks the reader.
// Every token becomes exactly one value, and a float array reads no more than it holds.
#include "base/log/testing/log_capture.h"
#include "impexp/collada/impdae_elements.h"
#include "impexp/collada/impdae_scene_tracker.h"
#include "impexp/collada/impdae_utilities.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

namespace {

size_t count_tokens(const std::string& text)
{
    size_t count = 0;
    bool in_token = false;
    for (char c : text) {
        const bool separator = c == ' ' || c == '\t' || c == '\n';
        if (!separator && !in_token)
            ++count;
        in_token = !separator;
    }
    return count;
}

// The general reading of a token: the longest number from_chars takes, else strtof's. Every
// float a list reads is this one, to the bit, whichever way the reader took.
bool same_as_the_general_reading(const std::string& text, const std::vector<float>& values)
{
    size_t index = 0, at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n'))
            ++at;
        const size_t begin = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n')
            ++at;
        if (begin == at)
            break;
        const std::string token = text.substr(begin, at - begin);
        float want = 0.f;
        const std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), want);
        if (read.ec != std::errc() || read.ptr == token.data()) {
            char* stop = nullptr;
            want = std::strtof(token.c_str(), &stop);
            if (stop == token.c_str())
                want = 0.f;
        }
        if (index >= values.size() || std::memcmp(&want, &values[index], sizeof want) != 0)
            return false;
        ++index;
    }
    return index == values.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::vector<unsigned long> values;
        QV::COLLADA::tokenize_2_uint(text, values);
        if (values.size() != count_tokens(text))
            abort();
        break;
    }
    case 1: {
        std::vector<float> values;
        QV::COLLADA::tokenize_2_floats(text, values);
        if (values.size() != count_tokens(text))
            abort();
        // The reader's text holds no NUL, as element text does not.
        if (text.find('\0') == std::string::npos && !same_as_the_general_reading(text, values))
            abort();
        break;
    }
    default: {
        QV::COLLADA::Scene_tracker tracker(nullptr, nullptr, "", nullptr);
        QV::COLLADA::Float_array array(tracker);
        array.set_count(std::to_string(data[0]));
        const bool matched = array.set_floats(text);
        if (array.get_floats().size() > count_tokens(text))
            abort();
        if (matched != (array.get_floats().size() == array.get_count()))
            abort();
        break;
    }
    }
    return 0;
}
