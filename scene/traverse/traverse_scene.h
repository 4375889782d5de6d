// What readers of a traversed scene element ('_Scn') use to find their way in it: the access by
// tag with its leaf accessors (traverse_access.h) and the flag bits of the leaves' flag words.
//
// Function leaves are numbered from 1 within the scene or sub-assembly that holds them; index 0
// and all ones name no leaf. Lights live in the top-level scene only.
//
//   Access_scene scene(scene_tag, transaction);
//   Access_leaf_object object(scene);
//   for (Leaf_iterator<Access_leaf_object, 0> it(&object); !it.at_end(); ++it)
//       if (!(scene.get_object_flag(object.get_id()) & FLAG_DISABLE))
//           use(*object.get_record());
#ifndef SCENE_TRAVERSE_TRAVERSE_SCENE_H
#define SCENE_TRAVERSE_TRAVERSE_SCENE_H

#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstdint>

namespace QV {
namespace TRAVERSE {

// Bits of the leaf flag words, by the id of the scene attribute each stands for.
const std::uint32_t FLAG_DISABLE = 1u << 0;
const std::uint32_t FLAG_VISIBLE = 1u << 1;
const std::uint32_t FLAG_HULL = 1u << 24;

} // namespace TRAVERSE
} // namespace QV

#endif
