/*
 * Picks one of two shader exports by a configured type and passes the configured file name to the
 * editor's host, doing the whole job in initialize. The export's result travels back unchanged to
 * run_processor, and the text of a failed export goes both to the log and to the last error, ahead
 * of the line run_processor adds.
 */
#include "preview/shared/vsettings/vprocessor_export_shader.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VSETTINGS {

using VWXHELPER::Vwxhelper_log;

namespace {

// Index 0 is the exporter type and index 1 the file name; nullptr ends the list for
// is_keys_defined.
const char* const KEYS[] = {"veskinternal::vprocessor::export_shader::exporer_type",
                            "veskinternal::vprocessor::export_shader::output_filename", nullptr};

} // namespace

bool Vprocessor_export_shader::initialize()
{
    const std::string prefix = "Vprocessor_export_shader::initialize: ";
    if (!is_keys_defined(m_configuration, KEYS, prefix))
        return false;
    const std::string type = m_configuration.get<std::string>(KEYS[0], "");
    const std::string file = m_configuration.get<std::string>(KEYS[1], "");
    if (type == "catia")
        return export_catia(file);
    if (type == "dravix")
        return export_dravix(file);
    Vwxhelper_log::instance()->out(prefix + "no such exporter [" + type + "]");
    return false;
}

bool Vprocessor_export_shader::export_catia(const std::string& file)
{
    std::string error;
    // Without a host nothing is called, and the text set below takes the place of the host's
    // error.
    const bool ok = m_host ? m_host->export_catia_shader(file, error) : false;
    if (!m_host)
        error = "Error! export_catia_shader: the editor is not running.\n";
    Vwxhelper_log::instance()->out("# export catia shader [" + file + "]");
    if (!ok) {
        Vwxhelper_log::instance()->out("Error! Vprocessor_export_shader::export_catia_shader: " + error);
        append_last_error(error);
    }
    return ok;
}

bool Vprocessor_export_shader::export_dravix(const std::string& file)
{
    std::string error;
    const bool ok = m_host ? m_host->export_dravix_shader(file, error) : false;
    if (!m_host)
        error = "Error! export_dravix_shader: the editor is not running.\n";
    // Logged after the attempt, whether it worked or not.
    Vwxhelper_log::instance()->out("# export dravix shader [" + file + "]");
    if (!ok) {
        Vwxhelper_log::instance()->out("Error! Vprocessor_export_shader::export_dravix_shader: " +
                                       error);
        append_last_error(error);
    }
    return ok;
}

} // namespace VSETTINGS
} // namespace QV
