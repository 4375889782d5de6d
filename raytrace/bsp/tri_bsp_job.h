// The triangle BSP as a database entry: the job '*TSP' that builds one tree of a master-BSP
// cell, the element '=TSP' that holds it, and the disk cache through which the job can keep
// the tree in a file between runs.
//
// Cache file: the ten bytes "BSP_v1.01\0", the element as one serialised object, then the
// 64-bit key of what it was built from (the arguments, the regions and the versions of their
// objects' geometry). A file whose key differs is not used. Files live only inside the
// configured cache directory: the scene's prefix is a relative stem there.
#ifndef RAYTRACE_BSP_TRI_BSP_JOB_H
#define RAYTRACE_BSP_TRI_BSP_JOB_H

#include "db/core/element.h"
#include "raytrace/bsp/triangle_bsp.h"
#include "sched/jobs/job.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace BSP {

inline constexpr unsigned int bsp_class_id(char a, char b, char c, char d)
{
    return (unsigned(static_cast<unsigned char>(a)) << 24) |
           (unsigned(static_cast<unsigned char>(b)) << 16) |
           (unsigned(static_cast<unsigned char>(c)) << 8) | unsigned(static_cast<unsigned char>(d));
}

class Triangle_bsp_element
    : public DB::Element<Triangle_bsp_element, bsp_class_id('=', 'T', 'S', 'P')> {
public:
    Triangle_bsp_element() : m_tree(std::make_unique<Triangle_bsp>()) {}
    Triangle_bsp_element(Bsp_geometry& scene, const Triangle_bsp::Arguments& arguments,
                         const std::vector<Region>& regions)
        : m_tree(std::make_unique<Triangle_bsp>(scene, arguments, regions))
    {
    }

    // A copy holds a tree of its own, read back from the source's stored form, so that a
    // database that copies elements never meets a null copy.
    Triangle_bsp_element(const Triangle_bsp_element& other);
    Triangle_bsp_element& operator=(const Triangle_bsp_element&) = delete;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    size_t get_size() const override { return sizeof(*this) + m_tree->get_mem_size(); }
    std::string get_class_name() const override { return "Triangle_bsp_element"; }

    const Triangle_bsp& get_tree() const { return *m_tree; }

private:
    std::unique_ptr<Triangle_bsp> m_tree;
};

// Opens what the build reads of a scene view. Installed by the ray-tracing scene access; a
// process without one builds empty trees.
typedef std::function<std::unique_ptr<Bsp_geometry>(DB::Transaction*, const RAL::Scene_params&)>
    Bsp_geometry_opener;
void set_bsp_geometry_opener(Bsp_geometry_opener opener);
// The installed opener's geometry, or one without objects; never null.
std::unique_ptr<Bsp_geometry> open_bsp_geometry(DB::Transaction* transaction,
                                                const RAL::Scene_params& params);

// The folder that holds every triangle-BSP cache file ("." unless configured).
void set_bsp_cache_directory(const std::string& directory);
std::string get_bsp_cache_directory();

// Reads cache files; the BSP module sets it at its start.
void set_bsp_deserialization_manager(SERIAL::Deserialization_manager* manager);

class Triangle_bsp_job
    : public SCHED::Job_template<Triangle_bsp_job, bsp_class_id('*', 'T', 'S', 'P')> {
public:
    Triangle_bsp_job();
    Triangle_bsp_job(const Triangle_bsp::Arguments& arguments, const std::vector<Region>& regions);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    size_t get_size() const override
    {
        return sizeof(*this) + m_regions.capacity() * sizeof(Region);
    }
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    // The cache file's path inside the cache directory; empty (with a warning) when the prefix
    // or name would leave it.
    std::string get_serialization_filename() const;
    bool disk_deser_possible() const;
    // The key a cache file must carry to be used for this job over this geometry.
    std::uint64_t cache_key(Bsp_geometry& scene) const;

    const Triangle_bsp::Arguments& get_arguments() const { return m_arguments; }
    const std::vector<Region>& get_regions() const { return m_regions; }

    // The steps of execute, for a geometry already open.
    std::unique_ptr<Triangle_bsp_element> run(Bsp_geometry& scene) const;

private:
    std::unique_ptr<Triangle_bsp_element> load(const std::string& path, std::uint64_t key) const;
    void save(const std::string& path, const Triangle_bsp_element& element,
              std::uint64_t key) const;

    Triangle_bsp::Arguments m_arguments;
    std::vector<Region> m_regions;
};

} // namespace BSP
} // namespace QV

#endif
