/*
 * Runs real editor windows on a file in a fresh temporary folder and checks the field, the output
 * pane, the modal result and the bytes on the disk. A scripted compiler supplies the messages, and
 * a subclass answers the closing question, so no message box opens. Code that must act during a
 * modal run is called from a timer, because ShowModal() does not return until the window ends. In
 * run_modal() a second timer ends a window left open with -7, which the tests read as "the window
 * stayed".
 */
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

using namespace QV::VGRAPH;
namespace T = QV::VWXHELPER::TESTING;

// Never looks at the file: it returns messages as last set by the test, and calls shows whether a
// compile took place at all.
struct Scripted_compiler : Code_compiler {
    std::vector<std::string> messages;
    int calls = 0;
    std::vector<std::string> compile(const std::string&) override
    {
        ++calls;
        return messages;
    }
};

// A window whose closing question is answered by the test.
struct Answering_window : Code_editor_window {
    using Code_editor_window::Code_editor_window;
    // False keeps the window open, so a test that expects a close with edits must set it.
    bool answer = false;
    int asked = 0;
    bool confirm_close() override
    {
        ++asked;
        return answer;
    }
};

std::string read(const std::string& path)
{
    // A missing file reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next line runs.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs act once while the window is modal and answers the modal run's result.
int run_modal(wxDialog* window, const std::function<void()>& act)
{
    bool done = false;
    wxTimer timer, later;
    later.Bind(wxEVT_TIMER, [window](wxTimerEvent&) {
        // Does nothing if act has already ended the run, so the result act produced stands.
        if (window->IsModal())
            window->EndModal(-7);
    });
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The timer ticks every 50 ms; ticks before the window is modal, or after act was started,
        // are ignored.
        if (done || !window->IsModal())
            return;
        // Set before act runs, since act may process events itself and a further tick would then
        // start it again.
        done = true;
        act();
        // Whatever act left open ends here, so that the test never hangs.
        later.StartOnce(300);
    });
    timer.Start(50);
    const int result = window->ShowModal();
    // Both handlers refer to this call's locals or to the window, so neither timer may fire after
    // the return.
    timer.Stop();
    later.Stop();
    return result;
}

void press(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // Handled before press() returns. As a command event it travels up from the button to the
    // dialog, where the handlers are bound.
    button->GetEventHandler()->ProcessEvent(click);
}

class Code_editor_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT, because without a wx application no window can be created.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        parent = new wxFrame(nullptr, wxID_ANY, "editor parent");
        char pattern[] = "/tmp/vesk_code_editor_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        path = folder + "/shader.kvd";
        write(path, "shader Phong {\n}\n");
    }
    void TearDown() override
    {
        // The file goes first, since rmdir() removes only an empty folder.
        std::remove(path.c_str());
        rmdir(folder.c_str());
        parent->Destroy();
        // Destroy() on a frame is carried out later from the event loop, so events are run for a
        // moment.
        T::pump_events(30);
    }
    std::string output(Code_editor_window& w) const { return std::string(w.get_output_pane()->GetValue().utf8_str()); }

    wxFrame* parent = nullptr;
    std::string folder, path;
    Scripted_compiler compiler;
    QV::LOG::TESTING::Log_capture log{0xFFF};
};

TEST_F(Code_editor_display, compile_saves_and_lists_the_messages)
{
    Code_editor_window window(parent, path.c_str(), &compiler);
    window.set_class("Phong");
    EXPECT_EQ(std::string(window.GetTitle().utf8_str()), "Vesk Code Editor:  Phong");
    // The constructor has compiled once by now, and its messages do not appear in the pane.
    EXPECT_EQ(compiler.calls, 1);
    ASSERT_TRUE(window.is_loaded());
    EXPECT_EQ(std::string(window.get_code_field()->GetValue().utf8_str()), "shader Phong {\n}\n");
    window.get_code_field()->SetValue("shader Phong { float x; }\n");
    wxCommandEvent event;
    window.on_compile(event);
    EXPECT_EQ(read(path), "shader Phong { float x; }\n");
    EXPECT_EQ(output(window), "Successfully compiled '" + path + "'\n");
    // The pane shows the last compile only.
    compiler.messages = {"shader.kvd(1): e1", "shader.kvd(2): e2"};
    // Two compiles with two messages each must leave two lines; without clearing the pane there
    // would be four.
    window.on_compile(event);
    window.on_compile(event);
    EXPECT_EQ(output(window), "Compilation error: shader.kvd(1): e1\nCompilation error: shader.kvd(2): e2\n");
    EXPECT_TRUE(log.contains("Compilation error: shader.kvd(2): e2"));
    compiler.messages.clear();
    window.on_compile(event);
    EXPECT_EQ(output(window), "Successfully compiled '" + path + "'\n");
}

TEST_F(Code_editor_display, ok_saves_and_ends_with_zero_also_after_a_failed_compile)
{
    compiler.messages = {"bad"};
    Code_editor_window window(parent, path.c_str(), &compiler);
    const int result = run_modal(&window, [&] {
        window.get_code_field()->SetValue("edited\n");
        wxCommandEvent event;
        window.on_compile(event);
        // Ok saves without compiling, so the message from the compile before does not hold it
        // back.
        press(window.get_ok_button());
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read(path), "edited\n");
}

TEST_F(Code_editor_display, a_failed_save_keeps_the_window_and_the_edits)
{
    Code_editor_window window(parent, path.c_str(), &compiler);
    // The folder goes away, so no scratch file can be made beside the file.
    std::remove(path.c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    // Taken after the constructor's own compile, so the comparison below sees only what
    // on_compile() does.
    const int calls = compiler.calls;
    window.get_code_field()->SetValue("precious edits\n");
    wxCommandEvent event;
    window.on_compile(event);
    EXPECT_EQ(compiler.calls, calls) << "compiled what the user no longer sees";
    EXPECT_EQ(output(window).find("Successfully compiled"), std::string::npos) << output(window);
    EXPECT_NE(output(window).find("Not compiled: the edits could not be saved to '" + path + "'\n"),
              std::string::npos)
        << output(window);
    const int result = run_modal(&window, [&] { press(window.get_ok_button()); });
    // The result -7 means that Ok did not end the run: its save failed and the window stayed.
    EXPECT_EQ(result, -7);
    EXPECT_EQ(std::string(window.get_code_field()->GetValue().utf8_str()), "precious edits\n");
    EXPECT_NE(output(window).find("Could not save '" + path + "'"), std::string::npos) << output(window);
    // Made again so that TearDown() has the folder it removes.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
}

TEST_F(Code_editor_display, a_file_that_does_not_load_is_never_written)
{
    // The first text needs its length, 11 + 1 + 9 = 21, or the string would stop at the NUL. In
    // the second, E9 announces two continuation bytes but a space follows. In the third, C0 AF
    // decodes to 0x2F, which is overlong.
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {std::string("shader A {}\0 trailing", 21), "it is not UTF-8 text"},
        {"caf\xe9 latin-1\n", "it is not UTF-8 text"},
        {"\xc0\xaf overlong\n", "it is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        write(path, c.bytes);
        Code_editor_window window(parent, path.c_str(), &compiler);
        EXPECT_FALSE(window.is_loaded());
        EXPECT_TRUE(window.get_code_field()->GetValue().empty());
        EXPECT_FALSE(window.get_code_field()->IsEditable());
        EXPECT_EQ(output(window), "Could not read '" + path + "': " + c.reason + "\n");
        wxCommandEvent event;
        window.on_compile(event);
        // Ok still ends with 0 here, because a file that did not load is not saved; the bytes must
        // be the same afterwards.
        EXPECT_EQ(run_modal(&window, [&] { press(window.get_ok_button()); }), 0);
        EXPECT_EQ(read(path), c.bytes);
    }
    std::string text, error;
    EXPECT_FALSE(load_source_text(folder + "/missing.kvd", text, error));
    EXPECT_EQ(error, "Could not read '" + folder + "/missing.kvd': No such file or directory");
    write(path, "0123456789");
    // Ten bytes against a limit of 9 are refused, and against a limit of 10 accepted: the limit
    // itself is still allowed.
    EXPECT_FALSE(load_source_text(path, text, error, 9));
    EXPECT_EQ(error, "Could not read '" + path + "': the file is too large to edit");
    EXPECT_TRUE(load_source_text(path, text, error, 10));
    EXPECT_EQ(text, "0123456789");
}

TEST_F(Code_editor_display, tab_writes_a_tab_into_the_field)
{
    Code_editor_window window(parent, path.c_str(), &compiler);
    window.get_code_field()->SetValue("ab");
    // Between "a" and "b", so the result shows that the tab goes in at the cursor and replaces
    // nothing.
    window.get_code_field()->SetInsertionPoint(1);
    wxKeyEvent tab(wxEVT_KEY_DOWN);
    tab.m_keyCode = WXK_TAB;
    window.get_code_field()->on_key_down(tab);
    EXPECT_EQ(std::string(window.get_code_field()->GetValue().utf8_str()), "a\tb");
}

TEST_F(Code_editor_display, closing_asks_and_no_keeps_the_window)
{
    Answering_window window(parent, path.c_str(), &compiler);
    const int kept = run_modal(&window, [&] {
        window.get_code_field()->SetValue("unsaved\n");
        // Sends the close event that the window's close box would, and this one can be vetoed.
        window.Close();
    });
    EXPECT_EQ(window.asked, 1);
    EXPECT_EQ(kept, -7);
    EXPECT_EQ(std::string(window.get_code_field()->GetValue().utf8_str()), "unsaved\n");
    window.answer = true;
    // The same window is run again and still holds the unsaved text, so the question comes a
    // second time and is now answered with yes.
    EXPECT_EQ(run_modal(&window, [&] { window.Close(); }), wxID_CANCEL);
    EXPECT_EQ(read(path), "shader Phong {\n}\n");
}

TEST_F(Code_editor_display, cancel_never_writes_the_file_and_asks_only_about_edits)
{
    // Without typing no question may come, so the answer false has no effect in the first row. The
    // other two rows differ only in the answer, which decides between wxID_CANCEL and the -7 of a
    // window left open.
    const struct {
        const char* typed;   // null: the field as loaded
        bool answer;
        int asked;
        int result;
    } table[] = {
        {nullptr, false, 0, wxID_CANCEL},
        {"edited\n", true, 1, wxID_CANCEL},
        {"edited\n", false, 1, -7},   // the user keeps the window and the edits
    };
    for (const auto& row : table) {
        Answering_window window(parent, path.c_str(), &compiler);
        window.answer = row.answer;
        ASSERT_TRUE(window.get_cancel_button());
        const int result = run_modal(&window, [&] {
            if (row.typed)
                window.get_code_field()->SetValue(row.typed);
            press(window.get_cancel_button());
        });
        EXPECT_EQ(result, row.result) << (row.typed ? row.typed : "unedited");
        EXPECT_EQ(window.asked, row.asked) << (row.typed ? row.typed : "unedited");
        // Holds for each row, so the next window loads the same text again.
        EXPECT_EQ(read(path), "shader Phong {\n}\n");
    }
    // What Compile saved is no edit to ask about.
    Answering_window window(parent, path.c_str(), &compiler);
    EXPECT_EQ(run_modal(&window, [&] {
                  window.get_code_field()->SetValue("saved\n");
                  wxCommandEvent event;
                  // Saves the text and makes it the new state to compare with, so Cancel finds no
                  // edits, and the file keeps what Compile wrote.
                  window.on_compile(event);
                  press(window.get_cancel_button());
              }),
              wxID_CANCEL);
    EXPECT_EQ(window.asked, 0);
    EXPECT_EQ(read(path), "saved\n");
    // Escape is the Cancel button's, not Ok's.
    EXPECT_EQ(window.GetEscapeId(), wxID_CANCEL);
}

TEST_F(Code_editor_display, the_editor_reopens_where_it_was_closed)
{
    Code_editor_geometry geometry;
    EXPECT_EQ(geometry.x, 50);
    EXPECT_EQ(geometry.height, 700);
    wxTimer timer;
    bool moved = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // run_code_editor() creates its window itself, so the test has to look for it among the
        // top-level windows.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* editor = dynamic_cast<Code_editor_window*>(w))
                if (editor->IsModal() && !moved) {
                    // Set at once, so that later ticks neither resize the window nor press Ok
                    // again.
                    moved = true;
                    EXPECT_EQ(std::string(editor->GetTitle().utf8_str()), "Vesk Code Editor:  Phong");
                    // Done before Ok, since the geometry is read from the window once its modal
                    // run has ended.
                    editor->SetSize(120, 90, 700, 900);
                    press(editor->get_ok_button());
                }
    });
    timer.Start(50);
    EXPECT_EQ(run_code_editor(parent, path, "Phong", &compiler, geometry), 0);
    timer.Stop();
    EXPECT_TRUE(moved);
    // The width was 800 and the height 700 before, so both values must come from the resized
    // window.
    EXPECT_EQ(geometry.width, 700);
    EXPECT_EQ(geometry.height, 900);
}

} // namespace
