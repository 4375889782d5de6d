// The compile driver: source text and files into units, the imported-module cache, code by
// back-end name.
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/driver_stages.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/tests/compiler_files_fixture.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/generated_shader/generated_shader.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Mod_compiler;
using QV::SYNTAX_TREE::Compilation_unit;
using QV::SYNTAX_TREE::Compiler_error;

// Gives back one reference instead of deleting, because units are reference-counted and another
// holder may still use the same one. A unique_ptr never calls its deleter on null, so the test for
// null matters only where the releaser is called directly.
struct Unit_releaser {
    void operator()(Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

std::string text_of(const Compiler_error& message)
{
    // get_error_string() hands over an array the caller must free with delete[], which the
    // unique_ptr<char[]> does on return. The text is copied into the string first, and a null
    // result becomes an empty string.
    std::unique_ptr<char[]> text(message.get_error_string());
    return text ? text.get() : "";
}

std::vector<std::string> texts_of(const std::vector<Compiler_error>& messages)
{
    std::vector<std::string> texts;
    for (const Compiler_error& message : messages)
        texts.push_back(text_of(message));
    return texts;
}

class Compile_driver_test : public Compiler_files_test {
protected:
    Compile_driver_test() : Compiler_files_test("compile") {}

    // Reads the global pointer afresh at each call, so a test that stops and starts the compiler
    // reaches the new instance. The compiler must be running, since the pointer is dereferenced
    // unchecked.
    Mod_compiler& compiler() { return *QV::COMPILER::mod_compiler; }
};

const char* const PLAIN_SHADER = "shader Plain { input: float k = 1.0; output: float o; "
                                 "void main() { o = k; } };\n";

TEST_F(Compile_driver_test, TextCompilesIntoAUnitThatImportsTheStandardUnit)
{
    std::vector<Compiler_error> messages;
    // The source comes from the second argument. "text.kvd" is only the unit's name here, and no
    // such file is written.
    Unit unit(compiler().pre_compile("text.kvd", PLAIN_SHADER, &messages));
    ASSERT_TRUE(unit);
    // The streamed part of a gtest check is evaluated only when the check fails, so front() is not
    // called on an empty list when all is well. The same holds for the get_errors().front() calls
    // in this file.
    EXPECT_TRUE(messages.empty()) << texts_of(messages).front();
    EXPECT_TRUE(unit->get_errors().empty()) << text_of(unit->get_errors().front());
    // An assertion rather than an expectation: with no imports the next line would ask for index 0
    // of nothing.
    ASSERT_GE(unit->get_import_count(), 1);
    EXPECT_STREQ(unit->get_import_file_name(0), "standard");
    ASSERT_EQ(unit->get_shader_count(), 1);
    EXPECT_STREQ(unit->get_shader_name(0), "Plain");
}

// Later compiles enter the standard unit's functions from what an earlier one read off its
// declarations: the units come out alike, with the same instance types in the same order, the
// same messages and the same code.
TEST_F(Compile_driver_test, LaterCompilesOfATextComeOutAsTheFirst)
{
    // clean tells whether a text must compile without any message. The second text calls dot()
    // with an int and a string, so it gives messages and no code, and those messages must repeat
    // as well.
    const struct {
        const char* text;
        bool clean;
    } cases[] = {
        {"shader S { input: int n = 2; output: Color c; void main() { "
         "float3 v = float3(n, 1.0, 2); float x = dot(v, v) + max(float(n), 0.5); "
         "x += v.y * 2; c = Color(x, sin(x), float(n), 1.0); } };\n",
         true},
        {"shader E { output: float r; void main() { r = dot(1, \"a\"); } };\n", false},
    };
    // Starts with one reference, which the release() at the end of the test gives back. The one
    // object serves every case and round.
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> first_types, first_messages;
        std::string first_code;
        // Round 0 records the outcome and rounds 1 and 2 are compared with it. Only the first
        // case's round 0 meets a freshly started compiler; the second case begins with whatever
        // the first left behind.
        for (int round = 0; round < 3; ++round) {
            std::vector<Compiler_error> messages;
            Unit unit(compiler().pre_compile("text.kvd", c.text, &messages));
            ASSERT_TRUE(unit);
            std::vector<std::string> types;
            const QV::SYNTAX_TREE::Type_list& list = unit->get_instance_type_list();
            // A null entry is kept as an empty name, so the positions of the types after it do not
            // shift and the comparison still sees their order.
            for (int k = 0; k < list.get_count(); ++k)
                types.push_back(list.get(k) ? list.get(k)->get_name() : "");
            // The messages from the call come first and the unit's own errors after them, so one
            // list comparison covers both sources and their order.
            std::vector<std::string> said = texts_of(messages);
            for (const Compiler_error& error : unit->get_errors())
                said.push_back(text_of(error));
            std::string code;
            // Code is asked for only from a unit without errors. Otherwise the string stays empty,
            // which is what the check of code against clean counts on.
            if (unit->get_errors().empty()) {
                std::unique_ptr<QV::COMPILER::Generated_shader> generated(
                    compiler().generate_shader(unit.get(), "GL", options));
                ASSERT_TRUE(generated);
                for (int part = 0; part < generated->get_part_count(); ++part)
                    code += *generated->get_part_code(part);
            }
            // This check also fails when an unclean text gave no message at all. Then the list is
            // empty and front() would be undefined, hence the condition in the streamed part.
            EXPECT_EQ(said.empty(), c.clean) << (said.empty() ? "" : said.front());
            EXPECT_EQ(!code.empty(), c.clean);
            if (round == 0) {
                first_types = types;
                first_messages = said;
                first_code = code;
                continue;
            }
            EXPECT_EQ(types, first_types) << "round " << round;
            EXPECT_EQ(said, first_messages) << "round " << round;
            EXPECT_EQ(code, first_code) << "round " << round;
        }
    }
    options->release();
}

// A compile that finds no standard unit has it built on a thread of its own beside its parse.
// What comes out is what a compile gives whose standard unit was built before it: the same
// instance types in the same order, the same messages, the same code, from a file and from a
// text. A parse that fails leaves the unit built, and a compiler stopped while it is built
// waits for it.
TEST_F(Compile_driver_test, AStandardUnitBuiltBesideTheParseGivesWhatOneBuiltFirstGives)
{
    // from_file selects the pre_compile overload, parses says whether a file must yield a unit,
    // and clean says whether the outcome must be free of messages. The same failing text stands
    // twice, once as a text and once as a file.
    const struct {
        const char* text;
        bool parses;
        bool clean;
        bool from_file;
    } cases[] = {
        {"shader S { input: int n = 2; output: Color c; void main() { "
         "float3 v = float3(n, 1.0, 2); float x = dot(v, v) + max(float(n), 0.5); "
         "x += v.y * 2; c = Color(x, sin(x), float(n), 1.0); } };\n",
         true, true, false},
        {"shader F { input: float k = 1.0; output: float o; void main() { o = pow(k, 2.0); } };\n",
         true, true, true},
        {"shader E { output: float r; void main() { r = dot(1, \"a\"); } };\n", true, false, false},
        {"shader B { output: float r; void main() { r = ; } };\n", false, false, false},
        {"shader B { output: float r; void main() { r = ; } };\n", false, false, true},
    };
    struct Outcome {
        bool made = false;
        std::vector<std::string> types, said;
        std::string code;
    };
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Written for every case, though only those with from_file read it. Each case overwrites
        // the file of the case before. The full path is used below because a restarted compiler no
        // longer has the search path that SetUp gave the first one.
        const std::string path = write("beside.kvd", c.text);
        Outcome outcomes[2];
        // Pass 0 lets the compile itself bring the standard unit about, and pass 1 builds it
        // beforehand. The loop variable is also the index of the outcome, so outcomes[0] and
        // outcomes[1] are the two ways to compare.
        for (int built_first = 0; built_first < 2; ++built_first) {
            // The restart drops the standard unit of the pass before; without it only the first
            // pass of all would start with none. The unit of that pass has been released by then,
            // as it goes out of scope at the end of the loop body.
            Mod_compiler::exit();
            ASSERT_TRUE(Mod_compiler::init());
            ASSERT_FALSE(Mod_compiler::has_own_std_cunit());
            if (built_first) {
                // Asking for the standard unit is what builds it, so the compile below finds it
                // ready.
                ASSERT_NE(Mod_compiler::get_std_cunit(), nullptr);
            }
            std::vector<Compiler_error> messages;
            // Both overloads take three arguments and differ in the second: the message list for a
            // file, the source text for a text.
            Unit unit(c.from_file ? compiler().pre_compile(path.c_str(), &messages, nullptr)
                                  : compiler().pre_compile("text.kvd", c.text, &messages));
            Outcome& outcome = outcomes[built_first];
            // Recorded without an assertion, because some cases do not parse and a missing unit is
            // then a proper outcome to compare.
            outcome.made = unit != nullptr;
            outcome.said = texts_of(messages);
            if (unit) {
                const QV::SYNTAX_TREE::Type_list& list = unit->get_instance_type_list();
                for (int k = 0; k < list.get_count(); ++k)
                    outcome.types.push_back(list.get(k) ? list.get(k)->get_name() : "");
                for (const Compiler_error& error : unit->get_errors())
                    outcome.said.push_back(text_of(error));
                if (unit->get_errors().empty()) {
                    std::unique_ptr<QV::COMPILER::Generated_shader> generated(
                        compiler().generate_shader(unit.get(), "GL", options));
                    ASSERT_TRUE(generated);
                    for (int part = 0; part < generated->get_part_count(); ++part)
                        outcome.code += *generated->get_part_code(part);
                }
            }
            // Checked after every compile, the failing parses included: the standard unit must be
            // there whichever way the pass went.
            EXPECT_TRUE(Mod_compiler::has_own_std_cunit());
        }
        EXPECT_EQ(outcomes[0].made, outcomes[1].made);
        // For a text only the agreement of the two passes is checked, not whether a broken one
        // yields a unit. For a file the answer is fixed: a unit exactly when it parses.
        if (c.from_file) {
            EXPECT_EQ(outcomes[0].made, c.parses);
        }
        EXPECT_EQ(outcomes[0].types, outcomes[1].types);
        EXPECT_EQ(outcomes[0].said, outcomes[1].said);
        EXPECT_EQ(outcomes[0].code, outcomes[1].code);
        // Looking at one outcome is enough, since the lists of both passes were compared just
        // above.
        EXPECT_EQ(outcomes[0].said.empty(), c.clean);
    }
    // Stopped at once: the unit still being built is waited for and goes with the compiler.
    Mod_compiler::exit();
    ASSERT_TRUE(Mod_compiler::init());
    // Begins the build without waiting for it, so that the exit() on the next line can arrive
    // while it is still going on.
    Mod_compiler::start_std_cunit_ahead();
    Mod_compiler::exit();
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    // Puts a running compiler back in place, as SetUp had left one, before the fixture takes it
    // down.
    ASSERT_TRUE(Mod_compiler::init());
    options->release();
}

TEST_F(Compile_driver_test, AMissingFileIsOneMessageAndNoUnit)
{
    std::vector<Compiler_error> messages;
    std::string found = "untouched";
    // In the call without a list further down, the cast picks the overload: two plain nullptr
    // arguments would fit both the file form and the text form, and the call would be ambiguous.
    EXPECT_EQ(compiler().pre_compile("nope.kvd", &messages, &found), nullptr);
    EXPECT_EQ(texts_of(messages), (std::vector<std::string>{"Unable to open file 'nope.kvd'."}));
    EXPECT_EQ(found, "untouched");
    // Without a list nothing is reported, and nothing breaks.
    EXPECT_EQ(compiler().pre_compile("nope.kvd", nullptr, static_cast<std::string*>(nullptr)), nullptr);
}

TEST_F(Compile_driver_test, AFileOnTheSearchPathCompilesWithItsPath)
{
    // write() puts the file into the folder that SetUp made the shader path, so the bare name
    // given to pre_compile() below can be resolved. The path reported back must be the full one
    // that write() returned.
    const std::string path = write("plain.kvd", PLAIN_SHADER);
    std::vector<Compiler_error> messages;
    std::string found;
    Unit unit(compiler().pre_compile("plain.kvd", &messages, &found));
    ASSERT_TRUE(unit);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(found, path);
}

TEST_F(Compile_driver_test, ImportedModulesAreCompiledOnceByTheirName)
{
    const std::string path = write("lib.kvd", "shader Base { input: float k; };\n");
    std::vector<Compiler_error> first_messages;
    std::string first_path;
    // Held as a plain pointer and not released here: the reference stays with the compiler's
    // cache, which gives it up when the compiler stops.
    Compilation_unit* first = compiler().get_compiled_module("lib.kvd", &first_messages, &first_path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first_path, path);
    std::string second_path;
    // The same pointer proves that nothing was compiled a second time. The path is still filled in
    // when the answer comes from the cache, and the message list may be null.
    EXPECT_EQ(compiler().get_compiled_module("lib.kvd", nullptr, &second_path), first);
    EXPECT_EQ(second_path, path);
    // Another spelling of the same file is another module.
    Compilation_unit* by_path = compiler().get_compiled_module(path.c_str(), nullptr, nullptr);
    // The cache goes by the name as it was asked for. "lib.kvd" and the full path lead to one file
    // on disk but to two entries and two units.
    ASSERT_NE(by_path, nullptr);
    EXPECT_NE(by_path, first);

    // Two importers share the cached module.
    Unit a(compiler().pre_compile("a.kvd", "#import <lib.kvd>\nshader A : Base { };\n", nullptr));
    Unit b(compiler().pre_compile("b.kvd", "#import <lib.kvd>\nshader B : Base { };\n", nullptr));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(a->get_errors().empty()) << text_of(a->get_errors().front());
    // Returns the address only for comparing, as a const void*. The expected unit is therefore
    // cast to ICompilation_unit* below before it is compared, since a base class part need not
    // share the address of the whole object. A name that is not imported gives null.
    auto import_of = [](Compilation_unit* unit, const char* name) -> const void* {
        for (int k = 0; k < unit->get_import_count(); ++k)
            if (std::string(unit->get_import_file_name(k)) == name) {
                QV::VSDK::ICompilation_unit* imported = unit->get_import_compilation_unit(k);
                // get_import_compilation_unit() hands out a reference of its own, so it is given
                // back at once to keep the count balanced. The unit stays alive through its other
                // holders.
                imported->release();
                return imported;
            }
        return nullptr;
    };
    // The preprocessor names an import by the path it was found under.
    EXPECT_EQ(import_of(a.get(), path.c_str()), static_cast<QV::VSDK::ICompilation_unit*>(by_path));
    // Both importers wrote <lib.kvd>, yet they meet in the entry made under the full path and not
    // in the one made under the bare name.
    EXPECT_EQ(import_of(b.get(), path.c_str()), import_of(a.get(), path.c_str()));
}

TEST_F(Compile_driver_test, AFailedModuleIsCachedUntilInvalidated)
{
    std::vector<Compiler_error> messages;
    EXPECT_EQ(compiler().get_compiled_module("later.kvd", &messages, nullptr), nullptr);
    EXPECT_EQ(texts_of(messages), (std::vector<std::string>{"Unable to open file 'later.kvd'."}));
    // The disk is not asked again while the entry stands.
    write("later.kvd", "shader Later { };\n");
    // Cleared so that the count checked below comes from the second call alone. It is 1 because
    // the stored failure reports its message again.
    messages.clear();
    EXPECT_EQ(compiler().get_compiled_module("later.kvd", &messages, nullptr), nullptr);
    EXPECT_EQ(messages.size(), 1u);
    compiler().invalidate_compiled_module("later.kvd");
    // A name that was never asked for has no entry, and invalidating it must be harmless.
    compiler().invalidate_compiled_module("never.kvd");
    // The list still holds the message of the call before. That it is empty afterwards shows that
    // a successful call also clears what it is given.
    EXPECT_NE(compiler().get_compiled_module("later.kvd", &messages, nullptr), nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Compile_driver_test, AModuleThatImportsItselfEndsWithAMessage)
{
    // Two shapes of cycle: a file that imports itself, and a ring of two in which a imports b and
    // b imports a. Only the paths asked for again later are kept.
    const std::string self = write("self.kvd", "#import <self.kvd>\nshader Self { };\n");
    const std::string ring_a = write("ring_a.kvd", "#import <ring_b.kvd>\nshader Ring_a { };\n");
    write("ring_b.kvd", "#import <ring_a.kvd>\nshader Ring_b { };\n");
    for (const char* name : {"self.kvd", "ring_a.kvd"}) {
        std::vector<Compiler_error> messages;
        Unit unit(compiler().pre_compile(name, &messages, nullptr));
        // The cycle must not cost the outer compile its unit. The error is looked for in the
        // cached module below, not in this unit.
        ASSERT_TRUE(unit) << name;
    }
    // The module met again inside its own compile carries the verdict; asking for it again
    // answers from the cache.
    for (const std::string& path : {self, ring_a}) {
        // Asks by full path because that is the name under which an import was cached. The bare
        // name would start another entry and so another compile.
        Compilation_unit* cached = compiler().get_compiled_module(path.c_str(), nullptr, nullptr);
        ASSERT_NE(cached, nullptr) << path;
        bool cycle = false;
        for (const std::string& text : texts_of(cached->get_errors()))
            cycle = cycle || text.find("forms a cycle") != std::string::npos;
        EXPECT_TRUE(cycle) << path;
    }
}

TEST_F(Compile_driver_test, CodeByLanguageNameAndTheDeadCodeSwitch)
{
    // One unit serves all the generate_shader() calls of this test, so a back end must leave it
    // fit for the next.
    Unit unit(compiler().pre_compile("text.kvd", PLAIN_SHADER, nullptr));
    ASSERT_TRUE(unit);
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    // "yes" is neither of the two plain switch values, and code must come out all the same. Each
    // set() replaces the value of the round before.
    for (const char* dfa : {"false", "true", "yes"}) {
        options->set("dfa", dfa);
        std::unique_ptr<QV::COMPILER::Generated_shader> code(
            compiler().generate_shader(unit.get(), "GL", options));
        ASSERT_TRUE(code) << dfa;
        EXPECT_EQ(code->get_type(), QV::COMPILER::Generated_shader::HARDWARE);
        EXPECT_NE(code->get_part_code(0)->find("Plain"), std::string::npos);
    }
    // Back ends are found by their exact name. An unknown one gives null and not a default.
    EXPECT_EQ(compiler().generate_shader(unit.get(), "glsl", options), nullptr);
    // The unit's own entry reaches the same back ends.
    QV::VSDK::Interface* wrapped = unit->generate_shader("GL", options);
    ASSERT_NE(wrapped, nullptr);
    // This result is an interface object and goes by release(), while the Generated_shader above
    // is owned by a unique_ptr and deleted.
    wrapped->release();
    options->release();
}

// The "dfa" stage works on what the compiler really produced: the names its passes bound.
TEST_F(Compile_driver_test, TheDeadCodeStageRemovesAnOverwrittenAssignment)
{
    std::vector<Compiler_error> messages;
    Unit unit(compiler().pre_compile(
        "text.kvd",
        "shader S { output: float r; void main() { float u; u = 1.0; u = 2.0; r = u; } };\n",
        &messages));
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->get_errors().empty()) << text_of(unit->get_errors().front());
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    // The result is a unit of its own with its own reference, so both the original and the reduced
    // tree can be searched below.
    Unit reduced(QV::COMPILER::eliminate_dead_code(unit.get(), options));
    options->release();
    ASSERT_TRUE(reduced);
    // Counts the scalar literals with the given spelling, walking the tree with an explicit stack.
    // The order of the visit is of no matter to a count. The text is compared and not the value,
    // so "1.0" would not match "1.00".
    const auto literals = [](const Compilation_unit& of, const char* text) {
        int count = 0;
        std::vector<const QV::SYNTAX_TREE::St_node*> pending{of.get_root()};
        while (!pending.empty()) {
            const QV::SYNTAX_TREE::St_node* node = pending.back();
            pending.pop_back();
            // Covers a unit without a root, whose null pointer is the first thing on the stack.
            if (!node)
                continue;
            if (node->get_node_type() == QV::VSDK::ISyntax_tree::SCALAR_LITERAL &&
                std::string(node->get_data_str()) == text)
                ++count;
            for (const QV::SYNTAX_TREE::St_node* c = node->get_first_child(); c; c = c->get_sibling())
                pending.push_back(c);
        }
        return count;
    };
    // u = 1.0 is overwritten by u = 2.0 before r = u reads it. The reduced tree must therefore
    // lose "1.0" and keep one "2.0", while the original still has its "1.0" and so was not changed
    // in place.
    EXPECT_EQ(literals(*unit, "1.0"), 1);
    EXPECT_EQ(literals(*reduced, "1.0"), 0);
    EXPECT_EQ(literals(*reduced, "2.0"), 1);
}

} // namespace
