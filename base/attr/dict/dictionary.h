// The string dictionary: an unordered map from text keys to values held as text.
//
// Every value is stored through its text form and parsed again on every typed read, so a
// value written as one type may be read as another:
//
//   QV::CONT::Dictionary options;
//   options.insert("size", QV::CONT::Dictionary_value(42));
//   long long size = options.get<long long>("size", 0);   // 42
//   options.write(std::cout, "opt::", true);              // "opt::size = 42"
//
// Booleans are the texts "1" and "0". The line form is "key = value", one entry a line; there
// is no quoting, so a key holding " = " or a value holding a line feed does not read back.
#ifndef BASE_ATTR_DICT_DICTIONARY_H
#define BASE_ATTR_DICT_DICTIONARY_H

#include "qv/math.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV {
namespace CONT {

class Dictionary;
class Dictionary_value;

namespace DICTIONARY_CONVERSION {

namespace detail {
std::string to_text(const std::string& value);
std::string to_text(const char* value);
std::string to_text(bool value);
std::string to_text(int value);
std::string to_text(unsigned int value);
std::string to_text(long value);
std::string to_text(unsigned long value);
std::string to_text(long long value);
std::string to_text(unsigned long long value);
std::string to_text(float value);
std::string to_text(double value);
std::string to_text(const qv::math::Vector<float, 2>& value);
std::string to_text(const qv::math::Vector<float, 3>& value);
std::string to_text(const qv::math::Vector<float, 4>& value);
std::string to_text(const qv::math::Vector<double, 2>& value);
std::string to_text(const qv::math::Vector<double, 3>& value);
std::string to_text(const qv::math::Vector<double, 4>& value);
std::string to_text(const qv::math::Vector<unsigned char, 4>& value);
std::string to_text(const Dictionary& value);
std::string to_text(const Dictionary_value& value);
} // namespace detail

// The text form of a value.
template <typename T>
std::string dictionary_value_to_string(const T& value)
{
    return detail::to_text(value);
}

// Reads a value of type T from text; a failure is reported and gives T's failure value.
template <typename T>
T string_to_dictionary_value(const std::string& text);

template <> bool string_to_dictionary_value<bool>(const std::string& text);
template <> int string_to_dictionary_value<int>(const std::string& text);
template <> unsigned int string_to_dictionary_value<unsigned int>(const std::string& text);
template <> long long string_to_dictionary_value<long long>(const std::string& text);
template <>
unsigned long long string_to_dictionary_value<unsigned long long>(const std::string& text);
template <> float string_to_dictionary_value<float>(const std::string& text);
template <> double string_to_dictionary_value<double>(const std::string& text);
template <>
qv::math::Vector<float, 2> string_to_dictionary_value<qv::math::Vector<float, 2>>(
    const std::string& text);
template <>
qv::math::Vector<float, 3> string_to_dictionary_value<qv::math::Vector<float, 3>>(
    const std::string& text);
template <>
qv::math::Vector<float, 4> string_to_dictionary_value<qv::math::Vector<float, 4>>(
    const std::string& text);
template <>
qv::math::Vector<double, 2> string_to_dictionary_value<qv::math::Vector<double, 2>>(
    const std::string& text);
template <>
qv::math::Vector<double, 3> string_to_dictionary_value<qv::math::Vector<double, 3>>(
    const std::string& text);
template <>
qv::math::Vector<double, 4> string_to_dictionary_value<qv::math::Vector<double, 4>>(
    const std::string& text);
template <>
qv::math::Vector<unsigned char, 4>
string_to_dictionary_value<qv::math::Vector<unsigned char, 4>>(const std::string& text);
template <> std::string string_to_dictionary_value<std::string>(const std::string& text);
template <>
Dictionary_value string_to_dictionary_value<Dictionary_value>(const std::string& text);
template <> Dictionary string_to_dictionary_value<Dictionary>(const std::string& text);

// Logs a failed conversion of text to the type named type_name.
void string_to_dictionary_value_report(const char* type_name, const std::string& text);

} // namespace DICTIONARY_CONVERSION

class Dictionary_value {
public:
    Dictionary_value() {}
    // Holds the text form of value.
    template <typename T>
    explicit Dictionary_value(const T& value)
        : m_text(DICTIONARY_CONVERSION::dictionary_value_to_string(value))
    {
    }

    // The pointer argument only selects the result type.
    const char* get(const char* const*) const { return m_text.c_str(); }
    bool get(const bool*) const;
    int get(const int*) const;
    unsigned int get(const unsigned int*) const;
    float get(const float*) const;
    double get(const double*) const;

    const std::string& get_text() const { return m_text; }
    bool operator==(const Dictionary_value& other) const { return m_text == other.m_text; }
    bool operator!=(const Dictionary_value& other) const { return m_text != other.m_text; }

private:
    std::string m_text;
};

class Dictionary {
public:
    typedef std::unordered_map<std::string, Dictionary_value> Map;
    typedef Map::const_iterator const_iterator;
    typedef Map::iterator iterator;

    // Out of line, so that every user of a dictionary links the code that lets the
    // serialiser write and read it.
    Dictionary();
    Dictionary(const Dictionary& other);
    Dictionary& operator=(const Dictionary& other);
    ~Dictionary();

    size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    const_iterator find(const std::string& key) const { return m_map.find(key); }

    bool is_defined(const std::string& key) const { return m_map.count(key) != 0; }
    // Adds the pair (true) or replaces the present key's value (false).
    std::pair<iterator, bool> insert(const std::string& key, const Dictionary_value& value);
    // Inserts every entry of other; the number of keys that were new.
    uint32_t insert_all(const Dictionary& other);
    void erase(const std::string& key) { m_map.erase(key); }
    void erase(const char* key)
    {
        if (key)
            m_map.erase(std::string(key));
    }
    void clear() { m_map.clear(); }

    // The value as a boolean; false when absent.
    bool get(const std::string& key) const;
    bool get(const char* key) const;
    // The default when absent, else the value converted to T (the conversion's failure
    // value when it cannot be).
    template <typename T>
    T get(const std::string& key, const T& default_value) const
    {
        const_iterator found = m_map.find(key);
        if (found == m_map.end())
            return default_value;
        return DICTIONARY_CONVERSION::string_to_dictionary_value<T>(found->second.get_text());
    }

    // The "key = value" line form. Entries present stay unless a line replaces them.
    void read(std::istream& in);
    // One line "prefix key = value" per entry; sorted by the whole line when asked.
    void write(std::ostream& out, const std::string& prefix = std::string(),
               bool sorted = false) const;

private:
    Map m_map;
};

// Whether every key is defined (true for none); the undefined ones go to missing in order.
bool is_all_keys_defined(const Dictionary& dictionary, const std::vector<std::string>& keys,
                         std::vector<std::string>* missing);
// The same for a null-terminated array of keys.
bool is_all_keys_defined(const Dictionary& dictionary, const char* const* keys,
                         std::vector<std::string>* missing);
// out becomes source with prefix put in front of every key.
void dictionary_add_prefix_to_key(const Dictionary& source, const std::string& prefix,
                                  Dictionary& out);
// Inserts the entries whose key begins with prefix into out (without the prefix when
// remove_prefix is set); the number inserted, -1 for an empty prefix or a key that is the
// prefix itself.
int dictionary_key_prefix_filter(const Dictionary& source, const std::string& prefix,
                                 Dictionary& out, bool remove_prefix);
// Erases the entries whose key begins with prefix, handing them to *erased when it is not
// null; the number erased.
uint32_t dictionary_erase_entry_with_prefix(Dictionary& dictionary, const std::string& prefix,
                                            Dictionary* erased);
// "command:" = words[0]; "-name value" options ("1" or "<no_value>" without a value);
// plain words under "arg_<n>:".
void string_array_to_dictionary(int count, const char** words, Dictionary& out, bool flag);

} // namespace CONT
} // namespace QV

#endif
