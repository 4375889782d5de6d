// The admission of a peer on a fresh TCP stream: a mutual challenge-response over HMAC-SHA256
// with the cluster's shared secret, so that a peer is heard only after it proved the secret
// and only when it is the host it claims to be.
//
//   connector -> acceptor  HELLO: magic, id, incarnation, nonce_c
//   acceptor  -> connector REPLY: id, incarnation, nonce_a, MAC("A", both sides)
//   connector -> acceptor  PROOF: MAC("C", both sides)
//
// Each MAC covers the cluster name, both nonces, both ids and both incarnations, and the two
// directions use different labels, so a reply can be neither replayed nor reflected. Each side
// asks its admission check whether the other side's id may talk to it (the acceptor: a member
// of the cluster; the connector: the host it meant to reach).
#ifndef SCHED_NET_MESH_HANDSHAKE_H
#define SCHED_NET_MESH_HANDSHAKE_H

#include <cstdint>
#include <functional>
#include <string>

namespace QV {
namespace NET {
namespace MESH {

const std::size_t NONCE_SIZE = 32;
const std::size_t MAC_SIZE = 32;
const std::size_t HELLO_SIZE = 8 + 4 + 8 + NONCE_SIZE;
const std::size_t REPLY_SIZE = 4 + 8 + NONCE_SIZE + MAC_SIZE;

class Handshake {
public:
    enum Role { CONNECTOR, ACCEPTOR };
    enum State { RUNNING, ADMITTED, FAILED };
    // Given the peer's id and incarnation: true when it may be admitted.
    typedef std::function<bool(std::uint32_t, std::uint64_t)> Admission;

    Handshake(Role role, std::string secret, std::string cluster_name, std::uint32_t own_id,
              std::uint64_t own_incarnation, Admission admission);

    // The connector's first frame (empty for the acceptor).
    std::string start();
    // Takes one received frame, appends the frame to answer with to out.
    State receive(std::uint8_t type, const std::string& payload, std::string* out);

    State get_state() const { return m_state; }
    std::uint32_t get_peer_id() const { return m_peer_id; }
    std::uint64_t get_peer_incarnation() const { return m_peer_incarnation; }
    const std::string& get_failure() const { return m_failure; }

    // Fixes the nonce instead of drawing it from the system's random source; for tests that
    // need repeatable frames.
    void set_nonce(const std::string& nonce) { m_own_nonce = nonce; }

private:
    State fail(const std::string& reason);
    std::string mac(char label, const std::string& connector_nonce,
                    const std::string& acceptor_nonce, std::uint32_t connector_id,
                    std::uint64_t connector_incarnation, std::uint32_t acceptor_id,
                    std::uint64_t acceptor_incarnation) const;
    std::string own_nonce();

    Role m_role;
    std::string m_secret;
    std::string m_cluster;
    std::uint32_t m_own_id;
    std::uint64_t m_own_incarnation;
    Admission m_admission;
    State m_state = RUNNING;
    int m_step = 0;
    std::string m_own_nonce;
    std::string m_peer_nonce;
    std::uint32_t m_peer_id = 0;
    std::uint64_t m_peer_incarnation = 0;
    std::string m_failure;
};

// Random bytes from the system's cryptographic source; false when it has none.
bool random_bytes(unsigned char* out, std::size_t size);

} // namespace MESH
} // namespace NET
} // namespace QV

#endif
