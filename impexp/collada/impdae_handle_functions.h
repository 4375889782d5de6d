// The handler and the finalizer of every element the importer reads, as a table.
#ifndef IMPEXP_COLLADA_IMPDAE_HANDLE_FUNCTIONS_H
#define IMPEXP_COLLADA_IMPDAE_HANDLE_FUNCTIONS_H

#include "impexp/collada/impdae_parser.h"

#include <vector>

namespace QV {
namespace COLLADA {

struct Handler_entry {
    const char* name;
    Element_handler handler;
    Element_finalizer finalizer;
};

const std::vector<Handler_entry>& handler_entries();

} // namespace COLLADA
} // namespace QV

#endif
