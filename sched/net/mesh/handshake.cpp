/*
 * Lets two hosts prove to each other that they hold the same secret, without sending it. The
 * connector's start() yields a greeting with its id, incarnation and nonce; the acceptor's
 * receive() answers with its own and a MAC over both sides' values. The connector checks that MAC,
 * returns one of its own and is admitted, and the acceptor is admitted once it has checked that in
 * turn. m_step tracks which frame is due, and any failure is final.
 */
#include "sched/net/mesh/handshake.h"

#include "sched/net/mesh/frame.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace QV {
namespace NET {
namespace MESH {

namespace {
// Exactly eight characters with no terminating zero, so it is copied and compared by length.
const char MAGIC[8] = {'V', 'K', 'M', 'E', 'S', 'H', '0', '1'};
}

bool random_bytes(unsigned char* out, std::size_t size)
{
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

Handshake::Handshake(Role role, std::string secret, std::string cluster_name,
                     std::uint32_t own_id, std::uint64_t own_incarnation, Admission admission)
    : m_role(role), m_secret(std::move(secret)), m_cluster(std::move(cluster_name)),
      m_own_id(own_id), m_own_incarnation(own_incarnation), m_admission(std::move(admission))
{
}

// Drawn once and then kept, because both MACs of a handshake must cover the same nonce. Returns an
// empty string, and keeps nothing, when no random bytes could be had.
std::string Handshake::own_nonce()
{
    if (m_own_nonce.size() != NONCE_SIZE) {
        unsigned char bytes[NONCE_SIZE];
        if (!random_bytes(bytes, sizeof bytes))
            return std::string();
        m_own_nonce.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    return m_own_nonce;
}

// Returns the new state so that receive() can fail and return in one statement.
Handshake::State Handshake::fail(const std::string& reason)
{
    m_state = FAILED;
    m_failure = reason;
    return m_state;
}

// The arguments go by role, not by own and peer, so both sides build the same input: an acceptor
// passes its peer's values first, a connector its own. The label separates the acceptor's MAC
// ('A') from the connector's ('C'), so a reply's MAC sent back doesn't pass as a proof.
std::string Handshake::mac(char label, const std::string& connector_nonce,
                           const std::string& acceptor_nonce, std::uint32_t connector_id,
                           std::uint64_t connector_incarnation, std::uint32_t acceptor_id,
                           std::uint64_t acceptor_incarnation) const
{
    std::string input;
    input += label;
    char number[8];
    // The name is the only part whose length varies freely. Its length in front keeps bytes from
    // shifting between name and nonce with the input unchanged; "fuzz" is preceded by 00 00 00 04.
    put_u32(number, static_cast<std::uint32_t>(m_cluster.size()));
    input.append(number, 4);
    input += m_cluster;
    input += connector_nonce;
    input += acceptor_nonce;
    put_u32(number, connector_id);
    input.append(number, 4);
    put_u64(number, connector_incarnation);
    input.append(number, 8);
    put_u32(number, acceptor_id);
    input.append(number, 4);
    put_u64(number, acceptor_incarnation);
    input.append(number, 8);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Callers copy or compare MAC_SIZE bytes, so any other length is turned into the empty string
    // they test for.
    if (!HMAC(EVP_sha256(), m_secret.data(), static_cast<int>(m_secret.size()),
              reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &length) ||
        length != MAC_SIZE)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Handshake::start()
{
    // Only the connector speaks first, and only once; an acceptor or a second call gets an empty
    // string and no change of state.
    if (m_role != CONNECTOR || m_step != 0)
        return std::string();
    const std::string nonce = own_nonce();
    if (nonce.empty()) {
        fail("No random source for the handshake.");
        return std::string();
    }
    // Layout: magic at 0, id at 8, incarnation at 12, nonce at 20. receive() reads the same
    // offsets.
    char payload[HELLO_SIZE];
    std::memcpy(payload, MAGIC, 8);
    put_u32(payload + 8, m_own_id);
    put_u64(payload + 12, m_own_incarnation);
    std::memcpy(payload + 20, nonce.data(), NONCE_SIZE);
    std::string frame;
    append_frame(&frame, FRAME_HELLO, payload, sizeof payload);
    m_step = 1;
    return frame;
}

Handshake::State Handshake::receive(std::uint8_t type, const std::string& payload,
                                    std::string* out)
{
    // Once admitted or failed, further frames change nothing and add nothing to out.
    if (m_state != RUNNING)
        return m_state;
    if (m_role == ACCEPTOR && m_step == 0) {
        if (type != FRAME_HELLO)
            return fail("The peer did not start with a greeting.");
        // The size is tested first, so the comparison and the fixed offsets below stay inside the
        // payload.
        if (payload.size() != HELLO_SIZE || std::memcmp(payload.data(), MAGIC, 8) != 0)
            return fail("The peer's greeting is not one of this system.");
        // These are only claims until the proof arrives; the MACs cover them, so a changed id or
        // incarnation makes the check fail.
        m_peer_id = get_u32(payload.data() + 8);
        m_peer_incarnation = get_u64(payload.data() + 12);
        m_peer_nonce.assign(payload, 20, NONCE_SIZE);
        // Id 0 and the host's own id are refused even when no admission function was given.
        if (m_peer_id == 0 || m_peer_id == m_own_id ||
            (m_admission && !m_admission(m_peer_id, m_peer_incarnation)))
            return fail("Host " + std::to_string(m_peer_id) + " is not a member of the cluster.");
        const std::string nonce = own_nonce();
        if (nonce.empty())
            return fail("No random source for the handshake.");
        const std::string proof = mac('A', m_peer_nonce, nonce, m_peer_id, m_peer_incarnation,
                                      m_own_id, m_own_incarnation);
        if (proof.empty())
            return fail("The handshake's MAC could not be computed.");
        char reply[REPLY_SIZE];
        put_u32(reply, m_own_id);
        put_u64(reply + 4, m_own_incarnation);
        std::memcpy(reply + 12, nonce.data(), NONCE_SIZE);
        std::memcpy(reply + 12 + NONCE_SIZE, proof.data(), MAC_SIZE);
        append_frame(out, FRAME_REPLY, reply, sizeof reply);
        m_step = 1;
        return m_state;
    }
    if (m_role == ACCEPTOR && m_step == 1) {
        if (type != FRAME_PROOF || payload.size() != MAC_SIZE)
            return fail("The peer sent no proof of the cluster's secret.");
        // Computed from the values stored at the greeting, so the proof counts for this exchange
        // and its nonces only.
        const std::string expected = mac('C', m_peer_nonce, m_own_nonce, m_peer_id,
                                         m_peer_incarnation, m_own_id, m_own_incarnation);
        // The empty case must come first, since the comparison reads MAC_SIZE bytes from both
        // sides. CRYPTO_memcmp takes the same time wherever the bytes differ, so timing doesn't
        // tell how much of a guess was right.
        if (expected.empty() || CRYPTO_memcmp(expected.data(), payload.data(), MAC_SIZE) != 0)
            return fail("Host " + std::to_string(m_peer_id) +
                        " does not know the cluster's secret.");
        m_step = 2;
        return m_state = ADMITTED;
    }
    if (m_role == CONNECTOR && m_step == 1) {
        if (type != FRAME_REPLY || payload.size() != REPLY_SIZE)
            return fail("The peer did not answer the greeting.");
        m_peer_id = get_u32(payload.data());
        m_peer_incarnation = get_u64(payload.data() + 4);
        m_peer_nonce.assign(payload, 12, NONCE_SIZE);
        if (m_peer_id == 0 || m_peer_id == m_own_id ||
            (m_admission && !m_admission(m_peer_id, m_peer_incarnation)))
            return fail("The peer is host " + std::to_string(m_peer_id) +
                        ", not the host dialled.");
        // The acceptor has to prove itself before the connector's own proof is computed and sent.
        const std::string expected = mac('A', m_own_nonce, m_peer_nonce, m_own_id,
                                         m_own_incarnation, m_peer_id, m_peer_incarnation);
        if (expected.empty() ||
            CRYPTO_memcmp(expected.data(), payload.data() + 12 + NONCE_SIZE, MAC_SIZE) != 0)
            return fail("Host " + std::to_string(m_peer_id) +
                        " does not know the cluster's secret.");
        const std::string proof = mac('C', m_own_nonce, m_peer_nonce, m_own_id,
                                      m_own_incarnation, m_peer_id, m_peer_incarnation);
        if (proof.empty())
            return fail("The handshake's MAC could not be computed.");
        append_frame(out, FRAME_PROOF, proof.data(), proof.size());
        m_step = 2;
        // The connector is admitted before the acceptor has seen the proof, so the caller still
        // has to send out, and the acceptor may yet refuse.
        return m_state = ADMITTED;
    }
    // Reached by a connector that gets a frame before start() was called.
    return fail("The peer sent a frame out of turn.");
}

} // namespace MESH
} // namespace NET
} // namespace QV
