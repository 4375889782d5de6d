/*
 * Turns the parameter statements of a shader definition into attributes of the bound function or
 * material. One of the two set calls must come first; without a bound argument set the later calls
 * store nothing. init_current_parameter opens a frame, either a new attribute for a top-level name
 * or a place inside m_attribute for a member, and the add_param_value overloads pass converted
 * bytes to store, which writes for the innermost frame. Braces supply the prefix for member
 * lookup, and brackets gather dynamic arrays in a list that stop_array copies into the attribute.
 * Closing the outermost frame hands the attribute to the arguments.
 */
#include "impexp/qvtext/shader_def.h"

#include "base/attr/attribute_set.h"
#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/qv_log.h"
#include "impexp/qvtext/scene_tracker.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace IMPQV {
namespace {

bool is_reference(ATTR::Type_code code)
{
    return ATTR::Type::component_type(code) == ATTR::TYPE_TAG;
}

// Truncated toward zero; beyond the range the ends, NaN 0.
int32_t to_int32(double value)
{
    // NaN is the one value unequal to itself. It is caught here because both range tests below are
    // false for it and converting it to an integer is undefined.
    if (value != value)
        return 0;
    // The cast at the end is defined only if the truncated value fits, so the ends are cut off
    // first: 3e9 gives 2147483647, while -2.7 reaches the cast and becomes -2.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

} // namespace

Shader_def_tracker::Shader_def_tracker(Context& context, const std::string& name)
    : m_context(context), m_name(name)
{
}

Shader_def_tracker::~Shader_def_tracker() = default;

// If the access yields no declaration, m_function and both set pointers become null and the
// tracker is inactive. Otherwise m_arguments and m_inputs point into the instance and the
// declaration, so the instance has to outlive the tracker's use of it.
void Shader_def_tracker::set_function(FUNCTION::Function* function, DB::Tag decl)
{
    DB::Transaction* transaction = m_context.get_env().get_transaction();
    m_decl.set_access(decl, transaction);
    m_function = m_decl.get_ptr() ? function : nullptr;
    m_material = nullptr;
    m_arguments = m_function ? &m_function->get_input() : nullptr;
    m_inputs = m_function ? &m_decl->get_input() : nullptr;
    if (m_function && !m_function->get_decl().is_valid())
        m_function->set_decl(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
}

// Mirrors set_function and clears m_function, so that at most one of the two is bound and the last
// call wins.
void Shader_def_tracker::set_material(MATERIAL::Material* material, DB::Tag decl)
{
    DB::Transaction* transaction = m_context.get_env().get_transaction();
    m_material_decl.set_access(decl, transaction);
    m_material = m_material_decl.get_ptr() ? material : nullptr;
    m_function = nullptr;
    m_arguments = m_material ? &m_material->get_input() : nullptr;
    m_inputs = m_material ? &m_material_decl->get_input() : nullptr;
    if (m_material && !m_material->get_decl().is_valid())
        m_material->set_decl(DB::Typed_tag<MATERIAL::Material_decl>(decl));
}

// Null also for an open frame whose name was not found, because init_current_parameter leaves its
// type unset.
const ATTR::Type* Shader_def_tracker::get_current_type() const
{
    return m_frames.empty() ? nullptr : m_frames.back().type;
}

// Peels off the array levels, so that a value in brackets is checked against the kind of one
// element. A type that is no array comes back as it is.
const ATTR::Type* Shader_def_tracker::element_type(const ATTR::Type* type) const
{
    while (type && type->get_code() == ATTR::TYPE_ARRAY)
        type = type->get_child();
    return type;
}

// A frame is pushed even for a name that cannot be resolved, so that the matching
// fini_current_parameter pops that frame and not its parent.
bool Shader_def_tracker::init_current_parameter(const char* name)
{
    if (!is_active() || !name)
        return false;
    Frame frame;
    // Read before the new frame goes on the stack: below an ignored parameter the members are
    // ignored too, without a lookup or a further debug line.
    const bool inherited = !is_input_valid();
    frame.ignored = true;
    if (!inherited) {
        size_t offset = 0;
        const ATTR::Type* type = nullptr;
        if (m_frames.empty()) {
            const ATTR::Attribute* declared = m_inputs->lookup(name);
            if (declared) {
                // The frames keep pointers into this attribute's type, so it must stay alive and
                // unreplaced until the last frame is closed.
                m_attribute.reset(new ATTR::Attribute(ATTR::Attribute::id_create(name),
                                                      declared->get_type()));
                m_attribute->set_global(true);
                type = &m_attribute->get_type();
                frame.path = name;
            }
        } else if (m_attribute && !m_roots.empty()) {
            // The innermost brace supplies the prefix: root "lights[2]" and name "color" give
            // "lights[2].color".
            frame.path = m_roots.back() + "." + name;
            type = m_attribute->get_type().lookup(frame.path.c_str(), &offset);
            // Inside an element of a dynamic array of structs the path names no index, so the
            // offset is counted from the element's start.
            frame.element_sink = m_root_sinks.back();
        }
        // The room a member may use: one element of the list when it lies in a dynamic array's
        // element, else the attribute's whole value block.
        const size_t block = frame.element_sink ? frame.element_sink->get_type().sizeof_elem()
                             : m_attribute ? m_attribute->get_type().sizeof_all()
                                           : 0;
        // The subtraction comes after offset <= block is known, so it cannot wrap. In a block of
        // 32 bytes a 12-byte member at offset 16 fits, since 12 <= 16, and one at offset 24 is
        // refused.
        if (type && offset <= block && type->sizeof_all() <= block - offset) {
            frame.type = type;
            frame.start = frame.offset = offset;
            frame.end = offset + type->sizeof_all();
            frame.ignored = false;
        } else {
            qv_module_log(LOG_DEBUG, 0, "Cannot find parameter \"%s\" of shader def \"%s\"", name,
                          m_name.c_str());
        }
    }
    m_frames.push_back(std::move(frame));
    return !m_frames.back().ignored;
}

// Closing a member only pops its frame; the attribute is dealt with when the outermost one closes.
// If that one is ignored the whole parameter is dropped, even values already stored.
void Shader_def_tracker::fini_current_parameter(bool incremental)
{
    if (!is_active() || m_frames.empty())
        return;
    const bool ignored = m_frames.back().ignored;
    m_frames.pop_back();
    if (!m_frames.empty())
        return;
    // Emptying m_attribute first lets the next parameter start without one on both paths, and an
    // ignored attribute is freed on return.
    std::unique_ptr<ATTR::Attribute> attribute(std::move(m_attribute));
    if (!attribute || ignored)
        return;
    ATTR::Attribute_set& arguments = *m_arguments;
    // Takes out the argument with the same id, so that the new one replaces it.
    if (incremental)
        arguments.detach(attribute->get_id());
    arguments.attach(ATTR::Attribute_ptr(attribute.release()));
}

// A negative count stands for a value that has no count, a text or a tag, and selects the message
// without the bracketed number.
void Shader_def_tracker::log_unexpected(const char* kind, int count, int number)
{
    const ATTR::Type* type = get_current_type();
    const std::string parameter = m_frames.empty() ? std::string() : m_frames.back().path;
    if (count < 0)
        qv_log(m_context, LOG_WARNING, number, "Unexpected shader parameter value (%s), expected %s for '%s'",
               kind, type ? type->type_name() : "<illegal>", parameter.c_str());
    else
        qv_log(m_context, LOG_WARNING, number,
               "Unexpected shader parameter value (%s)[%d], expected %s for '%s'", kind, count,
               type ? type->type_name() : "<illegal>", parameter.c_str());
}

// Tries three targets in turn: the open list of a dynamic array, the current element of an
// enclosing list, and the attribute's own block. The block comes last because in the first two
// cases the frame's offset is not the value's place in it.
bool Shader_def_tracker::store(const void* value, size_t bytes)
{
    if (m_frames.empty() || !m_attribute)
        return false;
    Frame& frame = m_frames.back();
    if (frame.ignored)
        return false;
    if (frame.elements) {
        // One value is one whole element here, so its size must match exactly; the frame's offset
        // stays as it is.
        if (frame.elements->get_type().sizeof_elem() != bytes)
            return false;
        frame.elements->add_value(value, nullptr, 0);
        return true;
    }
    if (frame.element_sink) {
        if (frame.type->get_arraysize() == 0 || frame.offset > frame.end || bytes > frame.end - frame.offset)
            return false;
        // One value of the member: its kind, once.
        const ATTR::Type one(element_type(frame.type)->get_code(), nullptr, 1);
        if (one.sizeof_elem() != bytes)
            return false;
        frame.element_sink->add_value(value, &one, frame.offset);
        // Moving on lets a fixed array member take several values: three 4-byte floats from offset
        // 8 go to 8, 12 and 16, and with the end at 20 a fourth is refused.
        frame.offset += bytes;
        return true;
    }
    // A dynamic array is written only through its element list.
    if (frame.type->get_arraysize() == 0)
        return false;
    // Testing offset against end first keeps the unsigned difference from wrapping, which would
    // let a frame past its end write outside its storage.
    if (frame.offset > frame.end || bytes > frame.end - frame.offset)
        return false;
    std::memcpy(m_attribute->set_values() + frame.offset, value, bytes);
    frame.offset += bytes;
    return true;
}

void Shader_def_tracker::add_param_value(const bool* values, int count)
{
    const ATTR::Type* type = element_type(get_current_type());
    if (!is_active() || !type || !is_input_valid())
        return;
    if (type->get_code() != ATTR::TYPE_BOOLEAN || count != 1) {
        log_unexpected("boolean", count, 35);
        return;
    }
    // Stored as one byte, 0 or 1, whatever the size of bool is on the platform.
    const unsigned char byte = values[0] ? 1 : 0;
    store(&byte, 1);
}

// The count of numbers and the declared kind together choose the conversion. A pair without a case
// below falls through to the message at the end and stores nothing.
void Shader_def_tracker::add_param_value(const double* values, int count)
{
    const ATTR::Type* type = element_type(get_current_type());
    if (!is_active() || !type || !is_input_valid() || !values || count < 1)
        return;
    // f has room for 16 floats, so a longer list is cut to its first 16 numbers and then handled
    // as 16.
    if (count > 16)
        count = 16;
    float f[16];
    for (int i = 0; i < count; ++i)
        f[i] = float(values[i]);
    const ATTR::Type_code code = type->get_code();
    auto floats = [&](int n) { store(f, size_t(n) * sizeof(float)); };
    // Double kinds are copied from values itself, since a detour through f would round them to
    // float.
    auto doubles = [&](int n) { store(values, size_t(n) * sizeof(double)); };
    switch (count) {
    case 1:
        if (code == ATTR::TYPE_SCALAR)
            return floats(1);
        if (code == ATTR::TYPE_DSCALAR)
            return doubles(1);
        if (code == ATTR::TYPE_INT32) {
            const double v = values[0];
            // 2147483647.9 passes without a warning, because truncation brings it into range,
            // while 2147483648 warns. Written as a negation, the test is also true for NaN, which
            // is then stored as 0.
            if (!(v > -2147483649.0 && v < 2147483648.0))
                qv_log(m_context, LOG_WARNING, 37,
                       "The value %g of the integer parameter '%s' is not a number in its range and is clamped",
                       v, m_frames.empty() ? "" : m_frames.front().path.c_str());
            const int32_t i = to_int32(v);
            store(&i, sizeof i);
            return;
        }
        break;
    case 3:
        // A two-component vector takes the first two of the three numbers; the third is dropped
        // without a message.
        if (code == ATTR::TYPE_VECTOR2)
            return floats(2);
        if (code == ATTR::TYPE_VECTOR3)
            return floats(3);
        if (code == ATTR::TYPE_DVECTOR2)
            return doubles(2);
        if (code == ATTR::TYPE_DVECTOR3)
            return doubles(3);
        if (code == ATTR::TYPE_COLOR) {
            // Only three entries of f are filled, so the fourth must be set before four floats are
            // copied.
            f[3] = 0.0f;
            return floats(4);
        }
        break;
    case 4:
        if (code == ATTR::TYPE_VECTOR4 || code == ATTR::TYPE_COLOR || code == ATTR::TYPE_MATRIX2X2)
            return floats(4);
        if (code == ATTR::TYPE_DVECTOR4)
            return doubles(4);
        break;
    // From here on the matrix numbers are copied in the order they were written; nothing is
    // transposed.
    case 6:
        if (code == ATTR::TYPE_MATRIX2X3 || code == ATTR::TYPE_MATRIX3X2)
            return floats(6);
        break;
    case 8:
        if (code == ATTR::TYPE_MATRIX4X2 || code == ATTR::TYPE_MATRIX2X4)
            return floats(8);
        break;
    case 9:
        if (code == ATTR::TYPE_MATRIX3X3)
            return floats(9);
        break;
    case 12:
        if (code == ATTR::TYPE_MATRIX4X3 || code == ATTR::TYPE_MATRIX3X4)
            return floats(12);
        break;
    case 16:
        if (code == ATTR::TYPE_MATRIX)
            return floats(16);
        if (code == ATTR::TYPE_DMATRIX)
            return doubles(16);
        break;
    default:
        break;
    }
    log_unexpected("float or int", count, 36);
}

void Shader_def_tracker::add_param_value(const std::string& text)
{
    const ATTR::Type* type = get_current_type();
    if (!is_active() || !type || !is_input_valid())
        return;
    // The array levels are not peeled off here, so the declared type itself must be a single
    // string. A string member of a struct element meets this too.
    if (type->get_code() != ATTR::TYPE_STRING || type->get_arraysize() != 1) {
        log_unexpected("string", -1, 35);
        return;
    }
    Frame& frame = m_frames.back();
    if (frame.offset > frame.end || sizeof(char*) > frame.end - frame.offset)
        return;
    // The attribute owns the copy it takes.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // store copies the pointer, not the characters. When it refuses, nothing else holds the copy,
    // so it is freed here.
    if (!store(&copy, sizeof copy))
        delete[] copy;
}

void Shader_def_tracker::add_param_value(DB::Tag tag)
{
    const ATTR::Type* type = element_type(get_current_type());
    if (!is_active() || !type || !is_input_valid())
        return;
    if (!is_reference(type->get_code())) {
        log_unexpected("tag", -1, 34);
        return;
    }
    const uint32_t value = tag.get_uint();
    store(&value, sizeof value);
}

// Attaches a function's named output instead of a value. The tag is checked before the tracker's
// own state, so a bad reference is reported even when the parameter is ignored or nothing is
// bound.
void Shader_def_tracker::assign(DB::Tag tag, const std::string& output)
{
    DB::Transaction* transaction = m_context.get_env().get_transaction();
    if (!tag.is_valid() || !transaction) {
        qv_log(m_context, LOG_ERROR, 0, "Attempt to assign a non-existing shader to a shader parameter");
        return;
    }
    if (transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID) {
        const char* name = transaction->tag_to_name(tag);
        qv_log(m_context, LOG_ERROR, 2, "Attempt to assign a non-shader %s to a shader parameter",
               name ? name : "");
        return;
    }
    if (!is_active() || m_frames.empty() || !m_attribute || !is_input_valid())
        return;
    // Null addresses the parameter as a whole. For a member it is the name held by its type, not
    // the dotted path; the frame is not ignored here, so its type is set.
    const char* member = m_frames.size() == 1 ? nullptr : m_frames.back().type->get_name().c_str();
    m_attribute->add_attachment(ATTR::Attachment(member, tag, output.c_str(), false));
}

// Attaches by name rather than by tag: the tag is a default one, the name takes the place of the
// output, and the flag that assign leaves false is true.
void Shader_def_tracker::assign_interface(const char* name)
{
    if (!is_active() || m_frames.empty() || !m_attribute || !is_input_valid())
        return;
    const char* member = m_frames.size() == 1 ? nullptr : m_frames.back().type->get_name().c_str();
    m_attribute->add_attachment(ATTR::Attachment(member, DB::Tag(), name, true));
}

// An ignored frame gets an entry too, so that stop_struct removes the one of its own brace.
void Shader_def_tracker::start_struct()
{
    if (!is_active() || m_frames.empty())
        return;
    const Frame& frame = m_frames.back();
    std::string root = frame.path;
    // The third element of a fixed array "lights" gives "lights[2]". An open dynamic array leaves
    // in_array false, so its path gets no index.
    if (frame.in_array)
        root += "[" + std::to_string(frame.index) + "]";
    m_roots.push_back(root);
    // The braces of a dynamic array's element fill that element; a struct member of such an
    // element goes on filling it.
    m_root_sinks.push_back(frame.elements ? frame.elements.get() : frame.element_sink);
}

void Shader_def_tracker::stop_struct()
{
    if (!is_active())
        return;
    if (m_roots.empty()) {
        qv_module_log(LOG_WARNING, 23, "Trying to pop last sub name from *empty* root stack");
        return;
    }
    m_roots.pop_back();
    m_root_sinks.pop_back();
}

// A fixed array has its storage in the attribute and is written in place. A dynamic one has no
// length yet, so its elements are gathered in a list until stop_array.
void Shader_def_tracker::start_array()
{
    if (!is_active() || m_frames.empty())
        return;
    Frame& frame = m_frames.back();
    if (frame.ignored)
        return;
    // An array inside an element of a dynamic array is nested too: its elements would need a
    // list of their own inside a list.
    if (frame.in_array || frame.elements || (frame.element_sink && frame.type->get_arraysize() == 0)) {
        qv_log(m_context, LOG_ERROR, 37, "Nested arrays are currently not supported in qv files.");
        frame.ignored = true;
        return;
    }
    const ATTR::Type* type = element_type(frame.type);
    if (frame.type->get_arraysize() != 0) {
        frame.in_array = true;
        frame.index = 0;
        return;
    }
    // A list of structs needs the member layout, so the declared type is passed; for other kinds a
    // type of one value is enough.
    if (type->get_code() == ATTR::TYPE_STRUCT) {
        frame.elements.reset(Values_container::create(type));
        if (!frame.elements)
            frame.ignored = true;
        return;
    }
    const ATTR::Type one(type->get_code(), nullptr, 1);
    frame.elements.reset(Values_container::create(&one));
    if (!frame.elements)
        frame.ignored = true;
}

void Shader_def_tracker::start_array_element()
{
    if (!is_active() || m_frames.empty())
        return;
    Frame& frame = m_frames.back();
    if (frame.elements)
        frame.elements->start_element();
}

void Shader_def_tracker::stop_array_element()
{
    if (!is_active() || m_frames.empty())
        return;
    Frame& frame = m_frames.back();
    if (frame.in_array) {
        ++frame.index;
        // The elements of a static array of structs are placed by their index.
        const ATTR::Type* type = element_type(frame.type);
        // With 24-byte elements from start 8, closing the second makes the index 2 and the offset
        // 8 + 2 * 24 = 56. For other kinds store has already moved the offset.
        if (type && type->get_code() == ATTR::TYPE_STRUCT)
            frame.offset = frame.start + frame.index * type->sizeof_elem();
    }
}

// Turns the gathered list into the record of a dynamic array, a 32-bit count and a pointer to a
// separate block. For a fixed array it only ends the indexing.
void Shader_def_tracker::stop_array()
{
    if (!is_active() || m_frames.empty())
        return;
    Frame& frame = m_frames.back();
    frame.in_array = false;
    if (!frame.elements)
        return;
    // Taken out of the frame first, so that the array counts as closed on each return below.
    const Values_ptr elements = std::move(frame.elements);
    frame.elements.reset();
    if (!m_attribute)
        return;
    const size_t count = elements->get_count();
    if (count == 0) {
        qv_log(m_context, LOG_WARNING, 14, "The given shader values array does not contain any data.");
        return;
    }
    const ATTR::Type one(element_type(frame.type)->get_code(), nullptr, 1);
    // The type built above carries no members, so a struct's size has to come from the list.
    const size_t size = one.get_code() == ATTR::TYPE_STRUCT ? elements->get_type().sizeof_elem() : one.sizeof_elem();
    char* slot = m_attribute->set_values() + frame.start;
    char* old = nullptr;
    std::memcpy(&old, slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof old);
    if (old || frame.end - frame.start < ATTR::DYNAMIC_ARRAY_SLOT_SIZE || count > UINT32_MAX)
        return; // a second list for the same array, or no room for its record
    // Three floats take 3 * 4 = 12 bytes. Once the record is written below, it holds the only
    // pointer to this block.
    char* block = new char[count * size];
    std::memcpy(block, elements->get_values(), count * size);
    // The texts its elements name now belong to the attribute.
    elements->hand_over();
    const uint32_t n = uint32_t(count);
    std::memcpy(slot, &n, sizeof n);
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &block, sizeof block);
}

void read_shader_param_values(Shader_def_tracker* tracker, const Scene_tracker& scene,
                              Context& context, const char* name)
{
    if (!tracker || !tracker->is_active() || !tracker->is_input_valid())
        return;
    const ATTR::Type* type = tracker->get_current_type();
    // Input counts as valid when no frame is open, so a null type here means that no parameter has
    // been started.
    if (!type) {
        qv_log(context, LOG_WARNING, 34,
               "Cannot retrieve the current type while reading parameter \"%s\"", name ? name : "");
        return;
    }
    while (type->get_code() == ATTR::TYPE_ARRAY && type->get_child())
        type = type->get_child();
    const ATTR::Type_code component = ATTR::Type::component_type(type->get_code());
    if (component == ATTR::TYPE_TAG) {
        const DB::Tag tag = scene.get_tag(name);
        if (!tag.is_valid())
            qv_log(context, LOG_ERROR, 22,
                   "Using an unknown element \"%s\" as a shader parameter value.", name ? name : "");
        // An unknown name is reported, yet its tag is still passed on, so the values after it in
        // an array keep their places.
        tracker->add_param_value(tag);
    } else if (component == ATTR::TYPE_STRING) {
        tracker->add_param_value(std::string(name ? name : ""));
    } else if (component != ATTR::TYPE_ILLEGAL && type->get_code() != ATTR::TYPE_STRUCT) {
        qv_log(context, LOG_ERROR, 21,
               "There seems to be a syntax error before element \"%s\" as a shader parameter value.",
               name ? name : "");
    }
}

} // namespace IMPQV
} // namespace QV
