/*
 * Stands in for the Cg runtime by keeping names and writing calls down as text, with no graphics
 * work. A test first declares the parameters and types an effect should have; lookups then succeed
 * only for declared names, while setters, creations, connections and pass changes append lines to
 * one log in call order. A parameter handle is a pointer to its stored name, which is how later
 * calls turn it back into text. Types are small numbers into a list of names, with 0 for none.
 */
#include "preview/renderer/testing/recording_cg_layer.h"

#include <cstdio>

namespace QV {
namespace VRENDER {
namespace TESTING {

namespace {

// Each value gets a leading space, so the result can be appended directly to a label; n = 0 gives
// an empty text. %g keeps six significant digits, so the float 0.1 reads 0.1 and values that
// differ beyond that look the same in the log.
template <typename T>
std::string numbers(int n, const T* v)
{
    std::string text;
    char buffer[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, " %g", double(v[i]));
        text += buffer;
    }
    return text;
}

} // namespace

void Recording_cg_layer::declare(const std::string& name, int type)
{
    m_declared.insert(name);
    // Type 0 stores nothing, and the type query answers 0 for names without an entry.
    if (type)
        m_parameter_types[name] = type;
}

// The number is the position in the list plus one: the first type gets 1, the second 2. Members
// are declared under the type, so a type L with member c adds L.c.
void Recording_cg_layer::declare_type(const std::string& name, const std::vector<std::string>& members)
{
    m_types[name] = int(m_type_names.size()) + 1;
    m_type_names.push_back(name);
    for (const std::string& member : members)
        m_declared.insert(name + "." + member);
}

// One name always yields the same pointer, so handles can be compared. The pointer goes to the
// element inside m_names, so that container must not move its elements when more are added.
VESKGUI::Cg_layer::Parameter Recording_cg_layer::handle(const std::string& name)
{
    auto found = m_handles.find(name);
    if (found != m_handles.end())
        return found->second;
    m_names.push_back(name);
    Parameter p = &m_names.back();
    m_handles[name] = p;
    return p;
}

// Null gets a readable text, so logging a call with a null parameter does not dereference it.
std::string Recording_cg_layer::name_of(Parameter p) const
{
    return p ? *static_cast<const std::string*>(p) : std::string("(null)");
}

// The result is just a non-null token, the same for every effect; a null source is recorded as an
// empty text.
void* Recording_cg_layer::create_effect(void*, const char* source)
{
    effect_texts.push_back(source ? source : "");
    return &effect_texts;
}

// A pass handle points to a single slot that holds the pass index.
VESKGUI::Cg_layer::Pass Recording_cg_layer::get_first_pass(Technique)
{
    m_passes.assign(1, 0);
    return pass_count > 0 ? &m_passes[0] : nullptr;
}

// Advances the shared slot, so an earlier handle shows the new index too. With pass_count 2 the
// walk gives 0, then 1, then null, and the slot stays at 1.
VESKGUI::Cg_layer::Pass Recording_cg_layer::get_next_pass(Pass pass)
{
    const int next = pass ? *static_cast<int*>(pass) + 1 : 0;
    if (next >= pass_count)
        return nullptr;
    m_passes[0] = next;
    return &m_passes[0];
}

void Recording_cg_layer::set_pass_state(Pass pass)
{
    log.push_back("set pass " + (pass ? std::to_string(*static_cast<int*>(pass)) : std::string("(null)")));
}

void Recording_cg_layer::reset_pass_state(Pass pass)
{
    log.push_back("reset pass " + (pass ? std::to_string(*static_cast<int*>(pass)) : std::string("(null)")));
}

VESKGUI::Cg_layer::Parameter Recording_cg_layer::get_named_effect_parameter(Effect effect, const char* name)
{
    if (!effect || !name || !m_declared.count(name))
        return nullptr;
    return handle(name);
}

VESKGUI::Cg_layer::Parameter Recording_cg_layer::get_named_struct_parameter(Parameter p, const char* name)
{
    if (!p || !name)
        return nullptr;
    const std::string parent = name_of(p);
    // Members of a made instance are those its type declares.
    auto instance = m_instance_type.find(parent);
    // For an instance L#0 of type L, member c is looked up as L.c but the handle is named L#0.c,
    // so the log tells instances apart. Other parents, array elements included, need the member
    // declared under their own full name.
    const std::string declared = (instance != m_instance_type.end() ? instance->second : parent) + "." + name;
    if (!m_declared.count(declared))
        return nullptr;
    return handle(parent + "." + name);
}

// Neither the index nor the element's name is checked against what was declared; element 2 of a is
// simply a[2].
VESKGUI::Cg_layer::Parameter Recording_cg_layer::get_array_parameter(Parameter p, int i)
{
    return p ? handle(name_of(p) + "[" + std::to_string(i) + "]") : nullptr;
}

void Recording_cg_layer::set_array_size(Parameter p, int n)
{
    log.push_back("size " + name_of(p) + " " + std::to_string(n));
}

VESKGUI::Cg_layer::Type Recording_cg_layer::get_parameter_type(Parameter p)
{
    auto found = m_parameter_types.find(name_of(p));
    return found == m_parameter_types.end() ? 0 : found->second;
}

VESKGUI::Cg_layer::Type Recording_cg_layer::get_named_user_type(Effect, const char* name)
{
    auto found = name ? m_types.find(name) : m_types.end();
    return found == m_types.end() ? 0 : found->second;
}

// Instances are numbered per type from 0, as in L#0 and L#1. The type is remembered under the
// instance's name for member lookups. A number outside the list still yields a handle, named after
// (no type).
VESKGUI::Cg_layer::Parameter Recording_cg_layer::create_parameter(Context, Type type)
{
    const std::string type_name = type > 0 && size_t(type) <= m_type_names.size() ? m_type_names[size_t(type) - 1]
                                                                                   : std::string("(no type)");
    const std::string name = type_name + "#" + std::to_string(m_made[type_name]++);
    m_instance_type[name] = type_name;
    log.push_back("create " + name);
    return handle(name);
}

VESKGUI::Cg_layer::Parameter Recording_cg_layer::create_parameter_array(Context, Type type, int n)
{
    const std::string type_name = type > 0 && size_t(type) <= m_type_names.size() ? m_type_names[size_t(type) - 1]
                                                                                   : std::string("(no type)");
    // Arrays count under a key of their own that leaves out the length: L[3]#0 is followed by
    // L[2]#1, while single instances of L keep their separate count.
    const std::string name = type_name + "[" + std::to_string(n) + "]#" + std::to_string(m_made[type_name + "[]"]++);
    log.push_back("create " + name);
    return handle(name);
}

void Recording_cg_layer::connect_parameter(Parameter from, Parameter to)
{
    ++m_connections[name_of(to)];
    log.push_back("connect " + name_of(from) + " -> " + name_of(to));
}

void Recording_cg_layer::destroy_parameter(Parameter p) { log.push_back("destroy " + name_of(p)); }

int Recording_cg_layer::get_num_connected_to_parameters(Parameter p)
{
    auto found = m_connections.find(name_of(p));
    return found == m_connections.end() ? 0 : found->second;
}

// The letter after the count tells the overloads apart: three floats read p 3f 1 0 0, the same
// doubles p 3d 1 0 0.
void Recording_cg_layer::set_parameter(Parameter p, int n, const float* v)
{
    log.push_back(name_of(p) + " " + std::to_string(n) + "f" + numbers(n, v));
}

void Recording_cg_layer::set_parameter(Parameter p, int n, const double* v)
{
    log.push_back(name_of(p) + " " + std::to_string(n) + "d" + numbers(n, v));
}

// Values are logged in the order they were passed, without transposing; the word rows or columns
// says how to read them.
void Recording_cg_layer::set_matrix_parameter(Parameter p, Matrix_order order, int rows, int columns, const float* v)
{
    log.push_back(name_of(p) + " matrix " + (order == ROW_MAJOR ? "rows " : "columns ") + std::to_string(rows) + "x" +
                  std::to_string(columns) + "f" + numbers(rows * columns, v));
}

void Recording_cg_layer::set_matrix_parameter(Parameter p, Matrix_order order, int rows, int columns, const double* v)
{
    log.push_back(name_of(p) + " matrix " + (order == ROW_MAJOR ? "rows " : "columns ") + std::to_string(rows) + "x" +
                  std::to_string(columns) + "d" + numbers(rows * columns, v));
}

void Recording_cg_layer::set_texture_parameter(Parameter p, unsigned texture)
{
    log.push_back(name_of(p) + " texture " + std::to_string(texture));
}

} // namespace TESTING
} // namespace VRENDER
} // namespace QV
