// The modules every scene road starts by their registered names: the import/export module and
// the text reader, the two ray tracers, the approximation module and the triangle/quad regions.
// Each registration comes with its implementation, which the road never calls by name, so one
// reference each keeps it linked into the program.
#pragma once

#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"

namespace ROAD {

// True once the references are taken (always; the call is what keeps them).
inline bool road_modules_linked()
{
    static const void* volatile modules[] = {
        reinterpret_cast<const void*>(&QV::SWRC::Swrc_module::get_registration_name),
        reinterpret_cast<const void*>(&QV::RTRT::Rtrt_module::get_registration_name),
        reinterpret_cast<const void*>(&QV::GAP::Gap_module::get_instance),
        reinterpret_cast<const void*>(&QV::TRIQREG::Triqreg_module::get_instance),
        reinterpret_cast<const void*>(&QV::IMPEXP::Impexp_module::get_instance),
        reinterpret_cast<const void*>(&QV::IMPQV::Impqv_module_impl::get_instance),
    };
    for (const void* module : modules)
        if (!module)
            return false;
    return true;
}

} // namespace ROAD
