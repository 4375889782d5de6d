// The trace files of a CgFX material: names kept inside the trace folder, files never written
// through a link, and the three traces of a real effect, the explorer's one well-formed XML
// whatever the effect's names hold.
#include "hwrender/cgfx/cgfx_trace.h"

#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cgfx_material.h"
#include "hwrender/cgfx/cgfx_shader.h"

#include "base/log/testing/log_capture.h"
#include "opengl/testing/ogl_test_context.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace QV {
namespace HWSHADER {
namespace {

// A file that cannot be opened gives an empty string, so a trace that was not written shows up as
// a mismatch with the expected text.
std::string read_file(const std::string& name)
{
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The final argument 1 tells expat that this is the whole document, so an unclosed element counts
// as an error too. Expat takes exactly one root element.
bool well_formed(const std::string& xml)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

class Trace_folder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(m_dir), nullptr); }
    void TearDown() override { std::system((std::string("rm -rf ") + m_dir).c_str()); }
    std::string prefix() const { return std::string(m_dir) + "/"; }

    // mkdtemp overwrites the six X in place, so the array has to be writable, and prefix() names
    // the real folder only once SetUp has run.
    char m_dir[32] = "/tmp/cgfx_trace_XXXXXX";
    LOG::TESTING::Log_capture log;
};

TEST(Cgfx_trace_names, A_material_name_stays_one_file_name)
{
    // Each refused character becomes one underscore: the blank and the three signs of "sp ace<&>"
    // give "sp_ace___". A dot is replaced only at the front, so "../up" becomes "_._up".
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"shgraph_metal_1", "shgraph_metal_1"}, {"a/b", "a_b"},          {"../up", "_._up"},
        {"", "material"},                       {"sp ace<&>", "sp_ace___"}, {".hidden", "_hidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HWSHD_CGFX::safe_file_name(c.name), c.file) << c.name;
}

TEST_F(Trace_folder, A_trace_replaces_an_earlier_one_and_never_writes_through_a_link)
{
    ASSERT_TRUE(HWSHD_CGFX::write_program(prefix(), "m", ".cgfx", "first"));
    ASSERT_TRUE(HWSHD_CGFX::write_program(prefix(), "m", ".cgfx", "second"));
    EXPECT_EQ(read_file(prefix() + "m.cgfx"), "second");
    EXPECT_TRUE(log.contains("--->   Writing generated code to " + prefix() + "m.cgfx"));
    // A link left at the path by someone else is replaced, and what it points to kept.
    const std::string outside = prefix() + "outside.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // link is made.
    std::ofstream(outside) << "keep";
    // The link sits at the very path that write_program joins from the folder, "l" and ".fp".
    ASSERT_EQ(symlink(outside.c_str(), (prefix() + "l.fp").c_str()), 0);
    ASSERT_TRUE(HWSHD_CGFX::write_program(prefix(), "l", ".fp", "trace"));
    EXPECT_EQ(read_file(outside), "keep");
    EXPECT_EQ(read_file(prefix() + "l.fp"), "trace");
    // A folder that is not there: a warning, no file.
    log.clear();
    EXPECT_FALSE(HWSHD_CGFX::write_program(prefix() + "missing/", "m", ".cgfx", "x"));
    EXPECT_TRUE(log.contains("Cannot write the trace file"));
}

TEST_F(Trace_folder, A_materials_three_traces_hold_its_text_its_program_and_its_description)
{
    // Declared before the Cg context and the material, so it is destroyed after both.
    OPENGL::TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Cg_context context(gl.rc());
    // The annotation holds a <, an & and a ]]>, so neither plain XML text nor a CDATA section
    // could carry it unchanged.
    const std::string text = "float k < string UIName = \"a<b & ]]> c\"; > = 0.5;\n"
                             "float4 vs(float4 p : POSITION) : POSITION { return p; }\n"
                             "float4 fragment_main() : COLOR { return float4(k, 0, 0, 1); }\n"
                             "technique T0 { pass P0 { VertexProgram = compile vp40 vs(); "
                             "FragmentProgram = compile fp40 fragment_main(); } }\n";
    Cgfx_material material(&context);
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    HWSHD_CGFX::write_traces(prefix(), "shgraph_<odd>&", text, material);
    // The <, > and & of the name each turn into an underscore.
    const std::string base = prefix() + "shgraph__odd__";
    EXPECT_EQ(read_file(base + ".cgfx"), text);
    const std::string fp = read_file(base + ".fp");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(fp.rfind("-unroll\ncount=4000\n-O2\n\nProfile arg: fp40\nCode:\n", 0), 0u) << fp;
    EXPECT_NE(fp.find("void main()"), std::string::npos) << fp;
    const std::string xml = read_file(base + "_cgfx.xml");
    EXPECT_NE(xml.find("<Effect name=\"not set\">"), std::string::npos) << xml;
    // The added root lets the trace have several top-level elements, but it also means that the
    // trace may not start with an XML declaration.
    EXPECT_TRUE(well_formed("<traces>" + xml + "</traces>")) << xml;

    // A material without an effect leaves only its text.
    Cgfx_material failed(&context);
    EXPECT_FALSE(failed.create("float4 broken("));
    HWSHD_CGFX::write_traces(prefix(), "failed", "float4 broken(", failed);
    EXPECT_EQ(read_file(prefix() + "failed.cgfx"), "float4 broken(");
    // A result other than 0 from access means that no such file was made.
    EXPECT_NE(access((prefix() + "failed.fp").c_str(), F_OK), 0);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
