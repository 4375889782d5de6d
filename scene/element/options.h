// Render options: the renderer's name, switched-off renderers, contrast, shutter and
// diagnostics as fields; every other setting is a reserved attribute of the attribute set.
#ifndef SCENE_ELEMENT_OPTIONS_H
#define SCENE_ELEMENT_OPTIONS_H

#include "scene/element/scene.h"

#include "base/serial/serial.h"

#include <set>
#include <string>

namespace QV {
namespace OPTIONS {

class Options : public SCENE::Scene_element<Options, SCENE::make_class_id('_', 'O', 'p', 't')> {
public:
    Options();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    const std::string& get_renderer() const { return m_renderer; }
    // "cad" is stored as "sketch".
    bool set_renderer(const std::string& name);
    bool is_enabled_renderer(const std::string& name) const;
    // Switching on: whether the name was off. Switching off: true.
    bool enable_renderer(const std::string& name, bool enable);
    const std::set<std::string>& get_disabled_renderers() const { return m_disabled; }

    const SERIAL::Color& get_contrast() const { return m_contrast; }
    void set_contrast(const SERIAL::Color& contrast) { m_contrast = contrast; }
    float get_shutter_open() const { return m_shutter_open; }
    float get_shutter_close() const { return m_shutter_close; }
    void set_shutter(float open, float close)
    {
        m_shutter_open = open;
        m_shutter_close = close;
    }
    uint32_t get_diagnostics_flags() const { return m_diagnostics_flags; }
    void set_diagnostics_flags(uint32_t flags) { m_diagnostics_flags = flags; }
    int get_diagnostic_render_mode() const { return m_diagnostic_render_mode; }
    void set_diagnostic_render_mode(int mode) { m_diagnostic_render_mode = mode; }
    int get_diagnostics_shading_mode() const { return m_diagnostics_shading_mode; }
    void set_diagnostics_shading_mode(int mode) { m_diagnostics_shading_mode = mode; }
    float get_diagnostic_scalar() const { return m_diagnostic_scalar; }
    void set_diagnostic_scalar(float value) { m_diagnostic_scalar = value; }
    bool get_diagnostic_flag() const { return m_diagnostic_flag; }
    void set_diagnostic_flag(bool value) { m_diagnostic_flag = value; }
    bool get_samples_from_configuration() const { return m_samples_from_configuration; }

private:
    // Sets the first value of the scalar attribute id, attaching one when there is none.
    void set_scalar_option(SCENE::Attr_resv_id id, float value);

    std::string m_renderer = "rt_bsp";
    std::set<std::string> m_disabled;
    SERIAL::Color m_contrast;
    float m_shutter_open = 0.0f;
    float m_shutter_close = 0.0f;
    uint32_t m_diagnostics_flags = 0;
    int m_diagnostic_render_mode = 0;
    int m_diagnostics_shading_mode = 0;
    float m_diagnostic_scalar = 0.0f;
    bool m_diagnostic_flag = false;
    bool m_samples_from_configuration = false;
};

} // namespace OPTIONS
} // namespace QV

#endif
