// Tokens whose memory is used again keep nothing of the tokens before them, on whichever
// thread they are made or freed, and however many are alive at once.
#include "compiler/front12/front12_token.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using QV::FRONT12::Korvid_token;

namespace {

antlr::RefToken token(int i)
{
    antlr::RefToken t(new Korvid_token);
    t->setType(i % 200);
    t->setLine(i);
    t->setText("token number " + std::to_string(i) + " with a text longer than a short string");
    return t;
}

void expect_made(const std::vector<antlr::RefToken>& tokens, int first)
{
    for (size_t k = 0; k < tokens.size(); ++k) {
        const int i = first + static_cast<int>(k);
        ASSERT_EQ(tokens[k]->getLine(), i);
        ASSERT_EQ(tokens[k]->getType(), i % 200);
        ASSERT_EQ(tokens[k]->getText(),
                  "token number " + std::to_string(i) + " with a text longer than a short string");
    }
}

} // namespace

TEST(Token_memory, tokens_made_and_freed_on_any_thread)
{
    // More alive at once than a thread keeps when they are freed.
    std::vector<antlr::RefToken> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(token(i));
    expect_made(many, 0);
    std::thread freer([&] { many.clear(); });
    freer.join();
    std::thread maker([] {
        std::vector<antlr::RefToken> again;
        for (int i = 0; i < 10000; ++i)
            again.push_back(token(i + 7));
        expect_made(again, 7);
    });
    maker.join();
    for (int round = 0; round < 3; ++round) {
        std::vector<antlr::RefToken> some;
        for (int i = 0; i < 5000; ++i)
            some.push_back(token(i + round));
        expect_made(some, round);
    }
}
