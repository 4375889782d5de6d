// The images of the canvas's variable previews: the preview renderer draws a record's sample
// object with its node's shader into a texture of the canvas's graphics window, and the canvas
// shows the texture in the record's preview frame. One node can be shown in several places (at
// the top level and inside each instance of a packaged class), so a record keeps one texture
// per context string; all textures of a record share one size, a power of two near the
// frame's size in pixels.
//
//   Node_preview_painter painter;
//   painter.set_renderer(renderer);
//   // inside the canvas's draw, with the window's transforms set for the node:
//   painter.paint(window, node, context_nodes, context, record, x, y, w, h, background);
//
// A texture is drawn again only when its record says its images are stale (a model change
// reaching the node, a changed preview setting) or its size changes; textures no frame drew
// are freed when the next frame starts. A record's float textures (its values and the surface
// position under a probe) cost a pass each, so they are drawn only for records whose values
// are asked for (set_values_wanted, or update_debug_values enabled).
//
// Building a preview's program can take long, so a canvas with many new previews would not
// paint for seconds. With a frame budget, a frame (begin_frame) draws stale images only until
// its renders took that long, at least one; the others keep their last image, a new one none,
// and has_pending tells the canvas to paint again.
#ifndef PROD_VESKGUI_VGRAPH_NODE_PREVIEW_NODE_PREVIEW_PAINTER_H
#define PROD_VESKGUI_VGRAPH_NODE_PREVIEW_NODE_PREVIEW_PAINTER_H

#include "preview/renderer/render_options.h"
#include "preview/renderer/vesk_renderer.h"
#include "prod/veskgui/gwindow/graphics_window.h"
#include "prod/veskgui/vgraph/preview_variable_data.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_node;
}
namespace VGRAPH {

class Node_preview_painter {
public:
    Node_preview_painter() = default;
    // Lets go of the render targets and textures; the window they were made in must still
    // exist (the canvas holds the painter no longer than its surface).
    ~Node_preview_painter() { free_all(); }
    Node_preview_painter(const Node_preview_painter&) = delete;
    Node_preview_painter& operator=(const Node_preview_painter&) = delete;

    // Not owned; null: previews show their frames only.
    void set_renderer(VSDK::IVesk_renderer* renderer);
    VSDK::IVesk_renderer* get_renderer() const { return m_renderer; }

    // Renders the record's image when it is stale and draws it into x, y, w, h (units of the
    // window's present transforms). False, drawing nothing, without a renderer, when the
    // node is not in the renderer's scene library, when the frame is not on the screen, or
    // while a new preview waits for a later frame's budget.
    bool paint(VESKGUI::Graphics_window& window, const COMPILER::Graph_node* node,
               const std::vector<COMPILER::Graph_node*>& context_nodes, const std::string& context,
               Preview_variable_data& record, float x, float y, float w, float h, const VESKGUI::Colour& background,
               const Preview_trace* trace = nullptr);

    // The texture drawn for the record in that context; -1 when there is none.
    int get_texture(const Preview_variable_data* record, const std::string& context) const;
    // Float texture index (below 5) of the record in that context: 0 to 3 hold the variable's
    // values (one per matrix row), 4 the surface position; -1 when there is none (also while
    // the record's values are not wanted).
    int get_float_texture(const Preview_variable_data* record, const std::string& context, unsigned index) const;
    // Whether the record's next paints draw its float textures too; not wanted, they go.
    void set_values_wanted(const Preview_variable_data& record, bool wanted);
    bool are_values_wanted(const Preview_variable_data& record) const { return m_values_wanted.count(&record) != 0; }
    // Reads the values under probe (fractions of the preview's width and height, from its
    // bottom left) out of the record's float textures in that context into its debug values,
    // probe and world positions and axes, and keeps the record's values wanted. Disabled, or
    // before the record's float textures are drawn (the next paint draws them), the values
    // are not valid, the probe and world position become zero and the values and axes stay.
    void update_debug_values(VESKGUI::Graphics_window& window, Preview_variable_data& record,
                             const std::string& context, bool enabled, float probe_x, float probe_y);
    // The size of the record's textures; 0 by 0 without any.
    std::pair<unsigned, unsigned> get_texture_size(const Preview_variable_data* record) const;
    // Render passes run so far: one per colour image, float texture and position texture.
    unsigned get_render_count() const { return m_renders; }
    // What the passes so far asked the renderer for, oldest first.
    const std::vector<VSDK::Debug_variable_specifier>& get_rendered() const { return m_rendered; }
    // Previews drawn with the arrows of their read-back values over them so far.
    unsigned get_axis_overlay_count() const { return m_axis_overlays; }
    // Keeps the record of each pass for get_rendered (off by default).
    void keep_rendered(bool keep) { m_keep_rendered = keep; }
    // Frees every texture; the window's GL context must be current.
    void free_all();

    // The render time a frame may spend in milliseconds; 0 (the default): no bound.
    void set_frame_budget(double milliseconds) { m_budget_ms = milliseconds > 0 ? milliseconds : 0; }
    double get_frame_budget() const { return m_budget_ms; }
    // The budget a canvas of the editor runs with: a frame at least ten times a second while
    // previews are built.
    static constexpr double editor_frame_budget_ms = 100;
    // A frame of the canvas begins: its budget is whole again.
    void begin_frame();
    // True when the frame so far left a stale image for a later one.
    bool has_pending() const { return m_pending; }
    // A frame of the canvas ends, its GL context current.
    void end_frame();
    // The first frame that leaves no image stale after images were drawn calls `release`, once,
    // to let go of the renderer's programs: opening a project draws every preview, and a person
    // goes on to change a few of them. The first edit of a preview after that builds its
    // program again. Null (the default): the programs are kept.
    void release_programs_once_drawn(std::function<void()> release) { m_release_programs = std::move(release); }
    bool programs_released() const { return m_programs_released; }
    // Every frame that leaves no image stale after images were drawn since the last such frame
    // calls `drawn`, after the release above: what only the building of images needed may go.
    // Null (the default): nothing is called.
    void when_images_drawn(std::function<void()> drawn) { m_images_drawn = std::move(drawn); }

private:
    struct Entry {
        int texture = -1;
        bool valid = false;
        bool shown = false;   // the texture holds an image, maybe an older one
        bool used = false;
        int float_textures[5] = {-1, -1, -1, -1, -1};
        bool float_valid[5] = {};
    };
    static const unsigned position_texture = 4;
    struct Record_textures {
        void* target = nullptr;
        unsigned width = 0;
        unsigned height = 0;
        const COMPILER::Graph_node* node = nullptr;
        std::string name;
        std::map<std::string, Entry> entries;
    };

    // What a pass renders: the node with its enclosing nodes, or for a material's component
    // row the component's node inside the material and its first output (the empty name and
    // no node when the material lacks it).
    struct Subject {
        VSDK::IGraph_node* node = nullptr;
        std::vector<VSDK::IGraph_node*> parents;
        const COMPILER::Graph_node* model = nullptr;
        bool component = false;
        std::string variable;
        COMPILER::Itype_ref variable_type;
    };

    static void free_entry(Entry& entry);
    static void free_float_textures(Entry& entry);
    void free_record(Record_textures& textures);
    // A key drawn twice since the last sweep means a new frame began: what the last frame did
    // not draw goes.
    void sweep();
    // One pass into texture: the colour image (texture is the entry's colour texture), the
    // values of matrix row component, or with position_pass the surface position.
    void render(VESKGUI::Graphics_window& window, Record_textures& textures, Entry& entry, int texture,
                bool position_pass, unsigned component, const Subject& subject, const COMPILER::Graph_node& model,
                const Preview_variable_data& record, double aspect, const VESKGUI::Colour& background,
                const Preview_trace* trace);

    // The arrows of the record's read-back vector or matrix axes over its image at x, y, w, h.
    void draw_axes(VESKGUI::Graphics_window& window, const Preview_variable_data& record, float x, float y, float w,
                   float h);

    VSDK::IVesk_renderer* m_renderer = nullptr;
    unsigned m_axis_overlays = 0;
    std::map<const Preview_variable_data*, Record_textures> m_records;
    std::set<const Preview_variable_data*> m_values_wanted;
    unsigned m_renders = 0;
    double m_budget_ms = 0;
    double m_frame_spent_ms = 0;
    unsigned m_frame_renders = 0;
    bool m_pending = false;
    std::function<void()> m_release_programs;
    bool m_programs_released = false;
    std::function<void()> m_images_drawn;
    // m_renders when m_images_drawn was last called.
    unsigned m_renders_told = 0;
    bool m_keep_rendered = false;
    std::vector<VSDK::Debug_variable_specifier> m_rendered;
    std::vector<COMPILER::Itype_ref> m_output_types;   // the types the kept specifiers name
};

} // namespace VGRAPH
} // namespace QV

#endif
