// A token stream that hands on every token of its source except blanks. The parser never
// expects white-space tokens; the preprocessor drops them on its way, and whatever feeds the
// parser from a lexer directly (expression texts, tests, tools) goes through this filter.
#pragma once

#include "Korvid_parserTokenTypes.hpp"

#include <antlr/TokenStream.hpp>

namespace QV {
namespace FRONT12 {

class Without_blanks : public antlr::TokenStream {
public:
    explicit Without_blanks(antlr::TokenStream& source) : m_source(source) {}
    antlr::RefToken nextToken() override
    {
        for (;;) {
            antlr::RefToken t = m_source.nextToken();
            if (!t || t->getType() != Korvid_parserTokenTypes::WS_)
                return t;
        }
    }

private:
    antlr::TokenStream& m_source;
};

} // namespace FRONT12
} // namespace QV
