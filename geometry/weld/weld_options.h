// Per-attribute weld tolerances: a default and the ids that have a tolerance of their own.
#ifndef GEOMETRY_WELD_WELD_OPTIONS_H
#define GEOMETRY_WELD_WELD_OPTIONS_H

#include <cstdint>
#include <map>

namespace QV {
namespace WELD {

class Attribute_weld_options {
public:
    explicit Attribute_weld_options(float default_tolerance = 0.0f) : m_default(default_tolerance) {}

    float get_tolerance(uint32_t id) const
    {
        const auto found = m_tolerances.find(id);
        return found == m_tolerances.end() ? m_default : found->second;
    }
    void set_tolerance(uint32_t id, float tolerance) { m_tolerances[id] = tolerance; }
    void set_default_tolerance(float tolerance) { m_default = tolerance; }
    void reset_to_default(uint32_t id) { m_tolerances.erase(id); }

private:
    float m_default;
    std::map<uint32_t, float> m_tolerances;
};

} // namespace WELD
} // namespace QV

#endif
