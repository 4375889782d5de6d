/*
 * Tests the variable filter dialog and the debug options dialog with real wx windows but without
 * user input. The fixture starts the wx application, the log and the compiler module, then fills a
 * debug state with variables by hand. Some tests only build a dialog and read its controls; others
 * show it modally. As a modal call does not return until the dialog ends, a timer started
 * beforehand has to do the clicking and close it. The checks then compare the dialog's result, or
 * the node's state, with what was set.
 */
#include "prod/veskgui/vdebug/debug_dialogs.h"

#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/vsdk/types.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/splitter.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VGRAPH;
namespace T = QV::VWXHELPER::TESTING;

// Sends a button event straight to the button with this id. The handler has run by the time the
// call returns, so the selection can be checked at once. A missing button fails the test but
// leaves only this function.
void press(wxWindow* parent, int id)
{
    wxWindow* button = parent->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Runs act once while the dialog is modal (act ends it); a dialog act leaves open ends with
// -7 soon after, so that no test waits for ever.
int run_modal(wxDialog* dialog, const std::function<void()>& act)
{
    // The first timer repeats until the dialog is modal, and done keeps act from running a second
    // time on a later tick.
    bool done = false;
    wxTimer timer, later;
    later.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(-7);
    });
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done || !dialog->IsModal())
            return;
        done = true;
        act();
        // Started only after act has returned, and harmless if act has closed the dialog, since
        // the handler looks at IsModal first.
        later.StartOnce(300);
    });
    // Must be running before ShowModal, which blocks here until something calls EndModal.
    timer.Start(30);
    const int result = dialog->ShowModal();
    timer.Stop();
    later.Stop();
    return result;
}

// The texts of the selected entries from top to bottom, so tests can compare them with a list in
// the same order.
std::vector<std::string> selected(wxListBox* list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        if (list->IsSelected(int(i)))
            out.push_back(list->GetString(i).ToStdString());
    return out;
}

// Holds one code node whose debug state lists four state variables and four locals, with the
// filter already changed for one of each kind.
class Debug_dialogs_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application has to exist before any window is made, and the log and the compiler
        // module are started before the node. TearDown ends these two in the opposite order.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        parent = new wxFrame(nullptr, wxID_ANY, "debug dialogs");
        node_class.reset(new QV::COMPILER::Source_node_class("Probe", "/nonexistent/probe.kvd"));
        node = node_class->create_instance("probe");
        ui.reset(new Graph_node_ui(node.get()));
        debug.reset(new Kvd_node_ui(ui.get()));
        // Variables in listing order: state variables first, then the locals.
        QV::VSDK::IType* f = QV::VSDK::Type_atomic::get_instance(QV::VSDK::IType_atomic::CODE_FLOAT);
        for (const char* name : {"position", "normal", "raster", "ray_length", "a", "b", "a", "k"}) {
            Kvd_node_ui::Debug_variable v;
            v.name = v.key = name;
            v.type = QV::COMPILER::Itype_ref::share(f);
            debug->all_scope_variables.push_back(v);
        }
        // Both calls go against the default: a state variable is hidden unless it is named as
        // shown, a local is shown unless it is named as hidden. So "normal" is visible and "k" is
        // not.
        debug->filter.set_filter("normal", false);
        debug->filter.set_filter("k", true);
    }
    void TearDown() override
    {
        // The debug state goes first because it points to the GUI state and holds references to
        // types, which must be given up while the compiler module is still running.
        debug.reset();
        ui.reset();
        node.reset();
        node_class.reset();
        // wx deletes a frame later, from its event loop, so events are pumped before the modules
        // end.
        parent->Destroy();
        T::pump_events(20);
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }

    wxFrame* parent = nullptr;
    std::unique_ptr<QV::COMPILER::Source_node_class> node_class;
    std::unique_ptr<QV::COMPILER::Graph_node> node;
    std::unique_ptr<Graph_node_ui> ui;
    std::unique_ptr<Kvd_node_ui> debug;
};

TEST_F(Debug_dialogs_test, FilterListsSelectTheHiddenVariables)
{
    Debug_variable_filter_dialog dialog(parent, *debug);
    EXPECT_EQ(dialog.GetTitle(), "Debug Variable Filters");
    ASSERT_EQ(dialog.state_list->GetCount(), 4u);
    ASSERT_EQ(dialog.local_list->GetCount(), 4u);
    // A selected entry means a hidden variable, so "normal" is the one state variable left out
    // here.
    EXPECT_EQ(selected(dialog.state_list), (std::vector<std::string>{"position", "raster", "ray_length"}));
    EXPECT_EQ(selected(dialog.local_list), (std::vector<std::string>{"k"}));

    // The buttons change the selection only; the filter follows on OK.
    press(&dialog, ID_FILTER_STATE_INVERT);
    EXPECT_EQ(selected(dialog.state_list), (std::vector<std::string>{"normal"}));
    press(&dialog, ID_FILTER_LOCAL_ALL);
    EXPECT_EQ(selected(dialog.local_list).size(), 4u);
    press(&dialog, ID_FILTER_LOCAL_NONE);
    EXPECT_TRUE(selected(dialog.local_list).empty());
    // All locals are deselected by now, yet the filter still hides "k", because OK has not been
    // pressed.
    EXPECT_TRUE(dialog.filter.is_variable_filtered("k"));
    // Invert on entries 1 and 3 of 4 leaves 2 and 4.
    dialog.local_list->SetSelection(0);
    dialog.local_list->SetSelection(2);
    press(&dialog, ID_FILTER_LOCAL_INVERT);
    EXPECT_EQ(selected(dialog.local_list), (std::vector<std::string>{"b", "k"}));
}

TEST_F(Debug_dialogs_test, FilterOkHandsTheSelectionToTheNode)
{
    // A local hidden at another statement, not in the lists here, stays hidden.
    debug->filter.set_filter("elsewhere", true);
    // The remembered size is static and shared by all dialogs of this class, so it is set here to
    // be independent of tests that ran earlier.
    Debug_variable_filter_dialog::m_last_width = 350;
    Debug_variable_filter_dialog::m_last_height = 600;
    std::unique_ptr<Debug_variable_filter_dialog> dialog(new Debug_variable_filter_dialog(parent, *debug));
    // The dialog is shown directly, so the checks below read the filter in the dialog and not the
    // one in the node.
    const int result = run_modal(dialog.get(), [&] {
        dialog->state_list->SetSelection(1);        // normal: hidden now
        dialog->local_list->Deselect(3);            // k: shown now
        dialog->SetSize(420, 500);
        press(dialog.get(), ID_FILTER_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    const Debug_variable_filter& f = dialog->filter;
    EXPECT_TRUE(f.is_variable_filtered("normal"));
    EXPECT_FALSE(f.is_variable_filtered("k"));
    EXPECT_TRUE(f.is_variable_filtered("elsewhere"));
    EXPECT_EQ(Debug_variable_filter_dialog::m_last_width, 420);
    EXPECT_EQ(Debug_variable_filter_dialog::m_last_height, 500);

    // Cancel leaves the remembered size alone.
    std::unique_ptr<Debug_variable_filter_dialog> again(new Debug_variable_filter_dialog(parent, *debug));
    // A new dialog opens with the size that OK stored.
    EXPECT_EQ(again->GetSize(), wxSize(420, 500));
    const int cancelled = run_modal(again.get(), [&] {
        again->SetSize(300, 300);
        again->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(cancelled, wxID_CANCEL);
    EXPECT_EQ(Debug_variable_filter_dialog::m_last_width, 420);
}

TEST_F(Debug_dialogs_test, OptionsShowTheNodesOptionsCountedFromOne)
{
    {
        Debug_options_dialog fresh(parent, *debug);
        EXPECT_EQ(fresh.GetTitle(), "Debug Options");
        // The node counts iterations from 0 and the dialog from 1, so a fresh node shows 1 and
        // reads back as 0.
        EXPECT_EQ(fresh.loop_spin->GetValue(), 1);
        EXPECT_TRUE(fresh.discard_button->GetValue());
        EXPECT_FALSE(fresh.show_output_button->GetValue());
        EXPECT_EQ(fresh.get_loop_iterations(), 0);
    }
    // The key '5' stores 4, which the dialog shows as 5.
    ASSERT_TRUE(debug->set_loop_iterations_from_key('5'));
    debug->discard_fragment = false;
    Debug_options_dialog five(parent, *debug);
    EXPECT_EQ(five.loop_spin->GetValue(), 5);
    EXPECT_TRUE(five.get_show_output());
    // Values outside the range are brought back into it: 0 reads as the first iteration, index 0,
    // and 20000 as the last, index 9999.
    five.loop_spin->SetValue(0);
    EXPECT_EQ(five.get_loop_iterations(), 0);
    five.loop_spin->SetValue(20000);
    EXPECT_EQ(five.get_loop_iterations(), 9999);
}

TEST_F(Debug_dialogs_test, OptionsApplyOnOkOnly)
{
    // Marked as valid so that the check after OK can see the options invalidate the previews.
    Preview_variable_data* row =
        debug->preview_map.get_data("", "a", QV::VSDK::Type_atomic::get_instance(QV::VSDK::IType_atomic::CODE_FLOAT));
    row->textures_invalid = false;
    // The command opens its own dialog; the test answers it through the modal window.
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<Debug_options_dialog*>(w))
                if (d->IsModal()) {
                    // Stopped before the dialog ends, so the handler does not answer twice.
                    answer.Stop();
                    d->loop_spin->SetValue(3);
                    d->show_output_button->SetValue(true);
                    d->EndModal(wxID_OK);
                }
    });
    answer.Start(30);
    EXPECT_TRUE(run_debug_options_dialog(parent, debug.get()));
    // The 3 entered in the dialog is stored as 2, and choosing to show the output turns
    // discard_fragment off.
    EXPECT_EQ(debug->loop_iterations, 2u);
    EXPECT_FALSE(debug->discard_fragment);
    EXPECT_TRUE(row->textures_invalid);

    wxTimer cancel;
    cancel.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<Debug_options_dialog*>(w))
                if (d->IsModal()) {
                    cancel.Stop();
                    // Would be stored as 8 if Cancel applied it; the node must keep 2.
                    d->loop_spin->SetValue(9);
                    d->EndModal(wxID_CANCEL);
                }
    });
    cancel.Start(30);
    EXPECT_FALSE(run_debug_options_dialog(parent, debug.get()));
    EXPECT_EQ(debug->loop_iterations, 2u);
    // With a null parent or a null node the commands must return false without opening a dialog,
    // since no timer is left to close one.
    EXPECT_FALSE(run_debug_options_dialog(nullptr, debug.get()));
    EXPECT_FALSE(run_debug_variable_filter_dialog(parent, nullptr));
}

} // namespace
