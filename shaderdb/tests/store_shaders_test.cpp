/*
 * Checks how shader sources, graph node classes and whole materials are written to the database,
 * then reads them back by tag through typed accesses. The tests share a fixture with a test
 * transaction, which resolves tags and names and counts edits, and a graph library loaded from the
 * XML text below. Calls that cannot store anything are recognised by the empty tag they return,
 * and captured warnings are compared word for word, so a changed message text fails a test.
 */
#include "shaderdb/shaderdb_dbtx.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "db/core/access.h"
#include "shaderdb/tests/edit_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_access_vesk.h"

#include <gtest/gtest.h>

#include <string>

using namespace QV;
using QV::DB::Tag;
using QV::SHADERDB::Interface_ptr;

namespace {

// M is a graph with one node wired to its output and a second node, aux, wired to nothing, which
// lets a test tell reachable nodes from unreachable ones. Empty has an input but no output and is
// not a graph, so it exercises the warning path of function declarations.
const char* const MATERIAL_GRAPH = R"(<root><version major="2" minor="0"/>
  <korvid_code intrinsic_nodes="true"/>
  <graph name="M">
    <input name="gain" type="float"/>
    <output name="out" type="float"/>
    <node name="surface" class="Math_float_add">
      <output name="result"><attachment target_name="out"/></output>
    </node>
    <node name="aux" class="Math_float_add"/>
  </graph>
  <ambrel name="Empty">
    <input name="x" type="float"/>
  </ambrel>
</root>)";

class Store_shaders_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this filter, messages from the compiler or other modules would land in the
        // capture and upset the exact comparisons and the check for an empty log.
        log.only_modules({SYSTEM::M_SHDB});
        ASSERT_TRUE(COMPILER::Mod_compiler::init());
        ASSERT_TRUE(SHADERDB::get_vesk_access().initialize_vesk_access());
        // Loading goes through the graph interface of the access, so the compiler and the access
        // must be initialised first.
        library.reset(SHADERDB::get_vesk_access().get_graph()->load_graph_library_from_string(MATERIAL_GRAPH, nullptr));
        ASSERT_TRUE(library);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of SetUp: the library and its handle go before the access
        // and the compiler they came from.
        library->destroy();
        library.reset();
        SHADERDB::get_vesk_access().exit_vesk_access();
        COMPILER::Mod_compiler::exit();
    }
    LOG::TESTING::Log_capture log{0xFFF};
    SHADERDB::TESTS::Edit_transaction t;
    Interface_ptr<VSDK::IGraph_library> library;
};

TEST_F(Store_shaders_test, sources)
{
    // A null name stores the source anonymously: the tag is valid, yet looking up its name gives
    // null.
    const Tag unnamed = SHADERDB::store_source_in_db(nullptr, "surface s() {}", &t, Tag(), ".kvd");
    DB::Access<FUNCSOURCE::Function_source_code> source(unnamed, &t);
    ASSERT_TRUE(source.get_ptr());
    EXPECT_EQ(source->get_source_code(), "surface s() {}");
    EXPECT_EQ(source->get_source_type(), ".kvd");
    EXPECT_EQ(source->get_context(), Tag());
    EXPECT_EQ(t.tag_to_name(unnamed), nullptr);

    // This overload takes a file name instead of the text. A file that can't be opened and a null
    // name both give an empty tag and one warning, the latter printed with a placeholder for the
    // name.
    EXPECT_EQ(SHADERDB::store_source_in_db("nowhere_to_be_found.kvd", &t, Tag(), ".kvd"), Tag());
    EXPECT_EQ(SHADERDB::store_source_in_db(static_cast<const char*>(nullptr), &t, Tag(), ".kvd"), Tag());
    EXPECT_EQ(log.texts(LOG::SEV_WARNING),
              (std::vector<std::string>{"Unable to open source file: nowhere_to_be_found.kvd",
                                        "Unable to open source file: <invalid_name>"}));
}

TEST_F(Store_shaders_test, declarations_of_classes)
{
    const Tag source = SHADERDB::store_source_in_db("src", "text", &t, Tag(), ".xkvd");
    Interface_ptr<VSDK::IGraph_node_class> add(library->get_class("Math_float_add"));
    const Tag decl_tag = SHADERDB::store_graph_node_class_in_db(source, &t, add.get());
    {
    // The braces end this access before the same declaration is updated further down.
    DB::Access<FUNCDECL::Function_decl> decl(decl_tag, &t);
    ASSERT_TRUE(decl.get_ptr());
    EXPECT_EQ(decl->get_name(), "Math_float_add");
    EXPECT_STREQ(t.tag_to_name(decl_tag), "Math_float_add");
    EXPECT_EQ(decl->get_input().get_attributes().size(), 2u);
    EXPECT_NE(decl->get_input().lookup("left"), nullptr);
    EXPECT_NE(decl->get_input().lookup("right"), nullptr);
    EXPECT_EQ(decl->get_output().get_attributes().size(), 1u);
    EXPECT_EQ(Tag(decl->get_source_code()), source);
    // The log must still be empty here, because the next check expects the warning about Empty to
    // be the sole entry.
    EXPECT_TRUE(log.empty()) << log.all_text();
    }

    // A packaged class that is no graph is a function declaration, here without outputs.
    Interface_ptr<VSDK::IGraph_node_class> empty(library->get_class("Empty"));
    const Tag empty_tag = SHADERDB::store_graph_node_class_in_db(source, &t, empty.get());
    // The missing output is reported but does not stop the store: a declaration exists under the
    // returned tag.
    EXPECT_EQ(t.get_class_id(empty_tag), unsigned(FUNCDECL::Function_decl::CLASS_ID));
    EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{"Shader class with no output: 'Empty'."});
    EXPECT_EQ(SHADERDB::store_graph_node_class_in_db(source, &t, nullptr), Tag());

    // New source for the stored declaration.
    const Tag newer = SHADERDB::store_source_in_db("src2", "text2", &t, Tag(), ".xkvd");
    SHADERDB::update_fdecl_source_code_tag(newer, &t, decl_tag);
    // The update works in place: the old tag now leads to the new source.
    DB::Access<FUNCDECL::Function_decl> updated(decl_tag, &t);
    EXPECT_EQ(Tag(updated->get_source_code()), newer);
}

TEST_F(Store_shaders_test, materials_and_their_components)
{
    Interface_ptr<VSDK::IGraph_node_class> add(library->get_class("Math_float_add"));
    // Stored ahead of the material so that its tag is known when M_surface is checked for using
    // this declaration.
    const Tag add_decl = SHADERDB::store_graph_node_class_in_db(Tag(), &t, add.get());
    Interface_ptr<VSDK::IGraph_node_class> m(library->get_class("M"));
    const Tag material = SHADERDB::store_graph_node_class_in_db(Tag(), &t, m.get());
    // M is a graph, so the same store call yields a material declaration here rather than a
    // function declaration.
    ASSERT_EQ(t.get_class_id(material), unsigned(MATERIAL::Material_decl::CLASS_ID));
    DB::Access<MATERIAL::Material_decl> decl(material, &t);
    EXPECT_EQ(decl->get_name(), "M");
    EXPECT_NE(decl->get_input().lookup("gain"), nullptr);
    const Tag surface = decl->get_shader_node(MATERIAL::SHADER_SURFACE);
    ASSERT_TRUE(surface.is_valid());
    // A component is named after its material and node joined by an underscore: M and surface give
    // M_surface.
    EXPECT_STREQ(t.tag_to_name(surface), "M_surface");
    DB::Access<FUNCTION::Function> function(surface, &t);
    EXPECT_EQ(Tag(function->get_decl()), add_decl);
    EXPECT_EQ(Tag(function->get_material_decl()), material);
    // Node aux feeds no output of the graph, so no function is stored for it.
    EXPECT_EQ(t.name_to_tag("M_aux"), Tag());

    // The source link of a material declaration is not changed, nor its version.
    const int edits = t.edits;
    SHADERDB::update_fdecl_source_code_tag(Tag(77), &t, material);
    // An unchanged edit count shows that the call left without opening an edit on the material.
    EXPECT_EQ(t.edits, edits);
}

} // namespace
