// The precomputed lighting maps of one rendered scene, kept in its software render data: per
// map the tag of the current map (a map job, whose result the first reader computes, or an
// empty map element), the options it was made with and whether it still answers for them.
// Each render call's update compares the traversed render options with the remembered ones
// and keeps a map, stores a new map job, or stores an empty map; it never waits for a job.
//
//   maps.update(transaction, scene, render_data_tag, true, true);
//   DB::Tag fg = maps.get_fg_map(); // '*FGM' job or '=FGM' element, 0 when none
#ifndef RAYTRACE_SWRC_SWRC_MAP_MANAGER_H
#define RAYTRACE_SWRC_SWRC_MAP_MANAGER_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "raytrace/ibl/ibl_map.h"
#include "raytrace/irradcache/ic_particle.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace QV {
namespace SERIAL {
class Serializer;
class Deserializer;
class Deserialization_manager;
} // namespace SERIAL
namespace ICMAP {
class IC_context_factory;
class IC_map;
}
namespace PHOTONMAP {
class Photon_map_lookup;
}
namespace SWRCLIB {
class Irradiance_map;
}
namespace SWRC {

struct Photon_map_options {
    std::int32_t mode = 0;
    std::int32_t count = 100;
    float radius2 = 1e36f;
};

// The irradiance-cache options of one map, in the cache's own record: type is the mode,
// build_int the samples, build_float_a the radius, build_float_b and build_float_c the
// falloff start and stop, neighbours the shading samples.
ICMAP::IC_options default_ic_options();

struct FG_options {
    ICMAP::IC_options ic = default_ic_options();
    float file_gamma = 1.0f;
    bool resample = false;
};

// The interpolation of the image-based-lighting irradiance map, and the partition map's own.
struct IBL_options {
    ICMAP::IC_options interpolation = default_ic_options();
    IBL::IBL_options ibl;
};

struct Glossy_options {
    ICMAP::IC_options ic = default_ic_options();
    std::int32_t depth = 0;
    bool mis = true;
};

class Map_manager {
public:
    enum Map {
        GLOBAL_PHOTON,
        CAUSTIC_PHOTON,
        AO,
        DL,
        FG,
        IBL,
        IBL_PART,
        GLOSSY,
        MAP_COUNT
    };

    struct Options {
        Photon_map_options global_photon;
        Photon_map_options caustic_photon;
        ICMAP::IC_options ao = default_ic_options();
        FG_options fg;
        ICMAP::IC_options dl = default_ic_options();
        IBL_options ibl;
        Glossy_options glossy;
    };

    Map_manager();
    Map_manager(const Map_manager& other);
    Map_manager& operator=(const Map_manager& other);
    ~Map_manager();

    DB::Tag get_global_photon_map() const { return get(GLOBAL_PHOTON); }
    DB::Tag get_caustic_photon_map() const { return get(CAUSTIC_PHOTON); }
    DB::Tag get_ao_map() const { return get(AO); }
    DB::Tag get_dl_map() const { return get(DL); }
    DB::Tag get_fg_map() const { return get(FG); }
    DB::Tag get_ibl_map() const { return get(IBL); }
    DB::Tag get_ibl_part_map() const { return get(IBL_PART); }
    DB::Tag get_glossy_map() const { return get(GLOSSY); }
    DB::Tag get(Map map) const;
    bool is_valid(Map map) const;
    const Options& get_options() const { return m_options; }

    // Brings every map up to date with the traversed scene's options. render_data is the tag
    // the owning render data is stored under: the map jobs reach the scene through it.
    void update(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, bool ibl_map, bool ao_map);

    void get_references(std::set<DB::Tag>* result) const;
    void serialize(SERIAL::Serializer* serializer) const;
    // A stream that ends early leaves the manager as constructed.
    void deserialize(SERIAL::Deserializer* deserializer);

private:
    struct Impl;
    void update_ibl_partition(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data);
    void update_photon(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, Map map);
    void update_ic(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, Map map);

    std::unique_ptr<Impl> m_impl;
    Options m_options;
};

// A lookup on the photon map under the tag with the options' photons per estimate; null while
// the options are off or the map holds no photons. The first read of a map job's tag builds
// the map.
std::unique_ptr<PHOTONMAP::Photon_map_lookup> open_photon_lookup(DB::Tag tag, DB::Transaction* transaction,
                                                                 const Photon_map_options& options);

// A built irradiance-cache map as one thread reads it: the element stays pinned, and slot()
// looks the map up (or inserts, while it is being built).
class Built_ic_map {
public:
    struct Impl;
    explicit Built_ic_map(std::unique_ptr<Impl> impl);
    ~Built_ic_map();
    Built_ic_map(const Built_ic_map&) = delete;
    Built_ic_map& operator=(const Built_ic_map&) = delete;

    SWRCLIB::Irradiance_map* slot() const;
    ICMAP::IC_map* map() const;
    std::size_t record_count() const;

private:
    std::unique_ptr<Impl> m_impl;
};

// The map under the tag with `dimension` values per record, read with the accuracy (the
// map's smoothing) over up to `neighbours` records per lookup; null for tag 0 or an element
// that holds no such map. The first read of a map job's tag builds the map.
std::unique_ptr<Built_ic_map> open_ic_map(DB::Tag tag, DB::Transaction* transaction, float accuracy,
                                          std::uint32_t dimension = 3, std::uint32_t neighbours = 16);

// The map of a render data by the render module's type names: "photon", "caustic", "ao",
// "dl", "fg", "ibl", "glossy", "ibl_part"; 0 for other names or without a map.
DB::Tag locate_map(DB::Transaction* transaction, DB::Tag render_data, const std::string& map_type);

} // namespace SWRC
} // namespace QV

#endif
