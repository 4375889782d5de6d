// Requests per second of two administration pages of a running host (the frame page and the
// tags page of a database holding a hundred elements), served by the administration server on
// the data module's selector, against a bare libmicrohttpd daemon answering a static page of
// the same size; one libcurl client on a kept-alive connection asks page after page. The
// ratios (project time / peer time) are printed at the end.
#include "bench/ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/database.h"
#include "db/core/element.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "sched/data/data_module.h"
#include "sched/http/server/mhd_server.h"
#include "sched/http/testing/http_client.h"

#include <benchmark/benchmark.h>
#include <microhttpd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using QV::HTTP::TESTING::Http_client;

class Entry : public QV::DB::Element<Entry, 0x5F456E74u> { // "_Ent"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

MHD_Result static_page(void* cls, MHD_Connection* connection, const char*, const char*,
                       const char*, const char*, size_t*, void**)
{
    const std::string* page = static_cast<const std::string*>(cls);
    MHD_Response* response = MHD_create_response_from_buffer(
        page->size(), const_cast<char*>(page->data()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "text/html");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

// A bare daemon on its own polling thread, answering every request with the page.
class Static_server {
public:
    explicit Static_server(std::string page) : m_page(std::move(page))
    {
        m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr,
                                    nullptr, &static_page, &m_page, MHD_OPTION_END);
        const MHD_DaemonInfo* port =
            m_daemon ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
        m_base = port ? "http://127.0.0.1:" + std::to_string(port->port) : "";
    }
    ~Static_server()
    {
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
    }
    const std::string& base() const { return m_base; }

private:
    std::string m_page;
    MHD_Daemon* m_daemon = nullptr;
    std::string m_base;
};

struct Fixture {
    Fixture()
    {
        QV::DATA::Data_parameters parameters;
        parameters.admin_http_address = "127.0.0.1:" + std::to_string(Http_client::free_port());
        data.reset(new QV::DATA::Data_module_impl);
        data->start(&parameters);
        auto* server = dynamic_cast<QV::HTTP::Mhd_server*>(data->get_admin_http_server());
        if (!server)
            return;
        base = "http://127.0.0.1:" + std::to_string(server->get_port());
        QV::DB::Transaction* t = data->get_database()->get_global_scope()->start_transaction();
        for (int i = 0; i < 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry_%d", i);
            t->store(new Entry, name);
        }
        t->commit();
        t->unpin();
        Http_client client(base);
        index = client.get("/index.html").body;
        tags = client.get("/db/tags.html").body;
        static_index.reset(new Static_server(index));
        static_tags.reset(new Static_server(tags));
    }
    std::unique_ptr<QV::DATA::Data_module_impl> data;
    std::string base, index, tags;
    std::unique_ptr<Static_server> static_index, static_tags;
};

Fixture* g_fixture = nullptr;

void fetch(benchmark::State& state, const std::string& base, const char* path, size_t size)
{
    if (base.empty()) {
        state.SkipWithError("no server");
        return;
    }
    Http_client client(base);
    int64_t bytes = 0;
    for (auto _ : state) {
        const QV::HTTP::TESTING::Http_reply reply = client.get(path);
        // A live page may differ by a few characters from one request to the next (the
        // collection queue shrinks); a page far from the expected size is a wrong answer.
        if (reply.code != 200 || reply.body.size() < size / 2 || reply.body.size() > 2 * size) {
            state.SkipWithError("wrong answer");
            return;
        }
        bytes += static_cast<int64_t>(reply.body.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void admin_index_page(benchmark::State& state)
{
    fetch(state, g_fixture->base, "/index.html", g_fixture->index.size());
}
void static_index_page(benchmark::State& state)
{
    fetch(state, g_fixture->static_index->base(), "/index.html", g_fixture->index.size());
}
void admin_db_tags_page(benchmark::State& state)
{
    fetch(state, g_fixture->base, "/db/tags.html", g_fixture->tags.size());
}
void static_db_tags_page(benchmark::State& state)
{
    fetch(state, g_fixture->static_tags->base(), "/db/tags.html", g_fixture->tags.size());
}

BENCHMARK(admin_index_page)->UseRealTime();
BENCHMARK(static_index_page)->UseRealTime();
BENCHMARK(admin_db_tags_page)->UseRealTime();
BENCHMARK(static_db_tags_page)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QV::LOG::TESTING::start_quiet_logger();
    vesk_bench::Ratio_reporter reporter({
        {"admin_index_page/real_time", "static_index_page/real_time"},
        {"admin_db_tags_page/real_time", "static_db_tags_page/real_time"},
    });
    Fixture fixture;
    g_fixture = &fixture;
    const int result = vesk_bench::run_specified(argc, argv, reporter);
    g_fixture = nullptr;
    return result;
}
