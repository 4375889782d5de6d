// The "display_name" annotation names a parameter only in its own shape: one String first.
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace QV::COMPILER;

// Builds an annotation as a struct type called `name` with a single field, and puts the value in
// elements[0], which pairs with fields[0]. The field's type is the caller's choice, so the same
// helper makes both the well-formed String shape and a malformed float one.
Graph_annotation annotation(const char* name, const char* field_type, Graph_value value)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = Graph_type_kind::Struct;
    type->name = name;
    type->fields.push_back({"name", Graph_type_table::builtins().find(field_type)});
    Graph_annotation made;
    made.type = type;
    made.value.elements.push_back(std::move(value));
    return made;
}

Graph_value text(const char* t)
{
    Graph_value v;
    v.text = t;
    return v;
}

Graph_value number(double n)
{
    Graph_value v;
    v.numbers = {n};
    return v;
}

// The parameter starts with a display_name whose first member is a float. Setting the name has to
// replace that annotation: a second one beside it would make the size 2, and a reused value would
// still hold the number 2.
TEST(Display_name, MalformedAnnotationGivesWayWhenTheNameIsSet)
{
    Graph_parameter p(Graph_type_table::builtins().find("float"), "gain");
    p.annotations().push_back(annotation("display_name", "float", number(2)));
    p.set_display_name("Gain");
    EXPECT_EQ(p.get_display_name(), "Gain");
    ASSERT_EQ(p.annotations().size(), 1u);
    EXPECT_TRUE(is_display_name_annotation(p.annotations()[0]));
    EXPECT_EQ(p.annotations()[0].value.elements[0].text, "Gain");
    EXPECT_TRUE(p.annotations()[0].value.elements[0].numbers.empty());

    // Set twice, one annotation; cleared, none.
    p.set_display_name("Gain");
    EXPECT_EQ(p.annotations().size(), 1u);
    // An empty name removes the annotation altogether, after which the parameter's own name "gain"
    // is shown again.
    p.set_display_name("");
    EXPECT_TRUE(p.annotations().empty());
    EXPECT_EQ(p.get_display_name(), "gain");
}

TEST(Display_name, SourceClassesTakeItFromTheirDeclarations)
{
    TESTING::Fake_source_compiler compiler;
    Korvid_source_info info;
    Korvid_shader_info shader;
    shader.name = "Shown";
    shader.has_main = true;
    Korvid_parameter_info pretty;
    pretty.type = to_itype(*Graph_type_table::builtins().find("float"));
    pretty.name = "pretty";
    pretty.annotations.push_back(annotation("display_name", "String", text("Pretty name")));
    // The copy brings the well-formed annotation along, so the list is assigned afresh below
    // rather than appended to.
    Korvid_parameter_info wrong = pretty;
    wrong.name = "wrong";
    wrong.annotations = {annotation("display_name", "float", number(1))};
    shader.inputs = {pretty, wrong};
    info.shaders.push_back(shader);
    compiler.sources["shown.kvd"] = info;

    // The capture has to exist before read_korvid, because the warning is logged while the class
    // is made.
    QV::LOG::TESTING::Log_capture log(0xFFFF);
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(library.read_korvid("shown.kvd", errors));
    const Graph_node_class* made = library.lookup_class("Shown");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->inputs()[0].get_display_name(), "Pretty name");
    EXPECT_EQ(made->inputs()[1].get_display_name(), "wrong");
    EXPECT_TRUE(made->inputs()[1].annotations().empty());
    EXPECT_TRUE(log.has("Annotation 'display_name' of parameter 'wrong' of class 'Shown' ignored: its first member "
                        "is not a String"))
        << log.all_text();
}

} // namespace
