/*
 * Reads the database's administration pages through an in-memory HTTP server and compares pieces
 * of their markup with what was stored. The fixture builds a database that registers its pages
 * with that server; tests commit elements, mostly through store(), and then fetch pages by path
 * and query. Expected links are worked out from the stored tags and names, since these drive the
 * paging. Beyond plain content, the tests check that text is escaped and that asking for an
 * unknown transaction does not create one.
 */
#include "db/tx/tests/db_fixture.h"

#include "db/core/access.h"
#include "sched/http/testing/memory_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using QV::HTTP::TESTING::Memory_connection;
using QV::HTTP::TESTING::Memory_server;

namespace {

// Members are built in the order declared: the server before the database that gets its address,
// the deserialization manager before the database constructed with it, and the global scope last,
// as the database is asked for it.
class Db_pages : public ::testing::Test {
protected:
    Db_pages()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false, nullptr, nullptr, "/db/", &server)),
          global(db->get_global_scope())
    {
        manager->register_class(db_test::BOX_ID, &db_test::Box::factory);
    }
    // The database is closed before the manager it was built with is released.
    ~Db_pages() override
    {
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }
    // Runs a transaction of its own and commits it before returning the tag, so the pages fetched
    // next show the element. A null name stores it unnamed.
    QV::DB::Tag store(int value, const char* name = nullptr, std::set<QV::DB::Tag> refs = {})
    {
        QV::DB::Transaction* t = global->start_transaction();
        db_test::Box* box = new db_test::Box(value);
        box->refs = refs;
        const QV::DB::Tag tag = t->store(box, name);
        t->commit();
        t->unpin();
        return tag;
    }
    static bool has(const std::string& page, const std::string& text)
    {
        return page.find(text) != std::string::npos;
    }

    Memory_server server;
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Scope* global;
};

// Opens the pages with a single named element stored, checking status, content type and the common
// frame. The XML summary has no title and is checked by its counts instead.
TEST_F(Db_pages, every_page_answers_with_its_title_type_and_end)
{
    store(1, "first");
    // These are fifteen pages; with the assembly page tried at the end they make the sixteen
    // counted below.
    const struct {
        const char* target;
        const char* type;
        const char* title; // null: the XML summary
    } cases[] = {
        {"/db/statistics.html", "text/html", "Statistics"},
        {"/db/scopes.html", "text/html", "Scopes"},
        {"/db/tags.html", "text/html", "Tags"},
        {"/db/tag_versions.html", "text/html", "Tag Versions"},
        {"/db/transactions.html", "text/html", "Transactions"},
        {"/db/transaction_details.html", "text/html", "Transaction Details"},
        {"/db/names.html", "text/html", "Names"},
        {"/db/name_versions.html", "text/html", "Name Versions"},
        {"/db/garbage_collection_queue.html", "text/html", "Garbage Collection Queue"},
        {"/db/requests.html", "text/html", "Requests"},
        {"/db/redundancy.html", "text/html", "Redundancy"},
        {"/db/journal.html", "text/html", "Journal of Scope 0\n"},
        {"/db/locks.html", "text/html", "Existing Locks\n"},
        {"/db/tag_referencing.html", "text/html", "Tags Referencing The Tag"},
        {"/db/statistics.xml", "text/xml", nullptr},
    };
    // Sixteen pages and the network layer's message dump page.
    ASSERT_EQ(server.get_request_handler_count(), 17u);
    for (const auto& c : cases) {
        Memory_connection page(c.target);
        ASSERT_TRUE(server.serve(page)) << c.target;
        EXPECT_EQ(page.code(), 200) << c.target;
        EXPECT_EQ(page.header("Content-Type"), c.type) << c.target;
        const std::string& t = page.text();
        if (c.title) {
            EXPECT_TRUE(has(t, "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5\">")) << c.target;
            EXPECT_TRUE(has(t, std::string("<TITLE>") + c.title + "</TITLE>")) << c.target;
            EXPECT_TRUE(has(t, std::string("<H1>") + c.title + "</H1>")) << c.target;
            EXPECT_EQ(t.substr(t.size() - 16), "</BODY></HTML>\r\n") << c.target;
        } else {
            // rfind with position 0 can match at the very start alone, so this tests the prefix.
            EXPECT_EQ(t.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<database>\r\n", 0),
                      0u);
            EXPECT_TRUE(has(t, "<number_of_tags value=\"1\"/>\r\n")) << t;
            EXPECT_TRUE(has(t, "<number_of_names value=\"1\"/>\r\n")) << t;
            EXPECT_TRUE(has(t, "<held_locks value=\"0\"/>\r\n")) << t;
        }
    }
    // Without an assembly manager the page is left to the next handler.
    Memory_connection assembly("/db/assembly_statistics.html");
    EXPECT_FALSE(server.serve(assembly));
}

TEST_F(Db_pages, tags_are_paged_twenty_at_a_time)
{
    std::vector<QV::DB::Tag> tags;
    for (int i = 0; i < 50; ++i)
        tags.push_back(store(i));
    // The stored tags are taken as consecutive: the first page covers first to first + 19, and
    // Next starts at first + 20.
    const uint32_t first = tags.front().get_uint();
    const std::string start = server.get("/db/tags.html");
    EXPECT_TRUE(has(start, "<tr><td>Number of tags</td><td>50</td></tr>")) << start;
    // Previous stands as plain text here, followed at once by the Next link, since there is no
    // earlier page.
    EXPECT_TRUE(has(start, "Previous <a href=")) << start;
    EXPECT_TRUE(has(start, "<a href=\"/db/tags.html?tag=" + std::to_string(first + 20) +
                               "\">Next</a>"))
        << start;
    EXPECT_TRUE(has(start, "<tr><td>" + std::to_string(first) + "</td><td>"));
    EXPECT_FALSE(has(start, "<tr><td>" + std::to_string(first + 20) + "</td><td>"));
    EXPECT_TRUE(has(start, "<form action=\"/db/tags.html\">Goto Tag <input name=\"tag\""));

    // Starting in the middle, both links step by twenty tag numbers from the tag given, not from
    // fixed page boundaries.
    const uint32_t from = tags[30].get_uint();
    const std::string middle = server.get("/db/tags.html?tag=" + std::to_string(from));
    EXPECT_TRUE(has(middle, "<a href=\"/db/tags.html?tag=" + std::to_string(from - 20) +
                                "\">Previous</a> "))
        << middle;
    EXPECT_TRUE(has(middle, "<a href=\"/db/tags.html?tag=" + std::to_string(from + 20) +
                                "\">Next</a>"));
    EXPECT_TRUE(has(middle, "?tag=" + std::to_string(from) + "&amp;first_tag=" +
                                std::to_string(from) + "\">Versions</a>"));
}

// Names are paged by the last name seen and not by position: name=n19 starts behind n19. The 45
// numbered names and "other" make 46, on pages of 20, 20 and 6.
TEST_F(Db_pages, names_are_paged_after_the_name_given)
{
    for (int i = 0; i < 45; ++i) {
        // Room for any int, so the compiler sees no cut.
        char name[16];
        // Two digits keep the alphabetical order equal to the numeric one; "other" sorts behind
        // the n names.
        std::snprintf(name, sizeof name, "n%02d", i);
        store(i, name);
    }
    store(99, "other");
    const std::string first = server.get("/db/names.html");
    EXPECT_TRUE(has(first, "<tr><td>Number of names</td><td>46</td></tr>"));
    EXPECT_TRUE(has(first, "<tr><td>n00</td>"));
    EXPECT_TRUE(has(first, "<tr><td>n19</td>"));
    EXPECT_FALSE(has(first, "<tr><td>n20</td>"));
    // Next carries the last row shown, n19, and the page it leads to leaves that row out.
    EXPECT_TRUE(has(first, "</table>\r\nPrevious <a href=\"/db/names.html?name=n19&amp;filter=\">Next</a>"))
        << first;
    const std::string second = server.get("/db/names.html?name=n19");
    EXPECT_FALSE(has(second, "<tr><td>n19</td>"));
    EXPECT_TRUE(has(second, "<tr><td>n20</td>"));
    EXPECT_TRUE(has(second, "<tr><td>n39</td>"));
    // Twenty names lie before the start: back to the first page.
    EXPECT_TRUE(has(second, "<a href=\"/db/names.html\">Previous</a> "));
    EXPECT_TRUE(has(second, "name_versions.html?name=n20&amp;first_name=n19"));
    const std::string third = server.get("/db/names.html?name=n39");
    EXPECT_TRUE(has(third, "<a href=\"/db/names.html?name=n19&amp;filter=\">Previous</a> "))
        << third;
    // n40 to n44 and "other" fill just six rows, so Next has no link.
    EXPECT_TRUE(has(third, "<tr><td>other</td>"));
    EXPECT_TRUE(has(third, "Next<p>"));
    // With a filter only matching names count.
    const std::string filtered = server.get("/db/names.html?filter=4");
    // The filter matches inside the name and not just at its start: n04, n14, n24, n34 and n40 to
    // n44 pass, nine names that fit on one page.
    EXPECT_TRUE(has(filtered, "<tr><td>n04</td>"));
    EXPECT_TRUE(has(filtered, "<tr><td>n44</td>"));
    EXPECT_FALSE(has(filtered, "<tr><td>n05</td>"));
    EXPECT_FALSE(has(filtered, "<tr><td>other</td>"));
    EXPECT_TRUE(has(server.get("/db/name_versions.html"), "No name argument was given.\n"));
}

// An id past the last scope must not lead to an empty list without a way back. With the global
// scope and one child, id=10 shows the list from scope 0 and still links Previous to the start.
TEST_F(Db_pages, scopes_link_back_to_the_start_and_to_their_journal)
{
    global->create_child(1);
    const std::string page = server.get("/db/scopes.html?id=10");
    EXPECT_TRUE(has(page, "<a href=\"/db/scopes.html?id=0\">Previous</a> ")) << page;
    // No scope has an id of 10 or more: the list starts at the first.
    EXPECT_TRUE(has(page, "<tr><td>0</td><td>0</td><td>0</td><td><a href=\"/db/journal.html?"
                          "scope_id=0\">Journal</a></td>"))
        << page;
    const std::string first = server.get("/db/scopes.html");
    EXPECT_TRUE(has(first, "Previous <a href="));
}

// A name made of characters with a meaning in HTML is stored and then shown in tables, a filter
// field, a message and links. The raw forms must be absent and the escaped ones present, as a
// check for absence alone would pass on an empty page.
TEST_F(Db_pages, hostile_names_and_filters_are_escaped)
{
    const char* hostile = "<script>alert(\"x\")</script>&'";
    const QV::DB::Tag tag = store(7, hostile);
    const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;";
    // The queries are percent-encoded, %3C for the less-than sign, and are decoded before the page
    // uses them. The text is therefore raw again and has to be escaped on output.
    const std::vector<std::string> pages = {
        server.get("/db/names.html"),
        server.get("/db/names.html?filter=%3Cscript%3E"),
        server.get("/db/name_versions.html?name=%3Cscript%3Ealert(%22x%22)%3C%2Fscript%3E%26%27"),
        server.get("/db/name_versions.html?name=%3Cb%3Emissing"),
        server.get("/db/tag_versions.html?tag=" + std::to_string(tag.get_uint())),
    };
    for (const std::string& page : pages) {
        EXPECT_FALSE(has(page, "<script>")) << page;
        EXPECT_FALSE(has(page, "<b>")) << page;
    }
    EXPECT_TRUE(has(pages[0], "<tr><td>" + escaped + "</td><td>yes</td><td>1</td>")) << pages[0];
    EXPECT_TRUE(has(pages[1], "value=\"&lt;script&gt;\"")) << pages[1];
    EXPECT_TRUE(has(pages[1], "<tr><td>" + escaped)) << pages[1];
    EXPECT_TRUE(has(pages[2], "<tr><td>Name</td><td>" + escaped + "</td></tr>")) << pages[2];
    // This name is not stored, so the message repeats what the query held, escaped like a stored
    // name.
    EXPECT_TRUE(has(pages[3], "Do not have name &lt;b&gt;missing\n")) << pages[3];
    EXPECT_TRUE(has(pages[4], "<td>" + escaped + "</td>")) << pages[4];
    // The link to a name's versions carries the name URL-escaped.
    EXPECT_TRUE(has(pages[0], "name_versions.html?name=%3Cscript%3Ealert%28%22x%22%29")) << pages[0];
}

// Viewing the details of an id not in use must not create a transaction. A new one would change
// the count or could move the lowest open id, so both are compared before and after.
TEST_F(Db_pages, an_unknown_transaction_is_reported_without_being_made)
{
    QV::DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    const size_t before = transactions->get_nr_of_transactions();
    const QV::MATH::Wrap_counter lowest = transactions->get_lowest_open_transaction_id();
    const std::string page = server.get("/db/transaction_details.html?id=4000");
    EXPECT_TRUE(has(page, "The requested transaction 4000 is unknown (probably already removed)."))
        << page;
    EXPECT_EQ(transactions->get_nr_of_transactions(), before);
    EXPECT_EQ(transactions->get_lowest_open_transaction_id(), lowest);

    QV::DB::Transaction* open = global->start_transaction();
    const uint32_t id = open->get_id().get_uint();
    const std::string details = server.get("/db/transaction_details.html?id=" + std::to_string(id));
    EXPECT_TRUE(has(details, "<tr><td>Id</td><td>" + std::to_string(id) + "</td></tr>")) << details;
    EXPECT_TRUE(has(details, "<tr><td>State</td><td><font color=\"green\">Open</font></td></tr>"));
    const std::string list = server.get("/db/transactions.html");
    EXPECT_TRUE(has(list, "<a href=\"transaction_details.html?id=" + std::to_string(id) + "\">"))
        << list;
    open->abort();
    open->unpin();
}

TEST_F(Db_pages, versions_references_and_the_journal)
{
    const QV::DB::Tag target = store(1);
    QV::DB::Transaction* tx = global->start_transaction();
    db_test::Box* box = new db_test::Box(2);
    box->refs = {target};
    const QV::DB::Tag referrer = tx->reserve_tag();
    // Journal bits 0 and 2: "field" and "shaderattr".
    tx->store(referrer, box, "ref", QV::DB::Tag(), 0, QV::DB::Journal_type(0x5));
    tx->commit();
    tx->unpin();
    const std::string t = std::to_string(target.get_uint());
    const std::string r = std::to_string(referrer.get_uint());
    const std::string versions = server.get("/db/tag_versions.html?tag=" + r);
    EXPECT_TRUE(has(versions, "<a href=\"/db/tag_versions.html?tag=" + t + "&amp;first_tag=1\">" +
                                  t + "</a> "))
        << versions;
    const std::string target_versions = server.get("/db/tag_versions.html?tag=" + t);
    EXPECT_TRUE(has(target_versions, "<H2>Tags referencing Tag " + t + "</H2>"));
    EXPECT_TRUE(has(target_versions, "<a href=\"/db/tag_referencing.html?tag=" + t +
                                         "&amp;first_tag=1\">2</a>"))
        << target_versions;
    const std::string referencing = server.get("/db/tag_referencing.html?tag=" + t);
    EXPECT_TRUE(has(referencing, "<tr><td><a href=\"/db/tag_versions.html?tag=" + r + "\">" + r +
                                     "</a></td><td>_Box</td><td>ref</td></tr>"))
        << referencing;
    EXPECT_TRUE(has(server.get("/db/tag_versions.html?tag=999999"), "Do not have tag 999999\n"));

    const std::string journal = server.get("/db/journal.html?scope_id=0");
    // The store of target carried no journal flags, so the referrer's entry is the only one.
    EXPECT_TRUE(has(journal, "Number of entries: 1")) << journal;
    // Of the five cells behind the tag the second and fourth are y, for bits 0 and 2; the cell
    // between them belongs to bit 1 and stays n.
    EXPECT_TRUE(has(journal, "<td>" + r + "</td><td>n</td><td>y</td><td>n</td><td>y</td><td>n</td>"))
        << journal;
    // An unknown scope still gives a finished page: the message is followed by the closing tags.
    const std::string missing = server.get("/db/journal.html?scope_id=999");
    EXPECT_TRUE(has(missing, "The requested scope 999 is unknown (most probably already removed)."));
    EXPECT_EQ(missing.substr(missing.size() - 16), "</BODY></HTML>\r\n");
}

TEST_F(Db_pages, locks_and_the_collection_queue)
{
    const QV::DB::Tag tag = store(3);
    db->lock(tag);
    const std::string locks = server.get("/db/locks.html");
    EXPECT_TRUE(has(locks, "Number of entries: 1")) << locks;
    EXPECT_TRUE(has(locks, "<td>" + std::to_string(tag.get_uint()) + "</td><td>1</td></tr>"));
    db->unlock(tag);
    EXPECT_TRUE(has(server.get("/db/locks.html"), "Number of entries: 0"));
    const std::string queue = server.get("/db/garbage_collection_queue.html");
    EXPECT_TRUE(has(queue, "<th>Tag</th>")) << queue;
}

} // namespace

// The pin count shown follows the lifetime of an Access: 0 before one exists, 1 while it holds the
// version.
TEST_F(Db_pages, a_version_a_reader_holds_counts_as_pinned)
{
    const QV::DB::Tag tag = store(7, "held");
    const std::string page = "/db/tag_versions.html?tag=" + std::to_string(tag.get_uint());
    // The row's last two cells: the pin count and the tags it references.
    EXPECT_TRUE(has(server.get(page), "<td>0</td><td>-</td></tr>")) << server.get(page);
    QV::DB::Transaction* reader = global->start_transaction();
    {
        // The block ends the Access, and with it its pin, before the transaction it reads through
        // is committed and unpinned.
        const QV::DB::Access<db_test::Box> held(tag, reader);
        ASSERT_EQ(held->value, 7);
        const std::string shown = server.get(page);
        EXPECT_TRUE(has(shown, "<td>1</td><td>-</td></tr>")) << shown;
    }
    reader->commit();
    reader->unpin();
}
