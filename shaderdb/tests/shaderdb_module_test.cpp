/*
 * Covers the shader database module from its naming rules to its start and stop. The naming tests
 * need no more than a transaction. The file tests work in a scratch directory made for each test
 * and follow the private folder in which the module keeps its temporary sources. The last tests
 * start and stop the module and its compiler access repeatedly; the compiler has to be running
 * before that access is initialized, and the access is shut down before the compiler.
 */
#include "shaderdb/shaderdb.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "db/core/element.h"
#include "db/core/testing/map_transaction.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

// Carries no data, so the tests see only the name it is stored under. Both serialization methods
// leave the stream alone and return the address just past the object.
class Named : public DB::Element<Named, 0x5F4E6D64> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return this + 1; }
};

TEST(Shader_naming, shader_names)
{
    struct Case {
        const char* name;
        std::string expected;
    };
    // Characters are replaced byte by byte, so an accented letter of two UTF-8 bytes becomes two
    // underscores. A name that is too long turns into crc, hexadecimal digits, an underscore and
    // its last eight characters: .v2-fina ends up as _v2_fina. The digits are not padded, as
    // b76eea42 has eight and e638ca8 seven.
    const std::vector<Case> cases = {
        {nullptr, "UNKNOWN_NAME"},
        {"a.b-c", "a_b_c"},
        {"", ""},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.-x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa__x"},
        {"shader_name_that_is_much_too_long_for_a_back_end.v2-fina", "crcb76eea42__v2_fina"},
        {"shader_name_that_is_much_too_long_for_a_back_end.v2-final", "crce638ca8_v2_final"},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.-", "crc192f20d2_xxxxxx__"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make_shader_name(c.name), c.expected) << (c.name ? c.name : "null");

    // The text is changed in place, so it has to be a writable array and not a literal. A null
    // pointer is accepted.
    char text[] = "p.q r";
    fix_shadername(text);
    EXPECT_STREQ(text, "p_q_r");
    fix_shadername(static_cast<char*>(nullptr));
    // No separator is added between the parts: the underscore before colour is the one that ends
    // the prefix.
    EXPECT_EQ(make_parameter_name("_SHDB_tag_4_", "colour.r"), "_SHDB_tag_4_colour_r");
    EXPECT_EQ(make_parameter_name("", ""), "");
}

TEST(Shader_naming, instance_and_declaration_names)
{
    DB::TESTING::Map_transaction transaction;
    Tag named = transaction.store(new Named, "my shader.v1");
    Tag unnamed = transaction.store(new Named);
    // Tag 42 was never stored, so the instance name is built from the number alone. Only tag zero
    // gets a fixed name.
    EXPECT_EQ(get_shader_inst_name(&transaction, Tag(42)), "_SHDB_tag_42");
    EXPECT_EQ(get_shader_name_prefix(&transaction, Tag(42)), "_SHDB_tag_42_");
    EXPECT_EQ(get_shader_inst_name(&transaction, Tag(0)), "NULL_TAG_shader_inst");
    EXPECT_EQ(get_shader_decl_name(&transaction, named), "my_shader_v1");
    // An element without a name and a tag without an element both fall back to a name made from
    // the tag number, which keeps different tags apart.
    EXPECT_EQ(get_shader_decl_name(&transaction, unnamed), "__SHADERDB_qv_tag_" + std::to_string(unnamed.get_uint()));
    EXPECT_EQ(get_shader_decl_name(&transaction, Tag(999)), "__SHADERDB_qv_tag_999");
    EXPECT_EQ(get_shader_decl_name(&transaction, Tag(0)), "NULL_TAG_shader_decl");
}

// Sets environment variables for one test and puts them back.
class Environment {
public:
    void set(const char* name, const char* value)
    {
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may not survive setenv or unsetenv.
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        // Restores in reverse, so a variable that was set twice ends with the value it had before
        // the first call.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        // Tells a variable that was unset from one that was set to an empty text; both are saved
        // with an empty value.
        bool had;
    };
    std::vector<Saved> m_saved;
};

class Shaderdb_module_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        // mkdtemp writes the generated name over the X characters, so the pattern must be a local
        // array.
        char pattern[] = "/tmp/shdb-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    LOG::TESTING::Log_capture log{0xFFF};
    std::string dir;
};

TEST_F(Shaderdb_module_test, temporary_prefix_lies_in_a_private_directory)
{
    struct Case {
        const char* user;
        const char* username;
        std::string name;
    };
    // USER wins over USERNAME, and the numeric user id serves when neither is set. Dots and
    // slashes become underscores, so "../../etc" turns into six underscores and etc and cannot
    // lead out of the directory.
    const std::vector<Case> cases = {
        {"render", "other", "render"},
        {nullptr, "winuser", "winuser"},
        {"../../etc", nullptr, "______etc"},
        {"a/b", nullptr, "a_b"},
        {nullptr, nullptr, std::to_string(static_cast<unsigned long>(getuid()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        environment.set("USER", c.user);
        environment.set("USERNAME", c.username);
        Shaderdb_module_impl module;
        module.set_temp_directory(dir.c_str());
        const std::string prefix = module.get_temp_path_prefix();
        // The prefix is the private folder, a slash, the name, the process id and a closing dash.
        // Cutting this tail off leaves the folder, whose own name starts with shdb- and the user
        // name.
        const std::string tail = "/" + c.name + "-" + std::to_string(static_cast<long>(getpid())) + "-";
        ASSERT_GE(prefix.size(), tail.size());
        EXPECT_EQ(prefix.substr(prefix.size() - tail.size()), tail);
        const std::string private_dir = prefix.substr(0, prefix.size() - tail.size());
        EXPECT_EQ(private_dir.rfind(dir + "/shdb-" + c.name + "-", 0), 0u) << private_dir;
        EXPECT_EQ(prefix.find(".."), std::string::npos);
        struct stat status;
        ASSERT_EQ(::stat(private_dir.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // The folder is open to its owner only, since other users can usually write to the
        // temporary directory around it.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        // Asking again must return the same prefix and not create another folder.
        EXPECT_EQ(module.get_temp_path_prefix(), prefix);
        rmdir(private_dir.c_str());
    }
    // Without a directory of its own the system's temporary directory is used.
    Environment environment;
    environment.set("TMPDIR", dir.c_str());
    environment.set("USER", "render");
    Shaderdb_module_impl module;
    const std::string prefix = module.get_temp_path_prefix();
    EXPECT_EQ(prefix.rfind(dir + "/shdb-render-", 0), 0u) << prefix;
}

TEST_F(Shaderdb_module_test, sources_written_for_text_go_at_exit)
{
    std::string private_dir;
    std::string source;
    {
        // The inner block ends the module's use before the files are looked for, so the checks
        // after it see what is left once it has gone.
        SYSTEM::Access_module<Shaderdb_module> module;
        module->set_temp_directory(dir.c_str());
        const std::string prefix = module->get_temp_path_prefix();
        // The prefix ends in the beginning of a file name, so the folder is the part before the
        // last slash.
        private_dir = prefix.substr(0, prefix.rfind('/'));
        source = source_file_for_text(prefix, "shader S { output: float result; void main() { result = 1.0; } };");
        ASSERT_FALSE(source.empty());
        struct stat status;
        EXPECT_EQ(::stat(source.c_str(), &status), 0);
        EXPECT_EQ(source_file_for_text(prefix, "shader S { output: float result; void main() { result = 1.0; } };"),
                  source) << "the same text is written once";
        module->set_temp_directory(nullptr);
    }
    struct stat status;
    EXPECT_NE(::stat(source.c_str(), &status), 0);
    EXPECT_NE(::stat(private_dir.c_str(), &status), 0) << "the emptied private directory goes too";
}

TEST_F(Shaderdb_module_test, a_new_temporary_directory_takes_the_place_of_the_old_private_one)
{
    const std::string first = dir + "/first";
    const std::string second = dir + "/second";
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    SYSTEM::Access_module<Shaderdb_module> module;
    module->set_temp_directory(first.c_str());
    const std::string old_prefix = module->get_temp_path_prefix();
    const std::string source =
        source_file_for_text(old_prefix, "shader T { output: float result; void main() { result = 2.0; } };");
    ASSERT_FALSE(source.empty());
    // What a client left there stays, and so does the folder that holds it.
    const struct {
        bool client_file;
    } table[] = {{false}, {true}};
    // The first row leaves nothing of a client's behind, so the folder must vanish with the switch
    // to the second directory. The next row goes back to the first directory, adds a client file,
    // and then the folder has to stay.
    for (const auto& row : table) {
        SCOPED_TRACE(row.client_file);
        module->set_temp_directory(first.c_str());
        const std::string prefix = module->get_temp_path_prefix();
        const std::string private_dir = prefix.substr(0, prefix.rfind('/'));
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before the directory changes.
        if (row.client_file)
            std::ofstream(prefix + "client.txt") << "kept";
        module->set_temp_directory(second.c_str());
        const std::string moved = module->get_temp_path_prefix();
        EXPECT_EQ(moved.rfind(second + "/shdb-", 0), 0u) << moved;
        struct stat status;
        EXPECT_NE(::stat(source.c_str(), &status), 0) << "the database's own sources go";
        EXPECT_EQ(::stat(private_dir.c_str(), &status) == 0, row.client_file);
        if (row.client_file) {
            EXPECT_EQ(::stat((prefix + "client.txt").c_str(), &status), 0);
            // The module has left this folder to the client, so the test removes it.
            std::system(("rm -rf '" + private_dir + "'").c_str());
        }
    }
    module->set_temp_directory(nullptr);
}

TEST_F(Shaderdb_module_test, formats_and_shader_files)
{
    Shaderdb_module_impl module;
    struct Format {
        const char* extension;
        bool valid;
    };
    // The extension is compared with its dot and with regard to case: .kvd passes, kvd and .KVD do
    // not.
    for (const Format& f : std::vector<Format>{{".kvd", true}, {".xkvd", true}, {".KVD", false},
                                               {".bkvd", false}, {"kvd", false}, {"", false}})
        EXPECT_EQ(module.is_valid_format(f.extension), f.valid) << f.extension;

    ASSERT_TRUE(COMPILER::Mod_compiler::init());
    ASSERT_TRUE(get_vesk_access().initialize_vesk_access());
    std::ofstream(dir + "/plastic.kvd") << "surface plastic() {}\n";
    module.set_shader_path(dir.c_str());
    DISK::Stat status;
    // A bare name is searched for along the shader path and comes back as a full path; a full path
    // is returned as it is if the file exists. Failure gives an empty string, and the status
    // pointer may be null.
    EXPECT_EQ(module.find_shaderfile("plastic.kvd", &status), dir + "/plastic.kvd");
    EXPECT_GT(status.size, 0);
    EXPECT_EQ(module.find_shaderfile((dir + "/plastic.kvd").c_str(), nullptr), dir + "/plastic.kvd");
    EXPECT_EQ(module.find_shaderfile("missing.kvd", nullptr), "");
    EXPECT_EQ(module.find_shaderfile((dir + "/missing.kvd").c_str(), nullptr), "");
    EXPECT_EQ(module.find_shaderfile("", nullptr), "");
    EXPECT_EQ(module.find_shaderfile(nullptr, nullptr), "");
    get_vesk_access().exit_vesk_access();
    COMPILER::Mod_compiler::exit();
}

// The module can be stopped and started again, and leaves a compiler it did not start running.
TEST_F(Shaderdb_module_test, restarting_keeps_a_library_and_the_callers_compiler)
{
    for (bool compiler_running_before : {false, true}) {
        SCOPED_TRACE(compiler_running_before);
        if (compiler_running_before) {
            ASSERT_TRUE(COMPILER::Mod_compiler::init());
        }
        // The second round starts the module after a complete stop, so anything that survived the
        // first shutdown in a bad state would show here.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            SYSTEM::Access_module<Shaderdb_module> module;
            ASSERT_EQ(module.get_status(), SYSTEM::INITIALIZED);
            auto* manager = dynamic_cast<IGraph_library_manager*>(module->get_shaderdb());
            ASSERT_NE(manager, nullptr);
            EXPECT_NE(manager->get_library(), nullptr);
            EXPECT_NE(get_vesk_access().get_graph(), nullptr);
            EXPECT_NE(get_vesk_access().get_compiler(), nullptr);
        }
        EXPECT_EQ(get_vesk_access().get_graph(), nullptr);
        // The compiler must still exist only if it was running before the module came: the module
        // stops what it started itself and nothing else.
        EXPECT_EQ(COMPILER::mod_compiler != nullptr, compiler_running_before);
        COMPILER::Mod_compiler::exit();
    }
}

TEST(Vesk_access, internal_root)
{
    ASSERT_TRUE(COMPILER::Mod_compiler::init());
    IVesk* root = initialize_internal_vesk();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->get_version(), 1);
    EXPECT_EQ(root->get_interface(1), nullptr);
    EXPECT_EQ(root->get_interface(7), nullptr);
    VSDK::Interface* self = root->get_interface(0);
    EXPECT_EQ(self, root);
    // Asking the root for interface 0 returns the same object with a further reference, which must
    // be given back apart from the one held by root.
    self->release();
    EXPECT_EQ(root->create_light_profile("x.ies", 0, 1, 2, 3), nullptr);
    VSDK::Interface* graph = root->get_interface(3);
    EXPECT_NE(graph, nullptr);
    if (graph)
        graph->release();
    root->release();
    COMPILER::Mod_compiler::exit();
}

TEST(Vesk_access, lock_and_lifetime)
{
    ASSERT_TRUE(COMPILER::Mod_compiler::init());
    // Created on the heap because the test has to destroy it at a chosen moment, while a block
    // still refers to its lock.
    Vesk_access* access = new Vesk_access();
    EXPECT_EQ(access->get_graph(), nullptr);
    ASSERT_TRUE(access->initialize_vesk_access());
    EXPECT_NE(access->get_graph(), nullptr);
    access->exit_vesk_access();
    EXPECT_EQ(access->get_graph(), nullptr);
    EXPECT_EQ(access->get_compiler(), nullptr);
    // A second start finds a root again.
    ASSERT_TRUE(access->initialize_vesk_access());
    EXPECT_NE(access->get_compiler(), nullptr);
    // The count tells how often the access was started, not how many starts are open: the shutdown
    // in between does not lower it.
    EXPECT_EQ(access->get_initialization_count(), 2u);

    {
        Vesk_block block(*access);
        EXPECT_TRUE(access->is_locked());
    }
    EXPECT_FALSE(access->is_locked());

    // The access goes while a block still holds its lock: the block outlives it safely.
    Vesk_block* block = new Vesk_block(*access);
    // This shared pointer keeps the lock alive after the access is deleted, so its state can still
    // be examined.
    std::shared_ptr<Vesk_lock> lock = access->get_lock();
    delete access;
    EXPECT_FALSE(lock->locked.load());
    // Deleting the access has released the lock that the block took, so the mutex can be taken at
    // once. It is unlocked again before the block goes, to leave the block the state it would
    // normally find.
    EXPECT_TRUE(lock->mutex.try_lock());
    lock->mutex.unlock();
    delete block;
    // The block's destructor must leave the released lock alone; the mutex has to be free and
    // usable afterwards.
    EXPECT_TRUE(lock->mutex.try_lock());
    lock->mutex.unlock();
    COMPILER::Mod_compiler::exit();
}

} // namespace
