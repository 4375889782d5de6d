/*
 * Registers the factories that recreate generic vectors and sets by class id; an id already taken
 * keeps its class, so repeating the call changes nothing.
 */
#include "db/pager/pager.h"

namespace QV {
namespace PAGER {

void register_internal_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager->is_registered(VECTOR_CLASS_ID))
        manager->register_class(VECTOR_CLASS_ID, &Generic_vector::factory);
    if (!manager->is_registered(SET_CLASS_ID))
        manager->register_class(SET_CLASS_ID, &Generic_set::factory);
}

} // namespace PAGER
} // namespace QV
