// A render plug-in for the editor's tests: two renderers that render nothing but note every
// call the host makes, in order, in their setting "<name>::calls", which the host reads like
// any other setting.
#include "qv/external_renderer.h"

#include <wx/panel.h>

#include <cstdint>
#include <string>

namespace {

// Both renderers live in static storage, so reference and release leave the lifetime alone and
// release is merely another noted call. The log in m_calls is plain text that grows with each
// note: setting the option to "x" and then rendering with a root and a view leaves "option x,
// render root view x".
class Test_renderer : public QV::VSDK::IExternal_renderer {
public:
    explicit Test_renderer(const char* name) : m_name(name), m_option_key(std::string(name) + "::option"),
                                               m_calls_key(std::string(name) + "::calls") {}
    int reference() override { return 1; }
    void release() override { note("release"); }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    const char* get_name() const override { return m_name; }
    const char* get_description() const override { return "renders nothing"; }
    void shutdown() override { note("shutdown"); }
    int create_ui(unsigned long long parent, int width, QV::VSDK::IGraph_view* view) override
    {
        note(std::string("create_ui") + (view ? " with a view" : ""));
        // The integer must hold a wxWindow pointer from this same process. The panel is made as
        // that window's child, and a width of zero or less becomes 200. remove_ui has to run
        // before the parent goes, as nothing else clears m_panel.
        m_panel = new wxPanel(reinterpret_cast<wxWindow*>(static_cast<std::uintptr_t>(parent)), wxID_ANY,
                              wxDefaultPosition, wxSize(width > 0 ? width : 200, 40));
        return 40;
    }
    bool remove_ui(bool cancelled) override
    {
        note(cancelled ? "remove_ui cancelled" : "remove_ui");
        if (m_panel)
            m_panel->Destroy();
        // Cleared so that a second remove_ui is noted but destroys nothing twice.
        m_panel = nullptr;
        return true;
    }
    void set_ui_size(int, int) override {}
    unsigned get_num_settings() override { return 2; }
    const char* get_setting_name(unsigned index) override
    {
        return index == 0 ? m_option_key.c_str() : index == 1 ? m_calls_key.c_str() : nullptr;
    }
    const char* get_setting_default(unsigned index) override { return index < 2 ? "" : nullptr; }
    const char* get_setting_value(unsigned index) override
    {
        // The pointer reaches into the member string, so a host must copy the text before its next
        // call adds to the log.
        return index == 0 ? m_option.c_str() : index == 1 ? m_calls.c_str() : nullptr;
    }
    void set_setting_value(unsigned index, const char* value) override
    {
        const std::string text = value ? value : "";
        if (index == 0) {
            m_option = text;
            note("option " + text);
        } else if (index == 1) {
            // Stored without a note, so writing an empty value starts a fresh log that does not
            // begin with the write itself.
            m_calls = text;
        }
    }
    bool render(QV::VSDK::IVesk* root, QV::VSDK::IGraph_view* view) override
    {
        // The option always follows a space: an empty one leaves "render view " with a trailing
        // blank.
        note(std::string("render") + (root ? " root" : "") + (view ? " view" : "") + " " + m_option);
        return view != nullptr;
    }
    void set_window(unsigned long long window) override { note(window ? "set_window" : "set_window none"); }

private:
    void note(const std::string& call)
    {
        if (!m_calls.empty())
            m_calls += ", ";
        m_calls += call;
    }

    // Kept as the bare pointer, so the text must outlive the renderer, as the literals in
    // get_renderer do.
    const char* m_name;
    std::string m_option_key;
    std::string m_calls_key;
    std::string m_option;
    std::string m_calls;
    wxPanel* m_panel = nullptr;
};

class Test_renderer_plugin : public QV::VSDK::IExternal_renderer_plugin {
public:
    const char* get_name() const override { return "Test_renderer_plugin"; }
    const char* get_type() const override { return "External_renderer_plugin"; }
    int get_num_renderers() const override { return 2; }
    QV::VSDK::IExternal_renderer* get_renderer(int index) override
    {
        // Made on the first call and kept after it, so repeated calls hand out the same two
        // objects with their logs intact.
        static Test_renderer first("Test renderer A");
        static Test_renderer second("Test renderer B");
        return index == 0 ? &first : index == 1 ? &second : nullptr;
    }
    // The loader owns the object it was handed; the renderers stay with the library.
    void release() override {}
};

} // namespace

extern "C" __attribute__((visibility("default"))) qv::base::Plugin* initializer(unsigned index, void*)
{
    static Test_renderer_plugin plugin;
    return index == 0 ? &plugin : nullptr;
}
