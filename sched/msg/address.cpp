/*
 * Stores an IPv4 or IPv6 endpoint in one system socket address, whose family field decides how the
 * other methods read the bytes. Text is cleaned, split into host and port, and resolved by the
 * system before the stored value is replaced. The interface functions list the host's own
 * addresses as a map, thin it out by address ranges and pick one entry from what is left. Parsing
 * falls back on that machinery to find a scope for link-local addresses. Apart from a locked cache
 * of own addresses and a per-thread text buffer, no state is shared between objects.
 */
#include "sched/msg/address.h"

#include "base/log/log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace QV {
namespace MSG {

namespace {

// Sixteen bytes long, so a caller that reads either family's length from an unset address stays
// within the array.
const unsigned char s_zero_address[16] = {0};

// Drops the message when no log module is present, so addresses can be used before logging starts.
// Formats with a single text leave b null.
void warn(int number, const char* format, const char* a, const char* b = nullptr)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::NET, number, format, a, b);
}

void warn_int(int number, const char* format, const char* a, int b)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::NET, number, format, a, b);
}

void debug(const char* format, const char* a, const char* b = nullptr)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_MSG, LOG::ILogger::NET, format, a, b);
}

// Tests the ten leading bits of fe80::/10: the first byte must be 0xfe and the top two bits of the
// second must be 10. So fe80 to febf match, while fec0 does not, because 0xc0 & 0xc0 is 0xc0.
bool is_link_local(const in6_addr& address)
{
    return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

// The 16 address bytes, zero-filled past the family's own length.
void address_bytes(const Address& address, unsigned char out[16])
{
    std::memset(out, 0, 16);
    const Ip_version v = address.get_ip_version();
    std::memcpy(out, address.get_addr(), v == IP_V4 ? 4 : 16);
}

// Builds the i-th group of four bytes with the first byte highest, so that comparing two words as
// numbers gives the same order as comparing their bytes from left to right, whatever the machine's
// byte order.
std::uint32_t word(const unsigned char* bytes, int i)
{
    return (std::uint32_t(bytes[4 * i]) << 24) | (std::uint32_t(bytes[4 * i + 1]) << 16) |
           (std::uint32_t(bytes[4 * i + 2]) << 8) | std::uint32_t(bytes[4 * i + 3]);
}

// Numeric resolution only when the text starts with a digit or holds a ':', so that a host
// name beginning with a digit is never looked up by name.
bool is_numeric_host(const std::string& host)
{
    return (!host.empty() && host[0] >= '0' && host[0] <= '9') ||
           host.find(':') != std::string::npos;
}

} // namespace

// The storage has no initial value of its own, so it is zeroed first. With a preset family the
// address part stays all zeros, and set_from_string later reads the family as a wish for name
// lookups.
Address::Address(Ip_version v)
{
    reset();
    if (v == IP_V4)
        m_storage.ss_family = AF_INET;
    else if (v == IP_V6)
        m_storage.ss_family = AF_INET6;
}

// The reference must lead to a complete sockaddr_in or sockaddr_in6, since more bytes than a plain
// sockaddr holds are copied for IPv6. The family is checked before the copy; one that is neither
// leaves the address unset.
Address::Address(const sockaddr& address)
{
    reset();
    if (address.sa_family == AF_INET)
        std::memcpy(&m_storage, &address, sizeof(sockaddr_in));
    else if (address.sa_family == AF_INET6)
        std::memcpy(&m_storage, &address, sizeof(sockaddr_in6));
}

void Address::reset()
{
    std::memset(&m_storage, 0, sizeof m_storage);
    m_host_name.clear();
}

Ip_version Address::get_ip_version() const
{
    if (m_storage.ss_family == AF_INET)
        return IP_V4;
    if (m_storage.ss_family == AF_INET6)
        return IP_V6;
    return IP_NONE;
}

socklen_t Address::get_sockaddr_length() const
{
    switch (get_ip_version()) {
    case IP_V4:
        return sizeof(sockaddr_in);
    case IP_V6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

std::uint16_t Address::get_port() const
{
    switch (get_ip_version()) {
    case IP_V4:
        return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
    case IP_V6:
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_port);
    default:
        return 0;
    }
}

void Address::set_port(std::uint16_t port)
{
    switch (get_ip_version()) {
    case IP_V4:
        reinterpret_cast<sockaddr_in*>(&m_storage)->sin_port = htons(port);
        break;
    case IP_V6:
        reinterpret_cast<sockaddr_in6*>(&m_storage)->sin6_port = htons(port);
        break;
    default:
        break;
    }
}

// The pointer leads into this object's storage, or to a shared constant when the address is unset.
// It holds network byte order and goes stale in meaning once the address is changed.
const unsigned char* Address::get_addr() const
{
    switch (get_ip_version()) {
    case IP_V4:
        return reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_addr);
    case IP_V6:
        return reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_addr.s6_addr;
    default:
        return s_zero_address;
    }
}

std::uint32_t Address::get_scope_id() const
{
    if (get_ip_version() != IP_V6)
        return 0;
    return reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_scope_id;
}

// Works on a cleaned copy of the input and touches the stored value only after the resolver has
// succeeded, which is how a refused text leaves the address alone. The family held before the call
// is taken as a preference for host names. Looking up a name can block the caller.
int Address::set_from_string(const char* input)
{
    if (!input) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::NET, 1, "Address string is NULL");
        return -1;
    }
    // Only the space character is skipped; tabs and other white space stay in the text and reach
    // the resolver.
    std::string text;
    for (const char* p = input; *p; ++p)
        if (*p != ' ')
            text += *p;
    if (text.empty()) {
        reset();
        return 0;
    }
    if (text.size() > 1024)
        text.resize(1024);
    // The last colon separates the port only if it lies behind the closing bracket. In
    // "[2001:db8::5]:8081" the bracket is at 12 and the colon at 13, so the port is "8081" and the
    // host is the 11 characters from position 1. In "[::1]" the bracket is at 4 and the last colon
    // at 2, so there is no port.
    const bool bracketed = text[0] == '[';
    const std::string::size_type close = text.find(']');
    const std::string::size_type colon = text.rfind(':');
    if (bracketed && close == std::string::npos) {
        warn(2, "Invalid IPv6 format %s", text.c_str());
        return -1;
    }
    std::string port;
    bool has_port = false;
    if (colon != std::string::npos) {
        if (!bracketed) {
            if (close != std::string::npos) {
                warn(2, "Invalid IPv6 format %s", text.c_str());
                return -1;
            }
            // A first colon that is not also the last means at least two, so the text could be a
            // bare IPv6 literal, whose port could not be told from its last group.
            if (text.find(':') != colon) {
                warn(3, "Invalid IPv4 format or an IPv6 address without []: %s", text.c_str());
                return -1;
            }
        }
        if (!bracketed || close < colon) {
            port = text.substr(colon + 1, 15);
            has_port = !port.empty();
        }
    }
    std::string host;
    if (bracketed)
        host = text.substr(1, close - 1);
    else
        host = colon == std::string::npos ? text : text.substr(0, colon);

    if (has_port) {
        errno = 0;
        char* end = nullptr;
        // A number too large for long comes back as the largest or smallest long, so the range
        // test refuses it as well. With "80x" the value 80 passes that test, but end stops at the
        // x and the text is refused as trailing garbage.
        const long value = std::strtol(port.c_str(), &end, 10);
        if (end == port.c_str() || value < 0 || value > 65535) {
            warn(4, "Address string contains invalid port number \"%s\"", port.c_str());
            return -1;
        }
        if (*end != '\0') {
            warn(5, "Address string contains trailing garbage \"%s\"", text.c_str());
            return -1;
        }
    }

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_DGRAM;
    if (has_port)
        hints.ai_flags |= AI_NUMERICSERV;
    const Ip_version preset = get_ip_version();
    // A numeric host keeps the family open, so an IPv4 literal is accepted even by an address
    // preset to IPv6 and changes its family. The preset limits the lookup only for real names,
    // which may have addresses in both families.
    if (is_numeric_host(host))
        hints.ai_flags |= AI_NUMERICHOST;
    else if (preset == IP_V4)
        hints.ai_family = AF_INET;
    else if (preset == IP_V6)
        hints.ai_family = AF_INET6;
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), has_port ? port.c_str() : nullptr, &hints, &result);
    if (status != 0 || !result || !result->ai_addr ||
        (result->ai_family != AF_INET && result->ai_family != AF_INET6)) {
        const char* suffix = preset == IP_V4 ? " for IPv4" : preset == IP_V6 ? " for IPv6" : "";
        warn(6, "String \"%s\" could not be resolved%s.", text.c_str(), suffix);
        debug("getaddrinfo returned <%s>", status != 0 ? gai_strerror(status) : "no address");
        if (result)
            freeaddrinfo(result);
        return -1;
    }
    // From here on the call succeeds. The reset also drops the cached host name, which belonged to
    // the previous address.
    reset();
    std::memcpy(&m_storage, result->ai_addr,
                result->ai_addrlen < sizeof m_storage ? result->ai_addrlen : sizeof m_storage);
    freeaddrinfo(result);

    if (get_ip_version() == IP_V6) {
        sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&m_storage);
        // A link-local address is ambiguous without an interface. The interface that carries this
        // very address is tried first, which works when it is the host's own. Otherwise the
        // interface of one non-loopback own address is taken. If neither is found the scope stays
        // 0, and the warning reports the number chosen in each case.
        if (is_link_local(v6->sin6_addr) && v6->sin6_scope_id == 0) {
            int index = get_if_index(*this);
            if (index == 0) {
                Address own;
                own.get_one_own_address(nullptr);
                index = get_if_index(own);
            }
            v6->sin6_scope_id = static_cast<std::uint32_t>(index);
            warn_int(8, "String \"%s\" is a link-scoped address without a scope id, choosing %d.",
                     text.c_str(), index);
        }
    }
    return 0;
}

const char* Address::to_string() const
{
    // The size includes the final null, leaving 58 characters. The longest link-local form fits: a
    // bracket, 39 address characters, "%999999", a bracket and ":65535" make 54. Scope and port
    // are each added only if they fit whole, so neither is ever cut in the middle.
    static const std::size_t SIZE = 59;
    // One buffer per thread: the text stays valid until the same thread asks again.
    static thread_local char buffer[SIZE];
    buffer[0] = '\0';
    const Ip_version v = get_ip_version();
    if (v == IP_NONE)
        return buffer;
    char host[INET6_ADDRSTRLEN] = {0};
    std::string text;
    if (v == IP_V4) {
        inet_ntop(AF_INET, get_addr(), host, sizeof host);
        text = host;
    } else {
        inet_ntop(AF_INET6, get_addr(), host, sizeof host);
        text = std::string("[") + host;
        const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(&m_storage);
        // The scope is printed for link-local addresses only, as a number and not as an interface
        // name, and also when it is 0.
        if (is_link_local(v6->sin6_addr)) {
            char scope[16];
            std::snprintf(scope, sizeof scope, "%%%u", v6->sin6_scope_id % 1000000u);
            if (text.size() + std::strlen(scope) < SIZE)
                text += scope;
        }
        text += "]";
    }
    char port[16];
    std::snprintf(port, sizeof port, ":%u", static_cast<unsigned int>(get_port()));
    if (text.size() + std::strlen(port) < SIZE)
        text += port;
    if (text.size() > SIZE - 1)
        text.resize(SIZE - 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

int Address::compare(const Address& other) const
{
    unsigned char mine[16], theirs[16];
    address_bytes(*this, mine);
    address_bytes(other, theirs);
    const int words = other.get_ip_version() == IP_V6 ? 4 : 1;
    for (int i = 0; i < words; ++i) {
        const std::uint32_t a = word(mine, i), b = word(theirs, i);
        if (a < b)
            return 1;
        if (a > b)
            return -1;
    }
    if (get_port() < other.get_port())
        return 1;
    if (get_port() > other.get_port())
        return -1;
    return 0;
}

// For IPv4 the top four bits must be 1110, which covers first bytes 224 to 239: 239 is 0xef and
// gives 0xe0, 240 is 0xf0 and does not. For IPv6 the first byte alone decides.
bool Address::is_a_multicast_address() const
{
    const Ip_version v = get_ip_version();
    if (v == IP_V4)
        return (get_addr()[0] & 0xf0) == 0xe0;
    if (v == IP_V6)
        return get_addr()[0] == 0xff;
    return false;
}

void Address::increment_address()
{
    const Ip_version v = get_ip_version();
    // This return must come before the cast below, because get_addr() gives an unset address the
    // shared constant array, which must not be written.
    if (v == IP_NONE)
        return;
    unsigned char* bytes = const_cast<unsigned char*>(get_addr());
    for (int i = (v == IP_V4 ? 4 : 16) - 1; i >= 0; --i)
        if (++bytes[i] != 0)
            break;
}

// Asks the system on first use, which can block, and keeps the answer until the address is reset
// or assigned. A failure is not remembered, so the next call tries again. An unset address gives
// an empty text, not null. The returned pointer belongs to this object.
const char* Address::get_host_name()
{
    if (!m_host_name.empty())
        return m_host_name.c_str();
    if (get_ip_version() == IP_NONE)
        return m_host_name.c_str();
    char name[1025];
    int status = getnameinfo(get_sockaddr(), get_sockaddr_length(), name, sizeof name, nullptr, 0,
                             NI_NAMEREQD);
    // The first call insists on a real name. When the system knows none, the numeric form is used
    // and cached as the host name instead, so a missing name alone does not count as a failure.
    if (status == EAI_NONAME
#ifdef EAI_NODATA
        || status == EAI_NODATA
#endif
    )
        status = getnameinfo(get_sockaddr(), get_sockaddr_length(), name, sizeof name, nullptr,
                             0, NI_NUMERICHOST);
    if (status != 0) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::TRAC, 7,
                                  "getnameinfo() failed to resolve %s: %s", to_string(),
                                  gai_strerror(status));
        m_host_name.clear();
        return nullptr;
    }
    m_host_name = name;
    return m_host_name.c_str();
}

// Compares the address bytes only; port and scope are ignored. An unset address gets family -1,
// which matches no interface, so the result is 0, the same as when the interface list cannot be
// read.
int Address::get_if_index(const Address& address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    const int family = address.get_ip_version() == IP_V4 ? AF_INET
                       : address.get_ip_version() == IP_V6 ? AF_INET6
                                                             : -1;
    int index = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // The system lists interfaces without an address too, with a null pointer here.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family)
            continue;
        const Address candidate(*entry->ifa_addr);
        if (std::memcmp(candidate.get_addr(), address.get_addr(), family == AF_INET ? 4 : 16) == 0) {
            index = static_cast<int>(if_nametoindex(entry->ifa_name));
            break;
        }
    }
    freeifaddrs(list);
    return index;
}

// One interface can carry several addresses, hence the multimap. The addresses are copied, so the
// system's list can be freed before returning. If that list cannot be read the result is empty,
// which callers cannot tell from a host without matching addresses.
std::multimap<std::string, Address> Address::probe_network_interfaces(int family)
{
    std::multimap<std::string, Address> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        const int f = entry->ifa_addr->sa_family;
        if (f != AF_INET && f != AF_INET6)
            continue;
        if (family != 0 && f != family)
            continue;
        result.insert(std::make_pair(std::string(entry->ifa_name), Address(*entry->ifa_addr)));
    }
    freeifaddrs(list);
    return result;
}

// A range with a slash that cannot be used is treated by its purpose: as a selection it empties
// the map, so a mistyped filter never lets every address through, and as an exclusion it removes
// nothing.
void Address::drop_range(std::multimap<std::string, Address>* map, const char* range, bool select)
{
    if (!map || !range)
        return;
    const std::string text(range);
    const std::string::size_type slash = text.find('/');
    if (slash == std::string::npos)
        return;
    const bool v6 = text.find(':') != std::string::npos;
    const int most = v6 ? 128 : 32;
    const std::string prefix_text = text.substr(slash + 1);
    char* end = nullptr;
    const long prefix = std::strtol(prefix_text.c_str(), &end, 10);
    // The mask must be a whole number from 0 to 32, or to 128 when the range holds a colon. An
    // empty mask needs its own test, since strtol would report it as 0.
    if (prefix_text.empty() || *end != '\0' || prefix < 0 || prefix > most) {
        warn(9, "Internet address mask specified is not valid: %s", range);
        if (select)
            map->clear();
        return;
    }
    std::string host = text.substr(0, slash);
    if (!host.empty() && host[0] == '[')
        host = host.substr(1);
    if (!host.empty() && host.back() == ']')
        host.pop_back();
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_DGRAM;
    if (is_numeric_host(host))
        hints.ai_flags |= AI_NUMERICHOST;
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (status != 0 || !result || !result->ai_addr) {
        const char* why = status != 0 ? gai_strerror(status) : "no address";
        if (select) {
            warn(10, "Internet address specified (%s) is not valid: %s", range, why);
            map->clear();
        } else {
            debug("Internet address specified (%s) is not valid: %s", range, why);
        }
        if (result)
            freeaddrinfo(result);
        return;
    }
    const Address base(*result->ai_addr);
    freeaddrinfo(result);
    // The mask limit was chosen from the text alone. A host name without a colon can still resolve
    // to IPv6, and then its mask would have been checked against the wrong limit, so the range is
    // refused.
    if (base.get_ip_version() != (v6 ? IP_V6 : IP_V4)) {
        warn(11, "Cannot determine which IP family address belongs to: %s", range);
        if (select)
            map->clear();
        return;
    }
    unsigned char base_bytes[16];
    address_bytes(base, base_bytes);
    for (auto it = map->begin(); it != map->end();) {
        const bool same_family = it->second.get_ip_version() == base.get_ip_version();
        bool inside = false;
        if (same_family) {
            unsigned char bytes[16];
            address_bytes(it->second, bytes);
            inside = true;
            // Compares bit by bit from the highest bit of the first byte. With a mask of 20, bits
            // 0 to 15 cover two whole bytes and bits 16 to 19 use masks 0x80 to 0x10 on the third.
            // A mask of 0 skips the loop, so every address of the family is inside.
            for (long bit = 0; bit < prefix; ++bit) {
                const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
                if ((bytes[bit / 8] & mask) != (base_bytes[bit / 8] & mask)) {
                    inside = false;
                    break;
                }
            }
        }
        // An entry of the other family is never inside, so a selection removes it and an exclusion
        // keeps it. The iterator continues from what erase returns, because the erased one is no
        // longer valid.
        const bool remove = select ? !inside : inside;
        if (remove)
            it = map->erase(it);
        else
            ++it;
    }
}

// Reads the interfaces once and answers from the cache afterwards, so addresses added to the host
// later are not seen. An empty cache is filled again on the next call. The lock covers both
// filling and searching, as threads share the cache. Loopback addresses count as own here, and
// ports and scopes are ignored.
bool Address::is_our_address(const Address& address)
{
    static std::mutex s_lock;
    static std::multimap<std::string, Address> s_cache;
    if (address.get_ip_version() == IP_NONE)
        return false;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_cache.empty())
        s_cache = probe_network_interfaces(0);
    const std::size_t length = address.get_ip_version() == IP_V4 ? 4 : 16;
    for (const auto& entry : s_cache)
        if (entry.second.get_ip_version() == address.get_ip_version() &&
            std::memcmp(entry.second.get_addr(), address.get_addr(), length) == 0)
            return true;
    return false;
}

void Address::take_own_address(std::multimap<std::string, Address>* map)
{
    drop_range(map, "127.0.0.1/24", false);
    drop_range(map, "::1/128", false);
}

// Takes the first entry that survives, that is, the lowest interface name in text order, so eth0
// wins over wlan0; it can be of either family. A null range means no selection. When nothing is
// left the address becomes unset, so callers have to check the family. The assignment replaces the
// whole value, including port and cached name.
Address& Address::get_one_own_address(const char* range)
{
    std::multimap<std::string, Address> map = probe_network_interfaces(0);
    take_own_address(&map);
    if (range)
        drop_range(&map, range, true);
    if (map.empty())
        reset();
    else
        *this = map.begin()->second;
    return *this;
}

// Narrows the choice by family while probing instead of by range; IP_NONE admits both families. An
// empty result leaves the address unset, even if it held a value before.
Address& Address::get_one_own_address_by_version(Ip_version version)
{
    std::multimap<std::string, Address> map =
        probe_network_interfaces(version == IP_V6 ? AF_INET6 : version == IP_V4 ? AF_INET : 0);
    take_own_address(&map);
    if (map.empty())
        reset();
    else
        *this = map.begin()->second;
    return *this;
}

} // namespace MSG
} // namespace QV
