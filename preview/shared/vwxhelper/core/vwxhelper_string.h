// String services of the user-interface code: POSIX extended regular expressions, literal
// replacement, splitting and joining, slash conversion, environment variables written
// ${NAME}, search of a file along a directory list, saving a text to a file, and the copy
// buffer private to the process (the system clipboard is never touched).
//
// Functions that can fail report through their result and an error text that is written only
// on failure.
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_STRING_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_STRING_H

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace VWXHELPER {

bool set_text_data_to_clipboard(const std::string& text);
std::string get_text_data_from_clipboard();

bool vwxhelper_save_string_to_file(const std::string& path, const std::string& text,
                                   std::string& error);

// Whether the pattern occurs in the text; valid is false when it does not compile.
bool vwxhelper_regex_match(const std::string& text, const std::string& pattern, bool& valid);
// Replaces the first match (or every match). Patterns with groups of their own are refused
// (valid false, "" returned); trace, when given, receives "[match]->[replacement]".
std::string vwxhelper_regex_substring(const std::string& text, const std::string& pattern,
                                      const std::string& replacement, bool& valid,
                                      std::string* trace);
std::string vwxhelper_regex_substring_all(const std::string& text, const std::string& pattern,
                                          const std::string& replacement, bool& valid,
                                          std::string* trace);

// The first literal occurrence replaced; position receives the index behind the inserted
// replacement, or the largest value when nothing was replaced.
std::string vwxhelper_substring_internal(const std::string& text, const std::string& search,
                                         const std::string& replacement, std::uint64_t& position);
std::string vwxhelper_substring(const std::string& text, const std::string& search,
                                const std::string& replacement);
// Every occurrence, left to right, without searching the inserted text again. An empty
// search text replaces nothing.
std::string vwxhelper_substring_all(const std::string& text, const std::string& search,
                                    const std::string& replacement);

std::string vwxhelper_convert_to_forward_slashes(const std::string& path);
void vwxhelper_strip_trailing_slash(std::string& path);
void vwxhelper_convert_string_to_stringvector(const std::string& text,
                                              std::vector<std::string>& out);
bool vwxhelper_convert_string_to_intvector(const std::string& text, std::vector<int>& out);
std::string vwxhelper_join_stringvector(const std::vector<std::string>& items,
                                        const std::string& separator);
std::string vwxhelper_replace_environment_variables(const std::string& text);
std::string vwxhelper_find_file_in_path(const std::string& directories, const std::string& file);

} // namespace VWXHELPER
} // namespace QV

#endif
