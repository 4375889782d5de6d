// Version texts of the graphics stack (OpenGL and GLSL versions, the NVIDIA driver version)
// as lists of numbers compared component by component, and the built-in table of driver
// versions that modules need or have known issues with.
#ifndef BASE_GPU_VERSION_H
#define BASE_GPU_VERSION_H

#include "base/system/module_ids.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace QV {
namespace GPU {

// Answers of a comparison for the cases left below right, left above right and both equal.
struct Comparison {
    bool below;
    bool above;
    bool equal;
};

extern const Comparison comparison_less;
extern const Comparison comparison_greater;
extern const Comparison comparison_equal;
extern const Comparison comparison_less_equal;
extern const Comparison comparison_greater_equal;
extern const Comparison comparison_not_equal;

// Compares two number lists, the shorter padded with zeros ('1.2' equals '1.2.0').
bool compare_versions(std::vector<int> left, std::vector<int> right, const Comparison& answers);

class Version_string {
public:
    Version_string() {}
    Version_string(const std::string& text) : m_text(text) { initialize(text); }
    Version_string(const char* text) : Version_string(std::string(text ? text : "")) {}

    Version_string& operator=(const std::string& text)
    {
        m_text = text;
        initialize(text);
        return *this;
    }
    Version_string& operator=(const char* text) { return *this = std::string(text ? text : ""); }

    // Parses `text` into the numbers; the stored text stays as it is. A text that is not a
    // dot-separated list of decimal numbers, optionally followed by a blank and anything,
    // gives no numbers.
    void initialize(const std::string& text);

    const std::string& get_text() const { return m_text; }
    const std::vector<int>& get_numbers() const { return m_numbers; }

    bool operator==(const Version_string& o) const;
    bool operator!=(const Version_string& o) const;
    bool operator<(const Version_string& o) const;
    bool operator<=(const Version_string& o) const;
    bool operator>(const Version_string& o) const;
    bool operator>=(const Version_string& o) const;

private:
    friend class Video_driver_version;

    std::string m_text;
    std::vector<int> m_numbers;
};

// The numbers joined by "."; nothing for an empty list. The stored text is not printed.
std::ostream& operator<<(std::ostream& os, const Version_string& version);

// Status of a driver version against the driver table.
enum Driver_status {
    DRIVER_NO_VERSION = 0,  // the text is empty
    DRIVER_UNREADABLE = 1,  // the text gives no numbers
    DRIVER_OUTDATED = 2,    // older than a minimum that applies
    DRIVER_KNOWN_ISSUES = 3,
    DRIVER_OK = 4
};

class Video_driver_version {
public:
    Video_driver_version() : m_unreadable(false) {}
    Video_driver_version(const std::string& text) : m_version(text), m_unreadable(false)
    {
        initialize(text);
    }
    Video_driver_version(const char* text)
        : Video_driver_version(std::string(text ? text : ""))
    {
    }

    Video_driver_version& operator=(const std::string& text)
    {
        m_version = text;
        initialize(text);
        return *this;
    }
    Video_driver_version& operator=(const char* text)
    {
        return *this = std::string(text ? text : "");
    }

    // Knows the old numbering "1.0-" + four digits (1.0-9631 is 96.31); otherwise parses as
    // a Version_string and marks a non-empty text without numbers as unreadable.
    void initialize(const std::string& text);

    const Version_string& get_version() const { return m_version; }
    const std::string& get_text() const { return m_version.get_text(); }
    const std::vector<int>& get_numbers() const { return m_version.get_numbers(); }
    bool is_unreadable() const { return m_unreadable; }

    int get_status() const;
    int get_status(SYSTEM::Module_id module) const;
    // False only for an outdated version or one with known issues for the module.
    bool is_supported_by(SYSTEM::Module_id module) const;
    // Logs the driver report.
    void print_info() const;

    bool operator==(const Video_driver_version& o) const { return m_version == o.m_version; }
    bool operator!=(const Video_driver_version& o) const { return m_version != o.m_version; }
    bool operator<(const Video_driver_version& o) const { return m_version < o.m_version; }
    bool operator<=(const Video_driver_version& o) const { return m_version <= o.m_version; }
    bool operator>(const Video_driver_version& o) const { return m_version > o.m_version; }
    bool operator>=(const Video_driver_version& o) const { return m_version >= o.m_version; }

private:
    Version_string m_version;
    bool m_unreadable;
};

std::ostream& operator<<(std::ostream& os, const Video_driver_version& version);

// Names the modules: "", "A", "A and B", "A, B and C".
std::string make_readable(const std::vector<SYSTEM::Module_id>& ids);

class Driver_repository {
public:
    typedef std::map<Video_driver_version, std::vector<SYSTEM::Module_id>> Table;

    Driver_repository() {}
    // The built-in table when `built_in` is set, else empty.
    explicit Driver_repository(bool built_in)
    {
        if (built_in)
            initialize();
    }

    // Fills the built-in table.
    void initialize();
    // Logs the report for the installed driver version.
    void print_info(const Video_driver_version& version) const;

    // The status of a version against this table, for any module or for one module.
    int get_status(const Video_driver_version& version) const;
    int get_status(const Video_driver_version& version, SYSTEM::Module_id module) const;

    Table m_known_issues;
    Table m_minimum_versions;
    Video_driver_version m_recommended;
};

// The process-wide table, filled while the library is loaded and only read afterwards.
extern const Driver_repository& drivers;

} // namespace GPU
} // namespace QV

#endif
