// The real-time ray tracer's one flat world-space triangle set per traversed scene: the kd-tree
// job '*RtB' walks every object leaf, takes the triangles of every static region of it, moves
// them to world space and builds the kd-tree; its result, the tree element '=RtB', keeps per
// triangle the corner normals and texture coordinates, the material number and the owning
// leaf.
//
// The tree does not travel: its stored form is empty, and an element read from a stream (or a
// copy) holds no tree and says so (is_built), so that a host that gets one builds its own.
#ifndef RAYTRACE_RTRT_RTRT_TREE_H
#define RAYTRACE_RTRT_RTRT_TREE_H

#include "base/cont/rle_array.h"
#include "db/core/types.h"
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "scene/element/scene.h"
#include "sched/jobs/job.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace RTRT {

typedef CONT::Rle_array<std::uint32_t> Rle_u32;

class Bsp_tree_rtrt
    : public SCENE::Scene_element<Bsp_tree_rtrt, SCENE::make_class_id('=', 'R', 't', 'B')> {
public:
    Bsp_tree_rtrt();
    // A copy holds no tree of its own and never shares the original's.
    Bsp_tree_rtrt(const Bsp_tree_rtrt& other);
    Bsp_tree_rtrt& operator=(const Bsp_tree_rtrt&) = delete;
    ~Bsp_tree_rtrt() override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    std::string get_class_name() const override { return "Bsp_tree_rtrt"; }
    size_t get_size() const override;

    RTI::Boundary* get_boundary() { return m_boundary.get(); }
    const RTI::Boundary* get_boundary() const { return m_boundary.get(); }
    // Made by the job on this host; false for an element read from a stream or copied.
    bool is_built() const { return m_built; }

    // Appends n triangles of one leaf; false (nothing appended) past the kernel's id bits.
    bool append(const RTI::Triangle* corners, std::uint32_t n, std::uint64_t leaf_word);
    // Builds the tree; false when it does not fit the kernel's index bits.
    bool build();

    std::vector<RTI::Vector> vertex_normals;
    std::vector<RTI::V2D> vertex_uvs;
    std::vector<std::int32_t> triangle_materials;
    Rle_u32 assembly_ids;
    Rle_u32 leaf_ids;
    // Triangles the job left out: corners naming no position, ids past the kernel's bits.
    std::uint64_t skipped_triangles = 0;

private:
    std::unique_ptr<RTI::Boundary> m_boundary;
    bool m_built = true;
};

class Bsp_job_rtrt
    : public SCHED::Job_template<Bsp_job_rtrt, SCENE::make_class_id('*', 'R', 't', 'B')> {
public:
    Bsp_job_rtrt() = default;
    explicit Bsp_job_rtrt(DB::Tag scene) : m_scene(scene) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override { return sizeof(*this); }
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_scene() const { return m_scene; }

private:
    DB::Tag m_scene;
};

// What execute does, into a given element (which must be empty).
void build_tree(DB::Transaction* transaction, DB::Tag scene, Bsp_tree_rtrt* tree);

} // namespace RTRT
} // namespace QV

#endif
