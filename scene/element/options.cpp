/*
 * Keeps a scene's render settings as one database element. Construction sets defaults and then
 * overlays what the configuration registry supplies, so a new element can already differ from the
 * header's initial values. Sample settings go into the inherited attribute set under reserved ids,
 * while renderer, contrast, shutter and diagnostics are plain fields. Fields are read back by
 * position, so serialize and deserialize must visit the attribute set and then the fields in the
 * same order.
 */
#include "scene/element/options.h"

#include "base/config/any.h"
#include "base/config/config.h"
#include "scene/element/scene_module.h"

namespace QV {
namespace OPTIONS {

namespace {

// Both ids must match the reserved table in scene.cpp, where counting from 63 puts samples at 72
// and samples_adaptivity at 73. An entry inserted ahead of them there would make these constants
// address other attributes.
const SCENE::Attr_resv_id ATTR_SAMPLES = 72;
const SCENE::Attr_resv_id ATTR_SAMPLES_ADAPTIVITY = 73;

// The floats of a configured list, when every entry is one.
bool read_float_list(const detail::any& value, std::vector<float>* out)
{
    // An entry of another type rejects the whole list, though floats read before it stay in out.
    // An empty list succeeds.
    const CONFIG::Any_list* list = detail::any_cast<CONFIG::Any_list>(&value);
    if (!list)
        return false;
    for (const detail::any& entry : *list) {
        if (const float* number = detail::any_cast<float>(&entry))
            out->push_back(*number);
        else
            return false;
    }
    return true;
}

} // namespace

Options::Options()
{
    for (size_t i = 0; i < 4; ++i)
        m_contrast[i] = 0.1f;
    // Null until the scene module has created its configuration handle, which is the last step of
    // its init; the defaults then stand.
    const CONFIG::Config_registry* config = NSCENE::Scene_module::get_configuration_registry();
    if (!config)
        return;
    std::string renderer;
    if (config->get_value("renderer", renderer))
        m_renderer = renderer;
    std::vector<float> samples;
    if (read_float_list(config->get_value("samples"), &samples)) {
        // Missing entries become 1: a list holding just 4 sets 72 to 4 and 73 to 1, and an empty
        // list sets both to 1 and still raises the flag.
        set_scalar_option(ATTR_SAMPLES, samples.empty() ? 1.0f : samples[0]);
        set_scalar_option(ATTR_SAMPLES_ADAPTIVITY, samples.size() < 2 ? 1.0f : samples[1]);
        m_samples_from_configuration = true;
    }
}

void Options::set_scalar_option(SCENE::Attr_resv_id id, float value)
{
    ATTR::Attribute* attribute = m_attributes.lookup(id);
    if (!attribute) {
        m_attributes.attach(ATTR::Attribute_ptr(new ATTR::Attribute(id, ATTR::TYPE_SCALAR)));
        attribute = m_attributes.lookup(id);
    }
    // The type test keeps the float from overwriting a value of another type already stored under
    // this id; such an attribute stays as it is.
    if (attribute && attribute->get_type_code() == ATTR::TYPE_SCALAR && attribute->set_values(0))
        *reinterpret_cast<float*>(attribute->set_values(0)) = value;
}

bool Options::set_renderer(const std::string& name)
{
    m_renderer = name == "cad" ? "sketch" : name;
    return true;
}

bool Options::is_enabled_renderer(const std::string& name) const
{
    // Only switched-off names are recorded, so a name not seen before counts as enabled.
    return m_disabled.count(name) == 0;
}

bool Options::enable_renderer(const std::string& name, bool enable)
{
    if (enable)
        return m_disabled.erase(name) != 0;
    m_disabled.insert(name);
    return true;
}

const SERIAL::Serializable* Options::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_renderer);
    serializer->write(static_cast<int32_t>(m_disabled.size()));
    for (const std::string& name : m_disabled)
        serializer->write(name.c_str());
    serializer->write(m_contrast);
    serializer->write(m_shutter_open);
    serializer->write(m_shutter_close);
    // The unsigned flags travel as a signed number and are cast back on reading: 0xFFFFFFFF goes
    // out as -1 and returns unchanged.
    serializer->write(static_cast<int32_t>(m_diagnostics_flags));
    serializer->write(static_cast<int32_t>(m_diagnostic_render_mode));
    serializer->write(static_cast<int32_t>(m_diagnostics_shading_mode));
    serializer->write(m_diagnostic_scalar);
    serializer->write(m_diagnostic_flag);
    serializer->write(m_samples_from_configuration);
    return this + 1;
}

SERIAL::Serializable* Options::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    m_renderer.clear();
    deserializer->read(&m_renderer);
    // The loop below inserts into the set, so names held before the read must go first.
    m_disabled.clear();
    int32_t count = 0;
    deserializer->read(&count);
    // The sign is tested before the cast, which would turn -1 into a huge unsigned count.
    if (SCENE::check_read(deserializer, count >= 0, "negative count of disabled renderers") &&
        deserializer->check_count(static_cast<uint64_t>(count), 8, "disabled renderers")) {
        for (int32_t i = 0; i < count && deserializer->is_valid(); ++i) {
            std::string name;
            deserializer->read(&name);
            // Names are written as C strings: two that differ only after a zero byte are one.
            m_disabled.insert(std::string(name.c_str()));
        }
    }
    deserializer->read(&m_contrast);
    deserializer->read(&m_shutter_open);
    deserializer->read(&m_shutter_close);
    int32_t flags = 0;
    deserializer->read(&flags);
    m_diagnostics_flags = static_cast<uint32_t>(flags);
    int32_t mode = 0;
    deserializer->read(&mode);
    m_diagnostic_render_mode = mode;
    deserializer->read(&mode);
    m_diagnostics_shading_mode = mode;
    deserializer->read(&m_diagnostic_scalar);
    deserializer->read(&m_diagnostic_flag);
    deserializer->read(&m_samples_from_configuration);
    // The result is the same after a failed read; the caller learns of failure from the
    // deserializer's state.
    return this + 1;
}

void Options::dump() const
{
    LOG::ILogger* log = SCENE::logger();
    if (!log)
        return;
    log->info(SYSTEM::M_OPTIONS, LOG::ILogger::DB, "   Options: renderer %s", m_renderer.c_str());
    log->info(SYSTEM::M_OPTIONS, LOG::ILogger::DB,
              "   Options: contrast %g %g %g %g, shutter %g %g", m_contrast[0], m_contrast[1],
              m_contrast[2], m_contrast[3], m_shutter_open, m_shutter_close);
    log->info(SYSTEM::M_OPTIONS, LOG::ILogger::DB,
              "   Options: diagnostics flags %08x, diagnostic render mode %d", m_diagnostics_flags,
              m_diagnostic_render_mode);
    log->info(SYSTEM::M_OPTIONS, LOG::ILogger::DB, "   Options: diagnostics shading mode %d, shadowmap",
              m_diagnostics_shading_mode);
}

// The combined bits are 0x37; transform (0x08), topology (0x40) and shader (0x80) changes are left
// out.
DB::Journal_type Options::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_FIELD | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_SHADOW |
           SCENE::JOURNAL_CHANGE_GEOMETRY;
}

} // namespace OPTIONS
} // namespace QV
