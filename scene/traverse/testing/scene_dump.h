// What a renderer reads of a traversed scene, in one comparable text: the leaves keyed by their
// path of element tags, the moving groups, the select choices and records, and the camera leaf.
// Left out is what only says how the scene was made (tree node numbers, versions, page tags,
// the tags of the approximation module's jobs) and the scene's box, which an update widens but
// never shrinks. Two scenes of one scene graph, one patched and one traversed anew, give the
// same text.
//
// Element tags are written as numbers unless a namer is given. Two imports of one scene file
// make the same elements under new tags, so they compare by what the namer calls each tag (the
// element's name within its assembly, say); the leaves are then sorted by their named paths.
#pragma once

#include "db/core/transaction.h"
#include "db/core/types.h"

#include <functional>
#include <string>

namespace QV {
namespace TRAVERSE {
namespace TESTING {

typedef std::function<std::string(DB::Tag)> Tag_namer;

std::string canonical_dump(DB::Tag scene, DB::Transaction* transaction,
                           const Tag_namer& namer = Tag_namer());
// Only where the scene's leaves are: one sorted line of kind and path per leaf.
std::string leaf_paths(DB::Tag scene, DB::Transaction* transaction, const Tag_namer& namer = Tag_namer());

} // namespace TESTING
} // namespace TRAVERSE
} // namespace QV
