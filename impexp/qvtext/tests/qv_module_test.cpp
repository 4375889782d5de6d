// The module "IMPQV" started by the import/export module: ".qv" files are read through the
// framework into an assembly, and the configuration sets the progress frequency.
#include "impexp/qvtext/qv_importer.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/core/impexp.h"
#include "impexp/testing/impexp_testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace SYSTEM = QV::SYSTEM;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;

namespace {

// The framework running with a configuration; the text importer starts with it.
class Running {
public:
    // The order matters: the configuration is bound, given its value and marked complete before
    // the import/export module is bound, because the text importer takes over the frequency while
    // starting. The default argument is an empty value, for tests that do not set a frequency.
    explicit Running(const QV::detail::any& progress = QV::detail::any())
    {
        // Names the module, so that its registration is linked in; the framework starts it.
        static auto* const linked = &QV::IMPQV::Impqv_module_impl::get_instance;
        (void)linked;
        m_config.bind();
        QV::CONFIG::Config_registry* registry = m_config->get_configuration();
        registry->overwrite_value("progress_frequency", progress);
        m_config->set_initialization_complete(true);
        m_module.bind();
    }
    QV::IMPEXP::Impexp_module* operator->() const { return m_module.get(); }

private:
    // The members are released in reverse order, so the import/export module goes before the
    // configuration it was started with. Both are bound in the constructor body, as the value must
    // be written between the two bindings.
    SYSTEM::Access_module<QV::CONFIG::Config_module> m_config{true};
    SYSTEM::Access_module<QV::IMPEXP::Impexp_module> m_module{true};
};

} // namespace

TEST(Qv_module, a_scene_file_loads_through_the_framework_into_an_assembly)
{
    Log_capture log(0xFFF);
    Running module;
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_room.qv";
    // "late" stands after the "root" statement, so it exists only if the reader goes on after the
    // pause.
    std::ofstream(path) << "options opt end options\n"
                           "camera cam resolution 8 8 end camera\n"
                           "instance cam_inst cam end instance\n"
                           "instgroup top cam_inst end instgroup\n"
                           "root top opt\n"
                           "instance late end instance\n";
    QV::DB::TESTING::Map_transaction t;
    // The elements read get the assembly's name as a prefix, "top" being stored as "room::top".
    QV::IMPEXP::TESTING::Storing_assembly room(&t, Tag(77));
    std::unique_ptr<QV::IMPEXP::Importer> importer = module->scene_importer(path.c_str());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->open(&t, path.c_str(), room.get_context(), &room, "room", nullptr));
    // The assembly's "root" statement pauses the first step; the loader reads on.
    EXPECT_TRUE(importer->read(&t)) << log.all_text();
    EXPECT_FALSE(importer->is_parsing_complete());
    EXPECT_EQ(importer->get_rootgroup(), t.name_to_tag("room::top"));
    EXPECT_EQ(importer->get_options(), t.name_to_tag("room::opt"));
    // False now means that nothing is left to read; the first call returned true because it
    // stopped at "root".
    EXPECT_FALSE(importer->read(&t)) << log.all_text();
    EXPECT_TRUE(importer->is_parsing_complete());
    EXPECT_NE(t.name_to_tag("room::late"), Tag());
    EXPECT_EQ(importer->get_rootgroup(), t.name_to_tag("room::top"));
    importer->close();
    std::remove(path.c_str());
}

TEST(Qv_module, the_progress_frequency_comes_from_the_configuration)
{
    struct Case {
        const char* what;
        QV::detail::any value;
        int progress;
    };
    // A string is parsed as a number, a word leaves m_progress as it was, and a float loses its
    // fraction: 2500.9 becomes 2500.
    const Case cases[] = {
        {"a number in a string", QV::detail::any(std::string("5000")), 5000},
        {"a word", QV::detail::any(std::string("many")), 1000000},
        {"a float", QV::detail::any(2500.9f), 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // m_progress is static and outlives each Running. Without this reset the case "a word"
        // would still find the 5000 set by the case before it.
        QV::IMPQV::Impqv_module_impl::m_progress = 1000000;
        Running module(c.value);
        EXPECT_EQ(QV::IMPQV::Impqv_module_impl::m_progress, c.progress);
    }
}
