// The file-kind table: per kind of file ("project_files", "texture_files", ...) the titles of
// its open and save dialogs, its filter text and the extension of each filter, as
// "key = value" entries:
//
//   project_files::message::open = Choose a project
//   project_files::wildcard = project files (*.xkvd)|*.xkvd|All files (*)|*
//   project_files::extension::0 = .xkvd
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_SETTING_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_SETTING_H

#include "base/attr/dict/dictionary.h"

#include <string>

namespace QV {
namespace VSETTINGS {

class File_setting
{
public:
    // Built on first use from the registry's operating-system wildcards.
    static File_setting* instance();

    const CONT::Dictionary& peek_dict() const { return m_dict; }
    // The extension of the kind's filter at index, "*" (with a message) when there is none.
    std::string get_extension(const std::string& kind, int index) const;

private:
    File_setting() { initialize(); }
    void initialize();

    CONT::Dictionary m_dict;
};

} // namespace VSETTINGS
} // namespace QV

#endif
