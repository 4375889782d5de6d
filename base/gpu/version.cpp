/*
 * Turns dotted version texts into lists of integers, compares those lists, and rates video driver
 * versions against a table of minimum versions and known problem drivers. Version_string does the
 * parsing, and its operators share one comparison routine that differs only in the answer set
 * passed in. Video_driver_version adds the older "1.0-" numbering on top and sends status
 * questions to the shared table bound at the end. That table compares the parsed version with its
 * entries, both for a single module and over all minimums, and logs advice when the result is not
 * DRIVER_OK.
 */
#include "base/gpu/version.h"

#include "base/log/log.h"
#include "base/system/module.h"

#include <algorithm>
#include <climits>
#include <set>
#include <sstream>
#include <string_view>

namespace QV {
namespace GPU {

// The three flags are the answers for below, above and equal, in that order. An operator thus
// picks a row here instead of having its own loop.
const Comparison comparison_less = {true, false, false};
const Comparison comparison_greater = {false, true, false};
const Comparison comparison_equal = {false, false, true};
const Comparison comparison_less_equal = {true, false, true};
const Comparison comparison_greater_equal = {false, true, true};
const Comparison comparison_not_equal = {true, true, false};

namespace {

// A version component with more digits than an int holds saturates instead of overflowing.
int digits_to_int(const std::string& digits)
{
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most INT_MAX before the next multiplication and
        // the long long cannot overflow, however long the digit string is.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// Finds "1.0-" followed by four digits anywhere in the text, up to a NUL as a C string ends,
// and gives the digits' value. A plain search: the built-in driver table reads its versions at
// static initialisation, and a regular expression compiled there brought the expression
// library's code, some 300 KB, into every process that starts.
bool match_old_numbering(const std::string& text, int* value)
{
    static const std::string_view marker = "1.0-";
    const std::string_view seen(text.c_str());
    // Restarting one past a failed match lets a later marker still count: "1.0-12 1.0-9755" fails
    // at the first marker and yields 9755 at the second.
    for (size_t at = seen.find(marker); at != std::string_view::npos; at = seen.find(marker, at + 1)) {
        // Near the end of the text substr returns fewer than four characters, which the size test
        // below rejects. A fifth digit is ignored.
        const std::string_view digits = seen.substr(at + marker.size(), 4);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (digits.size() == 4 && std::all_of(digits.begin(), digits.end(), digit)) {
            *value = digits_to_int(std::string(digits));
            return true;
        }
    }
    return false;
}

} // namespace

// Compares component by component as numbers, so 190.42 is above 190.9. The lists are taken by
// value because the shorter one is padded with zeros, which makes 190.42 equal to 190.42.0. An
// empty list therefore compares like version 0.
bool compare_versions(std::vector<int> left, std::vector<int> right, const Comparison& answers)
{
    const size_t length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (size_t i = 0; i < length; ++i) {
        if (left[i] < right[i])
            return answers.below;
        if (left[i] > right[i])
            return answers.above;
    }
    return answers.equal;
}

// Accepts digits separated by single dots, up to the first space. An unexpected character, a
// leading dot or a doubled dot leaves the list empty rather than half filled, so an empty list
// means that no version was read.
void Version_string::initialize(const std::string& text)
{
    m_numbers.clear();
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '.' && !digits.empty()) {
            m_numbers.push_back(digits_to_int(digits));
            digits.clear();
        } else if (c == ' ') {
            break; // the rest is commentary, such as "NVIDIA 190.42"
        } else {
            m_numbers.clear();
            return;
        }
    }
    // No pending digits here means the text was empty, began with a space, or had a dot last, as
    // in "190."; the components already stored are dropped too.
    if (digits.empty())
        m_numbers.clear();
    else
        m_numbers.push_back(digits_to_int(digits));
}

bool Version_string::operator==(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_equal);
}

bool Version_string::operator!=(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_not_equal);
}

bool Version_string::operator<(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_less);
}

bool Version_string::operator<=(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_less_equal);
}

bool Version_string::operator>(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_greater);
}

bool Version_string::operator>=(const Version_string& o) const
{
    return compare_versions(m_numbers, o.m_numbers, comparison_greater_equal);
}

std::ostream& operator<<(std::ostream& os, const Version_string& version)
{
    const std::vector<int>& numbers = version.get_numbers();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            os << '.';
        os << numbers[i];
    }
    return os;
}

void Video_driver_version::initialize(const std::string& text)
{
    // Parsing afresh first keeps a repeated call from appending the old numbering twice.
    m_version.initialize(text);
    // For "1.0-9755" the plain parse stops at the dash and leaves no numbers; the four digits then
    // give 97 and 55, so the version compares as 97.55. Numbers that the plain parse did read stay
    // in front of these two.
    int n = 0;
    if (match_old_numbering(text, &n)) {
        m_version.m_numbers.push_back(n / 100);
        m_version.m_numbers.push_back(n % 100);
        m_unreadable = false;
        return;
    }
    // Empty text is not marked unreadable, which lets the status functions report it separately as
    // DRIVER_NO_VERSION.
    m_unreadable = !text.empty() && m_version.get_numbers().empty();
}

int Video_driver_version::get_status() const
{
    return drivers.get_status(*this);
}

int Video_driver_version::get_status(SYSTEM::Module_id module) const
{
    return drivers.get_status(*this, module);
}

// Only the two negative verdicts count as unsupported; a version that is missing or unreadable
// passes.
bool Video_driver_version::is_supported_by(SYSTEM::Module_id module) const
{
    const int status = get_status(module);
    return status != DRIVER_OUTDATED && status != DRIVER_KNOWN_ISSUES;
}

void Video_driver_version::print_info() const
{
    drivers.print_info(*this);
}

std::ostream& operator<<(std::ostream& os, const Video_driver_version& version)
{
    return os << version.get_version();
}

std::string make_readable(const std::vector<SYSTEM::Module_id>& ids)
{
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        // Three names come out as "A, B and C", two as "A and B".
        if (i > 0)
            text += (i + 1 == ids.size()) ? " and " : ", ";
        text += SYSTEM::Module::id_to_name(ids[i]);
    }
    return text;
}

// Clearing both maps first matters because module ids are appended to the entries; filling them
// twice would list a module twice.
void Driver_repository::initialize()
{
    m_known_issues.clear();
    m_minimum_versions.clear();
    m_recommended = "190.42";
    m_minimum_versions[Video_driver_version("185.18.14")].push_back(SYSTEM::M_HWRC);
    // The CUDA-based techniques log under an id that has no registered name.
    m_minimum_versions[Video_driver_version("190.42")].push_back(162);
    m_known_issues[Video_driver_version("190.18")].push_back(162);
    m_known_issues[Video_driver_version("190.32")].push_back(162);
}

int Driver_repository::get_status(const Video_driver_version& version) const
{
    if (version.get_text().empty())
        return DRIVER_NO_VERSION;
    if (version.is_unreadable())
        return DRIVER_UNREADABLE;
    // The last key is the highest minimum, so this overall status demands what the most demanding
    // module needs. It is tested before the known issues: 190.18 is below 190.42 and gives
    // DRIVER_OUTDATED, although it is also listed there.
    if (!m_minimum_versions.empty() && version < m_minimum_versions.rbegin()->first)
        return DRIVER_OUTDATED;
    if (m_known_issues.empty())
        return DRIVER_OK;
    return m_known_issues.count(version) ? DRIVER_KNOWN_ISSUES : DRIVER_OK;
}

int Driver_repository::get_status(const Video_driver_version& version,
                                  SYSTEM::Module_id module) const
{
    if (version.get_text().empty())
        return DRIVER_NO_VERSION;
    if (version.is_unreadable())
        return DRIVER_UNREADABLE;
    // Only minimums that name this module count. For M_HWRC, 190.18 passes 185.18.14 and gives
    // DRIVER_OK, while the overall status of the same driver is DRIVER_OUTDATED.
    for (const auto& entry : m_minimum_versions) {
        const std::vector<SYSTEM::Module_id>& ids = entry.second;
        if (std::find(ids.begin(), ids.end(), module) != ids.end() && version < entry.first)
            return DRIVER_OUTDATED;
    }
    const auto issue = m_known_issues.find(version);
    if (issue != m_known_issues.end() &&
        std::find(issue->second.begin(), issue->second.end(), module) != issue->second.end())
        return DRIVER_KNOWN_ISSUES;
    return DRIVER_OK;
}

void Driver_repository::print_info(const Video_driver_version& version) const
{
    using LOG::ILogger;
    const int status = get_status(version);
    if (status == DRIVER_OK)
        return;
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;

    std::ostringstream text;
    switch (status) {
    case DRIVER_UNREADABLE:
        log->warning(SYSTEM::M_GPU, ILogger::REND, 1,
                     "Video driver's version could not be determined.");
        break;
    case DRIVER_NO_VERSION:
        log->error(SYSTEM::M_GPU, ILogger::REND, 1, "Video driver's version is invalid.");
        break;
    case DRIVER_OUTDATED: {
        // The set merges modules named under several minimums, so each appears once in the
        // message.
        std::set<SYSTEM::Module_id> ids;
        for (const auto& entry : m_minimum_versions)
            if (entry.first > version)
                ids.insert(entry.second.begin(), entry.second.end());
        text << "Video driver " << version << " is outdated and unsupported for "
             << make_readable(std::vector<SYSTEM::Module_id>(ids.begin(), ids.end())) << "\n";
        log->error(SYSTEM::M_GPU, ILogger::REND, 1, "%s", text.str().c_str());
        break;
    }
    case DRIVER_KNOWN_ISSUES: {
        // The lookup must succeed, since get_status returns this status only after finding the
        // version in the same map.
        const auto issue = m_known_issues.find(version);
        text << "Video driver " << version << " has known issues with "
             << make_readable(issue->second) << ".";
        log->error(SYSTEM::M_GPU, ILogger::REND, 1, "%s", text.str().c_str());
        break;
    }
    default:
        break;
    }

    std::ostringstream list;
    bool first = true;
    for (const auto& entry : m_known_issues) {
        // Drivers older than the recommended one are ruled out by the advice itself, and the
        // current driver was reported above. With the built-in entries 190.18 and 190.32, both
        // below 190.42, the list stays empty.
        if (entry.first < m_recommended || entry.first == version)
            continue;
        if (first)
            list << "\nBut note that the following drivers have known issues:";
        first = false;
        list << "\ndriver " << entry.first << " has known issues with "
             << make_readable(entry.second);
    }
    log->warning(SYSTEM::M_GPU, ILogger::REND, 1, "Please update to a driver not older than %s. %s",
                 m_recommended.get_text().c_str(), list.str().c_str());
}

namespace {

const Driver_repository& built_in_drivers()
{
    static const Driver_repository repository(true);
    return repository;
}

} // namespace

// Bound at static initialisation; the function-local table makes it safe to use from other
// static initialisers too.
const Driver_repository& drivers = built_in_drivers();

} // namespace GPU
} // namespace QV
