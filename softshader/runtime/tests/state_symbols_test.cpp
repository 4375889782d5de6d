/*
 * Looks up state symbol numbers in a table of listed numbers and of the gaps beside them, and
 * compares the names returned.
 */
#include "softshader/runtime/state_symbols.h"

#include <gtest/gtest.h>

namespace QV {
namespace SHADER {
namespace {

TEST(State_symbols, names_of_listed_numbers_only)
{
    // Rows sit on both sides of an edge: 41 is INSIDE and 42 is unknown, and 50014 is a gap
    // between two listed numbers. The text for an unknown number repeats it, sign included.
    struct Case {
        int id;
        const char* name;
    } cases[] = {
        {0, "ORG"},
        {27, "RAY_LENGTH_DIFF"},
        {41, "INSIDE"},
        {42, "<unknown (42)>"},
        {-1, "<unknown (-1)>"},
        {1000, "TEXTURE"},
        {1001, "<unknown (1001)>"},
        {4000, "TEXTURE_TANGENT"},
        {4001, "<unknown (4001)>"},
        {15000, "TEXTURE_DV_DY"},
        {16000, "<unknown (16000)>"},
        {50000, "LIGHT_POINT"},
        {50013, "LIGHT_TYPE"},
        {50014, "<unknown (50014)>"},
        {50015, "LIGHT_DOT_NL"},
        {50027, "<unknown (50027)>"},
        {50028, "LIGHT_CONTRIBUTION"},
        {50029, "<unknown (50029)>"},
        {51000, "LIGHT_TEXTURE"},
        {60000, "LIGHT_TEXTURE_DU"},
        {65000, "LIGHT_TEXTURE_DV_DY"},
        {66000, "<unknown (66000)>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_sym_name(c.id), c.name) << c.id;
}

} // namespace
} // namespace SHADER
} // namespace QV
