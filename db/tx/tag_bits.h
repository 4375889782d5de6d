// A set of tags as bits, in pages of 65536 tags made when first used. The collector's pending
// tags are hundreds of thousands after bulk stores: in an ordered tree each one cost a node
// allocated when marked and freed when collected, and a walk followed nodes through the heap.
// Here a tag joins and leaves by flipping a bit, and a walk in tag order skips empty words and
// empty pages a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QV {
namespace DBTX {

class Tag_bits {
public:
    // False when the tag is in already.
    bool insert(uint32_t tag)
    {
        std::unique_ptr<Page>& page = m_pages[tag >> PAGE_SHIFT];
        if (!page)
            page.reset(new Page());
        uint64_t& word = page->words[(tag & PAGE_MASK) >> 6];
        const uint64_t bit = uint64_t(1) << (tag & 63);
        if (word & bit)
            return false;
        word |= bit;
        if (page->count++ == 0)
            m_used[tag >> (PAGE_SHIFT + 6)] |= uint64_t(1) << ((tag >> PAGE_SHIFT) & 63);
        ++m_size;
        return true;
    }
    // False when the tag was not in.
    bool erase(uint32_t tag)
    {
        std::unique_ptr<Page>& page = m_pages[tag >> PAGE_SHIFT];
        if (!page)
            return false;
        uint64_t& word = page->words[(tag & PAGE_MASK) >> 6];
        const uint64_t bit = uint64_t(1) << (tag & 63);
        if (!(word & bit))
            return false;
        word &= ~bit;
        --m_size;
        if (--page->count == 0) {
            // An emptied page goes, so a set that once held many tags holds no memory for them.
            page.reset();
            m_used[tag >> (PAGE_SHIFT + 6)] &= ~(uint64_t(1) << ((tag >> PAGE_SHIFT) & 63));
        }
        return true;
    }
    bool contains(uint32_t tag) const
    {
        const Page* page = m_pages[tag >> PAGE_SHIFT].get();
        return page && (page->words[(tag & PAGE_MASK) >> 6] >> (tag & 63) & 1);
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // The lowest tag in the set that is at least from; false when there is none.
    bool first_from(uint64_t from, uint32_t* found) const
    {
        if (from > MAX_TAG)
            return false;
        uint32_t page = static_cast<uint32_t>(from >> PAGE_SHIFT);
        uint32_t w = static_cast<uint32_t>((from & PAGE_MASK) >> 6);
        uint64_t mask = ~uint64_t(0) << (from & 63);
        for (;;) {
            if (const Page* p = m_pages[page].get()) {
                for (; w < WORDS; ++w, mask = ~uint64_t(0))
                    if (const uint64_t bits = p->words[w] & mask) {
                        *found = (page << PAGE_SHIFT) | (w << 6) |
                                 static_cast<uint32_t>(__builtin_ctzll(bits));
                        return true;
                    }
            }
            if (!next_used_page(page + 1, &page))
                return false;
            w = 0;
            mask = ~uint64_t(0);
        }
    }
    // The highest tag in the set that is below before; false when there is none.
    bool last_before(uint32_t before, uint32_t* found) const
    {
        if (before == 0)
            return false;
        const uint32_t from = before - 1;
        int64_t page = from >> PAGE_SHIFT;
        int64_t w = (from & PAGE_MASK) >> 6;
        uint64_t mask = ~uint64_t(0) >> (63 - (from & 63));
        for (;;) {
            if (const Page* p = m_pages[page].get()) {
                for (; w >= 0; --w, mask = ~uint64_t(0))
                    if (const uint64_t bits = p->words[w] & mask) {
                        *found = static_cast<uint32_t>(page << PAGE_SHIFT) |
                                 static_cast<uint32_t>(w << 6) |
                                 static_cast<uint32_t>(63 - __builtin_clzll(bits));
                        return true;
                    }
            }
            if (!previous_used_page(page - 1, &page))
                return false;
            w = WORDS - 1;
            mask = ~uint64_t(0);
        }
    }

private:
    static const uint32_t PAGE_SHIFT = 16;
    static const uint32_t PAGE_MASK = (uint32_t(1) << PAGE_SHIFT) - 1;
    static const uint32_t WORDS = (uint32_t(1) << PAGE_SHIFT) / 64;
    static const uint32_t PAGES = uint32_t(1) << (32 - PAGE_SHIFT);
    static const uint64_t MAX_TAG = 0xFFFFFFFFu;
    struct Page {
        uint64_t words[WORDS] = {};
        uint32_t count = 0;
    };

    // The first page from page on that holds a tag.
    bool next_used_page(uint32_t page, uint32_t* found) const
    {
        if (page >= PAGES)
            return false;
        uint32_t w = page >> 6;
        uint64_t bits = m_used[w] & (~uint64_t(0) << (page & 63));
        for (;;) {
            if (bits) {
                *found = (w << 6) | static_cast<uint32_t>(__builtin_ctzll(bits));
                return true;
            }
            if (++w == PAGES / 64)
                return false;
            bits = m_used[w];
        }
    }
    // The last page from page down that holds a tag.
    bool previous_used_page(int64_t page, int64_t* found) const
    {
        if (page < 0)
            return false;
        int64_t w = page >> 6;
        uint64_t bits = m_used[w] & (~uint64_t(0) >> (63 - (page & 63)));
        for (;;) {
            if (bits) {
                *found = (w << 6) | (63 - __builtin_clzll(bits));
                return true;
            }
            if (--w < 0)
                return false;
            bits = m_used[w];
        }
    }

    std::unique_ptr<std::unique_ptr<Page>[]> m_pages{new std::unique_ptr<Page>[PAGES]};
    // One bit per page that holds a tag.
    std::unique_ptr<uint64_t[]> m_used{new uint64_t[PAGES / 64]()};
    size_t m_size = 0;
};

} // namespace DBTX
} // namespace QV
