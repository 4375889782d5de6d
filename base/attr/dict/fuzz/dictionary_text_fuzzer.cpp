// Reads dictionaries from untrusted text: the "key = value" line form and the nested
// length-prefixed form. Whatever the line form read must write and read back unchanged, and so
// must whatever the nested form read.
#include "base/attr/dict/dictionary.h"
#include "base/log/testing/log_capture.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Whether both hold the same keys with the same texts.
bool same_entries(const QV::CONT::Dictionary& a, const QV::CONT::Dictionary& b)
{
    if (a.size() != b.size())
        return false;
    for (QV::CONT::Dictionary::const_iterator it = a.begin(); it != a.end(); ++it) {
        QV::CONT::Dictionary::const_iterator found = b.find(it->first);
        if (found == b.end() || found->second != it->second)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    using namespace QV::CONT;
    const std::string text(reinterpret_cast<const char*>(data), size);

    Dictionary lines;
    std::istringstream in(text);
    lines.read(in);
    for (Dictionary::const_iterator it = lines.begin(); it != lines.end(); ++it) {
        (void)it->second.get(static_cast<const int*>(nullptr));
        (void)it->second.get(static_cast<const double*>(nullptr));
        (void)DICTIONARY_CONVERSION::string_to_dictionary_value<qv::math::Vector<unsigned char, 4>>(
            it->second.get_text());
    }
    std::ostringstream out;
    lines.write(out, std::string(), true);
    Dictionary back;
    std::istringstream again(out.str());
    back.read(again);
    if (!same_entries(lines, back))
        abort();

    Dictionary nested = DICTIONARY_CONVERSION::string_to_dictionary_value<Dictionary>(text);
    Dictionary round = DICTIONARY_CONVERSION::string_to_dictionary_value<Dictionary>(
        DICTIONARY_CONVERSION::dictionary_value_to_string(nested));
    if (!same_entries(nested, round))
        abort();
    return 0;
}
