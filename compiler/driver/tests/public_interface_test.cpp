// A host of the public compiler interface: everything below goes through the interface objects
// of qv/vesk_compiler.h; only the start and stop of the compiler module reach inside, until the
// library entry starts it for a host.
#include "qv/vesk_compiler.h"

#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;

const char* const SURFACE_SHADER = R"(
shader Tinted_surface {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
        float gain = 2.0;
    output:
        Color result;
    void main()
    {
        result = tint * gain;
    }
};
)";

// The reported length leaves out the terminating zero, hence the extra byte: a message of 10
// characters needs a buffer of 11. The index has to be below the error count.
std::string error_text(ICompiler_errors* errors, int index)
{
    std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(index)) + 1);
    errors->get_error_string(index, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

// Sized like the error text: the size of a part does not count its terminating zero.
std::string part_text(IGenerated_shader* shader, int index)
{
    std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(index)) + 1);
    shader->get_source_code(index, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

// The fragment part of the unit's GLSL, or "none" when no code came back.
std::string glsl_fragment(ICompilation_unit* unit, ICompiler_options* options)
{
    Interface* generated = unit->generate_shader("GL", options);
    // Kept apart from the empty text below, which stands for a result that came back without
    // exactly two parts.
    if (!generated)
        return "none";
    // The interface that is handed out carries a reference of its own, so both this pointer and
    // the generated object have to be released.
    IGenerated_shader* code =
        static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
    // The text is copied into a string before the releases, since it must outlive the object it
    // came from.
    const std::string text = code && code->get_source_code_count() == 2 ? part_text(code, 1) : "";
    if (code)
        code->release();
    generated->release();
    return text;
}

// The compiler, error and options objects last for a whole test, so an option set early in a test
// still applies to its later calls.
class Public_interface_test : public ::testing::Test {
protected:
    // The log starts before the compiler module, and the interface is fetched once both are up.
    // TearDown undoes this in reverse, giving back the interface objects before the module stops.
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        m_compiler = get_vesk_compiler_interface();
        ASSERT_NE(m_compiler, nullptr);
        m_errors = m_compiler->create_errors();
        m_options = m_compiler->create_options();
    }
    void TearDown() override
    {
        m_options->release();
        m_errors->release();
        m_compiler->release();
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }

    IVesk_compiler* m_compiler = nullptr;
    ICompiler_errors* m_errors = nullptr;
    ICompiler_options* m_options = nullptr;
};

TEST_F(Public_interface_test, ObjectsAnswerTheirOwnIds)
{
    Interface* same = m_compiler->get_interface(IVesk_compiler::INTERFACE_ID);
    EXPECT_EQ(same, m_compiler);
    // Drops only the reference that get_interface added; the fixture still holds its own.
    same->release();
    // An id the object does not implement gives null, so there is nothing to release.
    EXPECT_EQ(m_compiler->get_interface(IGenerated_shader::INTERFACE_ID), nullptr);
    // Every call of the factory makes an object of its own.
    IVesk_compiler* other = get_vesk_compiler_interface();
    EXPECT_NE(other, m_compiler);
    other->release();
}

TEST_F(Public_interface_test, SurfaceShaderFromTextToGlslParts)
{
    ICompilation_unit* unit = m_compiler->compile_string(SURFACE_SHADER, m_errors, m_options);
    ASSERT_NE(unit, nullptr) << (m_errors->count() ? error_text(m_errors, 0) : "");
    EXPECT_EQ(m_errors->count(), 0);
    ASSERT_EQ(unit->get_shader_count(), 1);
    EXPECT_STREQ(unit->get_shader_name(0), "Tinted_surface");

    std::vector<std::string> back_ends;
    for (int k = 0; k < m_compiler->get_back_end_count(); ++k)
        back_ends.push_back(m_compiler->get_back_end_type(k));
    // The order is checked along with the names, because hosts reach the back ends by index.
    EXPECT_EQ(back_ends, (std::vector<std::string>{"Swrc", "FX", "GL"}));
    // The two nearest indices outside the range, -1 and the count itself, give null.
    EXPECT_EQ(m_compiler->get_back_end_type(-1), nullptr);
    EXPECT_EQ(m_compiler->get_back_end_type(m_compiler->get_back_end_count()), nullptr);

    m_options->set("shader_name", "Tinted_surface");
    Interface* generated = unit->generate_shader("GL", m_options);
    ASSERT_NE(generated, nullptr);
    IGenerated_shader* code =
        static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->get_source_code_count(), 2);
    EXPECT_STREQ(code->get_source_code_ext(0), "gl");
    EXPECT_STREQ(code->get_source_code_ext(1), "gl");
    EXPECT_NE(part_text(code, 0).find("gl_Position"), std::string::npos);
    EXPECT_NE(part_text(code, 1).find("gl_FragColor"), std::string::npos);
    // Compares pointers: the result refers to the very object that was passed in, not to a copy
    // with equal settings.
    EXPECT_EQ(code->get_compilation_options(), m_options);
    // A short buffer gets the start of the text and its terminating zero.
    char start[4] = {'x', 'x', 'x', 'x'};
    code->get_source_code(0, start, sizeof start);
    EXPECT_EQ(std::string(start), part_text(code, 0).substr(0, 3));
    code->release();
    generated->release();

    // Back end names are matched by case, so "gl" finds none although "GL" does.
    EXPECT_EQ(unit->generate_shader("gl", m_options), nullptr);
    unit->release();
}

TEST_F(Public_interface_test, MessagesOfABadShaderAndOfAMissingFile)
{
    EXPECT_EQ(m_compiler->compile_string("shader Plain { };\nshader Broken : Nowhere { };\n",
                                         m_errors, m_options),
              nullptr);
    ASSERT_EQ(m_errors->count(), 1);
    EXPECT_EQ(error_text(m_errors, 0), "unknown file:2: error: unknown parent shader \"Nowhere\"");
    EXPECT_EQ(m_errors->get_line(0), 2);

    EXPECT_EQ(m_compiler->compile_string("shader { ", m_errors, m_options), nullptr);
    ASSERT_GE(m_errors->count(), 1);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(error_text(m_errors, 0).rfind("unknown file:1: error: ", 0), 0u) << error_text(m_errors, 0);

    // Every compile of text or a file starts from an empty error object.
    EXPECT_EQ(m_compiler->compile_file("nope.kvd", m_errors, m_options), nullptr);
    ASSERT_EQ(m_errors->count(), 1);
    EXPECT_EQ(error_text(m_errors, 0), "Unable to open file 'nope.kvd'.");
    EXPECT_EQ(m_errors->get_msg_count(), 1);
    // Without an error object the answer is the same.
    EXPECT_EQ(m_compiler->compile_file("nope.kvd", nullptr, nullptr), nullptr);
}

TEST_F(Public_interface_test, GraphCompilesWithoutAGraphCompilerBuildNoUnit)
{
    // The casts choose between the overloads of compile, which a bare null would leave ambiguous.
    // Null input gives a null unit and adds no message.
    EXPECT_EQ(m_compiler->compile(static_cast<IGraph_node*>(nullptr), m_errors, m_options), nullptr);
    EXPECT_EQ(m_compiler->compile(static_cast<IAmbrel_node_class*>(nullptr), m_errors, nullptr),
              nullptr);
    EXPECT_EQ(m_compiler->compile_group(nullptr, m_errors, m_options), nullptr);
    EXPECT_EQ(m_errors->count(), 0);
    ICompilation_unit* empty = m_compiler->create_compilation_unit();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_shader_count(), 0);
    empty->release();
}

// Writes a compiled unit to disk, reads it into an empty one and expects the same fragment text
// from both, character for character.
TEST_F(Public_interface_test, AnEmptyUnitReadFromAPrecompiledFileGeneratesCodeAsTheCompiledOneDoes)
{
    ICompilation_unit* compiled = m_compiler->compile_string(SURFACE_SHADER, m_errors, m_options);
    ASSERT_NE(compiled, nullptr);
    m_options->set("shader_name", "Tinted_surface");
    const std::string expected = glsl_fragment(compiled, m_options);
    ASSERT_NE(expected.find("gl_FragColor"), std::string::npos);
    // Has to be a writable array, since mkstemp replaces the X's in place with the name it picked.
    char path[] = "/tmp/precompiled_unit_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed: write_binary takes a path, and the descriptor would otherwise stay
    // open.
    close(fd);
    compiled->write_binary(path);
    // Released before the file is read, so the second unit cannot lean on the first.
    compiled->release();

    // Its standard functions and its back ends come from the compiler, as for a compiled unit.
    ICompilation_unit* read = m_compiler->create_compilation_unit();
    read->read_binary(path);
    // The file is gone before any code is generated, so the unit must hold all it needs from it.
    std::remove(path);
    ASSERT_EQ(read->get_shader_count(), 1);
    EXPECT_EQ(glsl_fragment(read, m_options), expected);
    read->release();
}

// The unit is tied to the compiler run that made it, not to whichever one is running now. The
// fixture's interface object, fetched before the restart, goes on working and compiles with the
// new one.
TEST_F(Public_interface_test, AUnitThatOutlivesItsCompilerGeneratesNothingAndTheLogSaysWhy)
{
    m_options->set("shader_name", "Tinted_surface");
    ICompilation_unit* old = m_compiler->compile_string(SURFACE_SHADER, m_errors, m_options);
    ASSERT_NE(old, nullptr);
    QV::COMPILER::Mod_compiler::exit();
    // A compiler started in its place is not the one that made the unit.
    ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
    {
        QV::LOG::TESTING::Log_capture log(0xFFF);
        // "none" means that generate_shader returned null, rather than code with missing parts.
        EXPECT_EQ(glsl_fragment(old, m_options), "none");
        EXPECT_TRUE(log.has("no GL code for a unit whose compiler has stopped")) << log.all_text();
    }
    ICompilation_unit* fresh = m_compiler->compile_string(SURFACE_SHADER, m_errors, m_options);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(glsl_fragment(fresh, m_options).find("gl_FragColor"), std::string::npos);
    fresh->release();
    // What the unit holds itself is still there to read.
    EXPECT_STREQ(old->get_shader_name(0), "Tinted_surface");
    old->release();
}

} // namespace
