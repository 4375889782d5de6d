// Compilation units stored in precompiled-unit files: what survives the round trip, and what
// hostile files do to the reader.
#include "compiler/bkvd/bin_file.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace BKVD {
namespace {

using SYNTAX_TREE::Compilation_unit;
using SYNTAX_TREE::Compiler_error;
using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Ist;

// The reader asks for imported units through plain function pointers, which cannot reach the
// fixture. These globals carry its units to the callbacks, and the fixture's constructor points
// them at its own members for each test.
Compilation_unit* s_standard = nullptr;
std::map<std::string, Compilation_unit*> s_modules;

Compilation_unit* get_standard(void*) { return s_standard; }
// Knows only the names in s_modules. Another name gives null, with neither the error list nor the
// text filled in.
Compilation_unit* get_module(void*, const char* name, std::vector<Compiler_error>*, std::string*)
{
    auto found = s_modules.find(name);
    return found == s_modules.end() ? nullptr : found->second;
}

St_node* make(Ist::Node_type type, const char* data = nullptr)
{
    return data ? new St_node(type, "t.kvd", data) : new St_node(type, "t.kvd");
}

// Gives a test its own file name and the units that stored imports resolve to. gtest builds a new
// fixture for each test, so neither files nor units are shared between tests.
class Stored_unit_test : public ::testing::Test {
protected:
    Stored_unit_test()
    {
        SYNTAX_TREE::Mod_syntax_tree::init();
        s_standard = &standard;
        // The assignment replaces the whole map, so no entry is left that points to a member of an
        // earlier fixture.
        s_modules = {{"lib", &lib}};
        services.get_std_cunit = &get_standard;
        services.get_compiled_module = &get_module;
        char pattern[] = "/tmp/stored_unit_XXXXXX";
        // mkstemp writes the chosen name into pattern and creates the file, which reserves the
        // name. The descriptor is not needed, because the file is written and read by path.
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        path = pattern;
    }
    ~Stored_unit_test() override
    {
        std::remove(path.c_str());
        SYNTAX_TREE::Mod_syntax_tree::exit();
    }

    // A header, the given typed body and a footer whose sum matches it.
    template <typename Body>
    void write_file(Body body)
    {
        // Header and footer are complete, so a reader that rejects the file does so because of the
        // body. A failed ASSERT leaves only this method; the calling test goes on.
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        body(&writer);
        ASSERT_TRUE(writer.write_footer());
    }

    SYNTAX_TREE::Compiler_services services = {};
    Compilation_unit standard;
    Compilation_unit lib;
    std::string path;
};

// Children are attached in the order of the list. Null data makes a node without text.
St_node* make(Ist::Node_type type, const char* data, std::initializer_list<St_node*> children)
{
    St_node* made = make(type, data);
    for (St_node* child : children)
        made->add_child(child);
    return made;
}

// A shader with an empty main method, as translation leaves it.
St_node* shader_tree()
{
    St_node* declaration = make(Ist::FUNCTION_DECLARATION, nullptr,
                                {make(Ist::SIMPLE_TYPE, "void"),
                                 make(Ist::FUNCTION_DECLARATOR, nullptr,
                                      {make(Ist::IDENTIFIER, "main")})});
    St_node* main = make(Ist::FUNCTION_DEFINITION, nullptr,
                         {declaration, make(Ist::BLOCK, nullptr, {})});
    return make(Ist::DECLARATION_LIST, nullptr,
                {make(Ist::CLASS_DECLARATION, "shader",
                      {make(Ist::IDENTIFIER, "S"),
                       make(Ist::CLASS_BLOCK_LIST, nullptr,
                            {make(Ist::CLASS_BLOCK, "member", {main})})})});
}

TEST_F(Stored_unit_test, ImportsAndTreeSurviveTheRoundTrip)
{
    Compilation_unit unit(shader_tree());
    unit.add_import_decl("standard", &standard);
    unit.add_import_decl("lib", &lib);
    unit.write_binary(path.c_str());

    Compilation_unit back;
    back.set_compiler_services(&services);
    back.read_binary(path.c_str());
    ASSERT_EQ(back.get_import_count(), 2);
    EXPECT_STREQ(back.get_import_file_name(0), "standard");
    EXPECT_STREQ(back.get_import_file_name(1), "lib");
    // The stored name lib is looked up through get_module, so the import has to be the fixture's
    // unit itself and not a new one.
    EXPECT_EQ(back.get_import_compilation_unit(1), &lib);
    ASSERT_NE(back.get_root(), nullptr);
    EXPECT_TRUE(St_node::compare_tree(back.get_root(), unit.get_root()));
    ASSERT_EQ(back.get_shader_count(), 1);
    EXPECT_STREQ(back.get_shader_name(0), "S");
}

// The first unit, which has a tree, goes to the same path as the second, which has none. A null
// root shows that nothing of the first tree is left. One import is expected although the test adds
// none.
TEST_F(Stored_unit_test, RewritingAStoredUnitReplacesIt)
{
    Compilation_unit first(shader_tree());
    first.write_binary(path.c_str());
    Compilation_unit empty;
    empty.write_binary(path.c_str());
    Compilation_unit back;
    back.set_compiler_services(&services);
    back.read_binary(path.c_str());
    EXPECT_EQ(back.get_root(), nullptr);
    EXPECT_EQ(back.get_import_count(), 1);
}

TEST_F(Stored_unit_test, HostileBodiesFailCleanly)
{
    // Each body stops right after the value under test, and only the footer follows. A reader that
    // believed the announced count or length would run past the end of the data. The lambdas
    // capture nothing, as they must convert to plain function pointers.
    struct Case {
        const char* what;
        void (*body)(Bin_file_serializer*);
    } cases[] = {
        {"huge import count",
         [](Bin_file_serializer* w) { w->write(static_cast<SERIAL::u32>(0xFFFFFFFF)); }},
        {"huge import name",
         [](Bin_file_serializer* w) {
             w->write(static_cast<SERIAL::u32>(1));
             w->write(static_cast<SERIAL::u32>(0xFFFFFFF0));
         }},
        {"huge node text",
         [](Bin_file_serializer* w) {
             // No imports and an announced tree bring the reader to the first node. The fields up
             // to the text length are ordinary, so that length is the first value the file cannot
             // honour.
             w->write(static_cast<SERIAL::u32>(0));
             w->write(static_cast<SERIAL::i32>(1));
             w->write(static_cast<SERIAL::u8>(0));
             w->write(static_cast<SERIAL::u8>(Ist::IDENTIFIER));
             w->write(static_cast<SERIAL::i32>(0));
             w->write_size_t(~static_cast<size_t>(0));
         }},
        {"huge node data",
         [](Bin_file_serializer* w) {
             w->write(static_cast<SERIAL::u32>(0));
             w->write(static_cast<SERIAL::i32>(1));
             w->write(static_cast<SERIAL::u8>(0));
             w->write(static_cast<SERIAL::u8>(Ist::IDENTIFIER));
             w->write(static_cast<SERIAL::i32>(0));
             w->write_size_t(0);
             w->write(static_cast<SERIAL::i32>(0x7FFFFFFF));
         }},
        {"tree announced, none stored",
         [](Bin_file_serializer* w) {
             w->write(static_cast<SERIAL::u32>(0));
             w->write(static_cast<SERIAL::i32>(1));
         }},
    };
    for (const Case& c : cases) {
        write_file(c.body);
        // Created after the file was written, so the captured lines come from reading it.
        LOG::TESTING::Log_capture log(0xFFF);
        Compilation_unit back;
        back.set_compiler_services(&services);
        back.read_binary(path.c_str());
        // A failed read must leave nothing half built: no tree and no import, not even for the
        // body that announces one import. The log line shows that the reader noticed the failure.
        EXPECT_EQ(back.get_root(), nullptr) << c.what;
        EXPECT_EQ(back.get_import_count(), 0) << c.what;
        EXPECT_TRUE(log.contains("failed to read footer of " + path)) << c.what;
    }
}

// Nodes nested far deeper than any call stack could follow: each node's only child is the
// next. Reading, analysing, copying and deleting such a unit must neither recurse nor crash.
TEST_F(Stored_unit_test, DeepTreesAreReadWithoutRecursion)
{
    // Static, so the lambda can use it without a capture.
    static const int depth = 200000;
    write_file([](Bin_file_serializer* w) {
        w->write(static_cast<SERIAL::u32>(0));
        w->write(static_cast<SERIAL::i32>(1));
        for (int i = 0; i < depth; ++i) {
            const bool last = i == depth - 1;
            // Each node but the last announces children, and the node written next is its only
            // child. With a depth of 3 the flags would be 2, 2, 0.
            w->write(static_cast<SERIAL::u8>(last ? 0 : 2)); // has children
            w->write(static_cast<SERIAL::u8>(i == 0 ? Ist::DECLARATION_LIST : Ist::BLOCK));
            w->write(static_cast<SERIAL::i32>(0));
            w->write_size_t(0);
            w->write(static_cast<SERIAL::i32>(0));
            w->write(static_cast<SERIAL::i32>(0));
            w->write(static_cast<SERIAL::i32>(0));
            w->write(static_cast<SERIAL::i32>(1));
        }
        w->write(static_cast<SERIAL::u8>(0));
    });
    LOG::TESTING::Log_capture log(0xFFF);
    Compilation_unit back;
    back.set_compiler_services(&services);
    back.read_binary(path.c_str());
    // The captured log is printed on failure. Leaving the test destroys back, which takes the deep
    // tree through deletion as well.
    EXPECT_NE(back.get_root(), nullptr) << log.all_text();
}

} // namespace
} // namespace BKVD
} // namespace QV
