// Runs a sequence of database operations read from the input: transactions started, stored
// into, read, edited, removed from, committed and aborted in a tree of scopes, with
// collection steps in between. Tags and names come from the input as they would from a scene
// file or another host, so unknown and foreign tags are read, edited and removed too.
// Whatever the sequence, nothing may crash, leak, hang or end the process. (A deferred version
// whose element never comes keeps its readers waiting, as it must for the reader that loads
// it later; the sequences here always give it its element at once.) Jobs are stored, read
// (which runs them), advised, invalidated and flushed through a scheduler of one thread.
#include "base/log/testing/log_capture.h"
#include "base/config/config.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/tx/database_impl.h"
#include "sched/jobs/job.h"
#include "sched/jobs/scheduler.h"
#include "sched/link/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace QV::DB;

namespace {

class Box : public Element<Box, 0x5F426F78> {
public:
    int value = 0;
    std::set<Tag> refs;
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
    void get_references(std::set<Tag>* result) const override
    {
        result->insert(refs.begin(), refs.end());
    }
    Journal_type get_journal_flags() const override { return JOURNAL_ALL; }
};

// Its result refers to the tags it was given, and it may store an element of its own.
class Box_job : public QV::SCHED::Job_template<Box_job, 0x2A42786Au> {
public:
    int value = 0;
    bool stores = false;
    Element_base* execute(Transaction* transaction) const override
    {
        if (stores)
            transaction->store(new Box);
        Box* box = new Box;
        box->value = value;
        return box;
    }
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | byte();
        return w;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const size_t MAX_TRANSACTIONS = 8;
const size_t MAX_SCOPES = 6;
const size_t MAX_TAGS = 64;
const size_t MAX_OPERATIONS = 400;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)started;
    // Kept up for the whole run: every input's scheduler reads them, and starting them again
    // for each input would be most of the work.
    static QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    static QV::SYSTEM::Access_module<QV::HOST::Host_module> host;
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    manager->register_class(Box::CLASS_ID, &Box::factory);
    QV::DBTX::Database_impl* db = new QV::DBTX::Database_impl(manager, 1, false);
    QV::SCHED::IScheduler* scheduler =
        QV::SCHEDTX::factory(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1);
    db->set_job_scheduler(scheduler);
    std::vector<Scope*> scopes{db->get_global_scope()};
    std::vector<Transaction*> transactions;
    std::vector<Tag> tags;
    Input in(data, size);

    auto pick_transaction = [&]() -> Transaction* {
        if (transactions.empty())
            transactions.push_back(scopes[in.byte() % scopes.size()]->start_transaction());
        return transactions[in.byte() % transactions.size()];
    };
    auto pick_tag = [&]() -> Tag {
        const uint8_t how = in.byte();
        if (how < 200 && !tags.empty())
            return tags[how % tags.size()];
        return Tag(in.word());
    };
    auto remember = [&](Tag tag) {
        if (tag.is_valid() && tags.size() < MAX_TAGS)
            tags.push_back(tag);
    };

    for (size_t n = 0; n < MAX_OPERATIONS && !in.empty(); ++n) {
        switch (in.byte() % 20) {
        case 0:
            if (transactions.size() < MAX_TRANSACTIONS)
                transactions.push_back(scopes[in.byte() % scopes.size()]->start_transaction());
            break;
        case 1: {
            Transaction* t = pick_transaction();
            Box* box = new Box;
            box->value = in.byte();
            const uint8_t level = in.byte() % 4;
            remember(t->store(box, nullptr, Tag(), level, in.byte() % 4 == 0 ? 255 : level));
            break;
        }
        case 2: {
            // A tag of another host: those come from blocks of their own, never from this
            // host's, which start at 1 and stay small here.
            Transaction* t = pick_transaction();
            const Tag tag(in.word() | 0x80000000u);
            t->store(tag, new Box, nullptr, Tag(), in.byte() % 4, Journal_type(in.word()));
            remember(tag);
            break;
        }
        case 3: {
            Access<Box> box(pick_tag(), pick_transaction());
            if (box.get_ptr())
                (void)box->value;
            break;
        }
        case 4: {
            Edit<Box> edit(pick_tag(), pick_transaction(), Journal_type(in.word()));
            if (edit.get_ptr())
                edit->value += 1;
            break;
        }
        case 5:
            pick_transaction()->remove(pick_tag(), in.byte() & 1);
            break;
        case 6:
        case 7: {
            if (transactions.empty())
                break;
            const size_t i = in.byte() % transactions.size();
            if (in.byte() & 1)
                transactions[i]->commit();
            else
                transactions[i]->abort();
            transactions[i]->unpin();
            transactions.erase(transactions.begin() + i);
            break;
        }
        case 8:
            db->get_info_container()->garbage_collection_step();
            break;
        case 9:
            if (scopes.size() < MAX_SCOPES) {
                // None when no id is left.
                Scope* child = scopes[in.byte() % scopes.size()]->create_child(in.byte() % 4);
                if (child)
                    scopes.push_back(child);
            }
            break;
        case 10:
            if (scopes.size() > 1) {
                const size_t i = 1 + in.byte() % (scopes.size() - 1);
                scopes[i]->unpin();
                scopes.erase(scopes.begin() + i);
            }
            break;
        case 11:
            pick_transaction()->localize(pick_tag(), in.byte() % 4, Journal_type(in.word()));
            break;
        case 12: {
            Transaction* t = pick_transaction();
            Box* box = new Box;
            box->refs.insert(pick_tag());
            remember(t->store_for_reference_counting(box));
            break;
        }
        case 13: {
            Transaction* t = pick_transaction();
            delete t->get_journal(QV::MATH::Wrap_counter(in.byte()), in.byte(), JOURNAL_ALL);
            break;
        }
        case 14: {
            Transaction* t = pick_transaction();
            const std::string name(1, static_cast<char>('a' + in.byte() % 4));
            if (in.byte() & 1)
                remember(t->store(new Box, name.c_str()));
            else
                t->name_to_tag(name.c_str());
            t->tag_to_name(pick_tag());
            break;
        }
        case 15: {
            Transaction* t = pick_transaction();
            const Tag tag = t->store_deferred("d", Tag(), in.byte() % 4, in.word(), nullptr);
            // A deferred version gets its element before anybody waits for it.
            if (tag.is_valid())
                t->overwrite_element(tag, new Box);
            remember(tag);
            break;
        }
        case 16: {
            Transaction* t = pick_transaction();
            Box_job* job = new Box_job;
            job->value = in.byte();
            job->stores = in.byte() & 1;
            job->set_isshared(in.byte() & 1);
            remember(t->store(job, nullptr, Tag(), in.byte() % 4));
            break;
        }
        case 17:
            pick_transaction()->invalidate_job_results(pick_tag());
            break;
        case 18: {
            Transaction* t = pick_transaction();
            if (Info* info = t->get_job(pick_tag())) {
                info->unpin();
                db->get_info_container()->flush(info);
            }
            break;
        }
        case 19:
            pick_transaction()->advise(pick_tag());
            break;
        }
    }
    for (Transaction* t : transactions) {
        t->commit();
        t->unpin();
    }
    for (size_t i = 1; i < scopes.size(); ++i)
        scopes[i]->unpin();
    for (int i = 0; i < 4; ++i)
        db->get_info_container()->garbage_collection_step();
    db->set_job_scheduler(nullptr);
    scheduler->shutdown();
    delete scheduler;
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
    return 0;
}
