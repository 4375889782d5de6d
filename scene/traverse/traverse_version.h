// Versions of the kinds of change of a traversed scene. A consumer keeps the version it last
// built for and rebuilds when the current one differs; versions are compared for equality only.
#ifndef SCENE_TRAVERSE_TRAVERSE_VERSION_H
#define SCENE_TRAVERSE_TRAVERSE_VERSION_H

#include "base/serial/serial.h"

#include <cstdint>

namespace QV {
namespace TRAVERSE {

// The kinds of change, each with a counter of its own in the traversal module.
enum Version_kind {
    VERSION_TOPOLOGY,
    VERSION_OBJECT_TOPOLOGY,
    VERSION_ASSEMBLY_TRANSFORM,
    VERSION_OBJECT_TRANSFORM,
    VERSION_STATIC_OBJECT_TRANSFORM,
    VERSION_LIGHT_TRANSFORM,
    VERSION_LIGHT_SHADER,
    VERSION_SHADER,
    VERSION_OBJECT_DISABLE,
    VERSION_OBJECT_VISIBLE,
    VERSION_OBJECT_SHADOW_FLAG,
    VERSION_GROUP_OBJECT_TRANSFORM,
    VERSION_LEAF_FUNC,
    VERSION_KIND_COUNT
};

// The host that made a change (1 without a cluster) and the value its counter gave. A new
// version holds all ones in both fields, unequal to any version drawn.
struct Scene_version {
    static const std::uint32_t NONE = 0xFFFFFFFFu;

    std::uint32_t m_host = NONE;
    std::uint32_t m_counter = NONE;

    Scene_version() = default;
    Scene_version(std::uint32_t host, std::uint32_t counter) : m_host(host), m_counter(counter) {}

    // The host in the upper half: the one word consumers compare.
    std::uint64_t fold() const { return (std::uint64_t(m_host) << 32) | m_counter; }
    bool operator==(const Scene_version& other) const { return fold() == other.fold(); }
    bool operator!=(const Scene_version& other) const { return fold() != other.fold(); }

    void serialize(SERIAL::Serializer* serializer) const
    {
        serializer->write(SERIAL::u32(m_host));
        serializer->write(SERIAL::u32(m_counter));
    }
    void deserialize(SERIAL::Deserializer* deserializer)
    {
        deserializer->read(&m_host);
        deserializer->read(&m_counter);
    }

protected:
    void draw(Version_kind kind);
};

// The own host id: the cluster manager's, or 1 without one.
std::uint32_t own_host_id();

// The next timestamp of a full traversal, from the module while it runs.
std::uint64_t increment_timestamp();

template <Version_kind KIND>
struct Scene_version_of : Scene_version {
    using Scene_version::Scene_version;
    // Draws the next value of this kind's counter for this host.
    void set_next() { draw(KIND); }
};

typedef Scene_version_of<VERSION_TOPOLOGY> Scene_topology_version;
typedef Scene_version_of<VERSION_OBJECT_TOPOLOGY> Scene_object_topology_version;
typedef Scene_version_of<VERSION_ASSEMBLY_TRANSFORM> Scene_assembly_transform_version;
typedef Scene_version_of<VERSION_OBJECT_TRANSFORM> Scene_object_transform_version;
typedef Scene_version_of<VERSION_STATIC_OBJECT_TRANSFORM> Scene_static_object_transform_version;
typedef Scene_version_of<VERSION_LIGHT_TRANSFORM> Scene_light_transform_version;
typedef Scene_version_of<VERSION_LIGHT_SHADER> Scene_light_shader_version;
typedef Scene_version_of<VERSION_SHADER> Scene_shader_version;
typedef Scene_version_of<VERSION_OBJECT_DISABLE> Scene_object_disable_flag_version;
typedef Scene_version_of<VERSION_OBJECT_VISIBLE> Scene_object_visible_flag_version;
typedef Scene_version_of<VERSION_OBJECT_SHADOW_FLAG> Scene_object_shadow_flag_version;
typedef Scene_version_of<VERSION_GROUP_OBJECT_TRANSFORM> Group_object_transform_version;
typedef Scene_version_of<VERSION_LEAF_FUNC> Leaf_func_version;

} // namespace TRAVERSE
} // namespace QV

#endif
