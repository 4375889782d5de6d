// Dynamic regions: pieces of one object leaf that a renderer tessellates on demand at the
// level it needs, and the list element that owns them. Each region class of a tessellator
// registers its class id here and with the deserialisation manager; a list read back accepts
// only registered region classes.
#ifndef GEOMETRY_GAP_GAP_DYNAMIC_REGION_H
#define GEOMETRY_GAP_GAP_DYNAMIC_REGION_H

#include "geometry/gap/gap_static_region.h"
#include "scene/element/camera.h"

#include <memory>
#include <vector>

namespace QV {
namespace GAP {

class Dynamic_region : public SERIAL::Serializable {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'G', 'D', 'r');
    // Bytes of the base part in the stream.
    static const uint32_t STORED_SIZE = 7;

    Dynamic_region(DB::Tag object, bool has_motion, bool linear_motion, bool undisplaced_only)
        : object_tag(object), has_motion(has_motion), linear_motion(linear_motion),
          undisplaced_only(undisplaced_only)
    {
    }
    ~Dynamic_region() override {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    // A copy of the region's own class, so that copied lists own their regions.
    virtual Dynamic_region* clone() const = 0;

    virtual Region_data* get_tmp_data(const DB::Access<SCENE::Object>&) const { return nullptr; }
    // The region's top kit; the caller owns it.
    virtual Region_kit* split(const DB::Access<SCENE::Object>& object,
                              const Region_data* data) const = 0;
    // The rasterizer's tessellation: the level from the projected size of the region's box.
    virtual SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                          const Region_data* data, const Matrix4x4d& obj2cam,
                                          const DB::Access<CAMERA::Camera>& camera,
                                          float pixel_length) const;
    virtual void get_bbox(const DB::Access<SCENE::Object>& object, const Region_data* data,
                          const Matrix4x4d* transform, Bbox3f* bbox,
                          Bbox3f* motion_bbox) const = 0;
    virtual void get_bbox(const DB::Access<SCENE::Object>& object, const Region_data* data,
                          const float& size, const Matrix4x4d* transform,
                          Bbox3f* bbox) const = 0;
    virtual SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                          const Region_data* data, uint32_t level) const = 0;

    DB::Tag object_tag;
    bool has_motion;
    bool linear_motion;
    bool undisplaced_only;
};

// The level the default rasterizer tessellation picks for a camera-space box: 1 + floor(log4
// of its projected diagonal squared over the squared pixel length), 0 when too small, nearer
// than the near plane or outside the view.
uint32_t rasterizer_level(const Bbox3f& camera_box, const CAMERA::Camera& camera,
                          float pixel_length);

class Dynamic_region_list
    : public DB::Element<Dynamic_region_list, SCENE::make_class_id('_', 'G', 'D', 'l')> {
public:
    Dynamic_region_list() {}
    // Copies own clones of the regions.
    Dynamic_region_list(const Dynamic_region_list& other);
    Dynamic_region_list& operator=(const Dynamic_region_list&) = delete;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override
    {
        return sizeof(*this) + m_regions.size() * sizeof(Dynamic_region*);
    }

    void append(Dynamic_region* region) { m_regions.emplace_back(region); }
    uint32_t size() const { return static_cast<uint32_t>(m_regions.size()); }
    const Dynamic_region* operator[](uint32_t i) const { return m_regions[i].get(); }

    // The region classes a list may hold when read back.
    static void register_region_class(uint32_t class_id);
    static bool is_region_class(uint32_t class_id);

private:
    std::vector<std::unique_ptr<Dynamic_region>> m_regions;
};

} // namespace GAP
} // namespace QV

#endif
