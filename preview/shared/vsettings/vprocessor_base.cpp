/*
 * Runs small named jobs that report on the editor or act on it, and keeps the error text they
 * gather. new_vprocessor turns a name into an object holding the configuration and a host pointer,
 * and run_processor then drives it. The show and node jobs do all their work in initialize: they
 * check their required keys, read the chosen mode and write the result to standard error through
 * message_out, and their can_next answers false at once. Failure text goes to the last error, the
 * log or standard error, depending on the step that fails.
 */
#include "preview/shared/vsettings/vprocessor_base.h"

#include "preview/shared/vsettings/vprocessor_export_shader.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "sched/time/time.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::Vwxhelper_log;

// Replaces the whole text. Only a non-empty text is logged, so run_processor can clear the error
// without leaving a log line.
void Vprocessor_base::set_last_error(const std::string& text)
{
    m_last_error = text;
    if (!m_last_error.empty())
        Vwxhelper_log::instance()->out("Set: " + text);
}

// Logs the whole text gathered so far, not just the new piece, so a second append repeats the
// first part in the log.
void Vprocessor_base::append_last_error(const std::string& text)
{
    m_last_error += text;
    if (!m_last_error.empty())
        Vwxhelper_log::instance()->out("Append: " + m_last_error);
}

// Clears the error of an earlier run first, then lets initialize put its own reason in the text
// before the general line is appended. With missing keys the error holds "undefined keys.", the
// key names and then "fail to initialize."
bool Vprocessor_base::run_processor()
{
    set_last_error("");
    if (!initialize()) {
        append_last_error("Error! Vprocessor_base::run_processor: " + get_classname() +
                          ", fail to initialize.\n");
        return false;
    }
    // n serves the message only: a failure in the first step reports iteration 0, one in the third
    // iteration 2. can_next is asked before each step, so a processor with nothing to step
    // succeeds after initialize alone.
    for (unsigned long n = 0;; ++n) {
        if (!can_next())
            return true;
        if (!step(nullptr)) {
            append_last_error("Error! Vprocessor_base::run_processor: " + get_classname() +
                              ", fail to step at iteration " + std::to_string(n) + ".\n");
            return false;
        }
    }
}

// keys carries no length, so the array must end with nullptr. The missing names are listed
// together in one text, which replaces any earlier last error.
bool Vprocessor_base::is_keys_defined(const CONT::Dictionary& configuration,
                                      const char* const* keys, const std::string& prefix)
{
    std::vector<std::string> missing;
    if (CONT::is_all_keys_defined(configuration, keys, &missing))
        return true;
    std::string text = prefix + "undefined keys.\n";
    for (const std::string& key : missing)
        text += "undefined: " + key + "\n";
    set_last_error(text + "\n");
    return false;
}

// Uses fwrite with the explicit size, so a '%' in a node name or path is not taken as a format and
// an embedded NUL does not cut the text.
void Vprocessor_base::message_out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Names are matched exactly, case included. A null host is not refused here: the processor is
// still made and tests the pointer when it needs it. The result may be null, so it must be tested
// before run_processor is called on it.
Vprocessor_base* new_vprocessor(const std::string& name, CONT::Dictionary& configuration,
                                Export_shader_host* export_host, Node_instance_host* node_host,
                                Editor_state_host* state_host)
{
    Vprocessor_base* processor = nullptr;
    if (name == "show_state")
        processor = new Vprocessor_show_state(configuration, state_host);
    else if (name == "show_node")
        processor = new Vprocessor_show_node(configuration, state_host);
    else if (name == "node_instance_op")
        processor = new Vprocessor_node_instance_op(configuration, node_host);
    else if (name == "export_shader")
        processor = new Vprocessor_export_shader(configuration, export_host);
    if (!processor) {
        Vwxhelper_log::instance()->out("Error! new_vprocessor: no such processor [" + name + "]\n");
        return nullptr;
    }
    Vwxhelper_log::instance()->vout("Constructed processor [" + processor->get_classname() + "]\n");
    return processor;
}

namespace {

// is_keys_defined needs the closing nullptr, and the code below reads the value by index 0, so a
// further key belongs between the two.
const char* const STATE_KEYS[] = {"veskinternal::vprocessor::show_state::state_type", nullptr};
const char* const SHOW_NODE_KEYS[] = {"veskinternal::vprocessor::show_node::output_type", nullptr};

} // namespace

// A key that is defined but holds an unlisted value passes the key check and ends at the last
// lines, which write to the log and leave the last error to run_processor.
bool Vprocessor_show_state::initialize()
{
    const std::string prefix = "Vprocessor_show_state::initialize: ";
    if (!is_keys_defined(m_configuration, STATE_KEYS, prefix))
        return false;
    const std::string type = m_configuration.get<std::string>(STATE_KEYS[0], "");
    if (type == "settings") {
        show_state_vsettings();
        return true;
    }
    if (type == "mod_path") {
        show_state_mod_path();
        return true;
    }
    Vwxhelper_log::instance()->out(prefix + "no such state_type [" + type + "]\n");
    return false;
}

void Vprocessor_show_state::show_state_vsettings()
{
    std::ostringstream text;
    text << "----- BEGIN Vprocessor_show_state::show_state_vsettings -----\n";
    Settings::instance()->peek_dict().write(text, std::string(), true);
    text << "----- END   Vprocessor_show_state::show_state_vsettings -----\n";
    message_out(text.str());
}

void Vprocessor_show_state::show_state_mod_path()
{
    SYSTEM::Access_module<PATH::Path_module>* paths = m_host ? m_host->peek_path_module() : nullptr;
    // The tests run left to right and each guards the next: the handle must exist before it is
    // asked whether it is bound, and get is reached only for an initialized module.
    if (!paths || !paths->is_bound() || paths->get_status() != SYSTEM::INITIALIZED || !paths->get()) {
        message_out("Error! Vprocessor_show_state::show_state_mod_path: PATH::Path_module is not initialized.\n");
        return;
    }
    for (const char* kind : {"shader", "texture", "icon"}) {
        // Two shader folders give a "Key = [shader] 2 entries." line followed by the lines [0] and
        // [1]; a kind without folders gets the single line ending in "is empty."
        const std::vector<std::string> folders = get_path_list_from_path_module(kind, *paths);
        std::string text = std::string("Key = [") + kind + "]";
        if (folders.empty()) {
            text += " is empty.\n";
        } else {
            text += " " + std::to_string(folders.size()) + " entries. [0] is the system path (non-changeable).\n";
            for (std::size_t i = 0; i < folders.size(); ++i)
                text += "[" + std::to_string(i) + "]: " + folders[i] + "\n";
        }
        message_out(text);
    }
}

bool Vprocessor_show_node::initialize()
{
    if (!is_keys_defined(m_configuration, SHOW_NODE_KEYS, "Vprocessor_show_node::initialize: "))
        return false;
    // Has to be set before show_node runs, because print_node_class picks the format from it. The
    // configured value replaces the member's default "long".
    m_output_type = m_configuration.get<std::string>(SHOW_NODE_KEYS[0], "");
    show_node();
    return true;
}

void Vprocessor_show_node::show_node()
{
    std::vector<Node_class_listing> classes;
    if (!m_host || !m_host->get_node_class_listing(classes)) {
        message_out("Error! Vprocessor_show_node::show_node no veskgui_library_manager resident.");
        return;
    }
    for (const Node_class_listing& node_class : classes)
        print_node_class(node_class);
}

// The format is tested for each class, so an unknown one gives one message per class, and none
// when the listing is empty.
void Vprocessor_show_node::print_node_class(const Node_class_listing& node_class)
{
    if (m_output_type == "long")
        print_node_class_long_format(node_class);
    else if (m_output_type == "vexplore_db")
        print_node_class_vexplore_db(node_class);
    else
        message_out("Error! Vprocessor_show_node::print_node_class: no such fomrat [" + m_output_type + "]");
}

void Vprocessor_show_node::print_node_class_long_format(const Node_class_listing& node_class)
{
    std::string text = "Graph_node_class: " + node_class.name + "\n" + node_class.source_file_path + "\n" +
                       "is_intrinsic = " + (node_class.intrinsic ? "true" : "false") + ", " +
                       "# of instances = " + std::to_string(node_class.instance_count) + "\n" + "Annotations: (" +
                       std::to_string(node_class.annotations.size()) + ")\n";
    for (std::size_t i = 0; i < node_class.annotations.size(); ++i) {
        const Node_class_listing::Annotation& annotation = node_class.annotations[i];
        text += "  [" + std::to_string(i) + "]: name = " + annotation.name + ", typename = " + annotation.type_name;
        // An annotation without a value gets no "value =" part, which keeps it apart from one
        // whose value is empty.
        if (annotation.has_value) {
            // The value as the stored text shows it: up to its first NUL, at most 256 characters.
            std::string value = annotation.value.substr(0, annotation.value.find('\0'));
            if (value.size() > 256)
                value.resize(256);
            text += "  value = " + value;
        }
        text += "\n";
    }
    message_out(text);
}

void Vprocessor_show_node::print_node_class_vexplore_db(const Node_class_listing& node_class)
{
    std::string text = node_class.name + " ";
    if (node_class.intrinsic) {
        text += "intrinsic build-in\n";
    } else {
        struct stat info;
        // An empty path is ruled out before stat is tried. A failed stat ends in "unknown" as
        // well, so the class keeps its line: "foo" with a file "/a/b" that is gone gives "foo /a/b
        // unknown".
        if (!node_class.source_file_path.empty() && ::stat(node_class.source_file_path.c_str(), &info) == 0)
            text += node_class.source_file_path + " " +
                    TIME::Time(static_cast<double>(info.st_mtime)).to_string() + "\n";
        else
            text += node_class.source_file_path + " " + "unknown\n";
    }
    message_out(text);
}

namespace {

// Both keys must be defined whatever the operation, since initialize checks the whole array:
// "show_node" needs node_name_list too, though only select_node_list reads it.
const char* const NODE_KEYS[] = {"veskinternal::vprocessor::node_instance_op::operation",
                                 "veskinternal::vprocessor::node_instance_op::node_name_list", nullptr};

// Numbers the names from 0: a and b give "# [0]: a" and "# [1]: b". For an empty list none is
// returned as it is, so it has to bring its own line end.
std::string write_node_list(const std::vector<std::string>& names, const char* none)
{
    if (names.empty())
        return none;
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "# [" + std::to_string(i) + "]: " + names[i] + "\n";
    return text;
}

} // namespace

bool Vprocessor_node_instance_op::initialize()
{
    const std::string prefix = "Vprocessor_node_instance_op::initialize: ";
    if (!is_keys_defined(m_configuration, NODE_KEYS, prefix))
        return false;
    // The operations below use m_host without a test of their own and rely on this one, so calling
    // one of them directly needs a host too.
    if (!m_host) {
        set_last_error(prefix + "the editor's graph view is not running.\n");
        return false;
    }
    const std::string operation = m_configuration.get<std::string>(NODE_KEYS[0], "");
    if (operation == "show_node")
        show_current_instanciated_node_list();
    else if (operation == "show_selected_node")
        show_current_instanciated_node_and_selected_list();
    else if (operation == "deselect_all")
        deselect_all_node();
    else if (operation == "select_node")
        select_node_list();
    else {
        message_out(prefix + "no such operation [" + operation + "]");
        return false;
    }
    return true;
}

void Vprocessor_node_instance_op::show_current_instanciated_node_list()
{
    message_out(write_node_list(m_host->i_get_instantiated_node_name_vector(), "# no instanciated node found.\n"));
}

void Vprocessor_node_instance_op::show_current_instanciated_node_and_selected_list()
{
    message_out(write_node_list(m_host->i_get_selected_instanciated_node_vector(),
                                "# no selected instanciated node found.\n"));
}

void Vprocessor_node_instance_op::deselect_all_node() { m_host->i_deselect_instanciated_node_all(); }

// Adds to the existing selection; nothing is deselected first, so a caller who wants just these
// nodes runs "deselect_all" before.
void Vprocessor_node_instance_op::select_node_list()
{
    const std::string list = m_configuration.get<std::string>(NODE_KEYS[1], "");
    std::vector<std::string> names;
    std::string name;
    // The extra blank closes the last name, which would otherwise not be pushed. With two blanks
    // between a and b, the empty piece between them is dropped and the names are a and b. Only
    // blanks and tabs separate; a line break would become part of a name.
    for (char c : list + " ") {
        if (c == ' ' || c == '\t') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    for (const std::string& each : names) {
        const bool found = m_host->i_add_select_instanciated_node(each);
        message_out("#DEBUG: lookup node [" + each + "]\n");
        // Stops at the first unknown name: the names before it stay selected, the ones after it
        // are not tried.
        if (!found) {
            message_out("Error! Vprocessor_node_instance_op::select_node_list: no such node instance found [" +
                        each + "]\n");
            return;
        }
    }
}

} // namespace VSETTINGS
} // namespace QV
