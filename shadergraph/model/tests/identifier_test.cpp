// Free-form names made into legal Korvid identifiers.
#include "shadergraph/model/compiler_graph_identifier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::make_legal_korvid_identifier;

// Matches the whole string, so an empty name, a leading digit or a leading underscore counts as
// illegal.
bool looks_legal(const std::string& id)
{
    return std::regex_match(id, std::regex("[A-Za-z][A-Za-z0-9_]*"));
}

// Each row is checked for its exact result, for legal shape and for stability: "int" gives
// "kvd_int_", which must come back unchanged when passed in again.
TEST(Legal_identifier, Table)
{
    const struct {
        // Held as std::string so that the row with an embedded NUL keeps all three of its bytes; a
        // plain char pointer would end at "a".
        std::string text;
        const char* identifier;
    } cases[] = {
        {"", "kvd_"},
        {"abc", "abc"},
        {"my shader-2.0", "my_shader_2_0"},
        {"1abc", "kvd_1abc"},
        {"_x", "kvd_x"},
        {"_", "kvd_"},
        {"int", "kvd_int_"},
        {"INT", "INT"},
        {"Light_profile", "kvd_Light_profile_"},
        {"a.b", "a_b"},
        {"a-b", "a_b"},
        {"in", "kvd_in_"},
        {"String", "kvd_String_"},
        {"Color", "kvd_Color_"},
        // Keywords of the lexer beyond the classic word list.
        {"const", "kvd_const_"},
        {"uniform", "kvd_uniform_"},
        {"this", "kvd_this_"},
        {"state", "kvd_state_"},
        {"half3", "kvd_half3_"},
        {"double4x4", "kvd_double4x4_"},
        {"annotation", "kvd_annotation_"},
        {"ambrel", "kvd_ambrel_"},
        // Made from a reserved word by replacement, so caught after it.
        {"in!", "in_"},
        {"if ", "if_"},
        {"9", "kvd_9"},
        // Bytes above 127 are no letters, whatever the locale.
        {"caf\xc3\xa9", "caf__"},
        {std::string("a\0b", 3), "a_b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string id = make_legal_korvid_identifier(c.text);
        EXPECT_EQ(id, c.identifier);
        EXPECT_TRUE(looks_legal(id));
        EXPECT_EQ(make_legal_korvid_identifier(id), id) << "a legal identifier stays as it is";
    }
}

// No word the lexer takes for a keyword comes back as itself.
TEST(Legal_identifier, AvoidsEveryKeywordOfTheLexer)
{
    std::ifstream vocabulary(VESK_TEST_SOURCE_DIR "/../../../compiler/front12/KorvidVocabTokenTypes.txt");
    ASSERT_TRUE(vocabulary);
    // Captures the quoted text of a line: LITERAL_int="int"=5 yields int. Lines of another form
    // are passed over.
    const std::regex keyword("LITERAL_[A-Za-z0-9_]*=\"([^\"]*)\"=.*");
    std::vector<std::string> words;
    for (std::string line; std::getline(vocabulary, line);) {
        std::smatch match;
        if (std::regex_match(line, match, keyword))
            words.push_back(match[1]);
    }
    // Without this floor, a changed file format that matches nothing would leave the loop below
    // empty and the test would pass.
    ASSERT_GT(words.size(), 100u);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        const std::string id = make_legal_korvid_identifier(word);
        // Every keyword gets both the prefix and the trailing underscore, and the result must not
        // be reserved in its turn.
        EXPECT_EQ(id, "kvd_" + word + "_");
        EXPECT_TRUE(QV::COMPILER::is_reserved_korvid_word(word));
        EXPECT_FALSE(QV::COMPILER::is_reserved_korvid_word(id));
    }
}

} // namespace
