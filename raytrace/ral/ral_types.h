// The small records by which the ray tracer names a scene view and an object inside it. The
// views themselves open a traversed scene inside a transaction; these records travel with
// build jobs to other hosts and into cache files, so they have stored forms of their own.
#ifndef RAYTRACE_RAL_RAL_TYPES_H
#define RAYTRACE_RAL_RAL_TYPES_H

#include "base/serial/serial.h"
#include "db/core/types.h"

#include <cstdint>

namespace QV {
namespace RAL {

// Which traversed scene a view shows and over which shutter interval.
struct Scene_params {
    DB::Tag scene;
    float shutter_open = 0.0f;
    float shutter_close = 0.0f;

    void serialize(SERIAL::Serializer* s) const
    {
        s->write(scene);
        s->write(shutter_open);
        s->write(shutter_close);
    }
    void deserialize(SERIAL::Deserializer* d)
    {
        d->read(&scene);
        d->read(&shutter_open);
        d->read(&shutter_close);
    }
    bool operator==(const Scene_params& o) const
    {
        return scene == o.scene && shutter_open == o.shutter_open &&
               shutter_close == o.shutter_close;
    }
};

// An object leaf, inside a sub-assembly or (sub-assembly index 0xFFFFFFFF) the top level.
struct Object_id {
    std::uint32_t subassembly_index = 0xFFFFFFFFu;
    std::uint32_t leaf_index = 0xFFFFFFFFu;

    void serialize(SERIAL::Serializer* s) const
    {
        s->write(subassembly_index);
        s->write(leaf_index);
    }
    void deserialize(SERIAL::Deserializer* d)
    {
        d->read(&subassembly_index);
        d->read(&leaf_index);
    }
    bool operator==(const Object_id& o) const
    {
        return subassembly_index == o.subassembly_index && leaf_index == o.leaf_index;
    }
    bool operator<(const Object_id& o) const
    {
        return subassembly_index != o.subassembly_index ? subassembly_index < o.subassembly_index
                                                        : leaf_index < o.leaf_index;
    }
};

} // namespace RAL
} // namespace QV

#endif
