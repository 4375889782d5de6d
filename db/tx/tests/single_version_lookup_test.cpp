// A tag with one version is read without its version list; what a reader sees of it must
// still follow the scope and visibility rules, and the same tag read again after a second
// version came and went must show the version that is left.
#include "db_fixture.h"

#include <ostream>
#include <string>

using namespace QV::DB;
using namespace db_test;

namespace {

// Scopes of the cases: the global one, a child of it, a grandchild under the child and a
// sibling of the child.
enum class Where { global, child, grandchild, sibling };

enum class Writer_state {
    committed_before_reader, // the reader started after the commit
    committed_after_reader,  // the reader started before the commit
    younger_than_reader,     // started after the reader and committed before it reads
    open,                    // not committed while the reader reads
    reader_itself,           // the reader is the writing transaction
};

struct Single_version_case {
    const char* name;
    Where stored_in;
    Where read_in;
    Writer_state writer;
    int expected; // -1: the reader sees no version
};

const Single_version_case single_version_cases[] = {
    {"global_read_in_global", Where::global, Where::global, Writer_state::committed_before_reader, 7},
    {"global_read_in_child", Where::global, Where::child, Writer_state::committed_before_reader, 7},
    {"global_read_in_grandchild", Where::global, Where::grandchild, Writer_state::committed_before_reader, 7},
    {"child_read_in_child", Where::child, Where::child, Writer_state::committed_before_reader, 7},
    {"child_read_in_grandchild", Where::child, Where::grandchild, Writer_state::committed_before_reader, 7},
    {"child_hidden_from_global", Where::child, Where::global, Writer_state::committed_before_reader, -1},
    {"child_hidden_from_sibling", Where::child, Where::sibling, Writer_state::committed_before_reader, -1},
    {"committed_after_the_reader_started", Where::global, Where::global, Writer_state::committed_after_reader, -1},
    {"younger_than_the_reader", Where::global, Where::global, Writer_state::younger_than_reader, -1},
    {"younger_than_the_reader_in_child", Where::child, Where::grandchild, Writer_state::younger_than_reader, -1},
    {"not_committed", Where::global, Where::global, Writer_state::open, -1},
    {"not_committed_in_child", Where::child, Where::grandchild, Writer_state::open, -1},
    {"own_open_version", Where::global, Where::global, Writer_state::reader_itself, 7},
    {"own_open_version_in_child", Where::child, Where::child, Writer_state::reader_itself, 7},
};

void PrintTo(const Single_version_case& c, std::ostream* out) { *out << c.name; }

class Single_version_lookup : public Db_test,
                              public ::testing::WithParamInterface<Single_version_case> {
protected:
    Single_version_lookup()
        : child(global->create_child(2)), grandchild(child->create_child(3)),
          sibling(global->create_child(2))
    {
    }
    ~Single_version_lookup() override
    {
        grandchild->unpin();
        sibling->unpin();
        child->unpin();
    }
    Scope* scope(Where where) const
    {
        switch (where) {
        case Where::child: return child;
        case Where::grandchild: return grandchild;
        case Where::sibling: return sibling;
        case Where::global: break;
        }
        return global;
    }
    static Privacy_level level(Where where)
    {
        return where == Where::global ? 0 : where == Where::grandchild ? 3 : 2;
    }

    Scope* child;
    Scope* grandchild;
    Scope* sibling;
};

TEST_P(Single_version_lookup, shows_the_version_as_the_rules_say)
{
    const Single_version_case& c = GetParam();
    Transaction* early_reader = c.writer == Writer_state::younger_than_reader
                                    ? start(scope(c.read_in))
                                    : nullptr;
    Transaction* writer = start(scope(c.stored_in));
    if (c.writer == Writer_state::committed_after_reader)
        early_reader = start(scope(c.read_in));
    const Tag tag = writer->store(new Box(7), nullptr, Tag(), level(c.stored_in));
    ASSERT_EQ(container()->get_nr_of_versions(tag), 1u);
    if (c.writer != Writer_state::open && c.writer != Writer_state::reader_itself)
        writer->commit();
    Transaction* reader = c.writer == Writer_state::reader_itself ? writer
                          : early_reader                          ? early_reader
                                                                  : start(scope(c.read_in));
    EXPECT_EQ(read(reader, tag), c.expected);
    // A second look takes the same road and must not have changed anything.
    EXPECT_EQ(read(reader, tag), c.expected);
    // Once the collector let go of a committed writer, the version is read from its tag's
    // slot alone, where the same rules must hold.
    collect();
    EXPECT_EQ(read(reader, tag), c.expected);
    if (reader != writer) {
        reader->commit();
        reader->unpin();
    }
    if (writer->is_open())
        writer->commit();
    writer->unpin();
}

INSTANTIATE_TEST_SUITE_P(Cases, Single_version_lookup, ::testing::ValuesIn(single_version_cases),
                         [](const ::testing::TestParamInfo<Single_version_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Db_test, a_tag_back_to_one_version_shows_the_one_left)
{
    const Tag tag = committed_box(1);
    Transaction* writer = start();
    {
        Edit<Box> edit(tag, writer);
        edit->value = 2;
    }
    writer->commit();
    writer->unpin();
    ASSERT_EQ(container()->get_nr_of_versions(tag), 2u);
    collect();
    ASSERT_EQ(container()->get_nr_of_versions(tag), 1u);
    Transaction* reader = start();
    EXPECT_EQ(read(reader, tag), 2);
    reader->commit();
    reader->unpin();

    // Gone altogether, then stored anew under the same tag: the new version is the one read.
    Transaction* remover = start();
    remover->remove(tag);
    remover->commit();
    remover->unpin();
    collect(6);
    ASSERT_EQ(container()->get_nr_of_versions(tag), 0u);
    Transaction* again = start();
    again->store(tag, new Box(3));
    again->commit();
    again->unpin();
    Transaction* last = start();
    EXPECT_EQ(read(last, tag), 3);
    last->commit();
    last->unpin();
}

} // namespace
