/*
 * Keeps one settings value per process; the getter returns a reference, so later writes show
 * through it.
 */
#include "geometry/gaplib/gaplib_settings.h"

namespace QV {
namespace GAPLIB {

namespace {
Approx_settings s_settings;
}

const Approx_settings& get_approx_settings() { return s_settings; }

void set_approx_settings(const Approx_settings& settings) { s_settings = settings; }

} // namespace GAPLIB
} // namespace QV
