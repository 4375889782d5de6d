// Element reads per second at 1, 4 and 16 threads, each thread in its own transaction, next
// to LMDB snapshot reads (one read transaction per thread) of the same number of small
// records; store+commit per second next to LMDB write transactions; the collection backlog
// under a steady stream of updates. Reads of kept job results next to a shared-future memo
// table, what a program would use to compute a value once and read it from many threads.
// The ratios (database / peer) are printed at the end.
#include "bench/ratio_reporter.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "db/tx/database_impl.h"
#include "sched/cache/cache.h"
#include "sched/jobs/job.h"
#include "sched/jobs/scheduler.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::DB;

const int RECORDS = 4096;

class Box : public Element<Box, 0x5F426F78> {
public:
    int value = 0;
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        s->write(static_cast<QV::SERIAL::i32>(value));
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* d) override
    {
        QV::SERIAL::i32 v = 0;
        d->read(&v);
        value = v;
        return this + 1;
    }
};

class Box_job : public QV::SCHED::Job_template<Box_job, 0x2A42786Au> {
public:
    int value = 0;
    Element_base* execute(Transaction*) const override
    {
        Box* box = new Box;
        box->value = value;
        return box;
    }
};

struct World {
    // Running as it does in the system: every read is a reference and a release of the cache.
    QV::SYSTEM::Access_module<QV::CACHE::Cache_module>* cache = nullptr;
    QV::SERIAL::Deserialization_manager* manager = nullptr;
    Database* db = nullptr;
    QV::SCHED::IScheduler* scheduler = nullptr;
    std::vector<Tag> tags;
    std::vector<Tag> jobs;
    std::shared_mutex memo_lock;
    std::unordered_map<uint32_t, std::shared_future<int>> memo;
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
    std::string dir;
};
World world;

void check(int rc, const char* what)
{
    if (rc != 0) {
        std::fprintf(stderr, "%s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

void set_up()
{
    world.cache = new QV::SYSTEM::Access_module<QV::CACHE::Cache_module>(true);
    world.cache->bind();
    world.manager = QV::SERIAL::Deserialization_manager::create();
    world.db = Database::create(nullptr, nullptr, world.manager, 1, "/db/", nullptr, nullptr);
    Transaction* t = world.db->get_global_scope()->start_transaction();
    for (int i = 0; i < RECORDS; ++i) {
        Box* box = new Box;
        box->value = i;
        world.tags.push_back(t->store(box));
    }
    for (int i = 0; i < RECORDS; ++i) {
        Box_job* job = new Box_job;
        job->value = i;
        job->set_isshared(true);
        world.jobs.push_back(t->store(job));
    }
    t->commit();
    t->unpin();
    world.scheduler = QV::SCHEDTX::factory(nullptr, nullptr, world.db, nullptr, "/sched/",
                                           nullptr, 1, 1);
    world.db->set_job_scheduler(world.scheduler);
    // Every job runs once here; the benchmark reads the kept results.
    Transaction* r = world.db->get_global_scope()->start_transaction();
    for (int i = 0; i < RECORDS; ++i) {
        Access<Box> box(world.jobs[i], r);
        std::promise<int> computed;
        computed.set_value(box->value);
        world.memo.emplace(world.jobs[i].get_uint(), computed.get_future().share());
    }
    r->commit();
    r->unpin();

    char pattern[] = "/tmp/db_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    world.dir = pattern;
    check(mdb_env_create(&world.env), "mdb_env_create");
    check(mdb_env_set_mapsize(world.env, size_t(1) << 30), "mdb_env_set_mapsize");
    check(mdb_env_set_maxreaders(world.env, 64), "mdb_env_set_maxreaders");
    // Neither side writes to disk synchronously: the database keeps everything in memory.
    check(mdb_env_open(world.env, world.dir.c_str(), MDB_NOSYNC | MDB_NOTLS, 0600),
          "mdb_env_open");
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(world.env, nullptr, 0, &txn), "mdb_txn_begin");
    check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &world.dbi), "mdb_dbi_open");
    for (int i = 0; i < RECORDS; ++i) {
        unsigned int key_value = world.tags[i].get_uint();
        MDB_val key{sizeof(key_value), &key_value};
        MDB_val value{sizeof(i), &i};
        check(mdb_put(txn, world.dbi, &key, &value, 0), "mdb_put");
    }
    check(mdb_txn_commit(txn), "mdb_txn_commit");
}

void tear_down()
{
    mdb_env_close(world.env);
    std::string command = "rm -rf '" + world.dir + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", world.dir.c_str());
    world.db->set_job_scheduler(nullptr);
    world.scheduler->shutdown();
    delete world.scheduler;
    world.db->close();
    QV::SERIAL::Deserialization_manager::release(world.manager);
    delete world.cache;
}

void db_reads(benchmark::State& state)
{
    Transaction* t = world.db->get_global_scope()->start_transaction();
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 977u;
    int64_t sum = 0;
    for (auto _ : state) {
        Access<Box> box(world.tags[i++ % RECORDS], t);
        sum += box->value;
    }
    benchmark::DoNotOptimize(sum);
    t->commit();
    t->unpin();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(db_reads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void lmdb_reads(benchmark::State& state)
{
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(world.env, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 977u;
    int64_t sum = 0;
    for (auto _ : state) {
        unsigned int key_value = world.tags[i++ % RECORDS].get_uint();
        MDB_val key{sizeof(key_value), &key_value};
        MDB_val value;
        if (mdb_get(txn, world.dbi, &key, &value) == 0)
            sum += *static_cast<const int*>(value.mv_data);
    }
    benchmark::DoNotOptimize(sum);
    mdb_txn_abort(txn);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lmdb_reads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void db_job_result_reads(benchmark::State& state)
{
    Transaction* t = world.db->get_global_scope()->start_transaction();
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 977u;
    int64_t sum = 0;
    for (auto _ : state) {
        Access<Box> box(world.jobs[i++ % RECORDS], t);
        sum += box->value;
    }
    benchmark::DoNotOptimize(sum);
    t->commit();
    t->unpin();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(db_job_result_reads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void memo_reads(benchmark::State& state)
{
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 977u;
    int64_t sum = 0;
    for (auto _ : state) {
        std::shared_future<int> value;
        {
            std::shared_lock<std::shared_mutex> hold(world.memo_lock);
            value = world.memo.find(world.jobs[i++ % RECORDS].get_uint())->second;
        }
        sum += value.get();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(memo_reads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void db_store_commit(benchmark::State& state)
{
    Scope* global = world.db->get_global_scope();
    for (auto _ : state) {
        Transaction* t = global->start_transaction();
        Box* box = new Box;
        box->value = 1;
        const Tag tag = t->store(box);
        t->remove(tag); // leaves the collector something to drop, as LMDB overwrites
        t->commit();
        t->unpin();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(db_store_commit)->UseRealTime();

void lmdb_store_commit(benchmark::State& state)
{
    unsigned int next = 0x10000000u;
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(world.env, nullptr, 0, &txn), "mdb_txn_begin");
        unsigned int key_value = next++;
        int v = 1;
        MDB_val key{sizeof(key_value), &key_value};
        MDB_val value{sizeof(v), &v};
        check(mdb_put(txn, world.dbi, &key, &value, 0), "mdb_put");
        check(mdb_del(txn, world.dbi, &key, nullptr), "mdb_del");
        check(mdb_txn_commit(txn), "mdb_txn_commit");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lmdb_store_commit)->UseRealTime();

// One update of one of the records per iteration, with the collector running by itself; the
// counters give the tags still waiting for collection and the versions kept per record.
void db_collection_backlog(benchmark::State& state)
{
    Scope* global = world.db->get_global_scope();
    QV::DBTX::Info_container* container =
        static_cast<QV::DBTX::Database_impl*>(world.db)->get_info_container();
    uint32_t i = 0;
    for (auto _ : state) {
        Transaction* t = global->start_transaction();
        {
            Edit<Box> edit(world.tags[i++ % RECORDS], t);
            edit->value += 1;
        }
        t->commit();
        t->unpin();
    }
    size_t versions = 0;
    for (int k = 0; k < RECORDS; k += 64)
        versions += container->get_nr_of_versions(world.tags[k]);
    state.counters["pending_tags"] = static_cast<double>(container->get_nr_of_pending_tags());
    state.counters["versions_per_record"] = static_cast<double>(versions) / (RECORDS / 64);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(db_collection_backlog)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::Figure_reporter reporter;
    return vesk_bench::run_specified(argc, argv, reporter, set_up, [&] {
        for (const char* threads : {"1", "4", "16"})
            reporter.print_ratio(std::string("db_reads/real_time/threads:") + threads,
                                 std::string("lmdb_reads/real_time/threads:") + threads, 32, 34);
        for (const char* threads : {"1", "4", "16"})
            reporter.print_ratio(std::string("db_job_result_reads/real_time/threads:") + threads,
                                 std::string("memo_reads/real_time/threads:") + threads, 32, 34);
        reporter.print_ratio("db_store_commit/real_time", "lmdb_store_commit/real_time", 32, 34);
        tear_down();
    });
}
