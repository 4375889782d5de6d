// What a renderer reads of a traversed scene, in one comparable text: the leaves keyed by their
// path of element tags, the moving groups, the select choices and records, and the camera leaf.
// Left out is what only says how the scene was made (tree node numbers, versions, page tags,
// the tags of the approximation module's jobs) and the scene's box, which an update widens but
// never shrinks. Two scenes of one scene graph, one patched and one traversed anew, give the
// same text.
#pragma once

#include "db/core/transaction.h"
#include "db/core/types.h"

#include <string>

namespace QV {
namespace TRAVERSE {
namespace TESTING {

std::string canonical_dump(DB::Tag scene, DB::Transaction* transaction);

} // namespace TESTING
} // namespace TRAVERSE
} // namespace QV
