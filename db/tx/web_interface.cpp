/*
 * Serves the database's state over HTTP: the constructor installs one handler per page, and each
 * handler reads its position or subject from the request's arguments, asks the managers behind
 * Database_impl for figures and writes the answer to the connection. HTML pages run from
 * print_header through tables to print_footer; the XML page writes its own frame. Handlers keep
 * nothing in the object between requests, so paging lives in the links alone. Several handlers
 * copy rows inside a visit callback and write them after it; the version and journal pages write
 * from within the callback.
 */
#include "db/tx/web_interface.h"

#include "db/core/assembly_manager.h"
#include "db/core/element.h"
#include "db/core/job_base.h"
#include "db/core/record_hold.h"
#include "db/tx/database_impl.h"
#include "sched/http/handlers.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace DBTX {

namespace {

using HTTP::html_escape;
using HTTP::url_escape;

// Answers fixed text that needs no escaping, so the result can go straight into a table cell.
const char* yes_no(bool value) { return value ? "yes" : "no"; }

// Null both when the connection has no request and when get_request's object answers null for the
// name, so callers test the result before they build a string from it.
const char* argument(HTTP::Connection* connection, const char* name)
{
    HTTP::Request* request = connection->get_request();
    return request ? request->get_argument(name) : nullptr;
}

// Reads a 32-bit id or tag. The argument is taken in as a wider type first, so that a value too
// large is noticed instead of being cut down: 4294967296 yields fallback, where a plain cast would
// have given 0.
uint32_t number(HTTP::Connection* connection, const char* name, uint32_t fallback)
{
    const unsigned long long n = HTTP::get_number_argument(connection, name, fallback);
    return n > 0xFFFFFFFFull ? fallback : static_cast<uint32_t>(n);
}

// Has to run before the first printf of a page, since HTTP headers precede the body. Without a
// response object the type is left unset and the page is still written.
void set_type(HTTP::Connection* connection, const char* type)
{
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", type);
}

// Previous and Next of a paged list: a link when there is such a page, else plain text.
void print_previous(HTTP::Connection* c, bool linked, const std::string& url)
{
    // The url comes in raw, with a plain & between arguments, and is escaped here for the
    // attribute. A caller that escaped it already would turn &amp; into &amp;amp;.
    if (linked)
        c->printf("<a href=\"%s\">Previous</a> ", html_escape(url).c_str());
    else
        c->printf("Previous ");
}

// Ends the navigation line with a paragraph break, which print_previous does not, so the handlers
// call print_previous first and this directly after it.
void print_next(HTTP::Connection* c, bool linked, const std::string& url)
{
    if (linked)
        c->printf("<a href=\"%s\">Next</a><p>\r\n", html_escape(url).c_str());
    else
        c->printf("Next<p>\r\n");
}

// Opens the table and writes its heading row, leaving the table open: the caller adds the rows and
// the closing tag. The headings go out unescaped, so they must be fixed text.
void print_table(HTTP::Connection* c, const std::vector<const char*>& columns)
{
    c->printf("<table border=1 cellspacing=0 cellpadding=2>\r\n<tr>");
    for (const char* column : columns)
        c->printf("<th>%s</th>", column);
    c->printf("</tr>\r\n");
}

// Stands in for the rows of an empty list. The number of columns must match the headings given to
// print_table, as nothing links the two.
void print_empty_row(HTTP::Connection* c, size_t columns)
{
    c->printf("<tr>");
    for (size_t i = 0; i < columns; ++i)
        c->printf("<td>-</td>");
    c->printf("</tr>\r\n");
}

// A list that is not paged stops after LIST_ROWS rows, then shows one row "...".
bool capped(HTTP::Connection* c, size_t shown, size_t columns)
{
    // The argument shown is the index of the row about to be written. Callers test the list's size
    // before calling, so a list of exactly LIST_ROWS entries ends without the "..." row, and one
    // entry more brings it up. True ends the caller's loop, which keeps the row from being written
    // twice.
    if (shown < Web_interface::LIST_ROWS)
        return false;
    c->printf("<tr>");
    for (size_t i = 0; i < columns; ++i)
        c->printf("<td>...</td>");
    c->printf("</tr>\r\n");
    return true;
}

// Writes one row of a two-column table the caller has opened. The value is taken as unsigned long
// long so that counters of different widths share the one format %llu.
void print_field(HTTP::Connection* c, const char* field, unsigned long long value)
{
    c->printf("<tr><td>%s</td><td>%llu</td></tr>\r\n", field, value);
}

// Joins the job's class name and the element's class name with a space. The space is added even
// when one or both are absent, so the result is never empty: a version with an element and no job
// gives a leading space and the element's class.
std::string class_of(const DB::Info& info)
{
    std::string out;
    if (const DB::Job_base* job = info.get_job()) {
        // The id is turned into a name only when none of its four bytes is zero. 0x41424344
        // passes, while 0x00424344 fails on its top byte and adds nothing to the text.
        const unsigned int id = job->get_class_id();
        const bool printable = (id >> 24 & 0xFF) && (id >> 16 & 0xFF) && (id >> 8 & 0xFF) &&
                               (id & 0xFF);
        if (printable)
            out += DB::Element_base::class_id_name(id);
    }
    out += ' ';
    if (const DB::Element_base* element = info.get_element())
        out += element->get_class_name();
    return out;
}

// The result holds markup for the open state, so it must be written as it is and not through
// html_escape. The return after the switch covers a value outside the three named states.
const char* state_text(Transaction_impl::State state)
{
    switch (state) {
    case Transaction_impl::OPEN: return "<font color=\"green\">Open</font>";
    case Transaction_impl::COMMITTED: return "Committed";
    case Transaction_impl::ABORTED: return "Aborted";
    }
    return "Unknown";
}

// A reader keeps a version from the collector by a pin or, writing nothing in the record, by
// a hold of its own thread: the page counts both.
unsigned int readers_of(const DB::Info* info)
{
    return info->get_pin_count() + DB::Record_hold::count(info);
}

} // namespace

// A null path becomes an empty string here, because building a std::string from a null pointer is
// undefined.
Web_interface::Web_interface(Database_impl* database, const char* path, HTTP::Server* server)
    : m_database(database), m_server(server), m_path(path ? path : "")
{
    // Leaves before a page is installed when the interface is not enabled; the members are set by
    // then, the initializer list having run.
    if (!is_enabled())
        return;
    typedef bool (Web_interface::*Page)(HTTP::Connection*);
    // The table is local, but its names are string literals, which last as long as the program,
    // and the member pointers are passed by value. A new page needs a handler of this signature
    // and one line here, and its name must match the one given to url() wherever another page
    // links to it.
    const std::pair<const char*, Page> pages[] = {
        {"statistics.html", &Web_interface::statistics_page_handler},
        {"scopes.html", &Web_interface::scopes_page_handler},
        {"tags.html", &Web_interface::tags_page_handler},
        {"tag_versions.html", &Web_interface::tag_versions_page_handler},
        {"transactions.html", &Web_interface::transactions_page_handler},
        {"transaction_details.html", &Web_interface::transaction_details_page_handler},
        {"names.html", &Web_interface::names_page_handler},
        {"name_versions.html", &Web_interface::name_versions_page_handler},
        {"garbage_collection_queue.html", &Web_interface::garbage_collection_queue},
        {"requests.html", &Web_interface::requests_page_handler},
        {"redundancy.html", &Web_interface::redundancy_page_handler},
        {"assembly_statistics.html", &Web_interface::assembly_statistics_handler},
        {"journal.html", &Web_interface::journal_page_handler},
        {"locks.html", &Web_interface::locks_page_handler},
        {"statistics.xml", &Web_interface::xml_statistics_page_handler},
        {"tag_referencing.html", &Web_interface::tag_referencing_page_handler},
    };
    // Each callback gets this object's address together with the handler, so the object has to
    // stay at that address for as long as the server may call it.
    for (const auto& page : pages)
        HTTP::install_callback(server, m_path, page.first, this, page.second);
}

// The title goes unescaped into both the TITLE and the H1, so callers pass fixed text or, for the
// journal, text formatted from a number. The refresh tag makes a browser load the page again after
// 5 seconds, which means a handler's work is repeated for as long as the page stays open.
void Web_interface::print_header(const char* title, HTTP::Connection* c)
{
    set_type(c, "text/html");
    c->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
              "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5\">\r\n<TITLE>%s</TITLE>\r\n"
              "</HEAD><BODY>\r\n<H1>%s</H1>\r\n",
              title, title);
}

void Web_interface::print_footer(HTTP::Connection* c) { c->printf("</BODY></HTML>\r\n"); }

bool Web_interface::statistics_page_handler(HTTP::Connection* c)
{
    // The counters are taken in one call and printed from that copy, instead of asking the
    // database again for each row.
    const DB::Database_statistics s = m_database->get_statistics();
    print_header("Statistics", c);
    print_table(c, {"Field", "Value"});
    print_field(c, "nr_of_stored_tags", s.nr_of_stored_tags);
    print_field(c, "nr_of_received_updates", s.nr_of_received_updates);
    print_field(c, "nr_of_received_objects", s.nr_of_received_objects);
    print_field(c, "nr_of_received_transactions", s.nr_of_received_transactions);
    print_field(c, "nr_of_created_transactions", s.nr_of_created_transactions);
    print_field(c, "nr_of_known_hosts", s.nr_of_known_hosts);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::scopes_page_handler(HTTP::Connection* c)
{
    const uint32_t id = number(c, "id", 0);
    print_header("Scopes", c);
    print_table(c, {"Id", "Parent", "Privacy", "Journal", "Pin count", "Info count"});
    std::vector<Scope_manager::Scope_row> rows;
    Scope_manager* scopes = m_database->get_scope_manager();
    // The row is added before the test, so the visit stops right after the row that fills the page
    // and not one later.
    auto collect = [&rows](const Scope_manager::Scope_row& row) {
        rows.push_back(row);
        return rows.size() < PAGE_ROWS;
    };
    scopes->visit_scopes(id, collect);
    // Nothing at or after the requested id: show the list from its start. This also makes Next run
    // round, since the link on the last page points one past its last scope and lands here.
    if (rows.empty())
        scopes->visit_scopes(0, collect);
    for (const auto& r : rows)
        c->printf("<tr><td>%u</td><td>%u</td><td>%u</td><td><a href=\"%s?scope_id=%u\">Journal"
                  "</a></td><td>%d</td><td>%zu</td></tr>\r\n",
                  r.id, r.parent, static_cast<unsigned int>(r.privacy),
                  html_escape(url("journal.html")).c_str(), r.id, r.pins, r.infos);
    if (rows.empty())
        print_empty_row(c, 6);
    c->printf("</table>\r\n");
    const std::string self = url("scopes.html");
    // The subtraction is unsigned, so an id below PAGE_ROWS goes to 0 instead of wrapping to a
    // huge number. With a page of 20, id 45 leads back to 25 and id 7 to 0.
    print_previous(c, id != 0, self + "?id=" + std::to_string(id < PAGE_ROWS ? 0 : id - PAGE_ROWS));
    // Next is linked whenever a row was shown, not only when more scopes follow. The test for
    // empty rows inside the url is needed because the argument is built before print_next looks at
    // its flag, and back() on an empty vector is undefined.
    print_next(c, !rows.empty(), self + "?id=" + std::to_string(rows.empty() ? 0 : rows.back().id + 1));
    print_footer(c);
    return true;
}

bool Web_interface::tags_page_handler(HTTP::Connection* c)
{
    const uint32_t tag = number(c, "tag", 1);
    Info_container* container = m_database->get_info_container();
    print_header("Tags", c);
    const size_t pending = container->get_nr_of_pending_tags();
    // Holds plain values copied out of an Info_list, so that the table can be written after the
    // visit without touching the list again.
    struct Row {
        uint32_t tag;
        bool complete;
        size_t versions;
        uint64_t references;
    };
    std::vector<Row> rows;
    auto collect = [&rows](const Info_list& list) {
        rows.push_back({list.get_tag().get_uint(), list.m_complete, list.count(),
                        list.m_reference_count});
        return rows.size() < PAGE_ROWS;
    };
    // Starts at the requested tag and, when that yields nothing, again from tag 1, the lowest this
    // page asks for. The second visit can reuse collect because rows is still empty then.
    container->visit_lists(DB::Tag(tag), collect);
    if (rows.empty())
        container->visit_lists(DB::Tag(1), collect);
    c->printf("<table>\r\n<tr><td>Number of tags</td><td>%zu</td></tr>\r\n"
              "<tr><td>Number of cached elements</td><td>%u</td></tr>\r\n"
              "<tr><td>Cleanup queue length</td><td><a href=\"%s\">%zu</a></td></tr>\r\n"
              "</table><p>\r\n",
              container->get_nr_of_tags(), container->get_nr_of_cached_elements(),
              html_escape(url("garbage_collection_queue.html")).c_str(), pending);
    print_table(c, {"Tag", "Complete", "Nr of Versions", "Nr of References", "Versions"});
    // Each link carries the start of this page as first_tag, so that the versions page can lead
    // back to the same place in the list.
    for (const Row& r : rows)
        c->printf("<tr><td>%u</td><td>%s</td><td>%zu</td><td>%llu</td>"
                  "<td><a href=\"%s?tag=%u&amp;first_tag=%u\">Versions</a></td></tr>\r\n",
                  r.tag, yes_no(r.complete), r.versions,
                  static_cast<unsigned long long>(r.references),
                  html_escape(url("tag_versions.html")).c_str(), r.tag, tag);
    if (rows.empty())
        print_empty_row(c, 5);
    c->printf("</table>\r\n");
    const std::string self = url("tags.html");
    // The limit 21 is PAGE_ROWS + 1 written out, and the two have to change together, or the
    // unsigned subtraction could go below tag 1. For a page of 20, tag 45 leads back to 25, and
    // tags 2 to 21 lead back to 1.
    print_previous(c, tag != 1, self + "?tag=" + std::to_string(tag < 21 ? 1 : tag - PAGE_ROWS));
    print_next(c, !rows.empty(),
               self + "?tag=" + std::to_string(rows.empty() ? 1 : rows.back().tag + 1));
    c->printf("<form action=\"%s\">Goto Tag <input name=\"tag\" size=10></form>\r\n",
              html_escape(self).c_str());
    print_footer(c);
    return true;
}

bool Web_interface::tag_versions_page_handler(HTTP::Connection* c)
{
    const uint32_t tag = number(c, "tag", 1);
    const uint32_t first_tag = number(c, "first_tag", 1);
    const uint32_t own = m_database->get_net()->get_own_host_id();
    // Escaped once here because it is put into many links below. Those links therefore write their
    // own separator as &amp; and must not be escaped again as a whole.
    const std::string versions = html_escape(url("tag_versions.html"));
    print_header("Tag Versions", c);
    c->printf("<a href=\"%s?tag=%u\">Back to Tag List</a><p>\r\n",
              html_escape(url("tags.html")).c_str(), first_tag);
    // These two carry results out of the callback: the list pointer is used only inside it, while
    // the section on referencing tags is written after the visit has returned.
    uint64_t references = 0;
    bool known = false;
    m_database->get_info_container()->visit_list(DB::Tag(tag), [&](const Info_list* list) {
        // The visit calls back with null for a tag it does not have. known then stays false, which
        // also leaves out the referencing section further down.
        if (!list) {
            c->printf("<table><tr><td>Do not have tag %u\n</table>\r\n", tag);
            return;
        }
        known = true;
        references = list->m_reference_count;
        c->printf("<table>\r\n<tr><td>Tag</td><td>%u</td></tr>\r\n"
                  "<tr><td>Complete</td><td>%s</td></tr>\r\n"
                  "<tr><td>Number of Versions</td><td>%zu</td></tr>\r\n</table><p>\r\n",
                  tag, yes_no(list->m_complete), list->count());
        c->printf("<H2>Tag Versions</H2>\r\n");
        print_table(c, {"Scope", "Transaction", "Version", "Class", "Name", "Privacy", "Deleted",
                        "Is Job", "Cached", "Swapped", "Owned", "Owners", "Pin Count",
                        "Referenced Tags"});
        for (const DB::Info* info : list->versions()) {
            const char* name = info->get_name();
            // The cell shows "element job", "element" or "job" by what is present; the
            // non-breaking space in place of a missing job keeps the cell from being empty.
            std::string cached = info->get_element() ? "element " : "";
            cached += info->get_job() ? "job" : "&nbsp;";
            // An owner slot holding 0 counts as free and is skipped; the slots are scanned to the
            // end, so a free slot between two owners does no harm.
            std::string owners;
            for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
                if (info->get_owners()[i])
                    owners += std::to_string(info->get_owners()[i]) + " ";
            std::string referenced;
            unsigned int shown = 0;
            for (const DB::Tag& t : info->get_references()) {
                // Lists at most ten referenced tags: with eleven, the loop writes ten links, then
                // "..." and leaves. This bounds the width of a row, whatever number of references
                // the version has.
                if (shown == 10) {
                    referenced += "...";
                    break;
                }
                referenced += "<a href=\"" + versions + "?tag=" + std::to_string(t.get_uint()) +
                              "&amp;first_tag=1\">" + std::to_string(t.get_uint()) + "</a> ";
                ++shown;
            }
            c->printf("<tr><td>%u</td><td>%u</td><td>%u</td><td>%s</td><td>%s</td><td>%u</td>"
                      "<td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
                      "<td>%u</td><td>%s</td></tr>\r\n",
                      info->m_scope_id, info->m_transaction_id.get_uint(), info->m_version,
                      html_escape(class_of(*info)).c_str(),
                      name && *name ? html_escape(name).c_str() : "-",
                      static_cast<unsigned int>(info->get_privacy_level()), yes_no(info->m_removal),
                      yes_no(info->is_job()), cached.c_str(),
                      yes_no(info->m_locator != -1), yes_no(info->is_owner(own)),
                      owners.empty() ? "&nbsp;" : owners.c_str(), readers_of(info),
                      referenced.empty() ? "-" : referenced.c_str());
        }
        c->printf("</table>\r\n");
    });
    // Written after the visit to the list has ended. The number of references is the link to the
    // page that searches for them, and with a count of 0 a dash replaces the link, so the costly
    // search is not offered when it would have nothing to find.
    if (known) {
        c->printf("<H2>Tags referencing Tag %u</H2>\r\n"
                  "Warning: the following link searches the whole database while it holds the "
                  "database's lock.<p>\r\n",
                  tag);
        if (references == 0)
            c->printf("-\r\n");
        else
            c->printf("<a href=\"%s?tag=%u&amp;first_tag=1\">%llu</a>\r\n",
                      html_escape(url("tag_referencing.html")).c_str(), tag,
                      static_cast<unsigned long long>(references));
    }
    print_footer(c);
    return true;
}

bool Web_interface::transactions_page_handler(HTTP::Connection* c)
{
    const uint32_t id = number(c, "id", 0);
    Transaction_manager* transactions = m_database->get_transaction_manager();
    print_header("Transactions", c);
    c->printf("<table>\r\n<tr><td>Number of transactions</td><td>%zu</td></tr>\r\n"
              "<tr><td>Lowest open transaction id</td><td>%u</td></tr>\r\n"
              "<tr><td>Transactions per second</td><td>%.2f</td></tr>\r\n</table><p>\r\n",
              transactions->get_nr_of_transactions(),
              transactions->get_lowest_open_transaction_id().get_uint(),
              transactions->get_nr_of_transactions_per_second());
    struct Row {
        uint32_t id, creator, parent, visibility;
        Transaction_impl::State state;
        bool creation_seen, up_to_date;
    };
    // Filled by a single pass: rows takes transactions from the requested id on, and all takes the
    // others, each up to PAGE_ROWS. all matters only when rows ends up empty; it then holds the
    // first transactions visited and becomes the page.
    std::vector<Row> all;
    std::vector<Row> rows;
    transactions->for_each_transaction([&](Transaction_impl* t) {
        const uint32_t tid = t->get_id().get_uint();
        const Transaction_impl::Update_state updates = t->get_update_state();
        // Copies the values while the transaction is being visited, so no Transaction_impl pointer
        // is kept for the printing. A transaction without a scope shows parent 0.
        const Row row{tid,
                      t->get_creator_id(),
                      t->get_scope_impl() ? t->get_scope_impl()->get_id() : 0,
                      t->get_visibility_id().get_uint(),
                      t->get_state(),
                      updates.creation_seen,
                      updates.up_to_date};
        if (tid >= id && rows.size() < PAGE_ROWS)
            rows.push_back(row);
        else if (all.size() < PAGE_ROWS)
            all.push_back(row);
    });
    if (rows.empty())
        rows = all;
    print_table(c, {"Id", "Creator", "Parent", "State", "Visibility Id", "Creation Seen",
                    "Up-to-date"});
    // A visibility id of 0xFFFFFFFF is shown as 0 instead of 4294967295. The link to the details
    // page is relative, so the browser resolves it against this page's own address.
    for (const Row& r : rows)
        c->printf("<tr><td><a href=\"transaction_details.html?id=%u\">%u</a></td><td>%u</td>"
                  "<td>%u</td><td>%s</td><td>%u</td><td>%d</td><td>%d</td></tr>\r\n",
                  r.id, r.id, r.creator, r.parent, state_text(r.state),
                  r.visibility == 0xFFFFFFFFu ? 0 : r.visibility, r.creation_seen ? 1 : 0, r.up_to_date ? 1 : 0);
    if (rows.empty())
        print_empty_row(c, 7);
    c->printf("</table>\r\n");
    const std::string self = url("transactions.html");
    // An id up to PAGE_ROWS leads back to 0, which keeps the unsigned subtraction from wrapping:
    // for a page of 20, id 20 gives 0 and id 21 gives 1.
    print_previous(c, id != 0, self + "?id=" + std::to_string(id <= PAGE_ROWS ? 0 : id - PAGE_ROWS));
    print_next(c, !rows.empty(), self + "?id=" + std::to_string(rows.empty() ? 0 : rows.back().id + 1));
    print_footer(c);
    return true;
}

bool Web_interface::transaction_details_page_handler(HTTP::Connection* c)
{
    const uint32_t id = number(c, "id", 0);
    print_header("Transaction Details", c);
    // Looked up, never created: a placeholder made for a mistyped id would hold back garbage
    // collection for good.
    const Transaction_pin t(
        m_database->get_transaction_manager()->lookup_transaction(MATH::Wrap_counter(id)));
    // The page is completed with its footer and the handler answers true, as an unknown id is an
    // ordinary outcome: a link from the transactions page may be followed after the transaction
    // has gone.
    if (!t) {
        c->printf("The requested transaction %u is unknown (probably already removed).\r\n", id);
        print_footer(c);
        return true;
    }
    c->printf("<table>\r\n");
    print_field(c, "Id", t->get_id().get_uint());
    c->printf("<tr><td>State</td><td>%s</td></tr>\r\n", state_text(t->get_state()));
    print_field(c, "Creator", t->get_creator_id());
    print_field(c, "Parent Scope", t->get_scope_impl() ? t->get_scope_impl()->get_id() : 0);
    // The flags and the lists below all come from this one object, so the sections of the page are
    // drawn from a single call.
    const Transaction_impl::Update_state updates = t->get_update_state();
    c->printf("<tr><td>Creation Seen</td><td>%s</td></tr>\r\n"
              "<tr><td>Up-to-date</td><td>%s</td></tr>\r\n"
              "<tr><td>Need to ack</td><td>%s</td></tr>\r\n"
              "<tr><td>Ack pending</td><td>%s</td></tr>\r\n"
              "<tr><td>Ack request sent</td><td>%s</td></tr>\r\n"
              "<tr><td>Ack request received</td><td>%s</td></tr>\r\n"
              "<tr><td>Ack sent</td><td>%s</td></tr>\r\n</table><p>\r\n",
              yes_no(updates.creation_seen), yes_no(updates.up_to_date), yes_no(updates.need_to_ack),
              yes_no(updates.ack_pending), yes_no(updates.ack_request_sent), yes_no(updates.ack_request_received),
              yes_no(updates.ack_sent));
    // Shared by the two update lists, which have the same layout. The count above the table is the
    // list's full size, so it still tells the truth when capped cuts the rows short.
    const auto print_updates = [c](const char* title, const std::vector<DB::Update>& list) {
        c->printf("<H2>%s</H2>\r\nCount: %zu<p>\r\n", title, list.size());
        print_table(c, {"Host Id", "Sequence Number"});
        for (size_t i = 0; i < list.size() && !capped(c, i, 2); ++i)
            c->printf("<tr><td>%u</td><td>%u</td></tr>\r\n", list[i].m_host, list[i].m_number);
        if (list.empty())
            print_empty_row(c, 2);
        c->printf("</table>\r\n");
    };
    print_updates("Received Updates", updates.received_updates);
    print_updates("Needed Updates", updates.needed_updates);
    c->printf("<H2>Outstanding Acknowledgments</H2>\r\n");
    print_table(c, {"Host Id"});
    const std::vector<uint32_t>& acknowledgments = updates.outstanding_acknowledgments;
    // The size test must stand before capped, which writes a row when it answers true. Swapping
    // them would add a "..." row to a list that has exactly LIST_ROWS entries.
    for (size_t i = 0; i < acknowledgments.size() && !capped(c, i, 1); ++i)
        c->printf("<tr><td>%u</td></tr>\r\n", acknowledgments[i]);
    if (acknowledgments.empty())
        print_empty_row(c, 1);
    c->printf("</table>\r\n<H2>Outstanding Confirmations</H2>\r\n");
    print_table(c, {"Host Id", "Tag"});
    const auto& confirmations = updates.outstanding_confirmations;
    for (size_t i = 0; i < confirmations.size() && !capped(c, i, 2); ++i)
        c->printf("<tr><td>%u</td><td>%u</td></tr>\r\n", confirmations[i].first, confirmations[i].second);
    if (confirmations.empty())
        print_empty_row(c, 2);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::names_page_handler(HTTP::Connection* c)
{
    const char* given = argument(c, "name");
    const char* filter_argument = argument(c, "filter");
    // A missing argument and an empty one both become an empty string, which means from the
    // beginning for the start and no restriction for the filter. given itself is kept, since the
    // links below distinguish the two cases.
    const std::string start = given ? given : "";
    const std::string filter = filter_argument ? filter_argument : "";
    Info_container* container = m_database->get_info_container();
    print_header("Names", c);
    c->printf("<table><tr><td>Number of names</td><td>%zu</td></tr></table><p>\r\n",
              container->get_nr_of_names());
    struct Row {
        std::string name;
        bool complete;
        size_t versions;
    };
    std::vector<Row> rows;
    // Set when a matching name turns up after the page is full, so Next is linked just when there
    // is something to show. With a page of 20, twenty matches leave it false and the twenty-first
    // sets it and ends the visit.
    bool more = false;
    auto matches = [&filter](const std::string& name) {
        return filter.empty() || name.find(filter) != std::string::npos;
    };
    // Names that do not match are passed over with true, so the visit goes on until the page is
    // full or the names run out. A rare filter text can thus walk far more names than it shows.
    container->visit_names(start, [&](const std::string& name, const Version_set& set) {
        if (!matches(name))
            return true;
        if (rows.size() == PAGE_ROWS) {
            more = true;
            return false;
        }
        // A name counts as complete once one of its versions has an element or a job.
        bool complete = false;
        for (const DB::Info* info : set)
            if (info->get_element() || info->get_job())
                complete = true;
        rows.push_back({name, complete, set.size()});
        return true;
    });
    // Where "Previous" goes: up to 20 matching names back from the start.
    std::vector<std::string> before;
    // Walks from the first name up to and including start, which is the last name of the page
    // before. Stopping at the first greater name relies on the names coming in ascending order.
    // Matching names are collected in full, so the cost grows with the distance from the
    // beginning.
    if (!start.empty())
        container->visit_names("", [&](const std::string& name, const Version_set&) {
            if (name > start)
                return false;
            if (matches(name))
                before.push_back(name);
            return true;
        });
    print_table(c, {"Name", "Complete", "Number of Versions", "Versions"});
    const std::string versions = url("name_versions.html");
    for (const Row& r : rows) {
        // Two layers of escaping: url_escape protects the name inside the query, where a & would
        // otherwise start a new argument, and html_escape protects the finished link inside the
        // attribute when it is printed.
        std::string link = versions + "?name=" + url_escape(r.name.c_str());
        if (given)
            link += "&first_name=" + url_escape(start.c_str());
        c->printf("<tr><td>%s</td><td>%s</td><td>%zu</td><td><a href=\"%s\">Versions</a></td>"
                  "</tr>\r\n",
                  html_escape(r.name).c_str(), yes_no(r.complete), r.versions,
                  html_escape(link).c_str());
    }
    if (rows.empty())
        print_empty_row(c, 4);
    c->printf("</table>\r\n");
    const std::string self = url("names.html");
    std::string previous = self;
    // The name the earlier page starts after: the 21st matching name back, none when fewer.
    if (before.size() > PAGE_ROWS)
        previous += "?name=" + url_escape(before[before.size() - PAGE_ROWS - 1].c_str()) +
                    "&filter=" + url_escape(filter.c_str());
    else if (!filter.empty())
        previous += "?filter=" + url_escape(filter.c_str());
    print_previous(c, !before.empty(), previous);
    // The last name shown becomes the start of the next page, which continues after it. The filter
    // travels along, or the next page would show unfiltered names.
    print_next(c, more,
               self + "?name=" + url_escape(rows.empty() ? "" : rows.back().name.c_str()) +
                   "&filter=" + url_escape(filter.c_str()));
    c->printf("<form action=\"%s\">Find Name <input name=\"filter\" value=\"%s\" size=20></form>"
              "\r\n",
              html_escape(self).c_str(), html_escape(filter).c_str());
    print_footer(c);
    return true;
}

bool Web_interface::name_versions_page_handler(HTTP::Connection* c)
{
    const char* name = argument(c, "name");
    const char* first_name = argument(c, "first_name");
    print_header("Name Versions", c);
    std::string back = url("names.html");
    // first_name is present when the names page was itself opened with a name; without it the link
    // leads to the beginning of the list.
    if (first_name)
        back += "?name=" + url_escape(first_name);
    c->printf("<a href=\"%s\">Back to Name List</a><p>\r\n", html_escape(back).c_str());
    // Tested before the visit, because name is used to look up the set and is escaped inside the
    // callback. The page still gets its footer.
    if (!name) {
        c->printf("No name argument was given.\n");
        print_footer(c);
        return true;
    }
    const std::string versions = html_escape(url("tag_versions.html"));
    // The table is written inside the callback, so neither the set nor its versions are used once
    // the visit has returned. A null set means the name is not known.
    m_database->get_info_container()->visit_name(name, [&](const Version_set* set) {
        if (!set) {
            c->printf("Do not have name %s\n", html_escape(name).c_str());
            return;
        }
        bool complete = false;
        for (const DB::Info* info : *set)
            if (info->get_element() || info->get_job())
                complete = true;
        c->printf("<table>\r\n<tr><td>Name</td><td>%s</td></tr>\r\n"
                  "<tr><td>Complete</td><td>%s</td></tr>\r\n"
                  "<tr><td>Number of Versions</td><td>%zu</td></tr>\r\n</table><p>\r\n",
                  html_escape(name).c_str(), yes_no(complete), set->size());
        print_table(c, {"Scope", "Transaction", "Tag", "Deletion"});
        for (const DB::Info* info : *set)
            c->printf("<tr><td>%u</td><td>%u</td><td><a href=\"%s?tag=%u\">%u</a></td>"
                      "<td>%s</td></tr>\r\n",
                      info->m_scope_id, info->m_transaction_id.get_uint(), versions.c_str(),
                      info->get_tag().get_uint(), info->get_tag().get_uint(),
                      yes_no(info->m_removal));
        c->printf("</table>\r\n");
    });
    print_footer(c);
    return true;
}

bool Web_interface::garbage_collection_queue(HTTP::Connection* c)
{
    // A copy of the queue, so that writing the rows does not depend on what is queued or collected
    // meanwhile.
    const std::vector<DB::Tag> pending = m_database->get_info_container()->get_pending_tags();
    print_header("Garbage Collection Queue", c);
    print_table(c, {"Tag"});
    for (size_t i = 0; i < pending.size() && !capped(c, i, 1); ++i)
        c->printf("<tr><td>%u</td></tr>\r\n", pending[i].get_uint());
    if (pending.empty())
        print_empty_row(c, 1);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::requests_page_handler(HTTP::Connection* c)
{
    // Type and description of every request, in the page's order of kinds.
    std::vector<std::pair<const char*, std::string>> jobs, elements;
    m_database->get_info_container()->visit_element_waits([&](const DB::Info& info) {
        // Large enough for the longest text: four numbers of ten digits and the words around them
        // come to 76 characters. snprintf would cut a longer text instead of writing past the end.
        char text[160];
        if (info.is_job()) {
            std::snprintf(text, sizeof text, "scope=%u, transaction=%u, tag=%u", info.m_scope_id,
                          info.m_transaction_id.get_uint(), info.get_tag().get_uint());
            jobs.emplace_back("Job", text);
        } else {
            std::snprintf(text, sizeof text, "scope=%u, transaction=%u, tag=%u, version=%u", info.m_scope_id,
                          info.m_transaction_id.get_uint(), info.get_tag().get_uint(), info.m_version);
            elements.emplace_back("Element", text);
        }
    });
    std::vector<std::pair<const char*, std::string>> rows = jobs;
    rows.insert(rows.end(), elements.begin(), elements.end());
    // These are added behind the waits and differ in type by whether the request was received or
    // not. The longest description, with five ten-digit numbers and the word element, has 107
    // characters and fits the buffer.
    for (const Database_impl::Send_element_request& request : m_database->get_send_element_requests()) {
        char text[200];
        std::snprintf(text, sizeof text, "scope=%u, transaction=%u, version=%u, tag=%u, type=%s, host=%u",
                      request.scope_id, request.transaction_id, request.version, request.tag,
                      request.job ? "job" : "element", request.host);
        rows.emplace_back(request.received ? "Rcvd. Send Element" : "Send Element", text);
    }
    print_header("Requests", c);
    c->printf("<table><tr><td>Number of requests</td><td>%zu</td></tr></table><p>\r\n", rows.size());
    print_table(c, {"Type", "Description"});
    // The description is written without html_escape because it was put together above from
    // numbers and fixed words alone. Adding a name or other free text to it would require escaping
    // here.
    for (size_t i = 0; i < rows.size() && !capped(c, i, 2); ++i)
        c->printf("<tr><td>%s</td><td>%s</td></tr>\r\n", rows[i].first, rows[i].second.c_str());
    if (rows.empty())
        print_empty_row(c, 2);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::redundancy_page_handler(HTTP::Connection* c)
{
    print_header("Redundancy", c);
    c->printf("<table>\r\n");
    Redundancy_manager* redundancy = m_database->get_redundancy_manager();
    // Both lists are copied before the first figure is printed, so the number of transfer requests
    // in the upper table agrees with the rows further down.
    const std::vector<uint32_t> failed = redundancy->get_failed_hosts();
    const std::vector<Transfer_request> transfers = redundancy->get_transfer_requests();
    print_field(c, "Redundancy Level", redundancy->get_redundancy_level());
    print_field(c, "Number of tags per step", redundancy->get_tags_per_step());
    print_field(c, "Current tag", redundancy->get_current_tag().get_uint());
    print_field(c, "Number of transfer requests", transfers.size());
    c->printf("</table><p>\r\n<H2>Failed Hosts</H2>\r\n");
    print_table(c, {"Id"});
    // Failed hosts are listed in full, unlike the transfer requests below, which stop at
    // LIST_ROWS.
    for (uint32_t host : failed)
        c->printf("<tr><td>%u</td></tr>\r\n", host);
    if (failed.empty())
        print_empty_row(c, 1);
    c->printf("</table>\r\n<H2>Transfer Requests</H2>\r\n");
    print_table(c, {"Id", "Scope", "Transaction", "Tag", "Old Host", "New Host"});
    for (size_t i = 0; i < transfers.size() && !capped(c, i, 6); ++i)
        c->printf("<tr><td>%u</td><td>%u</td><td>%u</td><td>%u</td><td>%u</td><td>%u</td></tr>\r\n",
                  transfers[i].request_id, transfers[i].scope_id, transfers[i].transaction_id.get_uint(),
                  transfers[i].tag.get_uint(), transfers[i].old_host, transfers[i].new_host);
    if (transfers.empty())
        print_empty_row(c, 6);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::assembly_statistics_handler(HTTP::Connection* c)
{
    DB::Assembly_manager_interface* manager = m_database->get_assembly_manager();
    // Answers false before anything is written, so no half-made page goes out when the database
    // has no assembly manager. The other handlers here return true.
    if (!manager)
        return false;
    const DB::Flush_statistics s = manager->get_statistics();
    print_header("Assembly Manager Statistics", c);
    c->printf("<table>\r\n");
    print_field(c, "nr_of_flushed_elements", s.number_of_flushed_elements);
    print_field(c, "flushed_size", s.flushed_size);
    print_field(c, "nr_of_loaded_elements", s.number_of_loaded_elements);
    print_field(c, "loaded_size", s.loaded_size);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::journal_page_handler(HTTP::Connection* c)
{
    const uint32_t id = number(c, "scope_id", 0);
    char title[64];
    std::snprintf(title, sizeof title, "Journal of Scope %u\n", id);
    print_header(title, c);
    const Scope_pin scope = m_database->get_scope_manager()->lookup_scope_pinned(id);
    // Checked before the visit, since a scope can be gone by the time its link from the scopes
    // page is followed.
    if (!scope) {
        c->printf("The requested scope %u is unknown (most probably already removed).\r\n", id);
        print_footer(c);
        return true;
    }
    const std::string versions = html_escape(url("tag_versions.html"));
    // The position in this array is the bit number in the journal flags, so the order must not
    // change on its own: the heading row below lists the same names in the same order after
    // "unknown".
    static const char* const bits[] = {"field",  "nonshader", "shaderattr", "transf",
                                       "shadow", "geometry",  "topo",       "shader"};
    // The first callback writes the summary and opens the table, the second adds one row for each
    // entry. It must be called first and once, as the closing tag after the visit belongs to the
    // table it opens.
    scope->visit_journal(
        [c](MATH::Wrap_counter start, size_t size) {
            c->printf("Last pruned: %u<br>\r\nNumber of entries: %lu<p>\r\n"
                      "The journal flags of each change are listed in columns.<p>\r\n",
                      start.get_uint(), static_cast<unsigned long>(size));
            print_table(c, {"Transaction", "Tag", "unknown", "field", "nonshader", "shaderattr",
                            "transf", "shadow", "geometry", "topo", "shader", "Tag Versions"});
        },
        [c, &versions](const Scope_impl::Journal_entry& e) {
            // Flags of 5 have bits 0 and 2 set and put y under field and shaderattr. The value
            // 0xFFFFFFFF puts y under unknown and, having each bit set, under the eight named
            // columns as well.
            const uint32_t flags = e.m_journal.m_type;
            c->printf("<tr><td>%u</td><td>%u</td><td>%s</td>", e.m_transaction_id.get_uint(),
                      e.m_tag, flags == 0xFFFFFFFFu ? "y" : "n");
            for (unsigned int bit = 0; bit < sizeof bits / sizeof bits[0]; ++bit)
                c->printf("<td>%s</td>", flags >> bit & 1 ? "y" : "n");
            c->printf("<td><a href=\"%s?tag=%u&amp;first_tag=%u\">Tag Versions</a></td></tr>\r\n",
                      versions.c_str(), e.m_tag, e.m_tag);
        });
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::locks_page_handler(HTTP::Connection* c)
{
    // Tags and request counts are collected during the visit and written after it, so the callback
    // does no output.
    std::vector<std::pair<uint32_t, size_t>> locks;
    m_database->get_lock_manager()->visit_locks(
        [&locks](DB::Tag tag, size_t requests) { locks.emplace_back(tag.get_uint(), requests); });
    print_header("Existing Locks\n", c);
    c->printf("Number of entries: %u<p>\r\n", static_cast<unsigned int>(locks.size()));
    print_table(c, {"Owner", "Tag", "Number of requests"});
    // The Owner column shows this host's id in each row; the visit supplies a tag and a number of
    // requests, but no owner.
    const uint32_t own = m_database->get_net()->get_own_host_id();
    for (size_t i = 0; i < locks.size() && !capped(c, i, 3); ++i)
        c->printf("<tr><td>%u</td><td>%u</td><td>%zu</td></tr>\r\n", own, locks[i].first,
                  locks[i].second);
    if (locks.empty())
        print_empty_row(c, 3);
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Web_interface::xml_statistics_page_handler(HTTP::Connection* c)
{
    Info_container* container = m_database->get_info_container();
    Transaction_manager* transactions = m_database->get_transaction_manager();
    // Without an assembly manager the object keeps its default-constructed values and the flush
    // section is still written, so a reader of the XML finds the same elements either way. The
    // HTML page for these figures answers false in that case.
    DB::Flush_statistics flush;
    if (DB::Assembly_manager_interface* manager = m_database->get_assembly_manager())
        flush = manager->get_statistics();
    set_type(c, "text/xml");
    // Writes one empty element with the figure as its attribute. The name becomes a tag name
    // unescaped, so it has to be a valid XML name; those below are literals.
    auto value = [c](const char* name, unsigned long long v) {
        c->printf("<%s value=\"%llu\"/>\r\n", name, v);
    };
    // The XML declaration must be the very first output of the document, so nothing may be printed
    // before it; print_header is left out for that reason, and with it the refresh.
    c->printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<database>\r\n");
    c->printf("<transactions_statistics>\r\n");
    value("number_of_processed_transactions", m_database->get_statistics().nr_of_created_transactions);
    value("number_of_existing_transactions", transactions->get_nr_of_transactions());
    value("lowest_open_transaction_id", transactions->get_lowest_open_transaction_id().get_uint());
    c->printf("</transactions_statistics>\r\n<tag_statistics>\r\n");
    value("number_of_tags", container->get_nr_of_tags());
    value("number_of_cached_elements", container->get_nr_of_cached_elements());
    value("number_of_names", container->get_nr_of_names());
    value("garbage_collection_queue_length", container->get_nr_of_pending_tags());
    c->printf("</tag_statistics>\r\n<scopes_statistics>\r\n");
    value("number_of_scopes", m_database->get_scope_manager()->get_nr_of_scopes());
    c->printf("</scopes_statistics>\r\n<redundancy>\r\n");
    value("number_of_failed_hosts", m_database->get_redundancy_manager()->get_failed_hosts().size());
    c->printf("</redundancy>\r\n<flush_statistics>\r\n");
    value("number_of_flushed_elements", flush.number_of_flushed_elements);
    value("flushed_size", flush.flushed_size);
    value("number_of_loaded_elements", flush.number_of_loaded_elements);
    value("loaded_size", flush.loaded_size);
    c->printf("</flush_statistics>\r\n<lock_statistics>\r\n");
    value("held_locks", m_database->get_lock_manager()->get_nr_of_locked_tags());
    c->printf("</lock_statistics>\r\n<request_statistics>\r\n");
    // Counts the redundancy manager's transfer requests, which is a different figure from the one
    // on the requests page, where element waits and send requests are counted.
    value("number_of_requests", m_database->get_redundancy_manager()->get_transfer_requests().size());
    c->printf("</request_statistics>\r\n</database>\r\n");
    return true;
}

bool Web_interface::tag_referencing_page_handler(HTTP::Connection* c)
{
    const uint32_t tag = number(c, "tag", 1);
    Info_container* container = m_database->get_info_container();
    const std::string versions = html_escape(url("tag_versions.html"));
    print_header("Tags Referencing The Tag", c);
    c->printf("<a href=\"%s?tag=%u\">Back to Tag Versions</a><p>\r\n", versions.c_str(), tag);
    // Set by the first visit and tested before the second, so that an unknown tag does not set off
    // a walk through the versions of every tag.
    bool known = false;
    container->visit_list(DB::Tag(tag), [&](const Info_list* list) {
        if (!list) {
            c->printf("<table><tr><td>Do not have tag %u\n</table>\r\n", tag);
            return;
        }
        known = true;
        c->printf("<table>\r\n<tr><td>Tag</td><td>%u</td></tr>\r\n"
                  "<tr><td>Complete</td><td>%s</td></tr>\r\n"
                  "<tr><td>Number of Versions</td><td>%zu</td></tr>\r\n"
                  "<tr><td>Reference Count</td><td>%llu</td></tr>\r\n</table><p>\r\n",
                  tag, yes_no(list->m_complete), list->count(),
                  static_cast<unsigned long long>(list->m_reference_count));
    });
    if (known) {
        struct Row {
            uint32_t tag;
            std::string class_name, name;
        };
        std::vector<Row> rows;
        // Collected under the lock, written after it.
        container->visit_lists(DB::Tag(1), [&](const Info_list& list) {
            for (const DB::Info* info : list.versions()) {
                if (!info->get_references().count(DB::Tag(tag)))
                    continue;
                const DB::Element_base* element = info->get_element();
                const char* name = info->get_name();
                // The class and the name are copied into strings, as the version may be gone when
                // the rows are written. A missing element or name becomes a dash here, since a
                // std::string cannot be made from null.
                rows.push_back({list.get_tag().get_uint(),
                                element ? element->get_class_name() : "-",
                                name ? name : "-"});
            }
            return true;
        });
        print_table(c, {"Tag", "Class", "Name"});
        // The cap limits what is written, not what is collected: the walk above gathers every
        // match before the first row goes out.
        for (size_t i = 0; i < rows.size() && !capped(c, i, 3); ++i)
            c->printf("<tr><td><a href=\"%s?tag=%u\">%u</a></td><td>%s</td><td>%s</td></tr>\r\n",
                      versions.c_str(), rows[i].tag, rows[i].tag,
                      html_escape(rows[i].class_name).c_str(), html_escape(rows[i].name).c_str());
        c->printf("</table><p>\r\n");
    }
    print_footer(c);
    return true;
}

} // namespace DBTX
} // namespace QV
