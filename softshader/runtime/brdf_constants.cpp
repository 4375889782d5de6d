// The constants of the BSDF base, set when the runtime library is loaded.
#include <qv/korvid_runtime.h>

namespace QV {
namespace SOFTSHAD {

const Vector3 Brdf::VEC_TAN = Vector3(1.0f, 0.0f, 0.0f);
const Vector3 Brdf::VEC_BITAN = Vector3(0.0f, 0.0f, 1.0f);
const Vector3 Brdf::VEC_UP = Vector3(0.0f, 1.0f, 0.0f);
const float Brdf::DIRAC_DELTA = -1.0f;

} // namespace SOFTSHAD
} // namespace QV
