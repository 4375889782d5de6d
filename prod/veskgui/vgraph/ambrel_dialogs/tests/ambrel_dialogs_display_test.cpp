/*
 * These tests pin down what the Ambrel dialogs show, the names they propose and what they hand
 * back to the caller. Some tests build a dialog and read its controls directly without showing it.
 * Others run a function that blocks in a modal loop, and answer_modal uses a timer to fill in and
 * close the dialog from inside that loop. The fixture supplies the wx application and one parent
 * frame per test, and every dialog hangs on that frame.
 */
#include "prod/veskgui/vgraph/ambrel_dialogs/ambrel_dialogs.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/statbox.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include <functional>

namespace {

using namespace QV::VGRAPH;
namespace T = QV::VWXHELPER::TESTING;

// An annotation of one String field holding text.
QV::COMPILER::Graph_annotation text_annotation(const std::string& name, const std::string& text)
{
    // The type and the value are built side by side: elements[0] of the value belongs to field p0
    // of the type, so the text must be pushed in the same order as the fields.
    auto type = std::make_shared<QV::COMPILER::Graph_type>();
    type->kind = QV::COMPILER::Graph_type_kind::Struct;
    type->name = name;
    type->fields.push_back(QV::COMPILER::Graph_field{"p0", QV::COMPILER::Graph_type_table::builtins().find("String")});
    QV::COMPILER::Graph_annotation annotation;
    annotation.type = type;
    QV::COMPILER::Graph_value field;
    field.text = text;
    annotation.value.elements.push_back(field);
    return annotation;
}

// Runs act on the first modal dialog of the type while show runs, then ends it with code.
template <class Dialog>
bool answer_modal(const std::function<void()>& show, const std::function<void(Dialog*)>& act, int code)
{
    // The flag is raised before act runs, so a later tick that arrives while act or the click
    // handler is still busy does nothing. It is also the result: false means that show returned
    // without a modal Dialog being found, which makes the caller's EXPECT_TRUE fail.
    bool seen = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (seen)
            return;
        for (wxWindow* w : wxTopLevelWindows) {
            Dialog* dialog = dynamic_cast<Dialog*>(w);
            if (dialog && dialog->IsModal()) {
                seen = true;
                act(dialog);
                if (code == wxID_OK) {
                    // OK goes through a button event rather than straight to EndModal, so the
                    // dialog's own handling of the button runs as it does for a user. That
                    // handling may already end the modal loop, which is why IsModal is asked again
                    // before EndModal. Other codes skip the button and end the dialog directly.
                    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
                    click.SetEventObject(dialog->FindWindow(wxID_OK));
                    dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
                }
                if (dialog->IsModal())
                    dialog->EndModal(code);
                return;
            }
        }
    });
    // The timer must run before show is called, because show does not return until the dialog
    // closes. The ticks are delivered by the dialog's own event loop, every 50 ms until one finds
    // it modal.
    timer.Start(50);
    show();
    timer.Stop();
    return seen;
}

std::string frame_label(wxWindow* dialog)
{
    // Only direct children are searched and the first static box wins. A dialog without one gives
    // an empty string.
    for (wxWindow* child : dialog->GetChildren())
        if (wxStaticBox* box = dynamic_cast<wxStaticBox*>(child))
            return std::string(box->GetLabel().utf8_str());
    return std::string();
}

class Ambrel_dialogs_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        parent = new wxFrame(nullptr, wxID_ANY, "dialog parent");
    }
    void TearDown() override
    {
        // Destroy on a frame only queues the deletion, so events are pumped to let it happen
        // before the next test starts.
        parent->Destroy();
        T::pump_events(30);
    }
    wxFrame* parent = nullptr;
};

TEST_F(Ambrel_dialogs_display, bsdf_classes_by_their_names)
{
    using QV::COMPILER::Source_node_class;
    Source_node_class phong("phong_bsdf", "b.kvd"), phong2("phong_v2", "b.kvd"), car("car", "b.kvd"),
        lower("lower", "b.kvd"), plain("plain", "b.kvd");
    phong.annotations().push_back(text_annotation("bsdf_name", "Phong"));
    phong2.annotations().push_back(text_annotation("bsdf_name", "Phong"));
    car.annotations().push_back(text_annotation("bsdf_name", "Car Paint"));
    lower.annotations().push_back(text_annotation("bsdf_name", "anisotropic"));
    // Both phong classes carry the name "Phong" and the later one in the list, phong_v2, is
    // expected to win. The class without an annotation is left out. Keys sort by character code,
    // so "anisotropic" comes after the capitalised names.
    const std::map<std::string, std::string> map = bsdf_map({&phong, &car, &plain, &phong2, &lower});
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"Car Paint", "car"}, {"Phong", "phong_v2"},
                                                        {"anisotropic", "lower"}}));

    Create_ambrel_dlg dialog(parent, &map);
    EXPECT_EQ(frame_label(&dialog), "Create Material");
    ASSERT_TRUE(dialog.get_choice());
    ASSERT_EQ(dialog.get_choice()->GetCount(), 3u);
    EXPECT_EQ(std::string(dialog.get_choice()->GetString(0).utf8_str()), "Car Paint");
    EXPECT_EQ(std::string(dialog.get_choice()->GetString(2).utf8_str()), "anisotropic");
    // The form starts on Phong, although "Car Paint" is the first entry of the choice.
    EXPECT_EQ(dialog.get_name(), "Phong_material");
    EXPECT_EQ(dialog.get_bsdf(), "phong_v2");
    dialog.get_choice()->SetSelection(0);
    // SetSelection sends no event, so the update a user's pick would trigger is called by hand.
    // "Car Paint" then becomes "Car_paint_material": underscore for the space, lower case after
    // it.
    dialog.update_name_ctrl();
    EXPECT_EQ(dialog.get_name(), "Car_paint_material");
    EXPECT_EQ(dialog.get_bsdf(), "car");
}

TEST_F(Ambrel_dialogs_display, forms_without_bsdf_classes)
{
    // An empty map and a null map are different requests: the empty one still gives the material
    // form with an empty choice, the null one gives the plain form with no choice at all.
    const std::map<std::string, std::string> none;
    Create_ambrel_dlg material(parent, &none);
    EXPECT_EQ(material.get_name(), "Material");
    EXPECT_EQ(material.get_bsdf(), "");
    ASSERT_TRUE(material.get_choice());
    EXPECT_EQ(material.get_choice()->GetCount(), 0u);
    Create_ambrel_dlg plain(parent, nullptr);
    EXPECT_EQ(frame_label(&plain), "Create Ambrel");
    EXPECT_EQ(plain.get_name(), "Ambrel");
    EXPECT_FALSE(plain.get_choice());
    EXPECT_EQ(std::string(plain.GetTitle().utf8_str()), "zelvan vesk");
}

TEST_F(Ambrel_dialogs_display, the_create_question_answers_only_on_ok)
{
    const std::map<std::string, std::string> map{{"Phong", "phong"}};
    // The starting texts differ from anything the dialog would return, so a cancelled question
    // that wrote to its outputs would show up.
    std::string name = "before", bsdf = "kept";
    bool answered = false;
    EXPECT_TRUE(answer_modal<Create_ambrel_dlg>(
        [&] { answered = create_new_ambrel_dialog(parent, map, name, &bsdf); },
        [](Create_ambrel_dlg* d) { d->get_name_ctrl()->SetValue("my shader"); }, wxID_CANCEL));
    EXPECT_FALSE(answered);
    EXPECT_EQ(name, "before");
    EXPECT_EQ(bsdf, "kept");
    EXPECT_TRUE(answer_modal<Create_ambrel_dlg>(
        [&] { answered = create_new_ambrel_dialog(parent, map, name, &bsdf); },
        [](Create_ambrel_dlg* d) { d->get_name_ctrl()->SetValue("my shader"); }, wxID_OK));
    EXPECT_TRUE(answered);
    // The typed text comes back with its space, so turning it into an identifier is left to the
    // caller.
    EXPECT_EQ(name, "my shader");
    EXPECT_EQ(bsdf, "phong");
}

TEST_F(Ambrel_dialogs_display, parameter_names_dialog)
{
    Rename_parameter_dialog fresh(parent, nullptr, "Color input", true);
    EXPECT_EQ(frame_label(&fresh), "New Parameter");
    EXPECT_TRUE(fresh.get_internal_ctrl()->GetValue().empty());
    EXPECT_EQ(std::string(fresh.get_display_ctrl()->GetValue().utf8_str()), "Color input");
    Rename_parameter_dialog rename(parent, "k", "Key", false);
    EXPECT_EQ(frame_label(&rename), "Rename Parameter");

    Canvas_prompts prompts(parent);
    std::string name, display;
    // The outer expectation checks that a dialog appeared, the inner one that the question was
    // answered with yes.
    EXPECT_TRUE(answer_modal<Rename_parameter_dialog>(
        [&] { EXPECT_TRUE(prompts.ask_parameter_names("k", "Key", false, name, display)); },
        [](Rename_parameter_dialog* d) {
            d->get_internal_ctrl()->SetValue("key2");
            d->get_display_ctrl()->SetValue("Key two");
        },
        wxID_OK));
    EXPECT_EQ(name, "key2");
    EXPECT_EQ(display, "Key two");
}

TEST_F(Ambrel_dialogs_display, text_questions_carry_the_caption)
{
    Canvas_prompts prompts(parent);
    std::string entry = "a";
    std::string caption, shown;
    EXPECT_TRUE(answer_modal<wxTextEntryDialog>(
        [&] { EXPECT_TRUE(prompts.ask("Enter new name for node:", entry)); },
        [&](wxTextEntryDialog* d) {
            caption = std::string(d->GetTitle().utf8_str());
            shown = std::string(d->GetValue().utf8_str());
            d->SetValue("renamed");
        },
        wxID_OK));
    EXPECT_EQ(caption, "zelvan vesk");
    EXPECT_EQ(shown, "a");
    EXPECT_EQ(entry, "renamed");
}

TEST_F(Ambrel_dialogs_display, packaging_asks_through_the_material_form)
{
    Canvas_packaging_host host(parent, {{"Phong", "phong"}, {"Ward", "ward"}});
    std::string name, bsdf;
    std::string frame;
    EXPECT_TRUE(answer_modal<Create_ambrel_dlg>(
        [&] { EXPECT_TRUE(host.ask_ambrel_name(name, &bsdf)); },
        [&](Create_ambrel_dlg* d) { frame = frame_label(d); }, wxID_OK));
    EXPECT_EQ(frame, "Create Material");
    EXPECT_EQ(name, "Phong_material");
    EXPECT_EQ(bsdf, "phong");
    // A null bsdf pointer selects the plain form, and the name from the previous answer is
    // overwritten.
    EXPECT_TRUE(answer_modal<Create_ambrel_dlg>(
        [&] { EXPECT_TRUE(host.ask_ambrel_name(name, nullptr)); },
        [&](Create_ambrel_dlg* d) { frame = frame_label(d); }, wxID_OK));
    EXPECT_EQ(frame, "Create Ambrel");
    EXPECT_EQ(name, "Ambrel");
}

} // namespace
