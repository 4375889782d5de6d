/*
 * Checks the root object first on its own, with counting substitutes for interfaces and callbacks,
 * and then over running base modules through a fixture. The last tests register substitute modules
 * under the names of base modules to watch the start order and to force failures. The logger, the
 * compiler module and the static handles are shared by the whole process, so a test has to leave
 * the modules stopped for the next one.
 */
#include "base/system/root/root.h"

#include "base/log/log.h"
#include "base/path/path.h"
#include "base/plug/plug.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"
#include "qv/generated_shader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using QV::VSDK::IVesk_impl;

// A global, because the exit callback is a plain function pointer with no context argument.
int g_exit_calls = 0;
void count_exit() { ++g_exit_calls; }

// An interface object an accessor hands out.
class Test_interface : public QV::VSDK::Interface {
public:
    // The count starts at 0 and release() deletes nothing, so a static object can be used and its
    // count shows exactly what was handed out.
    int reference() override { return ++m_count; }
    void release() override { --m_count; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    int m_count = 0;
};

Test_interface g_compiler_interface;
QV::VSDK::Interface* compiler_accessor()
{
    // Takes the reference for the caller, as an accessor must; the root adds none of its own.
    g_compiler_interface.reference();
    return &g_compiler_interface;
}
QV::VSDK::Interface* null_accessor() { return nullptr; }

// Gives 0 both for an unknown name and for a module that nobody holds.
unsigned int reference_count(const char* registration)
{
    QV::SYSTEM::Module_registration_entry* entry =
        QV::SYSTEM::Module_registration_entry::find(registration);
    return entry ? entry->get_reference_count() : 0;
}

TEST(Root, InterfaceZeroIsTheRootItself)
{
    g_exit_calls = 0;
    IVesk_impl* root = new IVesk_impl;
    root->set_exit_callback(count_exit);
    EXPECT_EQ(root->get_reference_count(), 1);
    EXPECT_EQ(root->get_interface(0), root);
    // Asking for id 0 added a reference (1 to 2), while get_interface_target() below adds none.
    // Two releases are therefore needed: the first leaves 1 and runs no callback, the second
    // reaches 0 and runs it once.
    EXPECT_EQ(root->get_reference_count(), 2);
    EXPECT_EQ(root->get_interface_target(), root);
    root->release();
    EXPECT_EQ(g_exit_calls, 0);
    root->release();
    EXPECT_EQ(g_exit_calls, 1);
}

TEST(Root, AccessorsAreForwardedUnchanged)
{
    IVesk_impl* root = new IVesk_impl;
    // Ids 1 to 4 are known but have no accessor yet; 7, -1 and 100 are unknown. Both kinds give
    // null.
    for (int id : {1, 2, 3, 4, 7, -1, 100})
        EXPECT_EQ(root->get_interface(id), nullptr) << id;
    root->set_compiler_accessor(compiler_accessor);
    root->set_gui_accessor(null_accessor);
    EXPECT_EQ(root->get_interface(2), &g_compiler_interface);
    // Exactly 1: a root that added its own reference would make it 2.
    EXPECT_EQ(g_compiler_interface.m_count, 1);
    EXPECT_EQ(root->get_interface(1), nullptr);
    EXPECT_EQ(root->get_interface(3), nullptr);
    EXPECT_EQ(root->get_interface(4), nullptr);
    // Each id has an accessor of its own: the export interface is not the compiler's.
    root->set_export_accessor(compiler_accessor);
    EXPECT_EQ(root->get_interface(4), &g_compiler_interface);
    EXPECT_EQ(g_compiler_interface.m_count, 2);
    // The two releases in this test take the shared object's count back to 0.
    g_compiler_interface.release();
    EXPECT_EQ(root->get_interface(7), nullptr);
    // Forwarding to an accessor leaves the root's own count alone.
    EXPECT_EQ(root->get_reference_count(), 1);
    g_compiler_interface.release();
    root->release();
}

TEST(Root, VersionAndBuild)
{
    IVesk_impl* root = new IVesk_impl;
    EXPECT_EQ(root->get_version(), 2);
    // The text is fixed here, so a change of the platform version has to be made in this test too.
    EXPECT_STREQ(root->get_build(), "110260.19011");
    root->release();
}

TEST(Root, NoExitCallbackIsFine)
{
    IVesk_impl* root = new IVesk_impl;
    root->release();
}

TEST(Root, PathsWithoutTheModulesAreEmpty)
{
    // A precondition: with a compiler module left running, the checks below would test something
    // else.
    ASSERT_EQ(QV::COMPILER::mod_compiler, nullptr);
    IVesk_impl* root = new IVesk_impl;
    // Starts at 5 so that the 0 below proves the getter wrote it.
    int count = 5;
    EXPECT_EQ(root->get_shader_path(&count), nullptr);
    EXPECT_EQ(count, 0);
    // The setters have no module to pass the text to and must simply return.
    root->set_shader_path("/x");
    root->set_plugin_path("/y");
    EXPECT_FALSE(root->load_library_from_file("nothing"));
    root->release();
}

// Starts the base modules for each test and ties their stop to the root: its last release runs
// exit_veskbase_modules(). TearDown() then checks that the logger and the compiler module are
// gone, so a test that leaks a root reference fails there.
class Root_started : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(IVesk_impl::init_veskbase_modules());
        m_root = new IVesk_impl;
        m_root->set_exit_callback(IVesk_impl::exit_veskbase_modules);
    }
    void TearDown() override
    {
        // Null when the start in SetUp() failed, since the assertion there returns before the root
        // is made.
        if (m_root)
            m_root->release();
        EXPECT_EQ(QV::LOG::mod_log, nullptr);
        EXPECT_EQ(QV::COMPILER::mod_compiler, nullptr);
    }

    IVesk_impl* m_root = nullptr;
};

TEST_F(Root_started, BaseModulesRun)
{
    EXPECT_NE(QV::LOG::mod_log, nullptr);
    EXPECT_EQ(IVesk_impl::s_mem_module.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_EQ(IVesk_impl::s_math_module.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_EQ(IVesk_impl::s_config_module.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_TRUE(IVesk_impl::s_config_module->is_initialization_complete());
    ASSERT_NE(QV::COMPILER::mod_compiler, nullptr);
    EXPECT_NE(QV::BACK12::mod_back12, nullptr);
    EXPECT_NE(QV::MEM::Mem_module::s_module_ptr, nullptr);
    EXPECT_NE(QV::MATH::Math_module::s_module_ptr, nullptr);
    // The compiler module holds the path module.
    EXPECT_NE(QV::PATH::Path_module::s_module_ptr, nullptr);
}

// Compares the counts before and after a second start; a handle that bound again would raise its
// count. TearDown() stops the modules once for these two starts and still expects them gone, so
// starts are not counted.
TEST_F(Root_started, SecondStartBindsNothingTwice)
{
    const unsigned int mem = reference_count("MEM");
    const unsigned int math = reference_count("MATH");
    const unsigned int config = reference_count("CONFIG");
    QV::COMPILER::Mod_compiler* compiler = QV::COMPILER::mod_compiler;
    EXPECT_TRUE(IVesk_impl::init_veskbase_modules());
    EXPECT_EQ(reference_count("MEM"), mem);
    EXPECT_EQ(reference_count("MATH"), math);
    EXPECT_EQ(reference_count("CONFIG"), config);
    EXPECT_EQ(QV::COMPILER::mod_compiler, compiler);
}

TEST_F(Root_started, StopResetsTheHandlesAndAStartBindsThemAgain)
{
    // The test stops the modules itself, so the callback is taken off and put back at the end,
    // where it covers the second start.
    m_root->set_exit_callback(nullptr);
    IVesk_impl::exit_veskbase_modules();
    EXPECT_FALSE(IVesk_impl::s_mem_module.is_bound());
    EXPECT_FALSE(IVesk_impl::s_math_module.is_bound());
    EXPECT_FALSE(IVesk_impl::s_config_module.is_bound());
    EXPECT_EQ(QV::COMPILER::mod_compiler, nullptr);
    EXPECT_EQ(QV::LOG::mod_log, nullptr);
    EXPECT_EQ(QV::MEM::Mem_module::s_module_ptr, nullptr);
    EXPECT_EQ(QV::MATH::Math_module::s_module_ptr, nullptr);
    EXPECT_EQ(reference_count("MEM"), 0u);

    EXPECT_TRUE(IVesk_impl::init_veskbase_modules());
    EXPECT_TRUE(IVesk_impl::s_mem_module.is_bound());
    EXPECT_EQ(IVesk_impl::s_math_module.get_status(), QV::SYSTEM::INITIALIZED);
    // One reference: the root's static handle is the sole holder after a fresh start.
    EXPECT_EQ(reference_count("MEM"), 1u);
    m_root->set_exit_callback(IVesk_impl::exit_veskbase_modules);
}

TEST_F(Root_started, ShaderPathGoesToTheCompiler)
{
    m_root->set_shader_path("/one:/two");
    int count = 0;
    const char** directories = m_root->get_shader_path(&count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(directories[0], "/one");
    EXPECT_STREQ(directories[1], "/two");
    // The compiler module keeps the text as it was given, beside the split list.
    EXPECT_EQ(QV::COMPILER::mod_compiler->get_shader_path(), "/one:/two");
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        // A path is set first each time; otherwise a clear that did nothing would go unseen.
        m_root->set_shader_path("/three");
        m_root->set_shader_path(text);
        EXPECT_EQ(m_root->get_shader_path(&count), nullptr);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(Root_started, TextureAndIconPathsGoToThePathModule)
{
    // Pairs a setter and a getter with the name the path module uses, so that both paths go
    // through the same checks.
    struct Case {
        void (IVesk_impl::*set)(const char*);
        const char** (IVesk_impl::*get)(int*);
        const char* name;
    };
    const Case cases[] = {{&IVesk_impl::set_texture_path, &IVesk_impl::get_texture_path, "texture"},
                          {&IVesk_impl::set_icon_path, &IVesk_impl::get_icon_path, "icon"}};
    for (const Case& c : cases) {
        (m_root->*c.set)("/t1:/t2;/t3");
        // The text mixes both separators: "/t1:/t2;/t3" is split at the colon and at the semicolon
        // into three directories.
        int count = 0;
        const char** directories = (m_root->*c.get)(&count);
        ASSERT_EQ(count, 3) << c.name;
        EXPECT_STREQ(directories[0], "/t1");
        EXPECT_STREQ(directories[2], "/t3");
        // The list belongs to the caller, who frees the strings before the array that holds them.
        for (int k = 0; k < count; ++k)
            delete[] directories[k];
        delete[] directories;

        int direct = 0;
        // Asks the path module directly, which shows that the root's setter stored the text there.
        // This second list is an allocation of its own and is freed separately.
        char** same = QV::PATH::Path_module::s_module_ptr->path_get(c.name, &direct);
        EXPECT_EQ(direct, 3);
        for (int k = 0; k < direct; ++k)
            delete[] same[k];
        delete[] same;

        (m_root->*c.set)(nullptr);
        // A null text clears the path. The result is null, so there is nothing to free.
        EXPECT_EQ((m_root->*c.get)(&count), nullptr);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(Root_started, LightProfiles)
{
    // A null name touches no file and logs nothing.
    EXPECT_EQ(m_root->create_light_profile(nullptr, 0, 1, 0, 0), nullptr);

    // The process id keeps test processes that run at the same time from writing the same file.
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/root_profile_" +
                             std::to_string(getpid()) + ".ies";
    // A minimal photometric file with two vertical angles (0 and 90), one horizontal angle and the
    // candela values 100 and 50. The multiplier is 1, so the largest value stays 100.
    std::ofstream(path) << "IESNA:LM-63-1995\nTILT=NONE\n1 1000 1 2 1 1 1 0 0 0\n1 1 1\n0 90\n"
                           "0\n100 50\n";
    QV::VSDK::IVesk_light_profile* profile = m_root->create_light_profile(path.c_str(), 1, 1, 4, 3);
    ASSERT_NE(profile, nullptr);
    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    // The grid has the 4 by 3 size asked for, not the 2 by 1 samples of the file.
    EXPECT_EQ(rx, 4u);
    EXPECT_EQ(ry, 3u);
    EXPECT_NEAR(profile->get_max_candela(), 100.0f, 1e-3);
    profile->release();
    std::remove(path.c_str());
}

// Starts at 1 for the test's own hold. The object lives on the stack, so release() must not delete
// it.
class Counted_type : public QV::VSDK::IType {
public:
    int reference() override { return ++m_count; }
    void release() override { --m_count; }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    int m_count = 1;
};

TEST_F(Root_started, ValueIteratorOverAType)
{
    Counted_type type;
    QV::VSDK::IValue_iterator* iterator = m_root->get_value_iterator(&type);
    ASSERT_NE(iterator, nullptr);
    // The iterator holds one reference to the type (1 to 2) and gives it back when it is released.
    EXPECT_EQ(type.m_count, 2);
    auto* impl = static_cast<QV::VSDK::Value_iterator_imp*>(iterator);
    EXPECT_EQ(impl->get_element_type(), &type);
    EXPECT_EQ(impl->get_val_block(), nullptr);
    iterator->release();
    EXPECT_EQ(type.m_count, 1);
}

class Generator_plugin : public QV::VSDK::ICode_generator12_plugin {
public:
    const char* get_name() const override { return "gen_root_test"; }
    const char* get_type() const override { return "Code_generator12_plugin"; }
    // The text that get_back_end_type() reports for this plug-in further down.
    const char* get_language_name() const override { return "root_test"; }
    int get_code_type() const override { return 0; }
    QV::VSDK::ICode_generator12* get_code_generator() override { return nullptr; }
};

// Returns a new plug-in for index 0 and null for other indices, so the library offers one plug-in.
// The caller takes it over.
qv::base::Plugin* generator_factory(unsigned index, void*)
{
    return index == 0 ? new Generator_plugin : nullptr;
}

TEST_F(Root_started, PluginsGoToTheBackEndModule)
{
    // Holds the plug-in module for the unload at the end, and lets go before TearDown() stops the
    // rest.
    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> plug;
    m_root->set_plugin_path("/nonexistent");
    EXPECT_EQ(QV::BACK12::mod_back12->get_plugin_path(), "/nonexistent");
    EXPECT_FALSE(m_root->load_library_from_file("missing_generator"));
    EXPECT_TRUE(m_root->load_library_from_function("root_factory", generator_factory));
    // Loaded before the first use of the registry, the plug-in's back end comes first.
    ASSERT_GE(QV::BACK12::mod_back12->get_back_end_count(), 4);
    EXPECT_STREQ(QV::BACK12::mod_back12->get_back_end_type(0), "root_test");
    // Removes the library so that the factory's plug-in does not stay loaded for later tests.
    plug->unload_library("root_factory");
}

// Stands in for the math module and records what runs around it at its start and stop.
std::vector<std::string> g_order;

// Asks the registration entry, so it also works for a module that has no handle here; an unknown
// name counts as not running.
bool running(const char* registration)
{
    QV::SYSTEM::Module_registration_entry* entry =
        QV::SYSTEM::Module_registration_entry::find(registration);
    return entry && entry->get_status() == QV::SYSTEM::INITIALIZED;
}

// Both methods record the state before they call the real math module, so the text shows what was
// up at the moment the call arrived. A normal start gives "start: log yes, mem yes, config no,
// compiler no".
class Recording_math : public QV::MATH::Math_module {
public:
    bool init()
    {
        g_order.push_back(std::string("start: log ") + (QV::LOG::mod_log ? "yes" : "no") +
                          ", mem " + (running("MEM") ? "yes" : "no") + ", config " +
                          (running("CONFIG") ? "yes" : "no") + ", compiler " +
                          (QV::COMPILER::mod_compiler ? "yes" : "no"));
        return Math_module::init();
    }
    void exit()
    {
        g_order.push_back(std::string("stop: log ") + (QV::LOG::mod_log ? "yes" : "no") +
                          ", mem " + (running("MEM") ? "yes" : "no") + ", config " +
                          (running("CONFIG") ? "yes" : "no") + ", compiler " +
                          (QV::COMPILER::mod_compiler ? "yes" : "no"));
        Math_module::exit();
    }
};

TEST(Root_order, BaseModulesStartAndStopInOrder)
{
    g_order.clear();
    {
        // A later registration under the same name is found first, so the start binds this one in
        // place of the real math module. Id 190 has no enumerator, so no real log name is touched.
        QV::SYSTEM::Module_registration<Recording_math> shadow(190, "MATH", "RMTH");
        ASSERT_TRUE(IVesk_impl::init_veskbase_modules());
        // Without this check, a start that bound the real module would show up only as an empty
        // record.
        EXPECT_EQ(IVesk_impl::s_math_module.get_entry(), &shadow);
        // The stop has to come inside the block, while the entry the handle is bound to still
        // exists.
        IVesk_impl::exit_veskbase_modules();
    }
    // The logger and the memory module come before the math module, the configuration and
    // the compiler after it; the stop runs the other way round.
    EXPECT_EQ(g_order, (std::vector<std::string>{
                           "start: log yes, mem yes, config no, compiler no",
                           "stop: log yes, mem yes, config no, compiler no"}));
}

// A module that never starts, registered under the name of a base module so that the
// base-module start-up finds it first.
class Failing_module : public QV::SYSTEM::IModule {
public:
    bool init() { return false; }
    void exit() {}
};

TEST(Root_failed_start, ReportsFailureAndStopsAgain)
{
    // Each round fails one module while the others start, so the clean-up is tried with the
    // failure at three different places in the start order.
    for (const char* name : {"MEM", "MATH", "CONFIG"}) {
        QV::SYSTEM::Module_registration<Failing_module> shadow(190, name, "FAIL");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(IVesk_impl::init_veskbase_modules()) << name;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Fixes the name and the state in the message, for example "The MATH module did not start
        // (state FAILED)."
        EXPECT_NE(err.find(std::string("The ") + name + " module did not start (state FAILED)."),
                  std::string::npos)
            << err;
        // Everything started on the way is stopped again.
        EXPECT_FALSE(IVesk_impl::s_mem_module.is_bound());
        EXPECT_FALSE(IVesk_impl::s_math_module.is_bound());
        EXPECT_FALSE(IVesk_impl::s_config_module.is_bound());
        EXPECT_EQ(QV::COMPILER::mod_compiler, nullptr);
        EXPECT_EQ(QV::LOG::mod_log, nullptr);
        // The substitute is still registered here, so the name finds it and the 0 is its own
        // count: the failed module is no longer held.
        EXPECT_EQ(reference_count(name), 0u);
    }
    // With the shadows gone the start succeeds again.
    EXPECT_TRUE(IVesk_impl::init_veskbase_modules());
    // No fixture is at work in this test, so it stops the modules itself.
    IVesk_impl::exit_veskbase_modules();
}

} // namespace
