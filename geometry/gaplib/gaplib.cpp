#include "geometry/gaplib/gaplib.h"

namespace QV {
namespace GAPLIB {

namespace {
SYSTEM::Module_registration<Gaplib_module> s_registration(SYSTEM::M_GAPL, "GAPLIB", "GAPL");
}

SYSTEM::Module_registration_entry* Gaplib_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

unsigned Gaplib_module::get_face_split_level(unsigned count, unsigned level)
{
    if (level > 15)
        level = 15;
    const unsigned faces_at_level = (1u << level) << level;
    if (faces_at_level <= count)
        return 0;
    unsigned bits = 0;
    for (unsigned c = count; c; c >>= 1)
        ++bits;
    return level - bits / 2;
}

} // namespace GAPLIB
} // namespace QV
