/*
 * Exercises the attribute module through its access handle, and the attribute registry on its own.
 * The module tests share a fixture that binds a module before each test and drops it afterwards,
 * so registrations made in one test do not reach the next. Registrations are read back by id, by
 * name and through Attribute itself, and refusals are checked by return value, message text and
 * message number. The registry tests need no module and build a registry locally.
 */
#include "base/attr/attr_module.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::ATTR;
using QV::DB::Journal_type;
using QV::SYSTEM::Access_module;
using attr_test::Logged_test;

class AttrModuleTest : public Logged_test {
protected:
    // The base set-up runs before the module is bound and the base tear-down after it is dropped,
    // so what the module logs at either end still falls inside the fixture's log capture.
    void SetUp() override
    {
        Logged_test::SetUp();
        module.bind();
        ASSERT_EQ(module.get_status(), QV::SYSTEM::INITIALIZED);
        ASSERT_EQ(Attr_module_impl::s_attr_module, module.get());
    }
    void TearDown() override
    {
        // The static pointer has to be null again here, or the next test would start with a stale
        // module.
        module.reset();
        EXPECT_EQ(Attr_module_impl::s_attr_module, nullptr);
        Logged_test::TearDown();
    }

    Access_module<Attr_module> module{true};
};

TEST_F(AttrModuleTest, ReservedAttributesAndDeprecatedNames)
{
    // The id is registered before its deprecated name is set: the registry refuses a deprecated
    // name for an id it does not hold, as RegistryTest shows with id 42.
    module->set_reserved_attr(5, "current", TYPE_BOOLEAN, Journal_type(0x10), false,
                              QV::detail::any(true));
    module->set_deprecated_attr_name(5, "old");
    EXPECT_EQ(Attribute::id_lookup("current"), 5u);
    EXPECT_EQ(Attribute::id_lookup("old"), 5u);
    EXPECT_STREQ(module->get_deprecated_attr_name(5), "old");
    EXPECT_EQ(module->get_deprecated_attr_name(6), nullptr);

    // The outputs start with values other than the expected ones, so a getter that leaves one of
    // them unwritten fails the checks.
    Type_code code = TYPE_ILLEGAL;
    Journal_type journal;
    bool flag = true;
    EXPECT_STREQ(module->get_reserved_attr(5, &code, &journal, &flag), "current");
    EXPECT_EQ(code, TYPE_BOOLEAN);
    EXPECT_EQ(journal, Journal_type(0x10));
    EXPECT_FALSE(flag);
    const Attribute_spec* reserved = module->get_reserved_attr_spec(5);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->get_count(), 0xFFFFFFFFu);

    // An attribute made with the reserved id takes the registered name.
    Attribute attribute(5u, TYPE_BOOLEAN);
    EXPECT_STREQ(attribute.get_name(), "current");
}

TEST_F(AttrModuleTest, SecondRegistrationOfAnIdKeepsTheFirst)
{
    module->set_reserved_attr(7, "first", TYPE_SCALAR, Journal_type(1), true, QV::detail::any(1.5f));
    // The second registration differs in name, type, journal flags, global flag and default, so
    // the checks below notice if its name, type or default replaced the first one's.
    module->set_reserved_attr(7, "second", TYPE_INT32, Journal_type(2), false, QV::detail::any(3));
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "Failed to register the Attribute second"), 1);
    EXPECT_EQ(capture.lines.back().number, 1);
    Type_code code = TYPE_ILLEGAL;
    EXPECT_STREQ(module->get_reserved_attr(7, &code, nullptr, nullptr), "first");
    EXPECT_EQ(code, TYPE_SCALAR);
    // The string marks a value nobody wrote. For "first" it must give way to the float 1.5; for
    // the unregistered "nobody" it must survive.
    QV::detail::any value(std::string("untouched"));
    module->retrieve_reserved_attr_default("first", value);
    ASSERT_TRUE(value.holds<float>());
    EXPECT_EQ(*QV::detail::any_cast<float>(&value), 1.5f);
    QV::detail::any unknown(std::string("untouched"));
    module->retrieve_reserved_attr_default("nobody", unknown);
    EXPECT_TRUE(unknown.holds<std::string>());
    // A registered attribute without a default empties the value.
    module->set_reserved_attr(8, "bare", TYPE_INT8, Journal_type(0), true, QV::detail::any());
    QV::detail::any emptied(std::string("untouched"));
    module->retrieve_reserved_attr_default("bare", emptied);
    EXPECT_TRUE(emptied.empty());
}

TEST_F(AttrModuleTest, UnregisteredIdsAnswerWithUserDefaults)
{
    module->set_user_attr_journal_flags(Journal_type(0x40));
    // Each output starts away from its expected answer: the type must become illegal, the journal
    // flags the user flags set above, and the flag true.
    Type_code code = TYPE_SCALAR;
    Journal_type journal;
    bool flag = false;
    EXPECT_EQ(module->get_reserved_attr(123456789, &code, &journal, &flag), nullptr);
    EXPECT_EQ(code, TYPE_ILLEGAL);
    EXPECT_EQ(journal, Journal_type(0x40));
    EXPECT_TRUE(flag);
    // The outputs are optional on this path too, where no registration is found.
    EXPECT_EQ(module->get_reserved_attr(123456789, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(AttrModuleTest, TypeNames)
{
    // The lookup ignores case and knows more than one name for a type, such as "rgba_fp" for
    // color. An unknown name gives the same code as "<illegal>", so a caller cannot tell the two
    // apart by the result.
    const std::pair<const char*, Type_code> cases[] = {
        {"color", TYPE_COLOR}, {"Color", TYPE_COLOR},     {"rgba_fp", TYPE_COLOR},
        {"matrix4x4", TYPE_MATRIX}, {"MATRIX3X3", TYPE_MATRIX3X3}, {"texture_cube", TYPE_TEXTURE_CUBE},
        {"<illegal>", TYPE_ILLEGAL}, {"nothing", TYPE_ILLEGAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module->get_type_code(c.first), c.second) << c.first;
}

TEST_F(AttrModuleTest, RegistersTheSerialisableClasses)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    // A null manager must be accepted and do nothing that hinders the real registration that
    // follows.
    module->register_for_serialization(nullptr);
    module->register_for_serialization(manager);
    for (QV::ATTR::u32 id : {0x5F417453u, 0x5F417472u, 0x5F547970u}) {
        EXPECT_TRUE(manager->is_registered(id)) << std::hex << id;
        // The caller owns what construct returns, so the test deletes each object before it
        // releases the manager.
        QV::SERIAL::Serializable* made = manager->construct(id);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_class_id(), id);
        delete made;
    }
    QV::SERIAL::Deserialization_manager::release(manager);
}

class RegistryTest : public Logged_test {};

TEST_F(RegistryTest, IdsNamesAndLookups)
{
    Attribute_registry registry;
    // Ids are handed out in sequence: after three are reserved the next request gets 4 and the new
    // entry gets 5.
    EXPECT_EQ(registry.reserve_ids(3), 3u);
    EXPECT_EQ(registry.get_new_id("x"), 4u);
    EXPECT_EQ(registry.add_entry("made", TYPE_INT8, 1, QV::detail::any(), true, Journal_type()), 5u);
    EXPECT_EQ(registry.get_id("made"), 5u);
    EXPECT_EQ(registry.get_id("unknown"), 0xFFFFFFFFu);
    EXPECT_TRUE(registry.add_name_mapping("alias", 5));
    // A name that is already mapped keeps its id, so "alias" still leads to 5 after this refused
    // attempt to move it to 6.
    EXPECT_FALSE(registry.add_name_mapping("alias", 6));
    EXPECT_EQ(registry.get_id("alias"), 5u);
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "The attribute name alias does already exist."), 1);
    EXPECT_EQ(capture.lines.back().number, 1);
    EXPECT_EQ(capture.lines.back().module, QV::SYSTEM::M_ATTR);

    // A miss by id is logged at debug level only, while the miss by mapped name below is a
    // warning.
    EXPECT_EQ(registry.get_attribute(99u), nullptr);
    EXPECT_EQ(capture.count(QV::LOG::SEV_DEBUG, "with the given id 99"), 1);
    // A mapping may point to an id without an entry. The name then resolves to 77, but the
    // attribute lookup finds nothing there and warns.
    EXPECT_TRUE(registry.add_name_mapping("orphan", 77));
    EXPECT_EQ(registry.get_attribute(std::string("orphan")), nullptr);
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "Failed to find the registered Attribute orphan"), 1);
    EXPECT_EQ(capture.lines.back().number, 2);
    EXPECT_EQ(registry.get_attribute(std::string("nobody")), nullptr);
    EXPECT_FALSE(registry.add_deprecated_name("gone", 42));
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "for the given id 42"), 1);
    EXPECT_EQ(capture.lines.back().number, 3);
    ASSERT_NE(registry.get_attribute(std::string("made")), nullptr);
}

} // namespace
