/*
 * Plays both ends of the handshake in one process, carrying the frames between two Handshake
 * objects by hand. The connector's start gives a greeting, the acceptor answers with a reply that
 * carries its MAC, and the connector answers that with its own proof. Each receive either moves
 * its side on or ends it as FAILED, and a failed side does not tell the other. The tests change
 * secrets, names, ids and single bits on the way, then reuse old messages, then send frames out of
 * turn.
 */
#include "sched/net/mesh/frame.h"
#include "sched/net/mesh/handshake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::Frame_reader;
using QV::NET::MESH::Handshake;

const char* SECRET = "0123456789abcdef-shared";

// The one frame in a byte string.
bool split(const std::string& bytes, std::uint8_t* type, std::string* payload)
{
    // A new reader each time, so no bytes carry over from one frame to the next.
    Frame_reader reader;
    reader.feed(bytes.data(), bytes.size());
    return reader.next(type, payload) == Frame_reader::FRAME;
}

// The states at the point where the exchange stopped. When one side fails, the other keeps the
// state it had, often RUNNING.
struct Exchange {
    Handshake::State connector;
    Handshake::State acceptor;
    std::string connector_failure;
    std::string acceptor_failure;
};

// Runs the exchange; `tamper` may change each frame on its way (0 hello, 1 reply, 2 proof).
Exchange exchange(Handshake& connector, Handshake& acceptor,
             const std::function<void(int, std::string*)>& tamper)
{
    std::string wire = connector.start();
    // Three frames make a whole exchange. The connector is already ADMITTED when its proof goes
    // out, so the loop stops on failure or an empty answer, not on admission.
    for (int step = 0; step < 3 && !wire.empty(); ++step) {
        std::uint8_t type = 0;
        std::string payload;
        if (!split(wire, &type, &payload))
            break;
        // Only the payload is altered, after the frame was split, so the change reaches the
        // handshake and not the framing.
        if (tamper)
            tamper(step, &payload);
        std::string answer;
        // Steps 0 and 2 travel to the acceptor, step 1 to the connector.
        Handshake& receiver = step == 1 ? connector : acceptor;
        if (receiver.receive(type, payload, &answer) == Handshake::FAILED)
            break;
        wire = answer;
    }
    return Exchange{connector.get_state(), acceptor.get_state(), connector.get_failure(),
               acceptor.get_failure()};
}

Handshake::Admission only(std::uint32_t id)
{
    // The id is captured by value because the function outlives this call. The incarnation plays
    // no part in the answer.
    return [id](std::uint32_t peer, std::uint64_t) { return peer == id; };
}

TEST(Handshake, both_sides_admit_each_other_only_with_the_secret)
{
    struct Case {
        const char* name;
        const char* connector_secret;
        const char* acceptor_secret;
        const char* connector_cluster;
        std::uint32_t acceptor_admits;
        std::uint32_t connector_expects;
        int flip_step; // -1: none
        Handshake::State connector;
        Handshake::State acceptor;
        const char* connector_failure;
        const char* acceptor_failure;
    };
    // The connector has id 5 and incarnation 50, the acceptor 2 and 20. The acceptor's MAC is
    // checked first, so a wrong secret on either side fails at the connector and leaves the
    // acceptor RUNNING. A different cluster name fails the same way, as the MAC depends on it. A
    // greeting with a changed nonce makes the two sides compute over different values. With an
    // altered proof the connector stays ADMITTED while the acceptor has FAILED, so the connector's
    // state does not prove that it was let in.
    const std::vector<Case> cases = {
        {"matching", SECRET, SECRET, "c", 5, 2, -1, Handshake::ADMITTED, Handshake::ADMITTED, "",
         ""},
        {"connector without the secret", "0123456789abcdef-wrong!", SECRET, "c", 5, 2, -1,
         Handshake::FAILED, Handshake::RUNNING, "Host 2 does not know the cluster's secret.", ""},
        {"acceptor without the secret", SECRET, "0123456789abcdef-wrong!", "c", 5, 2, -1,
         Handshake::FAILED, Handshake::RUNNING, "Host 2 does not know the cluster's secret.", ""},
        {"other cluster, same secret", SECRET, SECRET, "d", 5, 2, -1, Handshake::FAILED,
         Handshake::RUNNING, "Host 2 does not know the cluster's secret.", ""},
        {"connector is no member", SECRET, SECRET, "c", 6, 2, -1, Handshake::RUNNING,
         Handshake::FAILED, "", "Host 5 is not a member of the cluster."},
        {"acceptor is not the host dialled", SECRET, SECRET, "c", 5, 3, -1, Handshake::FAILED,
         Handshake::RUNNING, "The peer is host 2, not the host dialled.", ""},
        {"greeting altered", SECRET, SECRET, "c", 5, 2, 0, Handshake::FAILED, Handshake::RUNNING,
         "Host 2 does not know the cluster's secret.", ""},
        {"reply altered", SECRET, SECRET, "c", 5, 2, 1, Handshake::FAILED, Handshake::RUNNING,
         "Host 2 does not know the cluster's secret.", ""},
        {"proof altered", SECRET, SECRET, "c", 5, 2, 2, Handshake::ADMITTED, Handshake::FAILED, "",
         "Host 5 does not know the cluster's secret."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handshake connector(Handshake::CONNECTOR, c.connector_secret, c.connector_cluster, 5, 50,
                            only(c.connector_expects));
        Handshake acceptor(Handshake::ACCEPTOR, c.acceptor_secret, "c", 2, 20,
                           only(c.acceptor_admits));
        const Exchange run = exchange(connector, acceptor, [&](int step, std::string* payload) {
            // The greeting's nonce, the reply's MAC and the proof lie at the payloads' ends.
            if (step == c.flip_step)
                (*payload)[payload->size() - 1] ^= 1;
        });
        EXPECT_EQ(run.connector, c.connector);
        EXPECT_EQ(run.acceptor, c.acceptor);
        EXPECT_EQ(run.connector_failure, c.connector_failure);
        EXPECT_EQ(run.acceptor_failure, c.acceptor_failure);
        // An admitted acceptor has checked a proof that the connector sends only after admitting
        // it, so both sides know their peer here.
        if (run.acceptor == Handshake::ADMITTED) {
            EXPECT_EQ(acceptor.get_peer_id(), 5u);
            EXPECT_EQ(acceptor.get_peer_incarnation(), 50u);
            EXPECT_EQ(connector.get_peer_id(), 2u);
            EXPECT_EQ(connector.get_peer_incarnation(), 20u);
        }
    }
}

TEST(Handshake, a_reply_cannot_be_reflected_or_replayed)
{
    // An attacker without the secret dials host 2 and hands it host 2's own reply as its proof,
    // or replays an old proof to a fresh exchange.
    Handshake honest(Handshake::CONNECTOR, SECRET, "c", 5, 50, only(2));
    Handshake first(Handshake::ACCEPTOR, SECRET, "c", 2, 20, only(5));
    std::string recorded_proof;
    // A complete, valid exchange, run only to keep its proof for the third acceptor below.
    exchange(honest, first, [&](int step, std::string* payload) {
        if (step == 2)
            recorded_proof = *payload;
    });
    ASSERT_EQ(first.get_state(), Handshake::ADMITTED);

    // Holds the right secret, but only its greeting is used, and that is sent before the secret is
    // put to the test.
    Handshake attacker(Handshake::CONNECTOR, SECRET, "c", 5, 50, only(2));
    Handshake second(Handshake::ACCEPTOR, SECRET, "c", 2, 20, only(5));
    std::uint8_t type = 0;
    std::string hello;
    ASSERT_TRUE(split(attacker.start(), &type, &hello));
    std::string reply_frame;
    ASSERT_EQ(second.receive(type, hello, &reply_frame), Handshake::RUNNING);
    std::string reply;
    ASSERT_TRUE(split(reply_frame, &type, &reply));
    std::string ignored;
    // The last MAC_SIZE bytes of the reply are the acceptor's own MAC over this very exchange,
    // with the right secret and fresh nonces. It must still fail as a proof, so the MACs of the
    // two directions have to differ.
    EXPECT_EQ(second.receive(QV::NET::MESH::FRAME_PROOF,
                             reply.substr(reply.size() - QV::NET::MESH::MAC_SIZE), &ignored),
              Handshake::FAILED);

    Handshake third(Handshake::ACCEPTOR, SECRET, "c", 2, 20, only(5));
    // The same greeting is accepted a second time, because it proves nothing yet. What ties a
    // proof to one exchange are the nonces, and the recorded proof was made for those of another.
    ASSERT_EQ(third.receive(QV::NET::MESH::FRAME_HELLO, hello, &ignored), Handshake::RUNNING);
    EXPECT_EQ(third.receive(QV::NET::MESH::FRAME_PROOF, recorded_proof, &ignored),
              Handshake::FAILED);
    EXPECT_EQ(third.get_failure(), "Host 5 does not know the cluster's secret.");
}

TEST(Handshake, frames_out_of_turn_end_it)
{
    struct Case {
        Handshake::Role role;
        std::uint8_t type;
        std::string payload;
        const char* failure;
    };
    // The first three are greetings of the wrong type, content or size; the last is a proof sent
    // to a connector that waits for a reply.
    const std::vector<Case> cases = {
        {Handshake::ACCEPTOR, QV::NET::MESH::FRAME_DATA, "x",
         "The peer did not start with a greeting."},
        {Handshake::ACCEPTOR, QV::NET::MESH::FRAME_HELLO, std::string(52, 'V'),
         "The peer's greeting is not one of this system."},
        {Handshake::ACCEPTOR, QV::NET::MESH::FRAME_HELLO, "VKMESH01",
         "The peer's greeting is not one of this system."},
        {Handshake::CONNECTOR, QV::NET::MESH::FRAME_PROOF, std::string(32, 'p'),
         "The peer did not answer the greeting."},
    };
    for (const Case& c : cases) {
        // No admission function is given, since these frames fail before a peer's id could be
        // asked about.
        Handshake handshake(c.role, SECRET, "c", 2, 20, nullptr);
        handshake.start();
        std::string out;
        EXPECT_EQ(handshake.receive(c.type, c.payload, &out), Handshake::FAILED);
        EXPECT_EQ(handshake.get_failure(), c.failure);
        // A refused frame must get no answer that could be sent back.
        EXPECT_TRUE(out.empty());
    }
    // A greeting from itself (its own id) is refused too.
    Handshake self(Handshake::CONNECTOR, SECRET, "c", 2, 20, nullptr);
    Handshake acceptor(Handshake::ACCEPTOR, SECRET, "c", 2, 20, nullptr);
    std::uint8_t type = 0;
    std::string hello, out;
    ASSERT_TRUE(split(self.start(), &type, &hello));
    // The greeting is well formed, so it is the id that ends the exchange, with the message also
    // used for strangers.
    EXPECT_EQ(acceptor.receive(type, hello, &out), Handshake::FAILED);
    EXPECT_EQ(acceptor.get_failure(), "Host 2 is not a member of the cluster.");
}

} // namespace
