// One host of a test cluster that runs the scene database over the real mesh: it joins through
// the environment as the cluster module does, makes its database as the data module does once
// it is a member, and takes one command per line on standard input, answering one line each
// on standard output. Commands run one after the other on a thread of their own, since a
// database call may wait for the synchronizer, whose answers come through the selector.
//
//   events:   "id N", "ready", "sync H", "member H 0|1", "error TEXT"
//   commands and their answers:
//     "store VALUE"        -> "stored TAG TRANSACTION committed|aborted|open" once the
//                             commit has come back (open: not within the wait)
//     "update TAG VALUE"   -> "updated TAG TRANSACTION": a new version of the tag, committed
//     "taken"              -> "taken back|never": whether the others dropped this host and took
//                          it back since it joined
//     "begin VALUE [OLD]"  -> "begun TRANSACTION TAG" (a transaction left open, one at a time,
//                          with a new element, and a new version of tag OLD when given)
//     "confirmed"          -> "confirmed yes|no": whether every owner confirmed the versions
//                          of the transaction begun
//     "commit"             -> "ended TRANSACTION committed|aborted|open"
//     "read TAG"           -> "value TAG VALUE|none"
//     "drop TAG"           -> "dropped TAG yes|no": lets this host's copy of the version go,
//                          as the cache does with versions the host does not own
//     "held TAG"           -> "held TAG yes|no": whether the element is in memory here, asking
//                          nobody
//     "state TRANSACTION"  -> "state TRANSACTION open|committed|aborted|gone"
//     "tags COUNT"         -> "tags RANGES" (first-last,... in allocation order)
//     "lock TAG"           -> "locked TAG"; "unlock TAG" -> "unlocked TAG"
//     "owner TAG"          -> "owner TAG HOST": the lock's holder as this host knows it (0:
//                          free or unknown)
//     "hook LOSS DUP DELAY SEED" -> "hooked"; "quit"
//     "fragments COUNT WORK STALL" -> "ran HOSTS INTEGRATIONS SUM": a fragmented job of COUNT
//                          fragments, fragment i given to host i % 3 + 1 (or run here when that
//                          host is not a member), each doing WORK rounds of arithmetic; HOSTS
//                          names the host that ran each fragment, INTEGRATIONS how often its
//                          result came in, SUM the sum of the results (fragment i gives
//                          i * i + 7). A host with id STALL (0: none) says "holding INDEX" for
//                          each fragment it gets and keeps it until "release" (at most 20 s).
//     "release"            -> "released"
//     "stall SECONDS"      -> "stalling": holds the selector up for that long, as a loaded
//                          machine may
//
// With VESK_DB_HOST_TRACE set, every line the database logs, its debug lines too, goes to
// standard error after "host N" and the monotonic time: the trail of a failed cluster test.
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/element.h"
#include "db/core/fragmented_job.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "db/tx/database_impl.h"
#include "db/tx/transaction_impl.h"
#include "sched/jobs/scheduler.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/host_commands.h"
#include "sched/net/mesh/testing/host_start.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace QV;

namespace {

const unsigned int NUMBER_ID = 0x5F4E756D; // "_Num"

class Number : public DB::Element<Number, NUMBER_ID> {
public:
    int value = 0;
    Number() {}
    explicit Number(int v) : value(v) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(static_cast<SERIAL::i32>(value));
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        SERIAL::i32 v = 0;
        d->read(&v);
        value = v;
        return this + 1;
    }
};

std::mutex output_lock;
uint32_t g_own_id = 0;
std::atomic<bool> g_released{false};

void say(const std::string& line)
{
    std::lock_guard<std::mutex> guard(output_lock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const unsigned int SPREAD_ID = 0x5F537072; // "_Spr"

// Rounds of arithmetic the optimiser cannot drop, as the result leaves with the fragment.
SERIAL::u64 work_on(uint64_t index, SERIAL::u32 rounds)
{
    uint64_t x = index + 1;
    for (SERIAL::u32 i = 0; i < rounds; ++i)
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x;
}

SERIAL::i64 fragment_value(uint64_t index)
{
    return static_cast<SERIAL::i64>(index * index + 7);
}

// Fragment i belongs to host i % 3 + 1; the originating host keeps, per fragment, who ran it
// and how often its result came in.
class Spread : public DB::Fragmented_job {
public:
    using DB::Fragmented_job::execute_fragment;
    using DB::Fragmented_job::execute_fragment_remote;

    static SERIAL::Serializable* factory() { return new Spread; }
    SERIAL::u32 get_class_id() const override { return SPREAD_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(rounds);
        s->write(stall_host);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&rounds);
        d->read(&stall_host);
        return this + 1;
    }
    bool is_local_only() override { return false; }
    bool implements_fragment_to_host_assignment() const override { return true; }
    void assign_fragments_to_hosts(unsigned int* hosts, uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            hosts[i] = static_cast<unsigned int>(i % 3 + 1);
    }
    void execute_fragment(DB::Transaction*, uint64_t index, uint64_t) override
    {
        const SERIAL::u64 check = work_on(index, rounds);
        record(index, g_own_id, fragment_value(index), check);
    }
    void execute_fragment_remote(SERIAL::Serializer* s, DB::Transaction*, uint64_t index,
                                 uint64_t) override
    {
        if (stall_host != 0 && g_own_id == stall_host) {
            say("holding " + std::to_string(index));
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!g_released.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        s->write(static_cast<SERIAL::u32>(g_own_id));
        s->write(static_cast<SERIAL::u64>(index));
        s->write(fragment_value(index));
        s->write(work_on(index, rounds));
    }
    void receive_remote_result(SERIAL::Deserializer* d, DB::Transaction*, uint64_t index,
                               uint64_t) override
    {
        SERIAL::u32 host = 0;
        SERIAL::u64 echoed = 0;
        SERIAL::i64 value = 0;
        SERIAL::u64 check = 0;
        d->read(&host);
        d->read(&echoed);
        d->read(&value);
        d->read(&check);
        // A result filed under another fragment's index counts as wrong.
        record(index, host, echoed == index ? value : -1, check);
    }

    void prepare(uint64_t count)
    {
        ran_on.assign(count, 0);
        integrations.assign(count, 0);
        values.assign(count, 0);
    }
    std::string answer() const
    {
        std::string hosts, counts;
        SERIAL::i64 sum = 0;
        for (size_t i = 0; i < ran_on.size(); ++i) {
            hosts += (i ? "," : "") + std::to_string(ran_on[i]);
            counts += (i ? "," : "") + std::to_string(integrations[i]);
            sum += values[i];
        }
        return "ran " + hosts + " " + counts + " " + std::to_string(sum);
    }

    SERIAL::u32 rounds = 0;
    SERIAL::u32 stall_host = 0;

private:
    void record(uint64_t index, uint32_t host, SERIAL::i64 value, SERIAL::u64 check)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= ran_on.size())
            return;
        ran_on[index] = host;
        ++integrations[index];
        values[index] += value;
        checksum ^= check;
    }

    std::mutex m_lock;
    std::vector<uint32_t> ran_on;
    std::vector<int> integrations;
    std::vector<SERIAL::i64> values;
    SERIAL::u64 checksum = 0;
};

const char* state_name(DB::Transaction* transaction)
{
    switch (static_cast<DBTX::Transaction_impl*>(transaction)->get_state()) {
    case DBTX::Transaction_impl::COMMITTED:
        return "committed";
    case DBTX::Transaction_impl::ABORTED:
        return "aborted";
    default:
        return "open";
    }
}

// Waits (a bounded time) until the transaction's end has come back from the synchronizer;
// woken by the end itself, as a commit's answer is what the benchmarks time.
void wait_ended(DB::Transaction* transaction)
{
    static_cast<DBTX::Transaction_impl*>(transaction)->wait_for_end(8.0);
}

// "a-b,c,d-e": the tags in the order they were handed out, consecutive runs joined.
std::string ranges(const std::vector<uint32_t>& tags)
{
    std::string out;
    for (size_t i = 0; i < tags.size();) {
        size_t j = i;
        while (j + 1 < tags.size() && tags[j + 1] == tags[j] + 1)
            ++j;
        if (!out.empty())
            out += ",";
        out += std::to_string(tags[i]);
        if (j > i)
            out += "-" + std::to_string(tags[j]);
        i = j + 1;
    }
    return out;
}

class Host {
public:
    Host(MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster)
        : m_selector(selector), m_cluster(cluster),
          m_manager(SERIAL::Deserialization_manager::create()), m_stall(selector)
    {
        m_stall.set_callback(new EVENT::Event0<Host>(this, &Host::stall));
        m_manager->register_class(NUMBER_ID, &Number::factory);
        m_manager->register_class(SPREAD_ID, &Spread::factory);
    }
    ~Host()
    {
        if (m_worker.joinable())
            m_worker.join();
        if (m_open)
            m_open->unpin();
        if (m_scheduler) {
            m_scheduler->shutdown();
            m_database->set_job_scheduler(nullptr);
        }
        if (m_database)
            m_database->close();
        SERIAL::Deserialization_manager::release(m_manager);
    }

    void begin()
    {
        m_cluster->add_synchronizer_callback(new EVENT::Event0<Host>(this, &Host::synchronizer));
        m_cluster->add_membership_callback(
            new EVENT::Event2<Host, unsigned int, bool>(this, &Host::membership));
        // How many hosts own each version: VESK_DB_REDUNDANCY, 2 when unset.
        const char* level = std::getenv("VESK_DB_REDUNDANCY");
        m_database = DB::Database::create(m_selector, m_cluster, m_manager,
                                          level ? static_cast<unsigned int>(std::atoi(level)) : 2,
                                          "/db/", nullptr, nullptr);
        m_scheduler.reset(
            SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 3, 3));
        m_database->set_job_scheduler(m_scheduler.get());
        m_ready.reset(new EVENT::Event0<Host>(this, &Host::ready));
        m_database->set_ready_event(m_ready.get());
        m_worker = std::thread(&Host::commands, this);
    }

private:
    void synchronizer() { say("sync " + std::to_string(m_cluster->get_global_synchronizer_id())); }
    void membership(unsigned int host, bool joined)
    {
        say("member " + std::to_string(host) + (joined ? " 1" : " 0"));
    }
    void ready() { say("ready"); }
    void stall()
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(m_stall_seconds.load()));
    }

    DB::Transaction* start() { return m_database->get_global_scope()->start_transaction(); }

    void commands()
    {
        NET::MESH::TESTING::run_commands(0, [this](const std::string& line) { return run(line); });
        m_selector->finish();
    }

    // The record of the version of tag a new transaction sees, null when there is none.
    DB::Info_ptr visible_version(DB::Tag tag)
    {
        DB::Transaction* t = start();
        const DB::Tag_version seen = t->get_tag_version(tag);
        t->abort();
        t->unpin();
        return DB::Info_ptr(
            static_cast<DBTX::Database_impl*>(m_database)
                ->get_info_container()
                ->lookup_info_exact(tag, 0, MATH::Wrap_counter(seen.m_transaction_id),
                                    seen.m_version));
    }

    bool run(const std::string& line)
    {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string word;
        in >> word;
        if (word == "store") {
            int value = 0;
            in >> value;
            DB::Transaction* t = start();
            const DB::Tag tag = t->store(new Number(value));
            t->commit();
            wait_ended(t);
            say("stored " + std::to_string(tag.get_uint()) + " " +
                std::to_string(t->get_id().get_uint()) + " " + state_name(t));
            t->unpin();
        } else if (word == "update") {
            uint32_t tag = 0;
            int value = 0;
            in >> tag >> value;
            DB::Transaction* t = start();
            t->store(DB::Tag(tag), new Number(value));
            t->commit();
            wait_ended(t);
            say("updated " + std::to_string(tag) + " " + std::to_string(t->get_id().get_uint()));
            t->unpin();
        } else if (word == "taken") {
            // Whether this host learnt that the others dropped it and took it back.
            DBTX::Database_impl* impl = static_cast<DBTX::Database_impl*>(m_database);
            say(std::string("taken ") +
                (impl->get_tag_questions()->is_taken_back() ? "back" : "never"));
        } else if (word == "why") {
            // What this host holds of a tag and whom it would ask about it: printed by a test
            // that failed to read it.
            uint32_t tag = 0;
            in >> tag;
            DBTX::Database_impl* impl = static_cast<DBTX::Database_impl*>(m_database);
            DBNET::Dbnet_manager* dbnet = impl->get_net()->get_dbnet();
            const uint32_t own = impl->get_net()->get_own_host_id();
            std::string line = "why " + std::to_string(tag) + " taken " +
                               (impl->get_tag_questions()->is_taken_back() ? "back" : "never") +
                               " longest " + std::to_string(dbnet->get_longest_member(own)) +
                               " oldest " + std::to_string(dbnet->get_oldest_host()) + " sync " +
                               std::to_string(impl->get_net()->get_synchronizer_id()) + " versions";
            auto describe = [&line](const DBTX::Info_list* list) {
                if (!list) {
                    line += " unknown";
                    return;
                }
                for (DB::Info* info : list->versions()) {
                    line += " " + std::to_string(info->m_transaction_id.get_uint()) + ":";
                    DB::Transaction* creator = info->get_creator();
                    if (!creator) {
                        line += "none";
                        continue;
                    }
                    auto* real =
                        static_cast<DBTX::Transaction_impl*>(creator->get_real_transaction());
                    line += std::string(real->get_creation_seen() ? "" : "placeholder-") +
                            state_name(real);
                }
            };
            impl->get_info_container()->visit_list(DB::Tag(tag), describe);
            say(line);
        } else if (word == "begin") {
            int value = 0;
            in >> value;
            if (m_open)
                m_open->unpin();
            uint32_t known = 0;
            in >> known;
            m_open = start();
            const DB::Tag tag = m_open->store(new Number(value));
            if (known != 0)
                m_open->store(DB::Tag(known), new Number(value));
            say("begun " + std::to_string(m_open->get_id().get_uint()) + " " +
                std::to_string(tag.get_uint()));
        } else if (word == "confirmed") {
            // Whether every owner confirmed the versions of the transaction begun.
            const bool confirmed =
                m_open && static_cast<DBTX::Transaction_impl*>(m_open)
                              ->get_update_state()
                              .outstanding_confirmations.empty();
            say(std::string("confirmed ") + (confirmed ? "yes" : "no"));
        } else if (word == "commit") {
            if (!m_open) {
                say("error nothing begun");
                return true;
            }
            m_open->commit();
            wait_ended(m_open);
            say("ended " + std::to_string(m_open->get_id().get_uint()) + " " +
                state_name(m_open));
            m_open->unpin();
            m_open = nullptr;
        } else if (word == "read") {
            uint32_t tag = 0;
            in >> tag;
            DB::Transaction* t = start();
            std::string value = "none";
            // A tag without a version this transaction sees would read as an empty element.
            if (t->get_tag_version(DB::Tag(tag)).m_tag != 0) {
                DB::Access<Number> number(DB::Tag(tag), t);
                if (number.get_ptr())
                    value = std::to_string(number->value);
            }
            t->abort();
            t->unpin();
            say("value " + std::to_string(tag) + " " + value);
        } else if (word == "drop") {
            uint32_t tag = 0;
            in >> tag;
            DB::Info* info = visible_version(DB::Tag(tag)).get();
            // Records go only through garbage collection, not while the version is visible.
            DBTX::Info_container* container =
                static_cast<DBTX::Database_impl*>(m_database)->get_info_container();
            say("dropped " + std::to_string(tag) + (info && container->flush(info) ? " yes" : " no"));
        } else if (word == "held") {
            uint32_t tag = 0;
            in >> tag;
            const DB::Info_ptr info = visible_version(DB::Tag(tag));
            bool held = false;
            if (info) {
                std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
                held = info->get_element() != nullptr;
            }
            say("held " + std::to_string(tag) + (held ? " yes" : " no"));
        } else if (word == "state") {
            uint32_t id = 0;
            in >> id;
            DB::Transaction* t = m_database->get_transaction(MATH::Wrap_counter(id));
            say("state " + std::to_string(id) + " " + (t ? state_name(t) : "gone"));
            if (t)
                t->unpin();
        } else if (word == "tags") {
            unsigned int count = 0;
            in >> count;
            std::vector<uint32_t> tags;
            DBTX::Database_impl* impl = static_cast<DBTX::Database_impl*>(m_database);
            for (unsigned int i = 0; i < count; ++i)
                tags.push_back(impl->allocate_tag().get_uint());
            say("tags " + ranges(tags));
        } else if (word == "lock") {
            uint32_t tag = 0;
            in >> tag;
            m_database->lock(DB::Tag(tag));
            say("locked " + std::to_string(tag));
        } else if (word == "unlock") {
            uint32_t tag = 0;
            in >> tag;
            m_database->unlock(DB::Tag(tag));
            say("unlocked " + std::to_string(tag));
        } else if (word == "owner") {
            uint32_t tag = 0;
            in >> tag;
            DBTX::Database_impl* impl = static_cast<DBTX::Database_impl*>(m_database);
            say("owner " + std::to_string(tag) + " " +
                std::to_string(impl->get_lock_manager()->get_owner_host(DB::Tag(tag))));
        } else if (word == "hook") {
            NET::MESH::Fault_hook hook;
            in >> hook.loss >> hook.duplicate >> hook.delay >> hook.seed;
            m_cluster->set_fault_hook(hook);
            say("hooked");
        } else if (word == "fragments") {
            uint64_t count = 0;
            Spread job;
            in >> count >> job.rounds >> job.stall_host;
            if (!in || count == 0 || count > 100000) {
                say("error bad fragments " + line);
                return true;
            }
            job.prepare(count);
            DB::Transaction* t = start();
            t->execute_fragmented(&job, count);
            t->abort();
            t->unpin();
            say(job.answer());
        } else if (word == "release") {
            g_released = true;
            say("released");
        } else if (word == "stall") {
            double seconds = 0;
            in >> seconds;
            m_stall_seconds.store(seconds);
            m_stall.signal();
            say("stalling");
        } else if (word == "quit") {
            return false;
        } else if (!word.empty()) {
            say("error unknown command " + word);
        }
        return true;
    }

    MSG::Selector_impl* m_selector;
    NET::MESH::Mesh_cluster_manager* m_cluster;
    SERIAL::Deserialization_manager* m_manager;
    DB::Database* m_database = nullptr;
    DB::Transaction* m_open = nullptr;
    std::unique_ptr<SCHED::IScheduler> m_scheduler;
    // The database calls it, it does not own it.
    std::unique_ptr<EVENT::Event0_base> m_ready;
    MSG::Deferred_callback m_stall;
    std::atomic<double> m_stall_seconds{0};
    std::thread m_worker;
};

// Standard error, each line after the host's id and the time, so that the lines of hosts
// sharing one test's output can be told apart and put in order.
class Trace_target : public LOG::ILog_target {
public:
    bool message(SYSTEM::Module_id, LOG::ILogger::Category, int, int, const char* header,
                 const char* text, bool) override
    {
        const double now = std::chrono::duration<double>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        std::fprintf(stderr, "host %u %.6f %s %s\n", g_own_id, now, header, text);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Trace_target trace;
    const bool tracing = std::getenv("VESK_DB_HOST_TRACE") != nullptr;
    if (tracing) {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(~0u);
        LOG::vsdk_log->add_log_target(&trace);
    }
    const int status = NET::MESH::TESTING::run_test_host(
        argc, argv, [](MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster) {
            g_own_id = cluster->get_own_id();
            Host host(selector, cluster);
            host.begin();
            selector->loop();
        });
    if (tracing) {
        LOG::vsdk_log->remove_log_target(&trace);
        LOG::Vsdk_log::exit();
    }
    return status;
}
