// The parameters of one preview render call: image size, camera and projection, clip
// distances, the animation clock, per-light overrides the built-in renderer does not read,
// and the debug records that name the node to preview, the variable the visual debugger
// traces and the sample object to draw it on.
//
//   Vesk_render_options_impl* options = new Vesk_render_options_impl;
//   options->add_debug_variable(variable);       // record 0: node, target object, background
//   options->set_image_size(128, 128);
//   renderer->render(options, nullptr);
//   options->release();
#ifndef PREVIEW_RENDERER_RENDER_OPTIONS_H
#define PREVIEW_RENDERER_RENDER_OPTIONS_H

#include "compiler/vsdk/interface_impl.h"

#include <string>
#include <vector>

namespace QV {
namespace VSDK {

class IGraph_node;
class IType;

// What the graph editor asks the preview to show of a node.
struct Debug_variable_specifier {
    IGraph_node* node = nullptr;                 // not referenced
    std::vector<IGraph_node*> parent_nodes;      // enclosing packaged-graph nodes, innermost first
    std::string variable_name;
    IType* variable_type = nullptr;              // not referenced
    int first_debug_int = 0;                     // the traced element
    int line_number = 0;                         // negative: the variable is the primary output
    int second_debug_int = 0;                    // the traced matrix row
    const char* source_file_name = nullptr;      // not owned
    int target_type = 0;
    std::string target_name;                     // the sample object: "plane", "sphere", ...
    bool map_to_color = false;                   // also draws the grey background
    float range_min = 0.0f;
    float range_max = 1.0f;
    int clamp = 0;
    int loop_limit = 0;
    int discard = 0;
    float gamma = 0.0f;                          // 0: no gamma correction
    int alpha_blending = 0;
};

// Interface id 20.
class IVesk_render_options : public Interface {
public:
    static const int INTERFACE_ID = 20;

    virtual unsigned get_debug_variable_count() const = 0;
    // The node with one more reference for the caller, or null.
    virtual IGraph_node* get_debug_node(unsigned i) const = 0;
    virtual unsigned get_debug_parent_node_count(unsigned i) const = 0;
    virtual IGraph_node* get_debug_parent_node(unsigned i, unsigned j) const = 0;
    virtual const char* get_debug_variable_name(unsigned i) const = 0;
    virtual IType* get_debug_variable_type(unsigned i) const = 0;
    virtual int get_debug_line_number(unsigned i) const = 0;
    virtual int get_debug_target_type(unsigned i) const = 0;
    virtual const char* get_debug_target_name(unsigned i) const = 0;
    virtual bool get_debug_map_to_color(unsigned i) const = 0;
    virtual unsigned get_image_width() const = 0;
    virtual unsigned get_image_height() const = 0;
    virtual const double* get_camera_transform() const = 0;
    virtual const double* get_projection_transform() const = 0;
    virtual float get_animation_time() const = 0;
    virtual int get_animation_frame() const = 0;
    virtual double get_fov() const = 0;
    virtual double get_near_clip() const = 0;
    virtual double get_far_clip() const = 0;

protected:
    ~IVesk_render_options() override {}
};

class Vesk_render_options_impl : public Interface_impl<IVesk_render_options> {
public:
    static const unsigned LIGHT_SLOTS = 8;

    Vesk_render_options_impl();

    Interface* get_interface(int id) override;

    unsigned get_debug_variable_count() const override { return unsigned(m_records.size()); }
    IGraph_node* get_debug_node(unsigned i) const override;
    unsigned get_debug_parent_node_count(unsigned i) const override { return unsigned(m_records[i].parent_nodes.size()); }
    IGraph_node* get_debug_parent_node(unsigned i, unsigned j) const override;
    const char* get_debug_variable_name(unsigned i) const override { return m_records[i].variable_name.c_str(); }
    IType* get_debug_variable_type(unsigned i) const override { return m_records[i].variable_type; }
    int get_debug_line_number(unsigned i) const override { return m_records[i].line_number; }
    int get_debug_target_type(unsigned i) const override { return m_records[i].target_type; }
    const char* get_debug_target_name(unsigned i) const override { return m_records[i].target_name.c_str(); }
    bool get_debug_map_to_color(unsigned i) const override { return m_records[i].map_to_color; }
    unsigned get_image_width() const override { return m_width; }
    unsigned get_image_height() const override { return m_height; }
    const double* get_camera_transform() const override { return m_camera; }
    const double* get_projection_transform() const override { return m_projection; }
    float get_animation_time() const override { return m_time; }
    int get_animation_frame() const override { return m_frame; }
    double get_fov() const override { return m_fov; }
    double get_near_clip() const override { return m_near; }
    double get_far_clip() const override { return m_far; }

    // The whole record, for the activations.
    const Debug_variable_specifier& get_debug_record(unsigned i) const { return m_records[i]; }
    // Appends a copy; an allocation failure leaves the records as they were.
    void add_debug_variable(const Debug_variable_specifier& variable);
    // Room for records before the block grows (by half, at least one).
    unsigned get_debug_capacity() const { return m_capacity; }

    void set_image_size(unsigned width, unsigned height) { m_width = width, m_height = height; }
    void set_camera_transform(const double* m);
    void set_projection_transform(const double* m);
    void set_animation_time(float time) { m_time = time; }
    void set_animation_frame(int frame) { m_frame = frame; }
    void set_fov(double degrees) { m_fov = degrees; }
    void set_near_clip(double distance) { m_near = distance; }
    void set_far_clip(double distance) { m_far = distance; }

    // Slots are taken modulo 8.
    void set_light_position(unsigned slot, const float* xyz);
    void set_light_direction(unsigned slot, const float* xyz);
    const float* get_light_position(unsigned slot) const { return m_lights[slot % LIGHT_SLOTS].position; }
    const float* get_light_direction(unsigned slot) const { return m_lights[slot % LIGHT_SLOTS].direction; }
    void set_light_type(unsigned slot, int type) { m_lights[slot % LIGHT_SLOTS].type = type; }
    int get_light_type(unsigned slot) const { return m_lights[slot % LIGHT_SLOTS].type; }
    void set_light_spread(unsigned slot, float spread) { m_lights[slot % LIGHT_SLOTS].spread = spread; }
    float get_light_spread(unsigned slot) const { return m_lights[slot % LIGHT_SLOTS].spread; }
    void set_light_distance_limit(unsigned slot, float limit) { m_lights[slot % LIGHT_SLOTS].distance_limit = limit; }
    float get_light_distance_limit(unsigned slot) const { return m_lights[slot % LIGHT_SLOTS].distance_limit; }

protected:
    ~Vesk_render_options_impl() override {}

private:
    struct Light_override {
        float position[3] = {0, 0, 0};
        float direction[3] = {0, 0, 0};
        int type = 0;
        float spread = 0;
        float distance_limit = 1000.0f;
    };

    std::vector<Debug_variable_specifier> m_records;
    unsigned m_capacity = 0;
    unsigned m_width = 0;
    unsigned m_height = 0;
    double m_camera[16] = {};
    double m_projection[16] = {};
    float m_time = 0;
    int m_frame = 0;
    Light_override m_lights[LIGHT_SLOTS];
    double m_fov = 0;
    double m_near = 0;
    double m_far = 0;
};

// The debug record `index` of render options made here, when it names a node; null for other
// options, an index past the records or a record without a node.
const Debug_variable_specifier* find_debug_node_record(IVesk_render_options* options, unsigned index);

} // namespace VSDK
} // namespace QV

#endif
