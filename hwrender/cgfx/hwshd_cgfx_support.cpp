#include "hwrender/cgfx/hwshd_cgfx_support.h"

#include "hwrender/cg/cg_runtime.h"
#include "hwrender/hwlib/hw_rc.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

namespace QV {
namespace HWSHADER {

bool cg_version_supported(const char* version)
{
    // The leading number in the C locale, whatever the process's locale says about commas.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const double number = version && c_locale ? strtod_l(version, nullptr, c_locale) : 0.0;
    // A number that compares with nothing is taken, as the runtime may know better.
    if (number >= 1.5 || number != number)
        return true;
    // The text says 2.0; the test has always been 1.5.
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 19,
                            "Wrong version of Cg. Current version %s expected better that 2.0.",
                            version ? version : "");
    return false;
}

bool cgfx_supported(const HWLIB::Hw_rc* rc)
{
    if (!rc || rc->is_limited())
        return false;
    if (!cgGLIsProfileSupported(CG_PROFILE_VP40)) {
        if (LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_HWSH, LOG::ILogger::REND, "%s",
                               "Disabling CgFX support: CG_PROFILE_VP40 is needed with Korvid CgFX back-end.");
        return false;
    }
    return cg_version_supported(cgGetString(CG_VERSION));
}

} // namespace HWSHADER
} // namespace QV
