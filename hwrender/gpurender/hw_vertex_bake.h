// Per-vertex values baked from the software renderer's lighting caches for the GPU renderer:
// the occlusion of each vertex of a region (two values a vertex: along its normal and against
// it) and its final-gather light (three channels a vertex, on each side). The mesh cache
// uploads them as vertex attributes.
#ifndef HWRENDER_GPURENDER_HW_VERTEX_BAKE_H
#define HWRENDER_GPURENDER_HW_VERTEX_BAKE_H

#include "db/core/element.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace HWLIB {

const unsigned int AOV_ELEMENT_CLASS_ID = 0x3D414F56u;       // "=AOV"
const unsigned int FG_VERTEX_ELEMENT_CLASS_ID = 0x3D664F57u; // "=fOW"

class Aov_element : public DB::Element<Aov_element, AOV_ELEMENT_CLASS_ID> {
public:
    explicit Aov_element(std::size_t n = 0) : m_values(n, 0.0f) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A count beyond what the stream holds ends with the values that were there.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Aov_element"; }
    size_t get_size() const override { return 4 * m_values.size(); }

    std::vector<float>& occlusion_values() { return m_values; }
    const std::vector<float>& occlusion_values() const { return m_values; }
    const float* occlusion_values_ptr() const { return m_values.empty() ? nullptr : m_values.data(); }

private:
    std::vector<float> m_values;
};

class Finalgather_vertex_attribute_element
    : public DB::Element<Finalgather_vertex_attribute_element, FG_VERTEX_ELEMENT_CLASS_ID> {
public:
    explicit Finalgather_vertex_attribute_element(std::size_t n = 0) : m_front(n, 0.0f), m_back(n, 0.0f) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Both arrays keep one length: a stream whose sides differ is cut to the shorter.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Finalgather_vertex_attribute_element"; }
    size_t get_size() const override { return 4 * m_front.size(); }

    std::vector<float>& finalgather_values(bool front) { return front ? m_front : m_back; }
    const std::vector<float>& finalgather_values(bool front) const { return front ? m_front : m_back; }
    const float* finalgather_values_ptr(bool front) const
    {
        const std::vector<float>& v = finalgather_values(front);
        return v.empty() ? nullptr : v.data();
    }

private:
    std::vector<float> m_front, m_back;
};

void register_vertex_bake_elements(SERIAL::Deserialization_manager* manager);

} // namespace HWLIB
} // namespace QV

#endif
