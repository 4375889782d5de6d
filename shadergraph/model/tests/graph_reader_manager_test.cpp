/*
 * Drives the graph reader through its options and checks the libraries it builds, mostly from
 * small XML texts. Each test makes a Fake_source_compiler, hands its services to the reader,
 * directly or inside Graph_read_options, then inspects nodes, classes and errors. A manager can
 * supply classes in place of compilation, and the editor callbacks receive the gui and render
 * blocks while the library keeps its own copy of the text. Several tests also save the result and
 * read it again, comparing the texts to show that a save is stable.
 */
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace COMPILER {
namespace {

using TESTING::Fake_source_compiler;

// The editor's shader library as the reader sees it: a library of its own.
class Library_manager : public Graph_library_manager {
public:
    explicit Library_manager(Graph_library& library) : m_library(library) {}
    Graph_node_class* find_node_class(const std::string& name) const override { return m_library.lookup_class(name); }
    bool has_intrinsics() const override { return m_library.has_intrinsics(); }
    // The directory differs from the document's plain "shaders.kvd", yet the test using this
    // manager expects no compilation, so the reader has to recognise the file without the two
    // strings being equal.
    std::vector<std::string> source_files() const override { return {"/somewhere/shaders.kvd"}; }

private:
    // Held by reference, not owned: the library has to outlive this manager and any graph library
    // whose nodes use its classes directly.
    Graph_library& m_library;
};

// Node "b" takes its input "a" from the result of node "a", so the wire names a node already read.
// Only "a" has a gui_data block, with an escaped ampersand and a nested element, which lets tests
// count callbacks and check that the markup survives.
const char* const two_nodes =
    "<root>\n"
    "  <version major=\"2\" minor=\"0\"/>\n"
    "  <korvid_code file_name=\"shaders.kvd\"/>\n"
    "  <node name=\"a\" class=\"Mix\">\n"
    "    <gui_data x=\"1\" label=\"a &amp; b\"><pos y=\"2\"/></gui_data>\n"
    "  </node>\n"
    "  <node name=\"b\" class=\"Mix\">\n"
    "    <input name=\"a\"><attachment target_name=\"result\" target_node=\"a\"/></input>\n"
    "  </node>\n"
    "  <render_data light=\"sun\"/>\n"
    "</root>\n";

TEST(Graph_reader_manager_test, ClassesComeFromTheManagerAndAreCopiedUnlessToldOtherwise)
{
    Fake_source_compiler compiler;
    Graph_library shader_library(compiler.services());
    std::vector<Korvid_error> errors;
    // Loads the classes before the manager is used: find_node_class only looks in this library, so
    // "Mix" has to be there already.
    ASSERT_TRUE(shader_library.read_korvid("shaders.kvd", errors));
    Library_manager manager(shader_library);

    Graph_read_options options;
    options.services = compiler.services();
    options.manager = &manager;
    // Reset after the shader library's own read, so the count checked below covers only what the
    // graph read compiles.
    compiler.compile_count = 0;
    std::unique_ptr<Graph_library> copied = graph_library_from_string(two_nodes, options, &errors);
    ASSERT_NE(copied, nullptr);
    // The manager's file is known: nothing compiled, the class copied into the library read.
    EXPECT_EQ(compiler.compile_count, 0);
    Graph_node_class* mix = copied->lookup_class("Mix");
    ASSERT_NE(mix, nullptr);
    // Same class name but a different object: the copy belongs to the library just read, and its
    // nodes point to that copy.
    EXPECT_NE(mix, shader_library.lookup_class("Mix"));
    EXPECT_EQ(copied->lookup_node("a")->get_class(), mix);
    EXPECT_EQ(copied->lookup_node("b")->inputs().find("a")->attachments().size(), 1u);

    // With cloning off, the library lists no "Mix" of its own and its nodes point straight at the
    // manager's class.
    options.clone_manager_classes = false;
    std::unique_ptr<Graph_library> shared = graph_library_from_string(two_nodes, options, &errors);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->lookup_class("Mix"), nullptr);
    EXPECT_EQ(shared->lookup_node("a")->get_class(), shader_library.lookup_class("Mix"));
    // These nodes use a class owned by shader_library, so their library is released while that
    // class still exists.
    shared.reset();
    EXPECT_TRUE(errors.empty());
}

TEST(Graph_reader_manager_test, EditorBlocksReachTheirCallbacksAndStayForSaving)
{
    Fake_source_compiler compiler;
    std::vector<std::pair<std::string, std::string>> gui;
    std::vector<std::string> render;
    Graph_read_options options;
    options.services = compiler.services();
    // The node may be null here; such a block would be recorded under an empty name and fail the
    // check on "a" below.
    options.gui_data_callback = [&gui](Graph_node* node, const std::string& text) {
        gui.emplace_back(node ? node->get_name() : "", text);
    };
    options.render_data_callback = [&render](const std::string& text) { render.push_back(text); };
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(two_nodes, options, &errors);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(gui.size(), 1u);
    EXPECT_EQ(gui[0].first, "a");
    // The callback gets markup, not decoded text: the label still reads "a &amp; b", so the block
    // can be written out again as it is.
    EXPECT_NE(gui[0].second.find("<gui_data x=\"1\" label=\"a &amp; b\">"), std::string::npos);
    // The search stops before the end of the tag, so it holds whether the empty element is closed
    // in place or by an end tag.
    EXPECT_NE(gui[0].second.find("<pos y=\"2\""), std::string::npos);
    EXPECT_EQ(gui[0].second, library->lookup_node("a")->gui_data);
    ASSERT_EQ(render.size(), 1u);
    EXPECT_NE(render[0].find("light=\"sun\""), std::string::npos);
    EXPECT_EQ(render[0], library->render_data);
}

TEST(Graph_reader_manager_test, PlainGraphsGetAColourOutputForTheEditor)
{
    Fake_source_compiler compiler;
    const char* text = "<root>\n  <graph name=\"G\"/>\n</root>\n";
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> plain = graph_library_from_string(text, compiler.services(), &errors);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->lookup_class("G")->outputs().size(), 0u);
    Graph_read_options options;
    options.services = compiler.services();
    // The callback does nothing; its mere presence marks the read as the editor's and makes the
    // reader add the "result" output that the same text lacked above.
    options.gui_data_callback = [](Graph_node*, const std::string&) {};
    std::unique_ptr<Graph_library> edited = graph_library_from_string(text, options, &errors);
    ASSERT_NE(edited, nullptr);
    const Graph_parameter_list& outputs = edited->lookup_class("G")->outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].get_name(), "result");
    EXPECT_EQ(outputs[0].get_type()->name, "Color");
    EXPECT_FALSE(outputs[0].has_value());
}

// A plain graph's outputs are written unless they are the one the editor's reader makes again,
// so that what is wired to them survives a save, read with the editor's data or without.
TEST(Graph_reader_manager_test, APlainGraphKeepsItsOutputsAndTheirWiresThroughASave)
{
    Fake_source_compiler compiler;
    // Wires node "m" to whichever output the graph has. The quotes in the search matter: without
    // them "out" would also match the "<output" tag. An empty output string falls to "result", the
    // name of the output the editor's reader makes.
    const auto text_with = [](const char* output) {
        return std::string("<root>\n  <korvid_code file_name=\"shaders.kvd\"/>\n  <graph name=\"G\">\n") + output +
               "    <node name=\"m\" class=\"Mix\">\n"
               "      <output name=\"result\"><attachment target_name=\"" +
               (std::strstr(output, "\"out\"") ? "out" : "result") + "\"/></output>\n    </node>\n  </graph>\n</root>\n";
    };
    const struct Case {
        const char* what;
        const char* output;
        bool editor;
        bool output_written;
    } cases[] = {
        {"an output of its own", "    <output name=\"out\" type=\"Color\"/>\n", false, true},
        {"an output of its own, by the editor", "    <output name=\"out\" type=\"Color\"/>\n", true, true},
        {"the colour output, named in the file", "    <output name=\"result\" type=\"Color\"/>\n", false, true},
        {"the colour output the editor's reader makes", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph_read_options read;
        read.services = compiler.services();
        Graph_write_options write;
        // Both directions need the callback: the read one makes the colour output, and the write
        // one marks the save as the editor's, where that output may be left out.
        if (c.editor) {
            read.gui_data_callback = [](Graph_node*, const std::string&) {};
            write.gui_data_writer = [](const Graph_node&, Gui_data_writer&) {};
        }
        std::vector<Korvid_error> errors;
        std::unique_ptr<Graph_library> library = graph_library_from_string(text_with(c.output).c_str(), read, &errors);
        ASSERT_NE(library, nullptr);
        const std::string saved = graph_library_to_string(*library, write);
        // The trailing " type" tells the graph's own output declaration from the output element of
        // node "m", which has the same name form but no type.
        EXPECT_EQ(saved.find("<output name=\"out\" type") != std::string::npos ||
                      saved.find("<output name=\"result\" type") != std::string::npos,
                  c.output_written)
            << saved;
        // Read with the same options as the first time, so an output left out of the save is made
        // again and the second save can match the first exactly.
        std::unique_ptr<Graph_library> again = graph_library_from_string(saved.c_str(), read, &errors);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(graph_library_to_string(*again, write), saved);
        // The editor's reader makes its output only after the nodes: nothing was wired to it.
        EXPECT_EQ(saved.find("<attachment target_name=") != std::string::npos, c.output_written) << saved;
    }
}

TEST(Graph_reader_manager_test, BuiltinBsdfsNeedNoSourceElement)
{
    Fake_source_compiler compiler;
    Korvid_source_info bsdfs;
    Korvid_shader_info lambert;
    lambert.name = "Bsdf_lambert";
    lambert.kind = Korvid_shader_info::Bsdf;
    Korvid_parameter_info result;
    result.type = to_itype(*Graph_type_table::builtins().find("Bsdf"));
    result.name = "result";
    lambert.outputs.push_back(result);
    bsdfs.shaders.push_back(lambert);
    // The source has to be registered under this name before the read, since the document has no
    // korvid_code element that would ask for it.
    compiler.sources["bsdf_builtins.kvd"] = bsdfs;
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> library =
        graph_library_from_string("<root>\n  <node name=\"shade\" class=\"Bsdf_lambert\"/>\n</root>\n", compiler.services(), &errors, &messages);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->lookup_node("shade"), nullptr);
    EXPECT_TRUE(is_bsdf_class(library->lookup_node("shade")->get_class()));
    // Other unknown classes still fail.
    library = graph_library_from_string("<root>\n  <node name=\"x\" class=\"Bsdf_unknown\"/>\n</root>\n", compiler.services(), &errors);
    ASSERT_NE(library, nullptr);
    // A node of an unknown class is dropped while the rest of the library is still returned, so
    // callers must look for the node and not rely on a null library.
    EXPECT_EQ(library->lookup_node("x"), nullptr);
}

TEST(Graph_reader_manager_test, ARefusedNodeLeavesNoMirrorOnItsSources)
{
    Fake_source_compiler compiler;
    // The second "b" is refused; its attachment to "a" must go with it, or re-deriving "a"
    // would follow a mirror to a node that no longer exists.
    const char* text =
        "<root>\n"
        "  <korvid_code file_name=\"shaders.kvd\"/>\n"
        "  <node name=\"a\" class=\"Mix\"/>\n"
        "  <node name=\"b\" class=\"Mix\"/>\n"
        "  <node name=\"b\" class=\"Mix\">\n"
        "    <input name=\"a\"><attachment member_name=\"r\" target_name=\"result\" target_node=\"a\"/></input>\n"
        "    <input name=\"b\"><attachment target_name=\"result\" target_node=\"a\"/></input>\n"
        "  </node>\n"
        "</root>\n";
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text, compiler.services(), &errors);
    ASSERT_NE(library, nullptr);
    Graph_node* a = library->lookup_node("a");
    ASSERT_NE(a, nullptr);
    // The first "b" has no wires, so an empty list means that both attachments of the refused node
    // were taken off, the one with a member name as well as the whole one.
    EXPECT_TRUE(a->outputs().find("result")->attachments().empty());
    Graph_node_class* mix = a->get_class();
    mix->sync_instances();
    // The two instances are "a" and the first "b"; the refused node must no longer be counted
    // among those the class updates.
    EXPECT_EQ(mix->instances().size(), 2u);
}

TEST(Graph_reader_manager_test, EditorCallbacksWriteTheirOwnBlocksAndReadThemBack)
{
    Fake_source_compiler compiler;
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(two_nodes, compiler.services(), &errors);
    ASSERT_NE(library, nullptr);
    Graph_write_options options;
    // The save writes the enclosing gui_data element itself, so the callback adds only its content
    // and must pair each start_element with an end_element.
    options.gui_data_writer = [](const Graph_node& node, Gui_data_writer& writer) {
        writer.start_element("position");
        // 0.1f has no exact binary form, and the check below expects it written as the short
        // "0.1", not as its longer decimal expansion.
        writer.write_attribute("x", node.get_name() == "a" ? 1.5f : 0.1f);
        // For node "a" the raw label is <a> & "co"; the writer does the escaping, giving &lt;a&gt;
        // &amp; &quot;co&quot; in the text.
        writer.write_attribute("label", ("<" + node.get_name() + "> & \"co\"").c_str());
        writer.end_element();
    };
    // With no element started, the attribute lands on render_data itself, which is then closed in
    // place.
    options.render_data_writer = [](Render_data_writer& writer) { writer.write_attribute("scene", "studio"); };
    const std::string text = graph_library_to_string(*library, options);
    EXPECT_NE(text.find("    <gui_data>\n      <position x=\"1.5\" label=\"&lt;a&gt; &amp; &quot;co&quot;\"/>\n"
                        "    </gui_data>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<position x=\"0.1\" label=\"&lt;b&gt;"), std::string::npos) << text;
    EXPECT_NE(text.find("  <render_data scene=\"studio\"/>\n"), std::string::npos) << text;

    std::vector<std::string> labels;
    Graph_read_options read;
    read.services = compiler.services();
    read.gui_data_callback = [&labels](Graph_node* node, const std::string& block) {
        labels.push_back(node->get_name() + ":" + block);
    };
    std::unique_ptr<Graph_library> back = graph_library_from_string(text.c_str(), read, &errors);
    ASSERT_NE(back, nullptr);
    // One block for each node, though "a" already had a block from the first document: what the
    // writer callback produces replaces the kept text.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(labels[0].find("a:<gui_data>"), std::string::npos) << labels[0];
    EXPECT_NE(labels[0].find("label=\"&lt;a&gt; &amp; &quot;co&quot;\""), std::string::npos) << labels[0];
    // Without callbacks the blocks read are written back as the reader keeps them, which
    // reads and writes again to the same text.
    const std::string kept = graph_library_to_string(*back);
    // The kept form opens the element with ">" where the first save closed it with "/>". The two
    // saves can therefore differ, so stability is checked between this text and its own second
    // save.
    EXPECT_NE(kept.find("<position x=\"1.5\" label=\"&lt;a&gt; &amp; &quot;co&quot;\">"), std::string::npos) << kept;
    std::unique_ptr<Graph_library> again = graph_library_from_string(kept.c_str(), compiler.services(), &errors);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(graph_library_to_string(*again), kept);
}

} // namespace
} // namespace COMPILER
} // namespace QV
