/*
 * Registers the network, cluster and discovery modules with the module system and builds what they
 * hand out: a mesh cluster manager and a reader of the member list, both set up from the
 * environment and tied to the selector. Discovery reads etcd on a thread of its own, stores the
 * addresses under a lock and signals the selector, whose callback then tells the listeners to
 * fetch the list. Apart from that, a bounded ring keeps the latest messages pinned and writes them
 * to a file on request. Its lock covers both the entries and the table of dumpers.
 */
#include "sched/net/mesh/mesh_module.h"

#include "base/log/log.h"
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/mesh_cluster.h"

#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace QV {
namespace NET {
namespace MESH {

namespace {

const SYSTEM::Module_id M_NET = static_cast<SYSTEM::Module_id>(9);
const SYSTEM::Module_id M_CLUSTER = static_cast<SYSTEM::Module_id>(7);
const SYSTEM::Module_id M_DISCNET = static_cast<SYSTEM::Module_id>(8);

SYSTEM::Module_registration<Mesh_net_module> s_net(M_NET, "NET", "NET");
SYSTEM::Module_registration<Mesh_cluster_module> s_cluster(M_CLUSTER, "CLUSTER", "CLUS");
SYSTEM::Module_registration<Mesh_discnet_module> s_discnet(M_DISCNET, "DISCNET", "DISC");

const char* type_name(Message_type type)
{
    switch (type) {
    case MESSAGE_UNICAST:
        return "unicast";
    case MESSAGE_GLOBAL:
        return "global";
    case MESSAGE_CLUSTER:
        return "cluster";
    }
    // Reached only by a value outside the three enumerators; with no default case, compilers can
    // warn when an enumerator is added but not handled.
    return "unknown";
}

// The other hosts from the member list in etcd, read once per start on a thread of its own
// and handed to the selector.
class Etcd_discovery : public DISCNET::Net_discovery {
public:
    Etcd_discovery(MSG::Selector_impl* selector, Mesh_options options)
        : m_options(std::move(options)), m_found(selector)
    {
        m_found.set_callback(new EVENT::Event0<Etcd_discovery>(this, &Etcd_discovery::found));
    }
    ~Etcd_discovery() override
    {
        // The thread uses this object's members, so it must end first. After the join it can raise
        // no new signal, and unsignal() comes last.
        if (m_thread.joinable())
            m_thread.join();
        m_found.unsignal();
    }
    int start() override
    {
        // Assigning to a std::thread that is still joinable terminates the program, so a second
        // start() waits here until the earlier read has ended.
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread([this] {
            Etcd_client client(m_options.etcd_endpoint, 2.0);
            std::vector<Etcd_kv> kvs;
            std::vector<MSG::Address> hosts;
            if (client.range_prefix(members_prefix(m_options.cluster_name), &kvs)) {
                for (const Etcd_kv& kv : kvs) {
                    Member_record record;
                    std::string error;
                    if (!decode_member(kv.value, &record, &error))
                        continue;
                    MSG::Address address;
                    std::string text = record.address.find(':') != std::string::npos
                                           ? "[" + record.address + "]"
                                           : record.address;
                    text += ":" + std::to_string(record.port);
                    if (address.set_from_string(text.c_str()) == 0)
                        hosts.push_back(address);
                }
            }
            {
                // The lock is taken only for the swap, not during the etcd request, so
                // get_host_list() never waits for the network. A failed read stores an empty list
                // and still signals.
                std::lock_guard<std::mutex> guard(m_lock);
                m_hosts = hosts;
            }
            m_found.signal();
        });
        // Says only that the read was launched; its outcome shows in the list once the callbacks
        // run.
        return 0;
    }
    void set_group_name(const char*) override {}
    void add_host_list_callback(EVENT::Event0_base* callback) override
    {
        m_host_list.push_back(callback);
    }
    void add_lost_head_node_callback(EVENT::Event0_base* callback) override
    {
        m_lost_head.push_back(callback);
    }
    std::vector<MSG::Address> get_host_list() override
    {
        // Returns a copy, so the caller can walk it while a later read replaces m_hosts.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_hosts;
    }

private:
    void found()
    {
        // Going by index and rereading the size keeps the loop valid if a callback adds another
        // one and the vector reallocates.
        for (std::size_t i = 0; i < m_host_list.size(); ++i)
            m_host_list[i]->handle();
    }

    Mesh_options m_options;
    MSG::Deferred_callback m_found;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<MSG::Address> m_hosts;
    std::vector<EVENT::Event0_base*> m_host_list;
    std::vector<EVENT::Event0_base*> m_lost_head;
};

} // namespace

Ring_message_logger::~Ring_message_logger()
{
    for (Entry& entry : m_entries)
        if (entry.message)
            entry.message->unpin();
}

void Ring_message_logger::add_dumper(unsigned int protocol, Message_dumper* dumper)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dumpers[protocol].reset(dumper);
}

void Ring_message_logger::log(unsigned int protocol, MSG::Iovector* message, unsigned int host,
                              Message_type type, bool sent)
{
    // Besides turning logging off, this keeps front() below from being called on an empty ring,
    // since 0 >= 0 would hold.
    if (m_capacity == 0)
        return;
    // The ring holds its own pin on each message, given back when the entry is pushed out or the
    // ring is destroyed. A null message is still logged, without content.
    if (message)
        message->pin();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_entries.size() >= m_capacity) {
        if (m_entries.front().message)
            m_entries.front().message->unpin();
        m_entries.pop_front();
    }
    m_entries.push_back(Entry{protocol, message, host, type, sent});
}

int Ring_message_logger::dump(const char* file_name)
{
    if (!file_name || !*file_name)
        return -1;
    const std::string target = file_name;
    // The temporary file lies beside the target, so the rename stays within one file system, and
    // the process id keeps two dumping processes apart. Readers see either the old file or the
    // complete new one.
    const std::string temporary = target + ".tmp" + std::to_string(getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return -1;
    int count = 0;
    bool ok = true;
    {
        // Held for the whole loop so that log() cannot unpin a message being printed. A dumper
        // must therefore not call log() or add_dumper() on this logger, as the mutex is not
        // recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        for (const Entry& entry : m_entries) {
            auto dumper = m_dumpers.find(entry.protocol);
            std::string text;
            const char* prefix = "";
            if (dumper != m_dumpers.end() && entry.message) {
                prefix = dumper->second->get_prefix();
                MSG::Iovector* dumped = dumper->second->dump(entry.message);
                if (dumped) {
                    for (std::uint32_t i = 0; i < dumped->count(); ++i)
                        text.append(dumped->data(i), static_cast<std::size_t>(dumped->size(i)));
                    dumped->unpin();
                }
            } else if (entry.message) {
                // Without a dumper for the protocol only the size is given, as in "sent unicast
                // host 3 protocol 7 120 bytes".
                text = std::to_string(entry.message->total_size()) + " bytes";
            }
            ok = std::fprintf(file, "%s %s host %u protocol %u %s%s\n",
                              entry.sent ? "sent" : "received", type_name(entry.type),
                              entry.host, entry.protocol, prefix, text.c_str()) >= 0 &&
                 ok;
            ++count;
        }
    }
    // The call stands left of "&& ok" so that it runs even after an earlier failure; otherwise
    // fclose() could be skipped and the file leak.
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return -1;
    }
    return count;
}

SYSTEM::Module_registration_entry* Mesh_net_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_net.get_name());
}

SYSTEM::Module_registration_entry* Mesh_cluster_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_cluster.get_name());
}

SYSTEM::Module_registration_entry* Mesh_discnet_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_discnet.get_name());
}

// Returns null when the settings are wrong, when no cluster is configured, or when the selector is
// not a Selector_impl; only the first is logged. The manager is returned without start() having
// been called.
CLUSTER::Cluster_manager* Mesh_cluster_module::create_cluster_manager(
    MSG::Selector* selector, unsigned int, unsigned int, const Net_group_parameters* global_group,
    const Net_group_parameters*, const char*, HTTP::Server*)
{
    Mesh_options options;
    bool configured = false;
    std::string error;
    if (!options_from_environment(&options, &configured, &error)) {
        if (LOG::mod_log)
            LOG::mod_log->error(M_CLUSTER, LOG::ILogger::NET, 1,
                                "The cluster is not joined: %s", error.c_str());
        return nullptr;
    }
    if (!configured)
        return nullptr;
    MSG::Selector_impl* impl = dynamic_cast<MSG::Selector_impl*>(selector);
    if (!impl)
        return nullptr;
    if (global_group)
        options.listen_address = global_group->local_address;
    return new Mesh_cluster_manager(impl, options);
}

DISCNET::Net_discovery* Mesh_discnet_module::create_discovery(MSG::Selector* selector,
                                                              const MSG::Address&,
                                                              const MSG::Address&, unsigned int)
{
    Mesh_options options;
    bool configured = false;
    std::string error;
    // Wrong settings and no configuration look the same to the caller here, and the reason in
    // error is not logged.
    if (!options_from_environment(&options, &configured, &error) || !configured)
        return nullptr;
    MSG::Selector_impl* impl = dynamic_cast<MSG::Selector_impl*>(selector);
    if (!impl)
        return nullptr;
    return new Etcd_discovery(impl, options);
}

} // namespace MESH
} // namespace NET
} // namespace QV
