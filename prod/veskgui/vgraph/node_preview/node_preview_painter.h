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
// are freed when the next frame starts.
#ifndef PROD_VESKGUI_VGRAPH_NODE_PREVIEW_NODE_PREVIEW_PAINTER_H
#define PROD_VESKGUI_VGRAPH_NODE_PREVIEW_NODE_PREVIEW_PAINTER_H

#include "preview/renderer/vesk_renderer.h"
#include "prod/veskgui/gwindow/graphics_window.h"
#include "prod/veskgui/vgraph/preview_variable_data.h"

#include <map>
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
    // node is not in the renderer's scene library, or when the frame is not on the screen.
    bool paint(VESKGUI::Graphics_window& window, const COMPILER::Graph_node* node,
               const std::vector<COMPILER::Graph_node*>& context_nodes, const std::string& context,
               Preview_variable_data& record, float x, float y, float w, float h, const VESKGUI::Colour& background,
               const Preview_trace* trace = nullptr);

    // The texture drawn for the record in that context; -1 when there is none.
    int get_texture(const Preview_variable_data* record, const std::string& context) const;
    // The size of the record's textures; 0 by 0 without any.
    std::pair<unsigned, unsigned> get_texture_size(const Preview_variable_data* record) const;
    // Render passes run so far.
    unsigned get_render_count() const { return m_renders; }
    // Frees every texture; the window's GL context must be current.
    void free_all();

private:
    struct Entry {
        int texture = -1;
        bool valid = false;
        bool used = false;
    };
    struct Record_textures {
        void* target = nullptr;
        unsigned width = 0;
        unsigned height = 0;
        const COMPILER::Graph_node* node = nullptr;
        std::string name;
        std::map<std::string, Entry> entries;
    };

    void free_record(Record_textures& textures);
    // A key drawn twice since the last sweep means a new frame began: what the last frame did
    // not draw goes.
    void sweep();
    void render(VESKGUI::Graphics_window& window, Record_textures& textures, Entry& entry, VSDK::IGraph_node* node,
                const std::vector<VSDK::IGraph_node*>& parents, const COMPILER::Graph_node& model,
                const Preview_variable_data& record, double aspect, const VESKGUI::Colour& background,
                const Preview_trace* trace);

    VSDK::IVesk_renderer* m_renderer = nullptr;
    std::map<const Preview_variable_data*, Record_textures> m_records;
    unsigned m_renders = 0;
};

} // namespace VGRAPH
} // namespace QV

#endif
