// Reads a scene element of any registered class from untrusted bytes: the first byte chooses
// the class (by its place in the module's registration list), the rest is the element's body
// as it travels between hosts. Whatever the bytes say, reading ends with an element or a
// refusal; an element that was read writes back to bytes that read to the same bytes again,
// and it can be read through everything a renderer reads without trouble.
#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "scene/element/scene_module.h"
#include "scene/element/testing/sample_elements.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::Vsdk_log::init();
        // Refusals are expected here; keep them off standard error.
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        made->register_class(QV::ATTR::Attribute::CLASS_ID, &QV::ATTR::Attribute::factory);
        made->register_class(QV::ATTR::Type::CLASS_ID, &QV::ATTR::Type::factory);
        QV::NSCENE::Scene_module::register_classes(made);
        return made;
    }();
    return m;
}

unsigned int class_count()
{
    unsigned int n = 0;
    for (const unsigned int* id = QV::NSCENE::Scene_module::get_class_ids(); *id; ++id)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const unsigned int count = class_count();
    const unsigned int class_id = QV::NSCENE::Scene_module::get_class_ids()[data[0] % count];
    std::unique_ptr<QV::SERIAL::Serializable> element(manager()->construct(class_id));
    QV::SERIAL::Buffer_deserializer reader(manager());
    if (!reader.deserialize(element.get(), data + 1, size - 1))
        return 0;
    const auto* stored = dynamic_cast<const QV::DB::Element_base*>(element.get());
    if (!stored)
        abort();
    QV::SCENE::TESTING::read_like_a_renderer(*stored);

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
