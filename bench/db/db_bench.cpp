// Element reads per second at 1, 4 and 16 threads, each thread in its own transaction, next
// to LMDB snapshot reads (one read transaction per thread) of the same number of small
// records; lookups in a scattered order among 4096 and among 65536 records, so that a cost per
// read growing with the size shows; store+commit per second next to LMDB write transactions;
// bulk stores (4096 records in one transaction) next to LMDB and SQLite doing the same; the
// collection backlog under a steady stream of updates and after the removal of a bulk store,
// with the time the collector takes to drain it once the writers stop. Reads of kept job
// results next to a shared-future memo table, what a program would use to compute a value
// once and read it from many threads. The ratios (database time / peer time) are printed at
// the end.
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
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::DB;

// The records the threaded reads use; lookups and LMDB hold LARGE of them.
const int RECORDS = 4096;
const int LARGE = 65536;
// Records per bulk store.
const int BULK = 4096;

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
    // The first RECORDS and all LARGE tags in one scattered order each, read alike by both
    // sides.
    std::vector<Tag> scattered_small;
    std::vector<Tag> scattered_large;
    std::shared_mutex memo_lock;
    std::unordered_map<uint32_t, std::shared_future<int>> memo;
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
    MDB_dbi bulk_dbi = 0;
    sqlite3* sqlite = nullptr;
    sqlite3_stmt* sqlite_insert = nullptr;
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
    for (int i = 0; i < LARGE; ++i) {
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
    check(mdb_env_set_maxdbs(world.env, 4), "mdb_env_set_maxdbs");
    // Neither side writes to disk synchronously: the database keeps everything in memory.
    check(mdb_env_open(world.env, world.dir.c_str(), MDB_NOSYNC | MDB_NOTLS, 0600),
          "mdb_env_open");
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(world.env, nullptr, 0, &txn), "mdb_txn_begin");
    check(mdb_dbi_open(txn, "records", MDB_INTEGERKEY | MDB_CREATE, &world.dbi), "mdb_dbi_open");
    check(mdb_dbi_open(txn, "bulk", MDB_INTEGERKEY | MDB_CREATE, &world.bulk_dbi), "mdb_dbi_open");
    for (int i = 0; i < LARGE; ++i) {
        unsigned int key_value = world.tags[i].get_uint();
        MDB_val key{sizeof(key_value), &key_value};
        MDB_val value{sizeof(i), &i};
        check(mdb_put(txn, world.dbi, &key, &value, 0), "mdb_put");
    }
    check(mdb_txn_commit(txn), "mdb_txn_commit");

    // SQLite as an application would set it up for speed: no syncs, the journal in memory.
    const std::string sqlite_path = world.dir + "/bulk.sqlite";
    if (sqlite3_open(sqlite_path.c_str(), &world.sqlite) != SQLITE_OK ||
        sqlite3_exec(world.sqlite,
                     "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                     "CREATE TABLE bulk(key INTEGER PRIMARY KEY, value INTEGER);",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(world.sqlite, "INSERT INTO bulk VALUES(?, ?)", -1,
                           &world.sqlite_insert, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(world.sqlite));
        std::exit(1);
    }

    std::mt19937 random(7);
    world.scattered_small.assign(world.tags.begin(), world.tags.begin() + RECORDS);
    std::shuffle(world.scattered_small.begin(), world.scattered_small.end(), random);
    world.scattered_large = world.tags;
    std::shuffle(world.scattered_large.begin(), world.scattered_large.end(), random);
}

void tear_down()
{
    sqlite3_finalize(world.sqlite_insert);
    sqlite3_close(world.sqlite);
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

const std::vector<Tag>& scattered(int64_t records)
{
    return records == RECORDS ? world.scattered_small : world.scattered_large;
}

void db_lookups(benchmark::State& state)
{
    const std::vector<Tag>& order = scattered(state.range(0));
    Transaction* t = world.db->get_global_scope()->start_transaction();
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        Access<Box> box(order[i], t);
        sum += box->value;
        if (++i == order.size())
            i = 0;
    }
    benchmark::DoNotOptimize(sum);
    t->commit();
    t->unpin();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(db_lookups)->Arg(RECORDS)->Arg(LARGE);

void lmdb_lookups(benchmark::State& state)
{
    const std::vector<Tag>& order = scattered(state.range(0));
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(world.env, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        unsigned int key_value = order[i].get_uint();
        MDB_val key{sizeof(key_value), &key_value};
        MDB_val value;
        if (mdb_get(txn, world.dbi, &key, &value) == 0)
            sum += *static_cast<const int*>(value.mv_data);
        if (++i == order.size())
            i = 0;
    }
    benchmark::DoNotOptimize(sum);
    mdb_txn_abort(txn);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lmdb_lookups)->Arg(RECORDS)->Arg(LARGE);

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

QV::DBTX::Info_container* info_container()
{
    return static_cast<QV::DBTX::Database_impl*>(world.db)->get_info_container();
}

// The tags waiting for collection at a moment, and the milliseconds the collector took to see
// every one of them from then on (given up after ten seconds).
struct Backlog {
    size_t pending = 0;
    double drain_ms = 0;
    size_t left = 0;
};

// Takes `step` until nothing waits for collection: waiting while the collector's thread works,
// or collecting on the calling thread.
template <class Step>
Backlog drain(QV::DBTX::Info_container* container, Step step)
{
    Backlog backlog;
    backlog.pending = container->get_nr_of_pending_tags();
    const auto start = std::chrono::steady_clock::now();
    while (container->get_nr_of_pending_tags() != 0) {
        backlog.drain_ms = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        if (backlog.drain_ms > 10000)
            break;
        step();
    }
    backlog.left = container->get_nr_of_pending_tags();
    return backlog;
}

Backlog drain(QV::DBTX::Info_container* container)
{
    return drain(container, [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
}

void report(benchmark::State& state, const Backlog& backlog)
{
    state.counters["pending_tags"] = static_cast<double>(backlog.pending);
    state.counters["drain_ms"] = backlog.drain_ms;
    state.counters["left_after_drain"] = static_cast<double>(backlog.left);
}

// Collects on the calling thread until nothing waits for collection, as LMDB's drop frees its
// pages on the thread that calls it; the collector's own thread may take steps meanwhile.
Backlog collect_here(QV::DBTX::Info_container* container)
{
    QV::DBTX::Database_impl* db = static_cast<QV::DBTX::Database_impl*>(world.db);
    return drain(container, [db] { db->collect_garbage(); });
}

// Removes the records a bulk case stored and collects them, all outside the timing, so that
// every iteration stores into a database of the same size. The peers' drop and delete run to
// their end on the storing thread before their next iteration begins, and so does this
// collection: left to the collector's thread it ran beside the timed stores and made them
// wait for the container's lock, and waiting until that thread had done it had every timed
// iteration begin on a thread that had just slept for about a tenth of a second. Answers the
// backlog the removal left.
Backlog remove_untimed(benchmark::State& state, Scope* global, const std::vector<Tag>& stored)
{
    state.PauseTiming();
    Transaction* r = global->start_transaction();
    for (const Tag& tag : stored)
        r->remove(tag);
    r->commit();
    r->unpin();
    const Backlog backlog = collect_here(info_container());
    state.ResumeTiming();
    return backlog;
}

void db_bulk_store(benchmark::State& state)
{
    Scope* global = world.db->get_global_scope();
    std::vector<Tag> stored(BULK);
    Backlog backlog;
    for (auto _ : state) {
        Transaction* t = global->start_transaction();
        for (int i = 0; i < BULK; ++i) {
            Box* box = new Box;
            box->value = i;
            stored[i] = t->store(box);
        }
        t->commit();
        t->unpin();
        backlog = remove_untimed(state, global, stored);
    }
    state.SetItemsProcessed(state.iterations() * BULK);
    report(state, backlog);
}
BENCHMARK(db_bulk_store)->UseRealTime();

// The same records stored in one call of store_many, the way a loader that has many elements
// at hand stores them.
void db_bulk_store_many(benchmark::State& state)
{
    Scope* global = world.db->get_global_scope();
    std::vector<Tag> stored(BULK);
    std::vector<QV::DB::Element_base*> elements(BULK);
    Backlog backlog;
    for (auto _ : state) {
        Transaction* t = global->start_transaction();
        for (int i = 0; i < BULK; ++i) {
            Box* box = new Box;
            box->value = i;
            elements[i] = box;
        }
        t->store_many(elements.data(), BULK, stored.data());
        t->commit();
        t->unpin();
        backlog = remove_untimed(state, global, stored);
    }
    state.SetItemsProcessed(state.iterations() * BULK);
    report(state, backlog);
}
BENCHMARK(db_bulk_store_many)->UseRealTime();

void lmdb_bulk_store(benchmark::State& state)
{
    unsigned int next = 0x20000000u;
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(world.env, nullptr, 0, &txn), "mdb_txn_begin");
        for (int i = 0; i < BULK; ++i) {
            unsigned int key_value = next++;
            MDB_val key{sizeof(key_value), &key_value};
            MDB_val value{sizeof(i), &i};
            check(mdb_put(txn, world.bulk_dbi, &key, &value, 0), "mdb_put");
        }
        check(mdb_txn_commit(txn), "mdb_txn_commit");
        state.PauseTiming();
        check(mdb_txn_begin(world.env, nullptr, 0, &txn), "mdb_txn_begin");
        check(mdb_drop(txn, world.bulk_dbi, 0), "mdb_drop");
        check(mdb_txn_commit(txn), "mdb_txn_commit");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BULK);
}
BENCHMARK(lmdb_bulk_store)->UseRealTime();

void sqlite_bulk_store(benchmark::State& state)
{
    sqlite3_int64 next = 0x20000000;
    for (auto _ : state) {
        sqlite3_exec(world.sqlite, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < BULK; ++i) {
            sqlite3_bind_int64(world.sqlite_insert, 1, next++);
            sqlite3_bind_int(world.sqlite_insert, 2, i);
            if (sqlite3_step(world.sqlite_insert) != SQLITE_DONE) {
                std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(world.sqlite));
                std::exit(1);
            }
            sqlite3_reset(world.sqlite_insert);
        }
        sqlite3_exec(world.sqlite, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(world.sqlite, "DELETE FROM bulk", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BULK);
}
BENCHMARK(sqlite_bulk_store)->UseRealTime();

// One update of one of the records per iteration, with the collector running by itself; the
// counters give the tags still waiting for collection and the versions kept per record.
void db_collection_backlog(benchmark::State& state)
{
    Scope* global = world.db->get_global_scope();
    QV::DBTX::Info_container* container = info_container();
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
    state.counters["versions_per_record"] = static_cast<double>(versions) / (RECORDS / 64);
    state.SetItemsProcessed(state.iterations());
    report(state, drain(container));
}
BENCHMARK(db_collection_backlog)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (const char* threads : {"1", "4", "16"})
        pairs.push_back({std::string("db_reads/real_time/threads:") + threads,
                         std::string("lmdb_reads/real_time/threads:") + threads});
    for (const char* records : {"4096", "65536"})
        pairs.push_back({std::string("db_lookups/") + records, std::string("lmdb_lookups/") + records});
    for (const char* threads : {"1", "4", "16"})
        pairs.push_back({std::string("db_job_result_reads/real_time/threads:") + threads,
                         std::string("memo_reads/real_time/threads:") + threads});
    pairs.push_back({"db_store_commit/real_time", "lmdb_store_commit/real_time"});
    pairs.push_back({"db_bulk_store/real_time", "lmdb_bulk_store/real_time"});
    pairs.push_back({"db_bulk_store/real_time", "sqlite_bulk_store/real_time"});
    pairs.push_back({"db_bulk_store_many/real_time", "lmdb_bulk_store/real_time"});
    pairs.push_back({"db_bulk_store_many/real_time", "sqlite_bulk_store/real_time"});
    vesk_bench::Ratio_reporter reporter(std::move(pairs));
    return vesk_bench::run_specified(argc, argv, reporter, set_up, tear_down);
}
