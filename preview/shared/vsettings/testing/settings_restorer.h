// The process's settings as they were when made, put back when it goes, for test fixtures:
// the registry lives as long as the process, so a value a test registers or stores would
// otherwise reach every later test of the same program.
//
//   class My_display : public ::testing::Test {
//       QV::VSETTINGS::TESTING::Settings_restorer m_settings;
//   };
//
// Only the values come back: a key a test added goes again, and the registry keeps its type,
// as it does for any value dropped through peek_dict().
#ifndef PREVIEW_SHARED_VSETTINGS_TESTING_SETTINGS_RESTORER_H
#define PREVIEW_SHARED_VSETTINGS_TESTING_SETTINGS_RESTORER_H

#include "preview/shared/vsettings/vsettings.h"

namespace QV {
namespace VSETTINGS {
namespace TESTING {

class Settings_restorer
{
public:
    Settings_restorer() : m_values(Settings::instance()->peek_dict()) {}
    ~Settings_restorer() { Settings::instance()->peek_dict() = m_values; }
    Settings_restorer(const Settings_restorer&) = delete;
    Settings_restorer& operator=(const Settings_restorer&) = delete;

private:
    const CONT::Dictionary m_values;
};

} // namespace TESTING
} // namespace VSETTINGS
} // namespace QV

#endif
