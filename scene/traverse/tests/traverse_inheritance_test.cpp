/*
 * Holds the array-based inheritance tree and its maps against simple reference structures. Random
 * insertions and removals go both to an Inheritance_data and to a tree of owning pointers, and
 * random pairs go both to a Node_map and to a std::set, with the two sides compared along the way.
 * The smaller tests pin down exact results: the links of a few nodes, the text dump, the numbering
 * across roots, and the streams a reader must refuse. Where a test edits an Inheritance_data,
 * finalize() comes after the edits and before the numbers, maps, dump or bytes are looked at.
 */
#include "scene/traverse/traverse_inheritance.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace QV::TRAVERSE;

// The reference: a tree of pointers, children in order.
struct Model_node {
    uint32_t tag = 0;
    // Does not own. A node is owned by its parent's children vector, or by the test's list of
    // roots when this is null.
    Model_node* parent = nullptr;
    std::vector<std::unique_ptr<Model_node>> children;
    uint32_t index = NO_NODE; // the slot the array tree gave it
};

// Lists slots with a node before its children and the children in order, which is the order
// depth_first() has to give.
void model_preorder(const Model_node* node, std::vector<uint32_t>* out)
{
    out->push_back(node->index);
    for (const auto& child : node->children)
        model_preorder(child.get(), out);
}

// The same walk, but it gives the nodes themselves so that the caller can edit them. The pointers
// survive growth of the children vectors, since those hold unique_ptrs, but not the removal of the
// node or of one above it.
void model_collect(Model_node* node, std::vector<Model_node*>* out)
{
    out->push_back(node);
    for (auto& child : node->children)
        model_collect(child.get(), out);
}

// Equal byte strings stand for equal records in these tests. The length is passed explicitly
// because the bytes may contain zeros.
std::string bytes_of(const Inheritance_data& data)
{
    QV::SERIAL::Buffer_serializer out;
    data.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

bool read_into(Inheritance_data* data, const std::string& bytes)
{
    QV::SERIAL::Buffer_deserializer in(nullptr);
    return in.deserialize(data, reinterpret_cast<const QV::SERIAL::u8*>(bytes.data()),
                          bytes.size());
}

} // namespace

TEST(Inheritance_tree, random_edits_match_a_tree_of_pointers)
{
    // mt19937 gives the same sequence for a seed with any standard library, and the picks use
    // plain remainders instead of library distributions, so a failing step can be reached again.
    std::mt19937 random(20261229);
    Inheritance_data data;
    std::vector<std::unique_ptr<Model_node>> roots;
    // Ordered, so begin() is the smallest free slot, the one that the next child insertion must
    // take.
    std::set<uint32_t> freed;
    uint32_t next_tag = 1;
    for (int step = 0; step < 3000; ++step) {
        // Gathered afresh at each step, because a removal in an earlier step destroys nodes.
        std::vector<Model_node*> live;
        for (auto& root : roots)
            model_collect(root.get(), &live);
        // Out of ten values, 0 starts a new root while there are fewer than three, those up to 6
        // add a child, and 7 to 9 remove a subtree. With three roots present, 0 adds a child too,
        // and with fewer than four live nodes nothing is removed.
        const unsigned choice = random() % 10;
        if (live.empty() || (choice == 0 && roots.size() < 3)) {
            auto root = std::make_unique<Model_node>();
            root->tag = next_tag++;
            root->index = data.insert_node(root->tag, NO_NODE);
            roots.push_back(std::move(root));
        } else if (choice < 7 || live.size() < 4) {
            Model_node* parent = live[random() % live.size()];
            auto child = std::make_unique<Model_node>();
            // Some tags appear on several paths, as instanced elements do.
            child->tag = random() % 4 == 0 ? live[random() % live.size()]->tag : next_tag++;
            child->parent = parent;
            // Naming the last child and passing NO_NODE must both append, so the reference simply
            // pushes to the back in either case.
            const uint32_t after = random() % 2 && !parent->children.empty()
                                       ? parent->children.back()->index
                                       : NO_NODE;
            child->index = data.insert_node(child->tag, parent->index, after);
            if (!freed.empty()) {
                EXPECT_EQ(child->index, *freed.begin()); // the smallest freed slot first
                freed.erase(freed.begin());
            }
            parent->children.push_back(std::move(child));
        } else {
            Model_node* victim = live[random() % live.size()];
            // Roots are never removed, so the tree stays populated after the first step. The
            // continue also skips the comparison below for that step.
            if (!victim->parent)
                continue;
            // The slots of the whole subtree are noted first, since erasing the victim from its
            // siblings destroys these nodes.
            std::vector<Model_node*> gone;
            model_collect(victim, &gone);
            for (Model_node* node : gone)
                freed.insert(node->index);
            data.remove_subtree(victim->index);
            auto& siblings = victim->parent->children;
            for (auto it = siblings.begin(); it != siblings.end(); ++it)
                if (it->get() == victim) {
                    // The erase deletes the victim and invalidates the iterator, so the loop has
                    // to end right here.
                    siblings.erase(it);
                    break;
                }
        }
        // The two sides are compared at steps 0, 50, 100 and so on, and at the last one, 2999. In
        // between, edits pile up on a tree that has not been finalized again.
        if (step % 50 != 0 && step != 2999)
            continue;
        data.finalize();
        // check() answers with an empty string when it finds nothing wrong with the links.
        ASSERT_EQ(data.m_tree.check(), "") << step;
        EXPECT_EQ(data.m_tree.m_free, freed);
        Node_map expected_map;
        std::set<uint32_t> numbers;
        uint32_t expected_dfo = 0;
        // Roots are numbered in slot order, each tree one past the one before.
        std::map<uint32_t, const Model_node*> by_slot;
        for (const auto& root : roots)
            by_slot[root->index] = root.get();
        for (const auto& entry : by_slot) {
            std::vector<uint32_t> preorder;
            model_preorder(entry.second, &preorder);
            ASSERT_EQ(data.m_tree.depth_first(entry.first), preorder) << step;
            for (uint32_t index : preorder) {
                EXPECT_EQ(data.m_tree.m_nodes[index].dfo, expected_dfo++);
                numbers.insert(data.m_tree.m_nodes[index].dfo);
            }
            std::vector<Model_node*> all;
            model_collect(const_cast<Model_node*>(entry.second), &all);
            for (const Model_node* node : all) {
                // The pair holds tag and slot, so a tag that occurs on three paths gives three
                // entries.
                expected_map.insert(std::make_pair(node->tag, node->index));
                EXPECT_EQ(data.m_tree.m_nodes[node->index].parent,
                          node->parent ? node->parent->index : NO_NODE);
            }
        }
        // Two nodes with the same number would leave the set smaller than the count of nodes.
        EXPECT_EQ(numbers.size(), expected_dfo); // unique across trees
        EXPECT_EQ(data.m_instance_map, expected_map);

        Inheritance_data back;
        ASSERT_TRUE(read_into(&back, bytes_of(data)));
        EXPECT_EQ(bytes_of(back), bytes_of(data));
    }
}

// The next field has two readings. With SIBLING_BIT it names the next sibling; without it, it is
// the skip target, the node that follows the whole subtree in depth-first order. Slots are handed
// out in order here: root 0, p 1, s 2, a 3, a1 4, b 5, c 6.
TEST(Inheritance_tree, links_of_new_and_removed_nodes)
{
    Inheritance_tree tree;
    const uint32_t root = tree.insert_node(1, NO_NODE);
    const uint32_t p = tree.insert_node(2, root);
    const uint32_t s = tree.insert_node(3, root);
    EXPECT_EQ(tree.m_nodes[p].next, s | SIBLING_BIT);
    // Under a childless parent whose next is a sibling link, the new node skips to it.
    const uint32_t a = tree.insert_node(4, p);
    EXPECT_EQ(tree.m_nodes[a].next, s);
    const uint32_t a1 = tree.insert_node(5, a);
    // Appending after a child with a subtree gives that subtree's rightmost path the new skip.
    const uint32_t b = tree.insert_node(6, p, a);
    EXPECT_EQ(tree.m_nodes[a].next, b | SIBLING_BIT);
    EXPECT_EQ(tree.m_nodes[a1].next, b);
    EXPECT_EQ(tree.m_nodes[b].next, s);
    // Without a sibling to follow, the node goes to the end, so c lands behind b and becomes the
    // last child of p.
    const uint32_t c = tree.insert_node(7, p);
    EXPECT_EQ(tree.get_last_child_index(p), c);
    EXPECT_EQ(tree.check(), "");

    // A middle child hands its next to the one before, whose subtree skips on.
    tree.remove_node(b);
    EXPECT_EQ(tree.m_nodes[a].next, c | SIBLING_BIT);
    EXPECT_EQ(tree.m_nodes[a1].next, c);
    // A freed slot stays in the array and is marked by tag 0 and the number NO_NODE.
    EXPECT_EQ(tree.m_nodes[b].tag, 0u);
    EXPECT_EQ(tree.m_nodes[b].dfo, NO_NODE);
    EXPECT_EQ(tree.check(), "");
    // The only child removed leaves no child.
    tree.remove_node(a1);
    EXPECT_EQ(tree.m_nodes[a].child, NO_NODE);
    // Slots 5 (from b) and 4 (from a1) are both free. The smaller one is taken although it was
    // freed later.
    EXPECT_EQ(tree.insert_node(8, a), a1); // the smallest freed slot
    EXPECT_EQ(tree.check(), "");

    std::vector<QV::DB::Tag> path;
    tree.get_up_path(root, &path);
    // This path starts with the node itself, so a root gives its own tag. get_up_path_nodes below
    // leaves the starting node out and gives the ancestors only.
    EXPECT_EQ(path, std::vector<QV::DB::Tag>{QV::DB::Tag(1)});
    path.clear();
    tree.get_up_path(a1, &path);
    EXPECT_EQ(path, (std::vector<QV::DB::Tag>{QV::DB::Tag(8), QV::DB::Tag(4), QV::DB::Tag(2),
                                              QV::DB::Tag(1)}));
    EXPECT_EQ(tree.get_up_path_nodes(a1), (std::vector<uint32_t>{a, p, root}));
    EXPECT_EQ(tree.dump_node(b), "Invalid Node " + std::to_string(b));
    EXPECT_EQ(tree.dump_node(root), "Node 0: tag 1 is group (parent -1 child 1 sibling -1)");
}

TEST(Inheritance_tree, the_dump_lists_trees_and_maps)
{
    Inheritance_data data;
    const uint32_t root = data.insert_node(1, NO_NODE);
    const uint32_t leaf = data.insert_node(2, root);
    // Type and leaf index are written straight into the node; they produce the "is Leaf-light 4"
    // line of the dump.
    data.m_tree.m_nodes[leaf].type = NODE_LEAF_LIGHT;
    data.m_tree.m_nodes[leaf].leaf_index = 4;
    data.m_shader_input_map.insert(std::make_pair(9u, leaf));
    data.finalize();
    EXPECT_EQ(data.dump_text(),
              "Inheritance data\n"
              "Depth-first tree layout\n"
              "Tree(node 0 dfo 0 tag 1 child 1 skip -1 parent -1), level 0\n"
              " Tree(node 1 dfo 1 tag 2 child -1 skip -1 parent 0), level 1\n"
              "    is Leaf-light 4\n"
              "Tag 1 Instance node 0\n"
              "Tag 2 Instance node 1\n"
              "Shader-input Tag 9 Instance node 1\n");
}

// The first tree has three nodes, numbered 0 to 2, so the second root gets 3.
TEST(Inheritance_tree, a_second_root_numbers_on_past_the_first)
{
    Inheritance_data data;
    const uint32_t root = data.insert_node(1, NO_NODE);
    data.insert_node(2, root);
    data.insert_node(3, root);
    const uint32_t camera = data.insert_node(9, NO_NODE);
    data.finalize();
    EXPECT_EQ(data.m_tree.m_nodes[root].dfo, 0u);
    EXPECT_EQ(data.m_tree.m_nodes[camera].dfo, 3u);
}

// The pairs go in unsorted, yet the range for tag 7 has to yield slot 2 before slot 5.
TEST(Inheritance_tree, maps_give_the_nodes_of_a_tag_in_order)
{
    Node_map map = {{7, 5}, {7, 2}, {3, 1}, {8, 0}, {0xFFFFFFFFu, 4}};
    auto range = equal_range(map, QV::DB::Tag(7));
    std::vector<uint32_t> nodes;
    for (auto it = range.first; it != range.second; ++it)
        nodes.push_back(it->second);
    EXPECT_EQ(nodes, (std::vector<uint32_t>{2, 5}));
    // Tag 4 lies between tags that are held but is itself absent, which gives an empty range.
    range = equal_range(map, QV::DB::Tag(4));
    EXPECT_EQ(range.first, range.second);
    // Tags are ordered as unsigned numbers.
    EXPECT_EQ(map.sorted().back().first, 0xFFFFFFFFu);
    EXPECT_EQ(map.count(std::make_pair(7u, 2u)), 1u);
    EXPECT_EQ(map.count(std::make_pair(7u, 3u)), 0u);
    EXPECT_EQ(std::string(get_class_name(0x5F4C6974u)), "Light");
    // An id that is not known still gives a printable text.
    EXPECT_EQ(std::string(get_class_name(0x5F536331u)), "<unknown>");
}

// The map against an ordered set of pairs under random inserts and erases of clustered tags,
// so that probe runs wrap and shift back, and tags gain and lose their second node.
TEST(Inheritance_tree, the_node_map_agrees_with_a_set_of_pairs)
{
    std::mt19937 random(11);
    Node_map map;
    std::set<std::pair<uint32_t, uint32_t>> model;
    for (int step = 0; step < 20000; ++step) {
        // A third of the tags come from the four highest values and the rest from 0 to 299. With
        // six indices that makes 304 * 6 = 1824 possible pairs, few enough for 20000 steps to meet
        // duplicates and successful erases often.
        const uint32_t tag = random() % 3 == 0 ? 0xFFFFFFFFu - random() % 4 : random() % 300;
        const uint32_t index = random() % 6;
        const auto pair = std::make_pair(tag, index);
        // Inserts are twice as likely as erases, so the map tends to fill up. About one step in
        // 200 removes a whole index instead (a quarter of the steps, then one in 50).
        switch (random() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(map.insert(pair), model.insert(pair).second) << step;
            break;
        case 2:
            ASSERT_EQ(map.erase(pair), model.erase(pair) == 1) << step;
            break;
        default:
            if (random() % 50 == 0) {
                std::vector<uint32_t> tags;
                for (const auto& held : model)
                    if (held.second == index)
                        tags.push_back(held.first);
                // The set is walked in order of tag, so tags_of() must also give its tags in
                // ascending order.
                ASSERT_EQ(map.tags_of(index), tags) << step;
                map.erase_index(index);
                // erase() returns the following iterator and the other branch advances by one, so
                // the loop header has no increment of its own.
                for (auto it = model.begin(); it != model.end();)
                    it = it->second == index ? model.erase(it) : std::next(it);
            }
        }
        ASSERT_EQ(map.size(), model.size()) << step;
        ASSERT_EQ(map.count(pair), model.count(pair)) << step;
        std::vector<uint32_t> nodes, expected;
        const auto range = equal_range(map, QV::DB::Tag(tag));
        for (auto it = range.first; it != range.second; ++it) {
            EXPECT_EQ(it->first, tag);
            nodes.push_back(it->second);
        }
        // 0 is the smallest index, so this lower bound is the first pair of the tag; the nodes of
        // a tag are therefore expected in ascending order.
        for (auto it = model.lower_bound(std::make_pair(tag, 0u));
             it != model.end() && it->first == tag; ++it)
            expected.push_back(it->second);
        ASSERT_EQ(nodes, expected) << step;
        using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
        // The complete contents are compared only at every thousandth step; size, count and the
        // range of the current tag are checked at each one.
        if (step % 1000 == 0) {
            ASSERT_EQ(map.sorted(), Pairs(model.begin(), model.end())) << step;
        }
    }
    Node_map copy = map;
    EXPECT_EQ(copy, map);
    // Erasing from the copy must leave the original as it was, so the two maps compare unequal
    // afterwards.
    copy.erase(*model.begin());
    EXPECT_NE(copy, map);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(equal_range(map, QV::DB::Tag(1)).first, equal_range(map, QV::DB::Tag(1)).second);
}

TEST(Inheritance_tree, hostile_streams_are_refused)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Inheritance_data good;
    const uint32_t root = good.insert_node(1, NO_NODE);
    const uint32_t child = good.insert_node(2, root);
    good.insert_node(3, child);
    good.finalize();
    const std::string bytes = bytes_of(good);
    // Node i's field f (0 tag ... 7 type) starts at 4 + 32 i + 4 f.
    auto patched = [&](uint32_t node, int field, uint32_t value) {
        std::string b = bytes;
        for (int k = 0; k < 4; ++k)
            b[4 + 32 * node + 4 * field + k] = char(value >> (24 - 8 * k));
        return b;
    };
    std::string huge = bytes;
    // Changes the top byte of the node count, so 3 becomes 0x7F000003, far more nodes than the
    // bytes can hold.
    huge[0] = char(0x7F);
    // In the patches, field 1 is the parent, 2 the next link and 3 the child. Giving the root node
    // 2 as its parent closes the ring 0, 2, 1, 0; giving the root node 2 as its child fails
    // because node 2 names node 1 as its parent; and a skip from node 2 to 0 leads back to the
    // root.
    const struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"parent cycle", patched(0, 1, 2)},
        {"child out of range", patched(1, 3, 40)},
        {"sibling loop", patched(2, 2, 2 | SIBLING_BIT)},
        {"child with another parent", patched(0, 3, 2)},
        {"broken skip index", patched(2, 2, 0)},
        {"node count past the bytes", huge},
        {"cut short", bytes.substr(0, bytes.size() - 3)},
    };
    for (const Case& c : cases) {
        Inheritance_data back;
        EXPECT_FALSE(read_into(&back, c.input)) << c.what;
        // A refused stream must leave the record empty, not partly filled.
        EXPECT_TRUE(back.m_tree.m_nodes.empty()) << c.what;
        EXPECT_TRUE(back.m_instance_map.empty()) << c.what;
    }
    // The unpatched bytes are accepted, which shows that the refusals above come from the patches.
    Inheritance_data back;
    ASSERT_TRUE(read_into(&back, bytes));
    EXPECT_EQ(back.dump_summary(),
              "Inheritance data: Tree 3 nodes. Map 3 entries Shader input 0 entries.");
}
