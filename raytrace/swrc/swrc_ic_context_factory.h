// The trace contexts that build irradiance-cache maps with the software renderer. A factory
// names the render data ('rdsw') of a scene and a kind of map; the map job copies it into
// each pass and every worker asks it for a context, which is a fully set-up render context of
// the scene with the scene's lights. Shading during the build looks the map kind's value up
// in the map installed at the kind's slot and inserts what it computes where the map cannot
// answer. Contexts go back to the factory's pool, the most recently released first, and are
// destroyed with it, when their ray counts go to the log.
//
//   SWRC::IC_context_factory factory(render_data, ICMAP::MAP_FINAL_GATHER);
//   job.set(&factory, scene, ICMAP::MAP_FINAL_GATHER, ...);
#ifndef RAYTRACE_SWRC_SWRC_IC_CONTEXT_FACTORY_H
#define RAYTRACE_SWRC_SWRC_IC_CONTEXT_FACTORY_H

#include "raytrace/irradcache/ic_trace_context.h"
#include "db/core/types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace SWRC {

class IC_context_factory : public ICMAP::IC_context_factory {
public:
    static const SERIAL::u32 CLASS_ID = 0x69636366; // 'iccf'

    IC_context_factory(DB::Tag render_data = DB::Tag(), std::uint32_t map_type = ICMAP::MAP_FINAL_GATHER);
    ~IC_context_factory() override;
    IC_context_factory(const IC_context_factory&) = delete;
    IC_context_factory& operator=(const IC_context_factory&) = delete;

    static SERIAL::Serializable* factory() { return new IC_context_factory; }
    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Map types outside 1 to 5 are refused.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    // Same render data and map type, an empty pool.
    ICMAP::IC_context_factory* copy() const override;
    // An idle context, or a new one made in this transaction; null when the render data is
    // missing.
    ICMAP::IC_trace_context* get_context(DB::Transaction* transaction) const override;
    void release_context(ICMAP::IC_trace_context* context) const override;
    const char* get_name() const override;

    DB::Tag get_render_data() const { return m_render_data; }
    std::uint32_t get_map_type() const { return m_map_type; }

private:
    DB::Tag m_render_data;
    std::uint32_t m_map_type;
    mutable std::mutex m_lock;
    mutable std::deque<ICMAP::IC_trace_context*> m_pool;
};

// The name of a map type: "ao", "fg", "ibl", "dl", "glossy"; "" for others.
const char* map_type_name(std::uint32_t map_type);

void register_factory_class(SERIAL::Deserialization_manager* manager);

} // namespace SWRC
} // namespace QV

#endif
