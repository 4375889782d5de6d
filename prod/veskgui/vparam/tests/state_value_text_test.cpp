/*
 * Checks the text that stands for a parameter's value, chosen by its type. Without a value, a
 * scalar reads as its zero and a vector as empty text.
 */
#include "prod/veskgui/vparam/vparam_state_control.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VPARAM;
using QV::COMPILER::Graph_type_table;

Graph_value numbers(std::vector<double> n)
{
    Graph_value v;
    v.numbers = std::move(n);
    return v;
}

TEST(State_value_text, table)
{
    // The values have gaps, so the name must be found by value and not by position: 5 gives
    // "high", and 3, which matches no record, gives empty text.
    const std::vector<Enum_record> enums{{"low", 0}, {"high", 5}};
    auto enum_type = std::make_shared<QV::COMPILER::Graph_type>();
    enum_type->kind = QV::COMPILER::Graph_type_kind::Enum;
    enum_type->name = "Mode";
    Graph_value texture;
    texture.text = "wood.png";
    struct Case {
        QV::COMPILER::Graph_type_ptr type;
        // When false, the row passes a null pointer instead of its empty Graph_value.
        bool has_value;
        Graph_value value;
        const char* text;
    };
    auto t = [](const char* name) { return Graph_type_table::builtins().parse_type_text(name); };
    const Case cases[] = {
        {t("int"), true, numbers({7}), "7"},
        {t("int"), false, Graph_value(), "0"},
        {t("float"), true, numbers({0.5}), "0.500000"},
        {t("float"), false, Graph_value(), "0.000000"},
        {t("bool"), true, numbers({1}), "true"},
        {t("bool"), false, Graph_value(), "false"},
        {t("bool3"), true, numbers({1, 0, 1}), "(true, false, true)"},
        {t("int2"), true, numbers({1, 2}), "(1, 2)"},
        {t("float2"), true, numbers({0.25, -1}), "(0.250000, -1.000000)"},
        {t("float2"), false, Graph_value(), ""},
        {enum_type, true, numbers({5}), "high"},
        {enum_type, true, numbers({3}), ""},
        {t("texture2D"), true, texture, "wood.png"},
        {t("String"), true, texture, ""},
        {t("Shader"), false, Graph_value(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, state_value_text(*c.type, c.has_value ? &c.value : nullptr, enums)) << c.type->name;
}

} // namespace
