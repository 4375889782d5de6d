/*
 * Checks what exists while the compiler module runs, and what is left when it stops: the modules
 * it starts, the shared built-in types, the shader search path, the language settings, the module
 * cache and the standard unit. The fixture starts only the log, and the tests that need a compiler
 * call Mod_compiler::init() themselves, since start and stop are part of what is tested. The
 * compiler is reached through a global pointer that is null outside that span. Units reach it
 * through a Compiler_services value, which may outlive it and then gives default answers. The
 * search path tests work on real files in a scratch directory.
 */
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_gl/back_gl.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/shader_paths/shader_paths.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "shadergraph/model/graph_node_class_generator.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/trans12/trans12.h"
#include "compiler/vsdk/types.h"

#include "base/log/log.h"
#include "base/path/path.h"
#include "base/plug/plug.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::BACK12::Mod_back12;
using QV::COMPILER::Mod_compiler;

// Copies the entries so they can be compared by value. A null array is fine as long as count is 0,
// because it is then never read.
std::vector<std::string> as_strings(const char* const* array, int count)
{
    std::vector<std::string> result;
    for (int k = 0; k < count; ++k)
        result.push_back(array[k]);
    return result;
}

class Driver_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QV::LOG::Vsdk_log::init()); }
    void TearDown() override
    {
        // Runs even when a test stopped early or has already stopped the compiler itself, as a
        // second exit() does nothing. The compiler goes before the log, in reverse order of their
        // start.
        Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }
};

TEST_F(Driver_test, InitAndExitOwnTheInstances)
{
    // Holds only if no earlier test in the process left a compiler running, which TearDown sees
    // to.
    EXPECT_EQ(QV::COMPILER::mod_compiler, nullptr);
    EXPECT_TRUE(Mod_compiler::init());
    ASSERT_NE(QV::COMPILER::mod_compiler, nullptr);
    EXPECT_NE(QV::BACK12::mod_back12, nullptr);
    EXPECT_NE(QV::TRANS12::mod_trans12, nullptr);
    EXPECT_NE(QV::FRONT12::mod_front12, nullptr);
    EXPECT_NE(QV::GEN_SWRC::mod_gen_swrc, nullptr);
    EXPECT_NE(QV::GEN_FX::mod_gen_fx, nullptr);
    EXPECT_NE(QV::GEN_GL::mod_gen_gl, nullptr);
    EXPECT_NE(QV::GRAPH_COMPILER::mod_graph_compiler, nullptr);
    EXPECT_TRUE(QV::COMPILER::Graph_node_class_generator::is_initialized());
    // The standard unit is not made by init() but by this first request for it.
    EXPECT_NE(Mod_compiler::get_std_cunit(), nullptr);
    EXPECT_EQ(QV::COMPILER::mod_compiler->get_status(), 1);
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_COMP), "COMP");
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_CB12), "CB12");

    // A second start keeps the running module.
    Mod_compiler* first = QV::COMPILER::mod_compiler;
    EXPECT_TRUE(Mod_compiler::init());
    EXPECT_EQ(QV::COMPILER::mod_compiler, first);

    Mod_compiler::exit();
    EXPECT_EQ(QV::COMPILER::mod_compiler, nullptr);
    EXPECT_EQ(QV::BACK12::mod_back12, nullptr);
    EXPECT_EQ(QV::TRANS12::mod_trans12, nullptr);
    EXPECT_EQ(QV::FRONT12::mod_front12, nullptr);
    EXPECT_EQ(QV::GEN_SWRC::mod_gen_swrc, nullptr);
    EXPECT_EQ(QV::GEN_FX::mod_gen_fx, nullptr);
    EXPECT_EQ(QV::GEN_GL::mod_gen_gl, nullptr);
    EXPECT_EQ(QV::GRAPH_COMPILER::mod_graph_compiler, nullptr);
    EXPECT_FALSE(QV::COMPILER::Graph_node_class_generator::is_initialized());
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    Mod_compiler::exit(); // nothing running: nothing happens
}

TEST_F(Driver_test, TheSyntaxTreeModuleRunsWithTheCompiler)
{
    using QV::SYNTAX_TREE::mod_syntax_tree;
    using namespace QV::VSDK;
    // Where memory is not checked, the first standard unit a process built stands to its end,
    // holding its float3 and Ray: those are found again, with the unit's references on them.
    Type_vector* const left = Type_vector::m_float_instances[3];
    // Taken before the start, because the counts seen later include whatever was held already.
    // With nothing left over, the count after the stop is 0 + 5: the test's own reference and four
    // from the Ray. With a Ray left over, its four are already in this number and only the test's
    // own is added.
    const int left_references = left ? left->get_reference_count() : 0;
    const bool ray_left = Type_struct::m_instance_ray != nullptr;
    ASSERT_TRUE(Mod_compiler::init());
    ASSERT_NE(mod_syntax_tree, nullptr);
    IType* float3 = mod_syntax_tree->lookup_builtin_type("float3");
    if (left) {
        EXPECT_EQ(float3, left);
    }
    ASSERT_NE(float3, nullptr);
    // A caller keeps the shared float3 and the built-in Ray across the compiler's stop.
    float3->reference();
    // Returns a reference the test must give back, which keeps the Ray and, through it, further
    // references on float3 alive past the stop.
    Type_struct* ray = Type_struct::get_instance_ray();
    Mod_compiler::exit();
    EXPECT_EQ(mod_syntax_tree, nullptr);
    EXPECT_EQ(Type_vector::m_float_instances[3], float3);
    // Ours, and the held Ray's two fields and two constructor parameters where the Ray is new.
    EXPECT_EQ(static_cast<Type_vector*>(float3)->get_reference_count(), left_references + (ray_left ? 1 : 5));
    EXPECT_STREQ(float3->get_name(), "float3");
    EXPECT_EQ(Type_struct::m_instance_ray, ray);
    EXPECT_EQ(ray->get_field_count(), 2);
    // A new start finds the held objects again.
    ASSERT_TRUE(Mod_compiler::init());
    // Lookup must find the objects that were kept, not make second ones, or types held across a
    // restart would no longer compare equal by pointer.
    EXPECT_EQ(mod_syntax_tree->lookup_builtin_type("float3"), float3);
    EXPECT_EQ(mod_syntax_tree->lookup_builtin_type("Ray"), ray);
    Mod_compiler::exit();
    // With the Ray and the test's own reference gone, the shared slot must be back to what it held
    // at the start: null, or the type that was left over.
    ray->release();
    float3->release();
    EXPECT_EQ(Type_vector::m_float_instances[3], left);

    // A syntax-tree module somebody else started stays with them.
    ASSERT_TRUE(QV::SYNTAX_TREE::Mod_syntax_tree::init());
    // Remembered so that the check after exit() can tell the same module still running from one
    // that was stopped and replaced.
    QV::SYNTAX_TREE::Mod_syntax_tree* theirs = mod_syntax_tree;
    ASSERT_TRUE(Mod_compiler::init());
    Mod_compiler::exit();
    EXPECT_EQ(mod_syntax_tree, theirs);
    QV::SYNTAX_TREE::Mod_syntax_tree::exit();
}

TEST_F(Driver_test, ShaderSearchPath)
{
    ASSERT_TRUE(Mod_compiler::init());
    Mod_compiler* compiler = QV::COMPILER::mod_compiler;
    struct Case {
        // The text is split at colons and empty pieces are dropped: "x::y:" gives x and y.
        const char* text;
        std::vector<std::string> directories;
    };
    const Case cases[] = {
        {"/a:/b/c", {"/a", "/b/c"}},
        {"one", {"one"}},
        {"x::y:", {"x", "y"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        compiler->set_shader_path(c.text);
        // Preset to a value no path can have, so the check also shows that count is written when
        // the path is empty.
        int count = -1;
        const char* const* directories = compiler->get_shader_path(&count);
        EXPECT_EQ(as_strings(directories, count), c.directories) << (c.text ? c.text : "null");
        // An empty path is reported as a null array and not as an array without entries.
        if (c.directories.empty()) {
            EXPECT_EQ(directories, nullptr);
        }
    }
    compiler->set_shader_path("/a");
    compiler->add_shader_paths("/b");
    // Adding an empty text must not leave a trailing colon or an empty entry.
    compiler->add_shader_paths("");
    EXPECT_EQ(compiler->get_shader_path(), "/a:/b");
    int count = 0;
    const char* const* directories = compiler->get_shader_path(&count);
    EXPECT_EQ(as_strings(directories, count), (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(Driver_test, ReadersReachTheShaderPathOnlyWhileTheCompilerRuns)
{
    EXPECT_FALSE(QV::COMPILER::add_running_compiler_shader_paths("/before"));
    ASSERT_TRUE(Mod_compiler::init());
    QV::COMPILER::mod_compiler->set_shader_path("/a");
    // The folder is kept as given, with its final slash, and is compared in that form when it is
    // added again.
    EXPECT_TRUE(QV::COMPILER::add_running_compiler_shader_paths("/scenes/room/"));
    // A folder the path holds already is not added again.
    EXPECT_TRUE(QV::COMPILER::add_running_compiler_shader_paths("/scenes/room/"));
    // Each folder in the list is judged singly: /a is there already, the first /b is added, and
    // the second /b then counts as present.
    EXPECT_TRUE(QV::COMPILER::add_running_compiler_shader_paths("/a:/b:/b"));
    int count = 0;
    const char* const* directories = QV::COMPILER::mod_compiler->get_shader_path(&count);
    EXPECT_EQ(as_strings(directories, count),
              (std::vector<std::string>{"/a", "/scenes/room/", "/b"}));
    Mod_compiler::exit();
    EXPECT_FALSE(QV::COMPILER::add_running_compiler_shader_paths("/after"));
}

TEST_F(Driver_test, StartReadsTheNamedShaderPath)
{
    QV::SYSTEM::Access_module<QV::PATH::Path_module> path;
    ASSERT_NE(path.get(), nullptr);
    // Must come before init(), which reads the "shader" path once as it starts. The folders are
    // parted by semicolons here, while set_shader_path() takes colons.
    path->set_path("shader", "/s1;/s2");
    ASSERT_TRUE(Mod_compiler::init());
    int count = 0;
    const char* const* directories = QV::COMPILER::mod_compiler->get_shader_path(&count);
    EXPECT_EQ(as_strings(directories, count), (std::vector<std::string>{"/s1", "/s2"}));
    Mod_compiler::exit();
    // Takes the named path away again so that a later start does not pick it up.
    path->set_path("shader", nullptr);
}

// A scratch directory under the test's binary directory, removed with its contents.
class Scratch_dir {
public:
    // The process id in the name keeps test programs that run side by side out of each other's
    // directory.
    Scratch_dir()
        : m_path(std::string(VESK_TEST_BINARY_DIR) + "/shaderfile_" + std::to_string(getpid()))
    {
        mkdir(m_path.c_str(), 0755);
    }
    ~Scratch_dir()
    {
        // Goes backwards because std::remove() deletes a directory only when it is empty: files
        // made later inside a directory have to go before it.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            std::remove(it->c_str());
        std::remove(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name)
    {
        // The name may lead into a subdirectory, but dir() must have made that first, since
        // opening a file does not create directories.
        const std::string full = m_path + "/" + name;
        std::ofstream(full) << "shader";
        m_made.push_back(full);
        return full;
    }
    std::string dir(const std::string& name)
    {
        const std::string full = m_path + "/" + name;
        mkdir(full.c_str(), 0755);
        m_made.push_back(full);
        return full;
    }

private:
    std::string m_path;
    std::vector<std::string> m_made;
};

TEST_F(Driver_test, FindShaderfileSearchOrder)
{
    ASSERT_TRUE(Mod_compiler::init());
    Mod_compiler* compiler = QV::COMPILER::mod_compiler;
    Scratch_dir scratch;
    const std::string a = scratch.dir("a");
    const std::string b = scratch.dir("b");
    const std::string outside = scratch.file("outside.kvd");
    scratch.file("a/both.kvd");
    scratch.file("b/both.kvd");
    scratch.file("b/only_b.kvd");
    scratch.file("b/lower.kvd");
    // The lower-case name lies in the first directory and the capital one in the second. A search
    // that tried both spellings directory by directory would answer with a/mixed.kvd, so this pair
    // shows that the given spelling goes through the whole path first.
    scratch.file("a/mixed.kvd");
    scratch.file("b/Mixed.kvd");
    scratch.file("a/Upper.kvd");
    // A directory with the name of a shader file, placed earlier on the path than the real file,
    // which must be passed over.
    scratch.dir("a/folder.kvd");
    scratch.file("b/folder.kvd");
    compiler->set_shader_path((a + ":" + b).c_str());

    // The "upper.kvd" case needs a file system that tells capitals from small letters; elsewhere
    // a/Upper.kvd would answer to it.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", ""},
        {outside, outside},                 // an existing file is its own path
        {"both.kvd", a + "/both.kvd"},      // the first directory that holds it
        {"only_b.kvd", b + "/only_b.kvd"},
        {"Lower.kvd", b + "/lower.kvd"},    // first letter in lower case
        {"Mixed.kvd", b + "/Mixed.kvd"},    // the name as given anywhere on the path first
        {"upper.kvd", ""},                  // never the other way round
        {"Upper.kvd", a + "/Upper.kvd"},
        {"folder.kvd", b + "/folder.kvd"},  // a directory is no file
        {"missing.kvd", ""},
        {scratch.path() + "/missing.kvd", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compiler->find_shaderfile(c.name), c.expected) << "'" << c.name << "'";

    // Without a search path only an existing file of the name itself is found.
    compiler->set_shader_path(nullptr);
    EXPECT_EQ(compiler->find_shaderfile(outside), outside);
    EXPECT_EQ(compiler->find_shaderfile("both.kvd"), "");
}

TEST_F(Driver_test, FindShaderfileLowersTheNameOnTheSearchPathOnly)
{
    ASSERT_TRUE(Mod_compiler::init());
    Mod_compiler* compiler = QV::COMPILER::mod_compiler;
    Scratch_dir scratch;
    const std::string lib = scratch.dir("lib");
    scratch.file("here.kvd");
    compiler->set_shader_path(lib.c_str());
    // With a null buffer and size 0, getcwd() allocates the result with malloc, so it is given
    // back with std::free and not with delete.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    // Both answers are collected before anything is checked, and the old working directory is
    // restored first. The rest of the program then does not run from a directory that is about to
    // be removed.
    const std::string direct = compiler->find_shaderfile("here.kvd");
    const std::string lowered = compiler->find_shaderfile("Here.kvd");
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(direct, "here.kvd");
    // here.kvd lies in the working directory and not in lib, the one directory on the path. The
    // lowered spelling is tried only on the path, so nothing is found.
    EXPECT_EQ(lowered, "");
}

TEST(Create_path, SplitsAndDropsEmptyParts)
{
    int count = -1;
    // The caller owns the result: each string and the array itself come from new[] and are freed
    // one by one below.
    char** array = QV::COMPILER::create_path("a::b:c", count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(array[0], "a");
    EXPECT_STREQ(array[2], "c");
    for (int k = 0; k < count; ++k)
        delete[] array[k];
    delete[] array;
    // A text without parts gives null, so there is nothing to free, and count is set to 0 over the
    // 3 of the call before.
    EXPECT_EQ(QV::COMPILER::create_path("", count), nullptr);
    EXPECT_EQ(count, 0);
}

// Counts the references the iterator takes on its type.
class Counted_type : public QV::VSDK::IType {
public:
    int reference() override { return ++m_count; }
    // Only counts down and never deletes, so the object can live on the stack and its count can
    // still be read after the last release.
    void release() override { --m_count; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    int m_count = 1;
};

TEST(Value_iterator, HoldsItsTypeAndAnswersItsInterface)
{
    Counted_type type;
    auto* iterator = new QV::VSDK::Value_iterator_imp(&type, nullptr);
    EXPECT_EQ(type.m_count, 2);
    EXPECT_EQ(iterator->get_element_type(), &type);
    EXPECT_EQ(iterator->get_val_block(), nullptr);
    EXPECT_EQ(iterator->get_reference_count(), 1);
    // The one id of those tried here that is answered, and the answer takes a reference. The
    // neighbouring 14 and 0 give null and leave the count alone.
    EXPECT_EQ(iterator->get_interface(13), iterator);
    EXPECT_EQ(iterator->get_reference_count(), 2);
    EXPECT_EQ(iterator->get_interface(0), nullptr);
    EXPECT_EQ(iterator->get_interface(14), nullptr);
    EXPECT_EQ(iterator->get_interface_target(), iterator);
    // The iterator still has one reference and therefore keeps its hold on the type. Only the next
    // release destroys it and brings the type's count back to 1.
    iterator->release();
    EXPECT_EQ(type.m_count, 2);
    iterator->release();
    EXPECT_EQ(type.m_count, 1);

    // Without a type, neither the constructor nor the destructor may touch its count.
    auto* without_type = new QV::VSDK::Value_iterator_imp(nullptr, nullptr);
    without_type->release();
}

} // namespace

TEST_F(Driver_test, LanguageCompatibilityTexts)
{
    using V = Mod_compiler::Korvid_version;
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    ASSERT_TRUE(Mod_compiler::init());
    Mod_compiler* compiler = QV::COMPILER::mod_compiler;
    EXPECT_EQ(compiler->get_korvid_language_compatibility(), Mod_compiler::KORVID_1_1);
    EXPECT_EQ(Mod_compiler::get_korvid_language_version(), "1.1");
    // The rows build on one another: a refused text leaves the level the row before had set. "1"
    // and "1.0" mean the same level, but "1.00" and " 1.1" are refused, so the text is matched
    // exactly and not read as a number.
    struct Case {
        const char* text;
        bool accepted;
        V level; // the level afterwards
    };
    const Case cases[] = {
        {"1.2", true, Mod_compiler::KORVID_1_2}, {"0.9", true, Mod_compiler::KORVID_0_9},
        {"1", true, Mod_compiler::KORVID_1_0},   {"1.1", true, Mod_compiler::KORVID_1_1},
        {"1.0", true, Mod_compiler::KORVID_1_0}, {"1.00", false, Mod_compiler::KORVID_1_0},
        {" 1.1", false, Mod_compiler::KORVID_1_0}, {"", false, Mod_compiler::KORVID_1_0},
        {"2", false, Mod_compiler::KORVID_1_0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiler->set_korvid_language_compatibility(std::string(c.text)), c.accepted)
            << c.text;
        EXPECT_EQ(compiler->get_korvid_language_compatibility(), c.level) << c.text;
    }
    EXPECT_FALSE(compiler->use_new_semantic());
    compiler->set_new_semantic(true);
    EXPECT_TRUE(compiler->use_new_semantic());
    // Kept on purpose beyond the stop: the same value must answer true while the compiler runs
    // with the switch on, and false once it is gone.
    const QV::SYNTAX_TREE::Compiler_services services = compiler->get_compiler_services();
    EXPECT_TRUE(QV::SYNTAX_TREE::Compiler_call(services).use_new_semantic());

    // A new start begins with the defaults again.
    Mod_compiler::exit();
    EXPECT_FALSE(QV::SYNTAX_TREE::Compiler_call(services).use_new_semantic());
    ASSERT_TRUE(Mod_compiler::init());
    EXPECT_EQ(QV::COMPILER::mod_compiler->get_korvid_language_compatibility(),
              Mod_compiler::KORVID_1_1);
    EXPECT_FALSE(QV::COMPILER::mod_compiler->use_new_semantic());
}

TEST_F(Driver_test, UnitsFindShaderFilesThroughTheRunningCompiler)
{
    Scratch_dir scratch;
    const std::string dir = scratch.dir("lib");
    const std::string file = scratch.file("lib/wood.kvd");
    using QV::SYNTAX_TREE::Compiler_call;
    ASSERT_TRUE(Mod_compiler::init());
    const QV::SYNTAX_TREE::Compiler_services services =
        QV::COMPILER::mod_compiler->get_compiler_services();
    // The file exists already, but its folder is not on the search path yet, so the name alone
    // leads nowhere.
    EXPECT_EQ(Compiler_call(services).find_shaderfile("wood.kvd"), "");
    QV::COMPILER::mod_compiler->set_shader_path(dir.c_str());
    // Goes through the same search as find_shaderfile() itself, including the second try with a
    // small first letter.
    EXPECT_EQ(Compiler_call(services).find_shaderfile("Wood.kvd"), file);
    Mod_compiler::exit();
    EXPECT_EQ(Compiler_call(services).find_shaderfile("wood.kvd"), "");
}

TEST_F(Driver_test, CachedUnitsAreReleasedOnceAtStop)
{
    using QV::SYNTAX_TREE::Compilation_unit;
    ASSERT_TRUE(Mod_compiler::init());
    Compilation_unit* cached = new Compilation_unit();
    Compilation_unit* standard = new Compilation_unit();
    cached->reference(); // the test's own, kept across the stop
    standard->reference();
    // Hands the creation reference over to the cache without adding one. exit() gives it back,
    // which brings the count from 2 to the test's own 1. A higher number would mean a leak, a
    // lower one a double release.
    QV::COMPILER::mod_compiler->get_module_cache()["wood"].unit = cached;
    // Works in the same way: the compiler takes over the reference from new and does not add its
    // own.
    Mod_compiler::set_std_cunit(standard);
    EXPECT_EQ(Mod_compiler::get_std_cunit(), standard);
    Mod_compiler::exit();
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    EXPECT_EQ(cached->get_reference_count(), 1);
    EXPECT_EQ(standard->get_reference_count(), 1);
    cached->release();
    standard->release();
}

// The standard unit waits for its first use; threads asking at once share the one built, and
// it is built with the default pass whatever the semantics switch says at that moment.
TEST_F(Driver_test, TheStandardUnitIsBuiltOnceOnFirstUse)
{
    using QV::SYNTAX_TREE::Compilation_unit;
    ASSERT_TRUE(Mod_compiler::init());
    // Switched on before the first request, so that the build happens under the setting it is
    // meant to ignore.
    QV::COMPILER::mod_compiler->set_new_semantic(true);
    // Each thread writes only its own element and the vector does not grow, so no lock is needed.
    // The results are read only after every thread has been joined.
    std::vector<Compilation_unit*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seen.size(); ++k)
        threads.emplace_back([&seen, k] { seen[k] = Mod_compiler::get_std_cunit(); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (Compilation_unit* unit : seen)
        EXPECT_EQ(unit, seen[0]);
    EXPECT_TRUE(seen[0]->get_errors().empty());

    QV::COMPILER::mod_compiler->set_new_semantic(false);
    std::vector<QV::SYNTAX_TREE::Compiler_error> messages;
    // Uses component access on vector types with the switch off again. This would fail if the
    // standard unit had been built in a form that the default pass cannot work with.
    Compilation_unit* unit = QV::COMPILER::mod_compiler->pre_compile(
        "t.kvd", "float f(float3 v) {\n  float2 w = v.xy;\n  return w.x + v.z;\n}\n", &messages);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->get_errors().empty());
    unit->release();

    // A new start builds a new one.
    Mod_compiler::exit();
    ASSERT_TRUE(Mod_compiler::init());
    // Compared only with null and not with the earlier pointer, since a new unit may well be given
    // the address of the one just freed.
    EXPECT_NE(Mod_compiler::get_std_cunit(), nullptr);
}
