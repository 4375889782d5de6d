// The entry pages of the administration server: the frame page, the menu, the log
// configuration, the memory dump and the built-in images.
#include "sched/data/data_module.h"

#include "base/mem/mem.h"
#include "db/core/database.h"
#include "sched/data/log_module.h"
#include "sched/http/handlers.h"
#include "sched/net/cluster.h"

#include <cstring>
#include <string>

namespace QV {
namespace DATA {

// The numbers are what the log module's category calls take, not positions in this table: 14 and
// 15 are skipped, so PREP at index 14 has number 16. Each name also becomes a form field,
// "category_" plus the name, and part of a script expression, so it must be unique, usable in an
// identifier and different from "LIMIT".
const Log_category log_categories[16] = {
    {"MAIN", 0},     {"NETWORK", 1}, {"MEMORY", 2},    {"DATABASE", 3}, {"DISK", 4},
    {"PLUGIN", 5},   {"CLIENT", 6},  {"RENDER", 7},    {"GEOMETRY", 8}, {"IMAGE", 9},
    {"IO", 10},      {"ERRTRACE", 11}, {"MISC", 12},   {"GPUTRACE", 13}, {"PREP", 16},
    {"COMPILER", 17},
};

// The position is the bit in a severity mask: "stat" at index 3 is value 8. Reordering the names
// would mislabel the columns of the log page, and a thirteenth would also need the mask 0xFFF and
// the loops to 12 widened.
const char* const severity_names[12] = {"fatal", "error",   "warning", "stat",
                                        "vstat", "progress", "percent", "runtime",
                                        "info",  "debug",   "vdebug",  "assert"};

namespace {

const char* const HTML_HEAD = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n";

void set_type(HTTP::Connection* connection, const char* type)
{
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", type);
}

// The images: 16 x 24 pixels, 24 bits, bottom row first, drawn in black on white.
const unsigned int WIDTH = 16, HEIGHT = 24, IMAGE_SIZE = 54 + WIDTH * HEIGHT * 3;

// One complete BMP file in memory: 54 header bytes and 16 x 24 x 3 = 1152 pixel bytes, 1206 in
// all. A row takes 48 bytes, already a multiple of four as the format demands; another width could
// need padding, which black() does not reckon with.
struct Image {
    unsigned char bytes[IMAGE_SIZE];
    // Writes the low byte first, the byte order of BMP headers, whatever the order of the
    // processor. 1206 (0x4B6) written by put32 becomes B6 04 00 00.
    void put16(unsigned int at, unsigned int v)
    {
        bytes[at] = static_cast<unsigned char>(v & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>(v >> 8 & 0xFF);
    }
    void put32(unsigned int at, unsigned int v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    // x from the left, y from the top.
    void black(unsigned int x, unsigned int y)
    {
        // Flips y, because the file stores the bottom row first: black(7, 0) lands at 54 + (23 *
        // 16 + 7) * 3 = 1179, in the last stored row. Nothing checks the range, so callers must
        // keep x below 16 and y below 24.
        const unsigned int at = 54 + ((HEIGHT - 1 - y) * WIDTH + x) * 3;
        bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
    }
    void vertical(unsigned int x, unsigned int from, unsigned int to)
    {
        // Both ends are drawn, so a full column runs from 0 to HEIGHT - 1; with from greater than
        // to nothing is drawn.
        for (unsigned int y = from; y <= to; ++y)
            black(x, y);
    }
    void horizontal(unsigned int y, unsigned int from, unsigned int to)
    {
        for (unsigned int x = from; x <= to; ++x)
            black(x, y);
    }
    // A box around the centre line with a minus, and a plus when closed.
    void box(bool closed)
    {
        // The frame spans columns 3 to 11 and rows 8 to 16, which puts its centre at (7, 12). The
        // signs stop one pixel short of the frame, and column 7 is also where the connecting lines
        // of the other images run.
        horizontal(8, 3, 11);
        horizontal(16, 3, 11);
        vertical(3, 8, 16);
        vertical(11, 8, 16);
        horizontal(12, 5, 9);
        if (closed)
            vertical(7, 10, 14);
    }
    Image()
    {
        // Whitens the whole buffer first; the header fields below then overwrite the first 54
        // bytes, so the fill has to come before them.
        std::memset(bytes, 0xFF, sizeof bytes);
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, IMAGE_SIZE);
        put32(6, 0);
        put32(10, 54);
        put32(14, 40);
        put32(18, WIDTH);
        // A positive height tells the reader that rows are stored from the bottom up, which
        // black() relies on.
        put32(22, HEIGHT);
        put16(26, 1);
        put16(28, 24);
        put32(30, 0);
        put32(34, WIDTH * HEIGHT * 3);
        put32(38, 2835);
        put32(42, 2835);
        put32(46, 0);
        put32(50, 0);
    }
};

// The table points into the byte arrays of the images beside it, so an object of this type must
// stay where it was built: a copy's table would still point at the original.
struct Images {
    Image close1, close2, down, down_branch, last, open1, open2;
    HTTP::Virtual_file table[8];
    Images()
    {
        close1.box(true);
        close2.box(true);
        // Starts at row 17, just below the frame's bottom edge at 16, and runs to the last row, so
        // the line goes on into an image placed underneath.
        close2.vertical(7, 17, HEIGHT - 1);
        down.vertical(7, 0, HEIGHT - 1);
        down_branch.vertical(7, 0, HEIGHT - 1);
        down_branch.horizontal(12, 7, WIDTH - 1);
        // The line ends at the middle row, where the arm to the right begins; down_branch has the
        // same arm but lets the line run on to the bottom.
        last.vertical(7, 0, 12);
        last.horizontal(12, 7, WIDTH - 1);
        open1.box(false);
        open2.box(false);
        open2.vertical(7, 17, HEIGHT - 1);
        const std::pair<const char*, const Image*> files[] = {
            {"close1.bmp", &close1}, {"close2.bmp", &close2},           {"down.bmp", &down},
            {"down_branch.bmp", &down_branch}, {"last.bmp", &last},   {"open1.bmp", &open1},
            {"open2.bmp", &open2},
        };
        // The bound, the index of the closing entry and the size of table go together: another
        // image means raising all three.
        for (unsigned int i = 0; i < 7; ++i)
            table[i] = {files[i].first, IMAGE_SIZE, files[i].second->bytes};
        table[7] = {nullptr, 0, nullptr};
    }
};

} // namespace

const HTTP::Virtual_file* virtual_files()
{
    // Built by the first call, which the language makes safe between threads, and kept until the
    // process ends, so the returned pointer stays valid for servers that hold on to it.
    static const Images images;
    return images.table;
}

bool Data_module_impl::index_page_handler(HTTP::Connection* c)
{
    set_type(c, "text/html");
    c->printf("%s<HTML><HEAD>\r\n<TITLE>ZorbaqServer</TITLE>\r\n</HEAD>\r\n"
              "<FRAMESET COLS=\"250,*\">\r\n<FRAME NAME=\"menu\" SRC=\"menu.html\">\r\n"
              "<FRAME NAME=\"main\" SRC=\"/cluster/hosts.html\">\r\n</FRAMESET>\r\n</HTML>\r\n",
              HTML_HEAD);
    return true;
}

// Keeps the set that the two cluster pages read. A repeated report changes nothing: inserting a
// host already present or erasing an absent one has no effect.
void Data_module_impl::host_connection(unsigned int host, bool connected)
{
    // The own host is kept out of the set, since the hosts page adds it itself and the clusters
    // page shows the size as the number of other hosts.
    if (m_cluster && host == m_cluster->get_own_id())
        return;
    std::lock_guard<std::mutex> guard(m_hosts_lock);
    if (connected)
        m_connected_hosts.insert(host);
    else
        m_connected_hosts.erase(host);
}

bool Data_module_impl::cluster_hosts_page_handler(HTTP::Connection* c)
{
    set_type(c, "text/html");
    c->printf("%s<HTML><HEAD>\r\n<TITLE>Hosts</TITLE>\r\n</HEAD><BODY>\r\n<H1>Hosts</H1>\r\n",
              HTML_HEAD);
    CLUSTER::Cluster_manager* cluster = m_cluster.get();
    // Without a cluster manager the host counts as number 1 and as its own synchronizer, so the
    // table has a row reading "this host, synchronizer".
    const unsigned int own = cluster ? cluster->get_own_id() : 1;
    const unsigned int synchronizer = cluster ? cluster->get_global_synchronizer_id() : 1;
    std::set<unsigned int> hosts;
    {
        // Copies the set so that the lock is released before the cluster manager is asked and the
        // page is written; a slow connection then does not hold up host_connection.
        std::lock_guard<std::mutex> guard(m_hosts_lock);
        hosts = m_connected_hosts;
    }
    hosts.insert(own);
    c->printf("<TABLE BORDER=1>\r\n<tr><th>Host</th><th>Name</th><th>State</th></tr>\r\n");
    for (unsigned int host : hosts) {
        // The name may be null, which prints as an empty cell, and it is escaped below so that
        // markup in a host's name appears as text.
        const char* name = cluster ? cluster->get_host_property(host, "host_name") : nullptr;
        std::string state = host == own ? "this host" : "connected";
        if (host == synchronizer)
            state += ", synchronizer";
        c->printf("<tr><td>%u</td><td>%s</td><td>%s</td></tr>\r\n", host,
                  HTTP::html_escape(name ? name : "").c_str(), state.c_str());
    }
    c->printf("</TABLE>\r\n");
    if (!cluster)
        c->printf("<p>This host runs alone.\r\n");
    c->printf("</BODY></HTML>\r\n");
    return true;
}

bool Data_module_impl::clusters_page_handler(HTTP::Connection* c)
{
    set_type(c, "text/html");
    c->printf("%s<HTML><HEAD>\r\n<TITLE>Clusters</TITLE>\r\n</HEAD><BODY>\r\n"
              "<H1>Clusters</H1>\r\n",
              HTML_HEAD);
    CLUSTER::Cluster_manager* cluster = m_cluster.get();
    size_t connected = 0;
    {
        std::lock_guard<std::mutex> guard(m_hosts_lock);
        connected = m_connected_hosts.size();
    }
    // Has to come before the table, whose arguments all call through cluster.
    if (!cluster) {
        c->printf("<p>This host runs alone: it is its own synchronizer.\r\n</BODY></HTML>\r\n");
        return true;
    }
    c->printf("<TABLE BORDER=1>\r\n"
              "<tr><td>This host</td><td>%u</td></tr>\r\n"
              "<tr><td>Global synchronizer</td><td>%u</td></tr>\r\n"
              "<tr><td>Cluster synchronizer</td><td>%u</td></tr>\r\n"
              "<tr><td>Other hosts connected</td><td>%zu</td></tr>\r\n"
              "<tr><td>Network</td><td>%s</td></tr>\r\n</TABLE>\r\n</BODY></HTML>\r\n",
              cluster->get_own_id(), cluster->get_global_synchronizer_id(),
              cluster->get_cluster_synchronizer_id(), connected,
              cluster->is_network_active() ? "active" : "not active");
    return true;
}

bool Data_module_impl::menu_page_handler(HTTP::Connection* c)
{
    set_type(c, "text/html");
    c->printf("%s<HTML><HEAD>\r\n<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5\">\r\n"
              "<TITLE>ZorbaqServer</TITLE>\r\n</HEAD><BODY>\r\n<H1>Menu</H1>\r\n"
              "<b>ZorbaqServer</b><br>\r\n",
              HTML_HEAD);
    // No database yet counts as status 0, so the menu shows "Starting" until the host has joined.
    // The page reloads every five seconds and so follows the change to "Recovering" or "OK".
    const int status = m_database ? m_database->get_database_status() : 0;
    if (status == 0)
        c->printf("<b>Status: <font color=\"orange\">Starting</font></b><br>");
    else if (status == 1)
        c->printf("<b>Status: <font color=\"red\">Recovering</font></b><br>");
    else
        c->printf("<b>Status: <font color=\"green\">OK</font></b><br>");
    c->printf("\r\n");
    struct Link {
        const char* label;
        const char* url;
    };
    const struct Section {
        const char* heading;
        std::vector<Link> links;
    } sections[] = {
        {"Cluster", {{"Hosts", "/cluster/hosts.html"}, {"Clusters", "/cluster/clusters.html"}}},
        {"Scheduler",
         {{"Scheduler status", "/sched/scheduler.html"},
          {"Jobs runnable", "/sched/jobs_runnable.html"},
          {"Jobs running", "/sched/jobs_running.html"},
          {"Jobs done", "/sched/jobs_done.html"},
          {"Cluster load histograms", "/sched/histogram.html"},
          {"Cluster Status", "/sched/scheduling_status.html"}}},
        {"Database",
         {{"Scopes", "/db/scopes.html"},
          {"Transactions", "/db/transactions.html"},
          {"Tags", "/db/tags.html"},
          {"Names", "/db/names.html"},
          {"Locks", "/db/locks.html"},
          {"Requests", "/db/requests.html"},
          {"Dump Messages", "/db/dump_messages.html"},
          {"Redundancy", "/db/redundancy.html"}}},
        {"Cache",
         {{"Cache manager statistics", "/cache/cachemgr.html"},
          {"Assembly manager statistics", "/db/assembly_statistics.html"}}},
        {"Other", {{"Log Configuration", "/log_configuration.html"}}},
    };
    for (const Section& s : sections) {
        c->printf("<p><b>%s</b><br>\r\n", s.heading);
        // These addresses are written without quotes, which works because they are literals
        // without spaces; a new entry has to keep to that.
        for (const Link& l : s.links)
            c->printf("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=%s target=\"main\">%s</a><br>\r\n",
                      l.url, l.label);
    }
    // Entries added through add_http_menu_entry follow the last section without a heading of their
    // own. Their text comes from the callers, so both parts are escaped and the address is quoted.
    for (const auto& entry : m_menu)
        c->printf("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%s\" target=\"main\">%s</a><br>\r\n",
                  HTTP::html_escape(entry.second).c_str(), HTTP::html_escape(entry.first).c_str());
    c->printf("</BODY></HTML>\r\n");
    return true;
}

namespace {

typedef SYSTEM::Access_module<LOG::Log_module, SYSTEM::OPTIONAL> Log_access;

// The mask of the posted boxes of one row: the values of every argument of its name.
unsigned int posted_mask(HTTP::Connection* c, const std::string& name)
{
    HTTP::Request* request = c->get_request();
    // Browsers send only ticked boxes, so a row without ticks has no argument and yields 0, as
    // does a missing request.
    unsigned int mask = 0;
    const char* n;
    const char* v;
    for (unsigned int i = 0; request && request->get_argument(i, &n, &v); ++i) {
        // Requiring a leading digit keeps out the signs and blanks that strtoul would accept.
        if (name != n || !v || *v < '0' || *v > '9')
            continue;
        // Each box carries its own bit, so values 1, 2 and 8 combine to 11. The mask drops bits
        // beyond the twelve severities: 4097 counts as 1.
        mask |= static_cast<unsigned int>(std::strtoul(v, nullptr, 10)) & 0xFFFu;
    }
    return mask;
}

void print_category(HTTP::Connection* c, LOG::Log_module* log, const char* name, int number)
{
    // The LIMIT row shows the limit itself and ignores number; the other rows show the category's
    // own mask.
    const bool limit_row = std::strcmp(name, "LIMIT") == 0;
    const unsigned int limit = log->get_severity_limit();
    const unsigned int mask = limit_row ? limit : log->get_category_severities(number);
    c->printf("<tr><td>%s</td>\r\n", name);
    for (unsigned int bit = 0; bit < 12; ++bit) {
        const unsigned int value = 1u << bit;
        // A cell is grey where the limit shuts the severity out, while the tick still shows the
        // category's own setting. With a limit of 7, the box for value 8 is grey in every category
        // row, ticked or not.
        c->printf("<td %s><input type=\"checkbox\" name=\"category_%s\" value=\"%d\" %s></td>\r\n",
                  !limit_row && !(limit & value) ? "bgcolor=\"#F0F0F0\"" : "", name,
                  static_cast<int>(value), mask & value ? "checked" : "");
    }
    c->printf("<td><input type=\"button\" value=\"All\" onclick=\"for (var s = 0; s < 12; s++) "
              "document.forms[0].category_%s[s].checked=true;\"></td>\r\n"
              "<td><input type=\"button\" value=\"None\" onclick=\"for (var s = 0; s < 12; s++) "
              "document.forms[0].category_%s[s].checked=false;\"></td></tr>\r\n",
              name, name);
}

} // namespace

bool Data_module_impl::log_configuration_page_handler(HTTP::Connection* c)
{
    Log_access log;
    LOG::Log_module* module = log.get_status() == SYSTEM::INITIALIZED ? log.get() : nullptr;
    HTTP::Request* request = c->get_request();
    const char* url = request ? request->get_url() : "";
    bool refused = false;
    // The handler serves both the plain page and the form's target. Changes are applied before
    // anything is printed, so the answer to a post already shows the new masks.
    if (std::strcmp(url, "/log_configuration.cgi") == 0) {
        // Changing the masks is an action: only the page's own posted form does it.
        if (!HTTP::check_action(c)) {
            refused = true;
        } else if (module) {
            // Every category is overwritten, not merged: one whose boxes are all clear, or absent
            // from the post, is set to 0.
            for (const Log_category& category : log_categories)
                module->set_category_severities(
                    category.number, posted_mask(c, std::string("category_") + category.name));
            module->set_severity_limit(posted_mask(c, "category_LIMIT"));
        }
    }
    set_type(c, "text/html");
    c->printf("%s<HTML><HEAD>\r\n<TITLE>ZorbaqServer</TITLE>\r\n</HEAD><BODY>\r\n"
              "<H1>Log Configuration</H1>\r\n<H2>Severities</H2>\r\n",
              HTML_HEAD);
    if (refused)
        c->printf("%s", HTTP::REFUSED_ACTION);
    c->printf("<form name=\"f1\" method=\"post\" action=\"/log_configuration.cgi\">\r\n");
    HTTP::print_action_token(c);
    c->printf("\r\n<table border cellspacing=0 cellpadding=1>\r\n<tr><td>Category</td>");
    // Prints the headings in bit order, matching the cells of print_category; the two empty cells
    // after them stand over the All and None buttons.
    for (const char* severity : severity_names)
        c->printf("<td>%s</td>", severity);
    c->printf("<td></td><td></td></tr>\r\n");
    if (module)
        print_category(c, module, "LIMIT", 0);
    c->printf("<tr><td></td><td colspan=12>LIMIT limits all categories listed below</td></tr>\r\n");
    if (module)
        for (const Log_category& category : log_categories)
            print_category(c, module, category.name, category.number);
    c->printf("</table>\r\n<input type=\"submit\" value=\"Update Configuration\">\r\n</form>\r\n"
              "</body></html>\r\n");
    return true;
}

bool Data_module_impl::mem_dump_page_handler(HTTP::Connection* c)
{
    c->printf("%s<HTML><HEAD>\r\n<TITLE>ZorbaqServer</TITLE>\r\n</HEAD><BODY>\r\n"
              "<H1>Memory Dump</H1>\r\n",
              HTML_HEAD);
    SYSTEM::Access_module<MEM::Mem_module, SYSTEM::OPTIONAL> memory;
    // dump is static, so the access object serves here only to tell whether the memory module is
    // up; otherwise the call is skipped.
    if (memory.get_status() == SYSTEM::INITIALIZED)
        MEM::Mem_module::dump();
    c->printf("Memory was dumped to stdout.</BODY>\r\n");
    return true;
}

} // namespace DATA
} // namespace QV
