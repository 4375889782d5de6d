/*
 * Turns compiler messages into text, writes graph libraries out for inspection, and shortens
 * over-long input names of packaged graphs. The renaming takes two steps on one helper object,
 * which keeps the class name and the list of fields between them. The analysis has to run first,
 * since it clears and refills that state; the second step then works through the list, renames
 * what it can and notes the old name in an annotation.
 */
#include "shaderdb/shaderdb_compile.h"

#include "base/util/checksum.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <cstdio>
#include <vector>

namespace QV {
namespace SHADERDB {

// A null list gives the same empty string as a list without messages.
std::string format_errors(VSDK::ICompiler_errors* errors)
{
    std::string out;
    if (!errors)
        return out;
    for (int i = 0; i < errors->get_msg_count(); ++i) {
        const int length = errors->get_msg_string_length(i);
        // One byte more than the reported length leaves room for the terminator: 12 characters get
        // 13 bytes. A negative length counts as 0, so the buffer has at least one byte and
        // text.back() is valid.
        std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        errors->get_msg_string(i, text.data(), static_cast<int>(text.size()));
        // The text is appended as a C string below, so it is terminated here whatever
        // get_msg_string wrote.
        text.back() = '\0';
        out += "(" + std::to_string(errors->get_msg_line(i)) + "): E" + std::to_string(errors->get_msg_error_code(i)) +
               "  " + text.data() + "\n";
    }
    return out;
}

void dump_graphlib(VSDK::IGraph_library* library, const std::string& directory, const char* name,
                   const char* suffix)
{
    if (!library)
        return;
    std::string base = std::string(name ? name : "") + (suffix ? suffix : "");
    if (base.empty()) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<void*>(library));
        base = std::string("graphlib_") + address;
    }
    // Only the base name is made legal. The directory is put in front unchanged and without a
    // separator, so it has to end in one.
    fix_shadername(base);
    const std::string file = directory + base + ".xkvd";
    COMPILER::Graph_library* unwrapped = VSDK::unwrap_graph_library(library);
    if (!unwrapped)
        return;
    COMPILER::Xml_graph_library_writer writer(*unwrapped);
    if (writer.write_file(file.c_str()))
        QV_SHDB_INFO("Writing loaded shader tree as xkvd to file  %s", file.c_str());
}

namespace DETAIL {

using VSDK::IGraph_node_class;
using VSDK::IParameter_iterator;

std::string Fix_long_parameter_names::short_name(const std::string& name)
{
    // A 32-bit value takes at most 8 hex digits. With "crc", "_" and the 16-character tail the
    // name has at most 28 characters before it is made legal.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", ZLIB::crc32(name.data(), name.size()));
    // Of a 120-character name the last 16 characters stay readable; the checksum of the whole name
    // tells apart long names that end alike.
    std::string out = std::string("crc") + hex + "_" + (name.size() > 16 ? name.substr(name.size() - 16) : name);
    fix_shadername(out);
    return out;
}

bool Fix_long_parameter_names::analyze_shader(const char* class_name)
{
    m_class_name.clear();
    m_fields.clear();
    if (!class_name || !*class_name || !m_library)
        return false;
    Interface_ptr<IGraph_node_class> node_class(m_library->get_class(class_name));
    if (!node_class || node_class->get_class_type() != IGraph_node_class::PACKAGED_GRAPH)
        return false;
    m_class_name = class_name;
    // Seen from inside the graph, an interface input is a source that feeds inner nodes, so it is
    // listed among the INTERNAL_OUTPUTS. That is why this kind marks a field as an input further
    // down.
    for (int kind : {IGraph_node_class::INTERNAL_OUTPUTS, IGraph_node_class::INTERNAL_INPUTS}) {
        Interface_ptr<IParameter_iterator> it(node_class->get_parameters(kind));
        if (!it)
            continue;
        for (it->to_first(); !it->at_end(); it->to_next(1)) {
            if (it->get_attachment_count() == 0 || !it->get_name())
                continue;
            const std::string name = it->get_name();
            // The limit itself still passes: 100 characters are left alone, 101 are collected. The
            // test measures the part before the member path, but the name is stored whole.
            if (name.substr(0, name.find_first_of(".[")).size() > NAME_LIMIT)
                m_fields.push_back(Ambr_field{name, kind == IGraph_node_class::INTERNAL_OUTPUTS});
        }
    }
    return !m_fields.empty();
}

// Each field is handled on its own: one that cannot be renamed is skipped, and the loop goes on
// with the next.
void Fix_long_parameter_names::fix_long_parameter_names(VSDK::IVesk_graph* graph)
{
    Interface_ptr<IGraph_node_class> node_class(m_library ? m_library->get_class(m_class_name.c_str()) : nullptr);
    if (!node_class || !graph)
        return;
    for (const Ambr_field& field : m_fields) {
        if (!field.is_input) {
            QV_SHDB_WARNING(48, "Output parameter long name fixing not implemented.");
            continue;
        }
        Interface_ptr<IParameter_iterator> inside = find_parameter(node_class.get(),
                                                                   IGraph_node_class::INTERNAL_OUTPUTS, field.name);
        if (!inside)
            continue;
        Interface_ptr<VSDK::IGraph_annotations> annotations(inside->get_annotations());
        if (annotations && annotations->find("external_name") >= 0) {
            QV_SHDB_WARNING(46, "Cannot fix long parameter name, external_name already given %s [%s].",
                            field.name.c_str(), m_class_name.c_str());
            continue;
        }
        // The class's own input carries the inner wiring; what comes from outside is wired to
        // the inputs of its instances.
        bool attached_outside = false;
        for (int i = 0; i < node_class->get_instance_count() && !attached_outside; ++i) {
            Interface_ptr<VSDK::IGraph_node> instance(node_class->get_instance(i));
            Interface_ptr<IParameter_iterator> input = find_parameter(instance.get(), IGraph_node_class::INPUTS,
                                                                      field.name);
            attached_outside = input && input->get_attachment_count() > 0;
        }
        if (attached_outside) {
            QV_SHDB_WARNING(47,
                            "Cannot fix long parameter name, ambrel parameter is already attached from outside "
                            "'%s' [%s].",
                            field.name.c_str(), m_class_name.c_str());
            continue;
        }
        const std::string new_name = short_name(field.name);
        Interface_ptr<IParameter_iterator> taken = find_parameter(node_class.get(), IGraph_node_class::INPUTS,
                                                                  new_name);
        COMPILER::Ambrel_node_class* model =
            dynamic_cast<COMPILER::Ambrel_node_class*>(VSDK::unwrap_graph_node_class(node_class.get()));
        // An input that already bears the short name blocks the renaming, since two inputs of one
        // name could not be told apart.
        if (taken || !model)
            continue;
        // Renamed in place: the input keeps its type, default value and display name, and every
        // inner attachment follows it, members included.
        const COMPILER::Graph_parameter* old = model->inputs().find(field.name);
        if (!old)
            continue;
        // Copied before the renaming, because old points into the input list that is about to
        // change.
        const std::string display = old->get_display_name();
        model->rename_parameter(true, field.name, new_name, display);
        // Looked up afresh under the new name, so that the annotation lands on the renamed input.
        Interface_ptr<IParameter_iterator> renamed = find_parameter(node_class.get(), IGraph_node_class::INPUTS,
                                                                    new_name);
        if (!renamed)
            continue;
        Interface_ptr<VSDK::IGraph_annotations> renamed_annotations(renamed->get_annotations());
        Interface_ptr<VSDK::IType> text(graph->create_type_atomic(VSDK::IType_atomic::CODE_STRING));
        Interface_ptr<VSDK::IValue_iterator> value(new VSDK::Value_iterator_imp(text.get(), nullptr));
        // The iterator is put on its first value before the string is set.
        value->to_first();
        value->set_string(field.name.c_str());
        if (renamed_annotations)
            renamed_annotations->append("external_name", text.get(), value.get());
    }
}

} // namespace DETAIL

bool fix_long_parameter_names(VSDK::IVesk_graph* graph, VSDK::IGraph_library* library, const char* class_name)
{
    DETAIL::Fix_long_parameter_names repair(library);
    // The result depends on the analysis alone: it stays true when the second step skips some or
    // all of the fields.
    if (!repair.analyze_shader(class_name))
        return false;
    repair.fix_long_parameter_names(graph);
    return true;
}

} // namespace SHADERDB
} // namespace QV
