// Element data from another host: the input is cut into received parts (each a length byte
// and that many bytes) and decoded as the database decodes a received version.
#include "base/log/log.h"
#include "db/tx/db_deserializer.h"
#include "sched/dbnet/message_list.h"
#include "sched/msg/iovector.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;

// An element with a value of every kind, a text and a nested object.
struct Probe : SERIAL::Serializable {
    SERIAL::u32 get_class_id() const override { return 0x50524f42; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* in) override
    {
        bool flag;
        SERIAL::i16 small;
        SERIAL::i64 large;
        double twice;
        in->read(&flag);
        in->read(&small);
        in->read(&large);
        in->read(&twice);
        in->read(&text);
        in->read(&values);
        inner.reset(in->deserialize(false));
        return this + 1;
    }
    std::string text;
    CONT::Array<SERIAL::u32> values;
    std::unique_ptr<SERIAL::Serializable> inner;
};

SERIAL::Serializable* make_probe()
{
    return new Probe;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SERIAL::Deserialization_manager* manager = [] {
        SERIAL::Deserialization_manager* m = SERIAL::Deserialization_manager::create();
        m->register_class(0x50524f42, &make_probe);
        return m;
    }();
    DBNET::Message_list list;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
        MSG::Iovector* part = MSG::Iovector::create(1, n);
        if (n)
            std::memcpy(part->data(0), data + at + 1, n);
        list.enqueue(part);
        part->unpin();
        at += 1 + n;
    }
    DBTX::Db_deserializer reader(manager);
    SERIAL::Serializable* object = reader.deserialize(&list, nullptr, 0x50524f42);
    if (object && (!reader.is_valid() || object->get_class_id() != 0x50524f42))
        __builtin_trap();
    delete object;
    return 0;
}
