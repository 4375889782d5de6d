/*
 * Maps points between a graph's plane and window pixels, and sets a window's projection up to
 * agree with that mapping. A root scales by the client height, a child by the height of its box in
 * the outer plane, so conversions recurse along the outer links and only the root's window or size
 * source is asked for pixels. Drawing setup takes the full screen rectangle first and then clips
 * it through the same chain. The outer link is a plain pointer that the destructor does not
 * follow: chains are duplicated with copy and freed with delete_chain.
 */
#include "prod/veskgui/gwindow/viewport.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <wx/window.h>

#include <vector>

namespace QV {
namespace VESKGUI {

Viewport::Viewport() = default;

Viewport::Viewport(Graphics_window* w, const Vec2& o, float z) : offset(o), zoom(z), window(w) {}

// The window stays null here; client_size finds it through the root.
Viewport::Viewport(Viewport* out, COMPILER::Graph_node* n, const Vec2& s, const Vec2& p,
                   const Vec2& o, float z)
    : size(s), position(p), offset(o), zoom(z), outer(out), node(n)
{
}

const Viewport* Viewport::root() const
{
    const Viewport* v = this;
    while (v->outer)
        v = v->outer;
    return v;
}

Viewport::Client_size Viewport::client_size() const
{
    // A size source set on a child has no effect, since only the root's is read.
    const Viewport* r = root();
    if (r->m_size_source)
        return r->m_size_source(r->window);
    Client_size size{0, 0};
    if (r->window && r->window->get_window())
        r->window->get_window()->GetClientSize(&size.width, &size.height);
    return size;
}

// The length of one pixel in this viewport's units: a root 500 pixels high at zoom 2 gives 0.001,
// and a child in it with box height 0.5 and zoom 1 gives 0.002.
float Viewport::pixel_size() const
{
    if (outer)
        return outer->pixel_size() / (size.y * zoom);
    return 1.0f / (float(client_size().height) * zoom);
}

Vec2 Viewport::to_screen(const Vec2& p) const
{
    // Pan comes before zoom, so the offset is in graph units. Both axes are then scaled by a
    // height, never a width, which keeps shapes undistorted: in an 800 by 600 root with no offset,
    // (0, 0) lands on (400, 300).
    const Vec2 q((p.x + offset.x) * zoom, (p.y + offset.y) * zoom);
    if (outer)
        return outer->to_screen(Vec2(q.x * size.y + position.x, q.y * size.y + position.y));
    const Client_size c = client_size();
    return Vec2(float(c.width) / 2 + float(c.height) * q.x, float(c.height) * (q.y + 0.5f));
}

Vec2 Viewport::from_screen(const Vec2& s) const
{
    if (outer) {
        // The inverse undoes the outermost mapping first, then this box's centre and scale, then
        // the pan.
        const Vec2 o = outer->from_screen(s);
        return Vec2((o.x - position.x) / (zoom * size.y) - offset.x,
                    (o.y - position.y) / (zoom * size.y) - offset.y);
    }
    const Client_size c = client_size();
    const float hc = float(c.height);
    return Vec2(((s.x - float(c.width) / 2) / hc) / zoom - offset.x,
                (s.y / hc - 0.5f) / zoom - offset.y);
}

Vec2 Viewport::window_to_screen(int x, int y) const
{
    // Rows are counted from the other end: in a window 600 high, row 0 becomes 599.
    return Vec2(float(x), float(client_size().height - 1 - y));
}

void Viewport::get_screen_rect(int& x, int& y, int& w, int& h) const
{
    if (!outer) {
        const Client_size c = client_size();
        x = 0;
        y = 0;
        w = c.width;
        h = c.height;
        return;
    }
    // The position is the box's centre in outer coordinates, so the corners go through the outer
    // viewport, not this one. The + 1 below includes the far pixel: corners at 10.2 and 20.7 give
    // x 10 and width 11.
    const Vec2 a = outer->to_screen(Vec2(position.x - size.x / 2, position.y - size.y / 2));
    const Vec2 b = outer->to_screen(Vec2(position.x + size.x / 2, position.y + size.y / 2));
    x = int(a.x);
    y = int(a.y);
    w = int(b.x) + 1 - x;
    h = int(b.y) + 1 - y;
}

bool Viewport::clip_rect(int& x, int& y, int& w, int& h) const
{
    if (!outer) {
        const Client_size c = client_size();
        if (y >= c.height || x >= c.width || x + w <= 0 || y + h <= 0)
            return true;
        // The near edges are cut first because the far-edge tests use the shortened sizes: y -5
        // with height 20 becomes y 0 with height 15.
        if (y < 0) {
            h = y + h;
            y = 0;
        }
        if (x < 0) {
            w = x + w;
            x = 0;
        }
        if (y + h > c.height)
            h = c.height - y;
        if (x + w > c.width)
            w = c.width - x;
        return false;
    }
    int sx, sy, sw, sh;
    get_screen_rect(sx, sy, sw, sh);
    // A child clips to its own box and then hands the rest outwards, as the box itself may be
    // partly hidden. The arguments can therefore be changed even when the result is true.
    if (x >= sx + sw || y >= sy + sh || sx >= x + w || sy >= y + h)
        return true;
    if (x < sx) {
        w -= sx - x;
        x = sx;
    }
    if (y < sy) {
        h -= sy - y;
        y = sy;
    }
    // The far edges stop one pixel inside the box, where its border is drawn.
    if (x + w >= sx + sw)
        w = sx + sw - 1 - x;
    if (y + h >= sy + sh)
        h = sy + sh - 1 - y;
    return outer->clip_rect(x, y, w, h);
}

bool Viewport::clip_rect(const Vec2& lo, const Vec2& hi, int& x, int& y, int& w, int& h) const
{
    // Both corners are rounded to the nearest pixel and included: 10.4 to 19.6 gives x 10 and
    // width 11.
    x = int(lo.x + 0.5f);
    y = int(lo.y + 0.5f);
    w = int(hi.x + 0.5f) + 1 - x;
    h = int(hi.y + 0.5f) + 1 - y;
    return clip_rect(x, y, w, h);
}

bool Viewport::set_graphics_window_viewport(Graphics_window* target, bool clear_it,
                                            const Colour& colour, double depth) const
{
    int X0, Y0, W0, H0;
    get_screen_rect(X0, Y0, W0, H0);
    // The unclipped rectangle is kept beside the clipped one because the projection needs both.
    int x = X0, y = Y0, w = W0, h = H0;
    if (clip_rect(x, y, w, h) || W0 <= 0 || H0 <= 0)
        return true;
    target->set_viewport(x, y, w, h);
    // Signed, floating division: a box of any size gives its true aspect ratio.
    const double A = double(W0) / double(H0);
    // The bounds cover just the visible slice, so a partly hidden box is cut off, not squeezed.
    // For a box of 200 by 100, A is 2; with 50 pixels hidden on the left, the left bound is (50 /
    // 200 - 0.5) * 2 = -0.5 instead of -1.
    target->set_projection_ortho((double(x - X0) / W0 - 0.5) * A,
                                 (0.5 - double(X0 + W0 - x - w) / W0) * A,
                                 double(y - Y0) / H0 - 0.5, 0.5 - double(Y0 + H0 - y - h) / H0,
                                 -1, 1);
    if (clear_it)
        target->clear(colour, depth);
    target->set_model_transform(Matrix4::identity());
    // The same pan and zoom as the first step of to_screen, with the translation in row 3 already
    // multiplied by the zoom.
    Matrix4 v;
    v(0, 0) = zoom;
    v(1, 1) = zoom;
    v(2, 2) = zoom;
    v(3, 3) = 1;
    v(3, 0) = zoom * offset.x;
    v(3, 1) = zoom * offset.y;
    target->set_view_transform(v);
    return false;
}

void Viewport::delete_chain()
{
    // Every viewport in the chain must come from new, and none may be used afterwards, this one
    // included. The outer link is read before its holder is deleted.
    Viewport* v = this;
    while (v) {
        Viewport* next = v->outer;
        delete v;
        v = next;
    }
}

const std::vector<std::unique_ptr<COMPILER::Graph_node>>* Viewport::get_node_list() const
{
    // The kind test is what makes the cast below valid.
    if (!node || !node->get_class() ||
        node->get_class()->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
        return nullptr;
    return &static_cast<const COMPILER::Ambrel_node_class*>(node->get_class())->nodes();
}

Viewport* Viewport::copy() const
{
    // Copied outwards without recursion: the chain may be as deep as packaged nodes nest.
    std::vector<const Viewport*> chain;
    for (const Viewport* v = this; v; v = v->outer)
        chain.push_back(v);
    Viewport* copied_outer = nullptr;
    // Built from the outermost inwards, so each copy's outer already exists when it is linked. The
    // copy constructor brings the original's link along, which is replaced; window, node and size
    // source stay shared. The last copy made is that of this viewport, and the caller owns the
    // chain.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Viewport* c = new Viewport(**it);
        c->outer = copied_outer;
        copied_outer = c;
    }
    return copied_outer;
}

} // namespace VESKGUI
} // namespace QV
