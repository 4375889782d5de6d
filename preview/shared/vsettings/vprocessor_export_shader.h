// The processor that exports the graph view's selected node as an effect file for CATIA
// (CgFX) or Dravix (HLSL). The exports themselves belong to the editor, which hands its
// Export_shader_host to the processor when it creates one.
#ifndef PREVIEW_SHARED_VSETTINGS_VPROCESSOR_EXPORT_SHADER_H
#define PREVIEW_SHARED_VSETTINGS_VPROCESSOR_EXPORT_SHADER_H

#include "preview/shared/vsettings/vprocessor_base.h"

#include <string>

namespace QV {
namespace VSETTINGS {

// What the export processor needs of the editor: the two exports of the selected node, each
// false with an error text beginning "Error! export_catia_shader: " or
// "Error! export_dravix_shader: ".
class Export_shader_host
{
public:
    virtual ~Export_shader_host() {}
    virtual bool export_catia_shader(const std::string& file, std::string& error) = 0;
    virtual bool export_dravix_shader(const std::string& file, std::string& error) = 0;
};

class Vprocessor_export_shader : public Vprocessor_base
{
public:
    // Without a host (no editor running) both exports fail.
    Vprocessor_export_shader(const CONT::Dictionary& configuration, Export_shader_host* host)
        : m_configuration(configuration), m_host(host)
    {
    }
    std::string get_classname() const override { return "Vprocessor_export_shader"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

    bool export_catia(const std::string& file);
    bool export_dravix(const std::string& file);

private:
    CONT::Dictionary m_configuration;
    Export_shader_host* m_host;
};

} // namespace VSETTINGS
} // namespace QV

#endif
