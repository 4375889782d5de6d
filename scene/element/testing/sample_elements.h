// Sample scene elements with every field set, one per class the scene module registers, and
// a walk over an element through the accessors renderers use.
//
//   for (auto& sample : QV::SCENE::TESTING::make_samples())
//       QV::SCENE::TESTING::read_like_a_renderer(*sample);
#ifndef SCENE_ELEMENT_TESTING_SAMPLE_ELEMENTS_H
#define SCENE_ELEMENT_TESTING_SAMPLE_ELEMENTS_H

#include "base/serial/serial.h"
#include "scene/element/scene.h"

#include <memory>
#include <vector>

namespace QV {
namespace SCENE {
namespace TESTING {

// The class ids modules "NSCE" and "SCEN" register, in that order.
std::vector<unsigned int> registered_class_ids();
// Registers them, and the attribute classes, with manager.
void register_all(SERIAL::Deserialization_manager* manager);

// One filled object of every class id of registered_class_ids(), in that order.
std::vector<std::unique_ptr<SERIAL::Serializable>> make_samples();

// Reads every field a renderer reads (with loops over members, groups, primitives and
// attribute values, geometry only once its checks pass), the references, a bundle, a copy
// and the class name; returns a checksum so that nothing is optimised away.
uint64_t read_like_a_renderer(const SERIAL::Serializable& object);

} // namespace TESTING
} // namespace SCENE
} // namespace QV

#endif
