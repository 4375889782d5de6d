// Messages between two hosts of a real cluster (etcd on loopback, two managers in this
// process on selectors of their own) against the same number of framed messages over one bare
// loopback TCP stream written in bulk, the least any transport between two processes costs;
// a message's round trip between them against the same over a bare TCP stream;
// and the time the survivors of a cluster of real host processes take to name a new
// synchronizer after the old one was killed, against the same after it quit. Then the
// database over the mesh on 1, 3 and 5 host processes: element reads and commits per second
// (each against the same on one host; commits on 3 hosts also on the synchronizer itself), and
// the time from the SIGKILL of the synchronizer until a survivor commits again, against the
// same after it quit.
#include "bench/ratio_reporter.h"
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/local_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace QV;
using QV::NET::MESH::TESTING::Etcd_server;
using QV::NET::MESH::TESTING::Host_cluster;
using QV::NET::MESH::TESTING::Local_host;
using QV::NET::MESH::TESTING::Process;
using QV::NET::MESH::TESTING::Scratch_folder;

namespace {

const int MESSAGES = 2000;
const std::size_t MESSAGE_SIZE = 256;

Etcd_server* g_etcd = nullptr;
std::string g_secret_file;
int g_cluster = 0;

// Counts what arrives on one channel and wakes the waiting benchmark.
struct Counter {
    NET::Channel* channel = nullptr;
    std::mutex lock;
    std::condition_variable done;
    long count = 0;

    void read()
    {
        MSG::Iovector* message = nullptr;
        unsigned int sender = 0;
        long n = 0;
        while (channel->receive(&message, &sender)) {
            message->unpin();
            ++n;
        }
        std::lock_guard<std::mutex> guard(lock);
        count += n;
        done.notify_all();
    }
    bool wait_for(long n, double seconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        return done.wait_for(guard, std::chrono::duration<double>(seconds),
                             [&] { return count >= n; });
    }
};

// A host of a fresh cluster in this process on address, as a benchmark's hosts are: null when
// it did not start.
std::unique_ptr<Local_host> local_host(const std::string& address, const std::string& name)
{
    NET::MESH::Mesh_options options;
    options.etcd_endpoint = g_etcd->endpoint();
    options.cluster_name = name;
    options.lease_ttl = 2;
    options.poll_interval = 0.05;
    std::string error;
    if (!NET::MESH::read_secret_file(g_secret_file.c_str(), &options.secret, &error))
        return nullptr;
    options.listen_address.set_from_string(address.c_str());
    std::unique_ptr<Local_host> host(new Local_host);
    if (!host->start(options))
        return nullptr;
    return host;
}

// Two connected hosts of a fresh cluster; false (the benchmark skipped) when they did not
// join or connect.
bool host_pair(benchmark::State& state, const std::string& name, const std::string& first,
               const std::string& second, std::unique_ptr<Local_host>* a,
               std::unique_ptr<Local_host>* b)
{
    *a = local_host(first, name);
    *b = local_host(second, name);
    if (!*a || !*b) {
        state.SkipWithError("the hosts did not join");
        return false;
    }
    if (!(*a)->wait_connected(1, 4.0) || !(*b)->wait_connected(1, 4.0)) {
        state.SkipWithError("the hosts did not connect");
        return false;
    }
    return true;
}

// Two ends of one loopback TCP stream, both without Nagle's delay.
struct Loopback_stream {
    int near = -1;
    int far = -1;
    Loopback_stream()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        near = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address);
        far = accept(listener, nullptr, nullptr);
        setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        close(listener);
    }
    // Ends both directions, so that threads blocked on either end return.
    void shut()
    {
        shutdown(near, SHUT_RDWR);
        shutdown(far, SHUT_RDWR);
    }
    ~Loopback_stream()
    {
        close(near);
        close(far);
    }
};

void BM_mesh_messages(benchmark::State& state)
{
    std::unique_ptr<Local_host> a, b;
    if (!host_pair(state, "bench" + std::to_string(++g_cluster), "127.0.0.31:0", "127.0.0.32:0",
                   &a, &b))
        return;
    Counter counter;
    counter.channel = b->cluster()->get_channel(2, a->cluster()->get_own_id());
    counter.channel->set_read_callback(new EVENT::Event0<Counter>(&counter, &Counter::read));
    counter.channel->enable_read_callback();
    NET::Channel* out = a->cluster()->get_channel(2, b->cluster()->get_own_id());
    const std::string body(MESSAGE_SIZE, 'm');
    long target = 0;
    for (auto _ : state) {
        for (int i = 0; i < MESSAGES; ++i) {
            MSG::Iovector* message = MSG::Iovector::create(1, body.size());
            std::memcpy(message->data(0), body.data(), body.size());
            out->send(message, false);
            message->unpin();
        }
        target += MESSAGES;
        if (!counter.wait_for(target, 30.0)) {
            state.SkipWithError("messages were lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_mesh_messages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same messages, each behind a 4-byte length, over one loopback TCP stream.
void BM_tcp_peer_messages(benchmark::State& state)
{
    Loopback_stream stream;
    const int writer = stream.near;
    const int reader = stream.far;
    std::atomic<long> received{0};
    std::atomic<bool> stop{false};
    std::thread receiving([&] {
        std::string buffer;
        char chunk[65536];
        while (!stop) {
            const ssize_t n = recv(reader, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t at = 0;
            long frames = 0;
            while (buffer.size() - at >= 4) {
                std::uint32_t size = 0;
                std::memcpy(&size, buffer.data() + at, 4);
                size = ntohl(size);
                if (buffer.size() - at - 4 < size)
                    break;
                at += 4 + size;
                ++frames;
            }
            buffer.erase(0, at);
            received += frames;
        }
    });
    std::string frame(4 + MESSAGE_SIZE, 'm');
    const std::uint32_t size = htonl(static_cast<std::uint32_t>(MESSAGE_SIZE));
    std::memcpy(&frame[0], &size, 4);
    long target = 0;
    for (auto _ : state) {
        // Framed into one buffer and written in as few calls as the socket takes, as the mesh
        // batches what is queued for a host.
        std::string all;
        all.reserve(frame.size() * MESSAGES);
        for (int i = 0; i < MESSAGES; ++i)
            all += frame;
        for (std::size_t done = 0; done < all.size();) {
            const ssize_t n = send(writer, all.data() + done, all.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                state.SkipWithError("write failed");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        target += MESSAGES;
        while (received < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    stop = true;
    stream.shut();
    receiving.join();
}
BENCHMARK(BM_tcp_peer_messages)->Unit(benchmark::kMillisecond)->UseRealTime();

const int ROUND_TRIPS = 200;

// Sends every message it receives straight back on the channel it came on.
struct Echo {
    NET::Channel* in = nullptr;
    NET::Channel* out = nullptr;
    void read()
    {
        MSG::Iovector* message = nullptr;
        unsigned int sender = 0;
        while (in->receive(&message, &sender)) {
            out->send(message, true);
            message->unpin();
        }
    }
};

// One small message to the other host and back, one at a time, from a thread that is not a
// selector's, as a database call waits for its answer: the latency a request to the
// synchronizer pays on top of the work.
void BM_mesh_round_trip(benchmark::State& state)
{
    std::unique_ptr<Local_host> a, b;
    if (!host_pair(state, "trip" + std::to_string(++g_cluster), "127.0.0.33:0", "127.0.0.34:0",
                   &a, &b))
        return;
    Echo echo;
    echo.in = b->cluster()->get_channel(3, a->cluster()->get_own_id());
    echo.out = echo.in;
    echo.in->set_read_callback(new EVENT::Event0<Echo>(&echo, &Echo::read));
    echo.in->enable_read_callback();
    Counter counter;
    counter.channel = a->cluster()->get_channel(3, b->cluster()->get_own_id());
    counter.channel->set_read_callback(new EVENT::Event0<Counter>(&counter, &Counter::read));
    counter.channel->enable_read_callback();
    long target = 0;
    for (auto _ : state) {
        for (int i = 0; i < ROUND_TRIPS; ++i) {
            MSG::Iovector* message = MSG::Iovector::create(1, 32);
            std::memset(message->data(0), 'r', 32);
            counter.channel->send(message, true);
            message->unpin();
            if (!counter.wait_for(++target, 30.0)) {
                state.SkipWithError("an answer was lost");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
}
BENCHMARK(BM_mesh_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same exchange over one loopback TCP stream with a framed 32-byte message, an
// echoing thread on the far side and a reading thread on the near side that hands each answer
// to the asking thread, as the mesh's selectors do.
void BM_tcp_peer_round_trip(benchmark::State& state)
{
    Loopback_stream stream;
    const int near = stream.near;
    const int far = stream.far;
    char frame[36] = {0};
    const std::uint32_t size = htonl(32);
    std::memcpy(frame, &size, 4);
    auto read_frame = [](int fd, char* into) {
        for (std::size_t have = 0; have < 36;) {
            const ssize_t n = recv(fd, into + have, 36 - have, 0);
            if (n <= 0)
                return false;
            have += static_cast<std::size_t>(n);
        }
        return true;
    };
    std::thread echoing([&] {
        char got[36];
        while (read_frame(far, got))
            if (send(far, got, sizeof got, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof got))
                break;
    });
    std::mutex lock;
    std::condition_variable arrived;
    long answers = 0;
    std::thread reading([&] {
        char got[36];
        while (read_frame(near, got)) {
            std::lock_guard<std::mutex> guard(lock);
            ++answers;
            arrived.notify_all();
        }
    });
    long target = 0;
    for (auto _ : state)
        for (int i = 0; i < ROUND_TRIPS; ++i) {
            if (send(near, frame, sizeof frame, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof frame)) {
                state.SkipWithError("write failed");
                break;
            }
            std::unique_lock<std::mutex> guard(lock);
            arrived.wait(guard, [&] { return answers > target; });
            ++target;
        }
    state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
    stream.shut();
    echoing.join();
    reading.join();
}
BENCHMARK(BM_tcp_peer_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits until every line was printed, earlier lines included.
bool wait_all(Process* process, std::set<std::string> lines)
{
    for (const std::string& seen : process->seen())
        lines.erase(seen);
    return lines.empty() || process->wait_for(
                                [&](const std::string& line) {
                                    lines.erase(line);
                                    return lines.empty();
                                },
                                10.0);
}

// Seconds from the end of the synchronizer of three host processes (lease of 1 s) until both
// survivors announced the next one: after a SIGKILL the survivors learn of it when its lease
// runs out; its peer, an orderly "quit", gives the lease back at once, so the two differ by
// what failure detection costs.
void failover(benchmark::State& state, bool kill)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "failover" + std::to_string(++g_cluster);
        std::map<std::string, std::string> env = {{"VESK_CLUSTER_ETCD", g_etcd->endpoint()},
                                                  {"VESK_CLUSTER_NAME", name},
                                                  {"VESK_CLUSTER_SECRET_FILE", g_secret_file},
                                                  {"VESK_CLUSTER_LEASE_TTL", "1"}};
        Process hosts[3];
        bool ok = true;
        std::string line;
        for (int i = 0; i < 3 && ok; ++i)
            ok = hosts[i].start(VESK_MESH_HOST, {"127.0.0." + std::to_string(41 + i) + ":0"}, env) &&
                 hosts[i].read_line(&line, 10.0) && line == "id " + std::to_string(i + 1);
        for (int i = 0; i < 3 && ok; ++i)
            ok = wait_all(&hosts[i], {"connected 1 1", "connected 2 1", "connected 3 1"});
        if (!ok) {
            state.SkipWithError("the cluster did not form");
            return;
        }
        state.ResumeTiming();
        if (kill)
            hosts[0].signal(SIGKILL);
        else
            hosts[0].send_line("quit");
        hosts[0].wait(5.0);
        ok = wait_all(&hosts[1], {"sync 2"}) && wait_all(&hosts[2], {"sync 2"});
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("no new synchronizer");
            return;
        }
        for (Process& host : hosts)
            if (host.running()) {
                host.send_line("quit");
                host.wait(5.0);
            }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_failover_after_kill(benchmark::State& state)
{
    failover(state, true);
}
BENCHMARK(BM_failover_after_kill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_failover_after_quit(benchmark::State& state)
{
    failover(state, false);
}
BENCHMARK(BM_failover_after_quit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The database host program; VESK_BENCH_DB_HOST names another build of it, so that two
// builds can be measured in turns on the same machine.
const char* database_host_program()
{
    const char* other = std::getenv("VESK_BENCH_DB_HOST");
    return other && *other ? other : VESK_DB_HOST;
}

// Database hosts 1 to count of a fresh cluster, each joined; null when it did not form.
std::unique_ptr<Host_cluster> database_cluster(int count)
{
    std::unique_ptr<Host_cluster> cluster(new Host_cluster(database_host_program()));
    std::string error;
    if (!cluster->start(&error))
        return nullptr;
    for (int i = 1; i <= count; ++i) {
        std::string first;
        if (!cluster->start_host(50 + i, {}, &first) || first != "id " + std::to_string(i))
            return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        std::set<std::string> wanted = {"ready"};
        for (int j = 1; j <= count; ++j)
            wanted.insert("member " + std::to_string(j) + " 1");
        if (!Host_cluster::wait_all(cluster->host(static_cast<size_t>(i)), wanted, 10.0))
            return nullptr;
    }
    return cluster;
}

// Sends every line at once and waits for as many answers starting with prefix.
bool batch(Process* host, const std::vector<std::string>& lines, const std::string& prefix,
           std::vector<std::string>* answers = nullptr)
{
    for (const std::string& line : lines)
        if (!host->send_line(line))
            return false;
    size_t left = lines.size();
    return host->wait_for(
        [&](const std::string& line) {
            if (line.compare(0, prefix.size(), prefix) != 0)
                return false;
            if (answers)
                answers->push_back(line);
            return --left == 0;
        },
        60.0);
}

const int OPERATIONS = 200;

// Commits of one stored element each, one after the other, from the host of index writer.
void commits_on(benchmark::State& state, int count, size_t writer_index)
{
    std::unique_ptr<Host_cluster> cluster = database_cluster(count);
    if (!cluster) {
        state.SkipWithError("the cluster did not form");
        return;
    }
    Process* writer = cluster->host(writer_index);
    const std::vector<std::string> lines(OPERATIONS, "store 3");
    for (auto _ : state)
        if (!batch(writer, lines, "stored ")) {
            state.SkipWithError("commits did not come back");
            return;
        }
    state.SetItemsProcessed(state.iterations() * OPERATIONS);
}

// From the host with the highest id (on 3 and 5 hosts not the synchronizer, so every commit
// goes through it).
void BM_db_commits(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    commits_on(state, count, static_cast<size_t>(count - 1));
}
BENCHMARK(BM_db_commits)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// On the synchronizer itself, whose commit answers once another host has taken its end.
void BM_db_synchronizer_commits(benchmark::State& state)
{
    commits_on(state, static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_db_synchronizer_commits)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads, each in a transaction of its own, on the host with the highest id of elements stored
// on host 1: on 3 and 5 hosts the first read of each fetches it from its owner.
void BM_db_reads(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<Host_cluster> cluster = database_cluster(count);
    if (!cluster) {
        state.SkipWithError("the cluster did not form");
        return;
    }
    std::vector<std::string> stored;
    if (!batch(cluster->host(0), std::vector<std::string>(20, "store 8"), "stored ", &stored)) {
        state.SkipWithError("the elements were not stored");
        return;
    }
    std::vector<std::string> lines;
    for (int i = 0; i < OPERATIONS; ++i) {
        const std::string& answer = stored[static_cast<size_t>(i) % stored.size()];
        const size_t from = answer.find(' ') + 1;
        lines.push_back("read " + answer.substr(from, answer.find(' ', from) - from));
    }
    Process* reader = cluster->host(static_cast<size_t>(count - 1));
    for (auto _ : state)
        if (!batch(reader, lines, "value ")) {
            state.SkipWithError("reads did not come back");
            return;
        }
    state.SetItemsProcessed(state.iterations() * OPERATIONS);
}
BENCHMARK(BM_db_reads)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds from the end of the synchronizer of three database hosts until host 2, the next
// one, has committed again: after a SIGKILL, against its peer, an orderly "quit".
void db_failover(benchmark::State& state, bool kill)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Host_cluster> cluster = database_cluster(3);
        if (!cluster || !batch(cluster->host(1), {"store 1"}, "stored ")) {
            state.SkipWithError("the cluster did not form");
            return;
        }
        state.ResumeTiming();
        if (kill)
            cluster->host(0)->signal(SIGKILL);
        else
            cluster->host(0)->send_line("quit");
        cluster->host(0)->wait(5.0);
        const bool ok = batch(cluster->host(1), {"store 2"}, "stored ");
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("no commit after the failover");
            return;
        }
        cluster.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_db_failover_after_kill(benchmark::State& state)
{
    db_failover(state, true);
}
BENCHMARK(BM_db_failover_after_kill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_db_failover_after_quit(benchmark::State& state)
{
    db_failover(state, false);
}
BENCHMARK(BM_db_failover_after_quit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A fragmented job of 36 fragments, each a fixed amount of arithmetic, started on host 1 of
// count hosts: fragment i belongs to host i % 3 + 1, so on one host all run there, on 3 hosts a
// third each. Every host runs 3 worker threads.
void BM_fragmented_job(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int FRAGMENTS = 36;
    std::unique_ptr<Host_cluster> cluster = database_cluster(count);
    if (!cluster) {
        state.SkipWithError("the cluster did not form");
        return;
    }
    const std::string line = "fragments " + std::to_string(FRAGMENTS) + " 5000000 0";
    for (auto _ : state)
        if (!batch(cluster->host(0), {line}, "ran ")) {
            state.SkipWithError("the job did not come back");
            return;
        }
    state.SetItemsProcessed(state.iterations() * FRAGMENTS);
}
BENCHMARK(BM_fragmented_job)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Scratch_folder folder;
    g_secret_file = folder.write_private("secret", "a-benchmark-secret-0123456789");
    Etcd_server etcd;
    std::string error;
    if (!etcd.start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    g_etcd = &etcd;
    // The database's figures on several hosts each against the same on one host.
    vesk_bench::Ratio_reporter reporter(
        {{"BM_mesh_messages/real_time", "BM_tcp_peer_messages/real_time"},
         {"BM_mesh_round_trip/real_time", "BM_tcp_peer_round_trip/real_time"},
         {"BM_db_commits/3/real_time", "BM_db_commits/1/real_time"},
         {"BM_db_commits/5/real_time", "BM_db_commits/1/real_time"},
         {"BM_db_synchronizer_commits/3/real_time", "BM_db_commits/1/real_time"},
         {"BM_db_reads/3/real_time", "BM_db_reads/1/real_time"},
         {"BM_db_reads/5/real_time", "BM_db_reads/1/real_time"},
         {"BM_fragmented_job/3/real_time", "BM_fragmented_job/1/real_time"},
         {"BM_failover_after_kill/iterations:3/real_time",
          "BM_failover_after_quit/iterations:3/real_time"},
         {"BM_db_failover_after_kill/iterations:3/real_time",
          "BM_db_failover_after_quit/iterations:3/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
