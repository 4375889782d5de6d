/*
 * Holds light and shadow-map values and sends them to GLSL programs, mostly only when they
 * changed. A setter compares the new value with the stored one and, if they differ, gives the
 * array or field a new stamp from a rising clock. Each uniform map remembers the stamps it sent
 * last, so several programs can follow the same values independently. Maps reach the values
 * through a handle; when another object sits behind it they forget their stamps and send again.
 * Shadow maps need locate_active_uniforms() before set_uniform(). The default-light variables at
 * the end keep no stamps and send at each call.
 */
#include "opengl/glsl/hwshd_glsl_light_values.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "softshader/simplight/simplify_shader_light.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

// A bound of 0 is also passed when there is no values object at all. Without a log module the
// message is dropped.
void warn_range(const char* description, int index, std::size_t bound)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 60,
                              "Cannot set shadow map variable \"%s\". Index (%i) out of range (%lu)",
                              description, index, static_cast<unsigned long>(bound));
}

} // namespace

// Size 3 gives the bits 111, that is (1 << 3) - 1. From 64 on the full word is written directly,
// because shifting a 64-bit value by 64 is undefined.
Modified_bitset::Modified_bitset(int size, bool all_set) : m_size(size)
{
    if (all_set && size > 0)
        m_bits = size >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << size) - 1;
}

void Modified_bitset::set_bit(int index, bool value)
{
    if (index < 0 || index >= m_size) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 61,
                                  "Bit indexed by %i is out of the range of the bitfield (size: %i).",
                                  index, m_size);
        return;
    }
    // An index that is in range but past the word is ignored without a warning. Nothing is lost
    // for the upload, which goes by the stamps and not by these bits.
    if (index >= 64)
        return;
    const std::uint64_t mask = std::uint64_t(1) << index;
    if (value)
        m_bits |= mask;
    else
        m_bits &= ~mask;
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_shadow_values::Hwshd_glsl_shadow_values(int slots, const char* sampler)
    : m_slots(std::max(slots, 0)), m_sampler(sampler), m_textures(std::size_t(m_slots), nullptr)
{
}

// Returns the index by which the setters address the array, so the order of the calls in a
// constructor fixes the numbering.
int Hwshd_glsl_shadow_values::add_array(const char* uniform, const char* description,
                                        unsigned type, int components)
{
    // Only one of the two vectors gets storage: ints for GL_INT, floats for the rest. Four slots
    // of a 4x4 matrix take 4 * 16 = 64 floats, all zero at first.
    Array a{uniform,
            description,
            type,
            components,
            std::vector<float>(type == GL_INT ? 0 : std::size_t(m_slots) * std::size_t(components), 0.0f),
            std::vector<int>(type == GL_INT ? std::size_t(m_slots) : 0, 0),
            Modified_bitset(m_slots, true),
            m_clock};
    m_arrays.push_back(a);
    return int(m_arrays.size()) - 1;
}

// The description only serves the warning; callers return without storing anything when this is
// false.
bool Hwshd_glsl_shadow_values::in_range(int slot, const char* description) const
{
    if (slot >= 0 && slot < m_slots)
        return true;
    warn_range(description, slot, std::size_t(m_slots));
    return false;
}

// The bit tells whether the latest set changed the slot, so an equal set clears it again. The
// stamp stays raised, so a map that has not sent the earlier change still sees it. One stamp
// covers the whole array: a change in one slot resends all of them.
void Hwshd_glsl_shadow_values::mark(Array& a, int slot, bool changed)
{
    a.bits.set_bit(slot, changed);
    if (changed)
        a.stamp = ++m_clock;
}

// Textures carry no stamp, since they are not sent as uniform values here; whoever binds them asks
// for the current pointer.
void Hwshd_glsl_shadow_values::set_shadow_map_texture(int slot, const HWLIB::Hw_texture* texture)
{
    if (in_range(slot, "shadow map texture"))
        m_textures[std::size_t(slot)] = texture;
}

// Null means either a slot without a texture or a slot out of range; only the latter warns.
const HWLIB::Hw_texture* Hwshd_glsl_shadow_values::get_shadow_map_texture(int slot) const
{
    if (!in_range(slot, "texture"))
        return nullptr;
    return m_textures[std::size_t(slot)];
}

// The array index is not checked. It must come from add_array() and name a GL_INT array, as the
// ints of the others are empty.
void Hwshd_glsl_shadow_values::set_int(int array, int slot, int value)
{
    Array& a = m_arrays[std::size_t(array)];
    if (!in_range(slot, a.description))
        return;
    int& stored = a.ints[std::size_t(slot)];
    const bool changed = stored != value;
    stored = value;
    mark(a, slot, changed);
}

// For arrays with one component only, because the slot is used directly as the index of the float.
void Hwshd_glsl_shadow_values::set_float(int array, int slot, float value)
{
    Array& a = m_arrays[std::size_t(array)];
    if (!in_range(slot, a.description))
        return;
    float& stored = a.floats[std::size_t(slot)];
    // Written as a negated equality so that a NaN counts as changed: with a plain equality test
    // for "unchanged", NaN never equals itself.
    const bool changed = !(stored == value);
    stored = value;
    mark(a, slot, changed);
}

// Reads as many floats from the input as the array has components, so the caller must supply at
// least that many.
void Hwshd_glsl_shadow_values::set_floats(int array, int slot, const float* values)
{
    Array& a = m_arrays[std::size_t(array)];
    if (!in_range(slot, a.description))
        return;
    // Slot s starts at s * components: slot 2 of a matrix array begins at float 32.
    float* stored = &a.floats[std::size_t(slot) * std::size_t(a.components)];
    bool changed = false;
    for (int i = 0; i < a.components; ++i)
        if (!(stored[i] == values[i])) {
            stored[i] = values[i];
            changed = true;
        }
    mark(a, slot, changed);
}

void Hwshd_glsl_shadow_values::set_matrix(int array, int slot,
                                          const qv::math::Matrix<double, 4, 4>& value)
{
    // Compared as the floats that are stored and sent: a double that is no float would
    // otherwise count as changed at every set.
    float narrowed[16];
    for (int i = 0; i < 16; ++i)
        narrowed[i] = float(value.elements[i]);
    set_floats(array, slot, narrowed);
}

Hwshd_glsl_shadow_2d_map_values::Hwshd_glsl_shadow_2d_map_values(int slots)
    : Hwshd_glsl_shadow_values(slots, "shadowmap_texture")
{
    // The position of each call is the index its setter must use, so an array inserted in the
    // middle shifts all that follow.
    add_array("shadowmap_technique", "shadow mapping technique", GL_INT, 1);
    add_array("shadowmap_eye_to_light", "eye to light space", GL_FLOAT_MAT4, 16);
    add_array("shadowmap_eye_to_shadow_map", "eye to shadow map space", GL_FLOAT_MAT4, 16);
    add_array("shadowmap_near", "near clipping plane", GL_FLOAT, 1);
    add_array("shadowmap_recipr_far_minus_near", "recipr. (far-near)", GL_FLOAT, 1);
    add_array("shadowmap_samples_sqrt", "number of samples (sqrt)", GL_FLOAT, 1);
    add_array("shadowmap_softness", "softness", GL_FLOAT, 1);
    add_array("shadowmap_adaptive_sampling", "adaptive sampling", GL_INT, 1);
    add_array("shadowmap_one_over_size", "one over the map size", GL_FLOAT_VEC2, 2);
    add_array("shadowmap_directional", "directional light", GL_INT, 1);
}

Hwshd_glsl_shadow_cube_map_values::Hwshd_glsl_shadow_cube_map_values(int slots)
    : Hwshd_glsl_shadow_values(slots, "shadowcube_texture")
{
    // CLIP_X, CLIP_Y and CLIP_Z must equal the places of the clip arrays in this list, which are
    // 2, 3 and 4.
    add_array("shadowcube_eye_to_light", "eye to light space", GL_FLOAT_MAT4, 16);
    add_array("shadowcube_eye_to_shadow_map", "eye to shadow map space", GL_FLOAT_MAT4, 16);
    add_array("shadowcube_clip_dir_x", "cube map x-dir clip plane information", GL_FLOAT_VEC4, 4);
    add_array("shadowcube_clip_dir_y", "cube map y-dir clip plane information", GL_FLOAT_VEC4, 4);
    add_array("shadowcube_clip_dir_z", "cube map z-dir clip plane information", GL_FLOAT_VEC4, 4);
}

// The four values form one vec4 and are compared together, so a change in one of them marks the
// slot.
void Hwshd_glsl_shadow_cube_map_values::set_clip_values_in_x_direction(int slot, float a, float b,
                                                                       float c, float d)
{
    const float v[4] = {a, b, c, d};
    set_floats(CLIP_X, slot, v);
}

void Hwshd_glsl_shadow_cube_map_values::set_clip_values_in_y_direction(int slot, float a, float b,
                                                                       float c, float d)
{
    const float v[4] = {a, b, c, d};
    set_floats(CLIP_Y, slot, v);
}

void Hwshd_glsl_shadow_cube_map_values::set_clip_values_in_z_direction(int slot, float a, float b,
                                                                       float c, float d)
{
    const float v[4] = {a, b, c, d};
    set_floats(CLIP_Z, slot, v);
}

// ---------------------------------------------------------------------------------------------

namespace {

// An active uniform by name; an array is listed once, under "name[0]", with its size.
bool find_uniform(const Hwshd_glsl_prog::Uniform_map& active, const std::string& name,
                  int* location, int* size)
{
    // The array form is tried first; the plain name serves uniforms that are not listed with an
    // index. The size is raised to at least 1, so a located uniform can take an element.
    auto found = active.find(name + "[0]");
    if (found == active.end())
        found = active.find(name);
    // On a miss the outputs are left untouched, so the caller's previous or default values stand.
    if (found == active.end())
        return false;
    *location = found->second.location;
    *size = std::max(found->second.size, 1);
    return true;
}

} // namespace

Hwshd_glsl_shadow_uniform_map::Hwshd_glsl_shadow_uniform_map(STLEXT::Shared_ptr<Handle> values,
                                                             int program_slots)
    : m_handle(values), m_texture_units(std::size_t(std::max(program_slots, 0)), 0)
{
    follow_values();
}

// Takes up the object now behind the handle and sizes the bookkeeping to its arrays, with the sent
// stamps at zero.
void Hwshd_glsl_shadow_uniform_map::follow_values()
{
    STLEXT::Shared_ptr<Hwshd_glsl_shadow_values> current =
        m_handle ? m_handle->current : STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>();
    // Comparing addresses is enough: m_values keeps the old object alive, so a new one cannot have
    // been made at the same address.
    if (current.get() == m_values.get() && !m_sent.empty())
        return;
    m_values = current;
    const std::size_t arrays = m_values ? m_values->get_arrays().size() : 0;
    m_sent.assign(arrays, 0);
    // Resizing to the same count keeps the places already located, which a new values object of
    // the same kind can go on using.
    m_arrays.resize(arrays);
}

// Must run before set_uniform() has any array to send, and again for another program, since
// locations belong to one program. Without a values object there are no names to look up and
// nothing is located.
void Hwshd_glsl_shadow_uniform_map::locate_active_uniforms(Hwshd_glsl_prog* program)
{
    follow_values();
    if (!program || !m_values)
        return;
    // Uses the program's stored list of uniforms if it has entries and asks the program for the
    // active ones otherwise.
    const Hwshd_glsl_prog::Uniform_map& active =
        program->get_uniforms().empty() ? program->get_active_uniform_variables()
                                        : program->get_uniforms();
    m_complete = find_uniform(active, m_values->get_sampler_uniform(), &m_sampler.location,
                              &m_sampler.size);
    const auto& arrays = m_values->get_arrays();
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        // Cleared first, so an array missing from this program does not keep a place found
        // earlier.
        m_arrays[i] = Located();
        // The &= evaluates its right side even after a miss, so the remaining arrays are still
        // located. m_complete ends up true only if the sampler and each array were found.
        m_complete &= find_uniform(active, arrays[i].uniform, &m_arrays[i].location,
                                   &m_arrays[i].size);
    }
}

// An index out of range gives -1, the same answer as a uniform the program does not use.
int Hwshd_glsl_shadow_uniform_map::get_location(int array) const
{
    return array >= 0 && std::size_t(array) < m_arrays.size() ? m_arrays[std::size_t(array)].location
                                                            : -1;
}

void Hwshd_glsl_shadow_uniform_map::set_texture_unit(int slot, int unit)
{
    if (slot < 0 || std::size_t(slot) >= m_texture_units.size()) {
        warn_range("texture unit", slot, m_texture_units.size());
        return;
    }
    m_texture_units[std::size_t(slot)] = unit;
    // Units are not compared with the old ones: any assignment makes the next set_uniform() send
    // the whole list.
    m_units_sent = false;
}

int Hwshd_glsl_shadow_uniform_map::get_texture_unit(int slot) const
{
    if (slot < 0 || std::size_t(slot) >= m_texture_units.size()) {
        warn_range("texture unit", slot, m_texture_units.size());
        return -1;
    }
    return m_texture_units[std::size_t(slot)];
}

// Asks the handle rather than m_values, so it sees the textures of an object put there since the
// last set_uniform().
const HWLIB::Hw_texture* Hwshd_glsl_shadow_uniform_map::get_shadow_map(int slot) const
{
    const Hwshd_glsl_shadow_values* values = m_handle ? m_handle->current.get() : nullptr;
    if (!values) {
        warn_range("texture", slot, 0);
        return nullptr;
    }
    return values->get_shadow_map_texture(slot);
}

// The program must be the one the uniforms were located in; its locations mean nothing in another.
void Hwshd_glsl_shadow_uniform_map::set_uniform(const Hwshd_glsl_prog* program)
{
    if (!program)
        return;
    const STLEXT::Shared_ptr<Hwshd_glsl_shadow_values> before = m_values;
    follow_values();
    if (!m_values)
        return;
    if (m_values.get() != before.get()) {
        // A new values object: its uniforms sit in the same program places.
        for (auto& s : m_sent)
            s = 0;
    }
    // Sampler units go up once and again only after set_texture_unit(). With 4 units and a sampler
    // array of size 2, two are sent.
    if (!m_units_sent && m_sampler.location != -1 && !m_texture_units.empty()) {
        const int count = std::min(int(m_texture_units.size()), m_sampler.size);
        program->set_uniform(m_sampler.location, unsigned(GL_INT), count, m_texture_units.data());
        m_units_sent = true;
    }
    const auto& arrays = m_values->get_arrays();
    for (std::size_t i = 0; i < arrays.size() && i < m_arrays.size(); ++i) {
        const Located& at = m_arrays[i];
        const Hwshd_glsl_shadow_values::Array& a = arrays[i];
        // An array the program does not use, or whose stamp was already sent, costs no call.
        if (at.location == -1 || m_sent[i] == a.stamp)
            continue;
        m_sent[i] = a.stamp;
        // Never more elements than the values hold or the program declared.
        const int count = std::min(m_values->get_slot_count(), at.size);
        // With zero slots there is no data to point at. The stamp is already recorded, so the
        // array is not looked at again until it changes.
        if (count <= 0)
            continue;
        // The type picks the vector that has storage; the other one is empty.
        if (a.type == GL_INT)
            program->set_uniform(at.location, a.type, count, a.ints.data());
        else
            program->set_uniform(at.location, a.type, count, a.floats.data(), false);
    }
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_light_state_values::Hwshd_glsl_light_state_values(int light_index)
    : m_name_prefix("kvd_light" + std::to_string(light_index) + "_")
{
    // A new record counts as modified in all fields, though no setter has run yet.
    for (int i = 0; i < FIELD_COUNT; ++i) {
        m_modified[i] = true;
        m_stamps[i] = m_clock;
    }
}

// With the clock at 5, a differing value gives the field stamp 6; setting the same value again
// clears the flag but leaves 6, so maps that have not sent it yet still do.
void Hwshd_glsl_light_state_values::changed(Field field, bool differs)
{
    m_modified[field] = differs;
    if (differs)
        m_stamps[field] = ++m_clock;
}

void Hwshd_glsl_light_state_values::set_position(const qv::math::Vector<float, 3>& value)
{
    // As in the shadow arrays, a NaN component counts as different at each set.
    const bool differs = !(value.x == m_position.x && value.y == m_position.y && value.z == m_position.z);
    m_position = value;
    changed(POSITION, differs);
}

void Hwshd_glsl_light_state_values::set_direction(const qv::math::Vector<float, 3>& value)
{
    const bool differs =
        !(value.x == m_direction.x && value.y == m_direction.y && value.z == m_direction.z);
    m_direction = value;
    changed(DIRECTION, differs);
}

void Hwshd_glsl_light_state_values::set_light_to_camera(const qv::math::Matrix<double, 4, 4>& value)
{
    bool differs = false;
    for (int i = 0; i < 16; ++i)
        differs |= !(value.elements[i] == m_light_to_camera.elements[i]);
    // An unchanged matrix saves the inversion, and both matrix fields are flagged as unmodified
    // together.
    if (!differs) {
        changed(LIGHT_TO_CAMERA, false);
        changed(CAMERA_TO_LIGHT, false);
        return;
    }
    m_light_to_camera = value;
    m_camera_to_light = value;
    // The copy is inverted in place. When that fails, it is set back to the forward matrix, so the
    // field does not hold a half-finished result.
    if (!qv::math::Matrix_inverter<double>::invert(m_camera_to_light))
        m_camera_to_light = value;
    // The inverse derives from the same input, so both stamps must move together or a program
    // would mix an old and a new matrix.
    changed(LIGHT_TO_CAMERA, true);
    changed(CAMERA_TO_LIGHT, true);
}

void Hwshd_glsl_light_state_values::set_type(int value)
{
    const bool differs = value != m_type;
    m_type = value;
    changed(TYPE, differs);
}

// The value is a cosine: the uniform maps send it as it is and also its arc cosine as the angle.
void Hwshd_glsl_light_state_values::set_spread(float value)
{
    const bool differs = !(value == m_spread);
    m_spread = value;
    changed(SPREAD, differs);
}

Hwshd_glsl_light_uniform_map::Hwshd_glsl_light_uniform_map(STLEXT::Shared_ptr<Handle> light,
                                                           const int (&locations)[LOCATION_COUNT])
    : m_handle(light)
{
    // The locations are copied, so the caller's array may go away; -1 marks a uniform that is not
    // sent.
    for (int i = 0; i < LOCATION_COUNT; ++i)
        m_locations[i] = locations[i];
    for (auto& s : m_sent)
        s = 0;
}

// Fills the places of the seven named uniforms. The link locations are not looked up here and stay
// -1 until the caller sets them.
void Hwshd_glsl_light_uniform_map::locate(const Hwshd_glsl_prog::Uniform_map& active,
                                          const std::string& prefix,
                                          int (&locations)[LOCATION_COUNT])
{
    // The order must match the Location constants, because the loop index is used directly as the
    // place in the result.
    static const char* const suffixes[7] = {"position", "direction", "transform_internal_to_light",
                                            "transform_light_to_internal", "type", "spread",
                                            "spread_cos"};
    for (int i = 0; i < LOCATION_COUNT; ++i)
        locations[i] = -1;
    for (int i = 0; i < 7; ++i) {
        const auto found = active.find(prefix + suffixes[i]);
        if (found != active.end())
            locations[i] = found->second.location;
    }
}

void Hwshd_glsl_light_uniform_map::set_uniform(const Hwshd_glsl_prog* program)
{
    typedef Hwshd_glsl_light_state_values L;
    STLEXT::Shared_ptr<L> current = m_handle ? m_handle->current : STLEXT::Shared_ptr<L>();
    if (!program || !current)
        return;
    // The map holds a reference to the record it last sent from, so a replaced record always
    // differs in address and has all its sent stamps reset.
    if (current.get() != m_values.get()) {
        m_values = current;
        for (auto& s : m_sent)
            s = 0;
    }
    const L& v = *m_values;
    // Has a side effect: it records the stamp as sent, so a second call for the same field returns
    // false. It also does so when the program lacks the uniform, which then is not considered
    // again until the value changes.
    auto due = [&](L::Field field) {
        if (m_sent[field] == v.get_stamp(field))
            return false;
        m_sent[field] = v.get_stamp(field);
        return true;
    };
    if (due(L::POSITION) && m_locations[POSITION] != -1)
        program->set_uniform(m_locations[POSITION], v.get_position());
    if (due(L::DIRECTION) && m_locations[DIRECTION] != -1)
        program->set_uniform(m_locations[DIRECTION], v.get_direction());
    if (due(L::CAMERA_TO_LIGHT) && m_locations[INTERNAL_TO_LIGHT] != -1)
        program->set_uniform(m_locations[INTERNAL_TO_LIGHT], v.get_camera_to_light(), false);
    // Light shaders read both directions; the inverse is kept beside it for them.
    if (due(L::LIGHT_TO_CAMERA) && m_locations[LIGHT_TO_INTERNAL] != -1)
        program->set_uniform(m_locations[LIGHT_TO_INTERNAL], v.get_light_to_camera(), false);
    if (due(L::TYPE) && m_locations[TYPE] != -1)
        program->set_uniform(m_locations[TYPE], v.get_type());
    // One check covers both uniforms, because a second one would find the stamp already taken. A
    // stored 0.5 goes up as an angle of about 1.047 radians and as the cosine 0.5.
    if (due(L::SPREAD)) {
        if (m_locations[SPREAD] != -1)
            program->set_uniform(m_locations[SPREAD], std::acos(v.get_spread()));
        if (m_locations[SPREAD_COS] != -1)
            program->set_uniform(m_locations[SPREAD_COS], v.get_spread());
    }
    // The slot indices have no stamp check here and go up at each call; -1 tells the shader that
    // the light has no map of that kind.
    if (m_locations[LINK_2D] != -1)
        program->set_uniform(m_locations[LINK_2D], v.get_shadow_2d_index());
    if (m_locations[LINK_CUBE] != -1)
        program->set_uniform(m_locations[LINK_CUBE], v.get_shadow_cube_index());
}

// ---------------------------------------------------------------------------------------------

Hwshd_glsl_default_light_variables::Hwshd_glsl_default_light_variables(
    const std::string& light_name, const std::string& parameter_prefix,
    const Hwshd_glsl_prog* program)
    : m_color(0, 0, 0, 0)
{
    // Both lists follow the order of the Location constants: the nine parameters take the places 0
    // to 8, the six state uniforms 9 to 14.
    static const char* const parameters[9] = {"_color", "_attenuation_type", "_attenuation_start",
                                              "_attenuation_stop", "_attenuation_decay", "_cone",
                                              "_factor", "_shadow", "_enabled"};
    static const char* const state[6] = {"_position", "_direction", "_eye_to_light",
                                         "_type", "_spread", "_spread_cos"};
    // Without a program each location is -1, so set_uniform() later sends nothing. Parameters and
    // light state are looked up under different prefixes.
    for (int i = 0; i < 9; ++i)
        m_locations[i] = program ? program->get_uniform_location((parameter_prefix + parameters[i]).c_str()) : -1;
    for (int i = 0; i < 6; ++i)
        m_locations[9 + i] = program ? program->get_uniform_location((light_name + state[i]).c_str()) : -1;
}

// Only copies; nothing reaches a program before set_uniform(). Enabled and shadow come from the
// caller and not from the light.
void Hwshd_glsl_default_light_variables::update_values(const SSHAD::Simplify_shader_light& light,
                                                       bool enabled, bool shadow)
{
    m_color = light.color;
    m_attenuation_type = light.attenuation_type;
    m_attenuation_start = light.attenuation_start;
    m_attenuation_stop = light.attenuation_stop;
    m_attenuation_decay = light.attenuation_decay;
    m_cone = light.cone;
    m_factor = light.factor;
    m_shadow = shadow;
    m_enabled = enabled;
}

void Hwshd_glsl_default_light_variables::set_uniform(const Hwshd_glsl_prog* program) const
{
    if (!program)
        return;
    auto at = [&](Location which) { return m_locations[which]; };
    // Sent before the early return, so the shader learns that a light went off. The other uniforms
    // of a disabled light keep their old values.
    if (at(ENABLED) != -1)
        program->set_uniform(at(ENABLED), m_enabled);
    if (!m_enabled)
        return;
    if (at(COLOR) != -1)
        program->set_uniform(at(COLOR), m_color);
    if (at(ATTENUATION_TYPE) != -1)
        program->set_uniform(at(ATTENUATION_TYPE), m_attenuation_type);
    if (at(ATTENUATION_START) != -1)
        program->set_uniform(at(ATTENUATION_START), m_attenuation_start);
    if (at(ATTENUATION_STOP) != -1)
        program->set_uniform(at(ATTENUATION_STOP), m_attenuation_stop);
    if (at(ATTENUATION_DECAY) != -1)
        program->set_uniform(at(ATTENUATION_DECAY), m_attenuation_decay);
    if (at(CONE) != -1)
        program->set_uniform(at(CONE), m_cone);
    if (at(FACTOR) != -1)
        program->set_uniform(at(FACTOR), m_factor);
    if (at(SHADOW) != -1)
        program->set_uniform(at(SHADOW), m_shadow);
    // Without a light state (not assigned yet, or cleared by a flush) the state uniforms
    // keep what they hold.
    const Hwshd_glsl_light_state_values* s = light_state ? light_state->current.get() : nullptr;
    // The record is fetched through the handle at each call, so one put there later is picked up
    // without further notice.
    if (!s)
        return;
    if (at(POSITION) != -1)
        program->set_uniform(at(POSITION), s->get_position());
    if (at(DIRECTION) != -1)
        program->set_uniform(at(DIRECTION), s->get_direction());
    // The shader transforms from camera space into light space, so it gets the inverse matrix.
    if (at(EYE_TO_LIGHT) != -1)
        program->set_uniform(at(EYE_TO_LIGHT), s->get_camera_to_light(), false);
    if (at(TYPE) != -1)
        program->set_uniform(at(TYPE), s->get_type());
    // The stored cosine is turned back into an angle: 1 becomes 0, and 0 becomes about 1.571
    // radians.
    if (at(SPREAD) != -1)
        program->set_uniform(at(SPREAD), std::acos(s->get_spread()));
    if (at(SPREAD_COS) != -1)
        program->set_uniform(at(SPREAD_COS), s->get_spread());
}

} // namespace HWSHADER
} // namespace QV
