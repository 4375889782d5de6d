// Lexer input straight from text in memory. The library's stream input reads one character at
// a time through the stream and keeps every character in a queue until the lexer consumes it;
// the text is all there already, so looking ahead is an index and a mark is an offset.
#pragma once

#include <antlr/InputBuffer.hpp>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

namespace QV {
namespace FRONT12 {

class Text_input : public antlr::InputBuffer {
public:
    // Borrows the text, which must outlive the input.
    Text_input(const char* text, size_t length) { point_at(text, length); }
    // Keeps its own copy of the text.
    explicit Text_input(std::string text) : m_own(std::move(text)) { point_at(m_own.data(), m_own.size()); }

    Text_input(const Text_input&) = delete;
    Text_input& operator=(const Text_input&) = delete;

    int getChar() override { return m_position < m_end ? *m_position++ : EOF; }
    int LA(unsigned int i) override { return peek(i); }
    // LA without the virtual call, for a lexer that knows its input.
    int peek(unsigned int i) const
    {
        // No character before the end is EOF: bytes read as unsigned, as a stream gives them.
        return static_cast<size_t>(m_end - m_position) >= i ? m_position[i - 1] : EOF;
    }
    void consume() override { advance(); }
    // consume without the virtual call.
    void advance()
    {
        if (m_position < m_end)
            ++m_position;
    }
    // The characters not read yet, from here() to end(), for a reader that takes several at
    // once; skip passes over `count` of them (at most all that are left).
    const unsigned char* here() const { return m_position; }
    const unsigned char* end() const { return m_end; }
    void skip(size_t count)
    {
        const size_t left = static_cast<size_t>(m_end - m_position);
        m_position += count < left ? count : left;
    }
    void fill(unsigned int) override {}
    unsigned int mark() override
    {
        ++nMarkers;
        return static_cast<unsigned int>(m_position - m_begin);
    }
    void rewind(unsigned int mark) override
    {
        if (nMarkers > 0)
            --nMarkers;
        m_position = m_begin + mark;
    }
    void reset() override
    {
        InputBuffer::reset();
        m_position = m_begin;
    }
    unsigned int entries() const override { return static_cast<unsigned int>(m_end - m_position); }

private:
    void point_at(const char* text, size_t length)
    {
        // Marks are offsets of unsigned int; a parse's budget keeps every text far below
        // that, and a longer one would be read as its first UINT_MAX bytes.
        if (length > UINT_MAX)
            length = UINT_MAX;
        m_begin = reinterpret_cast<const unsigned char*>(text ? text : "");
        m_position = m_begin;
        m_end = m_begin + (text ? length : 0);
    }

    std::string m_own;
    const unsigned char* m_begin = nullptr;
    const unsigned char* m_position = nullptr;
    const unsigned char* m_end = nullptr;
};

} // namespace FRONT12
} // namespace QV
