// Network addresses: the one value type for IPv4 and IPv6 endpoints of the cluster side.
// Parses and prints the text forms, orders addresses, tests for multicast, steps an address
// by one and inspects the host's network interfaces.
//
// Accepted text forms (blanks anywhere are ignored): the empty text (unset address), an IPv4
// address with or without a port (192.168.0.7, 192.168.0.7:10000), a host name with or
// without a port, an IPv6 literal in brackets with or without scope and port ([::1],
// [2001:db8::5]:8081, [fe80::1%eth0]:10000). An IPv6 literal without brackets, unbalanced
// brackets and bad ports are refused with a warning; a refused text leaves the address as
// it was.
//
// Addresses are plain values without locks. to_string() returns a buffer that the next call
// on the same thread overwrites.
#ifndef SCHED_MSG_ADDRESS_H
#define SCHED_MSG_ADDRESS_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>

namespace QV {
namespace MSG {

enum Ip_version { IP_NONE = 0, IP_V4 = 4, IP_V6 = 6 };

class Address {
public:
    // Unset; v = 4 or 6 presets the family, which steers name resolution.
    explicit Address(Ip_version v = IP_NONE);
    // Copies the system socket address (IPv4 or IPv6).
    explicit Address(const sockaddr& address);
    Address(const Address& other) = default;
    Address& operator=(const Address& other) = default;

    void reset();
    Ip_version get_ip_version() const;
    // Host byte order; 0 for an unset address.
    std::uint16_t get_port() const;
    // No effect on an unset address.
    void set_port(std::uint16_t port);
    // 4 bytes for IPv4, 16 for IPv6, 16 zero bytes for an unset address.
    const unsigned char* get_addr() const;
    const sockaddr* get_sockaddr() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    socklen_t get_sockaddr_length() const;
    std::uint32_t get_scope_id() const;

    // 0 on success, -1 on failure (logged; the address keeps its value).
    int set_from_string(const char* text);
    // "10.0.0.1:10000", "[fe80::1%2]:10000", "" for an unset address.
    const char* to_string() const;

    // 1 when this address sorts before other, -1 after, 0 equal: address bytes, then port.
    int compare(const Address& other) const;
    bool operator<(const Address& other) const { return compare(other) == 1; }

    bool is_a_multicast_address() const;
    // Adds 1 to the address bytes as one big-endian number; all ones wraps to all zeros.
    void increment_address();

    // The cached host name, resolved on first use; null on failure.
    const char* get_host_name();

    // The index of the interface that carries `address`; 0 if none.
    static int get_if_index(const Address& address);
    // Interface name to address, one entry per interface address of the family (AF_INET,
    // AF_INET6, or 0 for both).
    static std::multimap<std::string, Address> probe_network_interfaces(int family);
    static bool is_our_address(const Address& address);
    // Removes the entries inside `range` ("address/prefix"), or with select true keeps only
    // those (dropping the other family too). A range without '/' changes nothing.
    static void drop_range(std::multimap<std::string, Address>* map, const char* range,
                           bool select);

    // Sets this address to one own address of the host, loopback excluded, and returns it.
    Address& get_one_own_address(const char* range);
    Address& get_one_own_address_by_version(Ip_version version);

private:
    void take_own_address(std::multimap<std::string, Address>* map);

    sockaddr_storage m_storage;
    std::string m_host_name;
};

} // namespace MSG
} // namespace QV

#endif
