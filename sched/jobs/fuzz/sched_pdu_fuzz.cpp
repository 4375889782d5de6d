// A scheduler message from another host: decoded, dumped, and what decodes writes back the
// same up to its reserved bytes and a record cut short at its end.
#include "sched/jobs/sched_pdu.h"
#include "sched/msg/iovector.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QV::MSG::Iovector_ref message(QV::MSG::Iovector::create(1, size));
    if (size)
        std::memcpy(message->data(0), data, size);
    QV::SCHED::Pdu::dump(message.get());
    QV::SCHED::Sched_message decoded;
    std::string error;
    if (!QV::SCHED::decode(message.get(), &decoded, &error))
        return 0;
    QV::MSG::Iovector_ref again(QV::SCHED::encode(decoded));
    if (!again)
        __builtin_trap();
    const std::uint64_t length = again->size(0);
    const std::uint32_t fixed = QV::SCHED::fixed_size(decoded.type);
    // Bytes after the fixed part count only as whole records; a type without records ignores
    // them.
    const std::uint64_t record = decoded.type == QV::SCHED::JOB_DONE_NOTIFY ? 4
                                 : decoded.type == QV::SCHED::JOB_DELEGATE_REQUEST ||
                                         decoded.type == QV::SCHED::JOB_STEAL_REPLY
                                     ? 8
                                     : 0;
    if (length > size || length < fixed || (record && size - length >= record) ||
        (!record && length != fixed))
        __builtin_trap();
    // Fields written back as read (flags as 0 or 1).
    for (std::uint64_t i = 4; i < length; ++i) {
        const unsigned char a = static_cast<unsigned char>(again->data(0)[i]);
        const unsigned char b = data[i];
        if (a != b && !(a == 1 && b != 0))
            __builtin_trap();
    }
    return 0;
}
