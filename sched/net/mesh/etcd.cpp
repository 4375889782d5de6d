/*
 * Keeps a cluster's member list and host id counter in etcd, reached through its JSON gateway over
 * HTTP. Client calls build a JSON body, send it through post and, where the answer matters, pass
 * it to a parse function that fills the outputs or an error text. Members are stored as lines of
 * text under a per-cluster prefix, and a record is vouched for by a keyed proof over its id, lease
 * and creation revision. A host therefore needs all three before it can make its proof. Calls on
 * one client share a curl handle and an error text, so they must not overlap.
 */
#include "sched/net/mesh/etcd.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace NET {
namespace MESH {

namespace {

using Json = nlohmann::json;

// Answers above this are no answers of ours: the member list of a large cluster is far less.
const std::size_t MAX_RESPONSE = 8u * 1024u * 1024u;
const std::size_t MAX_RECORD = 64u * 1024u;
// The gateway's answers nest a few levels; deeper text is refused before it is parsed.
const int MAX_DEPTH = 32;
const std::size_t MEMBER_PROOF_SIZE = 32;

// Counts open braces and brackets in one pass and gives up at the first one beyond the limit: with
// 32, the 33rd nested opening fails. Unbalanced text is not judged here; the parser refuses it
// later.
bool nesting_within(const std::string& text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string and brackets inside text stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// The gateway writes 64-bit numbers as strings, but numbers are accepted too.
bool read_int64(const Json& object, const char* name, std::int64_t* out)
{
    *out = 0;
    if (!object.is_object())
        return false;
    auto member = object.find(name);
    // An absent field is accepted as 0, so callers that need a value must test for 0 themselves,
    // as parse_lease_grant does.
    if (member == object.end())
        return true;
    if (member->is_number_integer()) {
        *out = member->get<std::int64_t>();
        return true;
    }
    if (!member->is_string())
        return false;
    const std::string& text = member->get_ref<const std::string&>();
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it, so an old error would be taken
    // for one of this call. The end pointer then refuses trailing text such as "12x".
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return false;
    *out = value;
    return true;
}

// An absent member gives an empty string and counts as success; a value of another type or bad
// base64 fails.
bool read_bytes(const Json& object, const char* name, std::string* out)
{
    out->clear();
    auto member = object.find(name);
    if (member == object.end())
        return true;
    if (!member->is_string())
        return false;
    return base64_decode(member->get_ref<const std::string&>(), out);
}

// Whether the gateway's answer is an error object; its reason ("" when it gives none).
bool refusal_of(const Json& document, std::string* reason)
{
    reason->clear();
    auto failure = document.find("error");
    if (failure == document.end())
        return false;
    // A text in "error" wins over "message". contains has to come first because the const
    // operator[] of nlohmann::json must not be used with a missing key.
    if (failure->is_string())
        *reason = failure->get<std::string>();
    else if (document.contains("message") && document["message"].is_string())
        *reason = document["message"].get<std::string>();
    return true;
}

bool parse_object(const std::string& json, Json* document)
{
    if (!nesting_within(json, MAX_DEPTH))
        return false;
    *document = Json::parse(json, nullptr, false);
    // With exceptions turned off, bad text yields a discarded value instead of a throw. The second
    // test refuses valid JSON of another kind, such as an array.
    return !document->is_discarded() && document->is_object();
}

bool parse_document(const std::string& json, Json* document, std::string* error)
{
    if (!parse_object(json, document)) {
        *error = "etcd's answer is no JSON object.";
        return false;
    }
    std::string reason;
    if (refusal_of(*document, &reason)) {
        *error = "etcd refused the request" + (reason.empty() ? "" : ": " + reason) + ".";
        return false;
    }
    return true;
}

// Appends to kvs without clearing it, so that parse_txn can gather several lists in one vector. An
// absent list means that no key matched and succeeds. On a malformed entry the entries before it
// stay in kvs.
bool parse_kvs(const Json& object, std::vector<Etcd_kv>* kvs, std::string* error)
{
    auto list = object.find("kvs");
    if (list == object.end())
        return true;
    if (!list->is_array()) {
        *error = "etcd's key list is no array.";
        return false;
    }
    for (const Json& item : *list) {
        Etcd_kv kv;
        if (!item.is_object() || !read_bytes(item, "key", &kv.key) ||
            !read_bytes(item, "value", &kv.value) ||
            !read_int64(item, "create_revision", &kv.create_revision) ||
            !read_int64(item, "mod_revision", &kv.mod_revision) ||
            !read_int64(item, "lease", &kv.lease)) {
            *error = "etcd's key list holds a malformed entry.";
            return false;
        }
        kvs->push_back(std::move(kv));
    }
    return true;
}

// curl hands over the body in pieces, so the limit is checked against the sum before each append.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    std::string* body = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (body->size() + n > MAX_RESPONSE)
        return 0; // ends the transfer with an error
    body->append(data, n);
    return n;
}

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be negative
// and fail the range test. Values may hold no control characters, above all no newline, which
// would split a line of the member record. Names exclude '=', so the first one in a line ends the
// name.
bool valid_name_char(char c, bool in_value)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (in_value)
        return u >= 0x20 && u != 0x7F;
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

} // namespace

std::string base64_encode(const std::string& bytes)
{
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 4 input bytes give 4 *
    // (6 / 3) = 8 characters in a buffer of 9, and the resize drops the zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool base64_decode(const std::string& text, std::string* bytes)
{
    bytes->clear();
    if (text.empty())
        return true;
    // Base64 comes in groups of four. The size limit also keeps the later cast to int in range.
    if (text.size() % 4 != 0 || text.size() > 2 * MAX_RESPONSE)
        return false;
    // Padding only at the end: OpenSSL's decoder would take "=" anywhere.
    const std::size_t body = text.size() - (text[text.size() - 1] == '=' ? 1 : 0) -
                             (text[text.size() - 2] == '=' ? 1 : 0);
    // Before body only base64 letters may stand, after it only '='. For "QQ==" body is 2 and the
    // text passes; for "Q=Q=" it is 3, and the '=' at index 1 is refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (i < body ? !letter : c != '=')
            return false;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t pad = 0;
    // For "QQ==" the decoder reports 3 bytes, two of them from padding, so one byte remains.
    if (text[text.size() - 1] == '=')
        ++pad;
    if (text[text.size() - 2] == '=')
        ++pad;
    if (pad > length)
        return false;
    out.resize(length - pad);
    *bytes = std::move(out);
    return true;
}

bool parse_range_response(const std::string& json, std::vector<Etcd_kv>* kvs, std::string* error)
{
    Json document;
    if (!parse_document(json, &document, error))
        return false;
    return parse_kvs(document, kvs, error);
}

bool parse_lease_grant(const std::string& json, std::int64_t* lease, std::int64_t* ttl,
                       std::string* error)
{
    Json document;
    if (!parse_document(json, &document, error))
        return false;
    // Absent fields read as 0, so a missing lease id and a zero one are refused by the same test.
    if (!read_int64(document, "ID", lease) || !read_int64(document, "TTL", ttl) || *lease == 0 ||
        *ttl <= 0) {
        *error = "etcd granted no lease.";
        return false;
    }
    return true;
}

bool parse_keepalive(const std::string& json, std::int64_t* ttl, std::string* error)
{
    Json document;
    if (!parse_document(json, &document, error))
        return false;
    auto result = document.find("result");
    if (result == document.end() || !result->is_object()) {
        *error = "etcd's lease renewal has no result.";
        return false;
    }
    if (!read_int64(*result, "TTL", ttl)) {
        *error = "etcd's lease renewal has a malformed time to live.";
        return false;
    }
    // A zero, absent or negative time to live comes out as 0, which keep_alive reports as a lease
    // that no longer runs.
    if (*ttl < 0)
        *ttl = 0;
    return true;
}

// A true result means only that the answer could be read; whether the compare held is told by
// *succeeded. The header is looked at only when revision is given, and pairs are collected only
// when range is given.
bool parse_txn(const std::string& json, bool* succeeded, std::vector<Etcd_kv>* range,
               std::string* error, std::int64_t* revision)
{
    Json document;
    if (!parse_document(json, &document, error))
        return false;
    *succeeded = false;
    if (revision) {
        auto header = document.find("header");
        if (header == document.end() || !read_int64(*header, "revision", revision) ||
            *revision < 0) {
            *error = "etcd's transaction answer has no revision.";
            return false;
        }
    }
    auto flag = document.find("succeeded");
    // Protobuf's JSON form may leave out a false flag, so absence counts as a compare that did not
    // hold.
    if (flag != document.end()) {
        if (!flag->is_boolean()) {
            *error = "etcd's transaction answer is malformed.";
            return false;
        }
        *succeeded = flag->get<bool>();
    }
    auto responses = document.find("responses");
    if (responses == document.end() || !range)
        return true;
    if (!responses->is_array()) {
        *error = "etcd's transaction answer is malformed.";
        return false;
    }
    for (const Json& item : *responses) {
        if (!item.is_object())
            continue;
        // Answers to other operations, such as puts, have no response_range and are passed over.
        auto r = item.find("response_range");
        if (r != item.end() && r->is_object() && !parse_kvs(*r, range, error))
            return false;
    }
    return true;
}

// The same test serves both directions: encode_member silently leaves out a pair that fails it,
// while decode_member refuses the whole record.
bool is_valid_property(const std::string& name, const std::string& value)
{
    if (name.empty() || name.size() > 64 || value.size() > 1024)
        return false;
    for (char c : name)
        if (!valid_name_char(c, false))
            return false;
    for (char c : value)
        if (!valid_name_char(c, true))
            return false;
    return true;
}

// A '/' is refused, so a name cannot reach into another part of the key path. members_prefix and
// counter_key insert the name without a test of their own.
bool is_valid_cluster_name(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// Writes the line format that decode_member reads. joined is left out when 0 because the decoder
// refuses a 0 there, and an empty proof is left out because member_proof hashes the text without
// one. Since the proof covers this text, changing the order or form of the lines makes proofs
// already stored fail their check.
std::string encode_member(const Member_record& record)
{
    std::string text = "address=" + record.address + "\n";
    text += "port=" + std::to_string(record.port) + "\n";
    text += "incarnation=" + std::to_string(record.incarnation) + "\n";
    if (record.joined != 0)
        text += "joined=" + std::to_string(record.joined) + "\n";
    for (const auto& p : record.properties)
        if (is_valid_property(p.first, p.second))
            text += "property." + p.first + "=" + p.second + "\n";
    if (!record.proof.empty()) {
        static const char digits[] = "0123456789abcdef";
        text += "proof=";
        for (char c : record.proof) {
            // Without the cast a byte above 0x7F could be negative and index outside the digits.
            // 0xAF becomes "af".
            const unsigned char u = static_cast<unsigned char>(c);
            text += digits[u >> 4];
            text += digits[u & 15];
        }
        text += "\n";
    }
    return text;
}

// HMAC-SHA256 over the membership and the record text. etcd sets create_revision when the key is
// created and keeps it over later puts, so a host has to create its key, learn the revision, and
// only then store the record with its proof. An empty secret or a failed HMAC gives an empty
// string.
std::string member_proof(const std::string& secret, const std::string& cluster, std::uint32_t id,
                         std::int64_t lease, std::int64_t create_revision,
                         const Member_record& record)
{
    // The proof cannot be part of its own input, so maker and checker both work on a copy without
    // it.
    Member_record bare = record;
    bare.proof.clear();
    // Every field in its own length-prefixed slot, so that no two inputs run into each other.
    std::string input;
    // Without the sizes, cluster "a1" with id 2 and cluster "a" with id 12 would both read "a12".
    // With them the slots are "2:a1" "1:2" and "1:a" "2:12".
    auto add = [&input](const std::string& field) {
        input += std::to_string(field.size());
        input += ':';
        input += field;
    };
    add("vesk member");
    add(cluster);
    add(std::to_string(id));
    add(std::to_string(lease));
    add(std::to_string(create_revision));
    add(encode_member(bare));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (secret.empty() ||
        !HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &length))
        return std::string();
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Recomputes the proof from the lease and creation revision that etcd reports for the pair, so a
// record copied to another id, or kept under a new lease, no longer matches. With an empty secret
// the expected proof is empty while the record's must have 32 bytes, so no member is vouched for.
bool is_vouched_member(const std::string& secret, const std::string& cluster, std::uint32_t id,
                       const Etcd_kv& kv, const Member_record& record)
{
    if (record.proof.size() != MEMBER_PROOF_SIZE || kv.lease == 0 || kv.create_revision <= 0)
        return false;
    const std::string expected =
        member_proof(secret, cluster, id, kv.lease, kv.create_revision, record);
    // The sizes must agree first, as CRYPTO_memcmp reads that many bytes from both sides. Its
    // running time does not depend on where they differ.
    return expected.size() == record.proof.size() &&
           CRYPTO_memcmp(expected.data(), record.proof.data(), expected.size()) == 0;
}

// Picks the member with the lowest joined value, the id standing in where joined is 0, and the
// lower id on a tie. With id 3 (joined 0), 5 (joined 2) and 7 (joined 2), 3 is chosen first with
// value 3, 5 replaces it with 2, and 7 does not. An empty map gives 0.
std::uint32_t synchronizer_of(const std::map<std::uint32_t, Member_record>& members)
{
    std::uint32_t chosen = 0, chosen_joined = 0;
    for (const auto& member : members) {
        const std::uint32_t joined = member.second.joined ? member.second.joined : member.first;
        // In id order: a later member replaces the choice only when it joined strictly earlier.
        if (chosen == 0 || joined < chosen_joined) {
            chosen = member.first;
            chosen_joined = joined;
        }
    }
    return chosen;
}

namespace {
// Takes digits only, with no sign or space. Leading zeros are accepted, which the padded ids in
// member keys need. UINT64_MAX has 20 digits, so longer text is refused at once.
bool parse_unsigned(const std::string& text, std::uint64_t max, std::uint64_t* out)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so value cannot overflow. With max 65535 and value
        // 6553, digit 5 passes since 65530 / 10 is 6553, but digit 6 fails since 65529 / 10 is
        // 6552.
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Accepts lower case only, the form encode_member writes; -1 marks any other character.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

// Reads one entry per line and splits it at the first '=', so values may contain more of them. A
// repeated entry replaces the earlier one, while an empty line or an unknown name refuses the
// record. After a failure *record may hold the lines read so far and must not be used.
bool decode_member(const std::string& text, Member_record* record, std::string* error)
{
    *record = Member_record();
    if (text.size() > MAX_RECORD) {
        *error = "Member record of " + std::to_string(text.size()) + " bytes is too long.";
        return false;
    }
    bool have_address = false, have_port = false, have_incarnation = false;
    std::size_t position = 0;
    int line = 0;
    while (position < text.size()) {
        ++line;
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(position, end - position);
        // For a last line without a newline this goes one past the size, which ends the loop as
        // well.
        position = end + 1;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            *error = "Member record line " + std::to_string(line) + " has no '='.";
            return false;
        }
        const std::string name = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        std::uint64_t number = 0;
        if (name == "address") {
            if (value.empty() || value.size() > 64) {
                *error = "Member record line " + std::to_string(line) + ": bad address.";
                return false;
            }
            for (char c : value)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == '.' || c == ':' || c == '%')) {
                    *error = "Member record line " + std::to_string(line) + ": bad address.";
                    return false;
                }
            record->address = value;
            have_address = true;
        } else if (name == "port") {
            if (!parse_unsigned(value, 65535, &number) || number == 0) {
                *error = "Member record line " + std::to_string(line) + ": bad port.";
                return false;
            }
            record->port = static_cast<std::uint16_t>(number);
            have_port = true;
        } else if (name == "incarnation") {
            if (!parse_unsigned(value, UINT64_MAX, &number)) {
                *error = "Member record line " + std::to_string(line) + ": bad incarnation.";
                return false;
            }
            record->incarnation = number;
            have_incarnation = true;
        } else if (name == "joined") {
            if (!parse_unsigned(value, UINT32_MAX, &number) || number == 0) {
                *error = "Member record line " + std::to_string(line) + ": bad joined.";
                return false;
            }
            record->joined = static_cast<std::uint32_t>(number);
        } else if (name.compare(0, 9, "property.") == 0) {
            const std::string property = name.substr(9);
            // Once 64 properties are held, a further property line is refused, even one that
            // repeats a name.
            if (!is_valid_property(property, value) || record->properties.size() >= 64) {
                *error = "Member record line " + std::to_string(line) + ": bad property.";
                return false;
            }
            record->properties[property] = value;
        } else if (name == "proof") {
            std::string bytes;
            // The length test sits in the loop condition: a value that is not 64 characters long
            // leaves bytes empty, and a bad digit leaves it short, so the one size check after the
            // loop catches both.
            for (std::size_t i = 0; i + 1 < value.size() && value.size() == 2 * MEMBER_PROOF_SIZE;
                 i += 2) {
                const int high = hex_value(value[i]), low = hex_value(value[i + 1]);
                if (high < 0 || low < 0)
                    break;
                bytes += static_cast<char>(high * 16 + low);
            }
            if (bytes.size() != MEMBER_PROOF_SIZE) {
                *error = "Member record line " + std::to_string(line) + ": bad proof.";
                return false;
            }
            record->proof = bytes;
        } else {
            *error = "Member record line " + std::to_string(line) + ": unknown entry.";
            return false;
        }
    }
    if (!have_address || !have_port || !have_incarnation) {
        *error = "Member record lacks its address, port or incarnation.";
        return false;
    }
    return true;
}

std::string members_prefix(const std::string& cluster)
{
    return "/vesk/" + cluster + "/members/";
}

// Ten digits hold the largest 32-bit id, 4294967295, and the zeros in front make etcd's key order
// the same as id order. Id 42 ends in "0000000042".
std::string member_key(const std::string& cluster, std::uint32_t id)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned int>(id));
    return members_prefix(cluster) + digits;
}

// Lies beside the members prefix and not under it, so listing the members does not return the
// counter.
std::string counter_key(const std::string& cluster)
{
    return "/vesk/" + cluster + "/next_id";
}

// The reverse of member_key. 0 means no id and is returned for a key of another prefix or length,
// for characters that are no digits, and for a number too large for 32 bits such as 9999999999.
std::uint32_t id_of_member_key(const std::string& cluster, const std::string& key)
{
    const std::string prefix = members_prefix(cluster);
    if (key.size() != prefix.size() + 10 || key.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::uint64_t id = 0;
    if (!parse_unsigned(key.substr(prefix.size()), UINT32_MAX, &id))
        return 0;
    return static_cast<std::uint32_t>(id);
}

// --- client ---------------------------------------------------------------------------

Etcd_client::Etcd_client(std::string endpoint, double timeout_seconds)
    : m_endpoint(std::move(endpoint)), m_timeout(timeout_seconds), m_curl(curl_easy_init())
{
    // The paths given to post start with '/', so slashes at the end of the endpoint would be
    // doubled.
    while (!m_endpoint.empty() && m_endpoint.back() == '/')
        m_endpoint.pop_back();
}

Etcd_client::~Etcd_client()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// Sends one request and waits for the answer, at most for the timeout. True means HTTP status 200;
// the body may still hold an error object, which parse_document looks for. On failure m_error
// holds the reason.
bool Etcd_client::post(const char* path, const std::string& body, std::string* response)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    if (!curl) {
        m_error = "No HTTP client for etcd.";
        return false;
    }
    response->clear();
    m_lease_lost = false;
    const std::string url = m_endpoint + path;
    // Clears the options of the previous request but keeps open connections, so the handle can use
    // them again.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl keeps this pointer without copying the text, so body must live until curl_easy_perform
    // returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // Without this curl may use signals for its timeouts, which can disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        m_error = std::string("etcd at ") + m_endpoint + " is not reachable: " +
                  curl_easy_strerror(code) + ".";
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        // The gateway's error object says why: a lease that ran out or was revoked is one the
        // caller may take again.
        Json answer;
        std::string reason;
        if (parse_object(*response, &answer) && refusal_of(answer, &reason) && !reason.empty()) {
            m_error = "etcd answered with HTTP status " + std::to_string(status) + ": " + reason +
                      ".";
            // Rests on the wording of etcd's message, because a 404 alone does not say what was
            // not found. The flag describes this request only; the next one clears it.
            m_lease_lost = status == 404 && reason.find("lease not found") != std::string::npos;
        } else {
            m_error = "etcd answered with HTTP status " + std::to_string(status) + ".";
        }
        return false;
    }
    return true;
}

// The request names no id, so etcd chooses one. The time to live it grants may differ from the one
// asked for; it is checked but not passed on.
bool Etcd_client::grant_lease(std::int64_t ttl, std::int64_t* lease)
{
    std::string response;
    if (!post("/v3/lease/grant", "{\"TTL\":" + std::to_string(ttl) + "}", &response))
        return false;
    std::int64_t granted = 0;
    return parse_lease_grant(response, lease, &granted, &m_error);
}

// The result tells whether etcd gave a readable answer, *alive whether the lease still runs. When
// the call fails, *alive is left untouched and the state of the lease is unknown.
bool Etcd_client::keep_alive(std::int64_t lease, bool* alive)
{
    std::string response;
    if (!post("/v3/lease/keepalive", "{\"ID\":\"" + std::to_string(lease) + "\"}", &response))
        return false;
    std::int64_t ttl = 0;
    if (!parse_keepalive(response, &ttl, &m_error))
        return false;
    *alive = ttl > 0;
    return true;
}

bool Etcd_client::revoke_lease(std::int64_t lease)
{
    std::string response;
    return post("/v3/lease/revoke", "{\"ID\":\"" + std::to_string(lease) + "\"}", &response);
}

bool Etcd_client::range_prefix(const std::string& prefix, std::vector<Etcd_kv>* kvs)
{
    // The end of a prefix range: the prefix with its last byte raised by one.
    std::string end = prefix;
    // For "/vesk/a/members/" the range ends before "/vesk/a/members0", as '0' follows '/' in
    // ASCII. The prefix must not be empty, since its last byte is changed.
    end.back() = static_cast<char>(end.back() + 1);
    const Json request = {{"key", base64_encode(prefix)}, {"range_end", base64_encode(end)}};
    std::string response;
    if (!post("/v3/kv/range", request.dump(), &response))
        return false;
    kvs->clear();
    return parse_range_response(response, kvs, &m_error);
}

bool Etcd_client::put(const std::string& key, const std::string& value, std::int64_t lease)
{
    // The gateway takes keys and values as base64. This also keeps the JSON text ASCII, which
    // matters because dump() throws on strings that are not valid UTF-8.
    Json request = {{"key", base64_encode(key)}, {"value", base64_encode(value)}};
    // A lease ties the key's life to it: etcd deletes the key when the lease ends. With 0 the key
    // stays until it is deleted.
    if (lease)
        request["lease"] = std::to_string(lease);
    std::string response;
    if (!post("/v3/kv/put", request.dump(), &response))
        return false;
    Json answer;
    return parse_document(response, &answer, &m_error);
}

namespace {
// {"compare":[{key, target, <field>: revision}], "success":[put]}
std::string compare_and_put(const std::string& key, const char* target, const char* field,
                            std::int64_t revision, const std::string& put_key,
                            const std::string& value, std::int64_t lease)
{
    // etcd compares and writes in one step, so no other host can get in between. There is no
    // "failure" branch: when the revision differs, nothing is written and the answer's flag is
    // false.
    Json compare = {{"key", base64_encode(key)},
                    {"result", "EQUAL"},
                    {"target", target},
                    {field, std::to_string(revision)}};
    Json put = {{"key", base64_encode(put_key)}, {"value", base64_encode(value)}};
    if (lease)
        put["lease"] = std::to_string(lease);
    Json request = {{"compare", Json::array({compare})},
                    {"success", Json::array({Json{{"request_put", put}}})}};
    return request.dump();
}
} // namespace

// A create_revision of 0 is etcd's sign for a key that does not exist, so an existing key is left
// alone. That case still returns true, with *created false. When the key was created, *revision is
// its creation revision, the one member_proof needs.
bool Etcd_client::create(const std::string& key, const std::string& value, std::int64_t lease,
                         bool* created, std::int64_t* revision)
{
    std::string response;
    if (!post("/v3/kv/txn", compare_and_put(key, "CREATE", "create_revision", 0, key, value, lease),
              &response))
        return false;
    return parse_txn(response, created, nullptr, &m_error, revision);
}

// Reads the id that next_id would hand out, without taking it, so another host may have it by the
// time it is used. A missing counter means 1, as in next_id.
bool Etcd_client::peek_counter(const std::string& key, std::uint32_t* next)
{
    std::vector<Etcd_kv> kvs;
    const Json request = {{"key", base64_encode(key)}};
    std::string response;
    if (!post("/v3/kv/range", request.dump(), &response) ||
        !parse_range_response(response, &kvs, &m_error))
        return false;
    *next = 1;
    if (kvs.empty())
        return true;
    std::uint64_t value = 0;
    if (!parse_unsigned(kvs[0].value, UINT32_MAX, &value) || value == 0) {
        m_error = "The host id counter in etcd holds no id.";
        return false;
    }
    *next = static_cast<std::uint32_t>(value);
    return true;
}

// The counter holds the next free id. Each round reads it and tries to store the number after it,
// on the condition that it has not changed since. If it holds "7" at mod_revision 90, "8" is
// written only while the revision is still 90, and the caller gets 7.
bool Etcd_client::next_id(const std::string& key, std::uint32_t* id)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<Etcd_kv> kvs;
        const Json read = {{"key", base64_encode(key)}};
        std::string response;
        if (!post("/v3/kv/range", read.dump(), &response) ||
            !parse_range_response(response, &kvs, &m_error))
            return false;
        std::uint64_t current = 1;
        std::string request;
        if (kvs.empty()) {
            // The first host takes id 1 and leaves "2" behind. The counter has no lease, so it
            // outlives the hosts and their ids are not handed out again.
            request = compare_and_put(key, "CREATE", "create_revision", 0, key, "2", 0);
        } else {
            // UINT32_MAX is refused because the number after it would not fit, which makes
            // 4294967294 the last id handed out.
            if (!parse_unsigned(kvs[0].value, UINT32_MAX, &current) || current == 0 ||
                current == UINT32_MAX) {
                m_error = "The host id counter in etcd holds no id that can be handed out.";
                return false;
            }
            request = compare_and_put(key, "MOD", "mod_revision", kvs[0].mod_revision, key,
                                      std::to_string(current + 1), 0);
        }
        bool succeeded = false;
        if (!post("/v3/kv/txn", request, &response) ||
            !parse_txn(response, &succeeded, nullptr, &m_error))
            return false;
        // A false flag is no error: the counter changed between the read and the write, and
        // nothing was stored. The attempts are limited, so steady competition ends in an error and
        // not in an endless loop.
        if (succeeded) {
            *id = static_cast<std::uint32_t>(current);
            return true;
        }
        // Another host took this id first: read the counter again.
    }
    m_error = "No host id could be taken from etcd: too many hosts competed.";
    return false;
}

} // namespace MESH
} // namespace NET
} // namespace QV
