// What each light statement of an import said about where the light is and where it points;
// the light's type is chosen from it at the end of the statement.
#ifndef IMPEXP_QVTEXT_LIGHT_COLLECTION_H
#define IMPEXP_QVTEXT_LIGHT_COLLECTION_H

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace IMPQV {

class Light_data {
public:
    enum Area_shape { NONE = 0, RECTANGLE = 1, DISC = 2, SPHERE = 3, CYLINDER = 4 };

    explicit Light_data(const std::string& name) : m_name(name) {}
    const std::string& get_name() const { return m_name; }
    void set_origin(const double v[3]) { copy(v, m_origin), m_has_origin = true; }
    void set_direction(const double v[3]) { copy(v, m_direction), m_has_direction = true; }
    // A direction the type chooses, not one the statement gave.
    void set_default_direction(const double v[3]) { copy(v, m_direction); }
    void set_spread() { m_has_spread = true; }
    void set_area_direction(const double v[3]) { copy(v, m_area_direction); }
    void set_area_shape(Area_shape shape) { m_area_shape = shape; }
    void set_rect_vectors(const double u[3], const double v[3])
    {
        copy(u, m_u), copy(v, m_v), m_has_rectangle = true;
    }
    const double* get_origin() const { return m_origin; }
    const double* get_direction() const { return m_direction; }
    const double* get_area_direction() const { return m_area_direction; }
    Area_shape get_area_shape() const { return m_area_shape; }
    const double* get_u() const { return m_u; }
    const double* get_v() const { return m_v; }
    bool has_origin() const { return m_has_origin; }
    bool has_direction() const { return m_has_direction; }
    bool has_spread() const { return m_has_spread; }
    bool has_rectangle() const { return m_has_rectangle; }
    bool is_point_light() const { return m_has_origin && !m_has_direction; }
    bool is_spot_light() const { return m_has_origin && m_has_direction && m_has_spread; }
    bool is_directional_light() const { return m_has_direction && !m_has_origin; }
    bool is_directional_light_with_origin() const
    {
        return m_has_origin && m_has_direction && !m_has_spread;
    }

private:
    static void copy(const double from[3], double to[3])
    {
        to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
    std::string m_name;
    double m_origin[3] = {0, 0, 0}, m_direction[3] = {0, 0, 0}, m_area_direction[3] = {0, 0, 0};
    double m_u[3] = {0, 0, 0}, m_v[3] = {0, 0, 0};
    Area_shape m_area_shape = NONE;
    bool m_has_origin = false, m_has_direction = false, m_has_spread = false;
    bool m_has_rectangle = false;
};

// One entry per light name; a later statement for the same name starts its entry afresh.
class Light_collection {
public:
    // False for a null or empty name.
    bool add_light(const char* name)
    {
        if (!name || !*name)
            return false;
        m_lights[name].reset(new Light_data(name));
        return true;
    }
    Light_data* get_light(const char* name)
    {
        auto found = name ? m_lights.find(name) : m_lights.end();
        return found == m_lights.end() ? nullptr : found->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<Light_data>> m_lights;
};

} // namespace IMPQV
} // namespace QV

#endif
