// The toolbox action's two readers of text it does not make: the outside editor's argument
// setting (the first line) and the copy buffer pasted into the tree (the rest), pasted into
// a folder, before and after an entry. The file name must reach the editor only where the
// arguments say "%S", whole; the tree must stay a tree the copy buffer can be taken from.
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace QV::VEXPLORE;

class Quiet_host : public Vexplore_toolbox_action_host
{
public:
    void show_error(const std::string&, const std::string&) override {}
    bool ask_user(const std::string&, const std::string&, bool) override { return true; }
    bool ask_user_custom(const std::string&, const std::string&, const std::string&, std::vector<std::string>&,
                         bool) override
    {
        return true;
    }
};

Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder)
{
    return Vexplore_shader_view_pathinfo(path, "/", "icon.xpm", folder ? "directory" : "node_class", "",
                                         Vexplore_color(0, 0, 0, 255), false);
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(nullptr);
        QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = text.find('\n');
    const std::string arguments = text.substr(0, line_end);
    const std::string buffer = line_end == std::string::npos ? std::string() : text.substr(line_end + 1);

    std::string warning;
    const std::string file = "/f \"x\" ;|.kvd";
    const std::vector<std::string> argv = vexplore_external_editor_argv("/ed", arguments, file, warning);
    std::size_t files = 0;
    for (std::size_t i = 1; i < argv.size(); ++i)
        files += count(argv[i], file);
    if (argv.empty() || argv[0] != "/ed" || files != count(arguments, "%S") ||
        warning.empty() != (arguments.find("%S") != std::string::npos))
        std::abort();

    Vexplore_shader_tree_model model;
    model.set_lock_check_mode(1);
    std::string error;
    for (const Vexplore_shader_view_pathinfo& pinfo :
         {entry("/root/A", true), entry("/root/A/s1", false), entry("/root/B", true)})
        model.add_shader_view_pathinfo(pinfo, -1, error, false);
    Quiet_host host;
    Vexplore_shader_toolbox_action action;
    action.set_host(&host);
    action.set_model_refs(&model, nullptr);
    action.set_copy_buffer(buffer);
    std::vector<std::string> path{"root", "B"};
    action.tree_itemmenu_cb_pasteshader(model.find_path_model_index(path, error));
    path = {"root", "A", "s1"};
    action.tree_itemmenu_cb_pasteshaderbefore(model.find_path_model_index(path, error));
    action.tree_itemmenu_cb_pasteshaderafter(model.find_path_model_index(path, error));
    std::vector<Vexplore_shader_view_pathinfo> all;
    if (!model.get_directory_pathinfo(Vexplore_shader_view_pathinfo(), all, error, false) || all.empty())
        std::abort();
    action.set_copy_buffer("");
    return 0;
}
