#include "base/log/log.h"
#include "base/serial/serial.h"
#include "compiler/bkvd/bin_file.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;

// Stand-ins for the compiler driver: a standard unit and a table of compiled modules, one of
// which reports a message.
struct Fake_driver {
    static Compilation_unit* standard;
    static std::map<std::string, Compilation_unit*> modules;
    static std::vector<std::string> asked;

    static Compilation_unit* get_std(void*) { return standard; }
    static Compilation_unit* get_module(void*, const char* name, std::vector<Compiler_error>* errors,
                                        std::string*)
    {
        asked.push_back(name);
        if (std::string(name) == "broken")
            errors->push_back(Compiler_error("broken.kvd", 1, 0, 1, Compiler_error::SYNTAX_ERROR,
                                             "x", 0));
        auto found = modules.find(name);
        return found == modules.end() ? nullptr : found->second;
    }
};
Compilation_unit* Fake_driver::standard = nullptr;
std::map<std::string, Compilation_unit*> Fake_driver::modules;
std::vector<std::string> Fake_driver::asked;

class Serial_test : public ::testing::Test {
protected:
    Serial_test()
    {
        Fake_driver::standard = &standard;
        Fake_driver::modules = {{"lib", &lib}, {"broken", &lib}};
        Fake_driver::asked.clear();
        services.get_std_cunit = &Fake_driver::get_std;
        services.get_compiled_module = &Fake_driver::get_module;
    }

    std::vector<SERIAL::u8> bytes_of(const Compilation_unit& unit)
    {
        SERIAL::Buffer_serializer writer;
        unit.serialize(&writer);
        return std::vector<SERIAL::u8>(writer.get_buffer(),
                                       writer.get_buffer() + writer.get_buffer_size());
    }
    // Reads a unit; false when the reader refused the input.
    bool read(const std::vector<SERIAL::u8>& bytes, Compilation_unit* unit, std::string* error)
    {
        SERIAL::Buffer_deserializer reader(mod_syntax_tree->get_deserialization_manager());
        reader.reset(bytes.data(), bytes.size());
        unit->set_compiler_services(&services);
        unit->deserialize(&reader);
        if (error)
            *error = reader.get_error();
        return reader.is_valid() && reader.get_remaining() == 0;
    }

    Compiler_services services = {};
    Module_scope module;
    Compilation_unit standard;
    Compilation_unit lib;
};

TEST_F(Serial_test, StandardOnlyUnitWithoutTree)
{
    Compilation_unit unit;
    unit.add_import_decl("standard", &standard);
    const std::vector<SERIAL::u8> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes_of(unit), expected);

    Compilation_unit back;
    ASSERT_TRUE(read(expected, &back, nullptr));
    ASSERT_EQ(back.get_import_count(), 1);
    EXPECT_STREQ(back.get_import_file_name(0), "standard");
    EXPECT_EQ(back.m_imports[0].unit, &standard);
    EXPECT_EQ(back.get_root(), nullptr);
}

TEST_F(Serial_test, NamedImportIsStoredWithItsNul)
{
    Compilation_unit unit;
    unit.add_import_decl("standard", &standard);
    unit.add_import_decl("lib", &lib);
    const std::vector<SERIAL::u8> bytes = bytes_of(unit);
    const std::vector<SERIAL::u8> expected = {0, 0, 0, 1, 0, 0, 0, 4, 'l', 'i', 'b', 0,
                                              0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);

    Compilation_unit back;
    ASSERT_TRUE(read(bytes, &back, nullptr));
    ASSERT_EQ(back.get_import_count(), 2);
    EXPECT_STREQ(back.get_import_file_name(0), "standard");
    EXPECT_STREQ(back.get_import_file_name(1), "lib");
    EXPECT_EQ(back.m_imports[1].unit, &lib);
}

TEST_F(Serial_test, ImportsThatFailAreLeftOutWithError57)
{
    Compilation_unit unit;
    unit.add_import_decl("missing", nullptr);
    unit.add_import_decl("broken", nullptr);
    unit.add_import_decl("lib", nullptr);
    Compilation_unit back;
    ASSERT_TRUE(read(bytes_of(unit), &back, nullptr));
    EXPECT_EQ(Fake_driver::asked, (std::vector<std::string>{"missing", "broken", "lib"}));
    ASSERT_EQ(back.get_import_count(), 2);
    EXPECT_STREQ(back.get_import_file_name(1), "lib");
    ASSERT_EQ(back.get_errors().size(), 2u);
    EXPECT_EQ(back.get_errors()[0].code, 57);
    EXPECT_STREQ(back.get_errors()[1].argument, "broken");
}

// The tree names the import that the stored list holds too: reading must not list it twice,
// however often the unit is written and read again.
TEST_F(Serial_test, ImportsNamedInTheTreeAreListedOnce)
{
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                               {node(Ist::IMPORT_DECLARATION, "lib")}));
    unit.add_import_decl("standard", &standard);
    unit.add_import_decl("lib", &lib);
    std::vector<SERIAL::u8> bytes = bytes_of(unit);
    for (int round = 0; round < 3; ++round) {
        Compilation_unit back;
        ASSERT_TRUE(read(bytes, &back, nullptr)) << round;
        ASSERT_EQ(back.get_import_count(), 2) << round;
        EXPECT_STREQ(back.get_import_file_name(0), "standard");
        EXPECT_STREQ(back.get_import_file_name(1), "lib");
        EXPECT_EQ(back.m_imports[1].unit, &lib);
        EXPECT_TRUE(back.get_errors().empty()) << round;
        const std::vector<SERIAL::u8> again = bytes_of(back);
        EXPECT_EQ(again, bytes) << round;
        bytes = again;
    }
}

St_node* shader_tree()
{
    return node(
        Ist::DECLARATION_LIST, nullptr,
        {node(Ist::CLASS_DECLARATION, "struct", {node(Ist::IDENTIFIER, "Point")}),
         shader("shader", "S",
                {block("member", {function("main", {},
                                           {state_ref(Ist::STATE_VARIABLE_REFERENCE,
                                                      Compilation_unit::STATE_DOT_ND)})})})});
}

TEST_F(Serial_test, TreeRoundTripRebuildsTheUnit)
{
    Compilation_unit unit(shader_tree());
    unit.add_import_decl("standard", &standard);
    // Stored units are translated ones: the prepass declared Point, and the passes have left
    // their type indexes.
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    Tree_traverser_semantic_pass(&unit).start_traverse();
    const std::vector<SERIAL::u8> bytes = bytes_of(unit);
    EXPECT_EQ(bytes.back(), 1u) << "type definition count byte";

    Compilation_unit back;
    ASSERT_TRUE(read(bytes, &back, nullptr));
    ASSERT_NE(back.get_root(), nullptr);
    EXPECT_TRUE(St_node::compare_tree(back.get_root(), unit.get_root()));
    EXPECT_EQ(back.get_root()->cunit(), &back);
    ASSERT_EQ(back.get_shader_count(), 1);
    EXPECT_STREQ(back.get_shader_name(0), "S");
    EXPECT_EQ(back.get_type_definition_count(), 1);
    EXPECT_STREQ(back.get_type_definition_name(0), "Point");
    // Usage computed again, with "dot_nd" bringing "direction" and "normal".
    EXPECT_TRUE(back.is_state_variable_referenced("S", "dot_nd"));
    EXPECT_TRUE(back.is_state_variable_referenced("S", "direction"));
    EXPECT_TRUE(back.is_state_variable_referenced("S", "normal"));
    EXPECT_FALSE(back.is_state_variable_referenced("S", "position"));
    // Writing the read unit again gives the same bytes.
    EXPECT_EQ(bytes_of(back), bytes);
}

TEST_F(Serial_test, EveryTruncationIsRefusedWithAMessage)
{
    Compilation_unit unit(shader_tree());
    unit.add_import_decl("lib", &lib);
    const std::vector<SERIAL::u8> bytes = bytes_of(unit);
    for (size_t length = 0; length < bytes.size(); ++length) {
        Compilation_unit back;
        std::string error;
        EXPECT_FALSE(read(std::vector<SERIAL::u8>(bytes.begin(), bytes.begin() + length), &back,
                          &error))
            << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

TEST_F(Serial_test, HostileCountsAndLengthsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<SERIAL::u8> bytes;
    } cases[] = {
        {"huge import count", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
        {"zero-length name", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"name longer than the buffer", {0, 0, 0, 1, 0, 0, 0x04, 0x01, 'a', 'b', 0, 0, 0}},
        {"name past the end", {0, 0, 0, 1, 0, 0, 0, 9, 'a', 'b', 0, 0, 0, 0, 0, 0}},
        {"huge name length", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0, 0, 0}},
        {"tree missing", {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Compilation_unit back;
        std::string error;
        EXPECT_FALSE(read(c.bytes, &back, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(Serial_test, OversizedNodeDataFailsTheUnitsReader)
{
    St_node* root = shader_tree();
    St_node* state = node(Ist::STATE_VARIABLE_REFERENCE);
    const char number[4] = {0, 0, 0, 11};
    state->set_data(number, 4);
    root->add_child(state);
    Compilation_unit unit(root);
    std::vector<SERIAL::u8> bytes = bytes_of(unit);
    {
        Compilation_unit whole;
        ASSERT_TRUE(read(bytes, &whole, nullptr));
        EXPECT_EQ(whole.get_shader_count(), 1);
    }
    // The block's stored size 4 and its four bytes as words, the last one 11.
    const SERIAL::u8 block[] = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(block), std::end(block));
    ASSERT_NE(at, bytes.end());
    at[1] = 1; // the size becomes 65540 blocks of four bytes, more than the rest
    bytes.insert(bytes.end(), 100, 0);
    Compilation_unit back;
    std::string error;
    EXPECT_FALSE(read(bytes, &back, &error));
    EXPECT_NE(error.find("syntax-tree node data of 65540 bytes"), std::string::npos) << error;
    // The passes never ran over the partial tree.
    EXPECT_EQ(back.get_shader_count(), 0);
}

TEST_F(Serial_test, BinaryDataWhereNamesBelongIsNeverReadAsText)
{
    // Names carried as binary blocks have no terminating NUL.
    St_node* struct_name = node(Ist::IDENTIFIER);
    struct_name->set_data("abc", 3);
    St_node* shader_name = node(Ist::IDENTIFIER);
    shader_name->set_data("xyz", 3);
    St_node* method = function("main", {}, {});
    St_node* declarator =
        method->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::FUNCTION_DECLARATOR);
    declarator->get_first_child()->set_data("main", 4);
    St_node* root = node(Ist::DECLARATION_LIST, nullptr,
                         {node(Ist::CLASS_DECLARATION, "struct", {struct_name}),
                          node(Ist::CLASS_DECLARATION, "shader",
                               {shader_name, node(Ist::CLASS_BLOCK_LIST, nullptr,
                                                  {block("member", {method})})})});
    Compilation_unit unit(root);
    Compilation_unit back;
    ASSERT_TRUE(read(bytes_of(unit), &back, nullptr));
    EXPECT_EQ(back.get_type_definition_count(), 0);
    ASSERT_EQ(back.get_shader_count(), 1);
    EXPECT_EQ(back.get_shader_name(0), nullptr);
    EXPECT_EQ(back.get_shader_decl(0)->main_method, nullptr);
    back.obfuscate();
}

TEST_F(Serial_test, TreeWithSiblingRootsIsRefused)
{
    St_node* root = node(Ist::DECLARATION_LIST);
    St_node* holder = node(Ist::BLOCK, nullptr, {root, node(Ist::DECLARATION_LIST)});
    Compilation_unit unit;
    unit.m_root = root;
    const std::vector<SERIAL::u8> bytes = bytes_of(unit);
    unit.m_root = nullptr;
    holder->delete_tree();
    Compilation_unit back;
    std::string error;
    EXPECT_FALSE(read(bytes, &back, &error));
    EXPECT_NE(error.find("more than one root"), std::string::npos) << error;
    EXPECT_EQ(back.get_root(), nullptr);
}

TEST_F(Serial_test, NameOfTheBufferSizeIsAccepted)
{
    const std::string name(Compilation_unit::MAX_IMPORT_NAME, 'n');
    Fake_driver::modules[name] = &lib;
    Compilation_unit unit;
    unit.add_import_decl(name.c_str(), &lib);
    Compilation_unit back;
    ASSERT_TRUE(read(bytes_of(unit), &back, nullptr));
    ASSERT_EQ(back.get_import_count(), 2);
    EXPECT_EQ(back.m_imports[1].name, name);
}

TEST_F(Serial_test, LongerNamesAreCutWhenWritten)
{
    const std::string name(Compilation_unit::MAX_IMPORT_NAME + 10, 'n');
    Compilation_unit unit;
    unit.add_import_decl(name.c_str(), &lib);
    Compilation_unit back;
    ASSERT_TRUE(read(bytes_of(unit), &back, nullptr));
    ASSERT_EQ(Fake_driver::asked.size(), 1u);
    EXPECT_EQ(Fake_driver::asked[0], name.substr(0, Compilation_unit::MAX_IMPORT_NAME));
}

// ---------------------------------------------------------------------------------------------
// Files

class File_test : public Serial_test {
protected:
    File_test()
    {
        char pattern[] = "/tmp/unit_test_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        path = pattern;
    }
    ~File_test() override { std::remove(path.c_str()); }

    std::vector<char> contents()
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    void write_contents(const std::vector<char>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string path;
};

TEST_F(File_test, WriteBinaryAndReadBinaryRoundTrip)
{
    Compilation_unit unit(shader_tree());
    unit.add_import_decl("standard", &standard);
    unit.add_import_decl("lib", &lib);
    unit.write_binary(path.c_str());
    const std::vector<char> file = contents();
    ASSERT_GT(file.size(), 256u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x57);
    EXPECT_EQ(static_cast<unsigned char>(file[1]), 0xEA);

    Compilation_unit back;
    back.set_compiler_services(&services);
    back.read_binary(path.c_str());
    ASSERT_EQ(back.get_import_count(), 2);
    ASSERT_NE(back.get_root(), nullptr);
    EXPECT_TRUE(St_node::compare_tree(back.get_root(), unit.get_root()));
    EXPECT_EQ(back.get_shader_count(), 1);
}

TEST_F(File_test, DamagedFilesLeaveNothingInTheUnit)
{
    Compilation_unit unit(shader_tree());
    unit.add_import_decl("standard", &standard);
    unit.add_import_decl("lib", &lib);
    unit.write_binary(path.c_str());
    const std::vector<char> file = contents();

    struct Case {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    // A changed body byte breaks the sum after the whole unit was read.
    cases.push_back({"import count", file});
    cases.back().bytes[128 + 3] ^= 0x01;
    cases.push_back({"foreign header", file});
    cases.back().bytes[0] = 'X';
    cases.push_back({"cut into the footer", std::vector<char>(file.begin(), file.end() - 1)});
    cases.push_back({"cut in the body", std::vector<char>(file.begin(), file.begin() + 128 + 10)});
    for (const Case& c : cases) {
        write_contents(c.bytes);
        Compilation_unit back;
        back.set_compiler_services(&services);
        back.read_binary(path.c_str());
        EXPECT_EQ(back.get_root(), nullptr) << c.what;
        EXPECT_EQ(back.get_import_count(), 0) << c.what;
        EXPECT_EQ(back.get_shader_count(), 0) << c.what;
        EXPECT_TRUE(back.get_messages().empty()) << c.what;
    }
}

// Collects the lines logged while it is installed.
class Log_capture : public LOG::ILog_target {
public:
    struct Line {
        int module;
        int code;
        std::string text;
    };
    Log_capture()
    {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->add_log_target(this);
    }
    ~Log_capture() override { LOG::vsdk_log->remove_log_target(this); }
    bool message(SYSTEM::Module_id module, LOG::ILogger::Category, int code, int, const char*,
                 const char* text, bool) override
    {
        lines.push_back(Line{static_cast<int>(module), code, text ? text : ""});
        return true;
    }
    bool has(int module, int code, const std::string& part) const
    {
        for (const Line& line : lines)
            // The logged code carries the module and category in front of the number.
            if (line.module == module && line.code % 1000 == code &&
                line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<Line> lines;
};

TEST_F(File_test, UnresolvableRelativePathIsLoggedAndChangesNothing)
{
    Log_capture log;
    Compilation_unit unit;
    unit.read_binary("no/such/unit_file.bkvd");
    EXPECT_EQ(unit.get_import_count(), 0);
    EXPECT_TRUE(unit.get_messages().empty());
    EXPECT_TRUE(log.has(105, 7, "can not find path 'no/such/unit_file.bkvd'"));
}

TEST_F(File_test, HeaderAndFooterFailuresAreLogged)
{
    Log_capture log;
    Compilation_unit unit;
    unit.write_binary("/nonexistent-directory/unit.bkvd");
    std::ifstream in("/nonexistent-directory/unit.bkvd");
    EXPECT_FALSE(in.good());
    EXPECT_TRUE(log.has(116, 5, "failed to write header of /nonexistent-directory/unit.bkvd"));

    Compilation_unit missing;
    missing.read_binary("/nonexistent-directory/unit.bkvd");
    EXPECT_TRUE(log.has(116, 3, "failed to read header of /nonexistent-directory/unit.bkvd"));

    unit.write_binary(path.c_str());
    std::vector<char> file = contents();
    file[file.size() - 120] ^= 0x01; // the footer's sum
    write_contents(file);
    Compilation_unit damaged;
    damaged.read_binary(path.c_str());
    EXPECT_TRUE(log.has(116, 4, "failed to read footer of " + path));
}

TEST_F(Serial_test, UnknownShaderNameIsLogged)
{
    Log_capture log;
    Compilation_unit unit;
    EXPECT_EQ(unit.get_shader_decl("Nowhere"), nullptr);
    EXPECT_TRUE(log.has(116, 2, "Shader Nowhere was not found in the shader declarations"));
    EXPECT_EQ(unit.create_class("Nowhere"), nullptr);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
