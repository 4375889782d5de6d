// Reads attribute sets from untrusted bytes. Whatever the bytes say, reading must end with a
// set or a refusal; a set that was read must write back to the same bytes, copy, and list its
// references without trouble.
#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::Vsdk_log::init();
        // Refusals are expected here; keep them off standard error.
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        made->register_class(QV::ATTR::Attribute_set::CLASS_ID, &QV::ATTR::Attribute_set::factory);
        made->register_class(QV::ATTR::Attribute::CLASS_ID, &QV::ATTR::Attribute::factory);
        made->register_class(QV::ATTR::Type::CLASS_ID, &QV::ATTR::Type::factory);
        return made;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SERIAL::Buffer_deserializer reader(manager());
    QV::ATTR::Attribute_set set;
    if (!reader.deserialize(&set, data, size))
        return 0;
    QV::SERIAL::Buffer_serializer writer;
    set.serialize(&writer);
    QV::ATTR::Attribute_set again;
    QV::SERIAL::Buffer_deserializer second(manager());
    if (!second.deserialize(&again, writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again.serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    QV::ATTR::Attribute_set copy(set);
    std::set<QV::DB::Tag> tags;
    copy.get_references(&tags);
    (void)copy.sizeof_all();
    return 0;
}
