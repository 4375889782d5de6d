// The File menu's entries for single exporters.
#include "prod/veskgui/frame/export_menu_host.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;

// An exporter that only has a name to give. The fixed return values do nothing, and since
// reference() and release() count nothing, the objects can live on the test's stack without being
// deleted through the interface.
class Named_exporter : public QV::VSDK::IExporter {
public:
    explicit Named_exporter(const char* name) : m_name(name) {}
    int reference() override { return 1; }
    void release() override {}
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    bool export_shader(QV::VSDK::IVesk*, QV::VSDK::IGraph_view*) override { return false; }
    int create_ui(unsigned long long, int, QV::VSDK::IGraph_view*) override { return 0; }
    bool remove_ui(QV::VSDK::IGraph_view*, bool) override { return true; }
    void set_ui_size(int, int) override {}
    unsigned get_num_settings() override { return 0; }
    const char* get_setting_name(unsigned) override { return nullptr; }
    const char* get_setting_default(unsigned) override { return nullptr; }
    const char* get_setting_value(unsigned) override { return nullptr; }
    void set_setting_value(unsigned, const char*) override {}
    const char* get_name() const override { return m_name; }

private:
    // Not owned, and may be null: the unnamed exporter of the test is made that way.
    const char* m_name;
};

// The items of a menu as "label=id", submenus as "label[...]".
std::string items(const wxMenu* menu)
{
    std::string text;
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        // The blank goes in front of each item but the first, so the text has none at its end.
        if (!text.empty())
            text += " ";
        // GetItemLabel keeps the mnemonic marks, so a doubled ampersand stays visible in the text
        // compared.
        text += item->GetItemLabel().utf8_string();
        // A submenu is written with its entries in place of its own id, so the expected texts do
        // not depend on that id.
        if (item->GetSubMenu())
            text += "[" + items(item->GetSubMenu()) + "]";
        else
            text += "=" + std::to_string(item->GetId());
    }
    return text;
}

TEST(Export_menu, one_entry_per_named_exporter_after_the_export_item)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    Named_exporter dravix("Quentra Dravix legacy (HLSL)"), fx("FX Composer (HLSL/CgFX)"), amp("Wood & Stone"),
        empty(""), unnamed(nullptr);
    struct Case {
        const char* name;
        std::vector<QV::VSDK::IExporter*> exporters;
        // The id of the item the submenu is to follow; 99 belongs to no item, which puts the
        // submenu last.
        int after;
        // The last id that may be given out, itself included: with 6050 as both first and last id
        // one entry fits, and the second exporter gets none.
        int last_id;
        const char* menu;
    };
    // An entry's id is 6050 plus the exporter's place in the list, counting the places that get no
    // entry: in the second case null, unnamed and empty take up 0 to 2, so the FX entry has 6053.
    const Case cases[] = {
        {"after the export item", {&dravix, &fx}, 11, 6150,
         "&Open=10 &Export...=11 Export &with[Quentra Dravix legacy (HLSL)=6050 FX Composer (HLSL/CgFX)=6051] E&xit=12"},
        {"ids keep the exporter's index", {nullptr, &unnamed, &empty, &fx}, 11, 6150,
         "&Open=10 &Export...=11 Export &with[FX Composer (HLSL/CgFX)=6053] E&xit=12"},
        {"an ampersand is shown", {&amp}, 11, 6150, "&Open=10 &Export...=11 Export &with[Wood && Stone=6050] E&xit=12"},
        {"no export item: at the end", {&dravix}, 99, 6150,
         "&Open=10 &Export...=11 E&xit=12 Export &with[Quentra Dravix legacy (HLSL)=6050]"},
        {"beyond the id range", {&dravix, &fx}, 11, 6050,
         "&Open=10 &Export...=11 Export &with[Quentra Dravix legacy (HLSL)=6050] E&xit=12"},
        {"no named exporter: nothing", {&empty, nullptr}, 11, 6150, "&Open=10 &Export...=11 E&xit=12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, as the call under test changes the menu.
        wxMenu menu;
        menu.Append(10, "&Open");
        menu.Append(11, "&Export...");
        menu.Append(12, "E&xit");
        wxMenu* added = QV::VESKGUI::add_exporter_menu(&menu, c.after, c.exporters, 6050, c.last_id);
        EXPECT_EQ(items(&menu), c.menu);
        // The expected result hangs on the case's name: change that name in the table and it has
        // to change here too.
        EXPECT_EQ(added != nullptr, std::string(c.name) != "no named exporter: nothing");
    }
    EXPECT_EQ(QV::VESKGUI::add_exporter_menu(nullptr, 11, {&dravix}, 6050, 6150), nullptr);
}

} // namespace
