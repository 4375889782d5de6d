// The peer of the start-up benchmark: the least wx 3.2 program that shows a frame with an
// OpenGL canvas, cleared grey when it paints. Started with "triangle", it also draws one
// triangle with a small GLSL program, the least a GL program that shows something does: the
// driver then compiles a program and runs its rasteriser, as the editor's first paint does.
#define GL_GLEXT_PROTOTYPES 1
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace startup_peer {

class Canvas : public wxGLCanvas {
public:
    Canvas(wxWindow* parent, bool triangle)
        : wxGLCanvas(parent, wxID_ANY, nullptr), m_context(this), m_triangle(triangle)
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
        if (m_triangle)
            draw_triangle();
        SwapBuffers();
    }

    void draw_triangle()
    {
        if (!m_program) {
            static const char* const vertex = "#version 120\n"
                                              "attribute vec2 position;\n"
                                              "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
            static const char* const fragment = "#version 120\n"
                                                "void main() { gl_FragColor = vec4(0.9, 0.5, 0.1, 1.0); }\n";
            m_program = glCreateProgram();
            for (const auto& stage :
                 {std::make_pair(GL_VERTEX_SHADER, vertex), std::make_pair(GL_FRAGMENT_SHADER, fragment)}) {
                const GLuint shader = glCreateShader(stage.first);
                glShaderSource(shader, 1, &stage.second, nullptr);
                glCompileShader(shader);
                glAttachShader(m_program, shader);
                glDeleteShader(shader);
            }
            glBindAttribLocation(m_program, 0, "position");
            glLinkProgram(m_program);
        }
        static const GLfloat corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
        glUseProgram(m_program);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
    }

    wxGLContext m_context;
    bool m_triangle;
    GLuint m_program = 0;
};

class Peer_app : public wxApp {
public:
    bool OnInit() override
    {
        const bool triangle = argc > 1 && std::strcmp(argv[1].utf8_str(), "triangle") == 0;
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, triangle ? "gl triangle peer" : "gl frame peer",
                                     wxDefaultPosition, wxSize(1024, 768));
        new Canvas(frame, triangle);
        frame->Show();
        return true;
    }
};

} // namespace startup_peer

wxIMPLEMENT_APP(startup_peer::Peer_app);
