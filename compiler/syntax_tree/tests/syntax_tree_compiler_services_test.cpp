/*
 * Checks how compilation units reach the compiler that made them, and what they answer once that
 * compiler has stopped. A unit is built from a set of function pointers plus a shared link, and
 * its calls go through that link to the compiler behind it. Cutting the link must come before the
 * compiler is destroyed: the cut lets a running call finish and turns later ones away, which then
 * get fallback answers. Counters in a fake compiler show which calls arrived, and a blocking
 * operation holds one call inside while another thread cuts.
 */
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_compiler_services.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include "base/log/testing/log_capture.h"
#include "base/system/module_ids.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace QV::SYNTAX_TREE;
typedef QV::VSDK::ISyntax_tree Ist;

// A compiler of the test's own: it answers with its name and counts what reaches it. A call
// that reached one already deleted would show under the address sanitizer.
struct Fake_compiler {
    explicit Fake_compiler(std::string own) : name(std::move(own)) {}

    // The operations are plain function pointers, so the compiler comes back as an untyped
    // pointer. It must be the `this` that was given to the link below.
    static Fake_compiler& of(void* compiler) { return *static_cast<Fake_compiler*>(compiler); }
    static std::string find(void* compiler, const std::string& file)
    {
        Fake_compiler& self = of(compiler);
        ++self.calls;
        return self.name + "/" + file;
    }
    static Compilation_unit* module(void* compiler, const char*, std::vector<Compiler_error>*,
                                    std::string* path)
    {
        Fake_compiler& self = of(compiler);
        ++self.calls;
        // The path is optional for callers. The null result stands for a module that was not
        // found, while the path still shows which compiler answered.
        if (path)
            *path = self.name + ".kvd";
        return nullptr;
    }
    // The increment makes the count at least 1, so the answer is true whenever the call arrives.
    static bool new_semantic(void* compiler) { return ++of(compiler).calls > 0; }
    static QV::COMPILER::Generated_shader* generate(void* compiler, const Compilation_unit*,
                                                     const char*,
                                                     const QV::VSDK::ICompiler_options*)
    {
        ++of(compiler).calls;
        return nullptr;
    }

    // Its operations, bound to it through a link of their own.
    Compiler_services services() const
    {
        Compiler_services made;
        made.find_shaderfile = &find;
        made.get_compiled_module = &module;
        made.use_new_semantic = &new_semantic;
        made.generate_shader = &generate;
        // Sharing the link, rather than the bare address, lets holders of the services find out
        // that the compiler is gone, since the link can outlive it.
        made.link = link;
        return made;
    }

    std::string name;
    // Being atomic, the counter also makes the struct neither copyable nor movable, so the address
    // kept in the link stays right for the object's whole life.
    std::atomic<int> calls{0};
    std::shared_ptr<Compiler_link> link = std::make_shared<Compiler_link>(this);
};

St_node* empty_tree()
{
    return new St_node(Ist::DECLARATION_LIST, "t.kvd");
}

class Compiler_services_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override { Mod_syntax_tree::exit(); }
};

TEST_F(Compiler_services_test, each_unit_reaches_the_compiler_that_made_it_and_copies_keep_it)
{
    Fake_compiler first("first");
    Fake_compiler second("second");
    const Compiler_services first_services = first.services();
    const Compiler_services second_services = second.services();
    Compilation_unit a(empty_tree(), &first_services);
    Compilation_unit b(empty_tree(), &second_services);
    Compilation_unit copy(a);
    Compilation_unit assigned(empty_tree(), &second_services);
    assigned = a; // assignment leaves a unit's services alone

    EXPECT_EQ(a.compiler().find_shaderfile("x.kvd"), "first/x.kvd");
    EXPECT_EQ(b.compiler().find_shaderfile("x.kvd"), "second/x.kvd");
    EXPECT_EQ(copy.compiler().find_shaderfile("x.kvd"), "first/x.kvd");
    EXPECT_EQ(assigned.compiler().find_shaderfile("x.kvd"), "second/x.kvd");
    std::string path;
    EXPECT_EQ(b.compiler().get_compiled_module("lib", nullptr, &path), nullptr);
    EXPECT_EQ(path, "second.kvd");
    // One call came through `a` and one through `copy`.
    EXPECT_EQ(first.calls, 2);
    // Two calls came through `b`, the file search and the module request, and one through
    // `assigned`, which kept the services it was built with.
    EXPECT_EQ(second.calls, 3);
}

TEST_F(Compiler_services_test, a_unit_that_outlives_its_compiler_answers_without_it)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    auto gone = std::make_unique<Fake_compiler>("gone");
    Fake_compiler running("running");
    const Compiler_services gone_services = gone->services();
    const Compiler_services running_services = running.services();
    // An import asks the compiler; this one is asked for after the compiler has stopped.
    Compilation_unit unit(empty_tree(), &gone_services);
    unit.get_root()->add_child(new St_node(Ist::IMPORT_DECLARATION, "t.kvd", "lib"));
    Compilation_unit other(empty_tree(), &running_services);
    EXPECT_TRUE(unit.compiler().reaches_compiler());

    // The order matters: `gone_services` keeps the link alive after the reset, and an uncut link
    // would still lead to the destroyed object.
    gone->link->cut();
    EXPECT_TRUE(gone->link->is_cut());
    EXPECT_FALSE(running.link->is_cut());
    gone.reset();

    char file[] = "/tmp/compiler_services_XXXXXX";
    // mkstemp replaces the X's in `file` and creates the file, so the name is sure to exist for
    // the search below.
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    const Compiler_call call = unit.compiler();
    EXPECT_FALSE(call.reaches_compiler());
    EXPECT_EQ(call.find_shaderfile(file), file); // existing files only
    EXPECT_EQ(call.find_shaderfile("x.kvd"), "");
    EXPECT_EQ(call.get_std_cunit(), nullptr);
    EXPECT_EQ(call.get_compiled_module("lib", nullptr, nullptr), nullptr);
    EXPECT_FALSE(call.use_new_semantic());
    EXPECT_EQ(call.stdlib_decls(), nullptr);
    std::remove(file);

    // A pass over the unit reports the import it cannot have, as without a compiler.
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    EXPECT_TRUE(unit.has_errors());

    // The public side: no code, and the log says why.
    EXPECT_EQ(unit.generate_shader("GL", nullptr), nullptr);
    bool said = false;
    // Module, number and full text must all match on the same line. The flag gathers over all
    // captured lines, so other messages do no harm.
    for (const QV::LOG::TESTING::Log_line& line : log.snapshot())
        said |= line.module == QV::SYSTEM::M_COMP && line.number == 13 &&
                line.text == "no GL code for a unit whose compiler has stopped";
    EXPECT_TRUE(said) << log.all_text();

    // The compiler beside it is still reached.
    EXPECT_EQ(other.compiler().find_shaderfile("x.kvd"), "running/x.kvd");
    EXPECT_EQ(other.generate_shader("GL", nullptr), nullptr);
    // The file search and the code request both arrived. The null code came from the fake itself,
    // so it adds no "stopped" message to the count below.
    EXPECT_EQ(running.calls, 2);
    EXPECT_EQ(log.count(QV::LOG::SEV_ERROR, "compiler has stopped"), 1);
}

TEST_F(Compiler_services_test, the_cut_waits_for_a_call_in_progress_and_stops_new_ones)
{
    // The one operation blocks inside the compiler until the test lets it go.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    // Blocking::find is a plain function and cannot capture locals, so it reaches the test's gate
    // through this static pointer.
    static Gate* gate = nullptr;
    Gate here;
    gate = &here;
    struct Blocking {
        static std::string find(void*, const std::string& name)
        {
            std::unique_lock<std::mutex> hold(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            // The predicate guards against spurious wake-ups. The wait releases the mutex, so the
            // test can read `entered` and later set `open`.
            gate->changed.wait(hold, [] { return gate->open; });
            return "inside/" + name;
        }
    };
    // The link needs some object to stand for the compiler. The operation ignores the pointer, so
    // an int will do.
    int compiler = 0;
    Compiler_services services;
    services.find_shaderfile = &Blocking::find;
    services.link = std::make_shared<Compiler_link>(&compiler);
    Compilation_unit unit(empty_tree(), &services);

    std::string answer;
    std::thread caller([&] { answer = unit.compiler().find_shaderfile("x.kvd"); });
    {
        // Cutting before the call is inside would test nothing, so the test first waits for
        // `entered`.
        std::unique_lock<std::mutex> hold(here.mutex);
        here.changed.wait(hold, [&] { return here.entered; });
    }
    std::atomic<bool> cut_done{false};
    std::thread cutter([&] {
        services.link->cut();
        cut_done = true;
    });
    // The link must count as cut before cut() returns. If it did so only afterwards, this loop
    // would never end, as the gate is still closed.
    while (!services.link->is_cut())
        std::this_thread::yield();
    // Cut, but still waiting for the call inside, which cannot end before the gate opens.
    EXPECT_FALSE(cut_done);
    // Had this call been let in, it would block on the closed gate, which only this thread opens,
    // so a failure here shows as a hang.
    EXPECT_EQ(unit.compiler().find_shaderfile("y.kvd"), "");
    {
        // Setting the flag under the mutex keeps the waiting call from missing the change between
        // testing its predicate and going to sleep.
        std::lock_guard<std::mutex> hold(here.mutex);
        here.open = true;
    }
    here.changed.notify_all();
    // `answer` is written by the caller thread without a lock, so it may be read only after this
    // join.
    caller.join();
    cutter.join();
    EXPECT_TRUE(cut_done);
    EXPECT_EQ(answer, "inside/x.kvd");
    gate = nullptr;
}

} // namespace
