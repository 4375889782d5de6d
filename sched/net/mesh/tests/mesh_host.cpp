// One host of a test cluster: joins through the environment as the cluster module does, and
// speaks one line per command on standard input and one line per event on standard output.
//
//   events:   "id N", "port P", "member H 0|1", "connected H 0|1", "sync H", "late H 0|1",
//             "recv unicast|global S TEXT", "prop H NAME VALUE|null", "error TEXT",
//             "full H COUNT CAN_SEND", "writable H CAN_SEND", "off the selector: LINE",
//             "lateconn H 0|1", "latesync H", "takenback" (and "back-0" goes to all),
//             "returning H" (before "member H 0" of a host back as a new incarnation)
//   commands: "send H COUNT TAG", "bcast COUNT TAG", "hook LOSS DUP DELAY SEED", "late",
//             "setprop NAME VALUE", "getprop H NAME", "fill H TAG", "lateconn", "latesync",
//             "stall SECONDS" (holds the selector up, as a loaded machine may), "alone"
//             (answers "alone 0|1": whether the host may take itself for the whole cluster),
//             "quit"
// A message's text is printed up to its first zero byte, so that padded ones make short lines.
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/host_commands.h"
#include "sched/net/mesh/testing/host_start.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace QV;

namespace {

class Host {
public:
    Host(MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster)
        : m_selector(selector), m_cluster(cluster)
    {
    }

    void begin()
    {
        m_cluster->add_membership_callback(
            new EVENT::Event2<Host, unsigned int, bool>(this, &Host::membership));
        m_cluster->add_connection_callback(
            new EVENT::Event2<Host, unsigned int, bool>(this, &Host::connection));
        m_cluster->add_synchronizer_callback(new EVENT::Event0<Host>(this, &Host::synchronizer));
        m_cluster->add_take_back_callback(new EVENT::Event0<Host>(this, &Host::taken_back));
        m_global = m_cluster->get_global_channel(2);
        m_global->set_read_callback(new EVENT::Event0<Host>(this, &Host::read_global));
        m_global->enable_read_callback();
        m_commands.reset(new NET::MESH::TESTING::Stdin_commands(
            m_selector, [this](const std::string& line) { return run(line); }));
    }

private:
    void say(const std::string& line)
    {
        // Every callback of the cluster manager runs on the selector's thread.
        if (std::this_thread::get_id() != m_loop_thread) {
            std::fputs(("off the selector: " + line + "\n").c_str(), stdout);
            std::fflush(stdout);
            return;
        }
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    void membership(unsigned int host, bool joined)
    {
        if (!joined && m_cluster->is_returning(host))
            say("returning " + std::to_string(host));
        say("member " + std::to_string(host) + (joined ? " 1" : " 0"));
        if (joined && host != m_cluster->get_own_id() && !m_unicast.count(host)) {
            NET::Channel* channel = m_cluster->get_channel(2, host);
            m_unicast[host] = channel;
            channel->set_read_callback(new EVENT::Event0<Host>(this, &Host::read_unicast));
            channel->enable_read_callback();
        }
    }
    void late(unsigned int host, bool joined)
    {
        say("late " + std::to_string(host) + (joined ? " 1" : " 0"));
    }
    void late_connection(unsigned int host, bool connected)
    {
        say("lateconn " + std::to_string(host) + (connected ? " 1" : " 0"));
    }
    void late_synchronizer()
    {
        say("latesync " + std::to_string(m_cluster->get_global_synchronizer_id()));
    }
    void connection(unsigned int host, bool connected)
    {
        say("connected " + std::to_string(host) + (connected ? " 1" : " 0"));
    }
    void synchronizer() { say("sync " + std::to_string(m_cluster->get_global_synchronizer_id())); }
    void taken_back()
    {
        say("takenback");
        send(m_global, 1, "back");
    }
    void drain(NET::Channel* channel, const char* kind)
    {
        MSG::Iovector* message = nullptr;
        unsigned int sender = 0;
        while (channel->receive(&message, &sender)) {
            MSG::Iovector* flat = message->flatten();
            say(std::string("recv ") + kind + " " + std::to_string(sender) + " " +
                std::string(flat->data(0),
                            strnlen(flat->data(0), static_cast<std::size_t>(flat->size(0)))));
            flat->unpin();
            message->unpin();
        }
    }
    void read_global() { drain(m_global, "global"); }
    void read_unicast()
    {
        for (auto& entry : m_unicast)
            drain(entry.second, "unicast");
    }
    void send(NET::Channel* channel, int count, const std::string& tag)
    {
        for (int i = 0; i < count; ++i) {
            MSG::Iovector* message = MSG::Iovector::printf("%s-%d", tag.c_str(), i);
            channel->send(message, false);
            message->unpin();
        }
    }
    bool run(const std::string& line)
    {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string word;
        in >> word;
        if (word == "send") {
            unsigned int host = 0;
            int count = 0;
            std::string tag;
            in >> host >> count >> tag;
            NET::Channel* channel = m_cluster->get_channel(2, host);
            if (channel)
                send(channel, count, tag);
        } else if (word == "bcast") {
            int count = 0;
            std::string tag;
            in >> count >> tag;
            send(m_global, count, tag);
        } else if (word == "hook") {
            NET::MESH::Fault_hook hook;
            in >> hook.loss >> hook.duplicate >> hook.delay >> hook.seed;
            m_cluster->set_fault_hook(hook);
        } else if (word == "late") {
            m_cluster->add_membership_callback(
                new EVENT::Event2<Host, unsigned int, bool>(this, &Host::late));
        } else if (word == "lateconn") {
            m_cluster->add_connection_callback(
                new EVENT::Event2<Host, unsigned int, bool>(this, &Host::late_connection));
        } else if (word == "latesync") {
            m_cluster->add_synchronizer_callback(
                new EVENT::Event0<Host>(this, &Host::late_synchronizer));
        } else if (word == "setprop") {
            std::string name, value;
            in >> name >> value;
            m_cluster->set_host_property(name.c_str(), value.c_str());
        } else if (word == "getprop") {
            unsigned int host = 0;
            std::string name;
            in >> host >> name;
            const char* value = m_cluster->get_host_property(host, name.c_str());
            say("prop " + std::to_string(host) + " " + name + " " + (value ? value : "null"));
        } else if (word == "fill") {
            // Messages of 64 KiB until the channel refuses more; the refused one is queued
            // too. Then the write callback tells when it takes more again.
            unsigned int host = 0;
            std::string tag;
            in >> host >> tag;
            NET::Channel* channel = m_cluster->get_channel(2, host);
            if (!channel)
                return true;
            int count = 0;
            bool accepted = true;
            while (accepted && count < 100000) {
                MSG::Iovector* message = MSG::Iovector::create(1, 65536);
                std::memset(message->data(0), 0, 65536);
                std::snprintf(message->data(0), 65536, "%s-%d", tag.c_str(), count++);
                accepted = channel->send(message, false);
                message->unpin();
            }
            say("full " + std::to_string(host) + " " + std::to_string(count) + " " +
                (channel->can_send() ? "1" : "0"));
            m_filled = host;
            channel->set_write_callback(new EVENT::Event0<Host>(this, &Host::write_ready));
            channel->enable_write_callback();
        } else if (word == "stall") {
            double seconds = 0;
            in >> seconds;
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        } else if (word == "alone") {
            say(std::string("alone ") + (m_cluster->is_alone_confirmed() ? "1" : "0"));
        } else if (word == "quit") {
            return false;
        }
        return true;
    }

    void write_ready()
    {
        NET::Channel* channel = m_cluster->get_channel(2, m_filled);
        channel->disable_write_callback();
        say("writable " + std::to_string(m_filled) + " " + (channel->can_send() ? "1" : "0"));
    }

    MSG::Selector_impl* m_selector;
    NET::MESH::Mesh_cluster_manager* m_cluster;
    std::thread::id m_loop_thread = std::this_thread::get_id();
    unsigned int m_filled = 0;
    NET::Channel* m_global = nullptr;
    std::map<unsigned int, NET::Channel*> m_unicast;
    std::unique_ptr<NET::MESH::TESTING::Stdin_commands> m_commands;
};

} // namespace

int main(int argc, char** argv)
{
    return NET::MESH::TESTING::run_test_host(
        argc, argv, [](MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster) {
            std::printf("port %u\n", static_cast<unsigned>(cluster->get_listen_port()));
            std::fflush(stdout);
            Host host(selector, cluster);
            host.begin();
            selector->loop();
        });
}
