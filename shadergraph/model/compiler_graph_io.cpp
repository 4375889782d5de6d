/*
 * Writes a Graph_library as XML text and reads such text back into one. The writer puts things in
 * an order the reader can resolve: imports and source files, then packaged graphs after those they
 * use, then nodes after the nodes that feed them. The reader is driven by start and end events,
 * keeps one stack frame per element outside editor blocks, and builds the current packaged graph,
 * node and parameter in members until their end element hands them on. The entry functions parse
 * first and then call finish, which yields the library or null along with the messages.
 */
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/model_log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>
#include <map>
#include <string_view>
#include <unordered_map>
#include <cstdint>
#include <unistd.h>

namespace QV {
namespace COMPILER {

// One set serves the whole process instead of one per library. The reader adds a file with its own
// Xkvd_type when read_korvid fails on it, and a writer of type 2 writes the entries of type 2
// back, so the reference survives a save although the file could not be read.
std::set<Broken_file_with_xkvd_type, Broken_file_with_xkvd_type::Compare>& broken_source_files()
{
    static std::set<Broken_file_with_xkvd_type, Broken_file_with_xkvd_type::Compare> files;
    return files;
}

namespace {
// Built on first use, so a setter called from another file's static initialiser still finds a
// constructed string. Here the text goes into the message that finish makes for an incompatible
// file; the version test itself compares against major_version.
std::string& language_version()
{
    static std::string version = "1.2";
    return version;
}

// The highest major number the reader accepts: a file that names 3 is refused, one that names 2 is
// read. write_data writes its major number as a literal, which must not exceed this one or the
// reader would refuse the writer's own files.
const int major_version = 2;

// Chains of imports deeper than this are refused; real projects import a few libraries.
const int max_import_depth = 32;
// Every import element reads its file anew, so files that import the same file several times
// multiply the reads; beyond this many imported files in one read the rest are refused.
const int max_import_reads = 1024;

// Editor data beyond this is not editor state but a hostile or broken file.
const size_t max_block_size = 4u << 20;
} // namespace

void set_compiler_language_version(const std::string& version) { language_version() = version; }
const std::string& get_compiler_language_version() { return language_version(); }

// Letters, digits and underscores pass, a leading digit included; null and empty text fail. The
// reader applies it to the names of classes, nodes, parameters and annotations before it creates
// anything from them.
bool name_is_valid(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace {

// Outputs with a node on the other side mean the node feeds another one.
bool feeds_a_node(const Graph_node& node)
{
    // An attachment without a node is a wire to an output of the enclosing packaged graph. It does
    // not count here, so a node that feeds nothing but such outputs still serves as a starting
    // point of the walk.
    for (const Graph_parameter& output : node.outputs())
        for (const Graph_attachment& attachment : output.attachments())
            if (attachment.node)
                return true;
    return false;
}

// A node's parameters and their attachments lie in blocks of their own, apart on the heap:
// in a large library nearly every first look at one misses the cache. The passes over the
// nodes ask for them in stages some nodes ahead of where they are, each stage reading what
// the one before brought in, so that the misses of several nodes overlap with the work on
// this one.

// Every line the object spans: nodes and parameters take a few lines each, all of them read.
template <class T>
void prefetch_object(const T& object)
{
    // An object need not begin on a 64-byte boundary, so stepping from its first byte can miss the
    // line that holds its end. A 100-byte object that starts 60 bytes into a line spans three
    // lines: the loop asks at offsets 0 and 64, which hit the first two, and the last byte brings
    // the third.
    const char* const first = reinterpret_cast<const char*>(&object);
    const char* const last = first + sizeof(T) - 1;
    for (const char* line = first; line < last; line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(last);
}
void prefetch_node(const Graph_node& node) { prefetch_object(node); }
// `whole` for a pass that reads all of a parameter, else only its attachments.
void prefetch_parameters(const Graph_parameter_list& parameters, bool whole)
{
    for (const Graph_parameter& parameter : parameters) {
        if (whole)
            prefetch_object(parameter);
        else
            __builtin_prefetch(&parameter.attachments());
    }
}
void prefetch_parameters(const Graph_node& node, bool whole)
{
    prefetch_parameters(node.inputs(), whole);
    prefetch_parameters(node.outputs(), whole);
}
// With `values`, also the numbers that writing the parameters formats.
void prefetch_attachments(const Graph_parameter_list& parameters, bool values)
{
    for (const Graph_parameter& parameter : parameters) {
        __builtin_prefetch(parameter.attachments().data());
        if (values)
            __builtin_prefetch(parameter.get_value().numbers.data());
    }
}
void prefetch_attachments(const Graph_node& node, bool values)
{
    prefetch_attachments(node.inputs(), values);
    prefetch_attachments(node.outputs(), values);
}
// The nodes the attachments of the inputs reach, whose walk places are read next.
void prefetch_sources(const Graph_node& node)
{
    for (const Graph_parameter& input : node.inputs())
        for (const Graph_attachment& attachment : input.attachments())
            if (attachment.node)
                __builtin_prefetch(attachment.node);
}

// Asks for what the node at `at` of a sequence will need, in the stages above. The walk's
// pass reads only the wiring (and the nodes it reaches), spending less time on a node, so it
// asks further ahead; the writing pass reads everything, values too.
enum class Pass { Walk, Write };
template <class Node_at>
void prefetch_ahead(size_t count, size_t at, Node_at&& node_at, Pass pass)
{
    // Distances are 2, 4, 8 and 16 nodes when writing and twice that when walking. A walk at node
    // 100 asks for node 132 itself, the parameters of 116, the attachments of 108 and the sources
    // of 104, so node 132 has gone through all four stages by the time it is read.
    const bool walk = pass == Pass::Walk;
    const size_t spread = walk ? 2 : 1;
    const size_t nearest = 2 * spread, near = 4 * spread, middle = 8 * spread, far = 16 * spread;
    if (at + far < count)
        prefetch_node(node_at(at + far));
    if (at + middle < count)
        prefetch_parameters(node_at(at + middle), !walk);
    if (at + near < count)
        prefetch_attachments(node_at(at + near), !walk);
    if (walk && at + nearest < count)
        prefetch_sources(node_at(at + nearest));
}

// What the walk needs of the nodes, read once into flat arrays by node number. A node of the
// list is numbered by its place in it; a node of another list that an attachment reaches gets
// the next free number. A name's number is that of the first node of the name (a name
// written once stands for every node of it). The walk itself then touches nothing but these
// arrays, and the nodes are read again, ahead, only as they are written.
class Walk_graph {
public:
    // Each node stores its place in the list, so an attachment's node pointer becomes a number
    // without a hash lookup. All places must be set before the first attachment is read, hence the
    // separate loop.
    explicit Walk_graph(const std::vector<std::unique_ptr<Graph_node>>& nodes)
        : m_list_size(nodes.size())
    {
        m_node.reserve(nodes.size());
        for (size_t place = 0; place < nodes.size(); ++place) {
            if (place + 8 < nodes.size())
                __builtin_prefetch(nodes[place + 8].get(), 1);
            nodes[place]->set_walk_place(static_cast<uint32_t>(place));
            m_node.push_back(nodes[place].get());
        }
        m_feeds.resize(nodes.size());
        m_first_source.reserve(nodes.size() + 1);
        m_source.reserve(nodes.size());
        // The bound must be read afresh on each turn because number_of appends to m_node during
        // the loop. It still ends, since a node gets a number only once.
        m_name_hash.reserve(nodes.size());
        // Nodes of other lists join the numbers as they are met, and are read in turn.
        for (size_t number = 0; number < m_node.size(); ++number) {
            if (number < m_list_size)
                prefetch_ahead(m_list_size, number, [&nodes](size_t at) -> const Graph_node& { return *nodes[at]; },
                               Pass::Walk);
            const Graph_node& node = *m_node[number];
            if (number < m_list_size)
                m_feeds[number] = feeds_a_node(node);
            // The sources of all nodes lie end to end in m_source, and m_first_source holds where
            // each node's run begins. With two sources for node 0, none for node 1 and one for
            // node 2, the starts are 0, 2, 2 and, from the closing entry after the loop, 3. A node
            // feeding two inputs appears twice.
            m_first_source.push_back(static_cast<uint32_t>(m_source.size()));
            for (const Graph_parameter& input : node.inputs())
                for (const Graph_attachment& attachment : input.attachments())
                    if (attachment.node)
                        m_source.push_back(number_of(attachment.node));
            m_name_hash.push_back(hash(node.get_name()));
        }
        // sources_end reads the entry after the node's own, so the last node needs this extra one.
        m_first_source.push_back(static_cast<uint32_t>(m_source.size()));
        number_names();
    }

    size_t list_size() const { return m_list_size; }
    const Graph_node* node(uint32_t number) const { return m_node[number]; }
    bool feeds(uint32_t place) const { return m_feeds[place] != 0; }
    // The numbers of the nodes the inputs of `number` are attached to, in input order.
    const uint32_t* sources_begin(uint32_t number) const { return m_source.data() + m_first_source[number]; }
    const uint32_t* sources_end(uint32_t number) const { return m_source.data() + m_first_source[number + 1]; }
    size_t size() const { return m_node.size(); }
    uint32_t name_of(uint32_t number) const { return m_name_of[number]; }
    size_t name_count() const { return m_name_count; }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    static uint64_t hash(const std::string& name)
    {
        // Multiplying by an odd constant carries differences in the low bits up into the high
        // half, which number_names uses to pick a slot. The low half serves as the tag.
        return std::hash<std::string_view>()(name) * 0x9E3779B97F4A7C15ull;
    }
    uint32_t number_of(const Graph_node* node)
    {
        const uint32_t place = node->get_walk_place();
        // The place stored in a node may be left from an earlier walk over another list, so it
        // counts only if this walk's list holds the same node there. A foreign node with place 3
        // fails the comparison with m_node[3] and goes on to m_others.
        if (place < m_list_size && m_node[place] == node)
            return place;
        auto found = m_others.find(node);
        if (found != m_others.end())
            return found->second;
        const uint32_t number = static_cast<uint32_t>(m_node.size());
        m_others.emplace(node, number);
        m_node.push_back(node);
        return number;
    }
    // In one open-addressed block of twice the nodes' count, whose slots keep part of the
    // hash, so that a probe compares text only on a likely match; the slots are asked for
    // some nodes ahead, as the hashes are known by then.
    void number_names()
    {
        struct Slot {
            uint32_t tag;
            uint32_t number;
        };
        // A power of two lets the mask replace a division, and twice the node count keeps at least
        // half the slots empty, so each probe meets an empty slot and ends. For 100 nodes the
        // capacity doubles from 16 up to 256.
        size_t capacity = 16;
        while (capacity < m_node.size() * 2)
            capacity *= 2;
        std::vector<Slot> slots(capacity, Slot{0, EMPTY});
        std::vector<uint32_t> first_of_name;
        first_of_name.reserve(m_node.size());
        m_name_of.resize(m_node.size());
        const size_t mask = capacity - 1;
        const size_t ahead = 8;
        for (size_t number = 0; number < m_node.size(); ++number) {
            if (number + ahead < m_node.size())
                __builtin_prefetch(&slots[static_cast<size_t>(m_name_hash[number + ahead] >> 32) & mask]);
            const uint64_t hash = m_name_hash[number];
            const uint32_t tag = static_cast<uint32_t>(hash);
            const std::string& name = m_node[number]->get_name();
            size_t slot = static_cast<size_t>(hash >> 32) & mask;
            uint32_t name_number = EMPTY;
            // Linear probing that wraps at the end of the table. Equal tags do not prove equal
            // names, so the text of the name's first node decides. When no name matches, the loop
            // stops at an empty slot, and the block below fills that very slot.
            for (; slots[slot].number != EMPTY; slot = (slot + 1) & mask)
                if (slots[slot].tag == tag && m_node[first_of_name[slots[slot].number]]->get_name() == name) {
                    name_number = slots[slot].number;
                    break;
                }
            if (name_number == EMPTY) {
                // Name numbers are dense and follow first appearance: the names a, b, a, c get 0,
                // 1, 0, 2, and the count is 3, which is the size walk_in_order gives its marks.
                name_number = static_cast<uint32_t>(first_of_name.size());
                slots[slot] = Slot{tag, name_number};
                first_of_name.push_back(static_cast<uint32_t>(number));
            }
            m_name_of[number] = name_number;
        }
        m_name_count = first_of_name.size();
    }

    size_t m_list_size;
    std::vector<const Graph_node*> m_node;
    // Nodes of other lists, which only attachments across lists reach: few or none.
    std::unordered_map<const Graph_node*, uint32_t> m_others;
    std::vector<char> m_feeds;
    std::vector<uint32_t> m_first_source;
    std::vector<uint32_t> m_source;
    std::vector<uint64_t> m_name_hash;
    std::vector<uint32_t> m_name_of;
    size_t m_name_count = 0;
};

// Hands every node to `visit` after all nodes that feed it; each once; walked with an
// explicit stack over the walk's arrays, then visited in that order.
template <class Visit>
void walk_in_order(const std::vector<std::unique_ptr<Graph_node>>& nodes, Visit&& visit)
{
    // A depth-first walk against the wires: a node is finished once its sources are. For a chain
    // where C reads B and B reads A, only C feeds nothing, so the walk starts there, stacks B and
    // A, and finishes A, B, C. The explicit stack keeps a long chain from using up the call stack.
    const Walk_graph graph(nodes);
    // Completion is kept per name but the current path per node: two nodes of one name lead to one
    // entry in the order, that of the one finished first, while the cycle test must tell them
    // apart.
    std::vector<char> name_done(graph.name_count(), 0);
    std::vector<char> on_path(graph.size(), 0);
    auto done = [&](uint32_t number) { return name_done[graph.name_of(number)] != 0; };
    struct Step {
        uint32_t number;
        const uint32_t* next_source;
    };
    std::vector<Step> stack;
    std::vector<uint32_t> order;
    order.reserve(graph.size());
    // Walks start at the nodes that feed none; a second round starts at whatever the first
    // did not reach, which are the nodes of cycles with nothing downstream of them.
    for (int round = 0; round < 2; ++round) {
        // Two nodes that feed only each other are passed over in the first round, as both feed
        // something. The second round starts at the first of them, goes to the other, finds the
        // way back blocked and finishes the other first.
        for (uint32_t root = 0; root < graph.list_size(); ++root) {
            if ((round == 0 && graph.feeds(root)) || done(root))
                continue;
            stack.push_back({root, graph.sources_begin(root)});
            on_path[root] = 1;
            while (!stack.empty()) {
                Step& step = stack.back();
                const uint32_t* end = graph.sources_end(step.number);
                uint32_t next = UINT32_MAX;
                while (step.next_source < end) {
                    // The position stays in the step, so when a source is finished the node
                    // resumes with its next one and no wire is followed twice from the same step.
                    const uint32_t source = *step.next_source++;
                    // A node already on the path closes a cycle: it is written where the walk met it first.
                    if (!done(source) && !on_path[source]) {
                        next = source;
                        break;
                    }
                }
                if (next != UINT32_MAX) {
                    on_path[next] = 1;
                    stack.push_back({next, graph.sources_begin(next)});
                    continue;
                }
                const uint32_t finished = step.number;
                stack.pop_back();
                on_path[finished] = 0;
                char& mark = name_done[graph.name_of(finished)];
                if (!mark) {
                    mark = 1;
                    order.push_back(finished);
                }
            }
        }
    }
    auto node_at = [&](size_t at) -> const Graph_node& { return *graph.node(order[at]); };
    for (size_t at = 0; at < order.size(); ++at) {
        prefetch_ahead(order.size(), at, node_at, Pass::Write);
        visit(graph.node(order[at]));
    }
}

} // namespace

// The sequence of sections matters, since the reader resolves a class name as soon as it meets a
// node: source files must come before the packaged graphs whose inner nodes use them, and both
// before the library's own nodes.
void Xml_graph_library_writer::write_data()
{
    const File_finder finder(m_library.get_services().search);
    // A node with its parameters takes a few hundred bytes.
    size_t nodes = m_library.nodes().size() + m_library.classes().size();
    for (const auto& node_class : m_library.classes())
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
            nodes += static_cast<const Ambrel_node_class*>(node_class.get())->nodes().size();
    reserve(256 + 320 * nodes);
    start_element("version");
    write_attribute("major", "2");
    write_attribute("minor", "0");
    end_element();

    // The path goes out as the import stores it. start_import keeps the text of the attribute, not
    // the resolved path, so a relative name stays relative when the file is saved again.
    for (const auto& import : m_library.imports()) {
        start_element("import");
        write_escaped_attribute("file_name", import->get_file_path());
        end_element();
    }

    if (m_library.has_intrinsics()) {
        start_element("korvid_code");
        write_attribute("intrinsic_nodes", "true");
        end_element();
    }

    // Packaged graphs in dependency order: the classes used by inner nodes come first.
    std::vector<const Ambrel_node_class*> ambrels;
    std::set<std::string> seen;
    for (const auto& node_class : m_library.classes()) {
        if (node_class->get_kind() != Graph_node_class::Kind::Ambrel)
            continue;
        struct Step {
            const Ambrel_node_class* node_class;
            size_t node;
        };
        // A depth-first walk from a packaged class through the classes of its inner nodes. If P
        // contains a node of class Q, Q is appended before P, whichever the library lists first.
        // Classes are reached through the nodes, so a packaged graph that an inner node uses is
        // written even when its class belongs to another library.
        std::set<const Ambrel_node_class*> on_path;
        std::vector<Step> stack{{static_cast<const Ambrel_node_class*>(node_class.get()), 0}};
        if (seen.count(stack.back().node_class->get_name()))
            continue;
        on_path.insert(stack.back().node_class);
        while (!stack.empty()) {
            Step& step = stack.back();
            const Ambrel_node_class* next = nullptr;
            while (step.node < step.node_class->nodes().size() && !next) {
                // The index advances before the test, so a resumed step continues behind the node
                // that led to the nested class. A class on the path is skipped, which keeps
                // classes that contain each other from looping.
                Graph_node_class* used = step.node_class->nodes()[step.node++]->get_class();
                if (used && used->get_kind() == Graph_node_class::Kind::Ambrel && !seen.count(used->get_name()) &&
                    !on_path.count(static_cast<const Ambrel_node_class*>(used)))
                    next = static_cast<const Ambrel_node_class*>(used);
            }
            if (next) {
                on_path.insert(next);
                stack.push_back({next, 0});
                continue;
            }
            if (seen.insert(step.node_class->get_name()).second)
                ambrels.push_back(step.node_class);
            on_path.erase(step.node_class);
            stack.pop_back();
        }
    }

    // Source files by key, in byte order.
    std::map<std::string, std::string> sources;
    // Keyed by path, so a file used by many nodes yields one element, and the sorted map makes
    // this section independent of node order. A class with an empty path has no file to name and
    // is left out.
    auto collect = [&sources](const Graph_node_class* node_class) {
        if (node_class && node_class->get_kind() == Graph_node_class::Kind::Source_code) {
            const std::string& file = static_cast<const Source_node_class*>(node_class)->get_source_file();
            if (!file.empty())
                sources[file] = file;
        }
    };
    for (const Ambrel_node_class* ambrel : ambrels)
        for (const auto& node : ambrel->nodes())
            collect(node->get_class());
    for (const auto& node_class : m_library.classes())
        collect(node_class.get());
    const auto& library_nodes = m_library.nodes();
    for (size_t at = 0; at < library_nodes.size(); ++at) {
        // Every node is looked at, once each: its line is asked for some nodes ahead.
        if (at + 16 < library_nodes.size())
            __builtin_prefetch(library_nodes[at + 16].get());
        collect(library_nodes[at]->get_class());
    }
    for (const auto& entry : sources) {
        start_element("korvid_code");
        write_escaped_attribute("file_name", finder.crop_path("shader", entry.second));
        end_element();
    }
    // A file that failed to read may have left no class for collect to find, so it is added from
    // the process-wide set. The count test leaves out a path that sources already holds.
    if (m_type == 2)
        for (const Broken_file_with_xkvd_type& broken : broken_source_files())
            if (broken.type == 2 && !sources.count(broken.file)) {
                start_element("korvid_code");
                write_escaped_attribute("file_name", finder.crop_path("shader", broken.file));
                end_element();
            }

    for (const Ambrel_node_class* ambrel : ambrels)
        write_class(*ambrel);
    write_nodes(m_library.nodes());
    // A callback replaces the stored block entirely and writes only the content, so the element is
    // opened for it. The stored text needs no element around it, because the reader captured the
    // opening and closing tags along with the content.
    if (m_options.render_data_writer) {
        start_element("render_data");
        Render_data_writer data(this);
        m_options.render_data_writer(data);
        end_element();
    } else {
        write_raw_block(m_library.render_data);
    }
}

namespace {

// Whether a parameter element carries the annotation: inherited ones come from the class.
bool written_annotation(const Graph_annotation& annotation)
{
    // write_annotation dereferences the type and walks its fields without a test, so a missing
    // type or another kind is turned away here. Inherited annotations come back through
    // create_instance when the file is read.
    return !annotation.inherited && annotation.type && annotation.type->kind == Graph_type_kind::Struct;
}

// Whether a plain graph's outputs are the one the editor's reader gives a graph that has none:
// "result" of the Color type, with nothing of its own that an output element would carry.
bool only_the_editors_output(const Graph_parameter_list& outputs)
{
    if (outputs.size() != 1)
        return false;
    const Graph_parameter& output = outputs[0];
    if (output.get_name() != "result" || !output.get_type() || output.get_type()->name != "Color" ||
        output.get_external_name() != output.get_name() || output.get_display_name() != output.get_name())
        return false;
    for (const Graph_attachment& attachment : output.attachments())
        if (!attachment.node)
            return false;
    for (const Graph_annotation& annotation : output.annotations())
        if (written_annotation(annotation))
            return false;
    return true;
}

} // namespace

// Wires between inner nodes and the interface are written from the nodes' side. That is why inputs
// and outputs pass false for all_attachments here, and an output element shows only a wire that
// comes straight from a class input.
void Xml_graph_library_writer::write_class(const Ambrel_node_class& node_class)
{
    start_element(node_class.is_graph() ? "graph" : "ambrel");
    write_escaped_attribute("name", node_class.get_name());
    for (const Graph_parameter& input : node_class.inputs())
        write_parameter("input", input, true, true, false);
    // A plain graph leaves out only the output the editor's reader makes again (the editor
    // writes what its reader reads): any other output, and the nodes' wires to it, would be
    // gone at the next read.
    const bool outputs = !node_class.is_graph() ||
                         !(m_options.gui_data_writer && only_the_editors_output(node_class.outputs()));
    if (outputs)
        for (const Graph_parameter& output : node_class.outputs())
            write_parameter("output", output, true, false, false);
    write_nodes(node_class.nodes());
    end_element();
}

void Xml_graph_library_writer::write_nodes(const std::vector<std::unique_ptr<Graph_node>>& nodes)
{
    // start_attachment finds sources only among nodes already finished, so a node written before
    // its source would lose the wire when the file is read.
    walk_in_order(nodes, [this](const Graph_node* node) { write_node(*node); });
}

void Xml_graph_library_writer::write_node(const Graph_node& node)
{
    start_element("node");
    write_escaped_attribute("name", node.get_name());
    write_escaped_attribute("class", node.get_class() ? node.get_class()->get_name() : std::string());
    for (const Graph_parameter& input : node.inputs()) {
        // An input the class does not declare belongs to this node alone. It goes out as a
        // statevar with its type, since the reader cannot get the type from the class; a declared
        // input omits it because create_instance supplies it.
        bool declared = node.class_declares_input(input.get_name());
        write_parameter(declared ? "input" : "statevar", input, !declared, true, true);
    }
    // An output element carries only wires to the outputs of the enclosing packaged graph; a wire
    // to another node is left to the input that receives it.
    if (!is_bsdf_class(node.get_class()) && !is_graph_class(node.get_class()))
        for (const Graph_parameter& output : node.outputs())
            write_parameter("output", output, false, false, false);
    if (m_options.gui_data_writer) {
        start_element("gui_data");
        Gui_data_writer data(this);
        m_options.gui_data_writer(node, data);
        end_element();
    } else {
        write_raw_block(node.gui_data);
    }
    end_element();
}

// The flags let one routine serve class parameters and node parameters. write_type adds the type
// and display name, write_value the value. Without all_attachments only attachments that name no
// node are written, so a wire between two nodes does not appear at both ends.
void Xml_graph_library_writer::write_parameter(const char* element, const Graph_parameter& parameter,
                                               bool write_type, bool write_value, bool all_attachments)
{
    start_element(element);
    write_escaped_attribute("name", parameter.get_name());
    if (parameter.get_external_name() != parameter.get_name())
        write_escaped_attribute("extern", parameter.get_external_name());
    const Graph_type* type = parameter.get_type().get();
    if (write_type && type) {
        write_escaped_attribute("type", type->name);
        if (parameter.get_display_name() != parameter.get_name())
            write_escaped_attribute("display_name", parameter.get_display_name());
    }
    bool value = write_value && type && parameter.has_value() && !parameter.get_ignore_value();
    // A simple value is an attribute and must be written before any child element opens; a
    // compound value becomes child elements. String and Texture values can hold free text and are
    // escaped first.
    if (value && !type->is_compound()) {
        std::string text = format_simple_value(*type, parameter.get_value());
        if (type->kind == Graph_type_kind::String || type->kind == Graph_type_kind::Texture)
            text = escape_attribute(text);
        write_attribute("value", text.c_str());
    }
    if (value && type->is_compound())
        write_value_elements(*type, parameter.get_value());
    for (const Graph_attachment& attachment : parameter.attachments()) {
        if (!all_attachments && attachment.node)
            continue;
        start_element("attachment");
        if (!attachment.member.empty())
            write_escaped_attribute("member_name", attachment.member);
        if (!attachment.target.empty())
            write_escaped_attribute("target_name", attachment.target);
        if (attachment.node)
            write_escaped_attribute("target_node", attachment.node->get_name());
        if (attachment.is_reference)
            write_attribute("is_reference", "true");
        end_element();
    }
    for (const Graph_annotation& annotation : parameter.annotations())
        if (written_annotation(annotation))
            write_annotation(annotation);
    end_element();
}

// Types are finite and built by the model, so this walks a bounded depth.
void Xml_graph_library_writer::write_value_elements(const Graph_type& type, const Graph_value& value)
{
    // An array leaves no element of its own: its entries are written one after another, and
    // start_value counts them back into place. A struct with a float and an array of two floats
    // gives one struct_value holding two member_value elements, the second with two simple_value
    // elements inside.
    if (type.kind == Graph_type_kind::Array) {
        if (!type.element)
            return;
        for (const Graph_value& element : value.elements)
            write_value_elements(*type.element, element);
        return;
    }
    if (type.kind == Graph_type_kind::Struct) {
        start_element("struct_value");
        for (size_t i = 0; i < type.fields.size() && i < value.elements.size(); ++i) {
            start_element("member_value");
            write_attribute("name", type.fields[i].name.c_str());
            write_value_elements(*type.fields[i].type, value.elements[i]);
            end_element();
        }
        end_element();
        return;
    }
    std::string text = format_simple_value(type, value);
    if (type.kind == Graph_type_kind::String || type.kind == Graph_type_kind::Texture)
        text = escape_attribute(text);
    start_element("simple_value");
    write_attribute("value", text.c_str());
    end_element();
}

void Xml_graph_library_writer::write_annotation(const Graph_annotation& annotation)
{
    start_element("annotation");
    write_escaped_attribute("name", annotation.get_name());
    const Graph_type& type = *annotation.type;
    for (size_t i = 0; i < type.fields.size() && i < annotation.value.elements.size(); ++i) {
        const Graph_type& field = *type.fields[i].type;
        start_element("annotation_member");
        write_attribute("name", type.fields[i].name.c_str());
        // Array fields are named by their innermost element; array_size wraps it once.
        const Graph_type* named = &field;
        if (field.kind == Graph_type_kind::Array && field.element)
            named = field.element.get();
        write_attribute("type", named->name.c_str());
        if (field.kind == Graph_type_kind::Array)
            write_attribute("array_size", field.array_size);
        if (!field.is_compound()) {
            std::string text = format_simple_value(field, annotation.value.elements[i]);
            if (field.kind == Graph_type_kind::String || field.kind == Graph_type_kind::Texture)
                text = escape_attribute(text);
            write_attribute("value", text.c_str());
        } else {
            write_value_elements(field, annotation.value.elements[i]);
        }
        end_element();
    }
    end_element();
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {

// The slash stays on, so the caller can append a name directly: "a/b.xkvd" gives "a/". Without a
// slash the result is empty, and the appended name is relative to the working directory.
std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// Rewrites the front of a class name and keeps the rest: "Math_vector2_add" becomes
// "Math_float2_add". The underscore that ends each prefix keeps "Math_vector2_" from matching
// "Math_vector2i_add". An empty result means that no prefix applies, and find_class then tries the
// given name alone.
std::string map_class_name(const std::string& name)
{
    struct Prefix {
        const char* old_prefix;
        const char* prefix;
    };
    static const Prefix prefixes[] = {
        {"Math_scalar_", "Math_float_"},   {"Math_vector2_", "Math_float2_"}, {"Math_vector3_", "Math_float3_"},
        {"Math_vector4_", "Math_float4_"}, {"Math_vector2i_", "Math_int2_"},  {"Math_vector3i_", "Math_int3_"},
        {"Math_vector4i_", "Math_int4_"},  {"Math_vector2b_", "Math_bool2_"}, {"Math_vector3b_", "Math_bool3_"},
        {"Math_vector4b_", "Math_bool4_"},
    };
    for (const Prefix& p : prefixes) {
        size_t length = std::strlen(p.old_prefix);
        if (name.compare(0, length, p.old_prefix) == 0)
            return p.prefix + name.substr(length);
    }
    return std::string();
}

class Xml_graph_library_reader : public Xml_reader {
public:
    Xml_graph_library_reader(Xkvd_type type, std::vector<std::string> reading,
                             const Graph_read_options& options = Graph_read_options())
        : m_library(new Graph_library(options.services)), m_type(type), m_reading(std::move(reading)), m_options(options)
    {
        // The manager's files are remembered by base name for start_korvid_code. Even when the
        // options ask for intrinsic classes, the library gets none here if the manager has them,
        // since nodes can be instances of the manager's classes.
        if (m_options.manager) {
            for (const std::string& file : m_options.manager->source_files())
                m_known_sources.insert(base_name(file));
            if (m_options.add_intrinsics && !m_options.manager->has_intrinsics())
                m_library->add_intrinsics();
        }
    }

    std::unique_ptr<Graph_library> finish(bool parsed, std::vector<Korvid_error>* errors,
                                          std::vector<Reader_message>* messages);
    void set_file(const std::string& path) { m_file_path = path; }

protected:
    void start_element(const char* name, const char** attributes) override;
    void end_element(const char* name) override;

private:
    enum class Frame_kind { Ignored, Passthrough, Ambrel, Node, Parameter, Value, Annotation, Annotation_member, Block };
    // One frame exists per open element, apart from elements nested in an editor block, so that
    // start_element and end_element stay in step. The context is an index and not a pointer
    // because m_stack may move its frames when it grows.
    struct Frame {
        Frame_kind kind;
        const Graph_type* type = nullptr;   // of Value and Annotation_member frames
        Graph_value* value = nullptr;
        long context = -1;                  // index of the innermost frame holding a context
    };

    // The innermost frame that holds a context; null at the top.
    Frame* context()
    {
        long index = m_stack.empty() ? -1 : m_stack.back().context;
        return index < 0 ? nullptr : &m_stack[static_cast<size_t>(index)];
    }
    Frame_kind context_kind()
    {
        Frame* frame = context();
        return frame ? frame->kind : Frame_kind::Passthrough;
    }
    void push(Frame_kind kind, const Graph_type* type = nullptr, Graph_value* value = nullptr)
    {
        Frame frame;
        frame.kind = kind;
        frame.type = type;
        frame.value = value;
        long top = static_cast<long>(m_stack.size()) - 1;
        long outer = m_stack.empty() ? -1 : m_stack.back().context;
        // A passthrough frame inherits the context around it; any other frame is its own. With a
        // node frame at index 1, an unknown element at index 2 keeps context 1, so an input inside
        // it is still read as the node's.
        frame.context = kind == Frame_kind::Passthrough ? outer : top + 1;
        m_stack.push_back(frame);
    }
    void end_node();
    void end_ambrel();
    void end_parameter();
    void end_annotation();

    // `number` is the logger's message number, `code` that of the error record (0: none).
    void error(int number, int code, const char* format, const std::string& argument,
               const std::string& second = std::string());
    void warning(int number, const char* format, const std::string& a, const std::string& b = std::string());
    void start_import(const char** attributes);
    void start_korvid_code(const char** attributes);
    void start_ambrel(const char** attributes, bool is_graph);
    bool start_node(const char** attributes);
    bool start_parameter(const char* element, const char** attributes);
    bool start_class_parameter(const char* element, const char** attributes);
    void start_attachment(const char** attributes);
    bool start_annotation(const char** attributes);
    bool start_annotation_member(const char** attributes);
    bool start_value(const char* element, const char** attributes);
    void block_start(const char* name, const char** attributes);
    Graph_type_ptr find_type(const std::string& name) const;
    std::string resolve(const std::string& name) const;

    Graph_node_class* find_class(const std::string& name);
    Graph_node_class* from_manager(const std::string& name);
    static std::string base_name(const std::string& path)
    {
        size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    std::unique_ptr<Graph_library> m_library;
    Xkvd_type m_type;
    std::vector<std::string> m_reading;        // the chain of files being read, for import cycles
    // Imported files read so far, shared by the readers of one read and its imports.
    std::shared_ptr<int> m_import_reads = std::make_shared<int>(0);
    Graph_read_options m_options;
    std::set<std::string> m_known_sources;     // base names of the manager's source files
    std::vector<Frame> m_stack;
    bool m_incompatible = false;
    std::string m_version_text;

    std::unique_ptr<Ambrel_node_class> m_ambrel;
    // Set by errors that make the open packaged graph unusable. Reading goes on so that further
    // errors are reported, and end_ambrel then drops the graph.
    bool m_ambrel_failed = false;
    // Attachments to nodes not read yet, told once their scope (the packaged graph or the
    // file) is read: a target that came later closes a cycle or is only out of order.
    struct Early_attachment {
        std::string node, target;
    };
    std::vector<Early_attachment> m_early_attachments;
    void report_early_attachments(const std::function<const Graph_node*(const std::string&)>& find);
    // The node being read, held here and not in its list until end_node. While it is set,
    // parameters belong to it; otherwise they belong to m_ambrel.
    std::unique_ptr<Graph_node> m_node;
    // Points into a parameter list of the open node or packaged graph and is valid only while the
    // element is open. An input element nested in another parameter is not taken as a parameter,
    // so nothing replaces the pointer meanwhile.
    Graph_parameter* m_parameter = nullptr;
    bool m_parameter_is_output = false;
    bool m_parameter_of_class = false;
    Graph_annotation m_annotation;
    bool m_in_annotation = false;
    std::map<const Graph_value*, size_t> m_array_fill;  // elements read so far, per array value
    std::string m_block;                       // gui_data or render_data being re-serialised
    int m_block_depth = 0;
    bool m_block_overflow = false;
};

// Every error is logged, but only one with a nonzero code also becomes an error record. A caller
// that looks at the error list alone does not see the others, such as an unresolved attachment,
// which has code 0.
void Xml_graph_library_reader::error(int number, int code, const char* format, const std::string& argument,
                                     const std::string& second)
{
    std::string text = format_message(format, argument, second);
    log(Reader_message::Error, text, number);
    if (code) {
        Korvid_message record;
        record.code = code;
        record.file = m_file_path;
        record.argument = argument;
        record.text = text;
        append_error(Korvid_error(record));
    }
}

void Xml_graph_library_reader::warning(int number, const char* format, const std::string& a, const std::string& b)
{
    log(Reader_message::Warning, format_message(format, a, b), number);
}

std::string Xml_graph_library_reader::resolve(const std::string& name) const
{
    // The name is tried as given, then beside the file being read, so a file found from the
    // working directory wins. When neither can be read the name comes back unchanged, and the
    // caller deals with the failure.
    if (readable(name))
        return name;
    if (!name.empty() && name[0] != '/') {
        std::string beside = directory_of(m_file_path) + name;
        if (readable(beside))
            return beside;
    }
    return name;
}

Graph_type_ptr Xml_graph_library_reader::find_type(const std::string& name) const
{
    if (Graph_type_ptr type = m_library->types().find(name))
        return type;
    for (const auto& import : m_library->imports())
        if (Graph_type_ptr type = import->types().find(name))
            return type;
    return Graph_type_table::builtins().find(name);
}

namespace {

enum class Element {
    Other, Gui_data, Render_data, Version, Import, Korvid_code, Ambrel, Graph, Node, Input, Output,
    Statevar, Attachment, Annotation, Annotation_member, Simple_value, Struct_value, Member_value
};

// The element of a name; the first letter picks the few names to compare, as every element
// of a large file passes here.
Element element_of(const char* name)
{
    // A new element needs an entry in the table of its first letter, and a new letter needs a case
    // in the switch as well. A literal count of 1 must be changed when its table grows, or the
    // added entry is never compared.
    struct Entry {
        const char* name;
        Element element;
    };
    static const Entry a[] = {{"attachment", Element::Attachment}, {"ambrel", Element::Ambrel},
                              {"annotation", Element::Annotation}, {"annotation_member", Element::Annotation_member}};
    static const Entry g[] = {{"gui_data", Element::Gui_data}, {"graph", Element::Graph}};
    static const Entry i[] = {{"input", Element::Input}, {"import", Element::Import}};
    static const Entry k[] = {{"korvid_code", Element::Korvid_code}};
    static const Entry m[] = {{"member_value", Element::Member_value}};
    static const Entry n[] = {{"node", Element::Node}};
    static const Entry o[] = {{"output", Element::Output}};
    static const Entry r[] = {{"render_data", Element::Render_data}};
    static const Entry s[] = {{"simple_value", Element::Simple_value}, {"struct_value", Element::Struct_value},
                              {"statevar", Element::Statevar}};
    static const Entry v[] = {{"version", Element::Version}};
    const Entry* first = nullptr;
    size_t count = 0;
    switch (name[0]) {
    case 'a': first = a; count = sizeof a / sizeof a[0]; break;
    case 'g': first = g; count = sizeof g / sizeof g[0]; break;
    case 'i': first = i; count = sizeof i / sizeof i[0]; break;
    case 'k': first = k; count = 1; break;
    case 'm': first = m; count = 1; break;
    case 'n': first = n; count = 1; break;
    case 'o': first = o; count = 1; break;
    case 'r': first = r; count = 1; break;
    case 's': first = s; count = sizeof s / sizeof s[0]; break;
    case 'v': first = v; count = 1; break;
    default: return Element::Other;
    }
    for (size_t index = 0; index < count; ++index)
        if (!std::strcmp(name, first[index].name))
            return first[index].element;
    return Element::Other;
}

} // namespace

void Xml_graph_library_reader::start_element(const char* name, const char** attributes)
{
    // This test comes first because names inside editor data are free: a node element in there is
    // text, not a node.
    if (m_block_depth > 0) {
        block_start(name, attributes);
        return;
    }
    // Children of an ignored element are ignored too, and still push a frame so that their end
    // tags pop the right one. After an incompatible version the rest of the file goes this way.
    if (m_incompatible || context_kind() == Frame_kind::Ignored) {
        push(Frame_kind::Ignored);
        return;
    }
    Frame_kind where = context_kind();
    bool top = where == Frame_kind::Passthrough;
    switch (element_of(name)) {
    case Element::Gui_data:
    case Element::Render_data: {
        // Only gui_data inside a node and render_data at the top level are captured. The block
        // frame is pushed before block_start opens the text, and it is popped when the nesting
        // depth is back at zero.
        bool gui = name[0] == 'g';
        if ((gui && where == Frame_kind::Node) || (!gui && top)) {
            m_block.clear();
            push(Frame_kind::Block);
            block_start(name, attributes);
            return;
        }
        break;
    }
    case Element::Version: {
        const char* major = find_attribute(attributes, "major");
        // Only the major number is compared. Elements read before this one have already taken
        // effect, yet finish drops the whole library once m_incompatible is set.
        if (major && std::strtol(major, nullptr, 10) > major_version) {
            m_incompatible = true;
            m_version_text = major;
            error(4, 0, "Incompatible .xkvd version", std::string());
        }
        break;
    }
    case Element::Import:
        if (top)
            start_import(attributes);
        break;
    case Element::Korvid_code:
        if (top)
            start_korvid_code(attributes);
        break;
    case Element::Ambrel:
    case Element::Graph:
        if (top) {
            // start_ambrel leaves an object in m_ambrel even when the name is bad, so the content
            // is read in its scope and end_ambrel runs in both cases.
            start_ambrel(attributes, name[0] == 'g');
            push(Frame_kind::Ambrel);
            return;
        }
        break;
    case Element::Node:
        if (top || where == Frame_kind::Ambrel) {
            // A failing node is skipped with its content.
            push(start_node(attributes) ? Frame_kind::Node : Frame_kind::Ignored);
            return;
        }
        break;
    case Element::Input:
    case Element::Output:
    case Element::Statevar:
        if (where == Frame_kind::Node || where == Frame_kind::Ambrel) {
            push(start_parameter(name, attributes) ? Frame_kind::Parameter : Frame_kind::Ignored);
            return;
        }
        break;
    case Element::Attachment:
        if (where == Frame_kind::Parameter || top || where == Frame_kind::Node || where == Frame_kind::Ambrel)
            start_attachment(attributes);
        break;
    case Element::Annotation:
        if (where == Frame_kind::Parameter) {
            push(start_annotation(attributes) ? Frame_kind::Annotation : Frame_kind::Ignored);
            return;
        }
        break;
    case Element::Annotation_member:
        if (where == Frame_kind::Annotation) {
            // On success start_annotation_member has pushed its own frame with the type and value,
            // so a frame is pushed here only on failure. start_value below follows the same rule.
            if (!start_annotation_member(attributes))
                push(Frame_kind::Ignored);
            return;
        }
        break;
    case Element::Simple_value:
    case Element::Struct_value:
    case Element::Member_value:
        if (where == Frame_kind::Parameter || where == Frame_kind::Value || where == Frame_kind::Annotation_member) {
            if (!start_value(name, attributes))
                push(Frame_kind::Ignored);
            return;
        }
        break;
    case Element::Other: break;
    }
    // Other elements hold no context of their own; what they contain is read where they stand.
    push(Frame_kind::Passthrough);
}

void Xml_graph_library_reader::end_element(const char* name)
{
    // Closes one level of the block. The block's frame is popped only when the depth reaches zero,
    // so the elements inside, which push no frames, cannot unbalance the stack.
    if (m_block_depth > 0) {
        --m_block_depth;
        if (!m_block_overflow)
            m_block += "</" + std::string(name) + ">\n";
        if (m_block_depth > 0)
            return;
        // The block's own frame closes below.
    }
    if (m_stack.empty())
        return;
    Frame frame = m_stack.back();
    m_stack.pop_back();
    switch (frame.kind) {
    case Frame_kind::Block:
        if (m_block_overflow) {
            warning(0, "Editor data of more than %s bytes is dropped", std::to_string(max_block_size));
            m_block.clear();
        }
        m_block_overflow = false;
        // A block opens only in a node or at the top level, so an open node decides whose data it
        // is. The text is stored either way and the callback gets it in addition; an oversized
        // block arrives there as an empty string.
        if (m_node) {
            m_node->gui_data = m_block;
            if (m_options.gui_data_callback)
                m_options.gui_data_callback(m_node.get(), m_block);
        } else {
            m_library->render_data = m_block;
            if (m_options.render_data_callback)
                m_options.render_data_callback(m_block);
        }
        m_block.clear();
        break;
    case Frame_kind::Node: end_node(); break;
    case Frame_kind::Ambrel: end_ambrel(); break;
    case Frame_kind::Parameter: end_parameter(); break;
    case Frame_kind::Annotation: end_annotation(); break;
    default: break;
    }
}

void Xml_graph_library_reader::block_start(const char* name, const char** attributes)
{
    // The size is tested before the tag is added, so the text can pass the limit by one opening
    // tag and the closing tags that follow it. After an overflow only the depth is counted,
    // because the end of the block must still be found.
    if (m_block.size() > max_block_size) {
        m_block_overflow = true;
        ++m_block_depth;
        return;
    }
    m_block += std::string("<") + name;
    for (size_t i = 0; attributes && attributes[i]; i += 2)
        m_block += std::string(" ") + attributes[i] + "=\"" + escape_attribute(attributes[i + 1]) + "\"";
    m_block += ">\n";
    ++m_block_depth;
}

void Xml_graph_library_reader::start_import(const char** attributes)
{
    const char* file = find_attribute(attributes, "file_name");
    if (!file)
        return;
    // Imports join the chain under their resolved paths, so the resolved path is what gets
    // compared. The comparison is by text; a cycle that spells its paths differently is ended by
    // the depth limit instead.
    std::string path = resolve(file);
    for (const std::string& reading : m_reading)
        if (reading == path) {
            error(0, 28, "Library '%s' imports itself; the import is ignored", path);
            return;
        }
    // The chain includes the first file when reading from a file, so 31 further levels fit; a read
    // from a string starts with an empty chain and allows 32.
    if (m_reading.size() >= static_cast<size_t>(max_import_depth)) {
        error(0, 28, "Imports nested too deeply at '%s'; the import is ignored", path);
        return;
    }
    if (*m_import_reads >= max_import_reads) {
        error(0, 28, "Too many imports; '%s' is not read", path);
        return;
    }
    // Counted before the read, so failed imports use up the allowance too. Nested readers share
    // the counter, so the limit holds for the whole tree: the 1024th import is read and the 1025th
    // is refused.
    ++*m_import_reads;
    // Imports see the same compiler, search and manager but hand their editor blocks to no one.
    Graph_read_options import_options;
    import_options.services = m_options.services;
    import_options.manager = m_options.manager;
    import_options.clone_manager_classes = m_options.clone_manager_classes;
    // The nested reader gets a copy of the chain with its own path added, so files imported side
    // by side do not appear in each other's chains and may import the same library.
    Xml_graph_library_reader reader(m_type, m_reading, import_options);
    reader.m_reading.push_back(path);
    reader.m_import_reads = m_import_reads;
    reader.log(Reader_message::Info, "reading xkvd file '" + path + "'");
    bool parsed = reader.parse_file(path.c_str());
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    // finish hands back the nested reader's messages, and the loop below picks among them by
    // wording. Changing one of the three refusal texts above therefore means changing its search
    // text too.
    std::unique_ptr<Graph_library> imported = reader.finish(parsed, &errors, &messages);
    // Cycles further down the chain are this file's problem too.
    for (const Reader_message& message : messages)
        if (message.text.find("imports itself") != std::string::npos ||
            message.text.find("nested too deeply") != std::string::npos ||
            message.text.find("Too many imports") != std::string::npos)
            relay(message);
    if (!imported)
        return;
    // Read-only is set after the import is complete, because end_node adds no nodes to a read-only
    // library. The mark also keeps graph_library_to_file from saving the import.
    imported->set_read_only(true);
    imported->set_file_path(file);
    m_library->add_import(std::move(imported));
}

void Xml_graph_library_reader::start_korvid_code(const char** attributes)
{
    const char* file = find_attribute(attributes, "file_name");
    // Only the base name counts: a manager that holds a wood.kvd from one directory also serves a
    // file that names wood.kvd in another, and that source is then not compiled.
    if (file && m_known_sources.count(base_name(file)))
        return;   // the manager's classes of that file serve
    if (file) {
        std::vector<Korvid_error> errors;
        std::string path = resolve(file);
        if (!readable(path)) {
            std::vector<Reader_message> warnings;
            path = File_finder(m_options.services.search).fix_file("shader", file, &warnings);
            for (const Reader_message& warning : warnings)
                relay(warning);
        }
        if (!m_library->read_korvid(path, errors))
            broken_source_files().insert({file, m_type});
        for (Korvid_error& e : errors) {
            for (const Korvid_message& message : e.errors)
                log(Reader_message::Error, message.text, message.code);
            append_error(e);
        }
        return;
    }
    const char* intrinsic = find_attribute(attributes, "intrinsic_nodes");
    // The manager's intrinsic classes are enough unless its classes are to be cloned, in which
    // case the library needs its own. The mark on the library also decides whether write_data
    // writes the intrinsic_nodes element.
    bool manager_has = m_options.manager && !m_options.clone_manager_classes && m_options.manager->has_intrinsics();
    if (intrinsic && !std::strcmp(intrinsic, "true") && !m_library->has_intrinsics() && !manager_has) {
        m_library->add_intrinsics();
        // Without a compiler there are none to add, but the file still asked for them.
        m_library->set_intrinsics(true);
    }
}

void Xml_graph_library_reader::start_ambrel(const char** attributes, bool is_graph)
{
    const char* name = find_attribute(attributes, "name");
    // The flag belongs to one packaged graph and is cleared at its start. A bad name still creates
    // an object, with an empty name, so that the inner nodes do not end up in the library as
    // top-level nodes.
    m_ambrel_failed = false;
    if (!name_is_valid(name)) {
        error(16, 88, "Ambrel class name '%s' is invalid.", name ? name : "");
        m_ambrel_failed = true;
        m_ambrel.reset(new Ambrel_node_class("", is_graph));
        return;
    }
    m_ambrel.reset(new Ambrel_node_class(name, is_graph));
}

void Xml_graph_library_reader::report_early_attachments(
    const std::function<const Graph_node*(const std::string&)>& find)
{
    std::vector<Early_attachment> early;
    early.swap(m_early_attachments);
    // Nodes the walks below may visit in all: a file of many out-of-order attachments is told
    // without the cycle test rather than read for ever.
    std::size_t budget = std::size_t(1) << 20;
    for (const Early_attachment& attachment : early) {
        // Suppose A names B as its source before B is read, and B then attaches to A. The walk
        // goes from B to its source A, finds the name of the attaching node and reports a cycle.
        // If B does not lead back to A, the order was merely wrong and the message says the target
        // was not found. In neither case is the attachment made.
        const Graph_node* target = find(attachment.target);
        // Whether the target is fed, through any chain of attachments, by the node itself.
        bool cycle = false;
        std::vector<const Graph_node*> pending;
        std::set<const Graph_node*> seen;
        if (target)
            pending.push_back(target);
        // The budget is shared by all attachments of the call; once it is spent, the remaining
        // ones get the plain message. The set of seen nodes keeps a node reached by several wires
        // from being walked again and again.
        while (!pending.empty() && !cycle && budget > 0) {
            --budget;
            const Graph_node* node = pending.back();
            pending.pop_back();
            if (node->get_name() == attachment.node) {
                cycle = true;
                break;
            }
            for (const Graph_parameter& input : node->inputs())
                for (const Graph_attachment& source : input.attachments())
                    if (source.node && seen.insert(source.node).second)
                        pending.push_back(source.node);
        }
        if (cycle)
            error(2, 0, "Attachment of '%s' to '%s' skipped: it would close a cycle of attachments", attachment.node,
                  attachment.target);
        else
            error(2, 0, "Could not find target '%s' for attachment ", attachment.target);
    }
}

void Xml_graph_library_reader::end_ambrel()
{
    if (m_ambrel && !m_ambrel_failed) {
        Ambrel_node_class* scope = m_ambrel.get();
        report_early_attachments([scope](const std::string& name) { return scope->find_node(name); });
    }
    m_early_attachments.clear();
    // Taking the object out of m_ambrel ends the scope: a null m_ambrel is how the other methods
    // know that nodes belong to the library.
    std::unique_ptr<Ambrel_node_class> node_class = std::move(m_ambrel);
    // A failing packaged graph is dropped whole.
    if (m_ambrel_failed || !node_class)
        return;
    // The editor shows a plain graph through one colour output.
    if (node_class->is_graph() && node_class->outputs().size() == 0 && m_options.gui_data_callback)
        node_class->append_parameter(false, Graph_parameter(Graph_type_table::builtins().find("Color"), "result"));
    m_library->add_class(std::move(node_class));
}

bool Xml_graph_library_reader::start_node(const char** attributes)
{
    const char* name = find_attribute(attributes, "name");
    const char* class_name = find_attribute(attributes, "class");
    // An error in an inner node fails the whole packaged graph, whereas a library node is dropped
    // alone. The same test of m_ambrel recurs in the checks below, in start_parameter and in
    // end_node.
    if (!name_is_valid(class_name)) {
        error(16, 89, "Node class name '%s' is invalid.", class_name ? class_name : "");
        if (m_ambrel)
            m_ambrel_failed = true;
        return false;
    }
    if (!name_is_valid(name)) {
        error(16, 90, "Node name '%s' is invalid.", name ? name : "");
        if (m_ambrel)
            m_ambrel_failed = true;
        return false;
    }
    Graph_node_class* node_class = find_class(class_name);
    if (!node_class) {
        error(1, 79, "Can not find node class '%s', shader '%s' will be skipped", class_name, name);
        if (m_ambrel)
            m_ambrel_failed = true;
        return false;
    }
    // The instance starts with copies of the class's parameters, so the elements that follow only
    // change what the file names. Until end_node puts it in its list, lookups do not find it, and
    // a node that names itself as source ends up among the early attachments.
    m_node = node_class->create_instance(name);
    return true;
}

Graph_node_class* Xml_graph_library_reader::from_manager(const std::string& name)
{
    // The manager must not be null. Without cloning, the node becomes an instance of the manager's
    // own class, which must then outlive that node. With cloning the library holds the copy; if it
    // refuses the copy, the manager's class is used after all.
    Graph_node_class* found = m_options.manager->find_node_class(name);
    if (!found || !m_options.clone_manager_classes)
        return found;
    Graph_class_map map;
    std::unique_ptr<Graph_node_class> copy = found->clone(map);
    // A class with nothing to copy from (no compiled source) serves as it is.
    if (!copy)
        return found;
    Graph_node_class* added = m_library->add_class(std::move(copy));
    return added ? added : found;
}

Graph_node_class* Xml_graph_library_reader::find_class(const std::string& class_name)
{
    // Lookup goes from the library to the manager and, within each, from the name as given to the
    // mapped name. A mapped name in the library thus wins over the exact name in the manager.
    if (Graph_node_class* found = m_library->lookup_class(class_name))
        return found;
    std::string mapped = map_class_name(class_name);
    if (!mapped.empty())
        if (Graph_node_class* found = m_library->lookup_class(mapped))
            return found;
    if (m_options.manager) {
        if (Graph_node_class* found = from_manager(class_name))
            return found;
        if (!mapped.empty())
            if (Graph_node_class* found = from_manager(mapped))
                return found;
    }
    // The built-in BSDFs live in a source file of their own that a text need not name.
    static const char* const builtin_bsdfs[] = {"Bsdf_lambert", "Bsdf_phong", "Bsdf_oren_nayar",
                                                "Bsdf_ashikhmin_shirley"};
    for (const char* bsdf : builtin_bsdfs)
        if (class_name == bsdf) {
            std::vector<Reader_message> warnings;
            std::string path = File_finder(m_options.services.search).fix_file("shader", "bsdf_builtins.kvd", &warnings);
            std::vector<Korvid_error> errors;
            if (m_library->read_korvid(path, errors))
                return m_library->lookup_class(class_name);
            break;
        }
    return nullptr;
}

void Xml_graph_library_reader::end_node()
{
    std::unique_ptr<Graph_node> node = std::move(m_node);
    if (!node)
        return;
    std::string name = node->get_name();
    // The name is tested at the end of the element, when the node's wires already exist, so a
    // refusal has to undo them.
    bool accepted = m_ambrel ? !m_ambrel->find_node(name)
                             : !m_library->is_read_only() && !m_library->lookup_node(name);
    if (accepted) {
        if (m_ambrel)
            m_ambrel->add_node(std::move(node));
        else
            m_library->add_node(std::move(node));
    } else {
        // Its sources must not keep mirrors naming a node that goes.
        node->detach_all();
        error(16, 90, "Node name '%s' is invalid.", name);
        if (m_ambrel)
            m_ambrel_failed = true;
    }
}

bool Xml_graph_library_reader::start_parameter(const char* element, const char** attributes)
{
    const char* name = find_attribute(attributes, "name");
    if (!name_is_valid(name)) {
        error(16, 91, "Parameter name '%s' is invalid.", name ? name : "");
        if (m_ambrel)
            m_ambrel_failed = true;
        return false;
    }
    // An open node means the element sets up a parameter of that node; otherwise the parameter is
    // new and joins the interface of the packaged graph. start_element lets only these two
    // contexts through, so m_ambrel is set in the second case.
    if (!m_node)
        return start_class_parameter(element, attributes);
    const char* value = find_attribute(attributes, "value");
    const char* external = find_attribute(attributes, "extern");
    const char* display = find_attribute(attributes, "display_name");
    bool output = !std::strcmp(element, "output");
    m_parameter_of_class = false;
    m_parameter_is_output = output;
    if (output) {
        Graph_parameter* parameter = m_node->outputs().find(name);
        if (value)
            warning(11, "Output parameter '%s' has an assigned value, which is prohibited", name);
        else if (parameter && external)
            parameter->set_external_name(external);
        if (!parameter) {
            error(11, 0, "Can not find %s parameter '%s'", "output", name);
            return false;
        }
        m_parameter = parameter;
        return true;
    }
    Graph_parameter* parameter = m_node->inputs().find(name);
    Korvid_source_compiler* compiler = m_library->get_services().compiler;
    // Only a state variable can be a node's own input; without a compiler to ask, the file
    // is trusted.
    if (!parameter && !std::strcmp(element, "statevar") && (!compiler || compiler->is_state_variable(name))) {
        // The state variable's type is the one the file names.
        const char* type_text = find_attribute(attributes, "type");
        Graph_type_ptr type = type_text ? find_type(type_text) : nullptr;
        if (type) {
            m_node->inputs().append(Graph_parameter(type, name));
            parameter = m_node->inputs().find(name);
        }
    }
    if (!parameter) {
        error(11, 0, "Can not find %s parameter '%s'", "input", name);
        return false;
    }
    if (value) {
        if (external)
            parameter->set_external_name(external);
        if (display)
            parameter->set_display_name(display);
        const Graph_type* type = parameter->get_type().get();
        // The text is parsed into a zero value of the type, which gives the parser the right shape
        // to fill, and is stored only when the parse succeeds. Otherwise the value copied from the
        // class stays in place.
        Graph_value parsed = type ? make_zero_value(*type) : Graph_value();
        if (type && parse_simple_value(*type, value, parsed))
            parameter->set_value(std::move(parsed));
    }
    m_parameter = parameter;
    return true;
}

bool Xml_graph_library_reader::start_class_parameter(const char* element, const char** attributes)
{
    const char* name = find_attribute(attributes, "name");
    const char* type_attribute = find_attribute(attributes, "type");
    if (!type_attribute) {
        error(13, 0, "Can not find type for parameter '%s' to add to ambrel", name);
        return false;
    }
    std::string type_text = type_attribute;
    // At most one qualifier is taken off, as the loop stops at the first match: "uniform float"
    // becomes "float".
    for (const char* prefix : {"const ", "uniform "})
        if (type_text.compare(0, std::strlen(prefix), prefix) == 0) {
            type_text = type_text.substr(std::strlen(prefix));
            break;
        }
    const char* array_size = find_attribute(attributes, "array_size");
    Graph_type_ptr type;
    if (array_size) {
        type = find_type(type_text);
        // A size of 0 means an unsized array and 2 to 65536 a sized one; with 1 the type stays the
        // element type. For float, 4 gives an array of four floats and 1 gives plain float.
        long size = std::strtol(array_size, nullptr, 10);
        if (type && size == 0)
            type = Graph_type_table::make_array(type, -1);
        else if (type && size > 1 && size <= 65536)
            type = Graph_type_table::make_array(type, static_cast<int>(size));
    } else {
        // For "float[3]" the base is "float"; without a bracket substr takes the whole text. The
        // base may come from an import's table, so it is added to a small table of its own before
        // the full text is parsed there.
        size_t bracket = type_text.find('[');
        Graph_type_ptr base = find_type(type_text.substr(0, bracket));
        if (base && bracket != std::string::npos) {
            Graph_type_table table;
            table.add(base);
            type = table.parse_type_text(base->name + type_text.substr(bracket));
        } else {
            type = base;
        }
    }
    if (!type) {
        error(12, 0, "Can not find parameter type '%s'", type_attribute);
        m_ambrel_failed = true;
        return false;
    }
    bool output = !std::strcmp(element, "output");
    Graph_parameter_list& list = output ? m_ambrel->outputs() : m_ambrel->inputs();
    // Names are unique within one list only, so an input and an output may share a name.
    if (list.get_index(name) >= 0) {
        error(16, 91, "Parameter name '%s' is invalid.", name);
        m_ambrel_failed = true;
        return false;
    }
    Graph_parameter parameter(type, name);
    const char* external = find_attribute(attributes, "extern");
    const char* display = find_attribute(attributes, "display_name");
    const char* value = find_attribute(attributes, "value");
    if (external)
        parameter.set_external_name(external);
    if (display)
        parameter.set_display_name(display);
    if (value && !output) {
        Graph_value parsed = make_zero_value(*type);
        if (parse_simple_value(*type, value, parsed))
            parameter.set_value(std::move(parsed));
    }
    // The attachments, values and annotations that follow must reach the object in the list, not
    // the local one, so the pointer is fetched by name after the append.
    list.append(parameter);
    m_parameter = list.find(name);
    m_parameter_is_output = output;
    m_parameter_of_class = true;
    return true;
}

void Xml_graph_library_reader::end_parameter()
{
    m_parameter = nullptr;
    m_array_fill.clear();
}

void Xml_graph_library_reader::start_attachment(const char** attributes)
{
    const char* target_name = find_attribute(attributes, "target_name");
    if (!m_parameter || context_kind() != Frame_kind::Parameter) {
        error(10, 0, "Unknown parameter for attachment to '%s'", target_name ? target_name : "<unknown>");
        return;
    }
    const char* member = find_attribute(attributes, "member_name");
    const char* target_node = find_attribute(attributes, "target_node");
    const char* reference = find_attribute(attributes, "is_reference");
    bool is_reference = reference && !std::strcmp(reference, "true");
    std::string attached = Graph_parameter::join_member(m_parameter->get_name(), member ? member : "");
    std::string target = target_name ? target_name : "";
    // For a class parameter only a wire straight from a class input to a class output is taken.
    // Wires that involve inner nodes are read from the nodes' own elements.
    if (m_parameter_of_class) {
        // A class output fed directly by one of the class's inputs.
        if (m_parameter_is_output && !target_node)
            m_parameter->add_attachment(member ? member : "", nullptr, target, is_reference);
        return;
    }
    if (m_parameter_is_output) {
        // An inner node's output feeding an output of the enclosing packaged graph.
        if (!m_ambrel || target_node)
            return;
        std::string head, graph_member;
        Graph_parameter::split_attachment_name(target, head, graph_member);
        Graph_parameter* graph_output = m_ambrel->outputs().find(head);
        if (!graph_output) {
            error(2, 0, "Could not find target '%s' for attachment ", target);
            return;
        }
        // The wire is recorded at both ends: the node's output gets the name of the graph output
        // without a node, and the graph output gets this node with the attached name.
        // write_parameter later writes the first of the two, so both must agree.
        m_parameter->add_attachment(member ? member : "", nullptr, target, is_reference);
        graph_output->add_attachment(graph_member, m_node.get(), attached, is_reference);
        return;
    }
    // Inside a packaged graph a null source says that the wire comes from one of the class's
    // inputs, which is why these are passed to set_input_attachment. At the top level there is no
    // such interface, so a missing target_node is an error.
    Graph_node* source = nullptr;
    if (target_node) {
        // Only nodes finished earlier in the text can be sources, so no file makes a cycle.
        source = m_ambrel ? m_ambrel->find_node(target_node) : m_library->lookup_node(target_node);
        if (!source) {
            // Kept by name, since the target does not exist yet. The wire is not made later; the
            // entry only serves the message at the end of the scope.
            m_early_attachments.push_back({m_node->get_name(), target_node});
            return;
        }
    } else if (!m_ambrel) {
        error(2, 0, "Could not find target '%s' for attachment ", target);
        return;
    }
    if (!m_node->set_input_attachment(attached, source, target, is_reference, m_ambrel ? &m_ambrel->inputs() : nullptr))
        error(2, 0, "Could not find target '%s' for attachment ", target);
}

bool Xml_graph_library_reader::start_annotation(const char** attributes)
{
    const char* name = find_attribute(attributes, "name");
    if (!name_is_valid(name))
        return false;
    // Each annotation gets a struct type of its own, named after the annotation, to which
    // start_annotation_member adds a field and a value per member. Fields and value elements must
    // grow together, since they are matched by index.
    auto type = std::make_shared<Graph_type>();
    type->kind = Graph_type_kind::Struct;
    type->name = name;
    m_annotation = Graph_annotation();
    m_annotation.type = type;
    m_in_annotation = true;
    return true;
}

bool Xml_graph_library_reader::start_annotation_member(const char** attributes)
{
    const char* name = find_attribute(attributes, "name");
    const char* type_attribute = find_attribute(attributes, "type");
    const char* array_size = find_attribute(attributes, "array_size");
    const char* value = find_attribute(attributes, "value");
    if (!name || !type_attribute)
        return false;
    std::string text = type_attribute;
    Graph_type_ptr type;
    Graph_type_ptr element;
    if (array_size) {
        element = find_type(text);
        long size = std::strtol(array_size, nullptr, 10);
        if (element && size <= 0)
            type = Graph_type_table::make_array(element, -1);
        else if (element && size > 1 && size <= 65536)
            type = Graph_type_table::make_array(element, static_cast<int>(size));
        else
            type = element;
    } else {
        size_t bracket = text.find('[');
        element = find_type(text.substr(0, bracket));
        type = element;
        if (element && bracket != std::string::npos) {
            Graph_type_table table;
            table.add(element);
            type = table.parse_type_text(element->name + text.substr(bracket));
        }
    }
    if (!type) {
        error(12, 0, "Unknown annotation type: %s", type_attribute);
        return false;
    }
    // The type may be changed because start_annotation made it for this annotation and it has not
    // been handed on yet; a type that other objects share must not be changed like this.
    auto* annotation_type = const_cast<Graph_type*>(m_annotation.type.get());
    if (annotation_type->field_index(name) >= 0)
        return false;
    annotation_type->fields.push_back({name, type});
    m_annotation.value.elements.push_back(make_zero_value(*type));
    // The pointer is good only until the next member is appended, when the vector may move its
    // elements. That suffices, because inside an open member the context is Annotation_member, and
    // start_element begins a new member only where it is Annotation.
    Graph_value* slot = &m_annotation.value.elements.back();
    if (value && !type->is_compound())
        parse_simple_value(*type, value, *slot);
    push(Frame_kind::Annotation_member, type.get(), slot);
    return true;
}

void Xml_graph_library_reader::end_annotation()
{
    m_in_annotation = false;
    m_array_fill.clear();
    if (!m_parameter || !m_annotation.type)
        return;
    const Graph_type& type = *m_annotation.type;
    // A display_name annotation whose first member holds a String names the parameter; one
    // of another shape would be read through the wrong type, so it is refused.
    if (type.name == "display_name") {
        if (!type.fields.empty() && type.fields[0].type->kind == Graph_type_kind::String)
            m_parameter->set_display_name(m_annotation.value.elements[0].text);
        else
            warning(12, "Annotation 'display_name' of parameter '%s' ignored: its first member is not a String",
                    m_parameter->get_name());
        m_annotation = Graph_annotation();
        return;
    }
    // An annotation inherited from the class is replaced in place by the file's one of the same
    // name, so the parameter does not carry both. In other cases the new one is appended.
    int existing = m_parameter->find_annotation(type.name);
    if (existing >= 0 && m_parameter->annotations()[static_cast<size_t>(existing)].inherited)
        m_parameter->annotations()[static_cast<size_t>(existing)] = m_annotation;
    else
        m_parameter->annotations().push_back(m_annotation);
    m_annotation = Graph_annotation();
}

bool Xml_graph_library_reader::start_value(const char* element, const char** attributes)
{
    // The context exists, since start_element calls this only inside a parameter, a value or an
    // annotation member. A parameter's own value is edited in place, while the other two frames
    // bring the type and the value to fill.
    Frame* where = context();
    bool of_parameter = where->kind == Frame_kind::Parameter;
    const Graph_type* type = nullptr;
    Graph_value* value = nullptr;
    if (of_parameter) {
        if (!m_parameter || !m_parameter->get_type() || !m_parameter->get_type()->is_compound() || m_parameter_is_output)
            return false;
        type = m_parameter->get_type().get();
        // Starting from a zero value, members and entries that the text leaves out still have a
        // defined value. An existing value, such as the class default, is kept and overwritten
        // piece by piece.
        if (!m_parameter->has_value())
            m_parameter->set_value(make_zero_value(*type));
        value = &m_parameter->value_for_edit();
    } else {
        type = where->type;
        value = where->value;
    }
    if (!type || !value)
        return false;
    if (!std::strcmp(element, "member_value")) {
        if (type->kind != Graph_type_kind::Struct || of_parameter)
            return false;
        const char* name = find_attribute(attributes, "name");
        int index = name ? type->field_index(name) : -1;
        if (index < 0) {
            warning(16, "'%s' is not a member of '%s'. The value will be ignored.", name ? name : "", type->name);
            return false;
        }
        // The index found in the type is used on the value, which relies on a struct value having
        // one element per field in the same order.
        push(Frame_kind::Value, type->fields[static_cast<size_t>(index)].type.get(),
             &value->elements[static_cast<size_t>(index)]);
        return true;
    }
    // Arrays take their elements one after another; surplus elements of a sized array are dropped.
    const Graph_type* target_type = type;
    Graph_value* target = value;
    if (type->kind == Graph_type_kind::Array) {
        const Graph_type* element_type = type->element.get();
        if (!element_type || element_type->kind == Graph_type_kind::Array)
            return false;
        // Entries come one by one without an index, so they are counted per array. In a sized
        // array of three the first three go to places 0, 1 and 2 and a fourth is refused; places
        // not given keep what they had.
        size_t& filled = m_array_fill[value];
        if (type->array_size >= 0) {
            if (filled >= value->elements.size())
                return false;
            target = &value->elements[filled++];
        } else {
            if (filled >= 65536)
                return false;
            // The first entry clears what the unsized array held, such as the class default, so
            // the file's list replaces it and does not extend it. An array without entries in the
            // file keeps its value.
            if (filled == 0)
                value->elements.clear();
            value->elements.push_back(make_zero_value(*element_type));
            target = &value->elements.back();
            ++filled;
        }
        target_type = element_type;
    }
    if (!std::strcmp(element, "struct_value")) {
        if (target_type->kind != Graph_type_kind::Struct)
            return false;
        push(Frame_kind::Value, target_type, target);
        return true;
    }
    // simple_value
    if (target_type->is_compound())
        return false;
    const char* text = find_attribute(attributes, "value");
    if (text)
        parse_simple_value(*target_type, text, *target);
    // A simple_value has nothing to fill beneath it, yet it needs a frame like other elements for
    // its end tag to pop.
    push(Frame_kind::Passthrough);
    return true;
}

std::unique_ptr<Graph_library> Xml_graph_library_reader::finish(bool parsed, std::vector<Korvid_error>* errors,
                                                                std::vector<Reader_message>* messages)
{
    // Nodes and classes still open belong to a cut-off text and are dropped with it.
    m_node.reset();
    m_ambrel.reset();
    // The remaining early attachments are told while the nodes can still be looked up through
    // m_library. The move below empties that member, so finish is to be called once per reader.
    if (m_library) {
        Graph_library* scope = m_library.get();
        report_early_attachments([scope](const std::string& name) { return scope->lookup_node(name); });
    }
    m_early_attachments.clear();
    std::unique_ptr<Graph_library> library = std::move(m_library);
    // An incompatible file adds a logged message and an error record of code 84, with -1 for its
    // line and offsets. What was read up to the version element is dropped with the library.
    if (m_incompatible) {
        std::string where = m_file_path.empty() ? std::string("unknown file") : m_file_path;
        std::string text = "Incompatible Korvid version (" + where + "). Current compiler version is " +
                           get_compiler_language_version() + ".";
        log(Reader_message::Error, text, 4);
        Korvid_message record;
        record.code = 84;
        record.file = m_file_path.empty() ? "<no file>" : m_file_path;
        record.line = -1;
        record.start_offset = -1;
        record.end_offset = -1;
        record.argument = where;
        record.text = text;
        append_error(Korvid_error(record));
        library.reset();
    }
    if (!parsed || parse_failed())
        library.reset();
    if (library)
        library->set_file_path(m_file_path);
    // Errors and messages are handed over even when the result is null, since they explain it, and
    // are appended to what the caller's lists already hold. Either pointer may be null.
    if (errors)
        errors->insert(errors->end(), this->errors().begin(), this->errors().end());
    if (messages)
        messages->insert(messages->end(), this->messages().begin(), this->messages().end());
    return library;
}

} // namespace

std::unique_ptr<Graph_library> graph_library_from_file(const std::string& path, std::vector<Korvid_error>* errors,
                                                       std::vector<Reader_message>* messages, Xkvd_type type)
{
    return graph_library_from_file(path, Graph_read_options(), errors, messages, type);
}

std::unique_ptr<Graph_library> graph_library_from_string(const char* text, std::vector<Korvid_error>* errors,
                                                         std::vector<Reader_message>* messages, Xkvd_type type)
{
    return graph_library_from_string(text, Graph_read_options(), errors, messages, type);
}

std::unique_ptr<Graph_library> graph_library_from_file(const std::string& path, const Graph_read_options& options,
                                                       std::vector<Korvid_error>* errors,
                                                       std::vector<Reader_message>* messages, Xkvd_type type)
{
    // The chain of files starts with this path, so an import that leads back to it is recognised
    // as a file importing itself.
    Xml_graph_library_reader reader(type, {path}, options);
    reader.log(Reader_message::Info, "reading xkvd file '" + path + "'");
    bool parsed = reader.parse_file(path.c_str());
    return reader.finish(parsed, errors, messages);
}

std::unique_ptr<Graph_library> graph_library_from_string(const char* text, const Graph_read_options& options,
                                                         std::vector<Korvid_error>* errors,
                                                         std::vector<Reader_message>* messages, Xkvd_type type)
{
    Xml_graph_library_reader reader(type, {}, options);
    // Null or empty text never reaches the parser. The record has to be added before finish, which
    // copies the reader's errors to the caller.
    if (!text || !*text) {
        Korvid_message record = Korvid_message::unreadable_file("unknown file");
        record.file = "<no file>";
        reader.append_error(Korvid_error(record));
        reader.finish(false, errors, messages);
        return nullptr;
    }
    bool parsed = reader.parse_string(text);
    return reader.finish(parsed, errors, messages);
}

std::string graph_library_to_string(const Graph_library& library, Xkvd_type type)
{
    Xml_graph_library_writer writer(library, type);
    return writer.write_string();
}

bool graph_library_to_file(Graph_library& library, const std::string& path, Xkvd_type type)
{
    return graph_library_to_file(library, path, Graph_write_options(), type);
}

std::string graph_library_to_string(const Graph_library& library, const Graph_write_options& options, Xkvd_type type)
{
    Xml_graph_library_writer writer(library, type, options);
    return writer.write_string();
}

bool graph_library_to_file(Graph_library& library, const std::string& path, const Graph_write_options& options,
                           Xkvd_type type)
{
    // An imported library belongs to the file it was read from, which its importer does not own.
    if (library.is_read_only()) {
        QV_GRAPH_DEBUG("graph library is imported (read only) - not saved to '%s'", path.c_str());
        return false;
    }
    Xml_graph_library_writer writer(library, type, options);
    if (!writer.write_file(path.c_str()))
        return false;   // with the writer's errno
    // The library takes the new path only after the write succeeded; after a failure it still
    // names its former file.
    library.set_file_path(path);
    return true;
}

} // namespace COMPILER
} // namespace QV
