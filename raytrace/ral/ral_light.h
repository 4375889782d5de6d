// A renderer-neutral description of one light leaf of a traversed scene's top level: shape
// class, emission kind, frame, size, spread and visibility. A view owns a private access to
// the traversed scene, so it is heavy: step one view through the lights with reset (or the
// iterator) instead of building one per light.
#ifndef RAYTRACE_RAL_RAL_LIGHT_H
#define RAYTRACE_RAL_RAL_LIGHT_H

#include "raytrace/ral/ral_scene.h"

#include <memory>
#include <string>

namespace QV {
namespace RAL {

struct Light_params {
    DB::Transaction* transaction = nullptr;
    DB::Tag scene;
    std::uint64_t index = 0;

    Light_params(DB::Tag s, std::uint64_t i, DB::Transaction* t) : transaction(t), scene(s), index(i)
    {
    }
};

class Light {
public:
    enum Type : std::uint32_t {
        POINT = 0,
        RECTANGLE = 1,
        DISC = 2,
        SPHERE = 3,
        CYLINDER = 4,
        DIRECTIONAL = 5,
        OBJECT = 6,
        USER = 7
    };
    enum Emission : std::uint32_t { EMIT_POINT = 0, EMIT_AREA_POINT = 1, EMIT_SPOT = 2, EMIT_DIRECTIONAL = 3 };
    enum Flags : std::uint32_t { POSITIONAL = 1, DIRECTIONAL_FLAG = 2, VISIBLE = 4, DISABLED = 8 };

    // The light frame in light space.
    static const Vector3f LIGHT_DIR;
    static const Vector3f LIGHT_U;
    static const Vector3f LIGHT_V;

    explicit Light(const Light_params& params);
    Light(const Light& other);
    Light& operator=(const Light&) = delete;

    // Describes another light, of this or another scene or transaction. An index past the
    // scene's lights leaves the view as it was and returns false.
    bool reset(const Light_params& params);

    const TRAVERSE::Leaf_light* get_leaf_light() const;
    TRAVERSE::Leaf_id get_light_def() const
    {
        return TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(m_index));
    }

    std::uint32_t get_type() const { return m_type; }
    std::uint32_t get_emission() const { return m_emission; }
    std::uint32_t get_flags() const { return m_flags; }
    float get_spread() const { return m_spread; }
    float get_radius() const { return m_radius; }
    float get_size_x() const { return m_size_x; }
    float get_size_y() const { return m_size_y; }
    const Matrix4d& get_transform() const { return m_transform; }
    const std::string& get_name() const { return m_name; }
    std::uint64_t get_index() const { return m_index; }
    DB::Transaction* get_transaction() const { return m_access->get_transaction(); }

private:
    std::uint32_t m_type = POINT;
    std::uint32_t m_emission = EMIT_POINT;
    std::uint32_t m_flags = 0;
    float m_spread = 0.0f;
    float m_radius = 0.0f;
    float m_size_x = 0.0f;
    float m_size_y = 0.0f;
    Matrix4d m_transform = Matrix4d::identity();
    std::string m_name;
    std::unique_ptr<TRAVERSE::Access_scene_impl> m_access;
    std::uint64_t m_index = 0;
};

class Light_const_iterator {
public:
    Light_const_iterator(const Scene* scene, std::uint64_t index);
    const Light& operator*() const { return m_light; }
    const Light* operator->() const { return &m_light; }
    Light_const_iterator& operator++()
    {
        ++m_index;
        m_light.reset(Light_params(m_scene, m_index, m_transaction));
        return *this;
    }
    bool operator==(const Light_const_iterator& o) const
    {
        return m_scene == o.m_scene && m_transaction == o.m_transaction && m_index == o.m_index;
    }
    bool operator!=(const Light_const_iterator& o) const { return !(*this == o); }

private:
    DB::Tag m_scene;
    DB::Transaction* m_transaction;
    std::uint64_t m_index;
    Light m_light;
};

} // namespace RAL
} // namespace QV

#endif
