// Module "GAPLIB": the approximation library that contexts, criteria and views belong to, and
// two small services of the tessellators.
#ifndef GEOMETRY_GAPLIB_GAPLIB_H
#define GEOMETRY_GAPLIB_GAPLIB_H

#include "base/system/module.h"

namespace QV {
namespace GAPLIB {

class Gaplib_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}

    // Further 4-to-1 splits left for each of count faces when the whole is to reach split
    // level `level` (at most 15).
    static unsigned get_face_split_level(unsigned count, unsigned level);
};

} // namespace GAPLIB
} // namespace QV

#endif
