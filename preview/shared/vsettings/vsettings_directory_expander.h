// Lists every directory below a start directory, level by level, for adding a folder with
// everything below it to a path set. Two limits bound the work, each of which can be switched
// off: how deep the walk goes and how many directories it may collect.
//
//   Vsettings_directory_expander expander;
//   expander.set_configuration(options);   // keys "Vsettings_directory_expander::..."
//   expander.expand();
//   if (expander.is_valid()) use(expander.get_expand_directory_vector());
//   else report(expander.get_error());
//
// A directory reached a second time (through a link back up the tree or to a folder already
// listed) is neither listed nor entered again, so link loops end.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_DIRECTORY_EXPANDER_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_DIRECTORY_EXPANDER_H

#include "base/attr/dict/dictionary.h"

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

class Vsettings_directory_expander
{
public:
    Vsettings_directory_expander() {}
    explicit Vsettings_directory_expander(const std::string& start_path);
    virtual ~Vsettings_directory_expander() {}

    // False when the path names no existing directory; the path is stored all the same.
    bool set_start_path(const std::string& path);
    std::string get_start_path() const { return m_start_path; }
    // Negative values are refused with a message and the default is stored.
    void set_recursive_level(int level);
    int get_recursive_level() const { return m_recursive_level; }
    void set_recursive_level_enable(bool enable) { m_recursive_level_enable = enable; }
    bool is_recursive_level_enable() const { return m_recursive_level_enable; }
    void set_expand_count_limit(int limit);
    int get_expand_count_limit() const { return m_expand_count_limit; }
    void set_max_expand_count_limit_enable(bool enable) { m_expand_count_limit_enable = enable; }
    bool is_max_expand_count_limit_enable() const { return m_expand_count_limit_enable; }

    void get_configuration(CONT::Dictionary& configuration) const;
    // Keys that are missing keep their values; the numbers are taken as they are.
    void set_configuration(const CONT::Dictionary& configuration);

    void expand();
    bool is_valid() const { return m_valid; }
    std::vector<std::string> get_expand_directory_vector() const { return m_result; }
    std::string get_error() const { return m_error; }

private:
    std::string m_start_path;
    int m_recursive_level = 3;
    bool m_recursive_level_enable = true;
    int m_expand_count_limit = 50;
    bool m_expand_count_limit_enable = true;
    std::vector<std::string> m_result;
    bool m_valid = false;
    std::string m_error = "uninitialized";
    CONT::Dictionary m_configuration;
};

} // namespace VSETTINGS
} // namespace QV

#endif
