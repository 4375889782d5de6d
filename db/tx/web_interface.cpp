#include "db/tx/web_interface.h"

namespace QV {
namespace DBTX {

Web_interface::Web_interface(Database_impl* database, const char* path, HTTP::Server* server)
    : m_database(database), m_server(server), m_path(path ? path : "")
{
}

} // namespace DBTX
} // namespace QV
