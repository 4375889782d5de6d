// The database's administration pages under their prefix on the administration server:
// statistics, scopes, tags and their versions, names, transactions, requests, the garbage
// collection queue, locks, redundancy, journals, reference searches and an XML summary.
//
// Every page is a read-only view: it takes the lock of what it shows for its whole run and
// changes nothing; a transaction id that names no transaction is reported as unknown, never
// made into a placeholder. Everything from outside (names, the filter, arguments) is
// HTML-escaped, and links carry their arguments URL-escaped.
#pragma once

#include <string>

namespace QV {
namespace HTTP {
class Connection;
class Server;
} // namespace HTTP
namespace DBTX {

class Database_impl;

class Web_interface {
public:
    // Installs the sixteen pages when a server is given.
    Web_interface(Database_impl* database, const char* path, HTTP::Server* server);

    Database_impl* get_database() const { return m_database; }
    HTTP::Server* get_server() const { return m_server; }
    const std::string& get_path() const { return m_path; }
    bool is_enabled() const { return m_server && !m_path.empty(); }

    bool statistics_page_handler(HTTP::Connection* connection);
    bool scopes_page_handler(HTTP::Connection* connection);
    bool tags_page_handler(HTTP::Connection* connection);
    bool tag_versions_page_handler(HTTP::Connection* connection);
    bool transactions_page_handler(HTTP::Connection* connection);
    bool transaction_details_page_handler(HTTP::Connection* connection);
    bool names_page_handler(HTTP::Connection* connection);
    bool name_versions_page_handler(HTTP::Connection* connection);
    bool garbage_collection_queue(HTTP::Connection* connection);
    bool requests_page_handler(HTTP::Connection* connection);
    bool redundancy_page_handler(HTTP::Connection* connection);
    bool assembly_statistics_handler(HTTP::Connection* connection);
    bool journal_page_handler(HTTP::Connection* connection);
    bool locks_page_handler(HTTP::Connection* connection);
    bool xml_statistics_page_handler(HTTP::Connection* connection);
    bool tag_referencing_page_handler(HTTP::Connection* connection);

    // Rows of a paged list, and the cap of the other lists (after which "..." follows).
    static const unsigned int PAGE_ROWS = 20;
    static const unsigned int LIST_ROWS = 21;

private:
    void print_header(const char* title, HTTP::Connection* connection);
    void print_footer(HTTP::Connection* connection);
    std::string url(const char* name) const { return m_path + name; }

    Database_impl* m_database;
    HTTP::Server* m_server;
    std::string m_path;
};

} // namespace DBTX
} // namespace QV
