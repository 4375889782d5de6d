// What preview tests and benchmarks draw with: a compatibility-profile GL context on an
// off-screen surface with a depth buffer, made current on the display named by DISPLAY
// (":0" when unset), and the requests a preview makes.
//
//   Preview_context gl(64, 64);
//   if (!gl.ready()) ...gl.problem()...
//   Preview_scene scene(CLASSES);             // Korvid classes the graphs use
//   IGraph_node* node = scene.load(NODES, "n");
//   Vesk_render_options_impl* options = make_options(node, "sphere", 64, 64);
#ifndef PREVIEW_RENDERER_TESTING_PREVIEW_CONTEXT_H
#define PREVIEW_RENDERER_TESTING_PREVIEW_CONTEXT_H

#include "preview/renderer/render_options.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
class Ogl_extensions;
}
namespace VSDK {
class IGraph_library;
class IGraph_node;
}
namespace VRENDER {
namespace TESTING {

struct Rgba {
    unsigned char r, g, b, a;
};

class Preview_context {
public:
    Preview_context(int width, int height);
    ~Preview_context();
    Preview_context(const Preview_context&) = delete;
    Preview_context& operator=(const Preview_context&) = delete;

    bool ready() const;
    const std::string& problem() const;
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Makes this context current again (a newer one became current when it was made).
    void make_current();
    // Black colour, far depth.
    void clear();
    Rgba pixel(int x, int y) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_width;
    int m_height;
};

// A graph library of nodes over the built-in classes and the given Korvid classes, written
// to a scratch file the library reads.
class Preview_scene {
public:
    explicit Preview_scene(const std::string& classes);
    ~Preview_scene();
    Preview_scene(const Preview_scene&) = delete;
    Preview_scene& operator=(const Preview_scene&) = delete;

    // Replaces the library; the named node with one reference for the caller, or null with
    // the messages in `messages`.
    VSDK::IGraph_node* load(const std::string& nodes, const char* name, std::string* messages = nullptr);
    VSDK::IGraph_library* library() const { return m_library; }
    // The file the classes were written to, as debug records name it.
    const std::string& classes_file() const { return m_classes; }

private:
    std::string m_folder;
    std::string m_classes;
    VSDK::IGraph_library* m_library = nullptr;
};

// Options with one debug record for the node on the sample object, a camera 3 units back
// on +z looking at the origin, and a 45 degree perspective. With an output name, the record
// shows that output of the node instead of its first.
VSDK::Vesk_render_options_impl* make_options(VSDK::IGraph_node* node, const char* target, int width, int height,
                                             const char* shown_output = nullptr);
// The same camera and lens with the given record.
VSDK::Vesk_render_options_impl* make_options(const VSDK::Debug_variable_specifier& variable, int width, int height);

// What benchmarks compare a preview with: the node's own "GL" code as a surface, compiled and
// linked once with plain GL in the current context. 0 with the reason in problem.
unsigned build_fixed_program(const OPENGL::Ogl_extensions& ext, VSDK::IGraph_node* node, std::string& problem);

} // namespace TESTING
} // namespace VRENDER
} // namespace QV

#endif
