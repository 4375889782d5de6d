// The mapping of a shader graph's plane onto the pixels of a graphics window. The canvas has
// one root viewport bound to its window; a packaged node opened in place shows its inner graph
// through a child viewport whose outer link is the viewport of the containing graph, so
// every conversion walks the chain outwards. Screen coordinates have their origin at the
// bottom left, window coordinates at the top left.
#ifndef PROD_VESKGUI_GWINDOW_VIEWPORT_H
#define PROD_VESKGUI_GWINDOW_VIEWPORT_H

#include "prod/veskgui/gwindow/graphics_window.h"

#include <memory>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_node;
}
namespace VESKGUI {

class Viewport {
public:
    // Width and height of a window's client area.
    struct Client_size {
        int width;
        int height;
    };

    Viewport();
    Viewport(Graphics_window* window, const Vec2& offset, float zoom);
    // The inside of `node`, whose box has the given size and centre in the outer viewport's
    // coordinates and whose inner view has the given pan offset and zoom.
    Viewport(Viewport* outer, COMPILER::Graph_node* node, const Vec2& size, const Vec2& position,
             const Vec2& offset, float zoom);

    float pixel_size() const;
    Vec2 to_screen(const Vec2& p) const;
    Vec2 from_screen(const Vec2& s) const;
    Vec2 window_to_screen(int x, int y) const;
    Vec2 from_window(int x, int y) const { return from_screen(window_to_screen(x, y)); }
    void get_screen_rect(int& x, int& y, int& w, int& h) const;
    // Clips a screen rectangle to what the chain shows; true when nothing of it is visible.
    bool clip_rect(int& x, int& y, int& w, int& h) const;
    bool clip_rect(const Vec2& lo, const Vec2& hi, int& x, int& y, int& w, int& h) const;
    // Sets the window up to draw this viewport's graph; true, with the window untouched,
    // when the viewport is not visible.
    bool set_graphics_window_viewport(Graphics_window* window, bool clear, const Colour& colour,
                                      double depth) const;
    // Deletes the outer chain, then this viewport.
    void delete_chain();
    // The member nodes when the viewport shows a packaged node; null otherwise.
    const std::vector<std::unique_ptr<COMPILER::Graph_node>>* get_node_list() const;
    // An independent copy of the whole chain.
    Viewport* copy() const;

    // The client size of the root's window; tests and windows without a toolkit window
    // hand one in.
    void set_client_size_source(Client_size (*source)(Graphics_window*)) { m_size_source = source; }

    Vec2 size{1, 1};
    Vec2 position{0, 0};
    Vec2 offset{0, 0};
    float zoom = 1;
    Viewport* outer = nullptr;
    Graphics_window* window = nullptr;
    COMPILER::Graph_node* node = nullptr;

private:
    Client_size client_size() const;
    const Viewport* root() const;

    Client_size (*m_size_source)(Graphics_window*) = nullptr;
};

} // namespace VESKGUI
} // namespace QV

#endif
