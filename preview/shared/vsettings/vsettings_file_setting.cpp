#include "preview/shared/vsettings/vsettings_file_setting.h"

#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <sstream>

namespace QV {
namespace VSETTINGS {

File_setting* File_setting::instance()
{
    static File_setting* table = new File_setting();
    return table;
}

void File_setting::initialize()
{
    const CONT::Dictionary& settings = Settings::instance()->peek_dict();
    const std::string all = settings.get<std::string>("system::os::wildcard_all", "");
    const std::string all_files = "All files (" + all + ")|" + all;
    const std::string exe = settings.get<std::string>("system::os::wildcard_exe", "");
    const std::string exe_extension = VWXHELPER::vwxhelper_substring(exe, "*.", "");

    std::ostringstream text;
    auto kind = [&text, &all_files](const char* name, const char* open, const char* save,
                                    const std::string& filters,
                                    std::initializer_list<std::string> extensions) {
        text << name << "::message::open = " << open << "\n";
        if (save)
            text << name << "::message::save = " << save << "\n";
        text << name << "::wildcard = " << filters << all_files << "\n";
        int index = 0;
        for (const std::string& extension : extensions)
            text << name << "::extension::" << index++ << " = " << extension << "\n";
    };
    kind("scene_files", "Choose a scene", "Save a scene", "scene files (*.xml)|*.xml|", {".xml", "*"});
    kind("project_files", "Choose a project", "Save a project", "project files (*.xkvd)|*.xkvd|",
         {".xkvd", "*"});
    kind("shader_files", "Choose a Korvid file", "Export shader", "Korvid files (*.kvd)|*.kvd|",
         {".kvd", "*"});
    kind("texture_files", "Choose a texture", "Save a texture",
         "dds files (*.dds)|*.dds|ct files (*.ct)|*.ct|exr files (*.exr)|*.exr|jpeg files "
         "(*.jpg)|*.jpg|pic files (*.pic)|*.pic|png files (*.png)|*.png|tiff files (*.tif)|*.tif|",
         {".dds", ".ct", ".exr", ".jpg", ".pic", ".png", ".tif", "*"});
    kind("icon_files", "Choose an Icon file", "Save an Icon file",
         "bmp files (*.bmp)|*.bmp|xpm files (*.xpm)|*.xpm|png files (*.png)|*.png|jpeg files "
         "(*.jpg)|*.jpg|",
         {".bmp", ".xpm", ".png", ".jpg", "*"});
    kind("toolbox_files", "Choose a toolbox file", "Save toolbox", "toolbox files (*.tbx)|*.tbx|",
         {".tbx", "*"});
    kind("exe_files", "Choose an application", nullptr,
         "executable files (" + exe + ")|" + exe + "|", {exe_extension, "*"});
    kind("gscript_files", "Choose a gscript", "Save a gscript (Save is not implemented)",
         "project files (*.gsc)|*.gsc|", {".gsc", "*"});
    kind("obj_files", "Choose an object", nullptr, "Wavefront files (*.obj)|*.obj|", {".obj", "*"});
    std::istringstream in(text.str());
    m_dict.read(in);
}

std::string File_setting::get_extension(const std::string& kind, int index) const
{
    const std::string key = kind + "::extension::" + std::to_string(index);
    CONT::Dictionary::const_iterator found = m_dict.find(key);
    if (found != m_dict.end())
        return found->second.get_text();
    VWXHELPER::Vwxhelper_log::instance()->out("Error! File_setting::get_extension: no such key = " +
                                              key + "\n");
    return "*";
}

} // namespace VSETTINGS
} // namespace QV
