/*
 * Exercises the undo manager against an in-memory project, so that a checkpoint is one short
 * string and a restore can be made to fail on demand. The fixture installs a text strategy over
 * the fake host in the process-wide manager; the tests change the project inside tokens, then
 * compare checkpoint names, position, project and log lines. As the manager outlives each test,
 * setup and teardown must bring it back to a known state. Two tests use the file strategy instead
 * and look at the real files and folders it makes.
 */
#include "prod/veskgui/vundo/mod_vundo.h"

#include "base/log/testing/log_capture.h"
#include "base/system/module_ids.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV::VUNDO;
using QV::LOG::TESTING::Log_capture;

// The project is one text; the renderer is a pointer the host names as current.
struct Fake_host : Checkpoint_host {
    std::string project = "p0";
    QV::VSDK::IVesk_renderer* current = nullptr;
    bool fail_restore = false;
    std::vector<std::string> restored;

    std::string project_text(QV::VSDK::IVesk_renderer*& renderer) override
    {
        renderer = current;
        return project;
    }
    bool restore_project_text(const std::string& text, QV::VSDK::IVesk_renderer* renderer) override
    {
        // Both refusals come before the project is touched, as the host's contract demands: a
        // false return means an unchanged project.
        if (fail_restore || renderer != current)
            return false;
        project = text;
        restored.push_back(text);
        return true;
    }
    bool write_project_file(const std::string& path) override
    {
        std::ofstream out(path);
        out << project;
        return bool(out);
    }
    bool open_project_file(const std::string& path) override
    {
        std::ifstream in(path);
        // Checked before the assignment below, so a file that cannot be opened leaves the project
        // as it was.
        if (!in)
            return false;
        std::stringstream text;
        text << in.rdbuf();
        project = text.str();
        return true;
    }
};

class Undo_mgr_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr = Undo_mgr::instance();
        // Removing the strategy flushes the queue and open transactions an earlier test may have
        // left in the shared manager. Clean comes last, so that each test starts with an
        // unmodified project.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
        mgr->set_clean();
    }
    void TearDown() override
    {
        // The manager holds a bare pointer to the strategy, which is a member of the fixture and
        // dies with it, so it must be uninstalled here.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
        mgr->set_queue_size(-1);
    }
    // One outermost transaction that changes the project to text.
    void change(const char* name, const std::string& text)
    {
        // The token closes at the end of the function, after the assignment, so the checkpoint
        // taken then holds the new text.
        Undo_token token(name);
        host.project = text;
    }
    // Checkpoint names, oldest first, including those in the redo tail after the present position.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < mgr->get_queue_length(); ++i)
            result.push_back(mgr->get_checkpoint_name(i));
        return result;
    }

    Fake_host host;
    Undo_strategy_string strategy{&host};
    Undo_mgr* mgr = nullptr;
};

TEST_F(Undo_mgr_test, begin_seeds_one_checkpoint_and_nothing_to_undo)
{
    Log_capture log(0xFFF);
    mgr->begin();
    EXPECT_EQ(names(), std::vector<std::string>({"begin"}));
    // Position counts checkpoints up to and including the present one, so 1 means that nothing
    // lies before it and undo has no target.
    EXPECT_EQ(mgr->get_position(), 1);
    EXPECT_FALSE(mgr->can_undo());
    EXPECT_FALSE(mgr->can_redo());
    EXPECT_FALSE(mgr->is_dirty());
    mgr->undo();
    EXPECT_TRUE(log.contains("nothing to undo"));
    EXPECT_TRUE(host.restored.empty());
}

// Each row: an operation, then the position and present project it must leave.
TEST_F(Undo_mgr_test, undo_and_redo_walk_the_checkpoints)
{
    mgr->begin();
    change("one", "p1");
    change("two", "p2");
    ASSERT_EQ(mgr->get_position(), 3);
    struct Step {
        bool undo;
        int position;
        const char* project;
        const char* message;
    };
    // Starts at position 3 with p2. The third and the last row step past an end of the queue: they
    // log a message but move neither position nor project.
    const Step steps[] = {
        {true, 2, "p1", "undo successfully invoked"},
        {true, 1, "p0", "undo successfully invoked"},
        {true, 1, "p0", "nothing to undo"},
        {false, 2, "p1", "redo successfully invoked"},
        {false, 3, "p2", "redo successfully invoked"},
        {false, 3, "p2", "nothing to redo"},
    };
    for (const Step& step : steps) {
        // A fresh capture for each step, so that a message logged by an earlier step cannot
        // satisfy this one.
        Log_capture log(0xFFF);
        if (step.undo)
            mgr->undo();
        else
            mgr->redo();
        EXPECT_EQ(mgr->get_position(), step.position) << step.message;
        EXPECT_EQ(host.project, step.project) << step.message;
        EXPECT_TRUE(log.contains(step.message)) << step.message;
    }
}

TEST_F(Undo_mgr_test, a_new_transaction_after_undo_drops_the_redo_tail)
{
    mgr->begin();
    change("one", "p1");
    change("two", "p2");
    mgr->undo();
    // Undo left position 2 with "two" as the redo tail. The new checkpoint replaces that tail, so
    // the position is 3 again, now at "three".
    change("three", "p3");
    EXPECT_EQ(names(), std::vector<std::string>({"begin", "one", "three"}));
    EXPECT_EQ(mgr->get_position(), 3);
    EXPECT_FALSE(mgr->can_redo());
}

TEST_F(Undo_mgr_test, queue_size_bounds_the_checkpoints)
{
    struct Case {
        int queue_size;
        std::vector<std::string> kept;
        int position;
        bool can_undo;
    };
    // Every row makes six checkpoints, "begin" and t1 to t5. The size counts those before the
    // present one: size 2 keeps t3 and t4 plus the present t5, and size 0 still keeps t5 but
    // leaves nothing to undo.
    const Case cases[] = {
        {2, {"t3", "t4", "t5"}, 3, true},
        {0, {"t5"}, 1, false},
        {-1, {"begin", "t1", "t2", "t3", "t4", "t5"}, 6, true},
        {-7, {"begin", "t1", "t2", "t3", "t4", "t5"}, 6, true},
    };
    for (const Case& c : cases) {
        mgr->set_queue_size(c.queue_size);
        mgr->begin();
        for (int i = 1; i <= 5; ++i)
            change(("t" + std::to_string(i)).c_str(), "p" + std::to_string(i));
        EXPECT_EQ(names(), c.kept) << c.queue_size;
        EXPECT_EQ(mgr->get_position(), c.position) << c.queue_size;
        EXPECT_EQ(mgr->can_undo(), c.can_undo) << c.queue_size;
        mgr->set_queue_size(-1);
    }
}

TEST_F(Undo_mgr_test, shrinking_the_queue_prunes_at_once)
{
    // Five checkpoints; shrinking to one undo step drops the three oldest and moves the
    // position down by three, to -1 when it would fall below 0.
    const struct {
        int undos;
        int position;
    } cases[] = {{0, 2}, {2, 0}, {3, -1}};
    // Pruning counts from the end of the queue and not from the present position. After two undos
    // the position is 3, at t2, which is itself dropped: 3 - 3 gives 0. After three undos it is 2,
    // and 2 - 3 gives -1.
    for (const auto& c : cases) {
        mgr->set_queue_size(-1);
        mgr->begin();
        for (int i = 1; i <= 4; ++i)
            change(("t" + std::to_string(i)).c_str(), "p");
        for (int i = 0; i < c.undos; ++i)
            mgr->undo();
        mgr->set_queue_size(1);
        EXPECT_EQ(names(), std::vector<std::string>({"t3", "t4"})) << c.undos;
        EXPECT_EQ(mgr->get_position(), c.position) << c.undos;
    }
}

TEST_F(Undo_mgr_test, nested_tokens_leave_one_checkpoint_and_indented_lines)
{
    mgr->begin();
    Log_capture log(0xFFF);
    {
        // The outer token closes last and gives the one checkpoint its name; the inner one adds
        // only log lines, indented by its depth.
        Undo_token outer("a");
        {
            Undo_token inner("b");
            host.project = "ab";
        }
    }
    EXPECT_EQ(names(), std::vector<std::string>({"begin", "a"}));
    std::vector<std::string> lines;
    for (const auto& line : log.snapshot())
        if (line.module == QV::SYSTEM::M_VUNDO && line.text.find("undo transaction") != std::string::npos)
            lines.push_back(line.text);
    const std::vector<std::string> expected = {
        "starting undo transaction 'a' -- top-level transaction",
        "  starting undo transaction 'b'",
        "  ending undo transaction 'b'",
        "ending undo transaction 'a' -- toplevel transaction, setting undo checkpoint",
    };
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the same
    // counter.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
}

TEST_F(Undo_mgr_test, tokens_mark_the_project_dirty_even_with_undo_off)
{
    mgr->begin();
    mgr->set_enabled(false);
    EXPECT_FALSE(mgr->is_dirty());
    {
        Undo_token token("move node");
        // With undo off no transaction opens, and the queue stays at its one checkpoint, yet the
        // project still has to count as modified.
        EXPECT_FALSE(token.started());
    }
    EXPECT_TRUE(mgr->is_dirty());
    EXPECT_EQ(mgr->get_queue_length(), 1);
    Log_capture log(0xFFF);
    mgr->undo();
    mgr->redo();
    EXPECT_TRUE(log.contains("Undo not enabled"));
    mgr->set_enabled(true);
    mgr->begin();
    EXPECT_FALSE(mgr->is_dirty());
}

TEST_F(Undo_mgr_test, a_failed_restore_keeps_position_project_and_redo_tail)
{
    mgr->begin();
    change("one", "p1");
    change("two", "p2");
    mgr->undo();
    // The middle of three checkpoints, so that undo and redo both have a target and are refused by
    // the host alone.
    ASSERT_EQ(mgr->get_position(), 2);
    host.fail_restore = true;
    mgr->undo();
    EXPECT_EQ(mgr->get_position(), 2);
    EXPECT_EQ(host.project, "p1");
    mgr->redo();
    EXPECT_EQ(mgr->get_position(), 2);
    host.fail_restore = false;
    // Had a failed step cut the tail or moved the position, this redo could not reach p2 at
    // position 3.
    EXPECT_TRUE(mgr->can_redo());
    mgr->redo();
    EXPECT_EQ(host.project, "p2");
    EXPECT_EQ(mgr->get_position(), 3);
}

TEST_F(Undo_mgr_test, checkpoints_restore_only_through_their_renderer)
{
    // Only the addresses of these two integers matter. They serve as distinct renderer pointers
    // that the host compares and does not dereference.
    int first = 0, second = 0;
    host.current = reinterpret_cast<QV::VSDK::IVesk_renderer*>(&first);
    mgr->begin();
    change("one", "p1");
    host.current = reinterpret_cast<QV::VSDK::IVesk_renderer*>(&second);
    // The checkpoint "begin" was taken with the first renderer while the second is now current, so
    // the host refuses it and the position stays at 2.
    mgr->undo();
    EXPECT_EQ(host.project, "p1");
    EXPECT_EQ(mgr->get_position(), 2);
}

TEST_F(Undo_mgr_test, set_strategy_drops_open_transactions)
{
    mgr->begin();
    // Made on the heap so that it can be destroyed while the later token is still open, an order
    // that nested scopes cannot give.
    Undo_token* outer = new Undo_token("open");
    EXPECT_EQ(mgr->get_open_transaction_count(), 1);
    // Installing even the same strategy drops open transactions and changes the generation, which
    // is how the outer token can tell that its transaction is gone.
    mgr->set_strategy(&strategy);
    EXPECT_EQ(mgr->get_open_transaction_count(), 0);
    EXPECT_EQ(mgr->end_transaction(), "");
    Undo_token later("later");
    delete outer;                 // must not close "later"
    EXPECT_EQ(mgr->get_open_transaction_count(), 1);
}

TEST_F(Undo_mgr_test, file_strategy_keeps_files_while_their_checkpoints_live)
{
    Undo_strategy_file files(&host);
    files.set_directory(::testing::TempDir());
    mgr->set_strategy(&files);
    mgr->begin();
    change("one", "p1");
    std::vector<std::string> paths;
    mgr->undo();
    EXPECT_EQ(host.project, "p0");
    mgr->redo();
    EXPECT_EQ(host.project, "p1");
    const std::string pattern = files.get_private_folder() + "/undo_file.";
    // A memento outside the manager's queue, so the test alone decides when it dies. Its path is
    // copied before the reset, since it goes with the memento.
    std::unique_ptr<Memento> probe = files.create_memento("probe");
    files.set_checkpoint(probe.get());
    const std::string probe_path = Memento_file::from(probe.get())->path;
    EXPECT_EQ(probe_path.compare(0, pattern.size(), pattern), 0);
    EXPECT_EQ(probe_path.substr(probe_path.size() - 5), ".xkvd");
    probe.reset();
    EXPECT_EQ(std::fopen(probe_path.c_str(), "r"), nullptr);
    // The file strategy is local to this test and must be uninstalled before it is destroyed.
    mgr->set_strategy(&strategy);
}

TEST_F(Undo_mgr_test, file_checkpoints_go_to_a_private_folder_of_their_own)
{
    // A writable array, because mkdtemp puts the chosen name over the X characters in place.
    char base[] = "/tmp/vesk_undo_test_XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string folder = base;
    // Files planted at every name the old scheme would have used, and a link to a file of
    // the victim's.
    std::ofstream(folder + "/victim") << "precious";
    // A checkpoint written straight into the folder under one of these names would follow the link
    // and overwrite the target, which the last check would show.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(::symlink((folder + "/victim").c_str(), (folder + "/undo_file." + std::to_string(i) + ".xkvd").c_str()),
                  0);
    std::string first_folder;
    {
        Undo_strategy_file files(&host);
        files.set_directory(folder);
        EXPECT_TRUE(files.get_private_folder().empty());
        Undo_strategy_file other(&host);
        other.set_directory(folder);
        // Declared after both strategies, so the mementos are destroyed first and their files are
        // gone before the strategies end.
        std::unique_ptr<Memento> a = files.create_memento("a");
        std::unique_ptr<Memento> b = other.create_memento("b");
        host.project = "checkpoint";
        files.set_checkpoint(a.get());
        other.set_checkpoint(b.get());
        first_folder = files.get_private_folder();
        ASSERT_FALSE(first_folder.empty());
        EXPECT_NE(first_folder, other.get_private_folder());
        EXPECT_EQ(first_folder.compare(0, folder.size() + 1, folder + "/"), 0);
        struct stat info;
        // lstat reports a link as a link, so the type checks here and below cannot be met by a
        // link to a real folder or file.
        ASSERT_EQ(::lstat(first_folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        const std::string path = Memento_file::from(a.get())->path;
        EXPECT_EQ(path.compare(0, first_folder.size() + 1, first_folder + "/"), 0) << path;
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Asks only that group and others have no rights; the owner's bits are left open.
        EXPECT_EQ(info.st_mode & 077, 0u);
        host.project = "changed";
        EXPECT_TRUE(files.set_state(a.get()));
        EXPECT_EQ(host.project, "checkpoint");
    }
    // The checkpoints and the strategies gone, so are their folders; the victim is untouched.
    EXPECT_NE(::access(first_folder.c_str(), F_OK), 0);
    std::ifstream victim(folder + "/victim");
    std::string text;
    std::getline(victim, text);
    EXPECT_EQ(text, "precious");
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(Memento_test, from_checks_the_kind)
{
    Memento_string text("a");
    Memento_file file(nullptr);
    EXPECT_EQ(Memento_string::from(&text), &text);
    EXPECT_EQ(Memento_string::from(&file), nullptr);
    EXPECT_EQ(Memento_file::from(&text), nullptr);
    // The cast picks an overload: a bare nullptr would fit the const and the non-const one equally
    // well and not compile.
    EXPECT_EQ(Memento_file::from(static_cast<Memento*>(nullptr)), nullptr);
    EXPECT_EQ(file.get_name(), "");
}

} // namespace

// A host's step opened by one call and closed by a later one; a second begin while one is open
// (a command that failed half-way) closes the first, so the two become two checkpoints and
// not one step nested in the other.
TEST_F(Undo_mgr_test, an_open_step_closes_before_the_next_begins)
{
    mgr->begin();
    QV::VUNDO::Open_undo_step step;
    step.begin("drag");
    host.project = "dragged";
    // The step destroys the old token before it makes the new one. A single reset with a new token
    // would construct "drop" first, nested inside "drag", and leave one checkpoint instead of two.
    step.begin("drop");
    host.project = "dropped";
    step.end();
    // A second end finds no token and adds no checkpoint.
    step.end();
    EXPECT_EQ(names(), std::vector<std::string>({"begin", "drag", "drop"}));
}
