// The database's administration pages under their path on the administration server. The
// pages themselves come later; the owner keeps its place among the database's members, so
// that the database is built and torn down in its final order.
#pragma once

#include <string>

namespace QV {
namespace HTTP {
class Server;
}
namespace DBTX {

class Database_impl;

class Web_interface {
public:
    // Installs nothing yet; a null server or path leaves the pages off.
    Web_interface(Database_impl* database, const char* path, HTTP::Server* server);

    Database_impl* get_database() const { return m_database; }
    HTTP::Server* get_server() const { return m_server; }
    const std::string& get_path() const { return m_path; }
    // Pages are served when a server and a path were given.
    bool is_enabled() const { return m_server && !m_path.empty(); }

private:
    Database_impl* m_database;
    HTTP::Server* m_server;
    std::string m_path;
};

} // namespace DBTX
} // namespace QV
