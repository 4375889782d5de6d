// The stream form of a box: its minimum, then its maximum.
#ifndef SCENE_ELEMENT_BBOX_IO_H
#define SCENE_ELEMENT_BBOX_IO_H

#include "base/serial/serial.h"
#include "scene/element/bbox.h"

namespace QV {
namespace SCENE {

inline void write_box(SERIAL::Serializer* serializer, const Bbox& box)
{
    serializer->write(box.min);
    serializer->write(box.max);
}

inline void read_box(SERIAL::Deserializer* deserializer, Bbox* box)
{
    deserializer->read(&box->min);
    deserializer->read(&box->max);
}

} // namespace SCENE
} // namespace QV

#endif
