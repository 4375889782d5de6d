// What the mesh keeps in etcd and how it talks to it: the v3 API through etcd's JSON gateway
// over HTTP (libcurl), with keys and values in base64 as the gateway wants them.
//
// Under the prefix "/vesk/<cluster>/" lie the counter "next_id", from which every host id
// comes once (compare-and-swap, so ids are never handed out twice), and one key per live host,
// "members/<id>", bound to the host's lease, so that a host that stops renewing its lease
// leaves the list on its own. A member's value is its Member_record, which carries a proof that
// a host holding the cluster's secret filed it under that key, lease and creation in etcd: an
// entry anyone else writes there, or a host's entry copied to a key, lease or creation of its
// own, counts as no member.
//
// The parsers take text from etcd (outside input) and check all of it.
#ifndef SCHED_NET_MESH_ETCD_H
#define SCHED_NET_MESH_ETCD_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace NET {
namespace MESH {

std::string base64_encode(const std::string& bytes);
// False when the text is no base64.
bool base64_decode(const std::string& text, std::string* bytes);

struct Etcd_kv {
    std::string key;
    std::string value;
    std::int64_t create_revision = 0;
    std::int64_t mod_revision = 0;
    std::int64_t lease = 0;
};

// The answers of the gateway. False, with the reason, when the text is not such an answer.
bool parse_range_response(const std::string& json, std::vector<Etcd_kv>* kvs, std::string* error);
bool parse_lease_grant(const std::string& json, std::int64_t* lease, std::int64_t* ttl,
                       std::string* error);
// The remaining time to live; 0 when the lease is gone.
bool parse_keepalive(const std::string& json, std::int64_t* ttl, std::string* error);
// *revision, when given: etcd's revision after the transaction (that of its puts).
bool parse_txn(const std::string& json, bool* succeeded, std::vector<Etcd_kv>* range,
               std::string* error, std::int64_t* revision = nullptr);

// One host as the member list shows it to the others.
struct Member_record {
    std::string address; // numeric, as MSG::Address::to_string writes it
    std::uint16_t port = 0;
    std::uint64_t incarnation = 0;
    // When the process took an id it had before it was restarted, the id counter's value at
    // its filing: it lost what it knew of the cluster and counts as joined after every id
    // handed out so far. 0 for a host filed under an id it was given: it joined with its id.
    std::uint32_t joined = 0;
    // "host_name", "cpu_count", "gpu_count" and whatever else the host set.
    std::map<std::string, std::string> properties;
    // HMAC-SHA256 with the cluster's secret over the rest and over where it lies in etcd (see
    // member_proof); empty in a record not signed yet.
    std::string proof;
};

std::string encode_member(const Member_record& record);
// The proof of a record filed as member `id` of `cluster` under `lease`, in a key etcd created
// at `create_revision`: a value put again under the same key and lease keeps it, while a copy
// filed anew, or moved to another lease, loses it. Empty when the system has no HMAC.
std::string member_proof(const std::string& secret, const std::string& cluster, std::uint32_t id,
                         std::int64_t lease, std::int64_t create_revision,
                         const Member_record& record);
// Whether the record read from kv carries the proof for kv's key, lease and creation.
bool is_vouched_member(const std::string& secret, const std::string& cluster, std::uint32_t id,
                       const Etcd_kv& kv, const Member_record& record);
// The synchronizer of the members: the one that joined first (a rejoined host when it took its
// old id again), of two that joined at once the lower id; 0 without members. Without rejoined
// hosts this is the lowest id, and a host joining never displaces the synchronizer.
std::uint32_t synchronizer_of(const std::map<std::uint32_t, Member_record>& members);
bool decode_member(const std::string& text, Member_record* record, std::string* error);
// A property name and value a record can carry: printable, no line breaks, bounded.
bool is_valid_property(const std::string& name, const std::string& value);
// Cluster names become part of keys: letters, digits, '_', '-', '.', 1 to 64 of them.
bool is_valid_cluster_name(const std::string& name);

std::string members_prefix(const std::string& cluster);
std::string member_key(const std::string& cluster, std::uint32_t id);
std::string counter_key(const std::string& cluster);
// The id of a member key under the prefix, 0 when the key is not one.
std::uint32_t id_of_member_key(const std::string& cluster, const std::string& key);

// Blocking calls to one etcd endpoint, each bounded by the given time. One thread at a time.
class Etcd_client {
public:
    Etcd_client(std::string endpoint, double timeout_seconds);
    ~Etcd_client();
    Etcd_client(const Etcd_client&) = delete;
    Etcd_client& operator=(const Etcd_client&) = delete;

    bool grant_lease(std::int64_t ttl, std::int64_t* lease);
    // False when etcd could not be reached; *alive false when the lease is gone.
    bool keep_alive(std::int64_t lease, bool* alive);
    bool revoke_lease(std::int64_t lease);
    bool range_prefix(const std::string& prefix, std::vector<Etcd_kv>* kvs);
    bool put(const std::string& key, const std::string& value, std::int64_t lease);
    // Puts the key only when it does not exist; *created says whether it did, and *revision,
    // when given, is then the key's creation revision.
    bool create(const std::string& key, const std::string& value, std::int64_t lease,
                bool* created, std::int64_t* revision = nullptr);
    // A fresh id from the counter key: never one handed out before.
    bool next_id(const std::string& key, std::uint32_t* id);
    // The first id the counter has not handed out yet (1 when it never handed out one).
    bool peek_counter(const std::string& key, std::uint32_t* next);

    const std::string& get_error() const { return m_error; }
    // Whether the last call failed because etcd knew no such lease (it ran out or was revoked).
    bool lease_lost() const { return m_lease_lost; }

private:
    bool post(const char* path, const std::string& body, std::string* response);

    std::string m_endpoint;
    double m_timeout;
    void* m_curl;
    std::string m_error;
    bool m_lease_lost = false;
};

} // namespace MESH
} // namespace NET
} // namespace QV

#endif
