/*
 * Stores scene values with change stamps and uploads to a program those it has not yet received.
 * Setters compare, store and pass the outcome to changed(), which draws a new stamp from a clock
 * shared by all entries. Each uniform map keeps its own list of sent stamps against the shared
 * values, so maps do not disturb one another. set_uniform() first derives the matrices that come
 * from the OpenGL stacks, then uploads by comparing stamps, and the program has to be current by
 * then.
 */
#include "opengl/glsl/hwshd_glsl_state_values.h"

#include <cstring>

namespace QV {
namespace HWSHADER {

namespace {

struct Entry_info {
    const char* name;
    Hwshd_glsl_state_values::Kind kind;
};

// Built from the same macro list as the Entry enum, so an entry's number is also its index here:
// entry 0 is "object_to_world" in both.
const Entry_info ENTRIES[Hwshd_glsl_state_values::STATE_COUNT] = {
#define VESK_STATE_INFO(name, id, kind) {#name, Hwshd_glsl_state_values::kind},
    VESK_GLSL_STATE_VALUES(VESK_STATE_INFO)
#undef VESK_STATE_INFO
};

typedef Hwshd_glsl_state_values::Matrix4 Matrix4;

Matrix4 to_matrix(const float* floats)
{
    Matrix4 m;
    std::memcpy(m.elements, floats, sizeof m.elements);
    return m;
}

Matrix4 inverse_or_copy(const Matrix4& m)
{
    // A singular matrix stays as it is.
    Matrix4 inverse = m;
    if (!qv::math::Matrix_inverter<float>::invert(inverse))
        return m;
    return inverse;
}

} // namespace

const char* Hwshd_glsl_state_values::name(int entry)
{
    return entry >= 0 && entry < STATE_COUNT ? ENTRIES[entry].name : nullptr;
}

Hwshd_glsl_state_values::Kind Hwshd_glsl_state_values::kind(int entry)
{
    // Outside the table the result is FLOAT, which is also a valid kind; name() is the one that
    // tells such an index apart by returning null.
    return entry >= 0 && entry < STATE_COUNT ? ENTRIES[entry].kind : FLOAT;
}

Hwshd_glsl_state_values::Hwshd_glsl_state_values()
{
    // Every stamp starts at 1 while a map's sent stamps start at 0, so the zeros stored here count
    // as unsent for each new map.
    for (int i = 0; i < STATE_COUNT; ++i) {
        std::memset(&m_values[i], 0, sizeof m_values[i]);
        m_modified[i] = true;
        m_stamps[i] = m_clock;
    }
}

// Setting an equal value clears the modified flag but keeps the stamp. A map that missed the
// earlier change therefore still sees it, which the flag alone could not tell it.
void Hwshd_glsl_state_values::changed(Entry entry, bool differs)
{
    m_modified[entry] = differs;
    if (differs)
        m_stamps[entry] = ++m_clock;
}

void Hwshd_glsl_state_values::set_matrix(Entry entry, const Matrix4& value)
{
    float* stored = m_values[entry].floats;
    bool differs = false;
    for (int i = 0; i < 16; ++i)
        differs |= value.elements[i] > stored[i] || stored[i] > value.elements[i];
    if (differs)
        std::memcpy(stored, value.elements, sizeof value.elements);
    changed(entry, differs);
}

void Hwshd_glsl_state_values::set_float(Entry entry, float value)
{
    // A NaN is unequal to itself, so setting one repeatedly draws a new stamp and causes an upload
    // each time.
    const bool differs = !(value == m_values[entry].floats[0]);
    if (differs)
        m_values[entry].floats[0] = value;
    changed(entry, differs);
}

void Hwshd_glsl_state_values::set_byte(Entry entry, unsigned char value)
{
    const bool differs = int(value) != m_values[entry].integer;
    if (differs)
        m_values[entry].integer = value;
    changed(entry, differs);
}

void Hwshd_glsl_state_values::set_vector2(Entry entry, const Vector2& value)
{
    float* stored = m_values[entry].floats;
    const bool differs = !(value.x == stored[0]) || !(value.y == stored[1]);
    if (differs) {
        stored[0] = value.x;
        stored[1] = value.y;
    }
    changed(entry, differs);
}

void Hwshd_glsl_state_values::set_int(Entry entry, int value)
{
    const bool differs = value != m_values[entry].integer;
    if (differs)
        m_values[entry].integer = value;
    changed(entry, differs);
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_scene_state_uniform_map::Hwshd_glsl_scene_state_uniform_map(
    STLEXT::Shared_ptr<Hwshd_glsl_state_values> values,
    const Hwshd_glsl_prog::Uniform_map& active_uniforms)
    : m_values(values)
{
    for (int i = 0; i < Hwshd_glsl_state_values::STATE_COUNT; ++i) {
        const auto found = active_uniforms.find(Hwshd_glsl_state_values::name(i));
        // Location -1 marks a value the program does not read; set_uniform() neither derives nor
        // uploads for it.
        m_locations[i] = found == active_uniforms.end() ? -1 : found->second.location;
        m_sent[i] = 0;
    }
}

void Hwshd_glsl_scene_state_uniform_map::set_uniform(const Hwshd_glsl_prog* program)
{
    typedef Hwshd_glsl_state_values V;
    V* values = m_values.get();
    if (!values || !program)
        return;
    const OPENGL::Ogl_extensions* ext = program->get_ogl_ext();
    // Only what this program reads is taken from the stacks: a matrix read costs more than
    // the uploads it feeds. Another program that reads more derives it from the same stacks.
    const bool camera = m_locations[V::STATE_OBJECT_TO_CAMERA] != -1 ||
                        m_locations[V::STATE_CAMERA_TO_OBJECT] != -1;
    const bool ndc = m_locations[V::STATE_OBJECT_TO_NDC] != -1 ||
                     m_locations[V::STATE_NDC_TO_OBJECT] != -1;
    if (camera || ndc) {
        float modelview[16];
        // Reads the top of the stack as it is now, so the object's transform has to be loaded
        // before this call.
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // OpenGL's column-major storage read row by row is the row-vector form of the same
        // transform, so object to NDC is model-view times projection as stored.
        const Matrix4 object_to_camera = to_matrix(modelview);
        // Stored even when only the NDC matrices are read, because object to NDC is built from it.
        values->set_matrix(V::STATE_OBJECT_TO_CAMERA, object_to_camera);
        // The inverse is computed only if the source stamp moved since this map last derived it.
        // Another map may compute it again, but an equal result keeps its stamp and causes no
        // further upload.
        if (m_locations[V::STATE_CAMERA_TO_OBJECT] != -1 &&
            m_derived_from[0] != values->get_stamp(V::STATE_OBJECT_TO_CAMERA)) {
            values->set_matrix(V::STATE_CAMERA_TO_OBJECT, inverse_or_copy(object_to_camera));
            m_derived_from[0] = values->get_stamp(V::STATE_OBJECT_TO_CAMERA);
        }
        if (ndc) {
            float projection[16];
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            const Matrix4 object_to_ndc = object_to_camera * to_matrix(projection);
            values->set_matrix(V::STATE_OBJECT_TO_NDC, object_to_ndc);
            // Compares against the stamp of the product, so a change of either the model-view or
            // the projection matrix that alters it renews the inverse.
            if (m_locations[V::STATE_NDC_TO_OBJECT] != -1 &&
                m_derived_from[1] != values->get_stamp(V::STATE_OBJECT_TO_NDC)) {
                values->set_matrix(V::STATE_NDC_TO_OBJECT, inverse_or_copy(object_to_ndc));
                m_derived_from[1] = values->get_stamp(V::STATE_OBJECT_TO_NDC);
            }
        }
    }

    for (int i = 0; i < V::STATE_COUNT; ++i) {
        const int location = m_locations[i];
        const V::Entry entry = V::Entry(i);
        // At first the sent stamp is 0 and the value's is 1, so it is uploaded and 1 is noted. The
        // next call skips it, until a setter moves the stamp to, say, 7.
        if (location == -1 || m_sent[i] == values->get_stamp(entry))
            continue;
        m_sent[i] = values->get_stamp(entry);
        const float* f = values->get_floats(entry);
        switch (V::kind(i)) {
        case V::MATRIX:
            // No transpose is asked for, so the floats arrive in the order in which they were
            // stored, the same order glGetFloatv delivers.
            ext->glUniformMatrix4fv(location, 1, GL_FALSE, f);
            break;
        case V::FLOAT:
            ext->glUniform1f(location, f[0]);
            break;
        case V::VEC2:
            ext->glUniform2fv(location, 1, f);
            break;
        // GLSL has no byte type, so a byte goes out as an int, which glUniform1i also accepts for
        // a bool uniform.
        case V::BYTE:
        case V::INT:
            ext->glUniform1i(location, values->get_int(entry));
            break;
        }
    }
}

} // namespace HWSHADER
} // namespace QV
