// The receiving side of the database protocol: every message another host sends, by type, and
// the element data it streams.
//
// Everything here comes from other hosts, so each message is parsed in full before anything
// is changed (a malformed one is dropped), answers that only the synchronizer gives are taken
// from the synchronizer alone, and what a peer can make this host keep (held requests) is
// bounded.
#include "db/tx/database_impl.h"

#include "base/log/log.h"
#include "db/tx/db_deserializer.h"
#include "sched/dbnet/info_source.h"
#include "sched/dbnet/message_list.h"
#include "sched/dbnet/pdu.h"

#include <algorithm>

namespace QV {
namespace DBTX {

namespace {

void log_vdebug(const char* format, uint32_t value)
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, format, value);
}

// An update's record (Update_record, Element_record): 0x40 removal, 0x20 job.
template <class Record>
Announced_version announced_of(const Record& record)
{
    Announced_version announced;
    announced.removal = (record.flags & 0x40) != 0;
    announced.job = (record.flags & 0x20) != 0;
    announced.privacy_level = record.privacy_level;
    announced.assembly_tag = record.assembly_tag;
    return announced;
}

void add_owners(DB::Info* info, const std::vector<uint32_t>& owners)
{
    for (uint32_t owner : owners)
        if (owner != 0 && !info->is_owner(owner))
            info->add_owner(owner);
}

// The owners the cluster has for a version. With none left it keeps those it had: who still
// holds the data is then for the owners' recovery to find out.
void take_owners(DB::Info* info, const std::vector<uint32_t>& owners)
{
    if (std::none_of(owners.begin(), owners.end(), [](uint32_t owner) { return owner != 0; }))
        return;
    const DB::Info::Owner_ids owners_before = info->get_owners();
    std::vector<uint32_t> had(owners_before.begin(), owners_before.end());
    for (uint32_t owner : had)
        if (owner != 0 && std::find(owners.begin(), owners.end(), owner) == owners.end())
            info->remove_owner(owner);
    add_owners(info, owners);
}

} // namespace

void Database_impl::receive_pdu(MSG::Iovector* message, uint32_t host, bool multicast)
{
    if (!message || !get_replication())
        return;
    const DBNET::Pdu head(message, 1);
    if (!head.is_complete())
        return;
    const unsigned int type = head.get_type();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "Database_impl::receive_pdu (type=%s)",
                             DBNET::Pdu::packet_type_to_string(type));
    // A host only hears itself through a fault of the transport; its own messages are never
    // news to it.
    if (host == m_net.get_own_host_id())
        return;
    if (is_manager_type(type)) {
        // Judged by the synchronizer the managers know of: a message sent to the new one can
        // come before this host has learnt that it is that one, and waits here for it.
        {
            std::lock_guard<std::mutex> guard(m_view_lock);
            if (is_synchronizer_type(type) && !m_net.is_global_synchronizer()) {
                hold_for_synchronizer(message, host);
                return;
            }
            dispatch_manager_pdu(message, host, type);
        }
        // Fragments delegated here in a transaction this host had not heard of yet.
        if (type == DBNET::TRANSACTION_CREATE_IND)
            m_fragments->retry_held_requests();
        // After a synchronizer change a creation may have died with the former one: the new
        // synchronizer learns of the transaction from its creator's report, the other hosts
        // never do, so once the recovery is over nothing held is waited for any more.
        else if (type == DBNET::TRANSACTION_RECOVERY_END_IND &&
                 host == m_net.get_synchronizer_id())
            m_fragments->retry_held_requests(true);
        else if (type == DBNET::TRANSACTION_REPORT_IND && m_net.is_global_synchronizer())
            m_fragments->retry_held_requests(!m_transactions->is_recovering());
        return;
    }
    switch (type) {
    case DBNET::TRANSACTION_UPDATE_IND:
        transaction_update_ind_pdu_callback(message, host, multicast);
        m_fragments->retry_held_requests();
        break;
    case DBNET::UPDATE_IND:
        update_ind_pdu_callback(message, host);
        break;
    case DBNET::JOIN_REQ:
        join_req_pdu_callback(message, host);
        break;
    case DBNET::JOIN_IND:
        join_ind_pdu_callback(message, host, multicast);
        break;
    case DBNET::TAG_INFO_REQ:
        tag_info_req_pdu_callback(message, host);
        break;
    case DBNET::TAG_INFO_IND:
        tag_info_ind_pdu_callback(message, host);
        break;
    case DBNET::NAME_INFO_REQ:
        name_info_req_pdu_callback(message, host);
        break;
    case DBNET::NAME_INFO_IND:
        name_info_ind_pdu_callback(message, host);
        break;
    case DBNET::SEND_ELEMENT_REQ:
        send_element_req_pdu_callback(message, host, multicast);
        break;
    case DBNET::NOTIFY_TAG_REQ: {
        DBNET::Notify_tag_req notify;
        if (DBNET::parse(message, &notify) && notify.tag != 0)
            m_notify->notify(DB::Tag(notify.tag));
        break;
    }
    case DBNET::TRANSACTION_ACK_REQ:
        m_transactions->transaction_ack_req_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_ACK_CF:
        m_transactions->transaction_ack_cf_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_END_CF:
        m_transactions->transaction_end_cf_pdu_callback(message, host);
        break;
    case DBNET::TRANSFER_OWNERSHIP_REQ:
        m_redundancy->transfer_owner_req_pdu_callback(message, host);
        break;
    case DBNET::TRANSFER_OWNERSHIP_CONF:
        m_redundancy->transfer_owner_conf_pdu_callback(message, host);
        break;
    case DBNET::TRANSFER_OWNERSHIP_IND:
        m_redundancy->transfer_owner_ind_pdu_callback(message, host);
        break;
    case DBNET::RECEIVE_CONF:
        receive_conf_pdu_callback(message, host);
        break;
    case DBNET::FRAGMENT_DELEGATE_REQ:
        m_fragments->delegate_fragments_req_pdu_handler(message, host);
        break;
    case DBNET::FRAGMENTS_FINISHED_IND:
        m_fragments->fragments_finished_ind_pdu_handler(message, host);
        break;
    case DBNET::CANCEL_TRANSACTION_FRAGMENTS_IND:
        m_fragments->cancel_transaction_fragments_ind(message, host);
        break;
    default:
        // Other types belong to managers whose cluster side this host does not run; unknown
        // types and SEND_ELEMENT_CONF, which no host sends, are dropped.
        break;
    }
}

bool Database_impl::is_manager_type(unsigned int type)
{
    return (type >= DBNET::SCOPE_CREATE_REQ && type <= DBNET::TRANSACTION_END_IND) ||
           type == DBNET::TRANSACTION_REPORT_IND || type == DBNET::TRANSACTION_RECOVERY_END_IND ||
           (type >= DBNET::TAGS_ALLOCATE_REQ && type <= DBNET::TAGS_REPORT_IND) ||
           (type >= DBNET::LOCK_TAG_REQ && type <= DBNET::LOCK_REPORT_IND);
}

bool Database_impl::is_synchronizer_type(unsigned int type)
{
    switch (type) {
    case DBNET::SCOPE_CREATE_REQ:
    case DBNET::SCOPE_DELETE_REQ:
    case DBNET::TRANSACTION_CREATE_REQ:
    case DBNET::TRANSACTION_END_REQ:
    case DBNET::TRANSACTION_REPORT_IND:
    case DBNET::TAGS_ALLOCATE_REQ:
    case DBNET::TAGS_REPORT_IND:
    case DBNET::LOCK_TAG_REQ:
    case DBNET::UNLOCK_TAG_REQ:
    case DBNET::LOCK_REPORT_IND:
        return true;
    default:
        return false;
    }
}

void Database_impl::dispatch_manager_pdu(MSG::Iovector* message, uint32_t host, unsigned int type)
{
    switch (type) {
    case DBNET::SCOPE_CREATE_REQ:
        m_scopes->scope_create_req_pdu_callback(message, host);
        break;
    case DBNET::SCOPE_CREATE_IND:
        m_scopes->scope_create_ind_pdu_callback(message, host);
        break;
    case DBNET::SCOPE_DELETE_REQ:
        m_scopes->scope_delete_pdu_callback(message, host);
        break;
    case DBNET::SCOPE_DELETE_IND:
        m_scopes->scope_deleted_pdu_callback(message, host);
        break;
    case DBNET::SCOPE_REPORT_IND:
        m_scopes->scope_report_ind_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_CREATE_REQ:
        m_transactions->transaction_create_req_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_CREATE_IND:
        m_transactions->transaction_create_ind_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_END_REQ:
        m_transactions->transaction_end_req_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_END_IND:
        m_transactions->transaction_end_ind_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_REPORT_IND:
        m_transactions->transaction_report_ind_pdu_callback(message, host);
        break;
    case DBNET::TRANSACTION_RECOVERY_END_IND:
        m_transactions->transaction_recovery_end_ind_pdu_callback(message, host);
        break;
    case DBNET::TAGS_ALLOCATE_REQ:
        m_tags->tags_allocate_req_pdu_callback(message, host);
        break;
    case DBNET::TAGS_ALLOCATE_CONF:
        m_tags->tags_allocate_conf_pdu_callback(message, host);
        break;
    case DBNET::TAGS_REPORT_IND:
        m_tags->tags_report_ind_pdu_callback(message, host);
        break;
    case DBNET::LOCK_TAG_REQ:
        m_locks->lock_tag_req_pdu_callback(message, host);
        break;
    case DBNET::LOCK_TAG_IND:
        m_locks->lock_tag_ind_pdu_callback(message, host);
        break;
    case DBNET::UNLOCK_TAG_REQ:
        m_locks->unlock_tag_req_pdu_callback(message, host);
        break;
    case DBNET::LOCK_REPORT_IND:
        m_locks->lock_report_ind_pdu_callback(message, host);
        break;
    default:
        break;
    }
}

void Database_impl::hold_for_synchronizer(MSG::Iovector* message, uint32_t host)
{
    // Bounded: a peer that keeps asking a host that never becomes the synchronizer must not
    // make it run out of memory. The oldest go first.
    if (m_held_for_synchronizer.size() >= MAX_HELD_FOR_SYNCHRONIZER)
        m_held_for_synchronizer.pop_front();
    m_held_for_synchronizer.emplace_back(STLEXT::pinned(message), host);
}

size_t Database_impl::get_nr_of_held_for_synchronizer()
{
    std::lock_guard<std::mutex> guard(m_view_lock);
    return m_held_for_synchronizer.size();
}

void Database_impl::synchronizer_callback()
{
    bool synchronizer;
    {
        std::lock_guard<std::mutex> guard(m_view_lock);
        uint32_t before = 0;
        const uint32_t now = m_net.update_synchronizer(&before);
        // Told again that it is the synchronizer: the others dropped it and took it back, and
        // nobody sends it a join answer.
        if (before == now && now == m_net.get_own_host_id() && is_clustered(&m_net))
            caught_up_or_catch_up();
        m_tags->synchronizer_callback();
        m_scopes->synchronizer_callback();
        m_locks->synchronizer_callback();
        m_transactions->synchronizer_callback();
        // What was sent to this host as the new synchronizer is taken now, after the managers
        // began their recovery; elsewhere it was meant for a synchronizer this host is not.
        std::deque<std::pair<STLEXT::Intrusive_ptr<MSG::Iovector>, uint32_t>> held;
        held.swap(m_held_for_synchronizer);
        synchronizer = m_net.is_global_synchronizer();
        if (synchronizer && get_replication())
            for (auto& entry : held) {
                const DBNET::Pdu head(entry.first.get(), 1);
                dispatch_manager_pdu(entry.first.get(), entry.second, head.get_type());
            }
    }
    // The reports taken above, or a recovery that ended at once, may have brought the
    // creations that fragments delegated here wait for.
    if (synchronizer)
        m_fragments->retry_held_requests(!m_transactions->is_recovering());
}

void Database_impl::join_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Join_req request;
    if (!DBNET::parse(message, &request))
        return;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    if (!m_net.is_global_synchronizer())
        return;
    log_vdebug("Host %u wants to join.", host);
    send_join_indication_pdu(host);
}

void Database_impl::send_join_indication_pdu(uint32_t host, bool again)
{
    DBNET::Join_ind answer;
    answer.host_id = host;
    m_scopes->visit_scopes(1, [&answer](const Scope_manager::Scope_row& row) {
        if (!row.confirmed)
            return true;
        DBNET::Scope_record record;
        record.scope_id = row.id;
        record.parent_scope_id = row.parent;
        record.privacy_level = row.privacy;
        answer.scopes.push_back(record);
        return true;
    });
    m_transactions->for_each_transaction([&answer](Transaction_impl* transaction) {
        if (!transaction->get_creation_seen())
            return;
        DBNET::Join_transaction_record record;
        record.creator_id = transaction->get_creator_id();
        record.transaction_id = transaction->get_id().get_uint();
        Scope_impl* scope = transaction->get_scope_impl();
        record.scope_id = scope ? scope->get_id() : 0;
        record.state = static_cast<uint8_t>(transaction->get_state());
        record.visibility_id = transaction->get_visibility_id().get_uint();
        answer.transactions.push_back(record);
    });
    if (again)
        m_transactions->visit_known_ends([&answer](uint32_t id, uint32_t visibility, bool commit) {
            DBNET::Join_transaction_record record;
            record.transaction_id = id;
            record.state = commit ? Transaction_impl::COMMITTED : Transaction_impl::ABORTED;
            record.visibility_id = visibility;
            answer.transactions.push_back(record);
        });
    MSG::Iovector_ref built(DBNET::build(answer));
    m_dbnet->send(built.get(), again ? host : 0, true);
}

void Database_impl::join_ind_pdu_callback(const MSG::Iovector* message, uint32_t host,
                                          bool multicast)
{
    DBNET::Join_ind answer;
    if (!DBNET::parse(message, &answer))
        return;
    if (m_joined.load()) {
        if (!multicast)
            rejoined(answer, host);
        return;
    }
    std::lock_guard<std::mutex> guard(m_handler_lock);
    // Only the synchronizer tells a host what it must know to join, and only once.
    if (answer.host_id != m_net.get_own_host_id() || host != m_net.get_synchronizer_id() ||
        m_joined.load())
        return;
    for (const DBNET::Scope_record& record : answer.scopes)
        m_scopes->create_received_scope(record.scope_id, record.parent_scope_id,
                                        record.privacy_level);
    for (const DBNET::Join_transaction_record& record : answer.transactions) {
        if (record.state > Transaction_impl::ABORTED)
            continue;
        const Transaction_pin transaction(m_transactions->create_received_transaction(
            record.creator_id, MATH::Wrap_counter(record.transaction_id), record.scope_id));
        if (transaction && record.state != Transaction_impl::OPEN)
            m_transactions->end_received_transaction(
                transaction.get(), static_cast<Transaction_impl::State>(record.state),
                MATH::Wrap_counter(record.visibility_id));
    }
    m_joined.store(true);
    // A host restarted under the id of one that left while the synchronizer awaited its
    // reports is awaited again; one not awaited the synchronizer drops.
    m_transactions->report_again();
    m_tags->report_again();
    m_locks->report_again();
    report_ready();
}

void Database_impl::rejoined(const DBNET::Join_ind& answer, uint32_t host)
{
    // Judged as the managers' messages are, by the synchronizer they know of.
    std::lock_guard<std::mutex> guard(m_view_lock);
    if (answer.host_id != m_net.get_own_host_id() || !from_synchronizer(&m_net, host))
        return;
    log_vdebug("Taken back into the cluster by host %u.", host);
    for (const DBNET::Scope_record& record : answer.scopes)
        m_scopes->create_received_scope(record.scope_id, record.parent_scope_id,
                                        record.privacy_level);
    m_transactions->rejoined(answer.transactions);
    // Without the cluster manager's notice, this answer is the first this host learns of it.
    // Either way the synchronizer gets the report again, which it may await once more.
    if (!m_noticed_take_back)
        m_tags->taken_back();
    else
        m_tags->report_again();
    caught_up_or_catch_up();
    m_tags->ask_again();
    m_scopes->ask_again();
    // What this host holds is reported before it is asked for again, which gives it up here.
    m_locks->report_again();
    m_locks->ask_again();
}

void Database_impl::taken_back_callback()
{
    // The notice comes before the others hear from this host again, and the synchronizer's
    // join answer only after they saw it join: reads in between would take what this host
    // knew for what is.
    std::lock_guard<std::mutex> guard(m_view_lock);
    if (!is_clustered(&m_net))
        return;
    catch_up();
    m_tags->taken_back();
    m_transactions->streams_restarted();
    m_noticed_take_back = true;
}

void Database_impl::caught_up_or_catch_up()
{
    // Tags asked about since the notice were asked of hosts that had seen this one join: a
    // second round would only ask them again.
    if (m_noticed_take_back)
        m_noticed_take_back = false;
    else
        catch_up();
}

std::vector<uint32_t> Database_impl::known_tags()
{
    std::vector<uint32_t> known;
    m_container->visit_lists(DB::Tag(), [&known](const Info_list& list) {
        known.push_back(list.get_tag().get_uint());
        return true;
    });
    return known;
}

void Database_impl::catch_up()
{
    m_questions->taken_back(known_tags());
}

void Database_impl::ask_known_tags_again()
{
    m_questions->ask_again(known_tags());
}

void Database_impl::tag_info_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Tag_info_req request;
    if (!DBNET::parse(message, &request) || request.tag == 0)
        return;
    DBNET::Tag_info_ind answer;
    answer.tag = request.tag;
    bool known = false;
    m_container->visit_list(DB::Tag(request.tag), [&](const Info_list* list) {
        if (!list)
            return;
        known = true;
        for (DB::Info* info : list->versions()) {
            if (info->m_open_edit)
                continue;
            // The asker files a version whose creator it no longer knows as committed: one of
            // an aborted transaction, not collected yet, would come back to life there.
            DB::Transaction* creator = info->get_creator();
            if (creator &&
                creator->get_real_transaction()->get_state() == Transaction_impl::ABORTED)
                continue;
            answer.versions.push_back(describe_version(info));
        }
    });
    // Told to the asker alone when unknown, so that its readers need not wait out the limit.
    MSG::Iovector_ref built(DBNET::build(answer));
    m_dbnet->send(built.get(), known ? 0 : host, true);
}

DBNET::Version_record Database_impl::describe_version(const DB::Info* info)
{
    DBNET::Version_record record;
    record.scope_id = info->m_scope_id;
    record.transaction_id = info->m_transaction_id.get_uint();
    record.version = info->m_version;
    record.assembly_tag = info->get_assembly_tag();
    record.privacy_level = info->get_privacy_level();
    // A host that asks after the search for the data of a version without owners must not
    // wait for data nobody has, nor take it for a version someone will bring.
    const DB::Info::Owner_loss loss = info->m_owner_loss.load();
    record.flags = static_cast<uint8_t>(
        (info->m_removal ? DBNET::VERSION_FLAG_REMOVAL : 0) |
        (info->is_job() ? DBNET::VERSION_FLAG_JOB : 0) |
        (loss == DB::Info::OWNERS_LEFT ? DBNET::VERSION_FLAG_OWNERS_LEFT : 0) |
        (loss == DB::Info::DATA_LOST ? DBNET::VERSION_FLAG_DATA_LOST : 0));
    if (const char* name = info->get_name())
        record.name = name;
    {
        const DB::Info::Owner_ids owners = info->get_owners();
        record.owners.assign(owners.begin(), owners.end());
    }
    return record;
}

void Database_impl::tag_info_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Tag_info_ind answer;
    if (!DBNET::parse(message, &answer) || answer.tag == 0)
        return;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    const DB::Tag tag(answer.tag);
    // Asked again after this host was taken back: while it was away the others gave its
    // versions to other owners, and what it believed of them is out of date.
    const bool refresh = m_questions->is_refreshing(tag, host);
    for (const DBNET::Version_record& record : answer.versions) {
        bool drop = false;
        const Transaction_pin creator(m_transactions->get_version_creator(
            MATH::Wrap_counter(record.transaction_id), &drop));
        if (drop)
            continue;
        Announced_version announced;
        announced.removal = (record.flags & DBNET::VERSION_FLAG_REMOVAL) != 0;
        announced.job = (record.flags & DBNET::VERSION_FLAG_JOB) != 0;
        announced.privacy_level = record.privacy_level;
        announced.assembly_tag = record.assembly_tag;
        const DB::Info_ptr info(m_container->get_info_exact(
            tag, record.scope_id, MATH::Wrap_counter(record.transaction_id), record.version,
            creator.get(), true, &announced));
        m_tags->register_tag(tag);
        if (!record.name.empty())
            m_container->attach_name(info.get(), record.name.c_str());
        if (refresh)
            take_owners(info.get(), record.owners);
        else
            add_owners(info.get(), record.owners);
        m_redundancy->owners_told(info.get(), (record.flags & DBNET::VERSION_FLAG_DATA_LOST)
                                            ? DB::Info::DATA_LOST
                                        : (record.flags & DBNET::VERSION_FLAG_OWNERS_LEFT)
                                            ? DB::Info::OWNERS_LEFT
                                            : DB::Info::OWNERS_PRESENT);
    }
    m_questions->answered(tag, host);
}

void Database_impl::name_info_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Name_info_req request;
    if (!DBNET::parse(message, &request))
        return;
    DBNET::Name_info_ind answer;
    answer.name = request.name;
    m_container->visit_name(request.name, [&answer](const Version_set* versions) {
        if (!versions)
            return;
        for (DB::Info* info : *versions) {
            DBNET::Name_record record;
            record.scope_id = info->m_scope_id;
            record.transaction_id = info->m_transaction_id.get_uint();
            record.tag = info->get_tag().get_uint();
            record.version = info->m_version;
            record.flags =
                static_cast<uint8_t>((info->m_known ? 0x80 : 0) | (info->m_removal ? 0x40 : 0));
            answer.versions.push_back(record);
        }
    });
    // Asked is always answered: the asking host waits for it, also when nothing has the name.
    MSG::Iovector_ref built(DBNET::build(answer));
    m_dbnet->send(built.get(), host, true);
}

void Database_impl::name_info_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    (void)host;
    DBNET::Name_info_ind answer;
    if (!DBNET::parse(message, &answer) || answer.name.empty())
        return;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    for (const DBNET::Name_record& record : answer.versions) {
        if (record.tag == 0)
            continue;
        bool drop = false;
        const Transaction_pin creator(m_transactions->get_version_creator(
            MATH::Wrap_counter(record.transaction_id), &drop));
        if (drop)
            continue;
        const DB::Info_ptr info(m_container->get_info_exact(
            DB::Tag(record.tag), record.scope_id, MATH::Wrap_counter(record.transaction_id),
            record.version, creator.get(), (record.flags & 0x80) != 0));
        m_container->attach_name(info.get(), answer.name.c_str());
    }
}

void Database_impl::transaction_update_ind_pdu_callback(MSG::Iovector* message, uint32_t host,
                                                        bool multicast)
{
    DBNET::Transaction_update_ind report;
    if (!DBNET::parse(message, &report))
        return;
    // The synchronizer passes the report it was sent on to every host before it looks at it
    // itself. One that came to all hosts was passed on already: passing it on again would let
    // two hosts that both take themselves for the synchronizer send it back and forth.
    if (m_net.is_global_synchronizer() && !multicast)
        m_dbnet->send(message, 0, false);
    (void)host;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    const Transaction_pin transaction(
        m_transactions->get_transaction(MATH::Wrap_counter(report.transaction_id)));
    if (!transaction || transaction->get_creator_id() == m_net.get_own_host_id())
        return;
    std::vector<DB::Info_ptr> kept;
    kept.reserve(report.updates.size());
    for (const DBNET::Update_record& record : report.updates) {
        if (record.tag == 0) {
            kept.emplace_back();
            continue;
        }
        const DB::Tag tag(record.tag);
        const Announced_version announced = announced_of(record);
        DB::Info_ptr info(m_container->get_info_exact(tag, record.scope_id,
                                                      transaction->get_id(), record.version,
                                                      transaction.get(),
                                                      (record.flags & 0x80) != 0, &announced));
        m_tags->register_tag(tag);
        if (!record.name.empty())
            m_container->attach_name(info.get(), record.name.c_str());
        add_owners(info.get(), record.owners);
        transaction->add_received_dirty_tag(Dirty_tag{record.tag, record.version,
                                                      record.assembly_tag, record.scope_id,
                                                      record.journal_flags});
        kept.push_back(std::move(info));
    }
    // References are counted once every record is filed, so that a record may refer to one
    // that comes after it in the report.
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i])
            m_container->add_received_references(kept[i].get(), report.updates[i].references);
}

void Database_impl::update_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    (void)host;
    DBNET::Update_ind update;
    if (!DBNET::parse(message, &update))
        return;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    apply_update_ind(update);
    m_transactions->update_ind(update, host);
    // A version removed as soon as it was made: its removal follows in the global scope.
    if (!update.elements.empty() && (update.elements[0].flags & 0xC0) == 0xC0 &&
        update.elements[0].version != 0xFFFFFFFFu) {
        DBNET::Element_record& first = update.elements[0];
        first.version += 1;
        first.scope_id = 0;
        first.privacy_level = 0;
        first.flags = static_cast<uint8_t>(0x40 | (first.flags & 0x0F));
        apply_update_ind(update);
        m_transactions->update_ind(update, host);
    }
}

void Database_impl::apply_update_ind(const DBNET::Update_ind& update)
{
    m_received_updates.fetch_add(1);
    bool drop = false;
    const Transaction_pin transaction(
        m_transactions->get_version_creator(MATH::Wrap_counter(update.transaction_id), &drop));
    if (drop)
        return;
    for (const DBNET::Element_record& record : update.elements) {
        if (record.tag == 0)
            continue;
        const DB::Tag tag(record.tag);
        Announced_version announced = announced_of(record);
        // With 0x80, 0x40 says that the version was removed as soon as it was made: the
        // removal follows as a version of its own.
        announced.removal = announced.removal && (record.flags & 0x80) == 0;
        const DB::Info_ptr info(m_container->get_info_exact(
            tag, record.scope_id, MATH::Wrap_counter(update.transaction_id), record.version,
            transaction.get(), (record.flags & 0x80) != 0, &announced));
        if (record.flags & 0x10)
            info->m_private_copy.store(true);
        m_tags->register_tag(tag);
        if (!record.name.empty())
            m_container->attach_name(info.get(), record.name.c_str());
        add_owners(info.get(), record.owners);
    }
}

void Database_impl::send_element_req_pdu_callback(const MSG::Iovector* message, uint32_t host,
                                                   bool multicast)
{
    DBNET::Send_element_req request;
    if (!DBNET::parse(message, &request) || request.tag == 0)
        return;
    const bool job = (request.flags & DBNET::SEND_FLAG_JOB) != 0;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    DB::Info_ptr info(
        m_container->lookup_info_exact(DB::Tag(request.tag), request.scope_id,
                                       MATH::Wrap_counter(request.transaction_id), request.version));
    Held_request held{request.tag, request.scope_id, request.transaction_id, request.version,
                      job, host, DB::Info_ptr()};
    if (!info) {
        // Asked alone, this host is expected to get the version: the answer waits for it.
        if (!multicast)
            hold_request(held);
        return;
    }
    bool at_hand;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        at_hand = job ? info->get_job() != nullptr : info->get_element() != nullptr;
    }
    // Received before its class was registered here, and perhaps readable by now.
    if (!at_hand && read_held_data(info.get())) {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        at_hand = job ? info->get_job() != nullptr : info->get_element() != nullptr;
    }
    if (!at_hand && multicast && !info->is_owner(m_net.get_own_host_id()))
        return;
    if (!at_hand && !job && info->m_swapped) {
        if (!m_container->load_element(info.get())) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 3,
                                    "loading flushed assembly member failed");
            return;
        }
        at_hand = true;
    }
    if (!at_hand) {
        held.info = std::move(info); // the held request keeps the pin
        hold_request(std::move(held));
        return;
    }
    transmit_to(info.release(), job, host);
}

void Database_impl::receive_conf_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Receive_conf confirmation;
    if (!DBNET::parse(message, &confirmation))
        return;
    m_transactions->confirm_reception(MATH::Wrap_counter(confirmation.transaction_id), host,
                                      confirmation.tag);
}

void Database_impl::receive_data(uint32_t host, uint32_t tag, uint32_t scope_id,
                                 uint32_t transaction_id, uint32_t version, bool job, bool result,
                                 const uint32_t* owners, DBNET::Message_list* list)
{
    std::unique_ptr<DBNET::Message_list> data(list);
    if (tag == 0 || !get_replication())
        return;
    std::lock_guard<std::mutex> guard(m_handler_lock);
    const Request_key key{tag, scope_id, transaction_id, version, job};
    {
        std::lock_guard<std::mutex> requests(m_requests_lock);
        m_sent_requests.erase(key);
    }
    bool drop = false;
    const Transaction_pin creator(
        m_transactions->get_version_creator(MATH::Wrap_counter(transaction_id), &drop));
    DB::Info_ptr found(m_container->lookup_info_exact(DB::Tag(tag), scope_id,
                                                      MATH::Wrap_counter(transaction_id), version));
    if (!found) {
        // The result of a job version this host does not know has nothing to be kept under;
        // the data of a version of a transaction that aborted is not taken in.
        if (result || drop)
            return;
        found.reset(m_container->get_info_exact(DB::Tag(tag), scope_id,
                                                MATH::Wrap_counter(transaction_id), version,
                                                creator.get(), false));
    }
    DB::Info* info = found.get();
    for (unsigned int i = 0; owners && i < 4; ++i)
        if (owners[i] != 0 && !info->is_owner(owners[i]))
            info->add_owner(owners[i]);
    m_tags->register_tag(DB::Tag(tag));
    m_received_objects.fetch_add(1);

    const bool job_data = job && !result;
    const Taken taken = take_data(info, key, host, job_data, std::move(data));

    // An owner confirms only data it holds: what it could not read at all is not a copy, and
    // the creator must not count it as one.
    const uint32_t own = m_net.get_own_host_id();
    if (taken != Taken::REFUSED && info->is_owner(own) && (!info->is_job() || job_data)) {
        DBNET::Receive_conf confirmation;
        confirmation.transaction_id = transaction_id;
        confirmation.tag = tag;
        MSG::Iovector_ref built(DBNET::build(confirmation));
        m_dbnet->send(built.get(), host, true);
    }
    // Requests wait on until the data can be read.
    if (taken == Taken::READ)
        answer_held_requests(info, key, job);
}

Database_impl::Taken Database_impl::take_data(DB::Info* info, const Request_key& key,
                                              uint32_t host, bool job_data,
                                              std::unique_ptr<DBNET::Message_list> data)
{
    const Request_key held_key{key.tag, key.scope_id, key.transaction_id, key.version, job_data};
    auto hold = [&](std::unique_ptr<DBNET::Message_list> kept) {
        std::lock_guard<std::mutex> lock(m_held_data_lock);
        Held_data& entry = m_held_data[held_key];
        if (!entry.data)
            m_nr_of_held_data.fetch_add(1);
        entry.host = host;
        entry.data = std::move(kept);
        return Taken::HELD;
    };
    // Its class is not registered yet: read it when a reader needs it, once its module has
    // started. Decoding now would only fail and lose it.
    const uint32_t class_id = Db_deserializer::peek_class_id(data.get());
    if (class_id != 0 && m_deserializer && !m_deserializer->is_registered(class_id))
        return hold(std::move(data));

    // The reader takes the parts off the list it reads: a copy keeps them for a second try.
    std::unique_ptr<DBNET::Message_list> kept(new DBNET::Message_list);
    if (data)
        data->duplicate(kept.get());
    Db_deserializer reader(m_deserializer);
    SERIAL::Serializable* object = reader.deserialize(data.get(), nullptr);
    if (!object && reader.failed_on_unknown_class())
        return hold(std::move(kept)); // a class inside it is not registered yet
    bool taken = false;
    bool had_job = false;
    if (job_data) {
        DB::Job_base* received = dynamic_cast<DB::Job_base*>(object);
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        had_job = info->get_job() != nullptr;
        if (received && !had_job && !info->get_element()) {
            info->set_job(received);
            taken = true;
        }
    } else if (DB::Element_base* element = dynamic_cast<DB::Element_base*>(object)) {
        m_container->store_element(info, element);
        taken = true;
    }
    if (!taken && LOG::mod_log) {
        if (!object)
            LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 4,
                                  "Data of tag %u from host %u cannot be read: %s", key.tag,
                                  host, reader.get_error().c_str());
        else if (!had_job)
            LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 4,
                                  "Data of tag %u from host %u is not of the kind announced, "
                                  "dropped",
                                  key.tag, host);
    }
    if (!taken)
        delete object;
    // A job sent twice is held already.
    return taken || had_job ? Taken::READ : Taken::REFUSED;
}

bool Database_impl::read_held_data(DB::Info* info)
{
    if (m_nr_of_held_data.load(std::memory_order_acquire) == 0 || !info)
        return false;
    for (const bool job_data : {false, true}) {
        if (job_data ? !info->is_job() || info->get_job() : info->get_element() != nullptr)
            continue;
        const Request_key key{info->get_tag().get_uint(), info->m_scope_id,
                              info->m_transaction_id.get_uint(), info->m_version, job_data};
        Held_data entry;
        {
            std::lock_guard<std::mutex> lock(m_held_data_lock);
            auto found = m_held_data.find(key);
            if (found == m_held_data.end())
                continue;
            const uint32_t class_id = Db_deserializer::peek_class_id(found->second.data.get());
            if (class_id != 0 && m_deserializer && !m_deserializer->is_registered(class_id))
                continue; // its module has not started yet
            // Taken out: one reader reads it, and one that comes meanwhile waits as for
            // data on its way.
            entry = std::move(found->second);
            m_held_data.erase(found);
            m_nr_of_held_data.fetch_sub(1);
        }
        if (take_data(info, key, entry.host, job_data, std::move(entry.data)) == Taken::READ) {
            answer_held_requests(info, key, job_data);
            return true;
        }
    }
    return false;
}

void Database_impl::prune_held_data()
{
    if (m_nr_of_held_data.load(std::memory_order_acquire) == 0)
        return;
    // A class no module here registers would keep its data for as long as the database runs;
    // kept only while its version is, it goes with the version.
    std::vector<Request_key> keys;
    {
        std::lock_guard<std::mutex> lock(m_held_data_lock);
        for (const auto& entry : m_held_data)
            keys.push_back(entry.first);
    }
    std::vector<Request_key> gone;
    for (const Request_key& key : keys) {
        const DB::Info_ptr info(m_container->lookup_info_exact(
            DB::Tag(key.tag), key.scope_id, MATH::Wrap_counter(key.transaction_id), key.version));
        if (!info)
            gone.push_back(key);
    }
    std::lock_guard<std::mutex> lock(m_held_data_lock);
    for (const Request_key& key : gone)
        if (m_held_data.erase(key))
            m_nr_of_held_data.fetch_sub(1);
}

bool Database_impl::has_held_data(const DB::Info* info)
{
    if (m_nr_of_held_data.load(std::memory_order_acquire) == 0 || !info)
        return false;
    const Request_key key{info->get_tag().get_uint(), info->m_scope_id,
                          info->m_transaction_id.get_uint(), info->m_version, info->is_job()};
    std::lock_guard<std::mutex> lock(m_held_data_lock);
    return m_held_data.count(key) != 0;
}

size_t Database_impl::get_nr_of_held_data()
{
    return m_nr_of_held_data.load();
}

void Database_impl::answer_held_requests(DB::Info* info, const Request_key& key, bool job)
{
    // Each transmission takes a pin: the request's, or one of its own.
    for (Held_request& request : take_held_requests(key))
        transmit_to(request.info ? request.info.release() : STLEXT::pinned(info).release(), job,
                    request.host);
}

bool Database_impl::request_element(DB::Info* info, uint32_t host, bool job)
{
    if (!m_net.is_network_active() || !get_replication() || host == 0 ||
        host == m_net.get_own_host_id())
        return false;
    DBNET::Send_element_req request;
    request.tag = info->get_tag().get_uint();
    request.scope_id = info->m_scope_id;
    request.transaction_id = info->m_transaction_id.get_uint();
    request.version = info->m_version;
    if (job)
        request.flags = DBNET::SEND_FLAG_JOB;
    {
        std::lock_guard<std::mutex> requests(m_requests_lock);
        // One question per version is enough: the answer wakes every reader. One asked of
        // another host is not: that host left (the reader may have asked it just before its
        // leave was taken in, which then found nothing to drop) or owns the version no more,
        // and would leave every reader waiting for good.
        const auto asked = m_sent_requests.emplace(
            Request_key{request.tag, request.scope_id, request.transaction_id, request.version,
                        job},
            host);
        if (!asked.second && asked.first->second == host)
            return true;
        asked.first->second = host;
    }
    MSG::Iovector_ref built(DBNET::build(request));
    m_dbnet->send(built.get(), host, true);
    return true;
}

bool Database_impl::request_element_from_owner(DB::Info* info)
{
    if (!m_net.is_network_active() || !get_replication())
        return false;
    const uint32_t own = m_net.get_own_host_id();
    uint32_t owners[DB::Info::MAX_OWNERS];
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
            owners[i] = info->get_owners()[i];
    }
    for (uint32_t owner : owners)
        if (owner != 0 && owner != own && m_dbnet->check_host_existing(owner))
            return request_element(info, owner);
    return false;
}

void Database_impl::transmit_to(DB::Info* info, bool job, uint32_t host)
{
    m_dbnet->transmit(new DBNET::Info_source(info), job, host);
}

void Database_impl::hold_request(Held_request request)
{
    std::lock_guard<std::mutex> requests(m_requests_lock);
    if (m_held_requests.size() >= MAX_HELD_REQUESTS) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 5,
                                  "Too many requests for element data wait, the one of host %u "
                                  "for tag %u is dropped",
                                  request.host, request.tag);
        return;
    }
    const Request_key key{request.tag, request.scope_id, request.transaction_id, request.version,
                          request.job};
    m_held_requests.emplace(key, std::move(request));
}

std::vector<Database_impl::Held_request> Database_impl::take_held_requests(const Request_key& key)
{
    std::vector<Held_request> taken;
    std::lock_guard<std::mutex> requests(m_requests_lock);
    auto range = m_held_requests.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        taken.push_back(std::move(it->second));
    m_held_requests.erase(range.first, range.second);
    return taken;
}

void Database_impl::drop_requests_of(uint32_t host)
{
    // The pins go once the lock is let go.
    std::vector<DB::Info_ptr> released;
    {
        std::lock_guard<std::mutex> requests(m_requests_lock);
        // What was asked of a host that went is asked of another one.
        forget_requests_to(host);
        for (auto it = m_held_requests.begin(); it != m_held_requests.end();) {
            if (host != 0 && it->second.host != host) {
                ++it;
                continue;
            }
            if (it->second.info)
                released.push_back(std::move(it->second.info));
            it = m_held_requests.erase(it);
        }
    }
}

void Database_impl::forget_requests_to(uint32_t host)
{
    for (auto it = m_sent_requests.begin(); it != m_sent_requests.end();) {
        if (host == 0 || it->second == host)
            it = m_sent_requests.erase(it);
        else
            ++it;
    }
}

void Database_impl::forget_questions_to(uint32_t host)
{
    std::lock_guard<std::mutex> requests(m_requests_lock);
    forget_requests_to(host);
}

size_t Database_impl::get_nr_of_held_requests()
{
    std::lock_guard<std::mutex> requests(m_requests_lock);
    return m_held_requests.size();
}

std::vector<Database_impl::Send_element_request> Database_impl::get_send_element_requests()
{
    std::vector<Send_element_request> requests;
    std::lock_guard<std::mutex> guard(m_requests_lock);
    for (const auto& sent : m_sent_requests)
        requests.push_back({sent.first.scope_id, sent.first.transaction_id, sent.first.version, sent.first.tag,
                            sent.first.job, sent.second, false});
    for (const auto& held : m_held_requests)
        requests.push_back({held.second.scope_id, held.second.transaction_id, held.second.version,
                            held.second.tag, held.second.job, held.second.host, true});
    return requests;
}

} // namespace DBTX
} // namespace QV
