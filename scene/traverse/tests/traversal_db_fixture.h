// A database with the scene elements and the traversal's records registered, and one open
// transaction of the global scope, committed when the test ends.
#pragma once

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

class Traversal_db_test : public ::testing::Test {
protected:
    Traversal_db_test()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        QV::SCENE::TESTING::register_all(manager);
        QV::TRAVERSE::register_traversal_classes(manager);
    }
    ~Traversal_db_test() override
    {
        transaction->commit();
        transaction->unpin();
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Transaction* transaction;
};
