/*
 * Calls the request handlers and page helpers directly on in-memory connections and checks the
 * code, headers, text and attributes they leave behind. A handler's return value tells whether it
 * answered; false leaves the request to whichever handler comes next. Requests to a handler use
 * fresh connections, because text and attributes stay on a connection once written. The
 * authentication tests keep one handler across many requests, so their order matters wherever
 * failures are counted. The remaining tests check the string map, Base64, escaping, text
 * comparison and action forms by their results alone.
 */
#include "sched/http/handlers.h"

#include "sched/http/testing/memory_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QV::HTTP::TESTING::Memory_connection;

namespace {

const unsigned char OPEN1[] = {'B', 'M', 1, 2, 3};
const unsigned char CLOSE1[] = {'B', 'M', 9};
// The row with the null name ends the table; the information page checked below lists just the two
// files before it.
const QV::HTTP::Virtual_file FILES[] = {
    {"close1.bmp", sizeof CLOSE1, CLOSE1},
    {"open1.bmp", sizeof OPEN1, OPEN1},
    {nullptr, 0, nullptr},
};

TEST(Virtual_file_handler, serves_table_files_below_its_root_only)
{
    QV::HTTP::Virtual_file_handler handler("/", FILES);
    // The expected bytes are built with an explicit length, as the arrays carry no terminator. The
    // refused paths differ from a served one by a parent step, a subdirectory, an extra letter, a
    // missing name or a missing leading slash.
    const struct {
        const char* path;
        bool served;
        std::string bytes;
    } cases[] = {
        {"/open1.bmp", true, std::string(reinterpret_cast<const char*>(OPEN1), sizeof OPEN1)},
        {"/close1.bmp", true, std::string(reinterpret_cast<const char*>(CLOSE1), sizeof CLOSE1)},
        {"/../open1.bmp", false, ""},
        {"/x/open1.bmp", false, ""},
        {"/open1.bmpx", false, ""},
        {"/", false, ""},
        {"open1.bmp", false, ""},
    };
    for (const auto& c : cases) {
        Memory_connection connection(c.path);
        EXPECT_EQ(handler.handle(&connection), c.served) << c.path;
        EXPECT_EQ(connection.text(), c.bytes) << c.path;
        // Served files get no Content-Type either: header() returns "" for a header that was never
        // set.
        EXPECT_EQ(connection.header("Content-Type"), "") << c.path;
    }
    Memory_connection info("/");
    handler.get_information(&info);
    EXPECT_EQ(info.text(), "Virtual_file_handler<br>\n&nbsp;&nbsp;&nbsp;&nbsp;Root URL: /<br>\n"
                           "&nbsp;&nbsp;&nbsp;&nbsp;File: close1.bmp<br>\n"
                           "&nbsp;&nbsp;&nbsp;&nbsp;File: open1.bmp<br>\n");
}

TEST(Redirect_handler, redirects_the_exact_source_only)
{
    QV::HTTP::Redirect_handler handler("/", "/index.html");
    // The redirect's own destination must be declined, or a client sent there would be redirected
    // again without end.
    Memory_connection other("/index.html");
    EXPECT_FALSE(handler.handle(&other));
    EXPECT_EQ(other.text(), "");
    Memory_connection root("/");
    ASSERT_TRUE(handler.handle(&root));
    EXPECT_EQ(root.code(), 301);
    EXPECT_EQ(root.reason(), "Moved permanently");
    EXPECT_EQ(root.header("Location"), "/index.html");
    EXPECT_EQ(root.header("Connection"), "close");
    EXPECT_EQ(root.header("Content-Type"), "text/html");
    EXPECT_NE(root.text().find("<TITLE>301 Moved permanently</TITLE>"), std::string::npos);
    EXPECT_NE(root.text().find("The requested URL / was moved <A HREF=\"/index.html\">Here</A>"),
              std::string::npos);
}

// Takes the user and password already joined, so that a case can also pass text without a colon.
std::string basic(const std::string& credentials)
{
    return "Basic " + QV::HTTP::b64_encode(credentials.data(), credentials.size());
}

TEST(Authentication_handler, lets_known_users_through_and_answers_others_with_401)
{
    QV::HTTP::Authentication_handler handler("/admin/", "ZorbaqServer Admin");
    handler.add_user("admin", "secret");
    handler.add_user("empty", "");
    // Credentials without a colon are taken as a name with an empty password, so this user gets in
    // with "nocolon" alone.
    handler.add_user("nocolon", "");
    // A name above the limit is refused even when it was added.
    handler.add_user(std::string(1024, 'a').c_str(), "secret");
    // The scheme name is matched with its case, so "basic" is refused even with the right
    // password. "!!!!" decodes to three zero bytes, which name no user. A path outside /admin/ is
    // declined without a user being stored.
    const struct {
        const char* path;
        std::string authorization; // "" for none
        bool answered;             // true: 401
        const char* user;          // stored "user_name" when let through
    } cases[] = {
        {"/other.html", "", false, nullptr},
        {"/admin/x.html", "", true, nullptr},
        {"/admin/x.html", basic("admin:secret"), false, "admin"},
        {"/admin/x.html", basic("admin:secreT"), true, nullptr},
        {"/admin/x.html", basic("admin:secret2"), true, nullptr},
        {"/admin/x.html", basic("admin:"), true, nullptr},
        {"/admin/x.html", basic("empty:"), false, "empty"},
        {"/admin/x.html", basic("nocolon"), false, "nocolon"},
        {"/admin/x.html", basic("ghost:secret"), true, nullptr},
        {"/admin/x.html", "basic " + QV::HTTP::b64_encode("admin:secret", 12), true, nullptr},
        {"/admin/x.html", "Basic !!!!", true, nullptr},
        {"/admin/x.html", basic(std::string(1024, 'a') + ":secret"), true, nullptr},
    };
    // The rows share one handler and one empty client address, so wrong guesses may add up from
    // row to row. Further failing rows in a run could exceed the free failures and get 429 where
    // 401 is expected.
    for (const auto& c : cases) {
        Memory_connection connection(c.path);
        if (!c.authorization.empty())
            connection.add_header("Authorization", c.authorization);
        // True here means refused: the handler wrote the 401 itself. A request let through returns
        // false, so that a later handler can serve the page, and leaves the user's name as an
        // attribute.
        EXPECT_EQ(handler.handle(&connection), c.answered) << c.authorization;
        const char* stored = connection.get_attribute("user_name");
        if (c.user) {
            ASSERT_NE(stored, nullptr) << c.authorization;
            EXPECT_STREQ(stored, c.user);
        } else {
            EXPECT_EQ(stored, nullptr) << c.authorization;
        }
        if (c.answered) {
            EXPECT_EQ(connection.code(), 401);
            EXPECT_EQ(connection.reason(), "Authentication Required");
            EXPECT_EQ(connection.header("WWW-Authenticate"), "Basic realm=\"ZorbaqServer Admin\"");
            EXPECT_EQ(connection.header("Connection"), "close");
            EXPECT_NE(connection.text().find("The requested page requires authentication."),
                      std::string::npos);
        }
    }
}

// Failed guesses are slowed down per client: after a few, the client waits longer and longer
// and its credentials, even the right ones, are not checked meanwhile; other clients and a
// right guess after the wait go through.
TEST(Authentication_handler, failed_guesses_of_one_client_are_slowed_down)
{
    QV::HTTP::Authentication_handler handler("/admin/", "Admin");
    handler.add_user("admin", "secret");
    // The handler reads this variable through the clock below, so adding to it moves time on
    // without any sleeping.
    double now = 1000;
    handler.set_clock([&now] { return now; });
    const auto ask = [&handler](const std::string& client, const std::string& credentials) {
        Memory_connection connection("/admin/x.html");
        connection.set_client_address(client);
        connection.add_header("Authorization", basic(credentials));
        const bool answered = handler.handle(&connection);
        // A request let through has no answer of its own, so 200 stands for it in the steps.
        return answered ? connection.code() : 200;
    };
    // The free failures all still get 401. The last of them starts the wait, which is why the
    // first step below is refused although its password is right.
    const unsigned free = QV::HTTP::Authentication_handler::FREE_FAILURES;
    for (unsigned i = 0; i < free; ++i)
        EXPECT_EQ(ask("10.0.0.1", "admin:guess" + std::to_string(i)), 401) << i;
    struct Step {
        const char* what;
        double advance; // seconds before the request (exact in binary)
        const char* client;
        const char* credentials;
        int code;
    };
    // The steps build on each other and must stay in order. The clock reads 1000 for the first
    // two, then 1000.5, 1001.25, 1002.75 and 1003.5 for the last two. The first wait is over 1.25
    // seconds after it began. The failure at 1001.25 starts a longer one, which still holds 1.5
    // seconds later and is over after 2.25. The success then clears the count, so the last wrong
    // guess gets a plain 401.
    const Step steps[] = {
        {"the right password while locked", 0, "10.0.0.1", "admin:secret", 429},
        {"another client meanwhile", 0, "10.0.0.2", "admin:secret", 200},
        {"still locked before the wait ends", 0.5, "10.0.0.1", "admin:guess", 429},
        {"a wrong guess after the wait", 0.75, "10.0.0.1", "admin:guess", 401},
        {"locked for twice as long", 1.5, "10.0.0.1", "admin:secret", 429},
        {"the right password after the wait", 0.75, "10.0.0.1", "admin:secret", 200},
        {"the count starts again", 0, "10.0.0.1", "admin:guess", 401},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        now += step.advance;
        EXPECT_EQ(ask(step.client, step.credentials), step.code);
    }
    // The answer says how long to wait.
    for (unsigned i = 0; i < free; ++i)
        ask("10.0.0.3", "admin:guess");
    // This request carries no credentials and still gets 429 instead of 401, so the wait is
    // checked before the Authorization header is.
    Memory_connection locked("/admin/x.html");
    locked.set_client_address("10.0.0.3");
    EXPECT_TRUE(handler.handle(&locked));
    EXPECT_EQ(locked.code(), 429);
    EXPECT_EQ(locked.header("Retry-After"), "1");
    EXPECT_EQ(locked.get_attribute("user_name"), nullptr);
}

TEST(Authentication_handler, a_realm_cannot_break_out_of_its_header)
{
    // The quote, CR and LF are dropped and the other characters kept. The rest of the text thus
    // stays inside the quoted realm, on one line, instead of starting a Set-Cookie header.
    QV::HTTP::Authentication_handler handler("/", "bad\"\r\nSet-Cookie: x=1");
    Memory_connection connection("/");
    ASSERT_TRUE(handler.handle(&connection));
    EXPECT_EQ(connection.header("WWW-Authenticate"), "Basic realm=\"badSet-Cookie: x=1\"");
}

TEST(Server_info_handler, lists_the_identification_and_the_handlers_in_order)
{
    // A bare server that owns the handlers installed on it. Its handler lookup does not check the
    // index, so callers must stay below the count.
    struct Listing : QV::HTTP::Server {
        int start(const char*) override { return 0; }
        void set_id_string(const char* id) override { name = id; }
        void install_request_handler(QV::HTTP::Request_handler* h) override
        {
            handlers.emplace_back(h);
        }
        // Null while no name is set, which is the case the page must show as *undefined*.
        const char* get_id_string() override { return name.empty() ? nullptr : name.c_str(); }
        unsigned int get_request_handler_count() override
        {
            return static_cast<unsigned int>(handlers.size());
        }
        QV::HTTP::Request_handler* get_request_handler(unsigned int i) override
        {
            return handlers[i].get();
        }
        std::string name;
        std::vector<std::unique_ptr<QV::HTTP::Request_handler>> handlers;
    } server;
    server.install_request_handler(new QV::HTTP::Redirect_handler("/", "/index.html"));
    server.install_request_handler(new QV::HTTP::Server_info_handler("/info.html", &server));
    // The info handler has index 1 because it was installed second. The cast is unchecked, so
    // installing another handler before it means changing the index too.
    QV::HTTP::Server_info_handler& info =
        static_cast<QV::HTTP::Server_info_handler&>(*server.handlers[1]);
    Memory_connection unnamed("/info.html");
    ASSERT_TRUE(info.handle(&unnamed));
    EXPECT_NE(unnamed.text().find("<TD>ID String</TD><TD>*undefined*</TD>"), std::string::npos);
    server.set_id_string("Admin <b>");
    Memory_connection page("/info.html");
    // The handler built before the name was set shows the new one, so it asks the server at each
    // request. The name is escaped on its way into the page.
    ASSERT_TRUE(info.handle(&page));
    const std::string& t = page.text();
    EXPECT_NE(t.find("<TD>ID String</TD><TD>Admin &lt;b&gt;</TD>"), std::string::npos);
    const std::size_t redirect = t.find("Redirect_handler<br>");
    const std::size_t none = t.find("No information available");
    // Both texts must be present before their order means anything: npos is the largest size_t, so
    // a missing second text would pass the less-than check.
    ASSERT_NE(redirect, std::string::npos);
    ASSERT_NE(none, std::string::npos);
    EXPECT_LT(redirect, none);
    EXPECT_LT(t.find("Request Handlers"), t.find("Response Handlers"));
    EXPECT_LT(t.find("Response Handlers"), t.find("Upload Handlers"));
    Memory_connection other("/info.htm");
    EXPECT_FALSE(info.handle(&other));
}

struct Owner {
    bool page(QV::HTTP::Connection* c)
    {
        // Counts and writes before returning, so a declined request can be told from one that
        // never reached the owner.
        ++calls;
        c->printf("page");
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

TEST(Callback_request_handler, calls_its_owner_for_the_exact_url)
{
    Owner owner;
    QV::HTTP::Callback_request_handler<Owner> handler("/db/tags.html", &owner, &Owner::page);
    // Near misses of the URL: one letter short, a trailing slash, the directory alone and an empty
    // path.
    for (const char* path : {"/db/tags.htm", "/db/tags.html/", "/db/", ""}) {
        Memory_connection c(path);
        EXPECT_FALSE(handler.handle(&c)) << path;
    }
    EXPECT_EQ(owner.calls, 0);
    // The query is split off before the comparison, so arguments do not spoil the exact match.
    Memory_connection c("/db/tags.html?tag=3");
    EXPECT_TRUE(handler.handle(&c));
    // The owner's result is passed on: the request is declined, yet the count of 2 shows that the
    // owner was called.
    owner.answer = false;
    Memory_connection declined("/db/tags.html");
    EXPECT_FALSE(handler.handle(&declined));
    EXPECT_EQ(owner.calls, 2);
    Memory_connection info("/");
    handler.get_information(&info);
    EXPECT_EQ(info.text(),
              "Callback_handler (url=<a href=\"/db/tags.html\">/db/tags.html</a>)\n");
}

TEST(String_map, keeps_pairs_in_order_with_repeated_names)
{
    QV::HTTP::String_map map;
    // A null value is stored as empty text, so the name is still found.
    map.set("a", nullptr);
    ASSERT_NE(map.lookup("a"), nullptr);
    EXPECT_STREQ(map.lookup("a"), "");
    map.add("b", "1");
    map.add("b", "2");
    EXPECT_STREQ(map.lookup("b"), "1");
    EXPECT_EQ(map.lookup("B"), nullptr);
    EXPECT_STREQ(map.lookup_nocase("B"), "1");
    // Setting replaces the first match, adding appends. The pairs are now a="", b=3, b=2, hence
    // the size of 3. Removing "b" then takes just the first of its two pairs and uncovers the
    // value 2.
    map.set_nocase("B", "3");
    EXPECT_STREQ(map.lookup("b"), "3");
    EXPECT_EQ(map.size(), 3u);
    map.remove("b");
    EXPECT_STREQ(map.lookup("b"), "2");
    map.remove_nocase("A");
    EXPECT_EQ(map.lookup("a"), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
}

TEST(Base64, decodes_and_encodes)
{
    // The expected bytes are std::string with explicit lengths where they contain zeros. In "QUI="
    // the letters count 16, 20 and 8, which makes 18 bits: two whole bytes, "AB", with the last
    // two bits dropped.
    const struct {
        const char* text;
        std::string bytes;
    } decodes[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"YWUkaM59x0YpbvG0", "admin:secret"},
        {"QUJDRA", "ABC"},         // the incomplete last group is ignored
        {"QUJDR", "ABC"},
        {"Q", ""},
        {"!!!!", std::string(3, '\0')}, // outside the alphabet counts 0
        {"AP8A", std::string("\x00\xff\x00", 3)},
    };
    for (const auto& c : decodes) {
        // Starts at a wrong size, so a decoder that forgot to set it for empty output would be
        // noticed.
        std::size_t size = 99;
        std::unique_ptr<char[]> out = QV::HTTP::b64_decode(c.text, &size);
        EXPECT_EQ(std::string(out.get(), size), c.bytes) << c.text;
        // A terminator follows the decoded bytes without being counted in the size, so the result
        // can also be read as a C string.
        EXPECT_EQ(out[size], '\0') << c.text;
    }
    // Null text decodes to an empty, terminated buffer, and the size pointer may be null as well.
    EXPECT_EQ(QV::HTTP::b64_decode(nullptr, nullptr)[0], '\0');
    // Lengths of 0 to 3 go through each kind of padding; "\xff\xfe" has bytes that are negative
    // where char is signed.
    for (const char* text : {"", "A", "AB", "ABC", "admin:secret", "\xff\xfe"}) {
        const std::string encoded = QV::HTTP::b64_encode(text, std::strlen(text));
        EXPECT_EQ(encoded.size() % 4, 0u);
        std::size_t size = 0;
        std::unique_ptr<char[]> back = QV::HTTP::b64_decode(encoded.c_str(), &size);
        EXPECT_EQ(std::string(back.get(), size), text);
    }
    EXPECT_EQ(QV::HTTP::b64_encode("A", 1), "QQ==");
    EXPECT_EQ(QV::HTTP::b64_encode("AB", 2), "QUI=");
}

TEST(Html_escape, writes_markup_characters_as_references)
{
    // Both kinds of quote are replaced too, so the result also fits inside an attribute value,
    // whichever quote encloses it.
    EXPECT_EQ(QV::HTTP::html_escape("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(QV::HTTP::html_escape(static_cast<const char*>(nullptr)), "");
    // The slash is escaped as well, so this suits a single argument's value and not a whole path.
    // The accented letter becomes two escapes, one for each of its UTF-8 bytes.
    EXPECT_EQ(QV::HTTP::url_escape("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(Equal_constant_time, compares_whole_texts)
{
    EXPECT_TRUE(QV::HTTP::equal_constant_time("secret", "secret"));
    EXPECT_TRUE(QV::HTTP::equal_constant_time("", ""));
    // One wrong text for each way to differ: empty, too short, too long, first letter, last
    // letter.
    for (const char* wrong : {"", "secre", "secret!", "Secret", "secreu"})
        EXPECT_FALSE(QV::HTTP::equal_constant_time(wrong, "secret")) << wrong;
    // The eight characters include a NUL after "secret". The comparison must cover the full
    // length, since stopping at the NUL would call the two equal.
    EXPECT_FALSE(QV::HTTP::equal_constant_time(std::string("secret\0x", 8), "secret"));
}

TEST(Page_helpers, numbers_forms_and_refused_actions)
{
    // The default 7 comes back for a missing argument, for text that is not a number, for a value
    // too large for 64 bits and for a negative one, which must not wrap round to a huge unsigned
    // number.
    Memory_connection c("/p.html?n=42&bad=x1&big=99999999999999999999999&neg=-3");
    EXPECT_EQ(QV::HTTP::get_number_argument(&c, "n", 7), 42u);
    EXPECT_EQ(QV::HTTP::get_number_argument(&c, "missing", 7), 7u);
    EXPECT_EQ(QV::HTTP::get_number_argument(&c, "bad", 7), 7u);
    EXPECT_EQ(QV::HTTP::get_number_argument(&c, "big", 7), 7u);
    EXPECT_EQ(QV::HTTP::get_number_argument(&c, "neg", 7), 7u);
    // The number lookups wrote nothing, so the text checked next is the form alone. The token
    // field comes before the caller's fields, and the URL and label are escaped.
    QV::HTTP::print_action_button(&c, "/sched/x.html?a=\"b\"", "Go <now>", {{"host_id", "3"}});
    EXPECT_EQ(c.text(),
              "<form method=\"post\" action=\"/sched/x.html?a=&quot;b&quot;\" "
              "style=\"display:inline\"><input type=\"hidden\" name=\"action_token\" "
              "value=\"memory-token\"><input type=\"hidden\" name=\"host_id\" value=\"3\">"
              "<input type=\"submit\" value=\"Go &lt;now&gt;\"></form>");
    // This connection is a GET without a token, so the action is refused and the code becomes 403.
    EXPECT_FALSE(QV::HTTP::check_action(&c));
    EXPECT_EQ(c.code(), 403);
    Memory_connection wrong("/p.html", "POST");
    wrong.add_form("action_token=guess");
    EXPECT_FALSE(QV::HTTP::check_action(&wrong));
    // Even the right token does not help a GET, so following a link cannot carry out an action.
    Memory_connection get("/p.html?action_token=memory-token");
    EXPECT_FALSE(QV::HTTP::check_action(&get));
    Memory_connection posted = Memory_connection::action("/p.html");
    EXPECT_TRUE(QV::HTTP::check_action(&posted));
    // An allowed action leaves the connection's initial code in place for the page to set.
    EXPECT_EQ(posted.code(), 200);
}

} // namespace
