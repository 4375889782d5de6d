/*
 * Writes the editor state of a node as attributes and reads it back from XML. On reading,
 * start_element picks the handler by element name: sizes, view and scroll values go straight into
 * the Graph_node_ui, and each preview element becomes one record in its preview_data. Selection
 * changes are the exception: they collect in a Gui_data_reading and take effect only when
 * finish(true) is called, so several nodes can be parsed against one reading before it is
 * finished. Numbers pass through to_chars and from_chars, which ignore the locale, so a decimal
 * comma in the user's settings can not alter the text.
 */
#include "prod/veskgui/vgraph/gui_data_io.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/vsdk/types.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
using COMPILER::Itype_ref;

namespace {

// Array suffixes a preview type may carry; deeper ones are refused like malformed ones.
const int max_array_suffixes = 16;

// Six significant digits in the shorter of fixed and exponent form: 0.5 gives "0.5" and 1234567
// gives "1.23457e+06". A value with more digits therefore comes back slightly rounded.
std::string format_number(float value)
{
    char buffer[32];
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
    return std::string(buffer, end.ptr);
}

// One blank separates the two numbers, which read_pair skips again: 3 and 0.5 become "3 0.5".
std::string format_pair(const float* values) { return format_number(values[0]) + " " + format_number(values[1]); }

const char* skip_blanks(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    return text;
}

// Reads one number from text and moves text past it; 0 (text unmoved) when none is there.
float read_number(const char*& text)
{
    // from_chars skips no white space and accepts no leading plus sign, so both are stepped over
    // by hand.
    text = skip_blanks(text);
    const char* start = *text == '+' ? text + 1 : text;
    float value = 0.0f;
    const std::from_chars_result read = std::from_chars(start, start + std::strlen(start), value);
    if (read.ec == std::errc::invalid_argument)
        return 0.0f;
    // The text moves on even when the number is out of range, so the second half of a pair is
    // still found: "1e99 2" reads as 0 and 2.
    text = read.ptr;
    // Out of range: from_chars leaves the value alone; a huge or tiny number reads as 0.
    return read.ec == std::errc() ? value : 0.0f;
}

// The text pointer is a local copy that the first read advances to where the second begins. A
// missing second number gives 0, so "3" reads as 3 and 0.
void read_pair(const char* text, float* values)
{
    values[0] = read_number(text);
    values[1] = read_number(text);
}

// Reads the leading digits and ignores what follows, so "12.5" gives 12. Text without a number and
// values too large for an int give 0.
int read_integer(const char* text)
{
    text = skip_blanks(text);
    if (*text == '+')
        ++text;
    int value = 0;
    const std::from_chars_result read = std::from_chars(text, text + std::strlen(text), value);
    return read.ec == std::errc() ? value : 0;
}

// The type's name as files carry it: "float[4]", "float[]".
std::string type_name(const VSDK::IType* type)
{
    // A null type is written as an empty name, which find_base_type is then asked for on reading.
    if (!type)
        return std::string();
    COMPILER::Graph_type_ptr model = COMPILER::from_itype(type);
    return model ? model->name : std::string(type->get_name());
}

// Looks among the built-in types first, so a user type of the same name is not reached. User types
// are sought only in the source that the node's own class was made from; a null reference means
// the name is unknown there.
Itype_ref find_base_type(const std::string& name, const Graph_node* node)
{
    if (COMPILER::Graph_type_ptr builtin = COMPILER::Graph_type_table::builtins().find(name))
        return COMPILER::to_itype(*builtin);
    const COMPILER::Graph_node_class* node_class = node ? node->get_class() : nullptr;
    // The kind is checked before the static_cast below, which has no check of its own and would be
    // invalid for another kind of class.
    if (!node_class || node_class->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
        return Itype_ref();
    const COMPILER::Source_node_class* source = static_cast<const COMPILER::Source_node_class*>(node_class);
    if (!source->get_source())
        return Itype_ref();
    for (const Itype_ref& user : source->get_source()->get_info().user_types)
        if (user && name == user->get_name())
            return user;
    return Itype_ref();
}

void log_unknown_type(const std::string& name)
{
    // Without a log module the message is dropped, and the caller still refuses the type.
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, 12, "Can not find variable type '%s'", name.c_str());
}

} // namespace

float parse_gui_number(const char* text)
{
    return text ? read_number(text) : 0.0f;
}

// Writes into the element that the caller has open. The node's own attributes must all come before
// preview_data is started, because XML attributes belong to the start tag and later ones would go
// to the child element.
void Graph_node_ui_writer::write()
{
    if (!m_writer)
        return;
    COMPILER::Gui_data_writer& w = *m_writer;
    w.write_attribute("width", m_ui.width);
    w.write_attribute("height", m_ui.height);
    w.write_attribute("open_width", m_ui.open_width);
    w.write_attribute("open_height", m_ui.open_height);
    w.write_attribute("position", format_pair(m_ui.position).c_str());
    w.write_attribute("view_translation", format_pair(m_ui.view_translation).c_str());
    w.write_attribute("view_scale", m_ui.view_scale);
    w.write_attribute("open_state", m_ui.open_state == Graph_node_ui::MAXIMIZED ? "maximized"
                                    : m_ui.open_state == Graph_node_ui::OPEN    ? "open"
                                                                                : "closed");
    w.write_attribute("selected_state", m_ui.selected_state ? "true" : "false");
    w.write_attribute("input_scroll", m_ui.input_scroll);
    w.write_attribute("output_scroll", m_ui.output_scroll);
    w.write_attribute("splitter_position", m_ui.splitter_position);
    w.write_attribute("open_in_param_width", m_ui.open_in_param_width);
    w.write_attribute("open_out_param_width", m_ui.open_out_param_width);
    w.start_element("preview_data");
    // One child element is written per variable record; its key becomes the name attribute, from
    // which the reader makes the key again.
    for (const auto& record : m_ui.preview_data.records())
        write_preview_data(record.first, record.second);
    w.end_element();
}

// The attribute names here must match those compared in read_preview, since an unknown name is
// passed over there without a message.
void Graph_node_ui_writer::write_preview_data(const std::string& name, const Preview_variable_data& data)
{
    COMPILER::Gui_data_writer& w = *m_writer;
    w.start_element("preview_data_element");
    w.write_attribute("name", name.c_str());
    // Array suffixes are part of this text, so no type_array_size is written and the reader takes
    // its suffix branch.
    w.write_attribute("type_name", type_name(data.type.get()).c_str());
    w.write_attribute("show_preview", data.show_preview ? "true" : "false");
    w.write_attribute("orbit", data.orbit);
    w.write_attribute("tilt", data.tilt);
    w.write_attribute("zoom", data.zoom);
    w.write_attribute("pan", format_pair(data.pan).c_str());
    w.write_attribute("preview_object", float(data.preview_object));
    w.write_attribute("show_children", data.show_children ? "true" : "false");
    w.write_attribute("preview_image", float(data.preview_image));
    w.write_attribute("draw_axis", float(data.draw_axis));
    w.write_attribute("source_space", float(data.source_space));
    w.write_attribute("axis_length", data.axis_length);
    w.write_attribute("vector_type", float(data.vector_type));
    w.write_attribute("color_range_min", data.color_range_min);
    w.write_attribute("color_range_max", data.color_range_max);
    w.write_attribute("color_clamp", data.color_clamp ? "true" : "false");
    w.write_attribute("scroll_offset", data.scroll_offset);
    w.write_attribute("open_preview_height", data.open_preview_height);
    w.write_attribute("closed_preview_height", data.closed_preview_height);
    w.end_element();
}

void write_gui_data(const Graph_node* node, COMPILER::Gui_data_writer* writer)
{
    if (!node || !writer)
        return;
    // from() makes the editor data when the node has none, so such a node is written with default
    // values.
    Graph_node_ui_writer(*Graph_node_ui::from(node), writer).write();
}

void Gui_data_reading::parse(Graph_node* node, const std::string& text)
{
    parse_gui_data(node, text.c_str(), this);
}

// Ends a reading: with loaded true the collected selection changes are applied in the order they
// were read, otherwise they are dropped.
void Gui_data_reading::finish(bool loaded)
{
    std::vector<std::pair<Graph_node*, bool>> changes;
    // The swap empties the member list before anything else happens, so a failed load leaves no
    // node pointers behind and a second call finds nothing to apply.
    changes.swap(m_changes);
    if (!loaded || changes.empty())
        return;
    // A selection is no undo step of its own, also not one read with a project.
    for (const auto& change : changes) {
        // With a selection object the change goes through it; without one only the node's own flag
        // is set.
        if (m_selection)
            m_selection->set_node_selected(change.first, change.second);
        else
            Graph_node_ui::from(change.first)->selected_state = change.second;
    }
}

// With a reading given, selection changes wait there until its owner calls finish. Without one, a
// local reading collects them and is finished at once, so the selection is up to date on return.
void parse_gui_data(Graph_node* node, const char* text, Gui_data_reading* reading)
{
    if (!node || !text)
        return;
    Graph_node_ui* ui = Graph_node_ui::from(node);
    if (reading) {
        Xml_gui_data_reader(*ui, reading).parse_string(text);
        return;
    }
    Gui_data_reading alone;
    Xml_gui_data_reader(*ui, &alone).parse_string(text);
    alone.finish(true);
}

// Only the element name decides; nesting is not checked and other elements, such as the
// preview_data wrapper, are passed over.
void Xml_gui_data_reader::start_element(const char* name, const char** attributes)
{
    if (std::strcmp(name, "gui_data") == 0)
        read_node(attributes);
    else if (std::strcmp(name, "preview_data_element") == 0)
        read_preview(attributes);
}

// Attributes come as a null-terminated list of name and value pointers in turn, hence the step of
// two. A field whose attribute is absent keeps its present value, and the order of attributes does
// not matter.
void Xml_gui_data_reader::read_node(const char** attributes)
{
    for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
        const std::string key = a[0];
        const char* value = a[1];
        if (key == "width")
            m_ui.width = parse_gui_number(value);
        else if (key == "height")
            m_ui.height = parse_gui_number(value);
        else if (key == "open_width")
            m_ui.open_width = parse_gui_number(value);
        else if (key == "open_height")
            m_ui.open_height = parse_gui_number(value);
        else if (key == "view_scale")
            m_ui.view_scale = parse_gui_number(value);
        else if (key == "position")
            read_pair(value, m_ui.position);
        else if (key == "view_translation")
            read_pair(value, m_ui.view_translation);
        else if (key == "open_state") {
            // A maximized node comes back open: the view it filled is not restored.
            if (std::strcmp(value, "open") == 0 || std::strcmp(value, "maximized") == 0)
                m_ui.open_state = Graph_node_ui::OPEN;
            else if (std::strcmp(value, "closed") == 0)
                m_ui.open_state = Graph_node_ui::CLOSED;
        } else if (key == "selected_state") {
            // Any text other than "true" counts as not selected. A change is queued only when it
            // differs from the present state, so reading the same data again adds nothing.
            const bool selected = std::strcmp(value, "true") == 0;
            // Left to the end of the reading, which makes all changes one step.
            if (selected != m_ui.selected_state && m_reading)
                m_reading->m_changes.push_back(std::make_pair(m_ui.get_node(), selected));
        } else if (key == "input_scroll")
            m_ui.input_scroll = parse_gui_number(value);
        else if (key == "output_scroll")
            m_ui.output_scroll = parse_gui_number(value);
        else if (key == "open_in_param_width")
            m_ui.open_in_param_width = parse_gui_number(value);
        else if (key == "open_out_param_width")
            m_ui.open_out_param_width = parse_gui_number(value);
        else if (key == "splitter_position") {
            m_ui.splitter_position = parse_gui_number(value);
            // A stored splitter position clears the flag; without the attribute needs_fit keeps
            // its value.
            m_ui.needs_fit = false;
        }
    }
}

// Builds the type first and the record after it, and stores the record only at the very end, so an
// element whose type is refused leaves preview_data untouched.
void Xml_gui_data_reader::read_preview(const char** attributes)
{
    const char* name_text = find_attribute(attributes, "name");
    const char* type_text = find_attribute(attributes, "type_name");
    const char* size_text = find_attribute(attributes, "type_array_size");
    if (!type_text)
        return;
    // The context in front of a name ends at its last backslash: a key keeps none, so that
    // saving and loading again keeps it.
    std::string name = name_text ? name_text : "";
    const std::string::size_type slash = name.rfind('\\');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);

    const std::string full = type_text;
    std::string base = full;
    std::string suffixes;
    // Array sizes come in two forms: a separate type_array_size attribute, or suffixes in the type
    // name. With the attribute present the name is looked up whole; otherwise "float[4][]" splits
    // into the base "float" and the suffixes "[4][]".
    if (!size_text) {
        const std::string::size_type bracket = full.find('[');
        if (bracket != std::string::npos) {
            base = full.substr(0, bracket);
            suffixes = full.substr(bracket);
        }
    }
    Itype_ref type = find_base_type(base, m_ui.get_node());
    if (!type)
        return;
    if (size_text) {
        const int n = read_integer(size_text);
        // Size 0 stands for an unsized array and sizes above 1 for a sized one; with size 1 the
        // type stays the plain base type.
        if (n == 0)
            type = Itype_ref(VSDK::Type_array::get_instance(type.get()));
        else if (n > 1)
            type = Itype_ref(VSDK::Type_array::get_instance(type.get(), n));
    } else {
        // Each suffix from left to right wraps the type made so far, so the leftmost is the
        // innermost: "float[4][]" first becomes an array of 4 floats, then an unsized array of
        // those.
        std::string::size_type at = 0;
        int count = 0;
        while (at < suffixes.size()) {
            const std::string::size_type close = suffixes.find(']', at);
            // Each round must start at an opening bracket with a closing one after it, so
            // "float[4]x" is refused at the x and "float[4" for its missing end. The count is
            // raised last, only for a well-formed suffix, and the seventeenth is refused.
            if (suffixes[at] != '[' || close == std::string::npos || ++count > max_array_suffixes) {
                log_unknown_type(full);
                return;
            }
            const std::string inside = suffixes.substr(at + 1, close - at - 1);
            if (inside.empty()) {
                type = Itype_ref(VSDK::Type_array::get_instance(type.get()));
            } else {
                int n = 0;
                const std::from_chars_result read = std::from_chars(inside.data(), inside.data() + inside.size(), n);
                // The number must fill the brackets completely and be positive: "[4x]", "[ 4]",
                // "[0]" and a size beyond int are all refused. The whole element is then given up,
                // since a record with a guessed type would not fit its variable.
                if (read.ec != std::errc() || read.ptr != inside.data() + inside.size() || n <= 0) {
                    log_unknown_type(full);
                    return;
                }
                type = Itype_ref(VSDK::Type_array::get_instance(type.get(), n));
            }
            // Moves past the closing bracket; the loop ends once that was the last character.
            at = close + 1;
        }
    }

    // The record starts with the defaults of its constructor, so attributes missing from the text
    // keep those and not the values of a record already stored under this name.
    Preview_variable_data data(name, type.get());
    // The list is walked a second time, now for the settings; name and type attributes match no
    // branch here. When an attribute sets a field that another one also sets, as preview_height
    // does for both heights, the later one wins.
    for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
        const std::string key = a[0];
        const char* value = a[1];
        if (key == "show_preview")
            data.show_preview = std::strcmp(value, "true") == 0;
        else if (key == "show_children")
            data.show_children = std::strcmp(value, "true") == 0;
        else if (key == "color_clamp")
            data.color_clamp = std::strcmp(value, "true") == 0;
        else if (key == "orbit")
            data.orbit = parse_gui_number(value);
        else if (key == "tilt")
            data.tilt = parse_gui_number(value);
        else if (key == "zoom")
            data.zoom = parse_gui_number(value);
        else if (key == "axis_length")
            data.axis_length = parse_gui_number(value);
        else if (key == "color_range_min")
            data.color_range_min = parse_gui_number(value);
        else if (key == "color_range_max")
            data.color_range_max = parse_gui_number(value);
        else if (key == "scroll_offset")
            data.scroll_offset = parse_gui_number(value);
        else if (key == "open_preview_height")
            data.open_preview_height = parse_gui_number(value);
        else if (key == "closed_preview_height")
            data.closed_preview_height = parse_gui_number(value);
        else if (key == "preview_height")
            data.open_preview_height = data.closed_preview_height = parse_gui_number(value);
        else if (key == "pan")
            read_pair(value, data.pan);
        else if (key == "preview_object")
            data.preview_object = read_integer(value);
        else if (key == "preview_image")
            data.preview_image = read_integer(value);
        else if (key == "draw_axis")
            data.draw_axis = read_integer(value);
        else if (key == "source_space")
            data.source_space = read_integer(value);
        else if (key == "vector_type")
            data.vector_type = read_integer(value);
    }
    m_ui.preview_data.set(name, data);
}

} // namespace VGRAPH
} // namespace QV
