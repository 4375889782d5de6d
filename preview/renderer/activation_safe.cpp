/*
 * Draws with fixed-function GL, one grey material under one white light, and needs no shader
 * program. The state is recorded once into a display list that all nodes here share through
 * file-level variables, along with the GLX context it was made in. first_pass() replays or records
 * it, and next_pass() sets the state for what follows.
 */
#include "preview/renderer/activation_safe.h"

#include "opengl/ext/ogl_gl.h"

namespace QV {
namespace VSDK {

namespace {
// Zero means no list, as GL never hands out 0 as a list name.
unsigned g_material_list = 0;
GLXContext g_material_context = nullptr;
} // namespace

const COMPILER::Graph_type* Vesk_activated_node_safe::get_parameter_type(unsigned) const
{
    // The index is ignored; one static object answers all calls, so the pointer stays valid.
    static const COMPILER::Graph_type float_type;
    return &float_type;
}

unsigned Vesk_activated_node_safe::get_display_list() { return g_material_list; }

void Vesk_activated_node_safe::release_display_list()
{
    // GL can delete a list only through a current context that has it; otherwise just the handle
    // is forgotten.
    if (g_material_list && g_material_context && glXGetCurrentContext() == g_material_context)
        glDeleteLists(g_material_list, 1);
    g_material_list = 0;
    g_material_context = nullptr;
}

bool Vesk_activated_node_safe::first_pass()
{
    // A list of another context names nothing (or something else) here.
    if (g_material_list && g_material_context != glXGetCurrentContext())
        release_display_list();
    if (g_material_list) {
        glCallList(g_material_list);
        return true;
    }
    g_material_list = glGenLists(1);
    g_material_context = glXGetCurrentContext();
    // Recording also executes the commands, so the first call applies the same state as later
    // replays.
    glNewList(g_material_list, GL_COMPILE_AND_EXECUTE);
    glEnable(GL_LIGHTING);
    const GLfloat ambient[] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat diffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // A fourth component of 0 makes the light directional; GL turns it by the model-view matrix
    // current when the list runs.
    const GLfloat position[] = {0.0f, -0.7f, 0.7f, 0.0f};
    const GLfloat light_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat light_ambient[] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glEndList();
    return true;
}

bool Vesk_activated_node_safe::next_pass()
{
    // Sets fixed values rather than restoring what was active before first_pass().
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_CULL_FACE);
    return false;
}

Interface* Vesk_activation_safe::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    // The caller receives its own reference and has to release it.
    reference();
    return this;
}

void Vesk_activation_safe::set_default_transform(IActivated_node::Transform_type t, const double* m)
{
    if (!m)
        return;
    if (t == IActivated_node::OBJECT_TO_WORLD || t == IActivated_node::WORLD_TO_CAMERA) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(m);
    } else if (t == IActivated_node::PROJECTION) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m);
        // Leaves model-view selected, as the other branch does.
        glMatrixMode(GL_MODELVIEW);
    }
}

} // namespace VSDK
} // namespace QV
