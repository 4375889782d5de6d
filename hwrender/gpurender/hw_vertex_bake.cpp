#include "hwrender/gpurender/hw_vertex_bake.h"

#include "base/serial/serial.h"

#include <algorithm>

namespace QV {
namespace HWLIB {

namespace {

void write_values(SERIAL::Serializer* serializer, const std::vector<float>& values)
{
    serializer->write_size_t(values.size());
    for (float v : values)
        serializer->write(v);
}

// The count comes from the stream: values are read one by one until it or the stream ends,
// never reserved for up front.
void read_values(SERIAL::Deserializer* deserializer, std::vector<float>* values)
{
    values->clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    for (size_t i = 0; i < count && deserializer->is_valid(); ++i) {
        float v = 0.0f;
        deserializer->read(&v);
        if (deserializer->is_valid())
            values->push_back(v);
    }
}

} // namespace

const SERIAL::Serializable* Aov_element::serialize(SERIAL::Serializer* serializer) const
{
    write_values(serializer, m_values);
    return this + 1;
}

SERIAL::Serializable* Aov_element::deserialize(SERIAL::Deserializer* deserializer)
{
    read_values(deserializer, &m_values);
    return this + 1;
}

const SERIAL::Serializable* Finalgather_vertex_attribute_element::serialize(SERIAL::Serializer* serializer) const
{
    write_values(serializer, m_front);
    write_values(serializer, m_back);
    return this + 1;
}

SERIAL::Serializable* Finalgather_vertex_attribute_element::deserialize(SERIAL::Deserializer* deserializer)
{
    read_values(deserializer, &m_front);
    read_values(deserializer, &m_back);
    const size_t n = std::min(m_front.size(), m_back.size());
    m_front.resize(n);
    m_back.resize(n);
    return this + 1;
}

void register_vertex_bake_elements(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    if (!manager->is_registered(AOV_ELEMENT_CLASS_ID))
        manager->register_class(AOV_ELEMENT_CLASS_ID, &Aov_element::factory);
    if (!manager->is_registered(FG_VERTEX_ELEMENT_CLASS_ID))
        manager->register_class(FG_VERTEX_ELEMENT_CLASS_ID, &Finalgather_vertex_attribute_element::factory);
}

} // namespace HWLIB
} // namespace QV
