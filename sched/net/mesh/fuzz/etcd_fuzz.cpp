// Answers of etcd and the member records inside them, through every parser.
#include "sched/net/mesh/etcd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs the same input as each kind of gateway answer, as a bare member record and as base64.
// Refused input is fine; only a crash or a broken round trip counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built with an explicit size, so zero bytes inside the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<QV::NET::MESH::Etcd_kv> kvs;
    if (QV::NET::MESH::parse_range_response(text, &kvs, &error))
        for (const QV::NET::MESH::Etcd_kv& kv : kvs) {
            QV::NET::MESH::Member_record record;
            // The proof check sees only records that decode, with the id taken from the entry's
            // own key. Its result is ignored, since only its handling of odd input is exercised
            // here.
            if (QV::NET::MESH::decode_member(kv.value, &record, &error))
                QV::NET::MESH::is_vouched_member("the-fuzz-secret-0123", "c",
                                                 QV::NET::MESH::id_of_member_key("c", kv.key), kv,
                                                 record);
            QV::NET::MESH::id_of_member_key("c", kv.key);
        }
    std::int64_t a = 0, b = 0;
    QV::NET::MESH::parse_lease_grant(text, &a, &b, &error);
    QV::NET::MESH::parse_keepalive(text, &a, &error);
    bool succeeded = false;
    kvs.clear();
    QV::NET::MESH::parse_txn(text, &succeeded, &kvs, &error);
    kvs.clear();
    // The second run passes the optional revision pointer, which the first leaves null.
    QV::NET::MESH::parse_txn(text, &succeeded, &kvs, &error, &a);
    QV::NET::MESH::Member_record record;
    if (QV::NET::MESH::decode_member(text, &record, &error)) {
        // What was read is written back the same.
        QV::NET::MESH::Member_record again;
        if (!QV::NET::MESH::decode_member(QV::NET::MESH::encode_member(record), &again, &error) ||
            again.address != record.address || again.port != record.port ||
            again.properties != record.properties || again.joined != record.joined ||
            again.proof != record.proof)
            __builtin_trap();
    }
    std::string bytes, again;
    // Holds for every input, the empty one included, because any bytes can be encoded.
    if (!QV::NET::MESH::base64_decode(QV::NET::MESH::base64_encode(text), &again) || again != text)
        __builtin_trap();
    // Decoded text is as long as its digits say, so no padding hides inside it.
    if (QV::NET::MESH::base64_decode(text, &bytes)) {
        std::size_t pad = 0;
        if (!text.empty() && text[text.size() - 1] == '=')
            ++pad;
        if (text.size() > 1 && text[text.size() - 2] == '=')
            ++pad;
        // Four digits carry three bytes, less one for each '=': "TQ==" gives 4 / 4 * 3 - 2 = 1
        // byte.
        if (bytes.size() != text.size() / 4 * 3 - pad)
            __builtin_trap();
    }
    return 0;
}
