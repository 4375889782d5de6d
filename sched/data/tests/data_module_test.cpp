#include "sched/data/data_module.h"

#include "base/serial/serial.h"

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
