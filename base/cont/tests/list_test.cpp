/*
 * Exercises two lists that allocate their own nodes and one intrusive list whose links sit inside
 * the caller's objects. Helpers copy a list into a vector by walking its links, and the intrusive
 * list is walked both ways because a wrong back link would not show in a forward walk.
 */
#include "base/cont/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::CONT;

namespace {

// Needs just get_head, m_next and m_value.
template <typename List>
std::vector<std::string> values(const List& list)
{
    std::vector<std::string> out;
    for (auto* n = list.get_head(); n; n = n->m_next)
        out.push_back(n->m_value);
    return out;
}

struct Request {
    int id;
    // The list threads itself through this member, so a Request can be in one list at a time
    // through it.
    Dlist_link<Request> m_link;
};
typedef Dlist_intr<Request, &Request::m_link> Request_list;

std::vector<int> forward(const Request_list& list)
{
    std::vector<int> out;
    for (Request* r = list.get_head(); r; r = Request_list::get_next(r))
        out.push_back(r->id);
    return out;
}

std::vector<int> backward(const Request_list& list)
{
    std::vector<int> out;
    for (Request* r = list.get_tail(); r; r = Request_list::get_prev(r))
        out.push_back(r->id);
    return out;
}

} // namespace

TEST(Slist, appends_at_the_tail_and_frees_everything)
{
    Slist<std::string> list;
    EXPECT_TRUE(list.empty());
    list.append("a");
    list.append("b");
    list.append("c");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(values(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.get_tail()->m_value, "c");
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.get_head(), nullptr);
    EXPECT_EQ(list.get_tail(), nullptr);
    // Appending after clear shows that the tail was reset too; a stale tail would link the new
    // node behind a freed one.
    list.append("d");
    EXPECT_EQ(values(list), (std::vector<std::string>{"d"}));
}

TEST(Dlist, removes_from_the_head_in_append_order)
{
    Dlist<std::string> list;
    list.append("a");
    list.append("b");
    list.append("c");
    EXPECT_EQ(list.get_tail()->m_prev->m_value, "b");
    std::string v;
    ASSERT_TRUE(list.remove_head(&v));
    EXPECT_EQ(v, "a");
    // The new head must forget the removed node.
    EXPECT_EQ(list.get_head()->m_prev, nullptr);
    ASSERT_TRUE(list.remove_head(&v));
    ASSERT_TRUE(list.remove_head(&v));
    EXPECT_EQ(v, "c");
    // Removing the sole node has to reset the tail as well as the head.
    EXPECT_EQ(list.get_tail(), nullptr);
    EXPECT_FALSE(list.remove_head(&v));
    EXPECT_EQ(list.size(), 0u);
    list.append("e"); // freed by the destructor
}

TEST(Dlist_intr, remove_at_head_middle_tail_and_only)
{
    struct Case {
        int remove;
        std::vector<int> left;
    };
    const Case cases[] = {{0, {1, 2, 3}}, {2, {0, 1, 3}}, {3, {0, 1, 2}}};
    for (const Case& c : cases) {
        // Fresh objects for each case start with empty links. They are declared before the list,
        // so they outlive it.
        Request r[4] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}};
        Request_list list;
        for (Request& e : r)
            list.append(&e);
        list.remove(&r[c.remove]);
        EXPECT_EQ(forward(list), c.left);
        std::vector<int> reversed(c.left.rbegin(), c.left.rend());
        EXPECT_EQ(backward(list), reversed);
        EXPECT_EQ(list.size(), 3u);
    }
    Request only{9, {}};
    Request_list list;
    list.append(&only);
    // Head and tail are the same node here, so both ends must become null in one removal.
    list.remove(&only);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.get_head(), nullptr);
    EXPECT_EQ(list.get_tail(), nullptr);
}
