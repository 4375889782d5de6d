// Entry point of the embeddable library. A host application loads veskcore and calls
// initialize_vesk to obtain the root object of the programming interface; it owns the one
// reference it gets, and the last release stops the base modules again.
//
// The editor's side (toolkit, views, exporters, toolboxes) lives in a part of its own beside
// this library, opened the first time a host asks for one of them: loading the GUI toolkit,
// GTK and OpenGL costs a host several times what the rest does, and a host that only
// compiles or builds graphs never needs them. Until then the root keeps the plug-in, path and
// image modules the editor module would hold, so the root's paths work from the start.

#include "base/log/log.h"
#include "base/path/path.h"
#include "base/plug/plug.h"
#include "base/system/module.h"
#include "base/system/part_module.h"
#include "base/system/root/root.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "image/module/image_module.h"
#include "prod/veskgui/entry/vesk_editor_part.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

struct Held_modules {
    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> plugin{true};
    QV::SYSTEM::Access_module<QV::PATH::Path_module> path{true};
    QV::SYSTEM::Access_module<QV::IMAGE::Image_module> image{true};
};

std::unique_ptr<Held_modules> s_held_modules;

std::mutex s_editor_mutex;
const QV::VESKAPP::Editor_part* s_editor = nullptr;
bool s_editor_started = false;
// The root the editor module is handed when it starts; the entry's own reference.
QV::VSDK::IVesk_impl* s_root = nullptr;

// The editor part, loaded and started on first use; null (with the reason logged) when it
// cannot be.
const QV::VESKAPP::Editor_part* started_editor()
{
    std::lock_guard<std::mutex> lock(s_editor_mutex);
    if (s_editor_started)
        return s_editor;
    if (!s_root)
        return nullptr;
    if (!s_editor) {
        std::string error;
        void* part = QV::SYSTEM::open_library_part(VESK_EDITOR_PART, error);
        Vesk_editor_part_entry entry =
            part ? reinterpret_cast<Vesk_editor_part_entry>(dlsym(part, VESK_EDITOR_PART_ENTRY))
                 : nullptr;
        if (!entry) {
            if (part)
                error = std::string(VESK_EDITOR_PART) + " has no entry " + VESK_EDITOR_PART_ENTRY;
            if (QV::LOG::mod_log)
                QV::LOG::mod_log->error(QV::SYSTEM::M_MAIN, QV::LOG::ILogger::PLUG, 1,
                                        "can not load the editor part: %s", error.c_str());
            return nullptr;
        }
        s_editor = entry();
    }
    if (!s_editor || !s_editor->start(s_root))
        return nullptr;
    s_editor_started = true;
    return s_editor;
}

// Every get_interface(1) on the root hands out a new GUI interface object.
QV::VSDK::Interface* gui_accessor()
{
    const QV::VESKAPP::Editor_part* editor = started_editor();
    return editor ? editor->gui_interface() : nullptr;
}

// Every get_interface(2) on the root hands out a new compiler object.
QV::VSDK::Interface* compiler_accessor()
{
    return QV::VSDK::get_vesk_compiler_interface();
}

// Every get_interface(3) hands out a new graph interface object.
QV::VSDK::Interface* graph_accessor()
{
    return QV::VSDK::get_vesk_graph_interface();
}

QV::VSDK::Interface* export_accessor()
{
    const QV::VESKAPP::Editor_part* editor = started_editor();
    return editor ? editor->export_interface() : nullptr;
}

QV::COMPILER::Graph_library_manager* load_toolbox(const char* path,
                                                  std::vector<QV::COMPILER::Korvid_error>& errors)
{
    if (!path)
        return nullptr;
    const QV::VESKAPP::Editor_part* editor = started_editor();
    return editor ? editor->load_toolbox(path, errors) : nullptr;
}

// Stops in the reverse order of the start: the editor module and the modules held for it
// must not be left to the process's static destructors after the modules beneath them are
// gone.
void exit_vesk()
{
    {
        std::lock_guard<std::mutex> lock(s_editor_mutex);
        if (s_editor_started)
            s_editor->stop();
        s_editor_started = false;
        s_root = nullptr;
    }
    QV::VSDK::set_toolbox_loader_callback(nullptr);
    s_held_modules.reset();
    QV::VSDK::IVesk_impl::exit_veskbase_modules();
}

} // namespace

extern "C" __attribute__((visibility("default"))) QV::VSDK::IVesk* initialize_vesk(void)
{
    if (!QV::VSDK::IVesk_impl::init_veskbase_modules())
        return nullptr;
    s_held_modules.reset(new Held_modules);
    s_held_modules->plugin.bind();
    s_held_modules->path.bind();
    s_held_modules->image.bind();
    QV::VSDK::IVesk_impl* root = new QV::VSDK::IVesk_impl;
    root->set_exit_callback(&exit_vesk);
    root->set_gui_accessor(&gui_accessor);
    root->set_compiler_accessor(&compiler_accessor);
    root->set_graph_accessor(&graph_accessor);
    root->set_export_accessor(&export_accessor);
    {
        std::lock_guard<std::mutex> lock(s_editor_mutex);
        s_root = root;
    }
    QV::VSDK::set_toolbox_loader_callback(&load_toolbox);
    return root;
}
