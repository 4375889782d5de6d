/*
 * Calls the page handlers of a data module directly with in-memory connections and looks for
 * pieces of HTML in what they wrote. The module is constructed but not started in these tests, so
 * the pages show the state before a database exists. The log configuration page is tested without
 * a log module and then with a fake one, whose masks are static so that the test can set them up
 * before a request and read them after it. The built-in images are checked byte by byte and
 * through the file handler that serves them.
 */
#include "sched/data/data_module.h"

#include "sched/data/log_module.h"
#include "sched/http/handlers.h"
#include "sched/http/testing/memory_connection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using QV::HTTP::TESTING::Memory_connection;

namespace {

bool has(const std::string& page, const std::string& text)
{
    return page.find(text) != std::string::npos;
}

TEST(Data_pages, the_frame_page_and_the_menu)
{
    QV::DATA::Data_module_impl data;
    Memory_connection index("/index.html");
    ASSERT_TRUE(data.index_page_handler(&index));
    EXPECT_EQ(index.header("Content-Type"), "text/html");
    EXPECT_TRUE(has(index.text(), "<TITLE>ZorbaqServer</TITLE>"));
    EXPECT_TRUE(has(index.text(), "<FRAMESET COLS=\"250,*\">\r\n<FRAME NAME=\"menu\" "
                                  "SRC=\"menu.html\">\r\n<FRAME NAME=\"main\" "
                                  "SRC=\"/cluster/hosts.html\">"));

    // Names and addresses are added raw and escaped when the menu is written: "<config>" becomes
    // "&lt;config&gt;", and the ampersand and quotes in the second address are replaced too. Added
    // entries come after the built-in ones.
    data.add_http_menu_entry("Swrc <config>", "/swrc/configuration.html");
    data.add_http_menu_entry("Second", "/x.html?a=1&b=\"2\"");
    Memory_connection menu("/menu.html");
    ASSERT_TRUE(data.menu_page_handler(&menu));
    const std::string& t = menu.text();
    EXPECT_TRUE(has(t, "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5\">"));
    EXPECT_TRUE(has(t, "<H1>Menu</H1>\r\n<b>ZorbaqServer</b>"));
    // Before the database exists the host is starting.
    EXPECT_TRUE(has(t, "<b>Status: <font color=\"orange\">Starting</font></b><br>"));
    // The pieces must appear in this sequence, which checks the grouping under the headings as
    // well as the presence of the links.
    const char* in_order[] = {
        "<p><b>Cluster</b>", "<a href=/cluster/hosts.html target=\"main\">Hosts</a>",
        "<p><b>Scheduler</b>", "<a href=/sched/scheduling_status.html target=\"main\">Cluster Status</a>",
        "<p><b>Database</b>", "<a href=/db/dump_messages.html target=\"main\">Dump Messages</a>",
        "<p><b>Cache</b>",
        "<a href=/db/assembly_statistics.html target=\"main\">Assembly manager statistics</a>",
        "<p><b>Other</b>", "<a href=/log_configuration.html target=\"main\">Log Configuration</a>",
        ("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"/swrc/configuration.html\" target=\"main\">"
         "Swrc &lt;config&gt;</a><br>"),
        "<a href=\"/x.html?a=1&amp;b=&quot;2&quot;\" target=\"main\">Second</a>",
        "</BODY></HTML>\r\n",
    };
    size_t at = 0;
    for (const char* piece : in_order) {
        // Each search begins where the previous piece was found, so a piece that exists only
        // earlier in the page counts as missing.
        const size_t found = t.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << t;
        at = found;
    }
}

TEST(Data_pages, the_memory_page_writes_its_texts)
{
    QV::DATA::Data_module_impl data;
    Memory_connection page("/memory.html");
    ASSERT_TRUE(data.mem_dump_page_handler(&page));
    EXPECT_TRUE(has(page.text(), "<H1>Memory Dump</H1>\r\nMemory was dumped to stdout.</BODY>\r\n"));
    // This handler sets no content type, in contrast to the frame page above.
    EXPECT_EQ(page.header("Content-Type"), "");
}

TEST(Data_pages, seven_built_in_bitmaps)
{
    const QV::HTTP::Virtual_file* files = QV::DATA::virtual_files();
    const char* in_order[] = {"close1.bmp", "close2.bmp", "down.bmp", "down_branch.bmp",
                              "last.bmp",   "open1.bmp",  "open2.bmp"};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(files[i].name, nullptr);
        EXPECT_STREQ(files[i].name, in_order[i]);
        // 54 bytes of header plus 24 rows of 16 pixels at 3 bytes each: 54 + 1152 = 1206. A row
        // takes 48 bytes, a multiple of four, so it needs no padding.
        ASSERT_EQ(files[i].size, 1206u);
        const unsigned char* b = files[i].bytes;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        // The size is stored with the low byte first: 0xB6 + 0x04 * 256 = 182 + 1024 = 1206.
        EXPECT_EQ(b[2] | b[3] << 8, 1206);
        EXPECT_EQ(b[10], 54);             // pixels after the 54-byte header
        EXPECT_EQ(b[18], 16);             // width
        EXPECT_EQ(b[22], 24);             // height
        EXPECT_EQ(b[28], 24);             // bits per pixel
        // Compares each image with those before it, which covers every pair once. The strings get
        // an explicit length because the bytes may contain zeros.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(std::string(reinterpret_cast<const char*>(files[j].bytes), 1206),
                      std::string(reinterpret_cast<const char*>(b), 1206))
                << files[j].name << " " << files[i].name;
    }
    // An entry with a null name ends the table, so the array has one entry more than there are
    // images.
    EXPECT_EQ(files[7].name, nullptr);
    // The handler removes its prefix "/" from the path before it looks for the name "open1.bmp" in
    // the table.
    QV::HTTP::Virtual_file_handler handler("/", files);
    Memory_connection open1("/open1.bmp");
    ASSERT_TRUE(handler.handle(&open1));
    EXPECT_EQ(open1.text().size(), 1206u);
}

// A LOG module with a mask per category, as the outside module keeps them.
struct Fake_log : QV::LOG::Log_module {
    bool init() { return true; }
    void exit() {}
    void set_severity_limit(unsigned int mask) override { limit = mask; }
    unsigned int get_severity_limit() override { return limit; }
    // Indexing the map creates a missing category with mask 0, so even reading a category leaves
    // an entry behind.
    unsigned int get_category_severities(int category) override { return masks[category]; }
    void set_category_severities(int category, unsigned int mask) override
    {
        masks[category] = mask;
    }
    // Static, because the registration creates the module and the test holds no pointer to it. The
    // values therefore survive the module, and a test has to set them before use.
    static unsigned int limit;
    static std::map<int, unsigned int> masks;
};
unsigned int Fake_log::limit = 0xFFF;
std::map<int, unsigned int> Fake_log::masks;

// Without a log module there are no masks to show, so the table has its heading but no rows. The
// explanation and the form are still written, and a post is still answered although there is
// nothing to set.
TEST(Data_pages, log_configuration_without_a_log_module_shows_only_the_header)
{
    QV::DATA::Data_module_impl data;
    Memory_connection page("/log_configuration.html");
    ASSERT_TRUE(data.log_configuration_page_handler(&page));
    const std::string& t = page.text();
    EXPECT_TRUE(has(t, "<H1>Log Configuration</H1>\r\n<H2>Severities</H2>"));
    EXPECT_TRUE(has(t, "<tr><td>Category</td><td>fatal</td><td>error</td>"));
    EXPECT_TRUE(has(t, "<td>assert</td><td></td><td></td></tr>"));
    EXPECT_TRUE(has(t, "LIMIT limits all categories listed below"));
    EXPECT_FALSE(has(t, "<tr><td>LIMIT</td>"));
    EXPECT_FALSE(has(t, "<tr><td>MAIN</td>"));
    EXPECT_TRUE(has(t, "<form name=\"f1\" method=\"post\" action=\"/log_configuration.cgi\">"));
    EXPECT_TRUE(has(t, "value=\"Update Configuration\""));
    Memory_connection posted = Memory_connection::action("/log_configuration.cgi", "category_MAIN=1");
    EXPECT_TRUE(data.log_configuration_page_handler(&posted));
}

TEST(Data_pages, log_configuration_sets_the_posted_masks)
{
    QV::SYSTEM::Module_registration<Fake_log> registration(187, "LOG", "TLOG");
    // 4095 - 256 = 3839, so every bit but one is allowed.
    Fake_log::limit = 0xFFF & ~256u; // "info" is off for all categories
    Fake_log::masks.clear();
    // Category 4 is the one shown in the DISK row; with all bits set, each of its boxes starts out
    // checked.
    Fake_log::masks[4] = 0xFFF;
    QV::DATA::Data_module_impl data;

    Memory_connection shown("/log_configuration.html");
    ASSERT_TRUE(data.log_configuration_page_handler(&shown));
    const std::string& t = shown.text();
    EXPECT_TRUE(has(t, "<tr><td>LIMIT</td>"));
    // LIMIT's own row is never greyed; a category row greys what the limit suppresses.
    EXPECT_TRUE(has(t, "<td ><input type=\"checkbox\" name=\"category_LIMIT\" value=\"256\" ></td>"))
        << t;
    // The box for 256 is checked because the category has that bit, and greyed because the limit
    // lacks it. The box for 1 below is allowed by the limit and so stays plain.
    EXPECT_TRUE(has(t, "<td bgcolor=\"#F0F0F0\"><input type=\"checkbox\" name=\"category_DISK\" "
                       "value=\"256\" checked></td>"));
    EXPECT_TRUE(has(t, "<td ><input type=\"checkbox\" name=\"category_DISK\" value=\"1\" checked>"));
    EXPECT_TRUE(has(t, "document.forms[0].category_DISK[s].checked=true;"));
    EXPECT_LT(t.find("<tr><td>LIMIT</td>"), t.find("LIMIT limits all"));
    EXPECT_LT(t.find("<tr><td>PREP</td>"), t.find("<tr><td>COMPILER</td>"));
    EXPECT_FALSE(has(t, "category_URL"));

    // A visit of the form's target, or a post without the session token, changes nothing.
    Memory_connection visit("/log_configuration.cgi?category_MAIN=1");
    // The handler returns true although the request is refused: the return value says that an
    // answer was written, and the 403 carries the refusal.
    ASSERT_TRUE(data.log_configuration_page_handler(&visit));
    EXPECT_EQ(visit.code(), 403);
    EXPECT_EQ(Fake_log::masks[4], 0xFFFu);
    Memory_connection forged("/log_configuration.cgi", "POST");
    forged.add_form("category_MAIN=1&action_token=guess");
    ASSERT_TRUE(data.log_configuration_page_handler(&forged));
    EXPECT_EQ(Fake_log::masks[4], 0xFFFu);

    // Boxes of MAIN with 1, 2 and 256 give 259; DISK left unchecked gives 0.
    Memory_connection posted = Memory_connection::action(
        "/log_configuration.cgi",
        "category_MAIN=1&category_MAIN=2&category_MAIN=256&category_LIMIT=4095&category_IO=x");
    // An accepted post replaces the masks as a whole. DISK had all bits set and has no box in this
    // form, so it drops to 0, while the single LIMIT value 4095 raises the limit from 3839 back to
    // 0xFFF.
    ASSERT_TRUE(data.log_configuration_page_handler(&posted));
    EXPECT_EQ(posted.code(), 200);
    EXPECT_EQ(Fake_log::masks[0], 259u);
    EXPECT_EQ(Fake_log::masks[4], 0u);
    EXPECT_EQ(Fake_log::masks[10], 0u);
    EXPECT_EQ(Fake_log::masks[17], 0u);
    EXPECT_EQ(Fake_log::limit, 0xFFFu);
    // Since a mere read would create an entry in the map, a count of 0 shows that the page neither
    // read nor set this category.
    EXPECT_EQ(Fake_log::masks.count(14), 0u);
    // Only the exact path applies the form.
    Memory_connection html = Memory_connection::action("/log_configuration.html", "category_MAIN=4");
    // The same kind of post to the page's own address only shows the page: the mask stays 259 and
    // does not become 4.
    ASSERT_TRUE(data.log_configuration_page_handler(&html));
    EXPECT_EQ(Fake_log::masks[0], 259u);
}

} // namespace
