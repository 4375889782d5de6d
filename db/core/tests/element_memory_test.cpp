// Where elements live: small ones in a pool, larger and over-aligned ones on the heap. Each is
// deleted through its base with its own size, so a slot goes back to the pool it came from, and
// an element freed on another thread serves the next store there, as the collector frees them.
#include "db/core/element.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace QV::DB;

namespace {

// An element of Bytes bytes of payload, aligned to Align, that knows whether its payload is
// still what it wrote.
template <std::size_t Bytes, std::size_t Align>
class alignas(Align) Sized : public Element<Sized<Bytes, Align>, 0x5F537A64> {
public:
    explicit Sized(unsigned char fill) : m_fill(fill) { std::memset(m_payload, fill, Bytes); }
    bool intact() const
    {
        for (unsigned char byte : m_payload)
            if (byte != m_fill)
                return false;
        return true;
    }
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }

private:
    unsigned char m_fill;
    unsigned char m_payload[Bytes];
};

struct Made {
    Element_base* element;
    bool (*intact)(const Element_base*);
    std::size_t align;
};

template <std::size_t Bytes, std::size_t Align>
Made make(unsigned char fill)
{
    using T = Sized<Bytes, Align>;
    return Made{new T(fill), [](const Element_base* e) { return static_cast<const T*>(e)->intact(); },
                Align};
}

// Sizes at and around the largest of half a line (24 bytes: a payload of 15 beside the table
// pointer and the fill) and the largest pooled one (56 bytes, a payload of 47) and a cache line,
// and alignments past what the heap gives by default and past a cache line.
std::vector<Made> make_all(unsigned char fill)
{
    return {make<1, 8>(fill),   make<15, 8>(fill),  make<16, 8>(fill),
            make<40, 8>(fill),  make<47, 8>(fill),  make<48, 8>(fill),
            make<55, 8>(fill),  make<56, 8>(fill),  make<200, 8>(fill), make<8, 32>(fill),
            make<8, 64>(fill),  make<8, 128>(fill), make<300, 256>(fill)};
}

TEST(Element_memory_test, elements_of_every_size_keep_their_bytes_and_alignment_and_go_back)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<Made>> held;
        for (int i = 0; i < 300; ++i)
            held.push_back(make_all(static_cast<unsigned char>(i)));
        for (const std::vector<Made>& row : held)
            for (const Made& made : row) {
                EXPECT_TRUE(made.intact(made.element)) << made.element->get_size();
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.element) % made.align, 0u)
                    << made.align;
            }
        // Freed on another thread, as the collector does, and made again here.
        std::thread collector([&] {
            for (std::vector<Made>& row : held)
                for (Made& made : row)
                    delete made.element;
        });
        collector.join();
    }
}

} // namespace
