// How the cache jobs reach a renderer. A map job holds a factory, a small serialisable object
// that names what to render and which kind of map is built; each worker asks it for a trace
// context, installs the map it fills, traces its samples and hands the context back. The
// shading the traces run looks the kind's value up in that map and inserts a point where the
// lookup fails: the jobs compute no light of their own.
//
//   IC_trace_context* context = factory->get_context(transaction);
//   context->set_ic_map(kind, &map);
//   context->set_raster_coords(raster, dx, dy);
//   context->trace(ray, sample);
//   factory->release_context(context);
#ifndef RAYTRACE_IRRADCACHE_IC_TRACE_CONTEXT_H
#define RAYTRACE_IRRADCACHE_IC_TRACE_CONTEXT_H

#include "base/serial/serial.h"
#include "opengl/samp/samp_halton.h"
#include "scene/render/rdiff.h"

#include <qv/math.h>

namespace QV {
namespace DB {
class Transaction;
}
namespace ICMAP {

class IC_map;

// The kinds of map, which are also the slots a trace context keeps maps in (none uses 0).
enum Map_kind : unsigned {
    MAP_AMBIENT_OCCLUSION = 1,
    MAP_FINAL_GATHER = 2,
    MAP_IMAGE_BASED_LIGHTING = 3,
    MAP_DIRECT_LIGHT = 4,
    MAP_GLOSSY = 5
};
const unsigned MAP_KIND_LAST = 5;

class IC_trace_context {
public:
    virtual ~IC_trace_context() = default;
    // The map that shading of the kind consults and inserts into; null takes it away.
    virtual void set_ic_map(unsigned map_kind, IC_map* map) = 0;
    // The raster position of the next camera ray and the raster steps of one pixel along x
    // and y.
    virtual void set_raster_coords(const qv::math::Vector<float, 2>& raster, const qv::math::Vector<float, 2>& dx,
                                   const qv::math::Vector<float, 2>& dy) = 0;
    // A camera ray; what it brings back is not used.
    virtual void trace(const RDIFF::Ray_diff& ray, const SAMP::Sample_context& sample) = 0;
    // A ray through every surface along it.
    virtual void trace_through(const RDIFF::Ray_diff& ray, const SAMP::Sample_context& sample) = 0;
};

class IC_context_factory : public SERIAL::Serializable {
public:
    ~IC_context_factory() override = default;
    virtual IC_context_factory* copy() const = 0;
    // A context ready for one thread; callable from several threads at once.
    virtual IC_trace_context* get_context(DB::Transaction* transaction) const = 0;
    virtual void release_context(IC_trace_context* context) const = 0;
    // The name of the map kind, for the log.
    virtual const char* get_name() const = 0;
};

} // namespace ICMAP
} // namespace QV

#endif
