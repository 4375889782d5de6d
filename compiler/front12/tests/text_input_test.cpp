// The lexer's in-memory input answers as the library's stream input does: bytes as unsigned
// values, EOF from the end on, marks that bring the position back.
#include "compiler/front12/front12_text_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using QV::FRONT12::Text_input;

TEST(Text_input, looks_ahead_consumes_and_rewinds)
{
    const std::string text("a\xE9\0z", 4);
    Text_input in(text.data(), text.size());
    EXPECT_EQ(in.LA(1), 'a');
    EXPECT_EQ(in.LA(2), 0xE9);
    EXPECT_EQ(in.LA(3), 0);
    EXPECT_EQ(in.LA(4), 'z');
    EXPECT_EQ(in.LA(5), EOF);
    in.consume();
    const unsigned int mark = in.mark();
    EXPECT_TRUE(in.isMarked());
    in.consume();
    in.consume();
    EXPECT_EQ(in.LA(1), 'z');
    in.rewind(mark);
    EXPECT_FALSE(in.isMarked());
    EXPECT_EQ(in.LA(1), 0xE9);
    for (int i = 0; i < 5; ++i)
        in.consume(); // consuming at the end stays there
    EXPECT_EQ(in.LA(1), EOF);
    EXPECT_EQ(in.entries(), 0u);
}

TEST(Text_input, own_copy_and_empty_texts)
{
    std::string source = "xy";
    Text_input own(source);
    source = "zz";
    EXPECT_EQ(own.LA(1), 'x');
    EXPECT_EQ(own.LA(2), 'y');
    Text_input none(nullptr, 5);
    EXPECT_EQ(none.LA(1), EOF);
    Text_input empty(std::string{});
    EXPECT_EQ(empty.LA(1), EOF);
}
