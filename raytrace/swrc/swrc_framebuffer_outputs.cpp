/*
 * Turns the canvases of a render target into a list of per-sample outputs and moves that list
 * between hosts. The constructor parses each canvas name, checks size and format, and drops
 * unsuitable canvases with a warning; reorder() then puts colour outputs first and the result in
 * front. Six parallel vectors describe the outputs, so an index must mean the same output in all
 * of them, and two totals are kept beside them. deserialize() rebuilds everything in local
 * variables and stores it only after the counts, types and order agree.
 */
#include "raytrace/swrc/swrc_framebuffer_outputs.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "base/util/regex.h"
#include "raytrace/swrc/swrc_state_vars.h"
#include "scene/render/render_target.h"
#include "softshader/runtime/state_symbols.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace SWRC {

namespace {

// By value-type index: the attribute type code and the bytes of one value.
const ATTR::Type_code OUTPUT_ATTR_TYPES[OUTPUT_TYPE_COUNT] = {
    ATTR::Type_code(1),  ATTR::Type_code(4),  ATTR::Type_code(6),  ATTR::Type_code(10),
    ATTR::Type_code(7),  ATTR::Type_code(8),  ATTR::Type_code(9),  ATTR::Type_code(11),
    ATTR::Type_code(12), ATTR::Type_code(13), ATTR::Type_code(30), ATTR::Type_code(31),
    ATTR::Type_code(32), ATTR::Type_code(33), ATTR::Type_code(34), ATTR::Type_code(35),
    ATTR::Type_code(19), ATTR::Type_code(53), ATTR::Type_code(36), ATTR::Type_code(37),
    ATTR::Type_code(43), ATTR::Type_code(38), ATTR::Type_code(39), ATTR::Type_code(41),
    ATTR::Type_code(42), ATTR::Type_code(40), ATTR::Type_code(14), ATTR::Type_code(44),
    ATTR::Type_code(45), ATTR::Type_code(46), ATTR::Type_code(47), ATTR::Type_code(18),
    ATTR::Type_code(18), ATTR::Type_code(17), ATTR::Type_code(4),  ATTR::Type_code(27),
    ATTR::Type_code(50),
};
// Parallel to OUTPUT_ATTR_TYPES, so an entry added to one table belongs at the same index in the
// other. Index 16, OUTPUT_COLOR, pairs code 19 with 16 bytes. deserialize() compares incoming
// sizes with this table, so both ends need the same values.
const uint32_t OUTPUT_TYPE_SIZES[OUTPUT_TYPE_COUNT] = {
    1,   4,   4,   8,   8,   12,  16,  16, 24, 32, 8, 12, 16, 2, 3, 4, 16, 12, 128,
    128, 128, 128, 128, 128, 128, 128, 128, 4, 4,  4,  4, 4,  4,  0, 4, 0, 4,
};

// The format must contain exactly one %s, as what is the only argument passed on for it.
void warn(int number, const char* format, const char* what)
{
    LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, number, format, what);
}

// Matched by position with the shared array in name_ref(), so both need the same order.
const char* const STANDARD_NAMES[] = {"result", "diffuse", "glossy", "specular", "sum"};

} // namespace

ATTR::Type_code output_attr_type(int32_t index)
{
    // An index outside the table yields code 0 instead of reading past the end.
    return index >= 0 && index < OUTPUT_TYPE_COUNT ? OUTPUT_ATTR_TYPES[index] : ATTR::Type_code(0);
}

uint32_t output_type_size(int32_t index)
{
    return index >= 0 && index < OUTPUT_TYPE_COUNT ? OUTPUT_TYPE_SIZES[index] : 0;
}

// Wider than the type table, where only code 19 stands for a colour. The constructor therefore
// asks here first and maps all these codes to OUTPUT_COLOR. Code 23 is not among them.
bool Framebuffer_outputs::is_color_type(ATTR::Type_code code)
{
    switch (int(code)) {
    case 19: case 20: case 21: case 22: case 24: case 25: case 26: return true;
    default: return false;
    }
}

// The result may point into own, so own has to be the string kept in m_names; a temporary would
// leave the output with a dangling name.
const char* Framebuffer_outputs::name_ref(const std::string& own)
{
    const char* const shared[] = {SHADER::RESULT_STRING, SHADER::DIFFUSE_STRING,
                                  SHADER::GLOSSY_STRING, SHADER::SPECULAR_STRING,
                                  SHADER::SUM_STRING};
    if (own.empty())
        return SHADER::RESULT_STRING;
    // A standard name is swapped for the shared constant, so "sum" gives SHADER::SUM_STRING and
    // later code can compare addresses before it compares text.
    for (size_t i = 0; i < 5; ++i)
        if (own == STANDARD_NAMES[i])
            return shared[i];
    return own.c_str();
}

Framebuffer_outputs::Framebuffer_outputs(const RENDER::IRender_target* target)
{
    // A null target or one without canvases leaves an empty list with both totals at zero.
    const int count = target ? target->get_canvas_count() : 0;
    if (count <= 0)
        return;
    m_variables.reserve(size_t(count));
    m_type_ids.reserve(size_t(count));
    m_sizes.reserve(size_t(count));
    m_attr_types.reserve(size_t(count));
    m_canvas_index.reserve(size_t(count));
    m_names.reserve(size_t(count));

    // Group 1 is the scope, 2 the variable, 3 the bracketed index or nothing, 4 its digits and 5
    // the empty alternative. "State::abc[2]" gives "State", "abc", "[2]" and "2"; "State::abc"
    // leaves group 4 unset.
    const std::string pattern = std::string("(") + "State" + "|" + "Renderer" + ")" +
                                "::([[:alpha:]_]+)(\\[([[:digit:]]+)\\]|())";
    REGEX::Regex regex(pattern.c_str(), REGEX::RX_EXTENDED);
    std::vector<REGEX::regmatch_t> groups(regex ? regex.nr_of_matches() : 0);

    // The first canvas sets the resolution the others must share. If it is null, the reference
    // becomes 0 by 0.
    const IMAGE::Canvas* first = target->get_canvas(0);
    const int width = first ? first->get_size_x() : 0;
    const int height = first ? first->get_size_y() : 0;

    for (int i = 0; i < count; ++i) {
        const char* raw_name = target->get_canvas_name(i);
        const std::string name = raw_name ? raw_name : "";
        const IMAGE::Canvas* canvas = target->get_canvas(i);
        if (!canvas || canvas->get_size_x() != width || canvas->get_size_y() != height) {
            warn(10, "The resolution of canvas '%s' is different from the first canvas! "
                     "Ignoring this canvas.",
                 name.c_str());
            continue;
        }
        Output_variable variable;
        std::shared_ptr<const std::string> own;
        // Six groups are needed, the whole match and the five above. If the expression cannot be
        // used, each name is treated as a shader output.
        if (!regex || groups.size() < 6 || !regex.match(name.c_str(), groups.data())) {
            variable.kind = Output_variable::NAMED;
            // The string is put on the heap before name_ref() takes its address, so the pointer
            // stays good when the vectors move their elements.
            own = std::make_shared<const std::string>(name);
            variable.name = name_ref(*own);
        } else {
            const std::string scope = name.substr(size_t(groups[1].rm_so),
                                                  size_t(groups[1].rm_eo - groups[1].rm_so));
            const std::string var = name.substr(size_t(groups[2].rm_so),
                                                size_t(groups[2].rm_eo - groups[2].rm_so));
            const State_var_map& map = get_state_var_map();
            const auto found = map.find(var);
            if (found == map.end()) {
                warn(5, "Requested unknown state variable '%s'! Ignoring this canvas.", var.c_str());
                continue;
            }
            int32_t id = found->second;
            // The sign of the id tells the scope: negative ids belong to "Renderer", the others to
            // "State". Id 3 asked for as "Renderer" gives false != true and is refused; id -2
            // gives true != true and passes.
            if ((id < 0) != (scope == "Renderer")) {
                warn(11, "Wrong variable scope for '%s'! Ignoring this canvas.", var.c_str());
                continue;
            }
            // POSIX matching sets the offsets of a group that took no part to -1.
            const bool has_index = groups[4].rm_so >= 0;
            if (is_array_state_var(id)) {
                if (!has_index) {
                    warn(7, "Missing array index for state variable '%s'! Assuming index 0.",
                         var.c_str());
                } else {
                    const std::string digits = name.substr(size_t(groups[4].rm_so),
                                                           size_t(groups[4].rm_eo - groups[4].rm_so));
                    // strtoll() sets errno on overflow but does not reset it on success, so an old
                    // ERANGE would be mistaken for a new one.
                    errno = 0;
                    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
                    // A number too large for an int turns into index 0 here and passes the range
                    // test; 256 and other values that fit an int take the warning instead. Either
                    // way id stays at the first array element.
                    const long long index = errno == ERANGE || value > 2147483647LL ? 0 : value;
                    if (index >= 0 && index <= 255)
                        id += int32_t(index);
                    else
                        warn(9, "Invalid array index for state variable '%s'! Using index 0 instead.",
                             var.c_str());
                }
            } else if (has_index) {
                warn(8, "Needless array index for state variable '%s'! Ignoring the index.",
                     var.c_str());
            }
            variable.kind = Output_variable::STATE;
            variable.id = id;
        }

        ATTR::Type_code code = ATTR::Type_code(0);
        int components = 0;
        canvas->get_format(&code, &components, 0);
        int32_t type_id = -1;
        // The colour codes share one value type, but m_attr_types still records the canvas's own
        // code.
        if (is_color_type(code)) {
            type_id = OUTPUT_COLOR;
        } else {
            // The first match wins, which matters for codes listed twice: code 4 gives index 1,
            // not 34, and code 18 gives 31, not 32.
            for (int32_t t = 0; t < OUTPUT_TYPE_COUNT; ++t)
                if (OUTPUT_ATTR_TYPES[t] == code) {
                    type_id = t;
                    break;
                }
        }
        // The last point at which a canvas can be dropped. Nothing has been appended or counted
        // before it, so a skipped canvas leaves the lists and totals untouched.
        if (type_id < 0) {
            warn(6, "Requested unknown output format '%s'! Ignoring this canvas.",
                 ATTR::Type::type_name(code));
            continue;
        }
        if (type_id == OUTPUT_COLOR)
            ++m_num_color_outputs;
        m_variables.push_back(variable);
        m_type_ids.push_back(type_id);
        m_sizes.push_back(OUTPUT_TYPE_SIZES[type_id]);
        m_attr_types.push_back(code);
        // Records the position in the target, which differs from the position in the list once a
        // canvas is dropped: if canvas 1 of three is ignored, the list holds 0 and 2.
        m_canvas_index.push_back(uint32_t(i));
        // Null for a state variable, which is how get_names() tells the two kinds apart.
        m_names.push_back(own);
        m_output_size += OUTPUT_TYPE_SIZES[type_id];
    }
    // Has to come after the loop, because it needs the complete lists and the final number of
    // colour outputs.
    reorder();
}

// Looks at the first output alone and so depends on reorder() having moved a colour result to the
// front.
bool Framebuffer_outputs::contains_result_output() const
{
    if (m_variables.empty() || m_variables[0].kind != Output_variable::NAMED)
        return false;
    const char* name = m_variables[0].name;
    // The address test settles the usual case; the text test also accepts the same name stored
    // elsewhere.
    return name == SHADER::RESULT_STRING || (name && std::strcmp(name, "result") == 0);
}

// Variables are skipped, so an index into this list is not an output index. The original canvas
// name is returned, which is empty for a result canvas without a name.
std::vector<std::string> Framebuffer_outputs::get_names() const
{
    std::vector<std::string> names;
    for (const auto& name : m_names)
        if (name)
            names.push_back(*name);
    return names;
}

// Exchanges one output in all six lists at once. Name pointers survive because the characters
// belong to the shared strings, which do not move. The totals do not depend on order and need no
// update.
void Framebuffer_outputs::swap(size_t i, size_t j)
{
    std::swap(m_variables[i], m_variables[j]);
    std::swap(m_type_ids[i], m_type_ids[j]);
    std::swap(m_sizes[i], m_sizes[j]);
    std::swap(m_attr_types[i], m_attr_types[j]);
    std::swap(m_canvas_index[i], m_canvas_index[j]);
    std::swap(m_names[i], m_names[j]);
}

void Framebuffer_outputs::reorder()
{
    size_t s = 0;
    // Colours already in front stay where they are; s ends on the first output that is not a
    // colour.
    while (s < m_type_ids.size() && m_type_ids[s] == OUTPUT_COLOR)
        ++s;
    // s stays on the first non-colour output after each swap. Types 1, 16, 2, 16 become 16, 1, 2,
    // 16 and then 16, 16, 2, 1: the colours keep their relative order, the others may not.
    for (size_t q = s + 1; q < m_type_ids.size(); ++q)
        if (m_type_ids[q] == OUTPUT_COLOR)
            swap(s++, q);
    // Only colour outputs are searched, so a result of another type is not moved ahead of them.
    // The first match is taken.
    for (size_t i = 0; i < m_num_color_outputs && i < m_variables.size(); ++i) {
        const Output_variable& v = m_variables[i];
        if (v.kind == Output_variable::NAMED && v.name &&
            (v.name == SHADER::RESULT_STRING || std::strcmp(v.name, "result") == 0)) {
            if (i != 0)
                swap(0, i);
            break;
        }
    }
}

// Resets the totals along with the lists, since a total left behind would no longer describe the
// empty list.
void Framebuffer_outputs::clear()
{
    m_variables.clear();
    m_type_ids.clear();
    m_sizes.clear();
    m_attr_types.clear();
    m_canvas_index.clear();
    m_names.clear();
    m_num_color_outputs = 0;
    m_output_size = 0;
}

// Name pointers mean nothing on another host, so the strings are sent as a separate list and the
// reader hands them out to the named outputs in order.
void Framebuffer_outputs::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write_size_t(m_canvas_index.size());
    for (uint32_t index : m_canvas_index)
        serializer->write(index);
    const std::vector<std::string> names = get_names();
    serializer->write_size_t(names.size());
    for (const std::string& name : names)
        serializer->write(name);
    serializer->write_size_t(m_sizes.size());
    for (uint32_t size : m_sizes)
        serializer->write(size);
    serializer->write_size_t(size_t(m_num_color_outputs));
    serializer->write_size_t(size_t(m_output_size));
    serializer->write_size_t(m_variables.size());
    for (size_t i = 0; i < m_variables.size(); ++i) {
        serializer->write(m_variables[i].kind);
        // The id is written for state variables alone, and the reader has to branch on the kind in
        // the same way. A named output thus takes three 32-bit values and a state variable four.
        if (m_variables[i].kind == Output_variable::STATE)
            serializer->write(m_variables[i].id);
        serializer->write(m_type_ids[i]);
        serializer->write(int32_t(m_attr_types[i]));
    }
}

void Framebuffer_outputs::deserialize(SERIAL::Deserializer* d)
{
    // Empties the object first, so that each early return below leaves no outputs from before.
    clear();
    size_t count = 0;
    d->read_size_t(&count);
    // Each count goes through check_count() before a vector is sized with it, so a refused count
    // causes no allocation.
    if (!d->check_count(count, 4, "output canvas indices"))
        return;
    std::vector<uint32_t> canvas_index(count);
    d->read_array(canvas_index.data(), count);

    size_t name_count = 0;
    d->read_size_t(&name_count);
    if (!d->check_count(name_count, 8, "output names"))
        return;
    std::vector<std::string> names(name_count);
    for (size_t i = 0; i < name_count && d->is_valid(); ++i)
        d->read(&names[i]);

    size_t size_count = 0;
    d->read_size_t(&size_count);
    if (!d->check_count(size_count, 4, "output sizes"))
        return;
    std::vector<uint32_t> sizes(size_count);
    d->read_array(sizes.data(), size_count);

    size_t colors = 0, output_size = 0, n = 0;
    d->read_size_t(&colors);
    d->read_size_t(&output_size);
    d->read_size_t(&n);
    // Twelve bytes is the smallest output: kind, value type and attribute type, without an id.
    if (!d->check_count(n, 12, "outputs"))
        return;
    // The lists must have equal length before the loop, which indexes sizes with i. The name count
    // can only be checked afterwards, once the kinds are known.
    if (n != count || n != size_count) {
        d->fail("frame-buffer outputs: %zu outputs with %zu canvas indices and %zu sizes", n, count,
                size_count);
        return;
    }
    // Filled as locals, so a failure halfway through the loop does not leave the object with some
    // of its outputs.
    std::vector<Output_variable> variables(n);
    std::vector<int32_t> type_ids(n);
    std::vector<ATTR::Type_code> attr_types(n);
    size_t named = 0, color_count = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < n && d->is_valid(); ++i) {
        int32_t kind = 0, id = 0, type = 0, attr = 0;
        d->read(&kind);
        if (kind == Output_variable::STATE)
            d->read(&id);
        d->read(&type);
        d->read(&attr);
        if (!d->is_valid())
            return;
        if (kind != Output_variable::STATE && kind != Output_variable::NAMED) {
            d->fail("frame-buffer output %zu of kind %d", i, kind);
            return;
        }
        // The range test comes first because type is used as an index into the size table in the
        // same condition.
        if (type < 0 || type >= OUTPUT_TYPE_COUNT || sizes[i] != OUTPUT_TYPE_SIZES[type]) {
            d->fail("frame-buffer output %zu of value type %d and size %u", i, type, sizes[i]);
            return;
        }
        // The colour outputs lead, and only colour canvases hold them.
        if ((type == OUTPUT_COLOR) != (i < colors) ||
            (type == OUTPUT_COLOR) != is_color_type(ATTR::Type_code(attr))) {
            d->fail("frame-buffer output %zu: colour outputs out of place", i);
            return;
        }
        // Adds 1 for a colour output and 0 otherwise.
        color_count += type == OUTPUT_COLOR;
        total += sizes[i];
        if (kind == Output_variable::NAMED)
            ++named;
        variables[i].kind = kind;
        variables[i].id = id;
        type_ids[i] = type;
        attr_types[i] = ATTR::Type_code(attr);
    }
    // The loop also ends when the reader turns invalid, so reaching this point does not yet mean
    // that all outputs were read.
    if (!d->is_valid())
        return;
    // The loop cannot see a colour count that is too high: two colour outputs with a stated count
    // of 5 pass its order test, as 0 and 1 are both below 5, but 2 differs from 5 here. Equal name
    // counts also keep names[k++] below within its list.
    if (named != name_count || color_count != colors || total != output_size) {
        d->fail("frame-buffer outputs: %zu names for %zu named outputs, %zu colour outputs "
                "for %zu, %zu bytes for %llu",
                name_count, named, colors, color_count, output_size, (unsigned long long)total);
        return;
    }
    // Sized to all outputs, so variables keep a null entry and the list stays parallel to the
    // others.
    m_names.resize(n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (variables[i].kind != Output_variable::NAMED)
            continue;
        m_names[i] = std::make_shared<const std::string>(std::move(names[k++]));
        // Points into the string just stored in m_names, not into the local names list, which ends
        // with this call.
        variables[i].name = name_ref(*m_names[i]);
    }
    // From here on nothing can be refused, and the lists and both totals are replaced together.
    m_variables = std::move(variables);
    m_type_ids = std::move(type_ids);
    m_sizes = std::move(sizes);
    m_attr_types = std::move(attr_types);
    m_canvas_index = std::move(canvas_index);
    m_num_color_outputs = colors;
    m_output_size = output_size;
}

} // namespace SWRC
} // namespace QV
