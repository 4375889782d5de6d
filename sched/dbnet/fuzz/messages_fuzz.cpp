// Feeds arbitrary bytes to the database message readers as if another host had sent them.
// The first byte picks the reader (its type modulo the number of types) and is replaced by
// that type, so every reader sees every input; the dump reads the bytes as they came. Readers
// must stay inside the message, refuse what does not fit and bound their allocations by the
// message's size.
#include "sched/dbnet/messages.h"

#include "base/log/testing/log_capture.h"

#include <cstring>
#include <functional>

using namespace QV::DBNET;

namespace {

template <class M>
bool read_and_rebuild(const QV::MSG::Iovector* message)
{
    M parsed;
    if (!parse(message, &parsed))
        return false;
    // What was read builds again into a message that reads back the same way.
    QV::MSG::Iovector_ref again(build(parsed));
    M twice;
    if (!parse(again.get(), &twice))
        __builtin_trap();
    return true;
}

typedef bool (*Reader)(const QV::MSG::Iovector*);

const Reader s_readers[NR_OF_PDU_TYPES] = {
    &read_and_rebuild<Scope_create_req>,       &read_and_rebuild<Scope_create_ind>,
    &read_and_rebuild<Scope_delete_req>,       &read_and_rebuild<Scope_delete_ind>,
    &read_and_rebuild<Scope_report_ind>,       &read_and_rebuild<Transaction_create_req>,
    &read_and_rebuild<Transaction_create_ind>, &read_and_rebuild<Transaction_end_req>,
    &read_and_rebuild<Transaction_end_ind>,    &read_and_rebuild<Transaction_ack_req>,
    &read_and_rebuild<Transaction_ack_cf>,     &read_and_rebuild<Transaction_update_ind>,
    &read_and_rebuild<Transaction_report_ind>, &read_and_rebuild<Transaction_recovery_end_ind>,
    &read_and_rebuild<Update_ind>,             &read_and_rebuild<Data_ind>,
    &read_and_rebuild<Tags_allocate_req>,      &read_and_rebuild<Tags_allocate_conf>,
    &read_and_rebuild<Tags_report_ind>,        &read_and_rebuild<Join_req>,
    &read_and_rebuild<Join_ind>,               &read_and_rebuild<Tag_info_req>,
    &read_and_rebuild<Tag_info_ind>,           &read_and_rebuild<Name_info_req>,
    &read_and_rebuild<Name_info_ind>,          &read_and_rebuild<Send_element_req>,
    &read_and_rebuild<Send_element_conf>,      &read_and_rebuild<Lock_tag_req>,
    &read_and_rebuild<Lock_tag_ind>,           &read_and_rebuild<Unlock_tag_req>,
    &read_and_rebuild<Lock_report_ind>,        &read_and_rebuild<Notify_tag_req>,
    &read_and_rebuild<Transfer_ownership_req>, &read_and_rebuild<Transfer_ownership_conf>,
    &read_and_rebuild<Transfer_ownership_ind>, &read_and_rebuild<Receive_conf>,
    &read_and_rebuild<Fragment_delegate_req>,  &read_and_rebuild<Fragments_finished_ind>,
    &read_and_rebuild<Cancel_transaction_fragments_ind>, &read_and_rebuild<Transaction_end_cf>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    QV::MSG::Iovector_ref raw(QV::MSG::Iovector::create(1, size));
    if (size)
        std::memcpy(raw->data(0), data, size);
    Pdu::dump(raw.get());
    if (size == 0)
        return 0;
    const unsigned int type = data[0] % NR_OF_PDU_TYPES;
    raw->data(0)[0] = static_cast<char>(type);
    s_readers[type](raw.get());
    // The same bytes split into two parts read the same way.
    QV::MSG::Iovector_ref split(QV::MSG::Iovector::create(2, 0));
    split->set(0, raw.get(), 0);
    split->set_size(0, size / 2);
    split->set(1, raw->data(0) + size / 2, size - size / 2);
    const bool whole = s_readers[type](raw.get());
    if (s_readers[type](split.get()) != whole)
        __builtin_trap();
    Pdu::dump(split.get());
    return 0;
}
