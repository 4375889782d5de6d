// Cameras: projection, lens data, clipping, resolution and window, frame, and four shader
// groups. A site may fix the resolution through the configuration key "resolution"; such a
// camera refuses later changes of resolution and offset.
#ifndef SCENE_ELEMENT_CAMERA_H
#define SCENE_ELEMENT_CAMERA_H

#include "scene/element/group.h"

namespace QV {
namespace CAMERA {

// Holds the settings of one view as plain members that start from in-class defaults and are read
// through inline getters. The inline setters store their argument unchanged, with no range check
// and no adjustment of related members. The setters for resolution and offset are defined out of
// line, because they consult m_resolution_fixed before storing. Shader groups have no setters:
// callers change them in place through the edit_ methods.
class Camera : public SCENE::Scene_element<Camera, SCENE::make_class_id('_', 'C', 'a', 'm')> {
public:
    // A member this constructor does not initialise itself takes the default given at its
    // declaration below.
    Camera();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Fields have to be read in the order serialize writes them, so a change to one method needs
    // the matching change in the other.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    bool get_orthographic() const { return m_orthographic; }
    float get_focal() const { return m_focal; }
    float get_aperture() const { return m_aperture; }
    float get_aspect() const { return m_aspect; }
    float get_clip_min() const { return m_clip_min; }
    float get_clip_max() const { return m_clip_max; }
    float get_offset_x() const { return m_offset_x; }
    float get_offset_y() const { return m_offset_y; }
    float get_dof_focus() const { return m_dof_focus; }
    float get_dof_radius() const { return m_dof_radius; }
    int get_resolution_x() const { return m_resolution_x; }
    int get_resolution_y() const { return m_resolution_y; }
    int get_window_xl() const { return m_window_xl; }
    int get_window_yl() const { return m_window_yl; }
    int get_window_xh() const { return m_window_xh; }
    int get_window_yh() const { return m_window_yh; }
    int get_frame() const { return m_frame; }
    float get_frame_time() const { return m_frame_time; }
    // Ask this before changing resolution or offset: those setters return void, so a caller gets
    // no result that tells it of a refusal.
    bool is_resolution_fixed() const { return m_resolution_fixed; }
    // The group getters hand out references to members, valid no longer than the camera itself.
    const GROUP::Group& get_lens() const { return m_lens; }
    const GROUP::Group& get_volume() const { return m_volume; }
    const GROUP::Group& get_environment() const { return m_environment; }
    const GROUP::Group& get_output() const { return m_output; }
    // Changes made through these references land directly in the camera; no setter runs and
    // nothing here notices them.
    GROUP::Group& edit_lens() { return m_lens; }
    GROUP::Group& edit_volume() { return m_volume; }
    GROUP::Group& edit_environment() { return m_environment; }
    GROUP::Group& edit_output() { return m_output; }

    void set_orthographic(bool value) { m_orthographic = value; }
    void set_focal(float value) { m_focal = value; }
    void set_aperture(float value) { m_aperture = value; }
    // Leaves the resolution untouched; a caller that wants the two to agree has to set both.
    void set_aspect(float value) { m_aspect = value; }
    void set_clip_min(float value) { m_clip_min = value; }
    void set_clip_max(float value) { m_clip_max = value; }
    void set_dof_focus(float value) { m_dof_focus = value; }
    void set_dof_radius(float value) { m_dof_radius = value; }
    // Each window edge is stored by itself, without comparing it with the opposite edge or with
    // the resolution.
    void set_window_xl(int value) { m_window_xl = value; }
    void set_window_yl(int value) { m_window_yl = value; }
    void set_window_xh(int value) { m_window_xh = value; }
    void set_window_yh(int value) { m_window_yh = value; }
    void set_frame(int value) { m_frame = value; }
    void set_frame_time(float value) { m_frame_time = value; }
    // Refused (with an info message) while the resolution is fixed; values below 1 store 1.
    void set_resolution_x(int value);
    void set_resolution_y(int value);
    // Refused (with an info message) while the resolution is fixed.
    void set_offset_x(float value);
    void set_offset_y(float value);

private:
    bool m_orthographic = false;
    float m_focal = 1.0f;
    float m_aperture = 1.0f;
    float m_aspect = 1.0f;
    float m_dof_focus = -1.0f;
    float m_dof_radius = 0.0f;
    float m_clip_min = 0.001f;
    float m_clip_max = 1000000.0f;
    float m_offset_x = 0.0f;
    float m_offset_y = 0.0f;
    // The default grid of 768 by 576 pixels is 4:3, while m_aspect starts at 1.0; neither default
    // is derived from the other.
    int m_resolution_x = 768;
    int m_resolution_y = 576;
    // The default window reaches far beyond the default image, so its limits of 999999 cut nothing
    // from 768 by 576 pixels.
    int m_window_xl = 0;
    int m_window_yl = 0;
    int m_window_xh = 999999;
    int m_window_yh = 999999;
    int m_frame = 0;
    float m_frame_time = 0.0f;
    // Held by value: the groups are constructed and destroyed with the camera.
    GROUP::Group m_lens;
    GROUP::Group m_volume;
    GROUP::Group m_environment;
    GROUP::Group m_output;
    // The class offers a getter but no setter for this flag.
    bool m_resolution_fixed = false;
};

} // namespace CAMERA
} // namespace QV

#endif
