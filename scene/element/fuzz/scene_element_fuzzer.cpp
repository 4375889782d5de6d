// Reads a scene element of any registered class from untrusted bytes: the first four bytes are
// the class id (big-endian; ids nobody registered are skipped), the rest is the element's body
// as it travels between hosts. Whatever the bytes say, reading ends with an element or a
// refusal; an element that was read writes back to bytes that read to the same bytes again,
// and it can be read through everything a renderer reads without trouble.
#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "scene/element/testing/sample_elements.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::Vsdk_log::init();
        // Refusals are expected here; keep them off standard error.
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::SCENE::TESTING::register_all(made);
        return made;
    }();
    return m;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static const std::vector<unsigned int> ids = QV::SCENE::TESTING::registered_class_ids();
    const unsigned int class_id = (unsigned(data[0]) << 24) | (unsigned(data[1]) << 16) |
                                  (unsigned(data[2]) << 8) | unsigned(data[3]);
    if (std::find(ids.begin(), ids.end(), class_id) == ids.end())
        return 0;
    std::unique_ptr<QV::SERIAL::Serializable> element(manager()->construct(class_id));
    QV::SERIAL::Buffer_deserializer reader(manager());
    if (!reader.deserialize(element.get(), data + 4, size - 4))
        return 0;
    QV::SCENE::TESTING::read_like_a_renderer(*element);

    QV::SERIAL::Buffer_serializer writer;
    element->serialize(&writer);
    std::unique_ptr<QV::SERIAL::Serializable> again(manager()->construct(class_id));
    QV::SERIAL::Buffer_deserializer second(manager());
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    return 0;
}
