#include "sched/data/data_module.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/database.h"
#include "sched/jobs/scheduler.h"
#include "sched/link/host.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using QV::DATA::Data_module;
using QV::SYSTEM::Access_module;

namespace {

struct Probe : QV::SERIAL::Serializable {
    QV::SERIAL::u32 get_class_id() const override { return 0x3D507262; } // "=Prb"
    const Serializable* serialize(QV::SERIAL::Serializer*) const override { return this + 1; }
    Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

} // namespace

TEST(Data_module, owns_one_manager_while_running)
{
    Access_module<Data_module> data;
    ASSERT_EQ(data.get_status(), QV::SYSTEM::INITIALIZED);
    QV::SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
    ASSERT_NE(manager, nullptr);
    manager->register_class(0x3D507262, &QV::SERIAL::factory<Probe>);
    {
        Access_module<Data_module> second;
        EXPECT_EQ(second->get_deserialization_manager(), manager);
        EXPECT_TRUE(second->get_deserialization_manager()->is_registered(0x3D507262));
    }
    QV::SERIAL::Serializable* made = manager->construct(0x3D507262);
    ASSERT_NE(made, nullptr);
    delete made;
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_DATA), "DATA");
}

TEST(Data_module, restart_gives_a_fresh_registry)
{
    {
        Access_module<Data_module> data;
        data->get_deserialization_manager()->register_class(7, &QV::SERIAL::factory<Probe>);
    }
    Access_module<Data_module> data;
    EXPECT_FALSE(data->get_deserialization_manager()->is_registered(7));
}

TEST(Data_module, split_string_keeps_inner_empty_pieces)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b,", {"a", "", "b"}},
        {"", {}},
        {"abc", {"abc"}},
        {",x", {"", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        QV::DATA::split_string(c.text, ",", out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

TEST(Data_module, log_priority_from_the_list_of_log_hosts)
{
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("b", "a,b,c", 7), 2u);
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("a", "a,b,c", 7), 3u);
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("d", "a,b,c", 7), 7u);
}

TEST(Data_module, starts_alone_and_stops_in_order)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Access_module<QV::HOST::Host_module> host;
    const uint32_t cpus = static_cast<uint32_t>(host->get_number_of_cpus());
    std::unique_ptr<QV::DATA::Data_module_impl> data(new QV::DATA::Data_module_impl);
    QV::DATA::Data_parameters parameters;
    parameters.compression_level = 10;
    parameters.heartbeat = 0.01f;
    parameters.cluster_hosts = "h1,h2";
    // True on success: the database and the scheduler are up once start returns.
    ASSERT_TRUE(data->start(&parameters));
    ASSERT_NE(data->get_database(), nullptr);
    ASSERT_NE(data->get_scheduler(), nullptr);
    ASSERT_NE(data->get_system_thread_selector(), nullptr);
    EXPECT_EQ(data->get_database()->get_database_status(), 2);
    const QV::DATA::Data_parameters& used = data->get_parameters();
    EXPECT_EQ(used.compression_level, 6u);
    EXPECT_TRUE(log.contains("Invalid compression level 10"));
    EXPECT_FLOAT_EQ(used.heartbeat, 0.05f);
    EXPECT_EQ(used.active_threads, cpus);
    EXPECT_EQ(used.thread_pool_size, 2 * cpus);
    EXPECT_EQ(used.cluster_hosts, ""); // networking is off
    EXPECT_EQ(data->get_scheduler()->get_thread_pool_size(), static_cast<int>(2 * cpus));
    EXPECT_EQ(data->get_scheduler()->get_max_thread_active(), static_cast<int>(cpus));
    data->stop();
    EXPECT_EQ(data->get_history(),
              (std::vector<std::string>{"database started", "scheduler started",
                                        "scheduler stopped", "database closed"}));
}

TEST(Data_module, thread_counts_from_the_parameters)
{
    struct Case {
        uint32_t active, pool, want_active, want_pool;
    } cases[] = {{4, 3, 4, 8}, {4, 16, 4, 16}, {2, 0, 2, 4}};
    for (const Case& c : cases) {
        QV::DATA::Data_module_impl data;
        QV::DATA::Data_parameters parameters;
        parameters.active_threads = c.active;
        parameters.thread_pool_size = c.pool;
        ASSERT_TRUE(data.start(&parameters));
        EXPECT_EQ(data.get_parameters().active_threads, c.want_active);
        EXPECT_EQ(data.get_parameters().thread_pool_size, c.want_pool);
        EXPECT_EQ(data.get_scheduler()->get_thread_pool_size(), static_cast<int>(c.want_pool));
    }
}

TEST(Data_module, single_threaded_brings_up_on_the_calling_thread)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    ASSERT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    config->get_configuration()->overwrite_value("single_threaded", QV::detail::any(true));
    {
        QV::DATA::Data_module_impl data;
        ASSERT_TRUE(data.start(nullptr));
        EXPECT_TRUE(data.is_single_threaded());
        EXPECT_TRUE(log.contains("The program was configured to run single threaded."));
        EXPECT_EQ(data.get_parameters().active_threads, 0u);
        EXPECT_EQ(data.get_parameters().thread_pool_size, 0u);
        ASSERT_NE(data.get_scheduler(), nullptr);
        // No worker: the pool is the thread that made the scheduler.
        EXPECT_EQ(data.get_scheduler()->get_thread_pool_size(), 1);
        EXPECT_NE(data.get_database(), nullptr);
    }
    config->get_configuration()->overwrite_value("single_threaded", QV::detail::any(false));
}
