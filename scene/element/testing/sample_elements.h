// Sample scene elements with every field set, one per class the scene module registers, and
// a walk over an element through the accessors renderers use.
//
//   for (auto& sample : QV::SCENE::TESTING::make_samples())
//       QV::SCENE::TESTING::read_like_a_renderer(*sample);
#ifndef SCENE_ELEMENT_TESTING_SAMPLE_ELEMENTS_H
#define SCENE_ELEMENT_TESTING_SAMPLE_ELEMENTS_H

#include "scene/element/scene.h"

#include <memory>
#include <vector>

namespace QV {
namespace SCENE {
namespace TESTING {

// One filled element of every class id that the scene module registers, in that order.
std::vector<std::unique_ptr<Scene_element_base>> make_samples();

// Reads every field a renderer reads (with loops over members, groups and attribute
// values), the references, a bundle, a copy and the class name; returns a checksum so that
// nothing is optimised away.
uint64_t read_like_a_renderer(const DB::Element_base& element);

} // namespace TESTING
} // namespace SCENE
} // namespace QV

#endif
