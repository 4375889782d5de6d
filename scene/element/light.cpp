/*
 * Holds the settings of a light and streams, logs and lists them for the scene database. The light
 * shader functions live in an embedded group, so streaming, bundling and reference listing handle
 * the light's own fields and then pass on to that group. Type and area shape double as indices
 * into the name tables, which is why they are range checked when read and again when printed.
 */
#include "scene/element/light.h"

#include "base/serial/serial.h"

namespace QV {
namespace LIGHT {

// Entries follow the order of the enumerators, because dump indexes with the enum value: type 1
// prints as "spot". A new kind or shape needs its name at the matching place.
const char* const type_name[LIGHT_TYPE_COUNT] = {"point", "spot", "infinite", "planar"};
const char* const area_name[AREA_SHAPE_COUNT] = {"none",     "rectangle", "disc", "sphere",
                                                 "cylinder", "object",    "user"};

namespace {

Light::Vector3 vector3(float x, float y, float z)
{
    Light::Vector3 v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

} // namespace

// The three are unit vectors at right angles to each other, and the light shines against U cross
// V, which is (0, 0, 1).
const Light::Vector3 Light::LIGHT_DIR = vector3(0.0f, 0.0f, -1.0f);
const Light::Vector3 Light::LIGHT_U = vector3(1.0f, 0.0f, 0.0f);
const Light::Vector3 Light::LIGHT_V = vector3(0.0f, 1.0f, 0.0f);

const SERIAL::Serializable* Light::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    // The enums go out as int32_t, the same width that deserialize reads back.
    serializer->write(static_cast<int32_t>(m_type));
    serializer->write(static_cast<int32_t>(m_area_shape));
    serializer->write(m_area_radius);
    serializer->write(m_area_size_x);
    serializer->write(m_area_size_y);
    serializer->write(m_spread);
    serializer->write(m_distance);
    serializer->write(m_light_def);
    m_light_shader.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Light::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Read as plain integers first, so that an unknown number never becomes an enum value. Both
    // are stored only when both pass: type 2 with shape 9 changes neither member.
    int32_t type = 0;
    int32_t shape = 0;
    deserializer->read(&type);
    deserializer->read(&shape);
    // Both index the name tables and choose renderer code paths.
    if (SCENE::check_read(deserializer, type >= 0 && type < LIGHT_TYPE_COUNT, "unknown light type") &&
        SCENE::check_read(deserializer, shape >= 0 && shape < AREA_SHAPE_COUNT,
                          "unknown light area shape")) {
        m_type = static_cast<Light_type>(type);
        m_area_shape = static_cast<Light_area_shape>(shape);
    }
    deserializer->read(&m_area_radius);
    deserializer->read(&m_area_size_x);
    deserializer->read(&m_area_size_y);
    deserializer->read(&m_spread);
    deserializer->read(&m_distance);
    deserializer->read(&m_light_def);
    // The embedded group reads its own base part, count and tags, so it has to come at the same
    // point as in serialize, after the light's fields.
    m_light_shader.deserialize(deserializer);
    return this + 1;
}

void Light::dump() const
{
    // Setters store any value; only names inside the tables are printed as such.
    const char* type = m_type >= 0 && m_type < LIGHT_TYPE_COUNT ? type_name[m_type] : "unknown";
    const char* shape =
        m_area_shape >= 0 && m_area_shape < AREA_SHAPE_COUNT ? area_name[m_area_shape] : "unknown";
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                  "   Light: type %s, area shape %s (radius %g, size %g %g), spread %g, distance %g",
                  type, shape, m_area_radius, m_area_size_x, m_area_size_y, m_spread, m_distance);
}

DB::Journal_type Light::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_FIELD | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_SHADOW |
           SCENE::JOURNAL_CHANGE_SHADER;
}

unsigned int Light::bundle(DB::Tag* results, unsigned int size) const
{
    // The material tag comes first and the shader tags fill what is left. With size 3, a valid
    // material and five shaders, the result is the material and two shaders, and 3 is returned.
    // The size test also keeps size - 1 from wrapping around at 0.
    if (size != 0 && m_light_def.is_valid()) {
        results[0] = m_light_def;
        return 1 + m_light_shader.bundle(results + 1, size - 1);
    }
    return m_light_shader.bundle(results, size);
}

void Light::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_light_def.is_valid())
        result->insert(m_light_def);
    m_light_shader.get_scene_element_references(result);
}

// Only an exact zero is replaced, and -0.0 compares equal to it.
void Light::set_area_size_x(float size)
{
    if (size == 0.0f) {
        if (LOG::ILogger* log = SCENE::logger())
            log->error(SYSTEM::M_LIGHT, LOG::ILogger::DB, 1,
                       "Setting the x size of an area light to 0 is not allowed. Setting to 1.");
        size = 1.0f;
    }
    m_area_size_x = size;
}

void Light::set_area_size_y(float size)
{
    if (size == 0.0f) {
        if (LOG::ILogger* log = SCENE::logger())
            log->error(SYSTEM::M_LIGHT, LOG::ILogger::DB, 2,
                       "Setting the y size of an area light to 0 is not allowed. Setting to 1.");
        size = 1.0f;
    }
    m_area_size_y = size;
}

} // namespace LIGHT
} // namespace QV
