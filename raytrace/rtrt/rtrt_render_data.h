// What the render module holds for one scene and the real-time ray tracer: the render context,
// which renders frames and answers picks, and its persistent state in the database, the render
// data '=RDR' under the render scene data's private key "RTRT"/"data". The render data names
// the tree job and the versions of the traversed scene the tree was built for; every render
// and pick first compares them and has the tree rebuilt when the geometry changed.
#ifndef RAYTRACE_RTRT_RTRT_RENDER_DATA_H
#define RAYTRACE_RTRT_RTRT_RENDER_DATA_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "scene/element/scene.h"
#include "scene/render/render_interfaces.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace TRAVERSE {
class Scene;
}
namespace RTRT {

class Render_data_rtrt
    : public DB::Element<Render_data_rtrt, SCENE::make_class_id('=', 'R', 'D', 'R')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override { return sizeof(*this); }
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Render_data_rtrt"; }

    // Copies the three stamps that decide a rebuild.
    void set_versions(const TRAVERSE::Scene& scene);
    bool same_versions(const TRAVERSE::Scene& scene) const;

    DB::Tag spare_tag;
    DB::Tag bsp_job;
    std::uint32_t topology_version[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t assembly_version[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t object_version[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
};

// One surface a pick met: where, and which object.
struct Rtrt_pick {
    double position[3] = {0, 0, 0};
    float distance = 0;
    std::vector<DB::Tag> path;
    std::string name;
};

class Render_context_rtrt : public RENDER::IRender_context {
public:
    Render_context_rtrt(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data);

    int render(DB::Transaction* transaction, RENDER::IRender_target* target,
               RENDER::IProgress_callback* progress) override;
    using RENDER::IRender_context::render;
    // The nearest surface inside the raster rectangle from..to; 1 when one was found.
    int pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
             const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result) override;
    // Every surface hit through every raster point of the rectangle of `size` centred on
    // `position`, pixel by pixel and nearest first along each ray; true.
    bool pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
              const qv::math::Vector<float, 2>& size, std::vector<Rtrt_pick>* results);
    void cancel_render(int) override {}

    DB::Typed_tag<RENDER::Render_scene_data> get_data() const { return m_data; }

private:
    DB::Typed_tag<RENDER::Render_scene_data> m_data;
};

// Has the tree rebuilt when the scene's topology, assembly or object version moved, and reads
// it once so that it exists on return. The render data's tag, 0 without one.
DB::Tag update_render_data(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data);

// Passes through the surfaces along one ray are bounded, so a ray caught between coincident
// faces still ends.
const unsigned MAX_PASSES = 1024;

} // namespace RTRT
} // namespace QV

#endif
