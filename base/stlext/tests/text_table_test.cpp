/*
 * Pins down the exact text and the sizes that Table produces for titles, text cells, nested
 * tables, formats and rules. Each test builds its own tables and compares the whole result of
 * get_string(), often through rows(), which joins the expected lines, while column() supplies
 * small nested tables. Where the size itself matters, render() is called with a null target, which
 * only measures, so a stride of 0 is enough. Trailing spaces in the expected rows count, because
 * rows are padded to the width of the table.
 */
#include "base/stlext/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::ASCIIART::Format;
using QV::ASCIIART::Table;
using QV::ASCIIART::Table_string;

// Joins rows the way get_string() does, so expectations read like the report.
std::string rows(const std::vector<std::string>& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before each line but the first, so there is no newline at the end and
        // an empty list gives an empty string.
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

Table column(const std::vector<std::string>& cells)
{
    // No Format is inserted, so the gap stays 0 and the table is exactly as wide as its longest
    // cell.
    Table t("", "");
    for (const std::string& c : cells)
        t.insert(c);
    return t;
}

TEST(TextTable, EmptyTableIsEmptyString)
{
    Table t("", "");
    EXPECT_EQ(t.get_string(), "");
    EXPECT_EQ(t.render(nullptr, 0), std::make_pair(0, 0));
}

TEST(TextTable, EmptyTitleIgnoresUnderline)
{
    // Underline rows are counted only together with a non-empty title, so the height stays 0 here.
    Table t("", "=");
    EXPECT_EQ(t.get_string(), "");
}

TEST(TextTable, TitleOnlyWithUnderline)
{
    EXPECT_EQ(Table("Title", "=").get_string(), rows({"Title", "====="}));
    EXPECT_EQ(Table("Ab", "").get_string(), "Ab");
}

TEST(TextTable, TwoCharacterUnderlineGivesTwoRows)
{
    // Each underline character fills one row of the title's width, so the height is 1 + 2 = 3.
    EXPECT_EQ(Table("abc", "=-").get_string(), rows({"abc", "===", "---"}));
}

TEST(TextTable, SizesExample)
{
    Table labels("", "");
    labels.insert("width:").insert("height:");
    Table values("", "");
    values.insert(640).insert(480);
    Table t("Sizes", "=");
    t.insert(Format(0, 1)).insert(labels).insert(values);

    // The labels take 7 + 1 columns and the values 3 + 1, and dropping the last gap leaves 11. Two
    // title rows and two cell rows make 4.
    EXPECT_EQ(t.render(nullptr, 0), std::make_pair(11, 4));
    EXPECT_EQ(t.get_string(), rows({"Sizes      ",
                                    "=====      ",
                                    "width:  640",
                                    "height: 480"}));
}

TEST(TextTable, TextCellsStackInOneColumn)
{
    Table t("", "");
    t.insert("a").insert("bbb").insert("cc");
    EXPECT_EQ(t.get_string(), rows({"a  ", "bbb", "cc "}));
}

TEST(TextTable, TextCellColumnIncludesGap)
{
    // In a table with gap 1 a text column is as wide as its longest text plus the gap.
    Table t("", "");
    t.insert(Format(0, 1)).insert("ab").insert("c");
    EXPECT_EQ(t.render(nullptr, 0), std::make_pair(3, 2));
    EXPECT_EQ(t.get_string(), rows({"ab ", "c  "}));
}

TEST(TextTable, MinimumWidthWidensTextColumn)
{
    Table t("", "");
    // The minimum width includes the gap: the column is max(6 - 1, 2 + 1) = 5 wide.
    t.insert(Format(6, 1)).insert("ab");
    EXPECT_EQ(t.get_string(), "ab   ");
}

TEST(TextTable, MinimumWidthWidensNestedTable)
{
    Table t("", "");
    t.insert(Format(5, 1)).insert(column({"a"})).insert(column({"b"}));
    // Each nested table counts as at least 5 - 1 = 4 wide, then the gap; the last gap drops.
    EXPECT_EQ(t.get_string(), "a    b   ");
}

TEST(TextTable, ColumnContinuesAcrossFormat)
{
    Table t("", "");
    // A Format does not end a text column, so "b" lands below "a". Its gap of 2 widens the shared
    // column to 1 + 2 = 3 for both rows.
    t.insert("a").insert(Format(0, 2)).insert("b");
    EXPECT_EQ(t.get_string(), rows({"a  ", "b  "}));
}

TEST(TextTable, GapBetweenNestedTablesButNotAfterLast)
{
    Table t("", "");
    t.insert(Format(0, 1)).insert(column({"aaa"})).insert(column({"bb"}));
    EXPECT_EQ(t.render(nullptr, 0), std::make_pair(6, 1));
    EXPECT_EQ(t.get_string(), "aaa bb");
}

TEST(TextTable, FormatAfterNestedTableKeepsTrailingGapAmount)
{
    Table t("", "");
    // The gap dropped at the end is the 2 in force when the nested table was placed, not the later
    // 5: the cursor stands at 4, and 4 - 2 = 2.
    t.insert(Format(0, 2)).insert(column({"ab"})).insert(Format(0, 5));
    EXPECT_EQ(t.get_string(), "ab");
}

TEST(TextTable, TextAfterNestedTableStartsNewColumn)
{
    Table t("", "");
    // The text column starts at 1 + 1 = 2 and is 2 + 1 = 3 wide. A text cell ends the band, so its
    // gap stays and the rows are 5 wide.
    t.insert(Format(0, 1)).insert(column({"x", "y"})).insert("zz");
    EXPECT_EQ(t.get_string(), rows({"x zz ", "y    "}));
}

TEST(TextTable, LongTitleSetsWidth)
{
    Table t("A long title", "");
    t.insert("ab");
    EXPECT_EQ(t.get_string(), rows({"A long title", "ab          "}));
}

// One conversion to check. The lambdas capture nothing, so they convert to the plain function
// pointer, and the name labels a failure.
struct Number_case {
    const char* name;
    std::string (*make)();
    const char* expected;
};

TEST(TextTable, NumbersInDefaultDecimalForm)
{
    const Number_case cases[] = {
        {"int", [] { return Table().insert(42).get_string(); }, "42"},
        {"negative int", [] { return Table().insert(-17).get_string(); }, "-17"},
        {"unsigned long",
         [] { return Table().insert(18446744073709551615UL).get_string(); },
         "18446744073709551615"},
        {"string", [] { return Table().insert(std::string("txt")).get_string(); }, "txt"},
        {"literal", [] { return Table().insert("lit").get_string(); }, "lit"},
    };
    for (const Number_case& c : cases)
        EXPECT_EQ(c.make(), c.expected) << c.name;
}

TEST(TextTable, NestedTableIsCopiedAtInsertion)
{
    Table inner("", "");
    inner.insert("a");
    Table outer("", "");
    outer.insert(inner);
    // The outer table holds its own copy with its own item list, so these two cells reach only the
    // inner one.
    inner.insert("b").insert("c");
    EXPECT_EQ(outer.get_string(), "a");
    EXPECT_EQ(inner.get_string(), rows({"a", "b", "c"}));
}

TEST(TextTable, CopiesShareCellsButNotLaterInsertions)
{
    Table original("T", "");
    original.insert("x");
    // Both lists now point to the same cell "x", but each list grows on its own.
    Table copy(original);
    copy.insert("yy");
    EXPECT_EQ(original.get_string(), rows({"T", "x"}));
    EXPECT_EQ(copy.get_string(), rows({"T ", "x ", "yy"}));
}

TEST(TextTable, RuleRowsEndBandAndSpanFullWidth)
{
    Table t("", "");
    t.insert(Format(0, 1)).insert(column({"abc", "d"})).insert(column({"ef"}));
    // The band closes 3 + 1 + 2 = 6 wide and two rows high, so the rule fills row 2 and "g" starts
    // at column 0 of row 3.
    t.insert(Table_string("-", QV::ASCIIART::KIND_RULE_ROWS));
    t.insert("g");
    EXPECT_EQ(t.get_string(), rows({"abc ef", "d     ", "------", "g     "}));
}

TEST(TextTable, RuleRowsWithSeveralCharacters)
{
    Table t("", "");
    t.insert("abcd").insert(Table_string("=~", QV::ASCIIART::KIND_RULE_ROWS));
    EXPECT_EQ(t.get_string(), rows({"abcd", "====", "~~~~"}));
}

TEST(TextTable, EmptyRuleRowsOnlyStartNewBand)
{
    Table t("", "");
    // A rule of no characters adds no rows, yet it moves the cursor below "ab" and back to column
    // 0.
    t.insert("ab").insert(Table_string("", QV::ASCIIART::KIND_RULE_ROWS)).insert("c");
    EXPECT_EQ(t.get_string(), rows({"ab", "c "}));
}

TEST(TextTable, VerticalRuleOnEveryRowOfBand)
{
    Table t("", "");
    t.insert(column({"a", "b", "c"}));
    // The rule is as tall as the band is at this point, three rows, so it also stands beside the
    // blank rows under "x".
    t.insert(Table_string("|", QV::ASCIIART::KIND_VERTICAL_RULE));
    t.insert(column({"x"}));
    EXPECT_EQ(t.get_string(), rows({"a|x", "b| ", "c| "}));
}

TEST(TextTable, VerticalRuleCountsInWidthAfterNestedTable)
{
    // After a vertical rule no gap is pending, so the gap before it stays in the width.
    Table t("", "");
    t.insert(Format(0, 1)).insert(column({"a"}));
    t.insert(Table_string("|", QV::ASCIIART::KIND_VERTICAL_RULE));
    EXPECT_EQ(t.get_string(), "a |");
}

TEST(TextTable, UnknownKindsAreIgnored)
{
    Table t("", "");
    t.insert("a");
    // The second argument names the item route directly. Kind 7 matches no case in rendering, so
    // nothing is drawn and the cursor stays put.
    t.insert(Table_string("zzz", 7), QV::STLEXT::Integral_constant<bool, true>());
    Format odd(3, 3);
    // With this kind the gap of 3 is not taken over; otherwise "b" would widen the column to 4.
    odd.m_kind = 9;
    t.insert(odd);
    t.insert("b");
    EXPECT_EQ(t.get_string(), rows({"a", "b"}));
}

TEST(TextTable, NewlineInTextIsWrittenAsIs)
{
    Table t("", "");
    // The line feed counts as one ordinary character, hence a size of 3 by 1.
    t.insert("a\nb");
    EXPECT_EQ(t.get_string(), "a\nb");
    EXPECT_EQ(t.render(nullptr, 0), std::make_pair(3, 1));
}

TEST(TextTable, NegativeFormatValuesStayInsideTheGrid)
{
    Table t("", "");
    // Both values are raised to 0, so "c" follows "ab" directly.
    t.insert(Format(-10, -4)).insert(column({"ab"})).insert(column({"c"}));
    EXPECT_EQ(t.get_string(), "abc");
}

TEST(TextTable, RenderDrawsOnlyTableCharactersIntoCallerGrid)
{
    Table t("", "");
    t.insert("ab").insert("c");
    // A stride wider than the table leaves cells that must keep their dots: row 1 starts at index
    // 5, and only "c" is written there.
    const int stride = 5;
    std::string grid(2 * stride, '.');
    EXPECT_EQ(t.render(&grid[0], stride), std::make_pair(2, 2));
    EXPECT_EQ(grid, "ab...c....");
}

TEST(TextTable, DeeplyNestedTables)
{
    Table inner("in", "-");
    inner.insert("1");
    Table middle("", "");
    // The inner table is 2 wide and 3 high, so "2" sits at column 3 of its first row; the outer
    // title then widens the result from 4 to 5.
    middle.insert(Format(0, 1)).insert(inner).insert(column({"2"}));
    Table outer("Outer", "=");
    outer.insert(middle);
    EXPECT_EQ(outer.get_string(), rows({"Outer", "=====", "in 2 ", "--   ", "1    "}));
}

} // namespace
