// The database replicated across real host processes on this machine: an etcd server of the
// test's own, hosts joined over the mesh, each in a network namespace of its own where the
// machine allows (else on loopback addresses), and faults a test injects by signals and by
// setting a host's link down.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Host_cluster;
using QV::NET::MESH::TESTING::Process;

// Generous: under heavy load a host takes seconds to notice a lease that ran out.
const double LIMIT = 30.0;

// Leases that outlast the stalls of a loaded machine. A fragment test expects each fragment
// where its job put it, which holds only while every host stays a member: a host whose
// one-second lease runs out while the sanitizers and other tests keep it from renewing leaves,
// and its fragments then rightly run on the originating host, or not at all when that host's
// transaction was aborted with its leave.
const std::map<std::string, std::string> STEADY_LEASES = {{"VESK_CLUSTER_LEASE_TTL", "4"}};

class Process_cluster : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Process_cluster() : Host_cluster_test(VESK_DB_HOST, true, LIMIT) {}

    // Hosts with ids 1 to count, each with its database joined, host 1 the synchronizer; host
    // `proxied` reaches etcd through m_proxy.
    void start(int count, const std::map<std::string, std::string>& extra = {}, int proxied = 0)
    {
        m_count = count;
        for (int i = 1; i <= count; ++i) {
            std::map<std::string, std::string> variables = extra;
            if (i == proxied)
                for (const auto& variable : through_proxy())
                    variables[variable.first] = variable.second;
            std::string first;
            Process* process = m_cluster.start_host(i, variables, &first);
            ASSERT_NE(process, nullptr);
            ASSERT_EQ(first, "id " + std::to_string(i));
        }
        for (int i = 1; i <= count; ++i) {
            std::set<std::string> wanted = {"ready", "sync 1"};
            for (int j = 1; j <= count; ++j)
                wanted.insert("member " + std::to_string(j) + " 1");
            ASSERT_TRUE(Host_cluster::wait_all(host(i), wanted, LIMIT))
                << "host " << i << " wrote: " << written(i);
        }
    }
    std::string written(int id)
    {
        std::string all;
        for (const std::string& line : host(id)->seen())
            all += "\n  " + line;
        return all;
    }
    // The scheduler's state letter of host id's process (R, S, T: stopped, ...), "gone" once
    // it was waited for: a host the test stopped that runs again, or one that died, shows
    // here.
    std::string process_state(int id)
    {
        Process* process = host(id);
        if (!process->running())
            return "gone";
        std::ifstream file("/proc/" + std::to_string(process->pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name in parentheses may hold anything; the state follows its last ')'.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size())
            return "unknown";
        return text.substr(close + 2, 1);
    }
    // What each host holds of tag and whom it would ask about it.
    std::string held_of(const std::string& tag, int count = 3)
    {
        std::string all;
        for (int id = 1; id <= count; ++id)
            all += "\nhost " + std::to_string(id) + ": " + ask(id, "why " + tag, "why ");
        return all;
    }
    // What hosts 1 to count wrote of members and the synchronizer, and each one's process
    // state: a host that left during a job shows here.
    std::string memberships(int count = 3)
    {
        std::string all;
        for (int id = 1; id <= count; ++id) {
            all += "\nhost " + std::to_string(id) + " (process " + process_state(id) + "):";
            for (const std::string& line : host(id)->seen())
                if (line.compare(0, 7, "member ") == 0 || line.compare(0, 5, "sync ") == 0)
                    all += " [" + line + "]";
        }
        return all;
    }
    // Host id, asked to stall, holds its share (fragments 2 and 5) of a job of six.
    bool holds_fragments_of_six(int id)
    {
        return host(id)->wait_for(
            [](const std::string& line) { return line == "holding 2" || line == "holding 5"; },
            LIMIT);
    }
    // The "ran ..." answer of a job host id started without waiting for it.
    bool ran_answer(int id, std::string* answer)
    {
        return host(id)->wait_for(
            [answer](const std::string& line) {
                if (line.compare(0, 4, "ran ") != 0)
                    return false;
                *answer = line;
                return true;
            },
            LIMIT);
    }
    std::string ask(int id, const std::string& line, const std::string& prefix)
    {
        return Host_cluster::ask(host(id), line, prefix, LIMIT);
    }
    // Whether host id's newest word of wanted's kind ("member <m> <0|1>", "sync <h>"), read
    // already by an answer waited for meanwhile or still to come, is the wanted one: a host can
    // come back while the test waits for something else, and then no further line tells of it.
    bool newest_word_is(int id, const std::string& wanted)
    {
        const std::string prefix = wanted.substr(0, wanted.rfind(' ') + 1);
        const std::vector<std::string>& seen = host(id)->seen();
        for (auto line = seen.rbegin(); line != seen.rend(); ++line)
            if (line->compare(0, prefix.size(), prefix) == 0) {
                if (*line == wanted)
                    return true;
                break;
            }
        return host(id)->wait_for_line(wanted, LIMIT);
    }
    // Takes what every other host still running wrote so far of host id, and waits until
    // each counts it in. A wait for its leave after a fault then looks only at lines written
    // since, and finds the leave the fault caused, not one of a lease that lapsed and came
    // back while the cluster started (the host was still a member then, and took messages).
    ::testing::AssertionResult others_count_in(int id)
    {
        const std::string in = "member " + std::to_string(id) + " 1";
        for (int other = 1; other <= m_count; ++other) {
            const std::string state = process_state(other);
            if (other == id || state == "gone" || state == "T")
                continue;
            host(other)->take_written("member " + std::to_string(id) + " ");
            if (!newest_word_is(other, in))
                return ::testing::AssertionFailure()
                       << "host " << other << " does not count host " << id << " in"
                       << memberships(m_count);
        }
        return ::testing::AssertionSuccess();
    }
    void kill(int id)
    {
        EXPECT_TRUE(others_count_in(id));
        host(id)->signal(SIGKILL);
        host(id)->wait(LIMIT);
    }
    ::testing::AssertionResult hang(int id)
    {
        ::testing::AssertionResult in = others_count_in(id);
        if (in)
            host(id)->signal(SIGSTOP);
        return in;
    }
    ::testing::AssertionResult cut(int id)
    {
        ::testing::AssertionResult in = others_count_in(id);
        if (in && !m_cluster.set_link(id, false))
            return ::testing::AssertionFailure() << "the link of host " << id << " stays up";
        return in;
    }
    int m_count = 0;
    // The answer to a read of tag on host id once it no longer reads as lost ("none"), which
    // it does until the host holding the data was asked for it again.
    std::string read_once_found(int id, const std::string& tag)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
        std::string value;
        do {
            value = ask(id, "read " + tag, "value ");
            if (value != "value " + tag + " none")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return value;
    }
    // Asks host id line until it answers wanted, for at most the limit.
    bool until(int id, const std::string& line, const std::string& wanted)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
        const std::string prefix = wanted.substr(0, wanted.find(' ') + 1);
        while (std::chrono::steady_clock::now() < end) {
            if (ask(id, line, prefix) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether host id came to hold tag's element without asking for it. A store streams the
    // element to every host, and a copy still on its way when a reader drops its own would
    // come in after the drop: a test that needs the copy gone waits for it first.
    bool got_stored_copy(int id, const std::string& tag)
    {
        return until(id, "held " + tag, "held " + tag + " yes");
    }
    // Drops host id's copy of tag's element. A record something on the host still pins for a
    // moment (the read just before, a message about it) is not dropped at once: asked again.
    bool drop_copy(int id, const std::string& tag)
    {
        return until(id, "drop " + tag, "dropped " + tag + " yes");
    }
    // Stores value through process; the tag. A store that did not answer committed fails the
    // test here, not at a later read that rightly finds nothing.
    static std::string store_on(Process* process, int value)
    {
        const std::string answer =
            Host_cluster::ask(process, "store " + std::to_string(value), "stored ", LIMIT);
        EXPECT_EQ(answer.substr(answer.rfind(' ') + 1), "committed") << answer;
        return stored_tag(answer);
    }
    // Takes count tags on host id into tags; a tag handed out before fails the test.
    void take_tags(int id, int count, std::set<uint32_t>* tags);
    // The tag an answer "stored TAG TRANSACTION STATE" names.
    static std::string stored_tag(const std::string& answer)
    {
        std::istringstream in(answer);
        std::string word, tag;
        in >> word >> tag;
        return tag;
    }
};

// "a-b,c": every tag of the runs.
std::vector<uint32_t> expand(const std::string& answer)
{
    std::vector<uint32_t> tags;
    std::string text = answer.substr(answer.find(' ') + 1);
    std::istringstream in(text);
    std::string run;
    while (std::getline(in, run, ',')) {
        const size_t dash = run.find('-');
        const uint32_t first = static_cast<uint32_t>(std::strtoul(run.c_str(), nullptr, 10));
        const uint32_t last =
            dash == std::string::npos
                ? first
                : static_cast<uint32_t>(std::strtoul(run.c_str() + dash + 1, nullptr, 10));
        for (uint32_t tag = first; tag <= last && tag != 0; ++tag)
            tags.push_back(tag);
    }
    return tags;
}

void Process_cluster::take_tags(int id, int count, std::set<uint32_t>* tags)
{
    const std::string answer = ask(id, "tags " + std::to_string(count), "tags ");
    const std::vector<uint32_t> got = expand(answer);
    EXPECT_EQ(got.size(), static_cast<size_t>(count)) << "host " << id << ": " << answer;
    for (uint32_t tag : got)
        EXPECT_TRUE(tags->insert(tag).second) << "tag " << tag << " twice, on host " << id;
}

TEST_F(Process_cluster, elements_stored_on_one_host_are_read_on_all)
{
    start(3);
    // Stored on a host that is not the synchronizer, and on the synchronizer.
    const std::vector<std::pair<int, int>> stores = {{2, 41}, {1, 17}, {3, -5}};
    for (const auto& store : stores) {
        const std::string answer = ask(store.first, "store " + std::to_string(store.second),
                                       "stored ");
        ASSERT_FALSE(answer.empty()) << "host " << store.first;
        const std::string tag = stored_tag(answer);
        for (int reader = 1; reader <= 3; ++reader)
            EXPECT_EQ(ask(reader, "read " + tag, "value "),
                      "value " + tag + " " + std::to_string(store.second))
                << "stored on host " << store.first << ", read on host " << reader;
    }
}

TEST_F(Process_cluster, a_commit_while_the_synchronizer_dies_ends_the_same_everywhere)
{
    start(3);
    const std::string begun = ask(2, "begin 7", "begun ");
    ASSERT_FALSE(begun.empty());
    std::istringstream in(begun);
    std::string word, id, tag;
    in >> word >> id >> tag;
    host(2)->send_line("commit");
    kill(1);
    // Never left open: ended one way or the other once host 2 took over.
    std::string ended;
    ASSERT_TRUE(host(2)->wait_for(
        [&](const std::string& line) {
            if (line.compare(0, 6, "ended ") != 0)
                return false;
            ended = line;
            return true;
        },
        LIMIT));
    ASSERT_TRUE(ended == "ended " + id + " committed" || ended == "ended " + id + " aborted")
        << ended;
    const bool committed = ended == "ended " + id + " committed";
    for (int reader : {2, 3}) {
        // The new synchronizer tells host 3 of the end after it has told host 2: host 3 may
        // still see the transaction open for a moment, but not for ever.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
        std::string state = ask(reader, "state " + id, "state ");
        while (state == "state " + id + " open" && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state = ask(reader, "state " + id, "state ");
        }
        EXPECT_NE(state, "state " + id + " open") << "host " << reader;
        if (state != "state " + id + " gone") {
            EXPECT_EQ(state, "state " + id + (committed ? " committed" : " aborted"))
                << "host " << reader;
        }
        EXPECT_EQ(ask(reader, "read " + tag, "value "),
                  "value " + tag + (committed ? " 7" : " none"))
            << "host " << reader;
    }
}

TEST_F(Process_cluster, tags_stay_unique_through_failover)
{
    start(3);
    std::set<uint32_t> tags;
    for (int id = 1; id <= 3; ++id)
        take_tags(id, 1, &tags);
    kill(1);
    ASSERT_TRUE(Host_cluster::wait_all(host(2), {"sync 2"}, LIMIT));
    ASSERT_TRUE(Host_cluster::wait_all(host(3), {"sync 2"}, LIMIT));
    // Past the block each survivor holds, so each asks the new synchronizer for more.
    for (int id : {2, 3})
        take_tags(id, 8193, &tags);
    EXPECT_EQ(tags.size(), 3u + 2u * 8193u);
}

TEST_F(Process_cluster, a_lock_whose_holder_dies_is_released)
{
    // A holder whose one-second lease runs out under load leaves, and its lock rightly goes
    // to the waiter before it dies.
    start(3, STEADY_LEASES);
    ASSERT_EQ(ask(3, "lock 77", "locked "), "locked 77");
    host(2)->send_line("lock 77");
    // Queued behind the holder for as long as it lives.
    EXPECT_FALSE(host(2)->wait_for_line("locked 77", 0.5)) << memberships();
    kill(3);
    EXPECT_TRUE(host(2)->wait_for_line("locked 77", LIMIT));
    EXPECT_EQ(ask(2, "unlock 77", "unlocked "), "unlocked 77");
    EXPECT_EQ(ask(1, "lock 77", "locked "), "locked 77");
}

TEST_F(Process_cluster, a_hung_host_is_dropped_the_rest_go_on_and_it_comes_back_with_its_data)
{
    start(3);
    const std::string before = stored_tag(ask(3, "store 5", "stored "));
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(hang(3));
    for (int id : {1, 2})
        ASSERT_TRUE(host(id)->wait_for_line("member 3 0", LIMIT)) << "host " << id;
    const std::string during = stored_tag(ask(2, "store 9", "stored "));
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(ask(1, "read " + during, "value "), "value " + during + " 9");
    host(3)->signal(SIGCONT);
    // Its lease ran out: it files itself again under its id, with what it held.
    for (int id : {1, 2})
        ASSERT_TRUE(host(id)->wait_for_line("member 3 1", LIMIT)) << "host " << id;
    EXPECT_EQ(ask(3, "read " + before, "value "), "value " + before + " 5");
    EXPECT_EQ(ask(1, "read " + before, "value "), "value " + before + " 5");
    EXPECT_EQ(ask(3, "read " + during, "value "), "value " + during + " 9");
}

TEST_F(Process_cluster, a_host_rejoining_with_its_old_id_reads_what_was_stored)
{
    start(3);
    const std::string tag = stored_tag(ask(1, "store 12", "stored "));
    ASSERT_FALSE(tag.empty());
    host(3)->send_line("quit");
    EXPECT_EQ(host(3)->wait(LIMIT), 0);
    ASSERT_TRUE(host(1)->wait_for_line("member 3 0", LIMIT));
    std::string first;
    Process* again = m_cluster.start_host(3, {{"VESK_CLUSTER_HOST_ID", "3"}}, &first);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(first, "id 3");
    ASSERT_TRUE(Host_cluster::wait_all(again, {"ready"}, LIMIT));
    EXPECT_EQ(Host_cluster::ask(again, "read " + tag, "value ", LIMIT), "value " + tag + " 12");
    const std::string after = stored_tag(Host_cluster::ask(again, "store 13", "stored ", LIMIT));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(ask(2, "read " + after, "value "), "value " + after + " 13");
}

// Restarted with its old id, the killed synchronizer is again the lowest id, but it lost every
// count it kept: the ids it hands out go on from those the others used meanwhile, so what was
// committed stays visible everywhere.
TEST_F(Process_cluster, a_killed_synchronizer_restarted_with_its_id_goes_on_from_the_others_ids)
{
    start(3);
    std::map<int, Process*> hosts = {{1, host(1)}, {2, host(2)}, {3, host(3)}};
    std::vector<std::pair<std::string, int>> stored;
    auto store = [&](int id, int value) {
        const std::string tag = store_on(hosts[id], value);
        EXPECT_FALSE(tag.empty()) << "store " << value << " on host " << id;
        stored.emplace_back(tag, value);
    };
    store(1, 20);
    kill(1);
    ASSERT_TRUE(Host_cluster::wait_all(host(2), {"sync 2"}, LIMIT));
    ASSERT_TRUE(Host_cluster::wait_all(host(3), {"sync 2"}, LIMIT));
    // Past the ids a fresh counter hands out first.
    for (int value = 21; value < 31; ++value)
        store(2 + value % 2, value);
    std::string first;
    hosts[1] = m_cluster.start_host(1, {{"VESK_CLUSTER_HOST_ID", "1"}}, &first);
    ASSERT_NE(hosts[1], nullptr);
    EXPECT_EQ(first, "id 1");
    ASSERT_TRUE(Host_cluster::wait_all(hosts[1], {"ready"}, LIMIT));
    for (int id : {2, 3})
        ASSERT_TRUE(host(id)->wait_for_line("member 1 1", LIMIT)) << "host " << id;
    for (int value = 31; value < 37; ++value)
        store(1 + value % 3, value);
    for (int reader = 1; reader <= 3; ++reader)
        for (const auto& element : stored)
            EXPECT_EQ(Host_cluster::ask(hosts[reader], "read " + element.first, "value ", LIMIT),
                      "value " + element.first + " " + std::to_string(element.second))
                << "read on host " << reader << memberships();
}

TEST_F(Process_cluster, a_host_cut_off_is_dropped_and_catches_up_when_its_link_is_back)
{
    if (!m_cluster.isolated())
        GTEST_SKIP() << "no network namespaces here: " << m_cluster.why_not_isolated();
    start(3);
    ASSERT_TRUE(cut(3));
    for (int id : {1, 2})
        ASSERT_TRUE(host(id)->wait_for_line("member 3 0", LIMIT)) << "host " << id;
    // The rest go on without it.
    const std::string during = store_on(host(2), 21);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(ask(1, "read " + during, "value "), "value " + during + " 21");
    ASSERT_TRUE(m_cluster.set_link(3, true));
    for (int id : {1, 2})
        ASSERT_TRUE(newest_word_is(id, "member 3 1")) << "host " << id << memberships();
    // Cut off, host 3 saw the others leave and may have taken the role itself: it serves
    // again once it has given way to host 1.
    for (const char* word : {"member 1 1", "member 2 1", "sync 1"})
        ASSERT_TRUE(newest_word_is(3, word)) << word << memberships();
    EXPECT_EQ(ask(3, "read " + during, "value "), "value " + during + " 21");
    const std::string after = store_on(host(3), 22);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(ask(1, "read " + after, "value "), "value " + after + " 22") << memberships();
}

// Lost, doubled and late messages must not cost a commit. Hosts stay members throughout:
// on one-second leases a loaded machine lets a writer's lease lapse now and then, and the
// open transactions of a host that left are rightly aborted.
TEST_F(Process_cluster, commits_and_reads_come_through_loss_duplication_and_delay)
{
    start(3, STEADY_LEASES);
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(ask(id, "hook 0.2 0.2 0.002 " + std::to_string(id), "hooked"), "hooked");
    std::vector<std::pair<std::string, int>> stored;
    for (int value = 1; value <= 4; ++value) {
        const int writer = 1 + value % 3;
        const std::string answer = ask(writer, "store " + std::to_string(value), "stored ");
        const std::string tag = stored_tag(answer);
        ASSERT_FALSE(tag.empty()) << "value " << value << " on host " << writer;
        ASSERT_EQ(answer.substr(answer.rfind(' ') + 1), "committed")
            << answer << " on host " << writer << "\n"
            << memberships();
        stored.emplace_back(tag, value);
    }
    for (const auto& element : stored)
        for (int reader = 1; reader <= 3; ++reader)
            EXPECT_EQ(ask(reader, "read " + element.first, "value "),
                      "value " + element.first + " " + std::to_string(element.second))
                << "host " << reader;
}

// What "fragments COUNT 0 STALL" on a host answers when fragment i ran on hosts[i] and came
// in once: fragment i gives i * i + 7.
std::string ran_once(const std::vector<int>& hosts)
{
    std::string on, once;
    long long sum = 0;
    for (size_t i = 0; i < hosts.size(); ++i) {
        on += (i ? "," : "") + std::to_string(hosts[i]);
        once += i ? ",1" : "1";
        sum += static_cast<long long>(i * i + 7);
    }
    return "ran " + on + " " + once + " " + std::to_string(sum);
}

TEST_F(Process_cluster, a_fragmented_job_is_spread_over_the_hosts_and_each_result_is_integrated_once)
{
    start(3, STEADY_LEASES);
    struct Case {
        int origin;
        int count;
        std::vector<int> hosts;
    };
    const std::vector<Case> cases = {
        {2, 9, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {1, 4, {1, 2, 3, 1}},
        // Fewer fragments than hosts: host 3 gets none.
        {3, 2, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.origin, "fragments " + std::to_string(c.count) + " 0 0", "ran "),
                  ran_once(c.hosts))
            << "from host " << c.origin << memberships();
}

TEST_F(Process_cluster, duplicated_fragment_reports_still_integrate_each_fragment_once)
{
    start(3, STEADY_LEASES);
    for (int id = 1; id <= 3; ++id)
        // Lost frames are sent again as well, so reports also come twice after a loss.
        ASSERT_EQ(ask(id, "hook 0.1 0.5 0.001 " + std::to_string(10 + id), "hooked"), "hooked");
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(ask(1, "fragments 12 0 0", "ran "),
                  ran_once({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}))
            << "round " << round << memberships();
}

TEST_F(Process_cluster, the_fragments_of_a_host_killed_with_them_in_hand_run_again_on_the_originating_host)
{
    start(3, STEADY_LEASES);
    host(2)->send_line("fragments 6 0 3");
    // Host 3 holds fragments 2 and 5 and keeps them.
    ASSERT_TRUE(holds_fragments_of_six(3)) << "host 3 wrote: " << written(3);
    kill(3);
    std::string answer;
    ASSERT_TRUE(ran_answer(2, &answer)) << "host 2 wrote: " << written(2);
    EXPECT_EQ(answer, ran_once({1, 2, 2, 1, 2, 2})) << memberships();
    // The survivors go on with the next job between them.
    EXPECT_EQ(ask(1, "fragments 3 0 0", "ran "), ran_once({1, 2, 1})) << memberships();
}

TEST_F(Process_cluster, a_hung_hosts_late_results_are_not_integrated_and_it_takes_fragments_again)
{
    // Hung on purpose, host 3 is dropped once its lease ran out; before, under load, a
    // one-second lease could run out before the job gave it its fragments.
    start(3, STEADY_LEASES);
    host(2)->send_line("fragments 6 0 3");
    ASSERT_TRUE(holds_fragments_of_six(3)) << "host 3 wrote: " << written(3) << memberships();
    ASSERT_TRUE(hang(3));
    // Dropped, so its fragments run again on host 2, and the job is over before it wakes.
    std::string answer;
    ASSERT_TRUE(ran_answer(2, &answer)) << "host 2 wrote: " << written(2);
    EXPECT_EQ(answer, ran_once({1, 2, 2, 1, 2, 2}));
    host(3)->signal(SIGCONT);
    for (int id : {1, 2})
        ASSERT_TRUE(host(id)->wait_for_line("member 3 1", LIMIT)) << "host " << id;
    // Its results of the old job go out now, while host 2 runs the next one.
    ASSERT_EQ(ask(3, "release", "released"), "released");
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(ask(2, "fragments 6 0 0", "ran "), ran_once({1, 2, 3, 1, 2, 3}))
            << "round " << round;
}

TEST_F(Process_cluster, the_copy_a_reader_kept_serves_readers_after_its_only_owner_is_killed)
{
    start(3, {{"VESK_DB_REDUNDANCY", "1"}});
    // Host 2 owns it alone; host 3 reads it and keeps its copy, host 1 lets its copy go.
    const std::string tag = stored_tag(ask(2, "store 23", "stored "));
    ASSERT_FALSE(tag.empty());
    ASSERT_EQ(ask(3, "read " + tag, "value "), "value " + tag + " 23");
    ASSERT_TRUE(got_stored_copy(1, tag))
        << "host 1 wrote: " << written(1) << "\nhost 2 wrote: " << written(2) << memberships();
    ASSERT_TRUE(drop_copy(1, tag));
    kill(2);
    for (int id : {1, 3})
        ASSERT_TRUE(host(id)->wait_for_line("member 2 0", LIMIT)) << "host " << id;
    EXPECT_EQ(ask(1, "read " + tag, "value "), "value " + tag + " 23")
        << "host 1 wrote: " << written(1) << "\nhost 3 wrote: " << written(3);
}

TEST_F(Process_cluster, a_job_spread_over_the_hosts_ends_with_each_fragment_once_when_the_synchronizer_is_killed)
{
    start(3, STEADY_LEASES);
    host(2)->send_line("fragments 6 0 3");
    ASSERT_TRUE(holds_fragments_of_six(3)) << "host 3 wrote: " << written(3) << memberships();
    kill(1);
    // Host 3's results travel while host 2 takes over as the synchronizer.
    ASSERT_EQ(ask(3, "release", "released"), "released");
    std::string answer;
    ASSERT_TRUE(ran_answer(2, &answer)) << "host 2 wrote: " << written(2);
    // Fragments 0 and 3 came back from host 1 before it died, or ran again on host 2.
    std::set<std::string> once;
    for (int first : {1, 2})
        for (int second : {1, 2})
            once.insert(ran_once({first, 2, 3, second, 2, 3}));
    EXPECT_EQ(once.count(answer), 1u) << answer;
    // The survivors go on with the next job between them.
    EXPECT_EQ(ask(3, "fragments 3 0 0", "ran "), ran_once({3, 2, 3}));
}

} // namespace

// The others dropped the synchronizer, chose another and went on; then they took it back as
// the lowest id. It must take up what happened meanwhile before it serves them again.
// Cut off from etcd but not from the others, the synchronizer was dropped by them, and they
// chose another: it must not hand out transactions beside the new one, but wait until they
// took it back.
TEST_F(Process_cluster, a_synchronizer_cut_off_from_etcd_serves_its_own_threads_only_once_back)
{
    start(3, {}, 1);
    const std::string before = ask(1, "store 50", "stored ");
    ASSERT_FALSE(before.empty());
    m_proxy->cut(QV::NET::MESH::TESTING::Etcd_proxy::Cut::REFUSED);
    for (int id : {2, 3})
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 0", "sync 2"}, LIMIT))
            << "host " << id;
    ASSERT_TRUE(host(1)->wait_for_line("sync 1", LIMIT)) << written(1);
    const std::string during = ask(2, "store 51", "stored ");
    ASSERT_FALSE(during.empty());
    // Past the block each host holds, so that each asks its synchronizer for more.
    std::set<uint32_t> tags;
    take_tags(2, 8193, &tags);
    const auto answer = [](const std::string& line) {
        return line.compare(0, 7, "stored ") == 0 || line.compare(0, 5, "tags ") == 0;
    };
    host(1)->send_line("tags 8193");
    host(1)->send_line("store 52");
    EXPECT_FALSE(host(1)->wait_for(answer, 2.0)) << written(1);
    m_proxy->cut(QV::NET::MESH::TESTING::Etcd_proxy::Cut::NONE);
    for (int id : {2, 3})
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 1", "sync 1"}, LIMIT))
            << "host " << id;
    ASSERT_TRUE(host(1)->wait_for(answer, LIMIT)) << written(1);
    ASSERT_TRUE(host(1)->wait_for(answer, LIMIT)) << written(1);
    const std::vector<std::string>& seen = host(1)->seen();
    const std::string after = seen.back();
    const std::vector<uint32_t> got =
        expand(*std::find_if(seen.rbegin(), seen.rend(), [](const std::string& line) {
            return line.compare(0, 5, "tags ") == 0;
        }));
    EXPECT_EQ(got.size(), 8193u);
    for (uint32_t tag : got)
        EXPECT_TRUE(tags.insert(tag).second) << "tag " << tag << " twice";
    std::set<std::string> transactions;
    for (const std::string& line : {before, during, after}) {
        std::istringstream in(line);
        std::string word, tag, transaction;
        in >> word >> tag >> transaction;
        EXPECT_TRUE(transactions.insert(transaction).second)
            << "transaction " << transaction << " given twice";
    }
    const std::vector<std::pair<std::string, int>> values = {
        {stored_tag(before), 50}, {stored_tag(during), 51}, {stored_tag(after), 52}};
    for (int reader : {1, 2, 3})
        for (const auto& value : values)
            EXPECT_EQ(ask(reader, "read " + value.first, "value "),
                      "value " + value.first + " " + std::to_string(value.second))
                << "read on host " << reader;
}

TEST_F(Process_cluster, a_hung_synchronizer_taken_back_learns_what_the_others_did_meanwhile)
{
    start(3);
    struct Stored {
        std::string tag, transaction;
        int value;
    };
    std::vector<Stored> stored;
    auto store = [&](int id, int value) {
        std::istringstream in(ask(id, "store " + std::to_string(value), "stored "));
        std::string word, tag, transaction;
        in >> word >> tag >> transaction;
        EXPECT_FALSE(transaction.empty()) << "store " << value << " on host " << id;
        stored.push_back(Stored{tag, transaction, value});
    };
    // Hosts 2 and 3 tell the membership, then the synchronizer it leaves them with.
    auto others_see = [&](const std::string& member, const std::string& synchronizer) {
        for (int id : {2, 3})
            if (!host(id)->wait_for_line(member, LIMIT) ||
                !host(id)->wait_for_line(synchronizer, LIMIT))
                return false;
        return true;
    };
    store(1, 30);
    ASSERT_EQ(ask(3, "lock 88", "locked "), "locked 88");
    ASSERT_TRUE(hang(1));
    ASSERT_TRUE(others_see("member 1 0", "sync 2"));
    store(2, 31);
    store(3, 32);
    EXPECT_EQ(ask(3, "unlock 88", "unlocked "), "unlocked 88");
    host(1)->signal(SIGCONT);
    ASSERT_TRUE(others_see("member 1 1", "sync 1"));
    for (int round = 0; round < 2; ++round)
        for (int id : {1, 2, 3})
            store(id, 33 + 3 * round + id);
    std::set<std::string> transactions;
    for (const auto& element : stored)
        EXPECT_TRUE(transactions.insert(element.transaction).second)
            << "transaction " << element.transaction << " given twice";
    for (int reader : {1, 2, 3})
        for (const auto& element : stored)
            EXPECT_EQ(ask(reader, "read " + element.tag, "value "),
                      "value " + element.tag + " " + std::to_string(element.value))
                << "host " << reader << " wrote:" << written(reader);
    // Released while it was away, the lock is free for anyone.
    EXPECT_EQ(ask(1, "lock 88", "locked "), "locked 88");
    EXPECT_EQ(ask(1, "unlock 88", "unlocked "), "unlocked 88");
    EXPECT_EQ(ask(2, "lock 88", "locked "), "locked 88");
}

// The synchronizer hung; the others dropped it and went on, then hung as well until their own
// leases ran out, and were filed anew. Taken back, the synchronizer sees them leave and join
// again while it awaits their reports: it must still take up the ids they handed out, and
// hand out none of them again.
TEST_F(Process_cluster, a_synchronizer_taken_back_after_the_others_were_filed_anew_gives_no_id_twice)
{
    start(3);
    std::vector<std::pair<std::string, std::string>> stored; // tag, transaction
    std::vector<int> values;
    auto store = [&](int id, int value) {
        std::istringstream in(ask(id, "store " + std::to_string(value), "stored "));
        std::string word, tag, transaction;
        in >> word >> tag >> transaction;
        EXPECT_FALSE(transaction.empty()) << "store " << value << " on host " << id;
        stored.emplace_back(tag, transaction);
        values.push_back(value);
    };
    store(1, 40);
    ASSERT_TRUE(hang(1));
    for (int id : {2, 3})
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 0", "sync 2"}, LIMIT))
            << "host " << id;
    for (int value = 41; value <= 44; ++value)
        store(2 + value % 2, value);
    for (int id : {2, 3})
        host(id)->signal(SIGSTOP);
    // Until etcd itself let their leases go: a loaded etcd may revoke a lease seconds after it
    // ran out, and a host that goes on before then keeps its record and is filed anew by none.
    ASSERT_TRUE(until_etcd_dropped({2, 3}));
    for (int id : {2, 3})
        host(id)->signal(SIGCONT);
    ASSERT_TRUE(Host_cluster::wait_all(host(2), {"member 3 0", "member 3 1"}, LIMIT));
    ASSERT_TRUE(Host_cluster::wait_all(host(3), {"member 2 0", "member 2 1"}, LIMIT));
    host(1)->signal(SIGCONT);
    for (int id : {2, 3})
        ASSERT_TRUE(host(id)->wait_for_line("sync 1", LIMIT)) << "host " << id;
    ASSERT_TRUE(until(1, "taken", "taken back")) << "host 1 wrote:" << written(1);
    for (int value = 45; value <= 47; ++value)
        store(1 + (value - 45), value);
    std::set<std::string> transactions;
    for (const auto& element : stored)
        EXPECT_TRUE(transactions.insert(element.second).second)
            << "transaction " << element.second << " given twice";
    for (int reader : {1, 2, 3})
        for (size_t i = 0; i < stored.size(); ++i)
            EXPECT_EQ(ask(reader, "read " + stored[i].first, "value "),
                      "value " + stored[i].first + " " + std::to_string(values[i]))
                << "host " << reader << " wrote:" << written(reader);
}

// The synchronizer commits its own transaction and hangs before the end reaches anyone: the
// others, taking its transaction for open, abort it and let its versions go. The commit was
// reported, so once the synchronizer is back every host reads what it stored, of a new tag and
// of one they knew before.
TEST_F(Process_cluster, a_commit_the_synchronizer_reported_before_it_hung_stays_committed_everywhere)
{
    start(3);
    const std::string known = stored_tag(ask(2, "store 47", "stored "));
    ASSERT_FALSE(known.empty());
    for (int id : {1, 3})
        ASSERT_TRUE(until(id, "read " + known, "value " + known + " 47")) << "host " << id;
    std::istringstream begun(ask(1, "begin 48 " + known, "begun "));
    std::string word, transaction, tag;
    begun >> word >> transaction >> tag;
    ASSERT_FALSE(tag.empty());
    for (int id : {2, 3})
        ASSERT_TRUE(until(id, "state " + transaction, "state " + transaction + " open"))
            << "host " << id;
    // Its versions reached every owner, the others among them.
    ASSERT_TRUE(until(1, "confirmed", "confirmed yes"));
    // What the synchronizer sends from now on is lost on the way and stays in its queues to
    // be sent again, until its take-back drops it.
    ASSERT_EQ(ask(1, "hook 1 0 0 1", "hooked"), "hooked");
    ASSERT_EQ(ask(1, "commit", "ended "), "ended " + transaction + " committed");
    ASSERT_TRUE(hang(1));
    for (int id : {2, 3})
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 0", "sync 2"}, LIMIT))
            << "host " << id;
    // The new synchronizer ended it as the former synchronizer's open transaction.
    for (int id : {2, 3}) {
        ASSERT_TRUE(until(id, "read " + tag, "value " + tag + " none")) << "host " << id;
        ASSERT_EQ(ask(id, "read " + known, "value "), "value " + known + " 47") << "host " << id;
    }
    // Read as soon as the host runs on: what its fresh streams carry before then is sent again.
    host(1)->send_line("hook 0 0 0 1");
    host(1)->signal(SIGCONT);
    ASSERT_TRUE(host(1)->wait_for_line("hooked", LIMIT));
    for (int id : {2, 3})
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 1", "sync 1"}, LIMIT))
            << "host " << id;
    ASSERT_TRUE(until(1, "taken", "taken back")) << "host 1 wrote:" << written(1);
    for (int reader : {1, 2, 3}) {
        EXPECT_TRUE(until(reader, "read " + tag, "value " + tag + " 48"))
            << "host " << reader << " wrote:" << written(reader);
        EXPECT_EQ(ask(reader, "read " + known, "value "), "value " + known + " 48")
            << "host " << reader;
    }
    // Stores go on as before.
    const std::string after = stored_tag(ask(2, "store 49", "stored "));
    ASSERT_FALSE(after.empty());
    for (int reader : {1, 3})
        EXPECT_EQ(ask(reader, "read " + after, "value "), "value " + after + " 49")
            << "host " << reader;
}

// A host the others dropped while it hung, and took back: it reads what a host that stayed
// reads, of a tag it knew that got a new version meanwhile, of a tag stored meanwhile, and of
// a transaction it knew as open that ended meanwhile; its own open transaction ends as the
// others ended it.
class Taken_back_cluster : public Process_cluster {
protected:
    void reads_what_changed_while_it_hung(int hung)
    {
        start(3);
        const int writer = 2;
        const std::string known = stored_tag(ask(writer, "store 50", "stored "));
        ASSERT_FALSE(known.empty());
        ASSERT_EQ(ask(hung, "read " + known, "value "), "value " + known + " 50");
        std::istringstream begun(ask(writer, "begin 60", "begun "));
        std::string word, transaction, open_tag;
        begun >> word >> transaction >> open_tag;
        ASSERT_FALSE(open_tag.empty());
        ASSERT_TRUE(until(hung, "state " + transaction, "state " + transaction + " open"));
        // Its own transaction, open when it hung, the others abort once they drop it.
        std::istringstream own(ask(hung, "begin 70", "begun "));
        std::string own_transaction, own_tag;
        own >> word >> own_transaction >> own_tag;
        ASSERT_FALSE(own_tag.empty());
        host(hung)->signal(SIGSTOP);
        ASSERT_TRUE(others_see(hung, "member " + std::to_string(hung) + " 0"));
        EXPECT_EQ(stored_tag(ask(writer, "update " + known + " 51", "updated ")), known);
        const std::string during = stored_tag(ask(writer, "store 52", "stored "));
        ASSERT_FALSE(during.empty());
        ASSERT_EQ(ask(writer, "commit", "ended "), "ended " + transaction + " committed");
        // Later commits let the ended one go from the others' sets.
        EXPECT_FALSE(ask(writer, "store 53", "stored ").empty());
        host(hung)->signal(SIGCONT);
        ASSERT_TRUE(others_see(hung, "member " + std::to_string(hung) + " 1"));
        ASSERT_TRUE(until(hung, "taken", "taken back")) << "host " << hung << " wrote:"
                                                        << written(hung);
        // Served by the synchronizer once it has taken up the others' state.
        EXPECT_FALSE(ask(hung, "store 54", "stored ").empty());
        EXPECT_NE(ask(hung, "state " + transaction, "state "), "state " + transaction + " open");
        EXPECT_EQ(ask(hung, "commit", "ended "), "ended " + own_transaction + " aborted");
        // And the host that stayed, other than the writer, reads the same.
        const std::vector<std::pair<std::string, std::string>> values = {
            {known, "51"}, {during, "52"}, {open_tag, "60"}, {own_tag, "none"}};
        for (int reader : {hung, hung == 1 ? 3 : 1})
            for (const auto& value : values)
                EXPECT_EQ(ask(reader, "read " + value.first, "value "),
                          "value " + value.first + " " + value.second)
                    << "host " << reader << " wrote:" << written(reader);
    }
    // Every host but hung writes line.
    bool others_see(int hung, const std::string& line)
    {
        for (int id : {1, 2, 3})
            if (id != hung && !host(id)->wait_for_line(line, LIMIT)) {
                ADD_FAILURE() << "host " << id << " never wrote " << line;
                return false;
            }
        return true;
    }
};

TEST_F(Taken_back_cluster, a_hung_synchronizer_taken_back_reads_what_was_stored_meanwhile)
{
    reads_what_changed_while_it_hung(1);
}

TEST_F(Taken_back_cluster, a_hung_host_taken_back_reads_what_was_stored_meanwhile)
{
    reads_what_changed_while_it_hung(3);
}

// A host holds a lock and hangs until the others drop it; another host takes the lock
// meanwhile. Once the hung host is back, only the one that took it holds it, and the lock
// ends free. First a host, then the synchronizer hangs.
TEST_F(Process_cluster, a_lock_held_by_a_hung_host_is_held_by_one_host_once_it_is_back)
{
    start(3);
    struct Case {
        int hung, taker;
        std::string tag;
        // What the hung host says of the lock's holder once it is back.
        int hung_view;
        std::string synchronizer_meanwhile;
    };
    const Case cases[] = {{3, 2, "77", 0, "sync 1"}, {1, 3, "89", 3, "sync 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.hung) + " hangs");
        std::vector<int> others;
        for (int id : {1, 2, 3})
            if (id != c.hung)
                others.push_back(id);
        auto others_see = [&](const std::string& member, const std::string& synchronizer) {
            for (int id : others)
                if (!host(id)->wait_for_line(member, LIMIT) ||
                    (c.hung == 1 && !host(id)->wait_for_line(synchronizer, LIMIT)))
                    return false;
            return true;
        };
        const std::string hung = std::to_string(c.hung);
        const std::string taker = std::to_string(c.taker);
        auto owner = [&](int id) { return ask(id, "owner " + c.tag, "owner "); };
        ASSERT_EQ(ask(c.hung, "lock " + c.tag, "locked "), "locked " + c.tag);
        host(c.hung)->signal(SIGSTOP);
        ASSERT_TRUE(others_see("member " + hung + " 0", c.synchronizer_meanwhile));
        ASSERT_EQ(ask(c.taker, "lock " + c.tag, "locked "), "locked " + c.tag);
        host(c.hung)->signal(SIGCONT);
        ASSERT_TRUE(others_see("member " + hung + " 1", "sync 1"));
        const std::string wanted = "owner " + c.tag + " " + std::to_string(c.hung_view);
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
        std::string seen = owner(c.hung);
        while (seen != wanted && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = owner(c.hung);
        }
        EXPECT_EQ(seen, wanted);
        EXPECT_EQ(owner(1), "owner " + c.tag + " " + taker);
        // The hung host's holder lets go; that frees nothing the taker holds.
        EXPECT_EQ(ask(c.hung, "unlock " + c.tag, "unlocked "), "unlocked " + c.tag);
        EXPECT_EQ(owner(1), "owner " + c.tag + " " + taker);
        EXPECT_EQ(ask(c.taker, "unlock " + c.tag, "unlocked "), "unlocked " + c.tag);
        // Free for anyone.
        for (int id : {c.hung, c.taker}) {
            EXPECT_EQ(ask(id, "lock " + c.tag, "locked "), "locked " + c.tag) << "host " << id;
            EXPECT_EQ(ask(id, "unlock " + c.tag, "unlocked "), "unlocked " + c.tag)
                << "host " << id;
        }
    }
}

// The one host that held a version hung until the others dropped it and found the data lost;
// taken back with the data, it makes the version readable again.
TEST_F(Process_cluster, data_found_lost_while_its_only_holder_hung_is_read_again_once_it_is_back)
{
    start(3, {{"VESK_DB_REDUNDANCY", "1"}});
    const std::string tag = stored_tag(ask(2, "store 24", "stored "));
    ASSERT_FALSE(tag.empty());
    for (int id : {1, 3}) {
        ASSERT_TRUE(got_stored_copy(id, tag)) << "host " << id << memberships();
        ASSERT_EQ(ask(id, "read " + tag, "value "), "value " + tag + " 24") << "host " << id;
        ASSERT_TRUE(drop_copy(id, tag)) << "host " << id << memberships();
    }
    ASSERT_TRUE(hang(2));
    for (int id : {1, 3})
        ASSERT_TRUE(host(id)->wait_for_line("member 2 0", LIMIT)) << "host " << id << memberships();
    ASSERT_EQ(ask(3, "read " + tag, "value "), "value " + tag + " none")
        << "host 1 wrote: " << written(1) << "\nhost 3 wrote: " << written(3);
    host(2)->signal(SIGCONT);
    for (int id : {1, 3})
        ASSERT_TRUE(host(id)->wait_for_line("member 2 1", LIMIT)) << "host " << id << memberships();
    for (int id : {3, 1})
        EXPECT_EQ(read_once_found(id, tag), "value " + tag + " 24")
            << "host " << id << " wrote: " << written(id) << "\nhost 2 wrote: " << written(2);
}

// The same when the one holder is the synchronizer, the lowest host, which the others replace
// while it hangs and which hears of the loss from nobody.
TEST_F(Process_cluster, data_only_the_hung_synchronizer_held_is_read_again_once_it_is_back)
{
    start(3, {{"VESK_DB_REDUNDANCY", "1"}});
    const std::string tag = stored_tag(ask(1, "store 25", "stored "));
    ASSERT_FALSE(tag.empty());
    for (int id : {2, 3}) {
        ASSERT_TRUE(got_stored_copy(id, tag)) << "host " << id << memberships();
        ASSERT_EQ(ask(id, "read " + tag, "value "), "value " + tag + " 25") << "host " << id;
        ASSERT_TRUE(drop_copy(id, tag)) << "host " << id << memberships();
    }
    ASSERT_TRUE(hang(1));
    for (int id : {2, 3}) {
        ASSERT_TRUE(host(id)->wait_for_line("member 1 0", LIMIT)) << "host " << id << memberships();
        ASSERT_TRUE(host(id)->wait_for_line("sync 2", LIMIT)) << "host " << id << memberships();
    }
    ASSERT_EQ(ask(3, "read " + tag, "value "), "value " + tag + " none")
        << "host 2 wrote: " << written(2) << "\nhost 3 wrote: " << written(3);
    host(1)->signal(SIGCONT);
    for (int id : {2, 3}) {
        ASSERT_TRUE(host(id)->wait_for_line("member 1 1", LIMIT)) << "host " << id << memberships();
        ASSERT_TRUE(host(id)->wait_for_line("sync 1", LIMIT)) << "host " << id << memberships();
    }
    for (int id : {3, 2})
        EXPECT_EQ(read_once_found(id, tag), "value " + tag + " 25")
            << "host " << id << " wrote: " << written(id) << "\nhost 1 wrote: " << written(1);
}

// The same when the synchronizer's selector is held up, once it runs again, for longer than a
// lease (a loaded machine may do so): it still learns that the others took it back.
TEST_F(Process_cluster, data_only_the_hung_synchronizer_held_is_read_again_though_it_is_held_up_on_return)
{
    start(3, {{"VESK_DB_REDUNDANCY", "1"}});
    const std::string tag = stored_tag(ask(1, "store 26", "stored "));
    ASSERT_FALSE(tag.empty());
    for (int id : {2, 3}) {
        ASSERT_TRUE(got_stored_copy(id, tag)) << "host " << id << memberships();
        ASSERT_TRUE(drop_copy(id, tag)) << "host " << id << memberships();
    }
    ASSERT_TRUE(hang(1));
    for (int id : {2, 3}) {
        ASSERT_TRUE(host(id)->wait_for_line("member 1 0", LIMIT)) << "host " << id << memberships();
        ASSERT_TRUE(host(id)->wait_for_line("sync 2", LIMIT)) << "host " << id << memberships();
    }
    // Read first when the host runs again, before its etcd thread finds its lease gone.
    host(1)->send_line("stall 3");
    host(1)->signal(SIGCONT);
    for (int id : {2, 3}) {
        ASSERT_TRUE(host(id)->wait_for_line("member 1 1", LIMIT)) << "host " << id << memberships();
        ASSERT_TRUE(host(id)->wait_for_line("sync 1", LIMIT)) << "host " << id << memberships();
    }
    for (int id : {3, 2})
        EXPECT_EQ(read_once_found(id, tag), "value " + tag + " 26")
            << "host " << id << " wrote: " << written(id) << "\nhost 1 wrote: " << written(1);
}

// Five hosts lose the synchronizer and then the next in line: the three left agree on host 3,
// keep every element stored before (those of the two dead hosts included, whose readers kept
// copies), hand out no tag twice, and commit and read as before.
TEST_F(Process_cluster, five_hosts_go_on_after_the_synchronizer_and_its_successor_die)
{
    start(5);
    std::vector<std::pair<std::string, int>> stored;
    for (int id = 1; id <= 5; ++id) {
        const std::string tag = stored_tag(ask(id, "store " + std::to_string(60 + id), "stored "));
        ASSERT_FALSE(tag.empty()) << "host " << id;
        stored.emplace_back(tag, 60 + id);
    }
    for (int reader = 1; reader <= 5; ++reader)
        for (const auto& element : stored)
            ASSERT_EQ(ask(reader, "read " + element.first, "value "),
                      "value " + element.first + " " + std::to_string(element.second))
                << "read on host " << reader << memberships();
    std::set<uint32_t> tags;
    for (int id = 1; id <= 5; ++id)
        take_tags(id, 1, &tags);
    kill(1);
    for (int id = 2; id <= 5; ++id)
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 1 0", "sync 2"}, LIMIT))
            << "host " << id << " wrote: " << written(id);
    kill(2);
    for (int id = 3; id <= 5; ++id)
        ASSERT_TRUE(Host_cluster::wait_all(host(id), {"member 2 0", "sync 3"}, LIMIT))
            << "host " << id << " wrote: " << written(id);
    for (int reader = 3; reader <= 5; ++reader)
        for (const auto& element : stored)
            EXPECT_EQ(ask(reader, "read " + element.first, "value "),
                      "value " + element.first + " " + std::to_string(element.second))
                << "read on host " << reader << " after both deaths";
    // Past the block each survivor holds, so each asks the new synchronizer for more.
    for (int id = 3; id <= 5; ++id)
        take_tags(id, 8193, &tags);
    EXPECT_EQ(tags.size(), 5u + 3u * 8193u);
    const std::string after = stored_tag(ask(5, "store 70", "stored "));
    ASSERT_FALSE(after.empty());
    for (int reader = 3; reader <= 5; ++reader)
        EXPECT_EQ(ask(reader, "read " + after, "value "), "value " + after + " 70")
            << "read on host " << reader;
}

// Hosts 1 and 2 hang together past their leases while host 3 goes on alone, storing a new
// element and a new version of one they knew. Back, they were both away: what happened
// meanwhile only host 3 knows, though it has the highest id.
TEST_F(Process_cluster, what_the_host_left_alone_stored_is_read_everywhere_once_the_others_are_back)
{
    start(3);
    const std::string known = store_on(host(3), 60);
    ASSERT_FALSE(known.empty());
    for (int id : {1, 2})
        ASSERT_TRUE(until(id, "read " + known, "value " + known + " 60")) << "host " << id;
    for (int id : {1, 2})
        ASSERT_TRUE(hang(id));
    ASSERT_TRUE(Host_cluster::wait_all(host(3), {"member 1 0", "member 2 0", "sync 3"}, LIMIT))
        << written(3);
    ASSERT_TRUE(until_etcd_dropped({1, 2}));
    const std::string alone = store_on(host(3), 61);
    ASSERT_FALSE(alone.empty());
    ASSERT_EQ(ask(3, "update " + known + " 62", "updated ").compare(0, 9 + known.size(),
                                                                   "updated " + known + " "),
              0);
    for (int id : {1, 2})
        host(id)->signal(SIGCONT);
    for (int id : {1, 2, 3})
        ASSERT_TRUE(host(id)->wait_for_line("sync 1", LIMIT)) << "host " << id << memberships();
    for (int reader : {1, 2, 3}) {
        EXPECT_EQ(read_once_found(reader, alone), "value " + alone + " 61")
            << "host " << reader << memberships() << held_of(alone);
        EXPECT_EQ(ask(reader, "read " + known, "value "), "value " + known + " 62")
            << "host " << reader;
    }
}
