/*
 * Builds and maintains an index-linked tree of scene nodes, together with hashed maps from tags to
 * node indexes. Inheritance_data ties them together: inserting a node links it into the tree and
 * records its tag, and removing one undoes both. Links are array indexes, so a removed slot stays
 * in place for reuse instead of shifting its neighbours. Depth-first numbers are not kept current
 * by edits; compute_dfo_indices has to run after them. Reading a stored tree ends in a consistency
 * check, because the stackless walk depends on exact sibling and skip links.
 */
#include "scene/traverse/traverse_inheritance.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cstdio>

namespace QV {
namespace TRAVERSE {

namespace {

// The arguments are passed on as unsigned long, so patterns must use %lu. Unused trailing
// arguments are ignored by snprintf, and text beyond 255 characters is cut.
std::string format(const char* pattern, unsigned long a, unsigned long b = 0,
                   unsigned long c = 0, unsigned long d = 0, unsigned long e = 0)
{
    char text[256];
    std::snprintf(text, sizeof(text), pattern, a, b, c, d, e);
    return text;
}

// The table is indexed by Node_type, so its order must follow that enum. A freed slot has type -1
// and falls outside the range.
const char* type_name(std::int32_t type)
{
    static const char* const names[] = {"group",     "material",   "instance",
                                        "select",    "leaf_obj",   "leaf_func",
                                        "leaf_light", "leaf_camera;", "leaf_assembly"};
    return type >= 0 && type <= 8 ? names[type] : "unknown";
}

const char* leaf_kind(std::int32_t type)
{
    switch (type) {
    case NODE_LEAF_OBJECT: return "object";
    case NODE_LEAF_FUNCTION: return "function";
    case NODE_LEAF_LIGHT: return "light";
    case NODE_LEAF_CAMERA: return "camera";
    case NODE_LEAF_ASSEMBLY: return "assembly";
    default: return "unknown";
    }
}

} // namespace

// Example: root 0 has child 1, which has child 2. Adding node 3 under 0 finds 1 as the last child,
// sets its next to 0x80000003, and redirects node 2 from skipping to nothing to skipping to 3. The
// walk then reads 0, 1, 2, 3.
std::uint32_t Inheritance_tree::insert_node(std::uint32_t tag, std::uint32_t parent,
                                            std::uint32_t after)
{
    Node node;
    node.tag = tag;
    node.parent = parent;
    // Starting values: the real number comes from compute_dfo_indices, and the type stays
    // NODE_GROUP until it is set on the node itself.
    node.dfo = 0;
    node.type = NODE_GROUP;
    std::uint32_t index;
    if (!m_free.empty()) {
        index = *m_free.begin();
        m_free.erase(m_free.begin());
        m_nodes[index] = node;
    } else {
        index = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.push_back(node);
    }
    // Roots are not linked to one another. Their next stays NO_NODE, which is what ends a walk at
    // the end of its tree.
    if (parent == NO_NODE)
        return index;
    // Taken only after the push_back above, which may move the array and would leave an earlier
    // reference dangling.
    Node& p = m_nodes[parent];
    if (p.child == NO_NODE) {
        p.child = index;
        // An only child is also a last child, so it skips to wherever its parent leads. The
        // sibling bit is dropped: a parent with next 0x80000003 gives its child a skip index of 3.
        m_nodes[index].next = p.next_target();
        return index;
    }
    if (after == NO_NODE)
        after = get_last_child_index(parent);
    const std::uint32_t follower = m_nodes[after].next;
    // The new node takes over the old last child's skip index, so `after` has to be the last
    // child: a sibling link read here would lose its top bit and cut off the siblings behind it.
    m_nodes[after].next = index | SIBLING_BIT;
    // The rightmost path below `after` used to skip past the whole parent; it must now lead to the
    // new sibling, or the walk would miss it.
    if (m_nodes[after].child != NO_NODE)
        set_skip_index_in_subtree(m_nodes[after].child, index);
    m_nodes[index].next = follower == NO_NODE ? NO_NODE : follower & ~SIBLING_BIT;
    return index;
}

// Works on one node without looking at its children, whose parent links would be left pointing at
// a freed slot. An index that is out of range or already free is ignored.
void Inheritance_tree::remove_node(std::uint32_t index)
{
    if (!is_live(index))
        return;
    Node& node = m_nodes[index];
    if (node.parent != NO_NODE && node.parent < m_nodes.size()) {
        Node& parent = m_nodes[node.parent];
        if (parent.child == index) {
            // The sibling test matters: for a last child, next_target is a skip index that lies
            // outside this parent's children.
            parent.child = node.has_sibling() ? node.next_target() : NO_NODE;
        } else {
            // Siblings are linked forwards only, so the predecessor is found by walking from the
            // first child. The step count ends the walk if the links run in a circle.
            std::uint32_t previous = parent.child;
            std::size_t steps = 0;
            while (previous != NO_NODE && m_nodes[previous].has_sibling() &&
                   m_nodes[previous].next_target() != index && ++steps <= m_nodes.size())
                previous = m_nodes[previous].next_target();
            if (previous != NO_NODE && m_nodes[previous].next_target() == index) {
                // Copying next with its top bit covers both cases. If the removed node had a
                // sibling, the previous one now links to it; if it was the last child with skip
                // index 7, the previous one becomes last and skips to 7.
                m_nodes[previous].next = node.next;
                // The subtree of the previous sibling was skipping to the removed node and has to
                // be sent on to its successor.
                if (m_nodes[previous].child != NO_NODE)
                    set_skip_index_in_subtree(m_nodes[previous].child, node.next_target());
            }
        }
    }
    // Done last, since the links above are read from this node. The reset also gives the slot tag
    // 0 and no parent, which compute_dfo_indices and dump_text test for.
    node = Node();
    m_free.insert(index);
}

// The index must be in range; it is not checked here.
std::uint32_t Inheritance_tree::get_last_child_index(std::uint32_t index) const
{
    std::uint32_t child = m_nodes[index].child;
    if (child == NO_NODE)
        return NO_NODE;
    std::size_t steps = 0;
    while (m_nodes[child].has_sibling() && ++steps <= m_nodes.size())
        child = m_nodes[child].next_target();
    return child;
}

// On each level only the last sibling carries the skip index, so the loop runs to the end of the
// siblings, sets it and goes down into that node's children. Children of earlier siblings lead to
// the next sibling and stay as they are. The step limit ends the loop on circular links.
void Inheritance_tree::set_skip_index_in_subtree(std::uint32_t index, std::uint32_t skip)
{
    std::size_t steps = 0;
    while (index != NO_NODE && index < m_nodes.size() && ++steps <= 2 * m_nodes.size()) {
        while (m_nodes[index].has_sibling() && ++steps <= 2 * m_nodes.size())
            index = m_nodes[index].next_target();
        m_nodes[index].next = skip == NO_NODE ? NO_NODE : skip & ~SIBLING_BIT;
        index = m_nodes[index].child;
    }
}

std::vector<std::uint32_t> Inheritance_tree::depth_first(std::uint32_t index) const
{
    std::vector<std::uint32_t> order;
    if (!is_live(index))
        return order;
    // Where the walk leaves the subtree: the node's own successor.
    const std::uint32_t end = m_nodes[index].next_target();
    std::uint32_t at = index;
    // The size test stops a walk over circular links after at most one entry more than there are
    // nodes.
    while (at != NO_NODE && at != end && order.size() <= m_nodes.size()) {
        order.push_back(at);
        const Node& node = m_nodes[at];
        at = node.child != NO_NODE ? node.child : node.next_target();
        if (at != NO_NODE && at >= m_nodes.size())
            break;
    }
    return order;
}

// Three nodes numbered from 5 get 5, 6 and 7, and 7 is returned. An empty subtree returns `first`
// unchanged, which is why the increment waits until a node has been numbered.
std::uint32_t Inheritance_tree::rec_dfo_index_for_subtree(std::uint32_t index,
                                                          std::uint32_t first)
{
    std::uint32_t number = first;
    bool any = false;
    for (std::uint32_t at : depth_first(index)) {
        if (any)
            ++number;
        any = true;
        m_nodes[at].dfo = number;
    }
    return number;
}

void Inheritance_tree::compute_dfo_indices()
{
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        // Trees are started from their roots only, in slot order; a root with tag 0 is passed over
        // and its tree keeps its old numbers.
        if (node.tag == 0 || node.parent != NO_NODE || m_free.count(i))
            continue;
        next = rec_dfo_index_for_subtree(i, next) + 1;
    }
}

void Inheritance_tree::get_up_path(std::uint32_t index, std::vector<DB::Tag>* tags) const
{
    std::size_t steps = 0;
    // NO_NODE is larger than any valid index, so the range test also ends the loop above the root.
    while (index < m_nodes.size() && steps++ <= m_nodes.size()) {
        tags->push_back(DB::Tag(m_nodes[index].tag));
        index = m_nodes[index].parent;
    }
}

std::vector<std::uint32_t> Inheritance_tree::get_up_path_nodes(std::uint32_t index) const
{
    std::vector<std::uint32_t> nodes;
    if (index >= m_nodes.size())
        return nodes;
    index = m_nodes[index].parent;
    while (index < m_nodes.size() && nodes.size() <= m_nodes.size()) {
        nodes.push_back(index);
        index = m_nodes[index].parent;
    }
    return nodes;
}

void Inheritance_tree::clear()
{
    m_nodes.clear();
    m_free.clear();
}

// Free slots are written too, in their positions, because the links are array indexes and would be
// wrong if the array were compacted. The field order must match deserialize.
void Inheritance_tree::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::i32(m_nodes.size()));
    for (const Node& node : m_nodes) {
        serializer->write(DB::Tag(node.tag));
        serializer->write(SERIAL::u32(node.parent));
        serializer->write(SERIAL::u32(node.next));
        serializer->write(SERIAL::u32(node.child));
        serializer->write(SERIAL::u32(node.leaf_index));
        serializer->write(SERIAL::u32(node.movable_group));
        serializer->write(SERIAL::u32(node.dfo));
        serializer->write(SERIAL::i32(node.type));
    }
    serializer->write(SERIAL::i32(m_free.size()));
    for (std::uint32_t index : m_free)
        serializer->write(SERIAL::i32(index));
}

void Inheritance_tree::deserialize(SERIAL::Deserializer* deserializer)
{
    clear();
    SERIAL::i32 count = 0;
    deserializer->read(&count);
    if (count > 0) {
        // A stored node has eight fields of four bytes, hence 32. The count is checked before the
        // resize so that a corrupt one does not lead to a huge allocation.
        if (!deserializer->check_count(SERIAL::u64(count), 32, "inheritance tree nodes"))
            return;
        m_nodes.resize(static_cast<std::size_t>(count));
        for (Node& node : m_nodes) {
            DB::Tag tag;
            deserializer->read(&tag);
            node.tag = tag.get_uint();
            deserializer->read(&node.parent);
            deserializer->read(&node.next);
            deserializer->read(&node.child);
            deserializer->read(&node.leaf_index);
            deserializer->read(&node.movable_group);
            deserializer->read(&node.dfo);
            deserializer->read(&node.type);
        }
    }
    SERIAL::i32 free_count = 0;
    deserializer->read(&free_count);
    if (free_count > 0 &&
        deserializer->check_count(SERIAL::u64(free_count), 4, "inheritance tree free slots")) {
        for (SERIAL::i32 i = 0; i < free_count && deserializer->is_valid(); ++i) {
            SERIAL::i32 index = 0;
            deserializer->read(&index);
            m_free.insert(static_cast<std::uint32_t>(index));
        }
    }
    if (!deserializer->is_valid()) {
        clear();
        return;
    }
    // Runs only once the free list has been read, since check ignores free slots and rejects links
    // that lead to them.
    const std::string fault = check();
    if (!fault.empty()) {
        deserializer->fail("inheritance tree refused: %s", fault.c_str());
        clear();
    }
}

// The order of the tests matters: the link ranges are tested first, and the later steps index the
// array with those links without testing them again.
std::string Inheritance_tree::check() const
{
    const std::uint32_t n = static_cast<std::uint32_t>(m_nodes.size());
    for (std::uint32_t index : m_free)
        if (index >= n)
            return format("free slot %lu past %lu nodes", index, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (m_free.count(i))
            continue;
        const Node& node = m_nodes[i];
        // next_target is tested whether it is a sibling or a skip index, as the walk follows both.
        const std::uint32_t links[] = {node.parent, node.child, node.next_target()};
        for (std::uint32_t link : links)
            if (link != NO_NODE && (link >= n || m_free.count(link)))
                return format("node %lu links to %lu", i, link);
        if (node.child != NO_NODE && m_nodes[node.child].parent != i)
            return format("node %lu: its first child %lu has another parent", i, node.child);
        if (node.has_sibling() && m_nodes[node.next_target()].parent != node.parent)
            return format("node %lu: its sibling %lu has another parent", i, node.next_target());
        // A last child's skip index is its parent's successor: the walk without a stack
        // relies on it.
        if (!node.has_sibling()) {
            const std::uint32_t expected =
                node.parent == NO_NODE ? NO_NODE : m_nodes[node.parent].next_target();
            if (node.next_target() != expected)
                return format("node %lu skips to %lu instead of %lu", i, node.next_target(),
                              expected);
        }
    }
    // Parent chains end at a root: each node is settled once.
    std::vector<unsigned char> state(n, 0);
    for (std::uint32_t index : m_free)
        state[index] = 2; // free slots link nowhere that counts
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = 0; i < n; ++i) {
        path.clear();
        std::uint32_t at = i;
        // State 0 is unvisited, 1 is on the current path, 2 is known to end at a root. Meeting a 2
        // ends the climb early, which keeps the total work linear. Meeting a 1 means a loop: if 2
        // and 4 are each other's parents, starting at 2 climbs to 4 and back to 2, which is
        // reported.
        while (at != NO_NODE && state[at] == 0) {
            state[at] = 1;
            path.push_back(at);
            at = m_nodes[at].parent;
        }
        if (at != NO_NODE && state[at] == 1)
            return format("node %lu lies on a cycle of parents", at);
        for (std::uint32_t p : path)
            state[p] = 2;
    }
    // Sibling chains visit each child once.
    std::vector<unsigned char> seen(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (m_free.count(i) || m_nodes[i].child == NO_NODE)
            continue;
        for (std::uint32_t c = m_nodes[i].child;;) {
            // Marking nodes across all parents catches a shared child and also ends the loop when
            // a sibling chain runs in a circle.
            if (seen[c])
                return format("node %lu is reached twice as a child", c);
            seen[c] = 1;
            if (!m_nodes[c].has_sibling())
                break;
            c = m_nodes[c].next_target();
        }
    }
    return std::string();
}

std::string Inheritance_tree::dump_node(std::uint32_t index) const
{
    if (!is_live(index) || m_nodes[index].tag == 0)
        return format("Invalid Node %lu", index);
    const Node& node = m_nodes[index];
    char text[256];
    // The casts to int print NO_NODE as -1.
    std::snprintf(text, sizeof(text), "Node %u: tag %u is %s (parent %d child %d sibling %d)",
                  index, node.tag, type_name(node.type), int(node.parent), int(node.child),
                  int(node.next));
    return text;
}

std::string Inheritance_tree::dump_text() const
{
    std::string out = "Depth-first tree layout\n";
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].parent != NO_NODE)
            continue;
        // Freed slots have no parent either, so they pass the root test above and are listed here
        // as invalid.
        if (!is_live(i) || m_nodes[i].tag == 0) {
            out += format("Invalid Node %lu\n", i);
            continue;
        }
        for (std::uint32_t at : depth_first(i)) {
            const Node& node = m_nodes[at];
            // The number of ancestors is the depth, 0 for a root, and gives one blank of
            // indentation per level.
            const std::size_t level = get_up_path_nodes(at).size();
            const std::string blanks(level, ' ');
            char text[320];
            std::snprintf(text, sizeof(text),
                          "%sTree(node %u dfo %u tag %u child %d %s %d parent %d), level %u\n",
                          blanks.c_str(), at, node.dfo, node.tag, int(node.child),
                          node.has_sibling() ? "sibling" : "skip", int(node.next_target()),
                          int(node.parent), unsigned(level));
            out += text;
            // Relies on the leaf types coming after NODE_SELECT in the enum.
            if (node.type > NODE_SELECT) {
                std::snprintf(text, sizeof(text), "%s   is Leaf-%s %u\n", blanks.c_str(),
                              leaf_kind(node.type), node.leaf_index);
                out += text;
            }
        }
    }
    return out;
}

Node_map::Node_map(std::initializer_list<Pair> pairs)
{
    for (const Pair& pair : pairs)
        insert(pair);
}

// The table must not be empty, and its size must be a power of two for the mask to select a slot.
std::size_t Node_map::home(std::uint32_t tag) const
{
    // Tags are handed out in sequence: mixing spreads neighbours over the table.
    std::uint32_t h = tag;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h & (m_slots.size() - 1);
}

// Ends only because the table always keeps a free slot, which insert ensures by growing in time.
// Callers rule out an empty table first.
std::size_t Node_map::probe(std::uint32_t tag) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = home(tag);
    while (m_slots[at].count != 0 && m_slots[at].tag != tag)
        at = (at + 1) & mask;
    return at;
}

// Starts at 16 slots and then doubles. Home positions depend on the table size, so the used slots
// are placed anew; the lists stay put, since a slot refers to its list by number.
void Node_map::grow()
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{0, 0, 0});
    for (const Slot& slot : old)
        if (slot.count != 0)
            m_slots[probe(slot.tag)] = slot;
}

// Expects a slot holding a single node: a list belonging to the slot would not be released here.
void Node_map::remove_slot(std::size_t at)
{
    // Linear probing without tombstones: later slots of the run move back into the gap
    // unless that would put them before their home.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t gap = at;
    for (std::size_t next = (gap + 1) & mask; m_slots[next].count != 0; next = (next + 1) & mask) {
        const std::size_t want = home(m_slots[next].tag);
        // True when the entry's home lies after the gap and up to its present slot, counted around
        // the end of the table. With 16 slots, gap 14 and next 1, a home of 15 stays, while a home
        // of 14 moves into the gap; left behind, it would no longer be found, because probe stops
        // at a free slot.
        const bool stays = gap <= next ? (gap < want && want <= next) : (gap < want || want <= next);
        if (stays)
            continue;
        m_slots[gap] = m_slots[next];
        gap = next;
    }
    m_slots[gap].count = 0;
    --m_used;
}

bool Node_map::insert(const Pair& pair)
{
    // Keeps at most three quarters of the slots used: with 16 slots, 12 tags fit and the next
    // insert doubles the table. An empty table grows here as well. It has to happen before the
    // slot reference is taken, as growing replaces the array.
    if ((m_used + 1) * 4 > m_slots.size() * 3)
        grow();
    Slot& slot = m_slots[probe(pair.first)];
    if (slot.count == 0) {
        slot = Slot{pair.first, 1, pair.second};
        // m_used counts tags, that is occupied slots, while m_size counts pairs.
        ++m_used;
    } else if (slot.count == 1) {
        if (slot.data == pair.second)
            return false;
        // A second node moves the tag from inline storage to a list, reusing a released one if
        // possible. The list starts out sorted, which the binary searches elsewhere need.
        std::uint32_t list;
        if (!m_free_lists.empty()) {
            list = m_free_lists.back();
            m_free_lists.pop_back();
        } else {
            list = std::uint32_t(m_lists.size());
            m_lists.emplace_back();
        }
        m_lists[list] = {std::min(slot.data, pair.second), std::max(slot.data, pair.second)};
        slot.data = list;
        slot.count = 2;
    } else {
        std::vector<std::uint32_t>& nodes = m_lists[slot.data];
        // A traversal enters the nodes of a tag in the order it makes them.
        if (pair.second > nodes.back()) {
            nodes.push_back(pair.second);
        } else {
            // The new index is not above the last one, so lower_bound finds an element and `it`
            // can be read.
            const auto it = std::lower_bound(nodes.begin(), nodes.end(), pair.second);
            if (*it == pair.second)
                return false;
            nodes.insert(it, pair.second);
        }
        ++slot.count;
    }
    ++m_size;
    return true;
}

bool Node_map::erase(const Pair& pair)
{
    if (m_slots.empty())
        return false;
    const std::size_t at = probe(pair.first);
    Slot& slot = m_slots[at];
    if (slot.count == 0)
        return false;
    if (slot.count == 1) {
        if (slot.data != pair.second)
            return false;
        remove_slot(at);
    } else {
        std::vector<std::uint32_t>& nodes = m_lists[slot.data];
        const auto it = std::lower_bound(nodes.begin(), nodes.end(), pair.second);
        if (it == nodes.end() || *it != pair.second)
            return false;
        nodes.erase(it);
        // Back at one node, the slot returns to inline storage, so a count of 1 always means that
        // data is the node itself. The list number must be released before data is overwritten,
        // and the node read before the list is cleared.
        if (--slot.count == 1) {
            m_free_lists.push_back(slot.data);
            slot.data = nodes.front();
            nodes.clear();
        }
    }
    --m_size;
    return true;
}

// Looks through the whole table, as nothing maps nodes back to tags. The sort is needed because
// slots lie in hash order.
std::vector<std::uint32_t> Node_map::tags_of(std::uint32_t index) const
{
    std::vector<std::uint32_t> tags;
    for (const Slot& slot : m_slots) {
        if (slot.count == 1 && slot.data == index)
            tags.push_back(slot.tag);
        else if (slot.count > 1 && std::binary_search(m_lists[slot.data].begin(),
                                                      m_lists[slot.data].end(), index))
            tags.push_back(slot.tag);
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

void Node_map::erase_index(std::uint32_t index)
{
    // tags_of returns a separate vector, so erasing may move slots while this loop runs.
    for (std::uint32_t tag : tags_of(index))
        erase(std::make_pair(tag, index));
}

std::size_t Node_map::count(const Pair& pair) const
{
    const auto range = equal_range(pair.first);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == pair.second)
            return 1;
    return 0;
}

std::pair<Node_map::const_iterator, Node_map::const_iterator>
Node_map::equal_range(std::uint32_t tag) const
{
    // Two default iterators compare equal, so an unknown tag gives an empty range.
    if (m_slots.empty())
        return {};
    const Slot& slot = m_slots[probe(tag)];
    if (slot.count == 0)
        return {};
    // A single node is read straight from its slot, which lets both storage forms be walked as a
    // plain array.
    const std::uint32_t* first = slot.count == 1 ? &slot.data : m_lists[slot.data].data();
    return std::make_pair(const_iterator(first, tag), const_iterator(first + slot.count, tag));
}

void Node_map::clear()
{
    m_slots.clear();
    m_lists.clear();
    m_free_lists.clear();
    m_size = 0;
    m_used = 0;
}

// The result depends only on the pairs held, not on table size or insertion history. Comparison
// and serialization rely on that.
std::vector<Node_map::Pair> Node_map::sorted() const
{
    std::vector<Pair> pairs;
    pairs.reserve(m_size);
    for (const Slot& slot : m_slots) {
        if (slot.count == 1)
            pairs.emplace_back(slot.tag, slot.data);
        else if (slot.count > 1)
            for (std::uint32_t index : m_lists[slot.data])
                pairs.emplace_back(slot.tag, index);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

bool Node_map::operator==(const Node_map& other) const
{
    // The size comparison comes first to spare sorting both maps when they cannot be equal.
    return m_size == other.m_size && sorted() == other.sorted();
}

std::pair<Node_map::const_iterator, Node_map::const_iterator> equal_range(const Node_map& map,
                                                                          DB::Tag tag)
{
    return map.equal_range(tag.get_uint());
}

void serialize_instance_map(SERIAL::Serializer* serializer, const Node_map& map)
{
    serializer->write(SERIAL::i32(map.size()));
    for (const auto& pair : map.sorted()) {
        serializer->write(DB::Tag(pair.first));
        serializer->write(SERIAL::u32(pair.second));
    }
}

void deserialize_instance_map(SERIAL::Deserializer* deserializer, Node_map* map)
{
    map->clear();
    SERIAL::i32 count = 0;
    deserializer->read(&count);
    // A pair takes eight bytes, a tag and an index. A count of zero or less leaves the map empty.
    if (count < 1 || !deserializer->check_count(SERIAL::u64(count), 8, "node map pairs"))
        return;
    for (SERIAL::i32 i = 0; i < count && deserializer->is_valid(); ++i) {
        DB::Tag tag;
        SERIAL::u32 index = 0;
        deserializer->read(&tag);
        deserializer->read(&index);
        map->insert(std::make_pair(tag.get_uint(), index));
    }
}

const char* get_class_name(unsigned int class_id)
{
    struct Entry {
        char id[5];
        const char* name;
    };
    static const Entry names[] = {
        {"_Asm", "Assembly"}, {"_Cam", "Camera"}, {"_Fun", "Function"}, {"_Grp", "Group"},
        {"_Ins", "Instance"}, {"_Lit", "Light"},  {"_Mtl", "Material"}, {"_ObC", "Curve"},
        {"_ObF", "Ffs"},      {"_ObL", "Line"},   {"_ObP", "Poly"},     {"_ObS", "Sds"},
        {"_ObT", "Tri"},      {"_Sel", "Select"}};
    for (const Entry& e : names) {
        // Packs the four characters with the first in the highest byte: "_Grp" becomes 0x5F477270.
        const unsigned int id = (unsigned(e.id[0]) << 24) | (unsigned(e.id[1]) << 16) |
                                (unsigned(e.id[2]) << 8) | unsigned(e.id[3]);
        if (id == class_id)
            return e.name;
    }
    return "<unknown>";
}

std::uint32_t Inheritance_data::insert_node(std::uint32_t tag, std::uint32_t parent,
                                            std::uint32_t after)
{
    const std::uint32_t index = m_tree.insert_node(tag, parent, after);
    m_instance_map.insert(std::make_pair(tag, index));
    return index;
}

void Inheritance_data::remove_node(std::uint32_t index)
{
    if (!m_tree.is_live(index))
        return;
    // Must come before the tree removal, which resets the node's tag to 0 so that the pair could
    // no longer be named. The shader-input map is not touched here.
    m_instance_map.erase(std::make_pair(m_tree.m_nodes[index].tag, index));
    m_tree.remove_node(index);
}

void Inheritance_data::remove_subtree(std::uint32_t index)
{
    // Children before their parents, deepest last in preorder first: reversing the preorder
    // removes every node after all of its descendants.
    const std::vector<std::uint32_t> order = m_tree.depth_first(index);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        remove_node(*it);
}

void Inheritance_data::clear()
{
    m_tree.clear();
    m_instance_map.clear();
    m_shader_input_map.clear();
}

const SERIAL::Serializable* Inheritance_data::serialize(SERIAL::Serializer* serializer) const
{
    // The tree comes first, then the instance map, then the shader-input map; deserialize reads
    // them in the same order.
    m_tree.serialize(serializer);
    serialize_instance_map(serializer, m_instance_map);
    serialize_instance_map(serializer, m_shader_input_map);
    return this + 1;
}

SERIAL::Serializable* Inheritance_data::deserialize(SERIAL::Deserializer* deserializer)
{
    m_tree.deserialize(deserializer);
    deserialize_instance_map(deserializer, &m_instance_map);
    deserialize_instance_map(deserializer, &m_shader_input_map);
    // A failure in one part empties all three, so the maps never survive without the tree they
    // index.
    if (!deserializer->is_valid())
        clear();
    return this + 1;
}

// The node count is the length of the array and so includes free slots.
std::string Inheritance_data::dump_summary() const
{
    return format("Inheritance data: Tree %lu nodes. Map %lu entries Shader input %lu entries.",
                  m_tree.m_nodes.size(), m_instance_map.size(), m_shader_input_map.size());
}

std::string Inheritance_data::dump_text() const
{
    std::string out = "Inheritance data\n" + m_tree.dump_text();
    for (const auto& pair : m_instance_map.sorted())
        out += format("Tag %lu Instance node %lu\n", pair.first, pair.second);
    for (const auto& pair : m_shader_input_map.sorted())
        out += format("Shader-input Tag %lu Instance node %lu\n", pair.first, pair.second);
    return out;
}

void Inheritance_data::dump(DB::Transaction*) const
{
    // The text is passed as an argument to "%s", so a percent sign in it is not taken as a format.
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_TRAV, LOG::ILogger::DB, "%s", dump_text().c_str());
}

void Inheritance_data::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_TRAV, LOG::ILogger::DB, "%s", dump_summary().c_str());
}

std::size_t Inheritance_data::get_size() const
{
    // An estimate: the maps are counted as eight bytes per pair, leaving out unused slots and list
    // overhead.
    return sizeof(*this) + m_tree.m_nodes.capacity() * sizeof(Node) +
           (m_instance_map.size() + m_shader_input_map.size()) * 8;
}

} // namespace TRAVERSE
} // namespace QV
