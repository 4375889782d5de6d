/*
 * Checks address parsing, printing, ordering, byte arithmetic, range filtering and lookups of the
 * host's own interfaces. Values are mostly built through parse, which itself expects success, so
 * refused text goes to set_from_string directly. Where log output matters, a Log_capture is
 * created before the call under test and queried after it. The range tests filter a fixed
 * interface map, while the last test asks the real host and so allows for one without a usable
 * interface.
 */
#include "sched/msg/address.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

using QV::MSG::Address;
using QV::LOG::TESTING::Log_capture;

// A failure is recorded with the offending text but does not stop the test: the address is
// returned in whatever state the call left it.
Address parse(const char* text)
{
    Address a;
    EXPECT_EQ(a.set_from_string(text), 0) << text;
    return a;
}

TEST(Address_parse, accepted_forms_print_back)
{
    // Version 0 covers two cases. With a printed text the address must stay IP_NONE; with a null
    // one, as for localhost, the family depends on the resolver, so neither family nor text is
    // checked.
    const struct {
        const char* text;
        int version;
        unsigned int port;
        const char* printed;
    } cases[] = {
        {"", 0, 0, ""},
        {"    ", 0, 0, ""},
        {"192.168.0.7", 4, 0, "192.168.0.7:0"},
        {"192.168.0.7:10000", 4, 10000, "192.168.0.7:10000"},
        {" 10.0.0.1 : 80 ", 4, 80, "10.0.0.1:80"},
        {"10.0.0.1:", 4, 0, "10.0.0.1:0"},
        {"[::1]", 6, 0, "[::1]:0"},
        {"[::1]:80", 6, 80, "[::1]:80"},
        {"[2001:db8::5]:8081", 6, 8081, "[2001:db8::5]:8081"},
        {"[fe80::1%1]:10000", 6, 10000, "[fe80::1%1]:10000"},
        {"localhost:5", 0, 5, nullptr},
    };
    for (const auto& c : cases) {
        // Created anew for each row, so the warning count below belongs to this text alone.
        Log_capture log(0xFFF);
        Address a = parse(c.text);
        if (c.version) {
            EXPECT_EQ(a.get_ip_version(), c.version) << c.text;
        } else if (c.printed) {
            EXPECT_EQ(a.get_ip_version(), QV::MSG::IP_NONE) << c.text;
        }
        EXPECT_EQ(a.get_port(), c.port) << c.text;
        if (c.printed) {
            EXPECT_STREQ(a.to_string(), c.printed) << c.text;
        }
        EXPECT_EQ(log.count_severity(QV::LOG::SEV_WARNING), 0) << c.text << log.all_text();
    }
}

TEST(Address_parse, refused_forms_warn_and_keep_the_old_value)
{
    // The number tells how far parsing got: ":x" has no port at all and gives 4, while ":80x"
    // yields port 80 first and then fails on the leftover with 5. The port messages quote just the
    // port part, the garbage message the whole string.
    const struct {
        const char* text;
        int number;
        const char* message;
    } cases[] = {
        {"::1", 3, "Invalid IPv4 format or an IPv6 address without []: ::1"},
        {"2001:db8::5", 3, "Invalid IPv4 format or an IPv6 address without []: 2001:db8::5"},
        {"[::1", 2, "Invalid IPv6 format [::1"},
        {"::1]:80", 2, "Invalid IPv6 format ::1]:80"},
        {"10.0.0.1:70000", 4, "Address string contains invalid port number \"70000\""},
        {"10.0.0.1:-1", 4, "Address string contains invalid port number \"-1\""},
        {"10.0.0.1:x", 4, "Address string contains invalid port number \"x\""},
        {"10.0.0.1:80x", 5, "Address string contains trailing garbage \"10.0.0.1:80x\""},
        {"1host", 6, "String \"1host\" could not be resolved for IPv4."},
        {"10.0.0.300", 6, "String \"10.0.0.300\" could not be resolved for IPv4."},
    };
    for (const auto& c : cases) {
        Log_capture log(0xFFF);
        // The address holds an IPv4 value, so failures name that family.
        Address a = parse("10.1.2.3:4");
        EXPECT_EQ(a.set_from_string(c.text), -1) << c.text;
        // A refused text must leave address and port as they were, not half overwritten.
        EXPECT_STREQ(a.to_string(), "10.1.2.3:4") << c.text;
        const auto warnings = log.with_severity(QV::LOG::SEV_WARNING);
        // Asserted rather than expected because warnings[0] is read next, which would be undefined
        // on an empty list.
        ASSERT_EQ(warnings.size(), 1u) << c.text << log.all_text();
        EXPECT_EQ(warnings[0].text, c.message);
        EXPECT_EQ(warnings[0].number, c.number) << c.text;
        EXPECT_EQ(warnings[0].module, QV::SYSTEM::M_MSG);
    }
    Log_capture log(0xFFF);
    Address a;
    EXPECT_EQ(a.set_from_string(nullptr), -1);
    EXPECT_TRUE(log.has("Address string is NULL"));
    // Built from a family alone, without a parsed value; that family is what the failure message
    // names. The .invalid domain is reserved, so the lookup is expected to fail.
    Address v4(QV::MSG::IP_V4);
    EXPECT_EQ(v4.set_from_string("no.such.host.invalid"), -1);
    EXPECT_TRUE(log.has("String \"no.such.host.invalid\" could not be resolved for IPv4."));
}

// Which scope gets chosen depends on the host's interfaces, so the test checks the warning and the
// port and leaves the printed address alone.
TEST(Address_parse, link_local_without_scope_gets_one_with_a_warning)
{
    Log_capture log(0xFFF);
    Address a = parse("[fe80::1234]:7");
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "is a link-scoped address without a scope id, choosing"), 1);
    EXPECT_EQ(a.get_port(), 7u);
}

TEST(Address_order, compare_and_less)
{
    const Address a = parse("10.0.0.1:80");
    // The sign is the reverse of strcmp: 1 means the argument is the greater one. Thus compare
    // gives 1 where operator< gives true.
    EXPECT_EQ(a.compare(parse("10.0.0.2:80")), 1);
    EXPECT_EQ(a.compare(parse("10.0.0.1:79")), -1);
    EXPECT_EQ(a.compare(parse("10.0.0.1:80")), 0);
    EXPECT_TRUE(a < parse("10.0.0.2:1"));
    EXPECT_FALSE(parse("10.0.0.2:1") < a);
    EXPECT_EQ(parse("[::1]:1").compare(parse("[::2]:1")), 1);
    // Bytes count from the front: the 1 in the first group of 1:: outweighs the 2 in the last
    // group of ::2.
    EXPECT_EQ(parse("[1::]:1").compare(parse("[::2]:1")), -1);
}

TEST(Address_bytes, multicast_and_increment)
{
    EXPECT_TRUE(parse("239.255.255.253").is_a_multicast_address());
    EXPECT_TRUE(parse("224.0.0.1").is_a_multicast_address());
    EXPECT_FALSE(parse("240.0.0.1").is_a_multicast_address());
    EXPECT_TRUE(parse("[ff02::1]").is_a_multicast_address());
    EXPECT_FALSE(parse("[fe80::1%1]").is_a_multicast_address());
    EXPECT_FALSE(Address().is_a_multicast_address());
    // The carry runs from the last byte to the front: in ::ffff:ffff the two low groups roll over
    // to 0 and the third becomes 1, giving ::1:0:0. The highest address wraps to all zeros, and
    // the port is untouched.
    const struct {
        const char* from;
        const char* to;
    } steps[] = {
        {"239.255.255.253:9", "239.255.255.254:9"},
        {"255.255.255.255", "0.0.0.0:0"},
        {"[::ffff:ffff]", "[::1:0:0]:0"},
        {"[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:3", "[::]:3"},
    };
    for (const auto& s : steps) {
        Address a = parse(s.from);
        a.increment_address();
        EXPECT_STREQ(a.to_string(), s.to) << s.from;
    }
    // Without a family, incrementing and setting a port have no effect, yet get_addr still gives
    // 16 readable zero bytes.
    Address unset;
    unset.increment_address();
    EXPECT_STREQ(unset.to_string(), "");
    unset.set_port(9);
    EXPECT_EQ(unset.get_port(), 0u);
    const unsigned char* zero = unset.get_addr();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zero[i], 0);
}

// The two eth1 addresses lie in different /24 networks, so a filter must split one interface. A
// multimap keeps equal keys in insertion order, which makes the text from names predictable.
std::multimap<std::string, Address> sample_interfaces()
{
    std::multimap<std::string, Address> map;
    map.insert({"eth0", parse("192.168.1.7")});
    map.insert({"eth0", parse("[2001:db8::7]")});
    map.insert({"eth1", parse("192.168.2.9")});
    map.insert({"eth1", parse("192.168.1.200")});
    map.insert({"lo", parse("127.0.0.1")});
    map.insert({"lo", parse("[::1]")});
    return map;
}

// Each entry is followed by a space, the last one too, so the expected strings end in a space.
std::string names(const std::multimap<std::string, Address>& map)
{
    std::string out;
    for (const auto& e : map)
        out += e.first + "=" + e.second.to_string() + " ";
    return out;
}

TEST(Address_ranges, select_and_drop)
{
    auto selected = sample_interfaces();
    Address::drop_range(&selected, "192.168.1.0/24", true);
    EXPECT_EQ(names(selected), "eth0=192.168.1.7:0 eth1=192.168.1.200:0 ");
    auto dropped = sample_interfaces();
    Address::drop_range(&dropped, "192.168.1.0/24", false);
    EXPECT_EQ(names(dropped),
              "eth0=[2001:db8::7]:0 eth1=192.168.2.9:0 lo=127.0.0.1:0 lo=[::1]:0 ");
    auto loopback = sample_interfaces();
    // A range matches addresses of its own family, so emptying "lo" takes one call for IPv4 and
    // one for IPv6.
    Address::drop_range(&loopback, "127.0.0.1/24", false);
    Address::drop_range(&loopback, "::1/128", false);
    EXPECT_EQ(loopback.count("lo"), 0u);

    Log_capture log(0xFFF);
    auto bad = sample_interfaces();
    // An IPv4 mask has at most 32 bits. A bad range matches nothing, so dropping by it keeps all
    // six entries, while selecting by it further down empties the map.
    Address::drop_range(&bad, "10.0.0.0/33", false);
    EXPECT_EQ(bad.size(), 6u);
    EXPECT_TRUE(log.has("Internet address mask specified is not valid: 10.0.0.0/33"));
    // A range without a mask leaves the map whole even when selecting, unlike one with an invalid
    // mask.
    Address::drop_range(&bad, "10.0.0.0", true);
    EXPECT_EQ(bad.size(), 6u);
    Address::drop_range(&bad, "10.0.0.0/33", true);
    EXPECT_TRUE(bad.empty());
}

TEST(Address_host, own_addresses_exclude_loopback)
{
    Address own;
    own.get_one_own_address(nullptr);
    // A host with nothing but loopback leaves the address unset, so the checks apply only when one
    // was found.
    if (own.get_ip_version() != QV::MSG::IP_NONE) {
        EXPECT_TRUE(Address::is_our_address(own));
        EXPECT_STRNE(own.to_string(), "127.0.0.1:0");
    }
    // Selecting a range no interface has leaves nothing.
    Address none;
    none.get_one_own_address("203.0.113.0/24");
    EXPECT_EQ(none.get_ip_version(), QV::MSG::IP_NONE);
    // The port plays no part in the match: 99 is arbitrary.
    EXPECT_TRUE(Address::is_our_address(parse("127.0.0.1:99")));
    EXPECT_FALSE(Address::is_our_address(parse("203.0.113.77")));
    EXPECT_FALSE(Address::is_our_address(Address()));
    EXPECT_GT(Address::get_if_index(parse("127.0.0.1")), 0);
    // Interface indexes start at 1, which leaves 0 to mean that no interface has the address.
    EXPECT_EQ(Address::get_if_index(parse("203.0.113.77")), 0);
    Address loop = parse("127.0.0.1");
    // Asserted because building a std::string from null is undefined.
    ASSERT_NE(loop.get_host_name(), nullptr);
    EXPECT_GT(std::string(loop.get_host_name()).size(), 0u);
}

} // namespace
