/*
 * Answers for a system without a Cg runtime: queries return fixed values, and the only state is
 * the installed error handler. The first handler receives RUNTIME_NOT_AVAILABLE, which
 * get_error_string turns into the not_available_text sentence. choose_preview_backend depends on
 * the virtual is_available, so a derived layer with a real runtime keeps "CgFX".
 */
#include "preview/shared/cg/cg_layer.h"

#include "base/log/log.h"

namespace QV {
namespace VESKGUI {

const char* Cg_layer::not_available_text()
{
    return "The Cg runtime is not available on this system: CgFX effects cannot be created";
}

int Cg_layer::get_latest_profile(Program_kind) const { return PROFILE_UNKNOWN; }

const char* Cg_layer::get_profile_string(int profile) const
{
    switch (profile) {
    case PROFILE_VP20: return "vp20";
    case PROFILE_FP20: return "fp20";
    case PROFILE_VP30: return "vp30";
    case PROFILE_FP30: return "fp30";
    case PROFILE_ARBVP1: return "arbvp1";
    case PROFILE_FP40: return "fp40";
    case PROFILE_ARBFP1: return "arbfp1";
    case PROFILE_VP40: return "vp40";
    case PROFILE_GLSLV: return "glslv";
    case PROFILE_GLSLF: return "glslf";
    case PROFILE_GLSLC: return "glslc";
    default: return nullptr;
    }
}

void Cg_layer::set_error_handler(Error_handler handler, void* data)
{
    m_handler = handler;
    m_data = data;
    // A null handler does not use up the single notice. Once given, m_told stays set, so even a
    // different handler installed later hears nothing.
    if (m_handler && !m_told) {
        m_told = true;
        m_handler(nullptr, RUNTIME_NOT_AVAILABLE, m_data);
    }
}

const char* Cg_layer::get_error_string(int error) const
{
    return error == NO_ERROR ? "CG_NO_ERROR" : not_available_text();
}

const char* Cg_layer::get_last_listing(void*) const { return nullptr; }

void* Cg_layer::create_effect(void*, const char*) { return nullptr; }

std::string choose_preview_backend(const std::string& requested, const Cg_layer& cg)
{
    // The match is exact: "Fixed" passes through even without a runtime.
    if (requested != "CgFX" || cg.is_available())
        return requested;
    // Without a logger the fallback still happens, only silently.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::REND, 8, "%s",
                              "preview: the shading back end \"CgFX\" needs the Cg "
                              "runtime, which this system does not have; using \"GLSL\".");
    return "GLSL";
}

} // namespace VESKGUI
} // namespace QV
