// One host of a test cluster with remote logging and the distributed cache: joins through
// the environment, announces the log priority given as its second argument, and speaks one
// line per command and event.
//
//   events:   "id N", "loghost N", "sent 0|1", "line CODE PREFIX|TEXT", "error TEXT",
//             "create TEXT", "destroy TEXT left|removed", "stored N"
//   commands: "log TEXT" (offers the text to the remote log target), "loghost",
//             "store TEXT" (stores a new object of that text for all hosts), "remove TEXT",
//             "quit"
#include "sched/data/log_target_remote.h"
#include "sched/distcache/distcache.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/host_commands.h"
#include "sched/net/mesh/testing/host_start.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace QV;

namespace {

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const unsigned int NOTE_CLASS = 0x6E6F7465u; // 'note'

struct Note : SERIAL::Serializable {
    explicit Note(const std::string& text) : text(text) {}
    SERIAL::u32 get_class_id() const override { return NOTE_CLASS; }
    const Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        serializer->write(text);
        return this + 1;
    }
    Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        deserializer->read(&text);
        return this + 1;
    }
    std::string text;
};

// Says what the cache hands it; an entry is its text, known by the handle.
struct Receiver : DISTCACHE::IObject_receiver {
    uint64_t create_object(unsigned int, SERIAL::Deserializer* reader) override
    {
        std::string text;
        reader->read(&text);
        entries[++next] = text;
        say("create " + text);
        return next;
    }
    void destroy_object(unsigned long long handle, bool host_left) override
    {
        say("destroy " + entries[handle] + (host_left ? " left" : " removed"));
        entries.erase(handle);
    }
    uint64_t next = 0;
    std::map<uint64_t, std::string> entries;
};

class Host {
public:
    Host(MSG::Selector_impl* selector, DATA::Log_target_remote* target,
         DISTCACHE::Distributed_cache* cache)
        : m_target(target), m_cache(cache),
          m_commands(selector, [this](const std::string& line) { return run(line); })
    {
    }

private:
    bool run(const std::string& line)
    {
        if (line.compare(0, 4, "log ") == 0) {
            const bool sent = m_target->message(SYSTEM::M_DB, LOG::ILogger::DB, 5003007, 3,
                                                "hdr", line.substr(4).c_str(), false);
            say(sent ? "sent 1" : "sent 0");
        } else if (line.compare(0, 6, "store ") == 0) {
            // The same text stores the same object again.
            std::unique_ptr<Note>& note = m_notes[line.substr(6)];
            if (!note)
                note.reset(new Note(line.substr(6)));
            m_cache->store_object(note.get(), false);
            say("stored " + std::to_string(m_cache->get_nr_of_stored_objects()));
        } else if (line.compare(0, 7, "remove ") == 0) {
            auto found = m_notes.find(line.substr(7));
            if (found != m_notes.end()) {
                m_cache->remove_object(found->second.get());
                m_notes.erase(found);
            }
            say("stored " + std::to_string(m_cache->get_nr_of_stored_objects()));
        } else if (line == "loghost") {
            say("loghost " + std::to_string(m_target->get_log_host()));
        } else if (line == "quit") {
            return false;
        }
        return true;
    }

    DATA::Log_target_remote* m_target;
    DISTCACHE::Distributed_cache* m_cache;
    std::map<std::string, std::unique_ptr<Note>> m_notes;
    NET::MESH::TESTING::Stdin_commands m_commands;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        say("error usage: ADDRESS PRIORITY");
        return 2;
    }
    const uint32_t priority = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    return NET::MESH::TESTING::run_test_host(
        argc, argv,
        [priority](MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster) {
            DATA::Log_target_remote target(
                cluster, priority,
                [](int, int code, const std::string& prefix, const std::string& text) {
                    say("line " + std::to_string(code) + " " + prefix + "|" + text);
                },
                selector);
            target.update_log_host();
            Receiver receiver;
            DISTCACHE::Distributed_cache cache(5, cluster);
            cache.register_receiver(NOTE_CLASS, &receiver);
            Host host(selector, &target, &cache);
            selector->loop();
        });
}
