// The peer of the start-up benchmark: the least wx 3.2 program that shows a frame with an
// OpenGL canvas, cleared grey when it paints.
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <GL/gl.h>

namespace startup_peer {

class Canvas : public wxGLCanvas {
public:
    explicit Canvas(wxWindow* parent) : wxGLCanvas(parent, wxID_ANY, nullptr), m_context(this)
    {
        Bind(wxEVT_PAINT, &Canvas::on_paint, this);
    }

private:
    void on_paint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        SetCurrent(m_context);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers();
    }

    wxGLContext m_context;
};

class Peer_app : public wxApp {
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "gl frame peer", wxDefaultPosition, wxSize(1024, 768));
        new Canvas(frame);
        frame->Show();
        return true;
    }
};

} // namespace startup_peer

wxIMPLEMENT_APP(startup_peer::Peer_app);
