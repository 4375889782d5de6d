// A numeric locale whose decimal point is a comma, for tests that check that numbers are
// written and read in the C locale whatever the user's locale. Machines often have no such
// locale installed, so the test builds one with localedef in a private folder and reaches it
// through LOCPATH; the previous numeric locale and LOCPATH come back when the object goes.
#pragma once

#include <string>

namespace QV {
namespace SYSTEM {
namespace TESTING {

class Decimal_comma_locale {
public:
    Decimal_comma_locale();
    ~Decimal_comma_locale();
    Decimal_comma_locale(const Decimal_comma_locale&) = delete;
    Decimal_comma_locale& operator=(const Decimal_comma_locale&) = delete;

    // Whether LC_NUMERIC now has a decimal comma; otherwise problem() says why not.
    bool active() const { return m_active; }
    const std::string& problem() const { return m_problem; }

private:
    bool build();

    bool m_active = false;
    std::string m_problem;
    std::string m_previous_numeric;
    bool m_had_locpath = false;
    std::string m_previous_locpath;
    std::string m_folder;
};

} // namespace TESTING
} // namespace SYSTEM
} // namespace QV
