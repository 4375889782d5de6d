// The render scene data ('RSCD') of a top-level assembly: the tag of its traversed scene and
// the tags of what the renderers attach to it, public data under a plain name and a
// renderer's private data under "<renderer>::<key>"; and the record a render context fills
// for each hit when picking.
//
//   Render_scene_data* data = new Render_scene_data(scene);
//   data->attach_private_renderer_data("HWRC", "data", hw_data);
//   transaction->store(data, nullptr);
#ifndef SCENE_RENDER_DATA_RENDER_SCENE_DATA_H
#define SCENE_RENDER_DATA_RENDER_SCENE_DATA_H

#include "db/core/element.h"
#include "db/core/types.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace RENDER {

const unsigned int RENDER_SCENE_DATA_CLASS_ID = 0x52534344u; // 'RSCD'

class Render_scene_data : public DB::Element<Render_scene_data, RENDER_SCENE_DATA_CLASS_ID> {
public:
    explicit Render_scene_data(DB::Tag scene = DB::Tag()) : m_scene(scene) {}

    DB::Tag get_scene() const { return m_scene; }
    // Inserts or overwrites.
    void attach_data(const std::string& name, DB::Tag tag) { m_data[name] = tag; }
    // 0 when nothing is attached under the name.
    DB::Tag get_data(const std::string& name) const;
    void attach_private_renderer_data(const std::string& renderer, const std::string& key,
                                      DB::Tag tag)
    {
        attach_data(private_key(renderer, key), tag);
    }
    DB::Tag get_private_renderer_data(const std::string& renderer, const std::string& key) const
    {
        return get_data(private_key(renderer, key));
    }
    const std::map<std::string, DB::Tag>& get_all_data() const { return m_data; }

    // The attached tags; the scene is not one of them, since the assembly holds it.
    void get_references(std::set<DB::Tag>* result) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A key read twice keeps the later tag. A stream that fails leaves the entries read
    // before the failure.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Render_scene_data"; }

    static std::string private_key(const std::string& renderer, const std::string& key)
    {
        return renderer + "::" + key;
    }

private:
    DB::Tag m_scene;
    std::map<std::string, DB::Tag> m_data;
};

void register_render_scene_data(SERIAL::Deserialization_manager* manager);

// One hit of a pick; the render context that fills it gives the fields their meaning.
struct Pick_result {
    Pick_result() { reset(); }
    // Empties the name and the path, keeping the path's storage.
    void reset();

    void* m_hit = nullptr;
    std::int64_t m_id = 0;
    double m_value = 0.0;
    // The world position of the hit.
    double m_position[3] = {0.0, 0.0, 0.0};
    std::string m_name;
    std::vector<DB::Tag> m_path;
    std::uint32_t m_flags = 0;
};

} // namespace RENDER
} // namespace QV

#endif
