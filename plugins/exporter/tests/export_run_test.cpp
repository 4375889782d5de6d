// Exports of a real graph through the real compiler and back ends: the files each exporter
// writes, the options it hands the code generator, and what the user is told when it cannot.
#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/exporter_cgfx_targets.h"
#include "plugins/exporter/exporter_dravix_catia.h"
#include "plugins/exporter/exporter_fxcomposer.h"
#include "plugins/exporter/exporter_generic.h"
#include "plugins/exporter/exporter_swrc.h"
#include "plugins/exporter/tests/export_fakes.h"
#include "plugins/exporter/tests/export_run_fixture.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "prod/veskgui/shader_export/export_interface.h"
#include "prod/veskgui/shader_export/shader_export.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace QV::VSDK;
using namespace QV::VESKEXPORT;
using namespace QV::VESKEXPORT::TESTS;
namespace FX = QV::GEN_FX::TESTING;
namespace GL = QV::GEN_GL::TESTING;

// The option listing the effect generator writes after its banner: what the exporter sent.
std::string listing(const std::string& effect)
{
    // The opening looked for is a comment mark followed at once by a newline and a tab, which is
    // how the option listing starts. The end mark is searched from there on, so a comment closed
    // earlier in the text is not taken for it.
    const std::string::size_type start = effect.find("/*\n\t");
    const std::string::size_type end = effect.find("*/\n", start);
    // When the opening is missing, the second search starts past the end and fails too, so both
    // cases give an empty string, which then differs from the expected listing. The 3 added to the
    // length covers the closing star, slash and newline, so the result ends with a line break just
    // as the expected texts do.
    return start == std::string::npos || end == std::string::npos ? std::string() : effect.substr(start, end + 3 - start);
}

TEST_F(Export_run_test, CustomHlslEffectCompilesWithTheHlslFrontEnd)
{
    // The name is given without an extension and the file is read back as wood.fx, so the exporter
    // has to append the extension of its target.
    auto exporter = make<Exporter_generic>(m_folder + "/wood", Exporter_generic::HLSL_FX);
    // An assertion, since nothing below makes sense without the file. The message list is tested
    // before its first entry is read because an export could fail without showing anything.
    ASSERT_TRUE(exporter->export_shader(&m_root, m_view.get())) << (m_prompts.messages.empty() ? "" : m_prompts.messages[0].text);
    const std::string effect = read(m_folder + "/wood.fx");
    ASSERT_FALSE(effect.empty());
    EXPECT_TRUE(m_prompts.messages.empty());
    // The listing is compared as one exact text, in the alphabetical order in which the generator
    // writes it. An option added, dropped, renamed or given another default in the exporter
    // therefore fails here, and this text has to change with it.
    EXPECT_EQ(listing(effect),
              "/*\n\tadd_default_states : true\n\talpha_transparency : false\n\tannotation_map : default.axml\n"
              "\tdepth_test : true\n\tdepth_write : true\n\tface_forward : false\n\tflip_tex2d_v : false\n"
              "\tformat : HLSL\n\tfragment_shader_profile : ps_3_0\n\tgenerate_sampler_states : true\n"
              "\tgenerate_samplers : true\n\tgenerate_umapped_annotations : false\n\thlsl_sas_conformance : false\n"
              "\tinternal_space : camera\n\trotate_cube_map : false\n\tshader_type : surface\n\ttwo_sided : false\n"
              "\tuse_oit : false\n\tvertex_shader_profile : vs_3_0\n\tvertex_stream_space : object\n"
              "\tvs_binding_binormal : BINORMAL\n\tvs_binding_tangent : TANGENT\n*/\n");
    // The skip comes after the checks that need no outside tool, so the file and its options are
    // still tested on a machine without the two programs.
    if (!FX::have_hlsl_tools())
        GTEST_SKIP() << "glslangValidator or spirv-cross is not installed";
    const std::string programs = FX::effect_programs(effect);
    std::string log;
    // The log is filled by the call and streamed only when the expectation fails, together with
    // the program text, so that a message about a line can be matched with its source.
    EXPECT_TRUE(FX::hlsl_compiles(programs, "vertex_main", "vert", &log)) << log << programs;
    EXPECT_TRUE(FX::hlsl_compiles(programs, "fragment_main", "frag", &log)) << log << programs;
}

TEST_F(Export_run_test, DravixAndCatiaWriteThroughTheHostsExports)
{
    // The program's own exports, as its root hands them out.
    m_root.exports = QV::SHADER_EXPORT::get_export_interface();
    // This exporter gets the name without an extension and the CATIA one below gets it with .fx.
    // The two exports thus cover both ways of naming the file and land in different files, so
    // neither meets the other's output.
    auto dravix = make<Exporter_dravix>(m_folder + "/wood");
    ASSERT_TRUE(dravix->export_shader(&m_root, m_view.get()))
        << (m_prompts.messages.empty() ? "" : m_prompts.messages[0].text);
    const std::string effect = read(m_folder + "/wood.fx");
    // The header can stand anywhere in the effect; its position is not checked.
    EXPECT_EQ(effect.find(QV::SHADER_EXPORT::dravix_long_header()) != std::string::npos, true);
    auto catia = make<Exporter_catia>(m_folder + "/wood_catia.fx");
    ASSERT_TRUE(catia->export_shader(&m_root, m_view.get()))
        << (m_prompts.messages.empty() ? "" : m_prompts.messages[0].text);
    EXPECT_TRUE(m_prompts.messages.empty());
    // The CATIA file is the effect followed by the light block, every line of it padded to 94
    // characters: 124 lines, the first the block's title.
    const std::string catia_effect = read(m_folder + "/wood_catia.fx");
    const std::string& block = QV::SHADER_EXPORT::catia_light_block();
    // 94 characters and a newline make 95 for each line, so 124 lines give 11780 characters. The
    // fixed width is what lets the first line be cut out by position further down.
    ASSERT_EQ(block.size(), 124u * 95u);
    // The size has to be strictly greater: there must be an effect in front of the block. It also
    // keeps the subtraction in the next check from wrapping below zero.
    ASSERT_GT(catia_effect.size(), block.size());
    // The last block.size() characters of the file are compared with the block, so anything
    // written after the block fails as well.
    EXPECT_EQ(catia_effect.compare(catia_effect.size() - block.size(), block.size(), block), 0);
    // The title text is 63 characters long, two leading blanks included. 94 - 63 gives 31 blanks
    // of padding, and the newline completes the 95.
    EXPECT_EQ(block.substr(0, 95), std::string("  // Catia implementation for directional, point and spot light") +
                                       std::string(94 - 63, ' ') + "\n");
    // The name given already ended in .fx, so the extension must not be appended a second time.
    EXPECT_FALSE(exists(m_folder + "/wood_catia.fx.fx"));
    // The reference is given back ahead of the skip below, because a skip leaves the function at
    // once. The pointer is cleared so that the root does not keep an interface that has been
    // released.
    m_root.exports->release();
    m_root.exports = nullptr;
    if (!FX::have_hlsl_tools())
        GTEST_SKIP() << "glslangValidator or spirv-cross is not installed";
    // It is the Dravix effect that is compiled here; the CATIA file is checked by its text alone.
    const std::string programs = FX::effect_programs(effect);
    std::string log;
    EXPECT_TRUE(FX::hlsl_compiles(programs, "vertex_main", "vert", &log)) << log << programs;
    EXPECT_TRUE(FX::hlsl_compiles(programs, "fragment_main", "frag", &log)) << log << programs;
}

TEST_F(Export_run_test, EachEffectExporterSendsItsOptions)
{
    // One export for each row: how to build the exporter, the file whose listing is read, and the
    // exact listing expected. FX Composer has two rows since one export of it writes two files
    // with different options.
    struct Row {
        const char* name;
        // Inside the lambdas below, make still means the fixture's template; this member is
        // reached only through a row.
        std::function<std::unique_ptr<Exporter_base>(const std::string&)> make;
        const char* file;
        const char* options;
    };
    // With this setting on, the two FX Composer rows expect flip_tex2d_v to be true, while the
    // custom CgFX, Vimbra and Qrt rows expect false all the same.
    m_gui.settings["cg_flip_tex2d_v"] = true;
    // Vimbra takes TEXCOORD1 and TEXCOORD2 for tangent and binormal, so its texture channels step
    // around them: channel 0 stays on TEXCOORD0 and channels 1, 2 and 3 move to TEXCOORD3, 4 and
    // 5. Qrt puts the tangent in COLOR0. The HLSL row differs from the CgFX row of the same
    // exporter in its format and profiles and in having no eval_volume.
    const Row table[] = {
        {"Custom CgFX", [&](const std::string& f) { return std::unique_ptr<Exporter_base>(make<Exporter_generic>(f, Exporter_generic::CGFX)); },
         "wood.cgfx",
         "/*\n\tadd_default_states : true\n\talpha_transparency : false\n\tannotation_map : default.axml\n"
         "\tdepth_test : true\n\tdepth_write : true\n\teval_volume : false\n\tface_forward : false\n"
         "\tflip_tex2d_v : false\n\tformat : CgFX\n\tfragment_shader_profile : fp40\n"
         "\tgenerate_sampler_states : true\n\tgenerate_samplers : true\n\tgenerate_umapped_annotations : false\n"
         "\thlsl_sas_conformance : false\n\tinterfaces : false\n\tinternal_space : camera\n\trotate_cube_map : false\n"
         "\tscene_ambient : float4(0.10,0.10,0.10,1.00)\n\tshader_type : surface\n\ttwo_sided : false\n"
         "\tuse_oit : false\n\tvertex_shader_profile : vp40\n\tvertex_stream_space : object\n"
         "\tvs_binding_binormal : BINORMAL\n\tvs_binding_tangent : TANGENT\n*/\n"},
        {"Vimbra", [&](const std::string& f) { return std::unique_ptr<Exporter_base>(make<Exporter_vimbra>(f)); }, "wood.cgfx",
         "/*\n\tadd_default_states : true\n\talpha_transparency : true\n\teval_volume : false\n"
         "\tflip_tex2d_v : false\n\tformat : CgFX\n\tfragment_shader_profile : fp40\n\tgenerate_samplers : true\n"
         "\tgenerate_umapped_annotations : false\n\trotate_cube_map : true\n"
         "\tscene_ambient : float4(0.10,0.10,0.10,1.00)\n\tshader_type : surface\n\ttwo_sided : false\n"
         "\tvertex_shader_profile : vp40\n\tvs_binding_binormal : TEXCOORD2\n\tvs_binding_tangent : TEXCOORD1\n"
         "\tvs_binding_texcoord0 : TEXCOORD0\n\tvs_binding_texcoord1 : TEXCOORD3\n\tvs_binding_texcoord2 : TEXCOORD4\n"
         "\tvs_binding_texcoord3 : TEXCOORD5\n*/\n"},
        {"Qrt", [&](const std::string& f) { return std::unique_ptr<Exporter_base>(make<Exporter_qrt>(f)); }, "wood.cgfx",
         "/*\n\tadd_default_states : true\n\talpha_transparency : true\n\teval_volume : false\n"
         "\tflip_tex2d_v : false\n\tformat : CgFX\n\tfragment_shader_profile : fp40\n\tgenerate_samplers : true\n"
         "\tgenerate_umapped_annotations : false\n\tinternal_space : world\n\trotate_cube_map : false\n"
         "\tscene_ambient : float4(0.10,0.10,0.10,1.00)\n\tshader_type : surface\n\ttwo_sided : false\n"
         "\tvertex_shader_profile : vp40\n\tvs_binding_binormal : BINORMAL\n\tvs_binding_tangent : COLOR0\n*/\n"},
        {"FX Composer, CgFX", [&](const std::string& f) { return std::unique_ptr<Exporter_base>(make<Exporter_fxcomposer>(f)); },
         "wood.cgfx",
         "/*\n\tadd_default_states : true\n\talpha_transparency : true\n\teval_volume : false\n"
         "\tflip_tex2d_v : true\n\tformat : CgFX\n\tfragment_shader_profile : fp40\n\tgenerate_samplers : true\n"
         "\tgenerate_umapped_annotations : false\n\tinternal_space : world\n\trotate_cube_map : true\n"
         "\tscene_ambient : float4(0.10,0.10,0.10,1.00)\n\tshader_type : surface\n\ttwo_sided : true\n"
         "\tvertex_shader_profile : vp40\n\tvs_binding_binormal : BINORMAL\n\tvs_binding_tangent : TANGENT\n*/\n"},
        {"FX Composer, HLSL", [&](const std::string& f) { return std::unique_ptr<Exporter_base>(make<Exporter_fxcomposer>(f)); },
         "wood.fx",
         "/*\n\tadd_default_states : true\n\talpha_transparency : true\n"
         "\tflip_tex2d_v : true\n\tformat : HLSL\n\tfragment_shader_profile : ps_3_0\n\tgenerate_samplers : true\n"
         "\tgenerate_umapped_annotations : false\n\tinternal_space : world\n\trotate_cube_map : true\n"
         "\tscene_ambient : float4(0.10,0.10,0.10,1.00)\n\tshader_type : surface\n\ttwo_sided : true\n"
         "\tvertex_shader_profile : vs_3_0\n\tvs_binding_binormal : BINORMAL\n\tvs_binding_tangent : TANGENT\n*/\n"},
    };
    for (const Row& row : table) {
        const std::string file = m_folder + "/" + row.file;
        // Four rows read wood.cgfx. Without the removal, a row whose export wrote nothing would be
        // judged by the file of the row before, and the exporter would find a file to ask about. A
        // file that does not exist yet is no problem, as the result of the removal is ignored.
        std::remove(file.c_str());
        std::unique_ptr<Exporter_base> exporter = row.make(m_folder + "/wood");
        EXPECT_TRUE(exporter->export_shader(&m_root, m_view.get())) << row.name;
        // The first message is read only when the expectation fails, which means that there is
        // one.
        EXPECT_TRUE(m_prompts.messages.empty()) << row.name << ": " << m_prompts.messages[0].text;
        // A missing file or listing gives an empty text and fails here. These are expectations and
        // not assertions, so one bad row does not hide the rows after it.
        EXPECT_EQ(listing(read(file)), row.options) << row.name;
    }
}

TEST_F(Export_run_test, CustomGlslPairPassesGlslang)
{
    // The one name stands for two files: the mark of the stage goes between stem and extension, so
    // wood.glsl becomes wood_v.glsl and wood_f.glsl.
    auto exporter = make<Exporter_generic>(m_folder + "/wood.glsl", Exporter_generic::GLSL);
    ASSERT_TRUE(exporter->export_shader(&m_root, m_view.get()));
    const std::string vertex = read(m_folder + "/wood_v.glsl");
    const std::string fragment = read(m_folder + "/wood_f.glsl");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(fragment.empty());
    EXPECT_NE(vertex.find("#version 130"), std::string::npos);
    // This test asks for glslangValidator alone; spirv-cross plays no part in checking GLSL.
    if (!GL::have_glslang())
        GTEST_SKIP() << "glslangValidator is not installed";
    std::string log;
    EXPECT_TRUE(GL::glslang_accepts(vertex, "vert", &log)) << log;
    EXPECT_TRUE(GL::glslang_accepts(fragment, "frag", &log)) << log;
}

TEST_F(Export_run_test, CopyrightFromTheUserFolderIsEscaped)
{
    // The stream is a temporary, so it is closed and its text is on disk before the exporter is
    // made. The text tries both marks: one that would end the comment it is placed in and one that
    // would open another.
    std::ofstream(m_folder + "/user_copyright.txt") << "(c) me */ float4 evil; /*";
    auto exporter = make<Exporter_generic>(m_folder + "/wood", Exporter_generic::HLSL_FX);
    ASSERT_TRUE(exporter->export_shader(&m_root, m_view.get()));
    const std::string effect = read(m_folder + "/wood.fx");
    // A blank is put between star and slash in either order, which leaves the words readable but
    // takes away their meaning as comment marks.
    EXPECT_NE(effect.find("(c) me * / float4 evil; / *"), std::string::npos);
    // The escaped text must replace the raw one; finding the escaped form alone would not show
    // that the raw form is gone.
    EXPECT_EQ(effect.find("*/ float4 evil"), std::string::npos);
    if (!FX::have_hlsl_tools())
        GTEST_SKIP() << "glslangValidator or spirv-cross is not installed";
    std::string log;
    // The compile shows that the effect around the inserted text is still a program the front end
    // accepts.
    EXPECT_TRUE(FX::hlsl_compiles(FX::effect_programs(effect), "fragment_main", "frag", &log)) << log;
}

TEST_F(Export_run_test, WhatTheUserIsToldWhenNothingCanBeWritten)
{
    // File and message are strings and not literals because some rows build them from the folder
    // of the run.
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> selection;
        std::string message;
    };
    // The second row's message names wood.fx although the row gives wood, so the extension is
    // already in place when the file is opened. The last two rows differ only in having too many
    // nodes or none and expect the same text.
    const Row table[] = {
        {"no export file", "", {"wood"}, "Error! no export file name is specified."},
        {"folder missing", m_folder + "/none/wood", {"wood"},
         "Error! write open failed [" + m_folder + "/none/wood.fx]"},
        {"two nodes selected", m_folder + "/two", {"wood", "lit"}, "Must have exactly one shader selected"},
        {"nothing selected", m_folder + "/none", {}, "Must have exactly one shader selected"},
    };
    for (const Row& row : table) {
        // The prompts gather messages over the whole test, so without this the count of one below
        // would hold for the first row only.
        m_prompts.messages.clear();
        m_view->selection = row.selection;
        auto exporter = make<Exporter_generic>(row.file, Exporter_generic::HLSL_FX);
        EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get())) << row.name;
        // A wrong selection is reported as a warning and a failed export as an error. The number
        // of selected nodes is enough to tell the rows apart, as both file errors have one node
        // selected.
        const std::string title = row.selection.size() == 1 ? "zelvan vesk Error: Custom HLSL FX"
                                                            : "zelvan vesk warning: Custom HLSL FX";
        // One reason shown once, and an assertion because the next line reads that entry.
        ASSERT_EQ(m_prompts.messages.size(), 1u) << row.name;
        EXPECT_EQ(m_prompts.messages[0], (Shown{title, row.message})) << row.name;
    }
    // The folder starts with one entry, so a count of one means that no export left anything
    // behind, not even an empty or partial file. The command's exit status 0 stands for the count
    // being right.
    EXPECT_EQ(std::system(("test $(ls -A '" + m_folder + "' | wc -l) -eq 1").c_str()), 0) << "a file was written";
}

template <class Exporter>
std::unique_ptr<Exporter_base> as_base(std::unique_ptr<Exporter> exporter)
{
    // Ownership moves from the derived pointer to the base pointer, so the exporter is later
    // deleted through Exporter_base, which relies on that class having a virtual destructor.
    return std::unique_ptr<Exporter_base>(exporter.release());
}

TEST_F(Export_run_test, EveryExporterSaysWhyItNeedsOneSelectedNode)
{
    // The title only labels a failing row here; it is not compared with the title the user sees.
    const struct {
        const char* title;
        std::function<std::unique_ptr<Exporter_base>(const std::string&)> make_one;
    } table[] = {
        {"Custom HLSL FX", [&](const std::string& f) { return as_base(make<Exporter_generic>(f, Exporter_generic::HLSL_FX)); }},
        {"Custom GLSL", [&](const std::string& f) { return as_base(make<Exporter_generic>(f, Exporter_generic::GLSL)); }},
        {"FX Composer", [&](const std::string& f) { return as_base(make<Exporter_fxcomposer>(f)); }},
        {"software renderer", [&](const std::string& f) { return as_base(make<Exporter_swrc>(f + ".cpp")); }},
        {"Vimbra", [&](const std::string& f) { return as_base(make<Exporter_vimbra>(f)); }},
        {"Qrt", [&](const std::string& f) { return as_base(make<Exporter_qrt>(f)); }},
        {"Dravix", [&](const std::string& f) { return as_base(make<Exporter_dravix>(f)); }},
        {"CATIA", [&](const std::string& f) { return as_base(make<Exporter_catia>(f)); }},
    };
    // Eight exporters with two selections make 16 exports, with none and with two nodes selected.
    // The first element is written out as a vector so that the type of the list can be deduced;
    // the second then converts to it.
    for (const std::vector<std::string>& selection : {std::vector<std::string>{}, {"wood", "lit"}})
        for (const auto& row : table) {
            m_prompts.messages.clear();
            m_view->selection = selection;
            std::unique_ptr<Exporter_base> exporter = row.make_one(m_folder + "/wood");
            EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get())) << row.title;
            // The selection size in the output tells which of the two passes failed, since the row
            // titles repeat.
            ASSERT_EQ(m_prompts.messages.size(), 1u) << row.title << " " << selection.size();
            EXPECT_EQ(m_prompts.messages[0].text, "Must have exactly one shader selected") << row.title;
        }
    EXPECT_EQ(std::system(("test $(ls -A '" + m_folder + "' | wc -l) -eq 1").c_str()), 0) << "a file was written";
}

TEST_F(Export_run_test, ADeclinedReplaceLeavesTheFile)
{
    const std::string file = m_folder + "/wood.cgfx";
    // A text no exporter would write, so finding it again later proves that the file was left
    // alone.
    std::ofstream(file) << "mine";
    auto exporter = make<Exporter_qrt>(m_folder + "/wood");
    // The scripted answer to the replace question is no.
    m_prompts.answers = {false};
    // With its one file declined, the exporter has written nothing and reports failure.
    EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get()));
    EXPECT_EQ(read(file), "mine");
    ASSERT_EQ(m_prompts.questions.size(), 1u);
    EXPECT_EQ(m_prompts.questions[0],
              (Shown{"Export Shader", file + " already exists.\nDo you want to replace it?"}));
    // FX Composer: the CgFX file declined, the HLSL file still written.
    m_prompts.questions.clear();
    auto both = make<Exporter_fxcomposer>(m_folder + "/wood");
    // One answer is enough for two files: wood.fx does not exist yet, so only wood.cgfx gives rise
    // to a question.
    m_prompts.answers = {false};
    // One file written counts as success even though the other was declined.
    EXPECT_TRUE(both->export_shader(&m_root, m_view.get()));
    EXPECT_EQ(read(file), "mine");
    EXPECT_FALSE(read(m_folder + "/wood.fx").empty());
    // Neither format chosen: said so, nothing asked.
    m_prompts.questions.clear();
    // The same exporter is used again with both formats switched off. Both files exist by now, so
    // the empty list of questions below shows that the choice of formats is tested before the
    // files are looked at.
    both->export_cgfx = both->export_hlsl = false;
    EXPECT_FALSE(both->export_shader(&m_root, m_view.get()));
    EXPECT_TRUE(m_prompts.questions.empty());
    ASSERT_FALSE(m_prompts.messages.empty());
    // The last message is taken because the messages have not been cleared since the start of the
    // test.
    EXPECT_EQ(m_prompts.messages.back(), (Shown{"zelvan vesk Error: FX Composer (HLSL/CgFX)",
                                                "Error: Neither CgFX nor HLSL FX file creation has been chosen."}));
}

TEST_F(Export_run_test, MissingLightsAreAskedAbout)
{
    // This node needs lights, and at this point the view has none assigned.
    m_view->selection = {"lit"};
    auto exporter = make<Exporter_vimbra>(m_folder + "/lit");
    m_prompts.answers = {false};
    // Declining ends the export before a file is made, and the caller sees an ordinary failure.
    EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get()));
    ASSERT_EQ(m_prompts.questions.size(), 1u);
    EXPECT_EQ(m_prompts.questions[0],
              (Shown{"zelvan vesk - Warning",
                     "Exported shader requires lights, but none are assigned in\nRender > Scene Settings.\n\n"
                     "Are you sure you want to continue?"}));
    EXPECT_FALSE(exists(m_folder + "/lit.cgfx"));
    // With two lights the question is not asked and the effect is written.
    m_prompts.questions.clear();
    // The exporter is the same object as before, so a declined run must leave nothing in it that
    // stops or alters the next one.
    m_view->lights = {"key", "fill"};
    EXPECT_TRUE(exporter->export_shader(&m_root, m_view.get()));
    EXPECT_TRUE(m_prompts.questions.empty());
    EXPECT_FALSE(read(m_folder + "/lit.cgfx").empty());
}

TEST_F(Export_run_test, NonInteractiveGroupCompileSaysWhatIsMissing)
{
    // The lookup hands out a reference, which the last line of the test gives back.
    IGraph_node* lit = m_library->get_node("lit");
    ASSERT_NE(lit, nullptr);
    Group_compile how;
    // Without interaction there is no one to ask, so the reason comes back in message and the
    // result is null. The text is the one of the dialog less its closing question.
    how.interactive = false;
    std::string message;
    // The captured text is thrown away: the capture only keeps what the call logs out of the
    // test's output.
    testing::internal::CaptureStderr();
    ICompilation_unit* unit = compile_group(m_view.get(), &m_root, nullptr, lit, how, nullptr, m_prompts, message);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(message, "Exported shader requires lights, but none are assigned in\nRender > Scene Settings.\n\n");
    // With the light loop preserved, the same node compiles although there are still no lights, so
    // the missing lights count only when this is off.
    how.preserve_light_loop = true;
    // Cleared first, or the text of the failed call could still be there when the second call
    // leaves the string alone.
    message.clear();
    unit = compile_group(m_view.get(), &m_root, nullptr, lit, how, nullptr, m_prompts, message);
    EXPECT_NE(unit, nullptr);
    EXPECT_EQ(message, "");
    // The unit belongs to the caller. The test for null is needed because the expectation above
    // lets the test go on after a failure.
    if (unit)
        unit->release();
    lit->release();
}

// Wires made on the model, past the checks of the library reader: a cycle wood -> key -> wood.
TEST_F(Export_run_test, ACycleEndsTheWalkAndTheCompilerSaysWhy)
{
    IGraph_node* wood = m_library->get_node("wood");
    IGraph_node* key = m_library->get_node("key");
    ASSERT_TRUE(wood && key);
    QV::COMPILER::Graph_node* wood_model = unwrap_graph_node(wood);
    QV::COMPILER::Graph_node* key_model = unwrap_graph_node(key);
    // The tint of wood is fed by the result of key, and the next line feeds the tint of key from
    // wood. Following the inputs from either node thus leads back to it.
    wood_model->inputs().find("tint")->add_attachment("", key_model, "result", false);
    key_model->inputs().find("tint")->add_attachment("", wood_model, "result", false);
    // Both start as false, so the two expectations say that the walk found no use of lights or
    // environment, whether it writes the flags or leaves them.
    bool lights = false;
    bool environment = false;
    // That this call returns is itself the check: a walk that followed the wires without noticing
    // a node it had been to would not end.
    determine_subshader_usage(nullptr, wood, lights, environment);
    EXPECT_FALSE(lights);
    EXPECT_FALSE(environment);

    auto exporter = make<Exporter_generic>(m_folder + "/wood", Exporter_generic::HLSL_FX);
    EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get()));
    // The loop is opened before the nodes are released and ahead of the assertion below, which
    // could otherwise leave the test with the wires still in place.
    wood_model->inputs().find("tint")->attachments().clear();
    key_model->inputs().find("tint")->attachments().clear();
    key->release();
    wood->release();
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].title, "zelvan vesk Error: Custom HLSL FX");
    // The compiler's own text follows the exporter's first line, and it names wood, the node the
    // export started from.
    EXPECT_EQ(m_prompts.messages[0].text, "Error! the shader could not be compiled:\nThe graph has a cycle through node 'wood'.\n");
    EXPECT_FALSE(exists(m_folder + "/wood.fx"));
}

TEST_F(Export_run_test, EveryExporterThatCompilesFailsAFailedCompileAndWritesNothing)
{
    IGraph_node* wood = m_library->get_node("wood");
    IGraph_node* key = m_library->get_node("key");
    ASSERT_TRUE(wood && key);
    QV::COMPILER::Graph_node* wood_model = unwrap_graph_node(wood);
    QV::COMPILER::Graph_node* key_model = unwrap_graph_node(key);
    wood_model->inputs().find("tint")->add_attachment("", key_model, "result", false);
    key_model->inputs().find("tint")->add_attachment("", wood_model, "result", false);
    // The wiring is the same for the whole table, so the reason is one text; the rows differ only
    // in what the exporter puts in front, which is "Error: " for FX Composer and "Error! " for the
    // others.
    const std::string why = "the shader could not be compiled:\nThe graph has a cycle through node 'wood'.\n";
    // Dravix and CATIA are not in the table because they hand the work to the root's export
    // interface.
    const struct {
        const char* title;
        std::function<std::unique_ptr<Exporter_base>(const std::string&)> make_one;
        std::string message;
    } table[] = {
        {"Custom HLSL FX", [&](const std::string& f) { return as_base(make<Exporter_generic>(f, Exporter_generic::HLSL_FX)); },
         "Error! " + why},
        {"Custom GLSL", [&](const std::string& f) { return as_base(make<Exporter_generic>(f, Exporter_generic::GLSL)); },
         "Error! " + why},
        {"FX Composer", [&](const std::string& f) { return as_base(make<Exporter_fxcomposer>(f)); }, "Error: " + why},
        {"software renderer", [&](const std::string& f) { return as_base(make<Exporter_swrc>(f + ".cpp")); },
         "Error! " + why},
        {"Vimbra", [&](const std::string& f) { return as_base(make<Exporter_vimbra>(f)); }, "Error! " + why},
        {"Qrt", [&](const std::string& f) { return as_base(make<Exporter_qrt>(f)); }, "Error! " + why},
    };
    for (const auto& row : table) {
        m_prompts.messages.clear();
        std::unique_ptr<Exporter_base> exporter = row.make_one(m_folder + "/wood");
        EXPECT_FALSE(exporter->export_shader(&m_root, m_view.get())) << row.title;
        // This holds for FX Composer too: it has two files to write, yet the failed compile is
        // reported once.
        ASSERT_EQ(m_prompts.messages.size(), 1u) << row.title;
        EXPECT_EQ(m_prompts.messages[0].text, row.message) << row.title;
    }
    wood_model->inputs().find("tint")->attachments().clear();
    key_model->inputs().find("tint")->attachments().clear();
    key->release();
    wood->release();
    // The folder holds the classes' source alone.
    EXPECT_EQ(std::system(("test $(ls -A '" + m_folder + "' | wc -l) -eq 1").c_str()), 0) << "a file was written";
}

TEST_F(Export_run_test, SoftwareShaderSourceBuildsWithGxx)
{
    // One name serves both files: the C++ source goes to wood.cpp and the declaration to wood.qv
    // beside it.
    auto exporter = make<Exporter_swrc>(m_folder + "/wood.cpp");
    ASSERT_TRUE(exporter->export_shader(&m_root, m_view.get()))
        << (m_prompts.messages.empty() ? "" : m_prompts.messages[0].text);
    const std::string source = read(m_folder + "/wood.cpp");
    ASSERT_FALSE(source.empty());
    EXPECT_FALSE(read(m_folder + "/wood.qv").empty());
    namespace SW = QV::GEN_SWRC::TESTING;
    // The written files have been checked by now; the build and the second export below need g++
    // to be there.
    if (!SW::have_gxx())
        GTEST_SKIP() << "g++ is not installed";
    // The build list takes one entry with a name and the source text. The call fills in ok and
    // log, which is why the entry is read again afterwards.
    std::vector<SW::Build> builds(1);
    builds[0].name = "exported_wood";
    builds[0].source = source;
    SW::build_plugins(SW::scratch_folder("veskexport"), builds, SW::sanitizers_wanted(), 1);
    EXPECT_TRUE(builds[0].ok) << builds[0].log;
    // Only the C++ file chosen: the declaration is neither asked about nor written.
    std::remove((m_folder + "/wood.qv").c_str());
    exporter->export_qv = false;
    // The source from the first export is still there, so one replace question comes up, and it is
    // answered with yes.
    m_prompts.answers = {true};
    EXPECT_TRUE(exporter->export_shader(&m_root, m_view.get()));
    EXPECT_EQ(m_prompts.questions.size(), 1u);
    // The earlier declaration was removed before this export, so a file found here could only have
    // been written by it.
    EXPECT_FALSE(exists(m_folder + "/wood.qv"));
}

TEST(Exporter_swrc, FileNamesAndSubstitution)
{
    const struct {
        const char* file;
        const char* qv;
        // An ending of .qv or .cpp is replaced by the one wanted, and another ending counts as
        // part of the name: a.c gives a.c.qv and a.c.cpp.
        const char* cpp;
    } names[] = {{"/tmp/a.qv", "/tmp/a.qv", "/tmp/a.cpp"},
                 {"/tmp/a.cpp", "/tmp/a.qv", "/tmp/a.cpp"},
                 {"/tmp/a", "/tmp/a.qv", "/tmp/a.cpp"},
                 {"/tmp/a.c", "/tmp/a.c.qv", "/tmp/a.c.cpp"}};
    for (const auto& row : names) {
        std::string qv, cpp;
        Exporter_swrc::update_filename(row.file, qv, cpp);
        EXPECT_EQ(qv, row.qv) << row.file;
        EXPECT_EQ(cpp, row.cpp) << row.file;
    }
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        // The first row has the pattern twice and both are replaced. In the second, the match of
        // the one-character pattern takes the s after it as well, so a%sb becomes aYb and not
        // aYsb. Without a match the text stays as it is.
        const char* result;
    } substitutions[] = {{"a%sb%sc", "%s", "X", "aXbXc"},
                         {"a%sb", "%", "Y", "aYb"},
                         {"none", "%s", "X", "none"}};
    for (const auto& row : substitutions) {
        // A copy is needed because substitute changes its first argument in place.
        std::string text = row.text;
        DETAIL::substitute(text, row.pattern, row.replacement);
        EXPECT_EQ(text, row.result) << row.text;
    }
    // A replacement holding the pattern ends after 20 rounds.
    std::string text = "%s";
    DETAIL::substitute(text, "%s", "%s%s");
    std::string expected;
    // The text starts with one pattern and each round turns one into two, adding one: 1 + 20
    // rounds leaves 21. The limit is what ends the loop, since there is always another match.
    for (int i = 0; i < 21; ++i)
        expected += "%s";
    EXPECT_EQ(text, expected);
    std::string flags = "-O2";
    DETAIL::set_compile_flags(flags);
    // Flags that are passed in come back unchanged.
    EXPECT_EQ(flags, "-O2");
    testing::internal::CaptureStderr();
    // An unknown kind of code is answered with the error text in place of the source, and the null
    // first argument is not needed on that path.
    EXPECT_EQ(Exporter_swrc::get_src(nullptr, "hfile"), "Internal Error! veskexport_swrc::get_src: no such code type. [hfile]\n");
    testing::internal::GetCapturedStderr();
}

} // namespace
