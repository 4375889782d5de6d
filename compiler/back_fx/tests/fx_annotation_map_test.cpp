// The annotation map: what the file's entries put into the maps, what the reader refuses so that
// no file can put other text into an effect, that a refused file leaves no partial data, and
// that the installation's file is found before one in the working directory.
#include "compiler/back_fx/fx_annotation_map.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using QV::GEN_FX::Annotation_map;
using QV::GEN_FX::Annotation_map_reader;
using QV::GEN_FX::Semantic_map;
using QV::GEN_FX::Vertex_stream_map;

// The four maps one reader fills, held together so that a test or a table row can begin with empty
// ones. They outlive the reader, so a test looks at what the reader stored and not at any state of
// the reader.
struct Maps {
    Annotation_map annotations;
    Semantic_map semantics;
    Annotation_map types;
    Vertex_stream_map streams;
    // Makes a new reader for each call, so nothing of one parse is carried into the next, while
    // the maps keep what they hold. Tests that expect success may leave `problem` null; a refused
    // text returns false and puts its reason there.
    bool read(const std::string& text, std::string* problem = nullptr)
    {
        Annotation_map_reader reader(annotations, semantics, types, &streams);
        return reader.read_text(text, problem);
    }
};

// One document holds every kind of entry the reader knows, one element it does not know, and one
// stream entry without a name, so their effects on each other show as well.
TEST(Fx_annotation_map, EntriesFillTheirMaps)
{
    Maps maps;
    ASSERT_TRUE(maps.read(R"(<map>
  <semantic_map_entry name="__object_to_ndc" semantic="WorldViewProjection">
    <annotation name="UIName" type="string" value="to &quot;ndc&quot;"/>
    <annotation name="UIMin" type="float" value="-1.5"/>
  </semantic_map_entry>
  <annotation_map_entry name="range">
    <annotation name="UIMin" member="0"/>
    <annotation name="UIMax" member="1" type="float" value="ignored"/>
  </annotation_map_entry>
  <type_map_entry name="Color"><annotation name="UIWidget" type="string" value="Color"/></type_map_entry>
  <vertex_stream_map_entry name="texcoord0" type="float2" semantic="TEXCOORD0"/>
  <vertex_stream_map_entry type="float2"/>
  <other><annotation name="Loose" type="int" value="3"/></other>
</map>)"));
    // The count comes first because operator[] would create a missing entry and hide that the
    // reader never stored it.
    ASSERT_EQ(maps.semantics.count("__object_to_ndc"), 1u);
    const auto& entry = maps.semantics["__object_to_ndc"];
    EXPECT_EQ(entry.semantic, "WorldViewProjection");
    ASSERT_EQ(entry.annotations.size(), 2u);
    // The value is decoded and then encoded again. The XML parser turns to &quot;ndc&quot; into to
    // "ndc", and the reader stores it as a finished string literal: outer quotes added, each inner
    // quote behind a backslash.
    EXPECT_EQ(entry.annotations[0].value, "\"to \\\"ndc\\\"\"");
    // A number is kept as the text of the file, -1.5, without the f suffix that the generator
    // gives the shader's own constants.
    EXPECT_EQ(entry.annotations[1].value, "-1.5");
    ASSERT_EQ(maps.annotations["range"].size(), 2u);
    // With a member attribute the annotation stands for one argument of the shader's annotation: 0
    // is the first argument of range, 1 the second.
    EXPECT_EQ(maps.annotations["range"][0].member_index, 0);
    EXPECT_EQ(maps.annotations["range"][1].member_index, 1);
    // The member index wins over a literal in the same element. The text "ignored" is no float and
    // would be refused as a value, but here it is neither checked nor stored.
    EXPECT_EQ(maps.annotations["range"][1].value, "");
    EXPECT_EQ(maps.types["Color"][0].value, "\"Color\"");
    EXPECT_EQ(maps.streams["texcoord0"].type, "float2");
    // Two stream entries went in and one stays: the one without a name is passed over and the
    // document is still accepted. A semantic entry without a name is refused instead, as the table
    // of refused documents below shows.
    EXPECT_EQ(maps.streams.size(), 1u);
    // Only the directly enclosing element decides: the loose annotation belongs to the semantic
    // entry of the last entry name.
    ASSERT_EQ(maps.semantics["Color"].annotations.size(), 1u);
    // Only the type entry was ever called Color, so this semantic entry exists for no other reason
    // than the loose annotation, which took over the last name the reader had seen.
    EXPECT_EQ(maps.semantics["Color"].annotations[0].name, "Loose");
}

// An annotation with neither a type nor a member index can not be declared in an effect, so it is
// dropped by itself; the entry around it and the annotations beside it stay.
TEST(Fx_annotation_map, AnUntypedAnnotationIsLeftOutAndTheRestKept)
{
    Maps maps;
    ASSERT_TRUE(maps.read(R"(<m><semantic_map_entry name="a" semantic="ONE">
<annotation name="untyped" value="slider"/><annotation name="bare"/><annotation name="x" type="int" value="1"/>
</semantic_map_entry><type_map_entry name="T"><annotation name="member" member="0"/></type_map_entry></m>)"));
    // The entry's semantic survives although two of its three annotations are dropped: "untyped"
    // has a value but no type, "bare" has neither.
    EXPECT_EQ(maps.semantics["a"].semantic, "ONE");
    ASSERT_EQ(maps.semantics["a"].annotations.size(), 1u);
    EXPECT_EQ(maps.semantics["a"].annotations[0].name, "x");
    // A member annotation takes its type from the argument it maps.
    ASSERT_EQ(maps.types["T"].size(), 1u);
    // This one has no type either and is kept all the same. The member index is what makes the
    // difference, so the reader must look at it before it drops an annotation for want of a type.
    EXPECT_EQ(maps.types["T"][0].member_index, 0);
}

// A second entry with the same name replaces the first as a whole and is not merged with it. The
// second one here has no annotations, so an "x" left over from the first would show a merge.
TEST(Fx_annotation_map, LaterEntriesReplaceEarlierOnes)
{
    Maps maps;
    ASSERT_TRUE(maps.read(R"(<m><semantic_map_entry name="a" semantic="ONE"><annotation name="x" type="int" value="1"/>
</semantic_map_entry><semantic_map_entry name="a" semantic="TWO"/></m>)"));
    EXPECT_EQ(maps.semantics["a"].semantic, "TWO");
    EXPECT_TRUE(maps.semantics["a"].annotations.empty());
}

// Each row is refused for its own reason, and the maps must then hold just what they held before.
// This covers text the parser can not read as well as well-formed text with values that could add
// code to an effect.
TEST(Fx_annotation_map, RefusedDocumentsLeaveTheMapsAlone)
{
    // `problem` is only a piece of the expected message, so the reader may put positions or names
    // around it.
    struct Case {
        const char* name;
        const char* text;
        const char* problem;
    };
    // The malformed row has its entry complete before the wrong closing tag is met, so a reader
    // that stored entries as it went would leave a "b" behind. The rows about code carry
    // punctuation that would end a declaration: the semantic "S; float x", written after a colon,
    // would declare a second global.
    const Case cases[] = {
        {"malformed", "<m><semantic_map_entry name=\"b\" semantic=\"S\"></m>", "mismatched tag"},
        {"truncated", "<m><semantic_map_entry name=\"b\"", "unclosed token"},
        {"code in a semantic", "<m><semantic_map_entry name=\"b\" semantic=\"S; float x\"/></m>", "no identifier"},
        {"code in a value", "<m><semantic_map_entry name=\"b\"><annotation name=\"n\" type=\"float\" value=\"1; }\"/>"
                            "</semantic_map_entry></m>", "no float"},
        {"code in a type", "<m><type_map_entry name=\"b\"><annotation name=\"n\" type=\"float x;\" value=\"1\"/>"
                           "</type_map_entry></m>", "no type"},
        {"code in a name", "<m><type_map_entry name=\"b\"><annotation name=\"n=1;\" type=\"int\" value=\"1\"/>"
                           "</type_map_entry></m>", "no identifier"},
        {"stream type", "<m><vertex_stream_map_entry name=\"normal\" type=\"float3)\"/></m>", "no identifier"},
        {"entry without a name", "<m><semantic_map_entry semantic=\"S\"/></m>", "without a name"},
        {"annotation as root", "<annotation name=\"n\" type=\"int\" value=\"1\"/>", "root"},
    };
    for (const Case& c : cases) {
        // New maps for each row, so that something left behind by one document can not be taken
        // for the work of the next.
        Maps maps;
        // An entry from before the read shows that a refusal does not clear the maps either.
        maps.semantics["kept"].semantic = "KEPT";
        std::string problem;
        EXPECT_FALSE(maps.read(c.text, &problem)) << c.name;
        // The reason is checked too; otherwise a row could pass because its text was refused for
        // some other mistake.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        // A size of one rules out both faults at once: an entry "b" added from the refused text,
        // and the older entry removed.
        EXPECT_EQ(maps.semantics.size(), 1u) << c.name;
        EXPECT_EQ(maps.semantics["kept"].semantic, "KEPT") << c.name;
        EXPECT_TRUE(maps.annotations.empty() && maps.types.empty() && maps.streams.empty()) << c.name;
    }
}

// make_annotation_value turns a type and a raw text into the text written after the equals sign,
// or returns false when the text does not fit the type. The cases go from escaping, through
// blanks, to refusals.
TEST(Fx_annotation_map, StringValuesAreEscaped)
{
    std::string out;
    // Quote, backslash, newline and tab each become a two-character escape and the whole is put in
    // quotes, so the literal stays on one line and ends where it should.
    ASSERT_TRUE(QV::GEN_FX::make_annotation_value("string", "a\"b\\c\n\td", &out));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\td\"");
    // The blanks in a vector are dropped, while braces, commas and the spelling of each number
    // stay: -3e2 is not rewritten as -300.
    EXPECT_TRUE(QV::GEN_FX::make_annotation_value("float4", "{1, 2.5, -3e2, .5}", &out));
    EXPECT_EQ(out, "{1,2.5,-3e2,.5}");
    EXPECT_TRUE(QV::GEN_FX::make_annotation_value("bool", " true ", &out));
    EXPECT_EQ(out, "true");
    // Type names are matched with their case: "string" is accepted above, "String" is not.
    EXPECT_FALSE(QV::GEN_FX::make_annotation_value("String", "abc", &out));
    EXPECT_FALSE(QV::GEN_FX::make_annotation_value("float", "", &out));
    // A list with nothing between two commas is refused, just as an empty text is no float.
    EXPECT_FALSE(QV::GEN_FX::make_annotation_value("float4", "{1,,2}", &out));
}

// Gives each test two directories, one set as the compiler's shader path and one made the working
// directory, so that a test decides which of them holds a map. The working directory belongs to
// the whole process and has to be put back afterwards.
class Fx_annotation_file_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps test programs that run side by side apart. Tests of one process
        // share the name, which works because each TearDown removes the tree before the next SetUp
        // makes it again. An empty TMPDIR counts as unset.
        m_root = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_fx_axml_" + std::to_string(getpid());
        m_installed = m_root + "/installed";
        m_work = m_root + "/work";
        ASSERT_EQ(std::system(("mkdir -p '" + m_installed + "' '" + m_work + "'").c_str()), 0);
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        // Stored only once getcwd has succeeded, and before the chdir: TearDown takes an empty
        // string to mean that the directory was never changed.
        m_previous = buffer;
        ASSERT_EQ(chdir(m_work.c_str()), 0);
        // The session was checked at the top because this reaches through the process's compiler
        // object.
        QV::COMPILER::mod_compiler->set_shader_path(m_installed.c_str());
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, so it can not assume
    // that SetUp got to its end.
    void TearDown() override
    {
        if (!m_previous.empty()) {
            // The process leaves m_work before the tree that holds it is removed.
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // Replaces a file of the same name. The stream is closed on return, so the text is on disk
    // before the next request looks for it.
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path);
        out << text;
    }
    // Declared before the session, so it is constructed first and destroyed last and exists for
    // the session's whole life.
    QV::LOG::TESTING::Log_capture m_log;
    QV::GEN_GL::TESTING::Compiler_session m_session;
    std::string m_root, m_installed, m_work, m_previous;
};

// The shader declares no parameter of its own. The tests below look at __object_to_ndc, which the
// generated vertex program needs for any shader whose vertices come in object space.
const char* const SHADER = "shader P { output: Color result; void main() { result = Color(1.0, 0.0, 0.0, 1.0); } };\n";

// Both arguments go into the XML as they stand, so a caller has to write quotes as entities, as
// the &quot; in the next test.
std::string map_with(const char* semantic, const char* name)
{
    return std::string("<m><semantic_map_entry name=\"__object_to_ndc\" semantic=\"") + semantic +
           "\"><annotation name=\"UIName\" type=\"string\" value=\"" + name + "\"/></semantic_map_entry></m>";
}

// Both directories hold a default.axml with a different semantic, and no option names a map, so
// the effect's text tells which file was read.
TEST_F(Fx_annotation_file_test, InstalledMapComesBeforeTheWorkingDirectory)
{
    write(m_installed + "/default.axml", map_with("WorldViewProjection", "a &quot;b&quot;"));
    write(m_work + "/default.axml", map_with("Planted", "planted"));
    std::string messages;
    auto unit = m_session.compile(SHADER, false, &messages);
    ASSERT_TRUE(unit) << messages;
    const std::string text = QV::GEN_FX::TESTING::generate_fx(unit.get(), {}).text;
    // The whole declaration is compared: the semantic after the name, then the annotation block,
    // with the quotes of a "b" escaped again for the effect.
    EXPECT_NE(text.find("float4x4 __object_to_ndc : WorldViewProjection\n<\n\tstring UIName = \"a \\\"b\\\"\";\n>;\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Planted"), std::string::npos);
}

// A map that can not be read is reported and left out, and the effect is made without it.
TEST_F(Fx_annotation_file_test, MalformedMapIsReportedAndNotUsed)
{
    // The entry and its semantic are complete when the text breaks off, so the reader has already
    // seen "Half" when it finds the document unfinished.
    write(m_installed + "/broken.axml", "<m><semantic_map_entry name=\"__object_to_ndc\" semantic=\"Half\">");
    std::string messages;
    auto unit = m_session.compile(SHADER, false, &messages);
    ASSERT_TRUE(unit) << messages;
    // Drops what compiling the shader logged, so the message looked for below comes from this
    // request.
    m_log.clear();
    const auto code = QV::GEN_FX::TESTING::generate_fx(unit.get(), {{"annotation_map", "broken.axml"}});
    ASSERT_TRUE(code.made);
    EXPECT_TRUE(m_log.contains("broken.axml not used")) << m_log.all_text();
    EXPECT_EQ(code.text.find("Half"), std::string::npos);
    // The semicolon straight after the name shows that the parameter has neither a semantic nor an
    // annotation block.
    EXPECT_NE(code.text.find("\nfloat4x4 __object_to_ndc;\n"), std::string::npos);
}

} // namespace

namespace {

// There are two layers of escapes here: C++ turns \\t into \t, which the shader language then
// reads as a tab. The annotation text therefore holds a real tab and real quotes, and the
// generator must escape them once more.
const char* const ANNOTATED =
    "annotation ui_name(string s);\nannotation range(float a, float b);\nannotation semantic(string s);\n"
    "shader Q { input: Color tint = Color(1.0, 0.0, 0.0, 1.0) { ui_name(\"Tint\\t\\\"x\\\"\"); range(0.0, 1.0);"
    " semantic(\"DIFFUSE\"); };\n"
    "  output: Color result; void main() { result = tint; } };\n";

// One unit is generated twice, first with no map file and then with one, so the two texts differ
// only through the map and one option.
TEST_F(Fx_annotation_file_test, ParameterAnnotationsMappedAndUnmapped)
{
    std::string messages;
    auto unit = m_session.compile(ANNOTATED, false, &messages);
    ASSERT_TRUE(unit) << messages;
    const std::string plain = QV::GEN_FX::TESTING::generate_fx(unit.get(), {}).text;
    // Without a map each annotation is written under its own name. One with several arguments gets
    // a line for each, numbered from zero: range(0.0, 1.0) gives range0 = 0.0f and range1 = 1.0f.
    // The semantic annotation serves twice, after the colon and as a string.
    EXPECT_NE(plain.find("float4 kvd_tint : DIFFUSE \n<\n\tstring ui_name = \"Tint\\t\\\"x\\\"\";\n"
                         "\tfloat range0 = 0.0f;\n\tfloat range1 = 1.0f;\n\tstring semantic = \"DIFFUSE\";\n"
                         "> = float4(1.0f, 0.0f, 0.0f, 1.0f);\n"),
              std::string::npos)
        << plain;
    // Written only now, so the first request could not see it, and the second proves that the file
    // is looked up again for each request.
    write(m_installed + "/default.axml",
          "<m><annotation_map_entry name=\"range\"><annotation name=\"UIMin\" member=\"0\"/>"
          "<annotation name=\"UIMax\" member=\"1\"/><annotation name=\"UIStep\" type=\"float\" value=\"0.1\"/>"
          "</annotation_map_entry><type_map_entry name=\"Color\"><annotation name=\"UIWidget\" type=\"string\""
          " value=\"Color\"/></type_map_entry></m>");
    // Turning this option off drops the annotations no map entry covers, here the ui_name and
    // semantic strings. The semantic after the colon stays.
    const std::string mapped = QV::GEN_FX::TESTING::generate_fx(unit.get(), {{"generate_umapped_annotations", "false"}}).text;
    // UIMin and UIMax take the shader's own arguments and end in f, while UIStep is the map's
    // text, 0.1. The entry for the parameter's type, Color, adds its annotation after those of the
    // entry for range.
    EXPECT_NE(mapped.find("float4 kvd_tint : DIFFUSE \n<\n\tfloat UIMin = 0.0f;\n\tfloat UIMax = 1.0f;\n"
                          "\tfloat UIStep = 0.1;\n\tstring UIWidget = \"Color\";\n> = float4(1.0f, 0.0f, 0.0f, 1.0f);\n"),
              std::string::npos)
        << mapped;
    // The text checks above stand by themselves; where the tools are not installed this last step
    // is left out and the test can still pass.
    if (QV::GEN_FX::TESTING::have_hlsl_tools()) {
        std::string log;
        EXPECT_TRUE(QV::GEN_FX::TESTING::hlsl_compiles(QV::GEN_FX::TESTING::effect_programs(mapped), "fragment_main",
                                                       "frag", &log))
            << log;
    }
}

} // namespace

namespace {

// Imported units come from the same search path: each is written once, after what it imports,
// and only the functions the shader reaches.
TEST_F(Fx_annotation_file_test, ImportsWriteOnceDeepestFirstAndOnlyWhatIsReached)
{
    // Two functions, of which the shader reaches only one, so leaving out the other can be
    // checked.
    write(m_installed + "/lib_c.kvd", "float from_c(float x) { return x + 1.0; }\nfloat unused_c(float x) { return x; }\n");
    // lib_b imports lib_c and the shader imports both, so lib_c is reached along two paths and
    // could be written twice.
    write(m_installed + "/lib_b.kvd", "#import <lib_c.kvd>\nfloat from_b(float x) { return from_c(x) * 2.0; }\n");
    std::string messages;
    auto unit = m_session.compile("#import <lib_b.kvd>\n#import <lib_c.kvd>\n"
                                  "shader S { input: float k = 1.0; output: float r;\n"
                                  "  void main() { r = from_b(k) + from_c(k); } };\n",
                                  false, &messages);
    ASSERT_TRUE(unit) << messages;
    const std::string code = QV::GEN_FX::TESTING::generate_fx(unit.get(), {{"format", "HLSL"}}).text;
    // The line break after the parenthesis belongs to a definition; a call goes on with its
    // arguments on the same line, so calls are not matched.
    const size_t c = code.find("float from_c(\n");
    const size_t b = code.find("float from_b(\n");
    ASSERT_NE(c, std::string::npos) << code;
    ASSERT_NE(b, std::string::npos) << code;
    // from_b calls from_c, and a function has to be defined before its first use.
    EXPECT_LT(c, b);
    // The search starts one character past the first definition, so finding nothing means there is
    // exactly one.
    EXPECT_EQ(code.find("float from_c(\n", c + 1), std::string::npos) << code;
    EXPECT_EQ(code.find("unused_c"), std::string::npos) << code;
    // A call to a shader function is given `state` as an added first argument, which its
    // definition must expect too.
    EXPECT_NE(code.find("\treturn (from_c(state, kvd_x)) * 2.0f;\n"), std::string::npos) << code;
    EXPECT_NE(code.find("#ifndef from_c__float__float\n#define from_c__float__float 1\n"), std::string::npos) << code;
    if (QV::GEN_FX::TESTING::have_hlsl_tools()) {
        std::string log;
        EXPECT_TRUE(QV::GEN_FX::TESTING::hlsl_compiles(QV::GEN_FX::TESTING::effect_programs(code), "fragment_main",
                                                       "frag", &log))
            << log;
    }
}

} // namespace

namespace {

// With conformance on, three annotations together make one binding: type "point", index "0" and
// source "light_position" become Sas.Pointlights[0].Position.
TEST_F(Fx_annotation_file_test, SasConformanceBindsLightParameters)
{
    std::string messages;
    auto unit = m_session.compile("annotation light_type(string s);\nannotation light_index(string s);\n"
                                  "annotation parameter_source(string s);\nannotation semantic(string s);\n"
                                  "shader L { input: float3 where = float3(0.0, 0.0, 0.0) { light_type(\"point\");"
                                  " light_index(\"0\"); parameter_source(\"light_position\"); semantic(\"POS\"); };\n"
                                  "  output: Color result; void main() { result = Color(where.x, 0.0, 0.0, 1.0); } };\n",
                                  false, &messages);
    ASSERT_TRUE(unit) << messages;
    const std::string code =
        QV::GEN_FX::TESTING::generate_fx(unit.get(), {{"format", "HLSL"}, {"hlsl_sas_conformance", "true"}}).text;
    EXPECT_NE(code.find("\tstring SasBindAddress = \"Sas.Pointlights[0].Position\";\n"), std::string::npos) << code;
    // The parameter asks for the semantic POS as well, which is left out beside the binding. The
    // request below, without the option, writes it, so the option alone decides.
    EXPECT_EQ(code.find("kvd_where : POS"), std::string::npos) << "no semantic beside other annotations";
    EXPECT_NE(QV::GEN_FX::TESTING::generate_fx(unit.get(), {{"format", "HLSL"}}).text.find("float3 kvd_where : POS \n"),
              std::string::npos);
}

} // namespace
