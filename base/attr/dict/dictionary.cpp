/*
 * Stores dictionary entries as text and converts that text to and from typed values on demand. The
 * to_text overloads produce the text; the string_to_dictionary_value specialisations parse it and,
 * where parsing can fail, log the problem and return a fallback instead of throwing. Dictionary
 * inserts, copies, reads and writes entries on top of this, and an existing key takes the new
 * value on insertion. Static initialisation also registers an access object through which the
 * serialiser counts, visits, clears and fills dictionaries. The free functions at the end check
 * keys, select or erase by prefix, and turn a word array into entries.
 */
#include "base/attr/dict/dictionary.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/string/string_util.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace QV {
namespace CONT {

namespace DICTIONARY_CONVERSION {

namespace {

// Every component is followed by a blank, the last one too, so (1, 2, 3) becomes "1 2 3 ".
// read_vector skips whitespace between numbers and ignores what is left over, so the trailing
// blank does no harm.
template <typename T, std::size_t N>
std::string vector_text(const qv::math::Vector<T, N>& value)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < N; ++i)
        out << value[i] << ' ';
    return out.str();
}

// Reads one T from the front of text; false when the stream fails.
template <typename T>
bool read_number(std::istream& in, T* value)
{
    in >> *value;
    // Tests fail() and not eof(), because reading the last number of a text normally reaches its
    // end. Text after the number stays unread and is no error: "12abc" yields 12.
    return !in.fail();
}

// A decimal integer from -2^31 to 2^32 - 1, kept as its low 32 bits.
bool read_int(std::istream& in, int* value)
{
    // Read in 64 bits so that unsigned 32-bit values pass as well: 4294967295 comes out as -1 and
    // 2147483648 as -2147483648.
    long long wide = 0;
    if (!read_number(in, &wide))
        return false;
    // The range is checked before the narrowing cast, and *value stays untouched when the number
    // does not fit.
    if (wide < -2147483648LL || wide > 4294967295LL)
        return false;
    *value = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    return true;
}

// Logs the failure and hands back the fallback, so that a converter can do both in a single return
// statement.
template <typename T>
T report(const char* type_name, const std::string& text, T failure)
{
    string_to_dictionary_value_report(type_name, text);
    return failure;
}

template <typename T>
T read_scalar(const std::string& text, const char* type_name)
{
    std::istringstream in(text);
    // A number out of range for T also sets the fail state. The caller then gets T(), not the
    // limit value the stream may have stored here.
    T value = T();
    if (!read_number(in, &value))
        return report<T>(type_name, text, T());
    return value;
}

// All N numbers must be present. "1 2" read as three components is reported, and the result is a
// default-constructed vector, not the two numbers already read.
template <typename T, std::size_t N>
qv::math::Vector<T, N> read_vector(const std::string& text, const char* type_name)
{
    std::istringstream in(text);
    qv::math::Vector<T, N> value;
    for (std::size_t i = 0; i < N; ++i) {
        if (!read_number(in, &value[i]))
            return report(type_name, text, qv::math::Vector<T, N>());
    }
    return value;
}

// Reads a decimal length the way the nested form writes it: every character up to ":" is
// taken as a digit (its code minus that of "0", so any byte counts). False when the text ends
// first. A length below zero takes nothing.
bool read_length(const std::string& text, size_t& position, size_t& length)
{
    // A value past this bound never comes back: above it, x 10 plus the smallest digit (-48)
    // stays above it; below its negative, x 10 plus the largest (207) stays below. Holding
    // the value at the bound keeps it from overflowing without changing where the text is cut.
    const long long bound = 1LL << 40;
    long long value = 0;
    while (position < text.size()) {
        // The position moves past each character as it is read, so after the ":" it stands on the
        // first byte of the counted text.
        char c = text[position++];
        if (c == ':') {
            // A lone ":" gives 0. "-5:" gives 0 too: "-" counts as 45 - 48 = -3, then -3 x 10 + 5
            // = -25, which is below zero.
            length = value < 0 ? 0 : static_cast<size_t>(value);
            return true;
        }
        // The cast to unsigned char keeps bytes above 127 positive, which limits a digit to the
        // range -48 to 207 that the bound relies on.
        value = value * 10 + (static_cast<int>(static_cast<unsigned char>(c)) - '0');
        value = std::max(-bound, std::min(bound, value));
    }
    return false;
}

} // namespace

namespace detail {
std::string to_text(const std::string& value) { return value; }
// A null pointer becomes the empty text, since constructing a std::string from null is undefined.
std::string to_text(const char* value) { return value ? std::string(value) : std::string(); }
// These are the only two texts the bool converter accepts.
std::string to_text(bool value) { return value ? "1" : "0"; }
std::string to_text(int value) { return STRING::itos(value); }
std::string to_text(unsigned int value) { return STRING::itos(value); }
std::string to_text(long value) { return STRING::itos(value); }
std::string to_text(unsigned long value) { return STRING::itos(value); }
std::string to_text(long long value) { return STRING::itos(value); }
std::string to_text(unsigned long long value) { return STRING::itos(value); }
std::string to_text(float value) { return STRING::ftos(value); }
std::string to_text(double value) { return STRING::dtos(value); }
std::string to_text(const qv::math::Vector<float, 2>& value) { return vector_text(value); }
std::string to_text(const qv::math::Vector<float, 3>& value) { return vector_text(value); }
std::string to_text(const qv::math::Vector<float, 4>& value) { return vector_text(value); }
std::string to_text(const qv::math::Vector<double, 2>& value) { return vector_text(value); }
std::string to_text(const qv::math::Vector<double, 3>& value) { return vector_text(value); }
std::string to_text(const qv::math::Vector<double, 4>& value) { return vector_text(value); }

std::string to_text(const qv::math::Vector<unsigned char, 4>& value)
{
    // Each byte is widened to unsigned int because a stream prints an unsigned char as a
    // character. The bytes 255, 0, 0, 255 become "255 0 0 255 ".
    std::ostringstream out;
    for (std::size_t i = 0; i < 4; ++i)
        out << static_cast<unsigned int>(value[i]) << ' ';
    return out.str();
}

// Writes each entry as key length, ":", key, value length, ":", value, with lengths in bytes. The
// single entry a = xy becomes "1:a2:xy". Because the lengths mark where each part ends, keys and
// values may contain colons or a nested dictionary in the same form without escaping.
std::string to_text(const Dictionary& value)
{
    std::string out;
    for (Dictionary::const_iterator it = value.begin(); it != value.end(); ++it) {
        const std::string& text = it->second.get_text();
        out += std::to_string(it->first.size());
        out += ':';
        out += it->first;
        out += std::to_string(text.size());
        out += ':';
        out += text;
    }
    return out;
}

std::string to_text(const Dictionary_value& value) { return value.get_text(); }
} // namespace detail

void string_to_dictionary_value_report(const char* type_name, const std::string& text)
{
    // Without a logger the failure is silent; the caller still returns its fallback value.
    if (!LOG::mod_log)
        return;
    // Empty text gets its own message and code because it usually points to a value that was never
    // set, not to a malformed one.
    if (text.empty())
        LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MAIN, 1,
                            "Conversion failure: string_to_dictionary_value<%s>, invalid empty "
                            "conversion source string, probably uninitialized dictionary_value "
                            "value",
                            type_name);
    else
        LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MAIN, 2,
                            "Conversion failure: string_to_dictionary_value<%s>, invalid "
                            "conversion source string \"%s\" for dictionary_value value type %s",
                            type_name, text.c_str(), type_name);
}

// The match is exact: "true", " 1" and the empty text are all reported and yield false.
template <> bool string_to_dictionary_value<bool>(const std::string& text)
{
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return report("bool", text, false);
}

// Goes through read_int and not read_scalar, so text written from an unsigned 32-bit value is
// accepted and keeps its bits.
template <> int string_to_dictionary_value<int>(const std::string& text)
{
    std::istringstream in(text);
    int value = 0;
    if (!read_int(in, &value))
        return report("QV::Sint32", text, 0);
    return value;
}

// A value above 4294967295 fails the extraction and yields 0 with a report; it is not wrapped.
template <> unsigned int string_to_dictionary_value<unsigned int>(const std::string& text)
{
    return read_scalar<unsigned int>(text, "QV::Uint32");
}

template <> long long string_to_dictionary_value<long long>(const std::string& text)
{
    return read_scalar<long long>(text, "QV::Sint64");
}

template <>
unsigned long long string_to_dictionary_value<unsigned long long>(const std::string& text)
{
    return read_scalar<unsigned long long>(text, "QV::Uint64");
}

template <> float string_to_dictionary_value<float>(const std::string& text)
{
    return read_scalar<float>(text, "QV::Scalar");
}

template <> double string_to_dictionary_value<double>(const std::string& text)
{
    return read_scalar<double>(text, "QV::Dscalar");
}

// This and the following vector converters differ only in component type, count and the type name
// shown in the message. Components are separated by whitespace, and numbers beyond the needed
// count are ignored.
template <>
qv::math::Vector<float, 2> string_to_dictionary_value<qv::math::Vector<float, 2>>(
    const std::string& text)
{
    return read_vector<float, 2>(text, "QV::MATH::Vector2");
}

template <>
qv::math::Vector<float, 3> string_to_dictionary_value<qv::math::Vector<float, 3>>(
    const std::string& text)
{
    return read_vector<float, 3>(text, "QV::MATH::Vector3");
}

template <>
qv::math::Vector<float, 4> string_to_dictionary_value<qv::math::Vector<float, 4>>(
    const std::string& text)
{
    return read_vector<float, 4>(text, "QV::MATH::Vector4");
}

template <>
qv::math::Vector<double, 2> string_to_dictionary_value<qv::math::Vector<double, 2>>(
    const std::string& text)
{
    return read_vector<double, 2>(text, "QV::MATH::Dvector2");
}

template <>
qv::math::Vector<double, 3> string_to_dictionary_value<qv::math::Vector<double, 3>>(
    const std::string& text)
{
    return read_vector<double, 3>(text, "QV::MATH::Dvector3");
}

template <>
qv::math::Vector<double, 4> string_to_dictionary_value<qv::math::Vector<double, 4>>(
    const std::string& text)
{
    return read_vector<double, 4>(text, "QV::MATH::Dvector4");
}

// Parses four decimal numbers, not four raw characters, matching the byte-vector overload of
// to_text.
template <>
qv::math::Vector<unsigned char, 4>
string_to_dictionary_value<qv::math::Vector<unsigned char, 4>>(const std::string& text)
{
    std::istringstream in(text);
    qv::math::Vector<unsigned char, 4> value;
    for (std::size_t i = 0; i < 4; ++i) {
        int component = 0;
        if (!read_int(in, &component)) {
            // Unlike the other vector converters, the fallback here is not the default vector: its
            // last component is 255.
            qv::math::Vector<unsigned char, 4> failure(0, 0, 0, 255);
            return report("QV::MATH::Vector< Uchar, 4 >", text, failure);
        }
        // Only the low eight bits are kept, so 300 becomes 44 and -1 becomes 255 without a report.
        value[i] = static_cast<unsigned char>(component & 0xFF);
    }
    return value;
}

// Any text is a valid string, so this conversion cannot fail and never reports.
template <> std::string string_to_dictionary_value<std::string>(const std::string& text)
{
    return text;
}

template <>
Dictionary_value string_to_dictionary_value<Dictionary_value>(const std::string& text)
{
    return Dictionary_value(text);
}

// Reads the nested form back. For "1:a2:xy" the key length 1 leaves the position at 2, the key "a"
// moves it to 3, the value length 2 to 5, and the value "xy" to 7, the end. Damaged text is not
// reported; the entries completed before the break are returned.
template <> Dictionary string_to_dictionary_value<Dictionary>(const std::string& text)
{
    Dictionary result;
    size_t position = 0;
    while (position < text.size()) {
        size_t key_length = 0;
        if (!read_length(text, position, key_length))
            break;
        // substr cuts a length that runs past the end, and it cannot throw here because position
        // never exceeds text.size().
        std::string key = text.substr(position, key_length);
        // Advances by the bytes really taken, not by key_length, so an oversized length cannot
        // push the position out of the text.
        position = std::min(text.size(), position + key.size());
        size_t value_length = 0;
        // A key whose value length is missing or has no ":" is dropped.
        if (!read_length(text, position, value_length))
            break;
        std::string value = text.substr(position, value_length);
        position = std::min(text.size(), position + value.size());
        // When a key occurs twice in the text, the later value wins.
        result.insert(key, Dictionary_value(value));
    }
    return result;
}

} // namespace DICTIONARY_CONVERSION

// ---------------------------------------------------------------------------------------------

using DICTIONARY_CONVERSION::string_to_dictionary_value;

// The unnamed pointer parameter of the get overloads only selects the result type. It is never
// dereferenced, so a null pointer of the right type will do.
bool Dictionary_value::get(const bool*) const { return string_to_dictionary_value<bool>(m_text); }
int Dictionary_value::get(const int*) const { return string_to_dictionary_value<int>(m_text); }
unsigned int Dictionary_value::get(const unsigned int*) const
{
    return string_to_dictionary_value<unsigned int>(m_text);
}
float Dictionary_value::get(const float*) const { return string_to_dictionary_value<float>(m_text); }
double Dictionary_value::get(const double*) const
{
    return string_to_dictionary_value<double>(m_text);
}

namespace {

// Lets the serialiser's composite dictionary operations reach this class.
class Dictionary_serial_access : public SERIAL::Dictionary_access {
public:
    size_t count(const Dictionary& dictionary) const override { return dictionary.size(); }
    // Passes on the stored text as it is, with no conversion, so insert can rebuild an equal entry
    // from the same two strings.
    void visit(const Dictionary& dictionary,
               const std::function<void(const std::string&, const std::string&)>& visit)
        const override
    {
        for (Dictionary::const_iterator it = dictionary.begin(); it != dictionary.end(); ++it)
            visit(it->first, it->second.get_text());
    }
    void clear(Dictionary* dictionary) const override { dictionary->clear(); }
    void insert(Dictionary* dictionary, const std::string& key,
                const std::string& text) const override
    {
        dictionary->insert(key, Dictionary_value(text));
    }
};

// Must stay defined before s_install_serial_access: objects in one source file are initialised in
// order of definition, and the installer registers this one's address.
const Dictionary_serial_access s_serial_access;

// The constructor of the static instance does the registration during static initialisation, so no
// explicit setup call is needed.
struct Install_serial_access {
    Install_serial_access() { SERIAL::set_dictionary_access(&s_serial_access); }
} s_install_serial_access;

} // namespace

Dictionary::Dictionary() {}

Dictionary::~Dictionary()
{
    clear();
}

Dictionary::Dictionary(const Dictionary& other)
{
    for (const_iterator it = other.begin(); it != other.end(); ++it)
        insert(it->first, it->second);
}

// Replaces the whole content, unlike insert_all, which merges.
Dictionary& Dictionary::operator=(const Dictionary& other)
{
    if (this != &other)
        m_map = other.m_map;
    return *this;
}

// Inserts or overwrites. The iterator refers to the entry in both cases, and the flag is true only
// when the key is new.
std::pair<Dictionary::iterator, bool> Dictionary::insert(const std::string& key,
                                                         const Dictionary_value& value)
{
    std::pair<iterator, bool> result = m_map.emplace(key, value);
    // emplace leaves an existing entry as it was, so the new value has to be assigned separately.
    if (!result.second)
        result.first->second = value;
    return result;
}

// Values of other overwrite those under equal keys, but only new keys are counted. Merging {a, b}
// into {b, c} replaces b, adds a and returns 1.
uint32_t Dictionary::insert_all(const Dictionary& other)
{
    if (&other == this)
        return 0;
    uint32_t added = 0;
    for (const_iterator it = other.begin(); it != other.end(); ++it)
        if (insert(it->first, it->second).second)
            ++added;
    return added;
}

// A missing key gives false silently, while a present value other than "1" or "0" gives false with
// an error report.
bool Dictionary::get(const std::string& key) const
{
    const_iterator found = m_map.find(key);
    if (found == m_map.end())
        return false;
    return string_to_dictionary_value<bool>(found->second.get_text());
}

bool Dictionary::get(const char* key) const
{
    // The explicit std::string selects the overload above; passing key itself would call this
    // function again without end.
    return key ? get(std::string(key)) : false;
}

// Merges the lines into the present content, overwriting equal keys. Blank lines are skipped, and
// so are lines with "#" as their very first character; a "#" after leading blanks does not start a
// comment.
void Dictionary::read(std::istream& in)
{
    static const std::string separator(" = ");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before any line is skipped, so the number in the message matches the line in the
        // input.
        ++number;
        if (line.empty() || line[0] == '#' ||
            line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // The first separator splits the line, so "a = b = c" gives the key "a" and the value "b =
        // c". Other blanks remain part of the key or value.
        size_t split = line.find(separator);
        if (split == std::string::npos) {
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_CONT, LOG::ILogger::MAIN,
                                     "Can not find the ' = ' sequence. Unrecognized line. "
                                     "ignored at line %d.\n[%s]\n",
                                     number, line.c_str());
            continue;
        }
        insert(line.substr(0, split), Dictionary_value(line.substr(split + separator.size())));
    }
}

void Dictionary::write(std::ostream& out, const std::string& prefix, bool sorted) const
{
    if (!sorted) {
        for (const_iterator it = begin(); it != end(); ++it)
            out << prefix << it->first << " = " << it->second.get_text() << '\n';
        return;
    }
    // Sorting needs the complete lines in memory first. They are compared as whole strings, and
    // the shared prefix does not affect the order.
    std::vector<std::string> lines;
    lines.reserve(m_map.size());
    for (const_iterator it = begin(); it != end(); ++it)
        lines.push_back(prefix + it->first + " = " + it->second.get_text());
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        out << line << '\n';
}

// ---------------------------------------------------------------------------------------------

bool is_all_keys_defined(const Dictionary& dictionary, const std::vector<std::string>& keys,
                         std::vector<std::string>* missing)
{
    // The loop goes on after the first missing key so that missing receives all of them, in the
    // order of keys. Its earlier content is kept, and an empty key list counts as fully defined.
    bool all = true;
    for (const std::string& key : keys) {
        if (!dictionary.is_defined(key)) {
            all = false;
            if (missing)
                missing->push_back(key);
        }
    }
    return all;
}

// The array must end with a null pointer, which stops the loop. A null array is treated as an
// empty list and yields true.
bool is_all_keys_defined(const Dictionary& dictionary, const char* const* keys,
                         std::vector<std::string>* missing)
{
    std::vector<std::string> list;
    for (const char* const* key = keys; key && *key; ++key)
        list.push_back(*key);
    return is_all_keys_defined(dictionary, list, missing);
}

void dictionary_add_prefix_to_key(const Dictionary& source, const std::string& prefix,
                                  Dictionary& out)
{
    // source and out may be the same dictionary.
    Dictionary result;
    for (Dictionary::const_iterator it = source.begin(); it != source.end(); ++it)
        result.insert(prefix + it->first, it->second);
    // Assignment discards whatever out held before, in contrast to dictionary_key_prefix_filter,
    // which adds to it.
    out = result;
}

// Returns the number of matching entries, or -1 on error. With the prefix "cam_" and the keys
// "cam_fov", "cam_near" and "light" the result is 2, and remove_prefix stores them as "fov" and
// "near".
int dictionary_key_prefix_filter(const Dictionary& source, const std::string& prefix,
                                 Dictionary& out, bool remove_prefix)
{
    static const std::string where("Error! dictionary_key_prefix_filter: ");
    if (prefix.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MAIN, 3,
                                "%s invalid prefix (empty)\n", where.c_str());
        return -1;
    }
    // Collected first, so that out may be source itself.
    std::vector<std::pair<std::string, Dictionary_value>> taken;
    for (Dictionary::const_iterator it = source.begin(); it != source.end(); ++it) {
        const std::string& key = it->first;
        // compare clips the range to the key's length, so a key shorter than the prefix simply
        // does not match.
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Removing the prefix would leave an empty key, so the search stops here. Entries
        // collected up to this point are still added, which means out can have changed even though
        // -1 is returned.
        if (remove_prefix && key.size() == prefix.size()) {
            for (auto& pair : taken)
                out.insert(pair.first, pair.second);
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MAIN, 4,
                                    "%s key = prefix. Cannot remove the whole key\n",
                                    where.c_str());
            return -1;
        }
        taken.emplace_back(remove_prefix ? key.substr(prefix.size()) : key, it->second);
    }
    // Other entries of out remain; those with an equal key are overwritten.
    for (auto& pair : taken)
        out.insert(pair.first, pair.second);
    return static_cast<int>(taken.size());
}

// Returns how many entries were erased. An empty prefix, which would match every key, is refused
// with an error, and then erased is left untouched.
uint32_t dictionary_erase_entry_with_prefix(Dictionary& dictionary, const std::string& prefix,
                                            Dictionary* erased)
{
    static const std::string where("Error! dictionary_erase_entry_with_prefix: ");
    if (prefix.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MAIN, 4,
                                "%s invalid prefix (empty)\n", where.c_str());
        return 0;
    }
    // The keys are gathered first because erasing an entry inside the loop would invalidate the
    // iterator that stands on it.
    std::vector<std::string> keys;
    for (Dictionary::const_iterator it = dictionary.begin(); it != dictionary.end(); ++it)
        if (it->first.compare(0, prefix.size(), prefix) == 0)
            keys.push_back(it->first);
    Dictionary removed;
    for (const std::string& key : keys) {
        // The entry is copied before it is erased. The find cannot miss, since each key was just
        // taken from this dictionary and occurs there once.
        removed.insert(key, dictionary.find(key)->second);
        dictionary.erase(key);
    }
    // Replaces the former content of erased, even when nothing matched.
    if (erased)
        *erased = removed;
    return static_cast<uint32_t>(keys.size());
}

// Turns a command line into entries. The words "app", "-w", "640", "in", "-v" give "command:" =
// "app", "w" = "640", "arg_0:" = "in", and "v" = "1" if flag is set or "<no_value>" if not. A
// repeated option keeps its last value, and null words count as empty.
void string_array_to_dictionary(int count, const char** words, Dictionary& out, bool flag)
{
    if (count < 1 || !words)
        return;
    out.insert("command:", Dictionary_value(words[0] ? words[0] : ""));
    int plain = 0;
    for (int i = 1; i < count; ++i) {
        const char* word = words[i] ? words[i] : "";
        if (word[0] == '-') {
            // Only one dash is removed, so "--x" is stored under "-x"; a lone "-" has no name left
            // and gets a placeholder key.
            std::string key = word[1] ? std::string(word + 1) : std::string("<empty_key>");
            const char* next = i + 1 < count ? words[i + 1] : nullptr;
            // A following word that starts with "-" is never taken as the value, so "-x", "-5"
            // yields two options, "x" and "5".
            if (next && next[0] != '-') {
                out.insert(key, Dictionary_value(next));
                // Skips the word just used as a value, which would otherwise be stored again as a
                // plain argument.
                ++i;
            } else {
                out.insert(key, Dictionary_value(flag ? "1" : "<no_value>"));
            }
        } else {
            // The counter advances only for plain words, so their numbers run from 0 without gaps
            // wherever options stand between them.
            out.insert("arg_" + std::to_string(plain++) + ":", Dictionary_value(word));
        }
    }
}

} // namespace CONT
} // namespace QV
