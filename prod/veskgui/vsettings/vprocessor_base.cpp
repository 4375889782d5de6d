/*
 * Runs named jobs and reports their outcome as an error text and log lines. new_vprocessor builds
 * the job for a name, and run_processor then clears the error text, calls initialize and steps
 * until can_next says no. The show and node jobs do their whole work, or refuse, in initialize.
 * Reports go to standard error through message_out, while set_last_error and append_last_error
 * build the text that get_last_error returns and copy it to the log.
 */
#include "prod/veskgui/vsettings/vprocessor_base.h"

#include "prod/veskgui/vsettings/vprocessor_export_shader.h"
#include "prod/veskgui/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::Vwxhelper_log;

void Vprocessor_base::set_last_error(const std::string& text)
{
    // The text replaces what was there, and an empty text clears it without a log line, which is
    // how run_processor starts afresh.
    m_last_error = text;
    if (!m_last_error.empty())
        Vwxhelper_log::instance()->out("Set: " + text);
}

void Vprocessor_base::append_last_error(const std::string& text)
{
    // The log line carries the whole gathered text and not just the new part, so earlier messages
    // appear in the log again.
    m_last_error += text;
    if (!m_last_error.empty())
        Vwxhelper_log::instance()->out("Append: " + m_last_error);
}

bool Vprocessor_base::run_processor()
{
    // Cleared first, so that a second run of the same processor does not carry the errors of the
    // one before.
    set_last_error("");
    if (!initialize()) {
        // Appended and not set, so the reason that initialize gave stays in front of this line.
        append_last_error("Error! Vprocessor_base::run_processor: " + get_classname() +
                          ", fail to initialize.\n");
        return false;
    }
    for (unsigned long n = 0;; ++n) {
        // Asked before each step, so a processor with nothing to iterate succeeds on initialize
        // alone and its step is not called.
        if (!can_next())
            return true;
        if (!step(nullptr)) {
            append_last_error("Error! Vprocessor_base::run_processor: " + get_classname() +
                              ", fail to step at iteration " + std::to_string(n) + ".\n");
            return false;
        }
    }
}

bool Vprocessor_base::is_keys_defined(const CONT::Dictionary& configuration,
                                      const char* const* keys, const std::string& prefix)
{
    // The key array has to end with a null pointer, as NODE_KEYS does. On failure the error text
    // is replaced, one line for each missing key: prefix "P: " and missing key "k" give "P:
    // undefined keys.", "undefined: k" and an empty line.
    std::vector<std::string> missing;
    if (CONT::is_all_keys_defined(configuration, keys, &missing))
        return true;
    std::string text = prefix + "undefined keys.\n";
    for (const std::string& key : missing)
        text += "undefined: " + key + "\n";
    set_last_error(text + "\n");
    return false;
}

void Vprocessor_base::message_out(const std::string& text)
{
    // Written by length and not as a format string, so percent signs in node names or settings
    // come out unchanged.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

Vprocessor_base* new_vprocessor(const std::string& name, CONT::Dictionary& configuration,
                                Export_shader_host* export_host, Node_instance_host* node_host)
{
    Vprocessor_base* processor = nullptr;
    if (name == "show_state")
        processor = new Vprocessor_show_state(configuration);
    else if (name == "show_node")
        processor = new Vprocessor_show_node(configuration);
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

bool Vprocessor_show_state::initialize()
{
    const std::string type = m_configuration.get<std::string>(
        "veskinternal::vprocessor::show_state::state_type", "settings");
    if (type != "settings") {
        set_last_error("Vprocessor_show_state::initialize: no such state type [" + type + "]\n");
        return false;
    }
    std::ostringstream text;
    text << "----- BEGIN Vprocessor_show_state::show_state_vsettings -----\n";
    Settings::instance()->peek_dict().write(text, std::string(), true);
    text << "----- END   Vprocessor_show_state::show_state_vsettings -----\n";
    message_out(text.str());
    return true;
}

bool Vprocessor_show_node::initialize()
{
    set_last_error("Vprocessor_show_node::initialize: the editor's graph view is not running.\n");
    return false;
}

namespace {

// Read by position: entry 0 is the operation, entry 1 the node list. is_keys_defined wants both,
// so the list must be defined even for operations that do not read it.
const char* const NODE_KEYS[] = {"veskinternal::vprocessor::node_instance_op::operation",
                                 "veskinternal::vprocessor::node_instance_op::node_name_list", nullptr};

std::string write_node_list(const std::vector<std::string>& names, const char* none)
{
    // Names "a" and "b" give "# [0]: a" and "# [1]: b", each on its own line; an empty list gives
    // the text in none instead.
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
    // Checked before the dispatch because the operations below use m_host without a test of their
    // own.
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
        // This goes to standard error and leaves the error text alone, so after run_processor the
        // text holds just the general initialize failure.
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

void Vprocessor_node_instance_op::select_node_list()
{
    const std::string list = m_configuration.get<std::string>(NODE_KEYS[1], "");
    std::vector<std::string> names;
    std::string name;
    // The added blank ends the last name, which would otherwise never be pushed. Runs of blanks
    // and tabs make no empty names: "a  b" becomes "a", "b".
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
        // Names are handled in list order up to the first one not found; the rest are not tried,
        // and nothing is undone for those before it.
        const bool found = m_host->i_add_select_instanciated_node(each);
        message_out("#DEBUG: lookup node [" + each + "]\n");
        if (!found) {
            message_out("Error! Vprocessor_node_instance_op::select_node_list: no such node instance found [" +
                        each + "]\n");
            return;
        }
    }
}

} // namespace VSETTINGS
} // namespace QV
