// A database without its collector thread, so that tests step garbage collection themselves,
// and a small element class that can refer to other tags.
#pragma once

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/tx/database_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace db_test {

const unsigned int BOX_ID = 0x5F426F78; // "_Box"
const unsigned int JAR_ID = 0x5F4A6172; // "_Jar"

// Only value goes through the stream. A Box made by deserializing therefore starts with no refs
// and with the default journal flags, whatever the stored one had.
class Box : public QV::DB::Element<Box, BOX_ID> {
public:
    int value = 0;
    std::set<QV::DB::Tag> refs;
    // All bits are set, so a change to a Box matches whichever journal types a test asks for,
    // unless the test narrows this.
    uint32_t journal = 0xFFFFFFFFu;

    Box() {}
    explicit Box(int v) : value(v) {}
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
    void get_references(std::set<QV::DB::Tag>* result) const override
    {
        // Adds to result without clearing it, so references already gathered there stay.
        result->insert(refs.begin(), refs.end());
    }
    QV::DB::Journal_type get_journal_flags() const override
    {
        return QV::DB::Journal_type(journal);
    }
};

// An element without content. The fixture registers only Box, so a test that deserializes a Jar
// has to register JAR_ID itself.
class Jar : public QV::DB::Element<Jar, JAR_ID> {
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

class Db_test : public ::testing::Test {
protected:
    Db_test()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false)),
          global(db->get_global_scope())
    {
        manager->register_class(BOX_ID, &Box::factory);
    }
    ~Db_test() override
    {
        // The database was built on manager and so is closed before manager is released. The log
        // capture is destroyed after this body and still records what closing logs.
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }

    // The caller ends the transaction and then unpins it, as committed_box does.
    QV::DB::Transaction* start(QV::DB::Scope* scope = nullptr)
    {
        return (scope ? scope : global)->start_transaction();
    }
    // A committed store of one Box in the global scope.
    QV::DB::Tag committed_box(int value)
    {
        QV::DB::Transaction* t = start();
        const QV::DB::Tag tag = t->store(new Box(value));
        t->commit();
        t->unpin();
        return tag;
    }
    // The value t reads, -1 when it sees no Box.
    static int read(QV::DB::Transaction* t, QV::DB::Tag tag)
    {
        QV::DB::Access<Box> box(tag, t);
        return box.get_ptr() && !box.is_empty_stand_in() ? box->value : -1;
    }
    // The tags t's journal lists from since on, in its order; no journal at all fails the test.
    static std::vector<QV::DB::Tag> journal_tags(QV::DB::Transaction* t,
                                                 QV::MATH::Wrap_counter since,
                                                 QV::DB::Journal_type mask = QV::DB::JOURNAL_ALL)
    {
        std::vector<QV::DB::Tag> tags;
        const std::unique_ptr<QV::DB::Journal_list> journal(t->get_journal(since, 0, mask));
        if (!journal) {
            // The caller gets an empty list here too, as for a journal without changes; only the
            // recorded failure tells them apart.
            ADD_FAILURE() << "no journal";
            return tags;
        }
        for (const auto& change : *journal)
            tags.push_back(change.first);
        return tags;
    }
    QV::DBTX::Info_container* container() { return db->get_info_container(); }
    // The steps run on the calling thread and are over on return, so a test can check their effect
    // at once.
    void collect(int steps = 3)
    {
        for (int i = 0; i < steps; ++i)
            container()->garbage_collection_step();
    }

    // Members are initialised in this order, and it matters: db is built from manager, and global
    // is taken from db.
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Scope* global;
};

} // namespace db_test
