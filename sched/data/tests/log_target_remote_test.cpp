#include "sched/data/log_target_remote.h"

#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/testing/loopback_hosts.h"
#include "sched/net/testing/test_cluster.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using QV::DATA::Log_target_remote;
using QV::NET::TESTING::flat;
using QV::NET::TESTING::Recording_channel;
using QV::NET::TESTING::Test_cluster_manager;

namespace {

QV::MSG::Iovector* bytes(const std::string& data)
{
    QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, data.size());
    if (!data.empty())
        std::memcpy(message->data(0), data.data(), data.size());
    return message;
}

std::string be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

struct Line {
    int severity;
    int code;
    std::string prefix, text;
};

// One host of a cluster whose other hosts announce the given priorities.
struct Host {
    Host(unsigned int own, uint32_t priority)
        : cluster(own, 1),
          target(&cluster, priority,
                 [this](int severity, int code, const std::string& p, const std::string& t) {
                     lines.push_back(Line{severity, code, p, t});
                 })
    {
    }
    void announce(unsigned int host, uint32_t priority)
    {
        cluster.join(host, true);
        cluster.channel_to(host, 4)->deliver(bytes(be32(priority)), host);
    }
    Test_cluster_manager cluster;
    std::vector<Line> lines;
    Log_target_remote target;
};

} // namespace

TEST(Log_target_remote, chooses_the_highest_priority_with_ties_to_the_lower_id)
{
    // Hosts 1, 2 and 3 with priorities 0, 5 and 5; host 1 is the global synchronizer.
    struct Case {
        unsigned int own;
        uint32_t own_priority;
        std::vector<std::pair<unsigned int, uint32_t>> others;
        uint32_t log_host;
    } cases[] = {
        {1, 0, {{2, 5}, {3, 5}}, 2},
        {2, 5, {{1, 0}, {3, 5}}, 2},
        {3, 5, {{1, 0}, {2, 5}}, 2},
        // No priorities anywhere: everybody sends to the synchronizer, which keeps its own.
        {2, 0, {{1, 0}, {3, 0}}, 1},
        {1, 0, {{2, 0}}, 1},
    };
    for (const Case& c : cases) {
        Host host(c.own, c.own_priority);
        for (const auto& other : c.others)
            host.announce(other.first, other.second);
        EXPECT_EQ(host.target.get_log_host(), c.log_host) << "host " << c.own;
    }
}

TEST(Log_target_remote, announces_its_priority_to_a_joining_host_and_forgets_a_leaving_one)
{
    Host host(2, 7);
    host.cluster.join(3, true);
    Recording_channel* channel = host.cluster.channel_to(3, 4);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(flat(channel->sent[0].message), be32(7));
    EXPECT_TRUE(channel->sent[0].flush);
    EXPECT_TRUE(channel->read_enabled);

    host.announce(1, 9);
    EXPECT_EQ(host.target.get_log_host(), 1u);
    host.cluster.join(1, false);
    EXPECT_EQ(host.target.get_log_host(), 2u);
    EXPECT_EQ(host.cluster.channel_to(1, 4)->releases, 1);
}

TEST(Log_target_remote, sends_lines_to_the_log_host_with_flush_for_errors)
{
    Host host(2, 0);
    host.announce(1, 3);
    ASSERT_EQ(host.target.get_log_host(), 1u);
    EXPECT_TRUE(host.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 4050012, 1, "hdr ",
                                    "broken", false));
    EXPECT_TRUE(host.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 4050013, 2, "",
                                    "careful", false));
    Recording_channel* channel = host.cluster.channel_to(1, 4);
    ASSERT_EQ(channel->sent.size(), 3u); // the announcement, then the two lines
    EXPECT_EQ(flat(channel->sent[1].message),
              be32(1) + be32(4050012) + std::string("hdr \0broken\0", 12));
    EXPECT_TRUE(channel->sent[1].flush);
    EXPECT_EQ(flat(channel->sent[2].message),
              be32(2) + be32(4050013) + std::string("\0careful\0", 9));
    EXPECT_FALSE(channel->sent[2].flush);

    Host alone(1, 0); // the synchronizer keeps its own lines
    alone.target.update_log_host();
    EXPECT_FALSE(alone.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 1, "", "x",
                                      false));
}

TEST(Log_target_remote, received_lines_are_checked_against_their_size)
{
    Host host(1, 5);
    host.announce(2, 0);
    Recording_channel* channel = host.cluster.channel_to(2, 4);
    const std::string good = be32(3) + be32(2040007) + std::string("p\0t\0", 4);
    const std::string cases[] = {
        "",                                       // nothing
        be32(3),                                  // shorter than its header
        be32(3) + be32(1) + "no terminator",      // prefix without its zero
        be32(3) + be32(1) + std::string("p\0t", 3), // text without its zero
        good,
    };
    for (const std::string& c : cases)
        channel->deliver(bytes(c), 2);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].severity, 3);
    EXPECT_EQ(host.lines[0].code, 2040007);
    EXPECT_EQ(host.lines[0].prefix, "p");
    EXPECT_EQ(host.lines[0].text, "t");
}

TEST(Log_target_remote, host_ids_of_any_size_are_kept_without_an_array_of_them)
{
    // Ids are never handed out twice, so a long-lived cluster reaches large ones; the largest
    // must neither wrap a size nor make room for every id below it.
    Host host(1, 0);
    host.announce(0xFFFFFFFFu, 9);
    host.announce(4000000000u, 3);
    EXPECT_EQ(host.target.get_log_host(), 0xFFFFFFFFu);
    EXPECT_TRUE(host.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 7, 2, "p", "t", false));
    Recording_channel* channel = host.cluster.channel_to(0xFFFFFFFFu, 4);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->sent.size(), 2u); // the announcement, then the line
    EXPECT_EQ(flat(channel->sent[1].message), be32(2) + be32(7) + std::string("p\0t\0", 4));
    host.cluster.join(0xFFFFFFFFu, false);
    EXPECT_EQ(host.target.get_log_host(), 4000000000u);
}

TEST(Log_target_remote, frames_no_sender_writes_are_refused_with_a_debug_line)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host(1, 5);
    host.cluster.join(2, true);
    Recording_channel* channel = host.cluster.channel_to(2, 4);
    const std::string longest(Log_target_remote::MAX_MESSAGE - 10, 'x');
    struct Case {
        std::string message;
        const char* line; // null: taken
    } cases[] = {
        {be32(4) + "x", "Refused a log priority announcement of 5 bytes from host 2."},
        {be32(4), nullptr},
        {"", "Refused a log line of 0 bytes from host 2."},
        {be32(3) + be32(1) + "x", "Refused a log line of 9 bytes from host 2."},
        {be32(3) + be32(1) + longest + "x" + std::string(2, '\0'),
         "Refused a log line of 16395 bytes from host 2."},
        {be32(3) + be32(1) + std::string("no end", 6) + std::string("\0", 1) + "x",
         "Refused a log line of 16 bytes from host 2: its prefix and text do not end where it "
         "does."},
        {be32(3) + be32(1) + std::string("p\0t\0extra", 9),
         "Refused a log line of 17 bytes from host 2: its prefix and text do not end where it "
         "does."},
        {be32(12) + be32(1) + std::string("p\0t\0", 4),
         "Refused a log line of severity 12 from host 2."},
        {be32(0xFFFFFFFFu) + be32(1) + std::string("p\0t\0", 4),
         "Refused a log line of severity -1 from host 2."},
        {be32(3) + be32(1) + longest + std::string(2, '\0'), nullptr},
        {be32(2) + be32(5012007) + std::string("p\0a\nb\x1b[2J\0", 10), nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        channel->deliver(bytes(c.message), 2);
        bool found = false;
        for (const std::string& text : log.texts())
            found = found || (c.line && text == c.line);
        if (c.line) {
            EXPECT_TRUE(found) << c.line;
        } else {
            EXPECT_TRUE(log.texts().empty()) << log.texts()[0];
        }
    }
    EXPECT_EQ(host.target.get_log_host(), 1u); // 5 against the announced 4
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_TRUE(host.lines[0].prefix == longest && host.lines[0].text.empty());
    // Control characters cannot move the terminal or start a line of their own.
    EXPECT_EQ(host.lines[1].text, "a?b?[2J");
    EXPECT_EQ(host.lines[1].code, 5012007);
}

TEST(Log_target_remote, every_waiting_message_is_read_when_the_channel_signals_once)
{
    Host host(1, 5);
    host.cluster.join(2, true);
    Recording_channel* channel = host.cluster.channel_to(2, 4);
    channel->queue(bytes(be32(1)), 2);
    channel->queue(bytes(be32(3) + be32(1) + std::string("p\0one\0", 6)), 2);
    channel->queue(bytes(be32(3) + be32(1) + std::string("p\0two\0", 6)), 2);
    channel->get_read_callback()->handle();
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[1].text, "two");
}

TEST(Log_target_remote, a_received_line_is_not_sent_on_again)
{
    // Host 2 sends to host 1 while host 1, for a moment, sends to host 2: a line must not
    // travel between them for ever.
    Test_cluster_manager cluster(2, 1);
    Log_target_remote* self = nullptr;
    int offered = 0;
    Log_target_remote target(&cluster, 0,
                             [&](int severity, int code, const std::string& p, const std::string& t) {
                                 ++offered;
                                 EXPECT_FALSE(self->message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB,
                                                            code, severity, p.c_str(), t.c_str(),
                                                            false));
                             });
    self = &target;
    cluster.join(1, true);
    Recording_channel* channel = cluster.channel_to(1, 4);
    channel->deliver(bytes(be32(0)), 1);
    ASSERT_EQ(target.get_log_host(), 1u);
    channel->deliver(bytes(be32(3) + be32(1) + std::string("p\0t\0", 4)), 1);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(channel->sent.size(), 1u); // the announcement only
    // A line of this host's own still goes.
    EXPECT_TRUE(target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 3, "p", "t", false));
}

TEST(Log_target_remote, the_log_host_follows_the_synchronizer)
{
    Host host(3, 0);
    host.announce(1, 0);
    host.announce(2, 0);
    EXPECT_EQ(host.target.get_log_host(), 1u);
    host.cluster.set_synchronizer(2);
    EXPECT_EQ(host.target.get_log_host(), 2u);
    host.cluster.join(2, false);
    host.cluster.set_synchronizer(1);
    EXPECT_EQ(host.target.get_log_host(), 1u);
}

TEST(Log_target_remote, callbacks_after_the_target_ended_do_not_reach_it)
{
    Test_cluster_manager cluster(1, 1);
    { Log_target_remote target(&cluster, 0); }
    cluster.join(2, true);
    cluster.set_synchronizer(2);
    EXPECT_EQ(cluster.channel_to(2, 4), nullptr);
}

TEST(Log_target_remote, lines_logged_while_hosts_come_and_go_reach_a_live_host_or_stay_local)
{
    Host host(2, 0);
    host.announce(1, 0);
    std::atomic<bool> done(false);
    std::atomic<size_t> sent(0);
    std::thread logger([&] {
        while (!done)
            if (host.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 3, "p", "t",
                                    false))
                ++sent;
    });
    for (int round = 0; round < 200; ++round) {
        host.cluster.join(1, false);
        host.announce(1, 0);
    }
    done = true;
    logger.join();
    // Every line taken went to host 1's channel, after an announcement.
    EXPECT_EQ(host.cluster.channel_to(1, 4)->sent_count(), 201 + sent.load());
}

TEST(Log_target_remote, hosts_of_one_cluster_agree_on_the_log_host_and_lines_reach_it)
{
    // Priorities 0, 5 and 5 at hosts 1 to 3, host 1 the synchronizer; then the chosen host
    // leaves and the others choose again.
    QV::NET::TESTING::Loopback_hosts loop(4);
    const uint32_t priorities[] = {0, 5, 5};
    std::map<unsigned int, std::vector<Line>> lines;
    std::map<unsigned int, std::unique_ptr<Log_target_remote>> targets;
    for (unsigned int id = 1; id <= 3; ++id) {
        Test_cluster_manager* cluster = loop.add(id);
        targets[id].reset(new Log_target_remote(
            cluster, priorities[id - 1],
            [&lines, id](int severity, int code, const std::string& p, const std::string& t) {
                lines[id].push_back(Line{severity, code, p, t});
            }));
    }
    loop.join_all();
    loop.pump();
    const struct {
        unsigned int host;
        uint32_t log_host;
        bool sent;
    } expected[] = {{1, 2, true}, {2, 2, false}, {3, 2, true}};
    for (const auto& e : expected) {
        EXPECT_EQ(targets[e.host]->get_log_host(), e.log_host) << e.host;
        EXPECT_EQ(targets[e.host]->message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB,
                                           5003000 + int(e.host), 3, "hdr",
                                           ("from " + std::to_string(e.host)).c_str(), false),
                  e.sent)
            << e.host;
    }
    loop.pump();
    ASSERT_EQ(lines[2].size(), 2u);
    EXPECT_EQ(lines[2][0].text, "from 1");
    EXPECT_EQ(lines[2][0].code, 5003001);
    EXPECT_EQ(lines[2][1].text, "from 3");
    EXPECT_TRUE(lines[1].empty() && lines[3].empty());

    loop.leave(2);
    targets.erase(2);
    // Host 3's 5 beats the synchronizer's 0.
    EXPECT_EQ(targets[1]->get_log_host(), 3u);
    EXPECT_EQ(targets[3]->get_log_host(), 3u);
}

TEST(Log_target_remote, a_host_reported_twice_is_still_heard)
{
    Host host(1, 5);
    host.announce(2, 1);
    host.announce(2, 7); // a second report on the same channel
    EXPECT_EQ(host.target.get_log_host(), 2u);
    host.cluster.channel_to(2, 4)->deliver(bytes(be32(3) + be32(1) + std::string("p\0t\0", 4)), 2);
    EXPECT_EQ(host.lines.size(), 1u);
}

TEST(Log_target_remote, a_signal_without_a_message_and_a_log_host_that_left_change_nothing)
{
    Host host(2, 0);
    host.announce(1, 4);
    ASSERT_EQ(host.target.get_log_host(), 1u);
    Recording_channel* channel = host.cluster.channel_to(1, 4);
    // The channel signals, but holds nothing.
    channel->get_read_callback()->handle();
    EXPECT_EQ(host.target.get_log_host(), 1u);
    EXPECT_TRUE(host.lines.empty());
    channel->deliver(bytes(be32(3) + be32(1) + std::string("p\0t\0", 4)), 1);
    EXPECT_EQ(host.lines.size(), 1u);
    // The log host left before a new synchronizer is known: its lines stay here, none is
    // sent anywhere.
    host.cluster.join(1, false);
    EXPECT_FALSE(host.target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 1, "p", "t",
                                     false));
    EXPECT_EQ(channel->sent_count(), 1u); // the announcement only
}

TEST(Log_target_remote, a_host_seen_to_leave_and_come_back_is_heard_without_a_new_announcement)
{
    // Host 2 hung long enough for this host to see it leave and join again; host 2 itself saw
    // nobody leave, so it announces nothing new and goes on sending lines.
    Host host(1, 3);
    host.announce(2, 1);
    ASSERT_EQ(host.target.get_log_host(), 1u);
    Recording_channel* channel = host.cluster.channel_to(2, 4);
    host.cluster.join(2, false);
    host.cluster.join(2, true);
    channel->deliver(bytes(be32(3) + be32(1) + std::string("p\0after\0", 8)), 2);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].text, "after");
    // A later announcement on a channel already announced is taken as the host's priority.
    channel->deliver(bytes(be32(9)), 2);
    EXPECT_EQ(host.target.get_log_host(), 2u);
    channel->deliver(bytes(be32(3) + be32(1) + std::string("p\0again\0", 8)), 2);
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[1].text, "again");
}

// Host 2 of a cluster whose host 1 is the log host, sending through a selector that the test
// drives one step at a time.
struct Queued_host {
    Queued_host()
        : cluster(2, 1), target(&cluster, 0, QV::DATA::Remote_line_sink(), &selector)
    {
        cluster.join(1, true);
        channel = cluster.channel_to(1, 4);
        channel->deliver(bytes(be32(3)), 1);
    }
    bool log(int severity, const char* text)
    {
        return target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, severity, "p", text,
                              false);
    }
    QV::MSG::Selector_impl selector;
    Test_cluster_manager cluster;
    Log_target_remote target;
    Recording_channel* channel = nullptr;
};

TEST(Log_target_remote, a_line_goes_out_on_the_selector_not_on_the_thread_that_logs_it)
{
    // The cluster manager may log while it holds its own lock; a send from within the log
    // call would take that lock again.
    Queued_host host;
    ASSERT_EQ(host.target.get_log_host(), 1u);
    const size_t before = host.channel->sent_count();
    EXPECT_TRUE(host.log(1, "broken"));
    EXPECT_TRUE(host.log(2, "careful"));
    EXPECT_EQ(host.channel->sent_count(), before);
    host.selector.run_once();
    ASSERT_EQ(host.channel->sent_count(), before + 2);
    EXPECT_EQ(flat(host.channel->sent[before].message),
              be32(1) + be32(1) + std::string("p\0broken\0", 9));
    EXPECT_TRUE(host.channel->sent[before].flush);
    EXPECT_EQ(flat(host.channel->sent[before + 1].message),
              be32(2) + be32(1) + std::string("p\0careful\0", 10));
    EXPECT_FALSE(host.channel->sent[before + 1].flush);
}

TEST(Log_target_remote, lines_behind_a_full_channel_wait_in_bounds_and_go_when_it_takes_more)
{
    Queued_host host;
    const size_t before = host.channel->sent_count();
    host.channel->accepting = false;
    EXPECT_TRUE(host.log(3, "first"));
    host.selector.run_once();
    EXPECT_EQ(host.channel->sent_count(), before);
    EXPECT_TRUE(host.channel->write_enabled);
    // Queued without end behind a host that does not keep up, lines would eat the memory:
    // past the bound the log writes them itself.
    const std::string text(1000, 'x');
    size_t taken = 1;
    while (taken < 100000 && host.log(3, text.c_str()))
        ++taken;
    EXPECT_LT(taken, 100000u);
    EXPECT_LE((taken - 1) * (text.size() + 11), Log_target_remote::MAX_OUTBOX);
    EXPECT_GT(taken * (text.size() + 11), Log_target_remote::MAX_OUTBOX / 2);
    host.channel->accepting = true;
    host.channel->writable();
    EXPECT_FALSE(host.channel->write_enabled);
    host.selector.run_once();
    ASSERT_EQ(host.channel->sent_count(), before + taken);
    EXPECT_EQ(flat(host.channel->sent[before].message),
              be32(3) + be32(1) + std::string("p\0first\0", 8));
    EXPECT_TRUE(host.log(3, "later"));
}

TEST(Log_target_remote, queued_lines_of_a_log_host_that_left_go_nowhere)
{
    Queued_host host;
    const size_t before = host.channel->sent_count();
    EXPECT_TRUE(host.log(3, "lost"));
    host.cluster.join(1, false);
    host.selector.run_once();
    EXPECT_EQ(host.channel->sent_count(), before);
}

// A host hung until the others dropped it and then took it back: they saw it leave and join,
// it saw nobody leave, so its priority must reach them again, or it counts as 0 there.
TEST(Log_target_remote, the_priority_of_a_host_taken_back_counts_again)
{
    const struct {
        unsigned int taken_back;
        uint32_t priorities[3];
        uint32_t while_away; // the others' log host
        uint32_t after;      // every host's
    } cases[] = {
        {2, {0, 5, 0}, 1, 2},
        // The synchronizer: the others chose host 2, then went back to host 1.
        {1, {3, 1, 0}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.taken_back) + " taken back");
        QV::NET::TESTING::Loopback_hosts loop(4);
        std::map<unsigned int, std::vector<Line>> lines;
        std::map<unsigned int, std::unique_ptr<Log_target_remote>> targets;
        for (unsigned int id = 1; id <= 3; ++id)
            targets[id].reset(new Log_target_remote(
                loop.add(id), c.priorities[id - 1],
                [&lines, id](int severity, int code, const std::string& p, const std::string& t) {
                    lines[id].push_back(Line{severity, code, p, t});
                }));
        loop.join_all();
        loop.pump();
        loop.leave(c.taken_back);
        for (unsigned int id = 1; id <= 3; ++id) {
            if (id != c.taken_back) {
                ASSERT_EQ(targets[id]->get_log_host(), c.while_away) << id;
            }
        }

        loop.take_back(c.taken_back);
        loop.pump();
        for (unsigned int id = 1; id <= 3; ++id) {
            EXPECT_EQ(targets[id]->get_log_host(), c.after) << id;
            if (id != c.after)
                targets[id]->message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 3, "hdr",
                                     ("from " + std::to_string(id)).c_str(), false);
        }
        loop.pump();
        EXPECT_EQ(lines[c.after].size(), 2u);
    }
}
