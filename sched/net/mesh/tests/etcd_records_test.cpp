/*
 * Turns etcd's JSON answers and the text of member records into values and back, with no etcd
 * running, so the tests pin only the text formats and their refusals. A gateway answer goes
 * through a parser into Etcd_kv entries or single numbers. A Member_record goes through
 * encode_member into an entry's value and through decode_member out of it again. The signing test
 * joins both paths: member_proof signs a record together with its entry's lease and creation
 * revision, and is_vouched_member checks the pair. Error texts are compared word for word, so
 * rewording one in the parser breaks its case here.
 */
#include "sched/net/mesh/etcd.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace QV::NET::MESH;

TEST(Etcd_text, base64_both_ways)
{
    // One, two and three input bytes give two, one and no padding signs. The pair of bytes 00 and
    // FF needs an explicit length, because a string built from the bare literal would end at the
    // NUL. Its 16 bits split into 0, 15 and 60, which are A, P and 8, with one '=' to fill the
    // group.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {std::string("\0\xff", 2), "AP8="}, {"/vesk/c/members/", "L3Zlc2svYy9tZW1iZXJzLw=="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.first), c.second);
        std::string back;
        ASSERT_TRUE(base64_decode(c.second, &back)) << c.second;
        EXPECT_EQ(back, c.first);
    }
    std::string out;
    // In order: a length that is no multiple of four, padding left out, a sign outside the
    // alphabet, a trailing newline, padding in the middle of twelve characters, and data after
    // padding. The decoder is strict, so one byte string has no second spelling by way of
    // whitespace or missing padding.
    for (const char* bad : {"Zg=", "Zm9", "Z!==", "Zm9v\n", "LsvYZ=zXJLw=", "Zg=a"})
        EXPECT_FALSE(base64_decode(bad, &out)) << bad;
}

TEST(Etcd_text, answers_of_the_gateway)
{
    std::vector<Etcd_kv> kvs;
    std::string error;
    // The gateway writes 64-bit numbers as JSON strings, but the second entry gives its revision
    // as a bare 5, and both forms must be read. That entry also lacks a value, which reads as an
    // empty one and not as an error.
    ASSERT_TRUE(parse_range_response(
        R"({"header":{"revision":"9"},"kvs":[{"key":"Zm9v","value":"YmFy","create_revision":"4",)"
        R"("mod_revision":"7","lease":"7587862"},{"key":"Zm8=","mod_revision":5}],"count":"2"})",
        &kvs, &error))
        << error;
    ASSERT_EQ(kvs.size(), 2u);
    EXPECT_EQ(kvs[0].key, "foo");
    EXPECT_EQ(kvs[0].value, "bar");
    EXPECT_EQ(kvs[0].create_revision, 4);
    EXPECT_EQ(kvs[0].mod_revision, 7);
    EXPECT_EQ(kvs[0].lease, 7587862);
    EXPECT_EQ(kvs[1].key, "fo");
    EXPECT_EQ(kvs[1].value, "");
    EXPECT_EQ(kvs[1].mod_revision, 5);

    struct Bad {
        const char* json;
        const char* error;
    };
    // An answer with an "error" member is reported as a refusal that quotes etcd's message. In the
    // key list one bad entry fails the whole answer: a key that is no base64, a revision with
    // trailing text ("7x" is not read as 7), or an entry that is no object.
    const std::vector<Bad> bad = {
        {"", "etcd's answer is no JSON object."},
        {"[1]", "etcd's answer is no JSON object."},
        {R"({"error":"etcdserver: requested lease not found","code":5})",
         "etcd refused the request: etcdserver: requested lease not found."},
        {R"({"kvs":{"key":"Zm9v"}})", "etcd's key list is no array."},
        {R"({"kvs":[{"key":"Zm9v!"}]})", "etcd's key list holds a malformed entry."},
        {R"({"kvs":[{"key":"Zm9v","mod_revision":"7x"}]})",
         "etcd's key list holds a malformed entry."},
        {R"({"kvs":[7]})", "etcd's key list holds a malformed entry."},
    };
    for (const Bad& b : bad) {
        // The good answer above left two entries, so the list is emptied to start each case alike.
        kvs.clear();
        EXPECT_FALSE(parse_range_response(b.json, &kvs, &error)) << b.json;
        EXPECT_EQ(error, b.error) << b.json;
    }

    std::int64_t lease = 0, ttl = 0;
    ASSERT_TRUE(parse_lease_grant(R"({"header":{},"ID":"7587862","TTL":"2"})", &lease, &ttl,
                                  &error));
    EXPECT_EQ(lease, 7587862);
    EXPECT_EQ(ttl, 2);
    // The time to live alone is not enough: without an ID there is no lease to attach keys to, so
    // this is a failure and not lease 0.
    EXPECT_FALSE(parse_lease_grant(R"({"header":{},"TTL":"2"})", &lease, &ttl, &error));
    EXPECT_EQ(error, "etcd granted no lease.");

    ASSERT_TRUE(parse_keepalive(R"({"result":{"ID":"1","TTL":"1"}})", &ttl, &error));
    EXPECT_EQ(ttl, 1);
    // A lease that ran out comes back without its time to live.
    ASSERT_TRUE(parse_keepalive(R"({"result":{"ID":"1"}})", &ttl, &error));
    // The call before left 1 here, so reading 0 shows that the parser sets the value when the
    // field is missing.
    EXPECT_EQ(ttl, 0);
    // Without "result" nothing is known about the lease, so this must fail and not look like a
    // lease that ran out.
    EXPECT_FALSE(parse_keepalive(R"({"header":{}})", &ttl, &error));
    EXPECT_EQ(error, "etcd's lease renewal has no result.");

    // Starts as true so that the false below can only come from the parser. The return value says
    // whether the answer could be read, the flag whether the transaction went through; a caller
    // has to check both.
    bool succeeded = true;
    ASSERT_TRUE(parse_txn(R"({"header":{}})", &succeeded, nullptr, &error));
    EXPECT_FALSE(succeeded); // the gateway leaves out a false flag
    ASSERT_TRUE(parse_txn(R"({"succeeded":true,"responses":[{"response_put":{}}]})", &succeeded,
                          &kvs, &error));
    EXPECT_TRUE(succeeded);
    // A flag of the wrong type is malformed. Taking it for false would report an unreadable answer
    // as a lost transaction.
    EXPECT_FALSE(parse_txn(R"({"succeeded":"yes"})", &succeeded, nullptr, &error));
    EXPECT_EQ(error, "etcd's transaction answer is malformed.");
    // A creation's revision is the transaction's, which its header gives.
    std::int64_t revision = 0;
    ASSERT_TRUE(parse_txn(R"({"header":{"revision":"41"},"succeeded":true})", &succeeded,
                          nullptr, &error, &revision));
    EXPECT_EQ(revision, 41);
    // Asking for the revision makes it compulsory. An empty header passed above, where no revision
    // pointer was given; here a missing header, a negative number, a word and a header that is no
    // object each fail.
    for (const char* bad : {R"({"succeeded":true})", R"({"header":{"revision":"-1"}})",
                            R"({"header":{"revision":"x"}})", R"({"header":7})"}) {
        EXPECT_FALSE(parse_txn(bad, &succeeded, nullptr, &error, &revision)) << bad;
        EXPECT_EQ(error, "etcd's transaction answer has no revision.") << bad;
    }
}

TEST(Etcd_text, deep_nesting_is_refused_without_recursion)
{
    // A parser that called itself for each bracket would need 200000 nested calls and could run
    // out of stack, which would kill the test program instead of failing one test. The text is
    // refused with the ordinary message for an unreadable answer.
    std::string json = "{\"kvs\":";
    json += std::string(200000, '[');
    std::vector<Etcd_kv> kvs;
    std::string error;
    EXPECT_FALSE(parse_range_response(json, &kvs, &error));
    EXPECT_EQ(error, "etcd's answer is no JSON object.");
}

TEST(Member_record, round_trip_and_refusals)
{
    Member_record record;
    record.address = "127.0.0.12";
    record.port = 40001;
    // The largest 64-bit value, 2^64 - 1, which a signed integer or a double on the way would
    // change.
    record.incarnation = 18446744073709551615ull;
    record.properties["host_name"] = "render-7";
    record.properties["cpu_count"] = "16";
    const std::string text = encode_member(record);
    // The fixed fields come first, then the properties sorted by name: cpu_count precedes
    // host_name although it was set second. A joined of 0 and an empty proof write no line.
    EXPECT_EQ(text, "address=127.0.0.12\nport=40001\nincarnation=18446744073709551615\n"
                    "property.cpu_count=16\nproperty.host_name=render-7\n");
    Member_record back;
    std::string error;
    ASSERT_TRUE(decode_member(text, &back, &error)) << error;
    EXPECT_EQ(back.address, record.address);
    EXPECT_EQ(back.port, record.port);
    EXPECT_EQ(back.incarnation, record.incarnation);
    EXPECT_EQ(back.properties, record.properties);
    // A record without a joined line reads as 0.
    EXPECT_EQ(back.joined, 0u);
    record.joined = 4294967295u;
    ASSERT_TRUE(decode_member(encode_member(record), &back, &error)) << error;
    EXPECT_EQ(back.joined, record.joined);

    struct Bad {
        std::string text;
        const char* error;
    };
    const std::string base = "address=::1\nport=9\nincarnation=1\n";
    // The numbers sit just past their ranges: 65536 for a port, 2^64 for an incarnation, 2^32 for
    // joined. A written joined=0 is refused because 0 is expressed by leaving the line out. Proofs
    // of 62 and 66 digits are whole bytes but the wrong length, and 'g' and a capital 'A' are not
    // lower-case hex. The 70000 letters contain no '=', so their message shows that the length is
    // checked before the lines.
    const std::vector<Bad> bad = {
        {"address=1.2.3.4\nport=9\n", "Member record lacks its address, port or incarnation."},
        {base + "junk", "Member record line 4 has no '='."},
        {"address=1.2.3.4; rm\nport=9\nincarnation=1\n",
         "Member record line 1: bad address."},
        {"address=1.2.3.4\nport=65536\nincarnation=1\n", "Member record line 2: bad port."},
        {"address=1.2.3.4\nport=0\nincarnation=1\n", "Member record line 2: bad port."},
        {"address=1.2.3.4\nport=9\nincarnation=18446744073709551616\n",
         "Member record line 3: bad incarnation."},
        {base + "property.Bad=1\n", "Member record line 4: bad property."},
        {base + "property.x=a\x01\n", "Member record line 4: bad property."},
        {base + "colour=red\n", "Member record line 4: unknown entry."},
        {base + "joined=0\n", "Member record line 4: bad joined."},
        {base + "joined=4294967296\n", "Member record line 4: bad joined."},
        {base + "proof=" + std::string(62, 'a') + "\n", "Member record line 4: bad proof."},
        {base + "proof=" + std::string(66, 'a') + "\n", "Member record line 4: bad proof."},
        {base + "proof=" + std::string(63, 'a') + "g\n", "Member record line 4: bad proof."},
        {base + "proof=" + std::string(63, 'a') + "A\n", "Member record line 4: bad proof."},
        {std::string(70000, 'a'), "Member record of 70000 bytes is too long."},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(decode_member(b.text, &back, &error)) << b.text.substr(0, 40);
        EXPECT_EQ(error, b.error) << b.text.substr(0, 40);
    }
}

// A host restarted under its old id joined after every id handed out before it came back.
TEST(Member_record, the_synchronizer_is_the_member_that_joined_first)
{
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> members; // id, joined (0: its id)
        std::uint32_t synchronizer;
    };
    // A member ranks by joined, or by its id where joined is 0, and the lowest rank wins. With {1,
    // 4}, {2, 0}, {3, 0} the ranks are 4, 2 and 3, so host 2 is chosen. On equal ranks the lower
    // id wins: {1, 4} and {4, 0} both rank 4 and give 1. No members give 0.
    const std::vector<Case> cases = {
        {{}, 0},
        {{{1, 0}, {2, 0}, {3, 0}}, 1},
        {{{2, 0}, {3, 0}}, 2},
        // Host 1 back after ids up to 3 were handed out.
        {{{1, 4}, {2, 0}, {3, 0}}, 2},
        {{{1, 4}, {3, 0}}, 3},
        // A host joining later under a new id displaces none of them.
        {{{1, 4}, {4, 0}}, 1},
        {{{1, 6}, {2, 5}, {6, 0}}, 2},
        {{{3, 0}, {5, 0}}, 3},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::map<std::uint32_t, Member_record> members;
        for (const auto& member : cases[i].members)
            members[member.first].joined = member.second;
        EXPECT_EQ(synchronizer_of(members), cases[i].synchronizer) << "case " << i;
    }
}

// Only a host holding the secret can sign an entry, and a signed entry counts only under the
// key, lease and creation it was signed for: copied to another, it is a stranger's again.
TEST(Member_record, a_proof_holds_only_for_its_secret_key_lease_and_creation)
{
    const std::string secret = "the-cluster-secret-0123";
    Member_record record;
    record.address = "10.0.0.5";
    record.port = 4100;
    record.incarnation = 99;
    record.joined = 3;
    record.properties["gpu_count"] = "2";
    Etcd_kv kv;
    kv.key = member_key("farm", 2);
    kv.lease = 7587862;
    kv.create_revision = 41;
    kv.mod_revision = 42;
    // Lease, creation revision and the record's other fields must have their final values before
    // this call, since the proof covers them. The modification revision is not passed in, which is
    // why a later put can leave the proof valid.
    record.proof = member_proof(secret, "farm", 2, kv.lease, kv.create_revision, record);
    ASSERT_EQ(record.proof.size(), 32u);
    kv.value = encode_member(record);
    // The checks below use the record read back from the text, as another host would get it, so a
    // field lost in encoding would break the proof.
    Member_record read;
    std::string error;
    ASSERT_TRUE(decode_member(kv.value, &read, &error)) << error;
    EXPECT_EQ(read.proof, record.proof);
    EXPECT_TRUE(is_vouched_member(secret, "farm", 2, kv, read));
    // Put again under the same key and lease (a property changed), the entry keeps its
    // creation, and a proof made for it holds.
    kv.mod_revision = 80;
    EXPECT_TRUE(is_vouched_member(secret, "farm", 2, kv, read));

    // Each change gets the secret, cluster, id, entry and record in that order and alters one of
    // them.
    struct Case {
        const char* what;
        std::function<void(std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                           Member_record*)>
            change;
    };
    // Together the cases name what the proof covers; a field dropped from the signed data would
    // let its case pass as vouched. The flipped bit lies in byte 31, the last of 32, so a
    // comparison that stops early is noticed. An empty proof has to be refused by its length, not
    // compared over zero bytes.
    const std::vector<Case> cases = {
        {"another secret", [](std::string* s, std::string*, std::uint32_t*, Etcd_kv*,
                              Member_record*) { *s = "not-the-cluster-secret"; }},
        {"another cluster", [](std::string*, std::string* c, std::uint32_t*, Etcd_kv*,
                               Member_record*) { *c = "farm2"; }},
        {"another id", [](std::string*, std::string*, std::uint32_t* id, Etcd_kv*,
                          Member_record*) { *id = 1; }},
        {"another lease", [](std::string*, std::string*, std::uint32_t*, Etcd_kv* k,
                             Member_record*) { k->lease = 7587863; }},
        {"no lease", [](std::string*, std::string*, std::uint32_t*, Etcd_kv* k,
                        Member_record*) { k->lease = 0; }},
        {"filed anew", [](std::string*, std::string*, std::uint32_t*, Etcd_kv* k,
                          Member_record*) { k->create_revision = 90; }},
        {"another address", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                               Member_record* r) { r->address = "10.0.0.6"; }},
        {"another port", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                            Member_record* r) { r->port = 4101; }},
        {"another incarnation", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                                   Member_record* r) { r->incarnation = 100; }},
        {"joined with its id", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                                  Member_record* r) { r->joined = 0; }},
        {"another property", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                                Member_record* r) { r->properties["gpu_count"] = "3"; }},
        {"a property added", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                                Member_record* r) { r->properties["x"] = "2"; }},
        {"a bit of the proof", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                                  Member_record* r) { r->proof[31] ^= 1; }},
        {"no proof", [](std::string*, std::string*, std::uint32_t*, Etcd_kv*,
                        Member_record* r) { r->proof.clear(); }},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so a refusal comes from this one change and not from an
        // earlier one.
        std::string s = secret, cluster = "farm";
        std::uint32_t id = 2;
        Etcd_kv changed_kv = kv;
        Member_record changed = read;
        c.change(&s, &cluster, &id, &changed_kv, &changed);
        EXPECT_FALSE(is_vouched_member(s, cluster, id, changed_kv, changed)) << c.what;
    }
}

TEST(Member_record, keys_and_names)
{
    // The id is padded to ten digits, the width of 4294967295, so etcd's order of keys by bytes is
    // also the order of ids.
    EXPECT_EQ(member_key("c", 42), "/vesk/c/members/0000000042");
    EXPECT_EQ(id_of_member_key("c", "/vesk/c/members/0000000042"), 42u);
    EXPECT_EQ(id_of_member_key("c", "/vesk/c/members/4294967295"), 4294967295u);
    // 0 means "no member key" and so cannot be a host's id. It is the answer for 2^32, which would
    // wrap to 0 anyway, for another cluster's key, for a letter among the digits and for nine
    // digits instead of ten.
    EXPECT_EQ(id_of_member_key("c", "/vesk/c/members/4294967296"), 0u);
    EXPECT_EQ(id_of_member_key("c", "/vesk/d/members/0000000042"), 0u);
    EXPECT_EQ(id_of_member_key("c", "/vesk/c/members/00000000x2"), 0u);
    EXPECT_EQ(id_of_member_key("c", "/vesk/c/members/000000042"), 0u);
    EXPECT_EQ(counter_key("c"), "/vesk/c/next_id");
    EXPECT_TRUE(is_valid_cluster_name("render-farm_2.a"));
    // The name becomes a part of the key path, where a slash would add a level. The non-ASCII
    // letter is refused as well.
    for (const char* bad : {"", "a/b", "a b", "ä"})
        EXPECT_FALSE(is_valid_cluster_name(bad)) << bad;
    EXPECT_FALSE(is_valid_cluster_name(std::string(65, 'a')));
}

} // namespace
