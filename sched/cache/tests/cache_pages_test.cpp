#include "sched/cache/cache.h"

#include "base/mem/mem.h"
#include "sched/http/testing/memory_connection.h"
#include "sched/http/testing/memory_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QV::CACHE::Cache_module;
using QV::CACHE::Cache_module_impl;
using QV::CACHE::Cachemgr_http;
using QV::HTTP::TESTING::Memory_connection;

namespace {

class Sized : public QV::CACHE::Cacheable {
public:
    explicit Sized(std::uint64_t size) : m_size(size) {}
    std::uint64_t flush() override
    {
        const std::uint64_t freed = m_size;
        m_size = 0;
        return freed;
    }
    std::uint64_t get_flushable_size() const override { return m_size; }
    std::uint64_t m_size;
};

struct Listing_server : QV::HTTP::TESTING::Memory_server {
    std::string serve(const std::string& path, std::string* content_type = nullptr)
    {
        Memory_connection c(path);
        if (!Memory_server::serve(c))
            return "(none)";
        if (content_type)
            *content_type = c.header("Content-Type");
        return c.text();
    }
};

TEST(Cache_pages, sizes_in_units)
{
    const struct {
        unsigned long long bytes;
        unsigned int whole, hundredths;
        const char* unit;
    } cases[] = {
        {0, 0, 0, "bytes"},
        {1024, 1024, 0, "bytes"},
        {1025, 1, 0, "kb"},
        {1536, 1, 0, "kb"},
        {1048576, 1024, 0, "kb"},
        {1572864, 1, 50, "mb"},
        {1048577, 1, 0, "mb"},
        {1073741824ull, 1024, 0, "mb"},
        {3ull * 1073741824ull + 268435456ull, 3, 25, "gb"},
    };
    for (const auto& c : cases) {
        unsigned int whole = 9, hundredths = 9;
        const char* unit = nullptr;
        Cachemgr_http::convert_unit(c.bytes, &whole, &hundredths, &unit);
        EXPECT_EQ(whole, c.whole) << c.bytes;
        EXPECT_EQ(hundredths, c.hundredths) << c.bytes;
        EXPECT_STREQ(unit, c.unit) << c.bytes;
    }
}

TEST(Cache_pages, summary_and_xml_show_the_counters)
{
    QV::SYSTEM::Access_module<Cache_module> cache;
    Cache_module_impl* impl = Cache_module_impl::s_module_ptr;
    ASSERT_NE(impl, nullptr);
    Listing_server server;
    cache->setup_web(&server, "/cache/");
    ASSERT_EQ(server.get_request_handler_count(), 2u);
    EXPECT_EQ(server.serve("/cache/other.html"), "(none)");

    Sized a(1572864), b(1536), kept(10);
    cache->add_ref(&a);
    cache->add_ref(&b);
    cache->add_ref(&kept);
    cache->remove_ref(&a);
    cache->remove_ref(&b);
    // b was released last and is flushed last; a goes first.
    EXPECT_EQ(cache->flush(1), 1572864u);

    std::string type;
    const std::string page = server.serve("/cache/cachemgr.html", &type);
    EXPECT_EQ(type, "text/html");
    const char* rows[] = {
        "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"3\">",
        "<TITLE>Cache manager summary</TITLE>",
        "<H1>Cache manager summary</H1>\r\n<table cellspacing=0 cellpadding=3>\r\n",
        "<tr><td>Number of cached elements:</td><td>3</td></tr>\r\n",
        "<tr><td>Currently flushable elements:</td><td>1</td></tr>\r\n",
        "<tr><td>Currently flushable memory:</td><td>1 kb</td></tr>\r\n",
        "<tr><td>Total number of flushed elements:</td><td>1</td></tr>\r\n",
        "<tr><td>Total amount of memory flushed:</td><td>1.50 mb</td></tr>\r\n<td></td></tr>\r\n",
        "<tr><td>Total number of memory allocations:</td><td>",
        "<tr><td>Number of flush calls from MEM:</td><td>",
        "<tr><td>Maximum amount of memory allocated:</td><td>",
        "<tr><td>Currently allocated memory:</td><td>",
    };
    std::size_t at = 0;
    for (const char* row : rows) {
        const std::size_t found = page.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << "\n" << page;
        at = found;
    }
    const std::string xml = server.serve("/cache/statistics.xml", &type);
    EXPECT_EQ(type, "text/xml");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cache>\r\n"
                        "    <cache_statistics>\r\n", 0),
              0u);
    EXPECT_EQ(xml.substr(xml.size() - 25), "    </memory>\r\n</cache>\r\n");
    for (const char* line : {"        <number_of_cached_elements value=\"3\"/>\r\n",
                             "        <number_of_flushable_elements value=\"1\"/>\r\n",
                             "        <number_of_flushed_elements value=\"1\"/>\r\n",
                             "        <flushable_memory value=\"1536\"/>\r\n",
                             "        <flush_memory value=\"1572864\"/>\r\n",
                             "    <memory>\r\n        <number_of_allocations value=\""})
        EXPECT_NE(xml.find(line), std::string::npos) << line << "\n" << xml;
    cache->remove_ref(&kept);
    cache->add_ref(&b);
    cache->remove_ref(&b);
}

TEST(Cache_pages, nothing_is_installed_without_a_server)
{
    QV::SYSTEM::Access_module<Cache_module> cache;
    cache->setup_web(nullptr, "/cache/");
    EXPECT_EQ(Cache_module_impl::s_module_ptr->get_statistics().get_server(), nullptr);
}

} // namespace
