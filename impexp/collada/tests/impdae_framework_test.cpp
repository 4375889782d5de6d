// The importer as the framework finds it: with "internal_dae_importer" on, the import/export
// module starts the COLLADA module, which registers the importer for "dae"; an import through
// `scene_importer` into an assembly stores the scene under the assembly's scope.
#include "impexp/collada/tests/collada_test_support.h"

#include "base/config/config.h"
#include "impexp/module/impexp_module_impl.h"
#include "scene/element/group.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace QV {
namespace COLLADA {
namespace {

class Running {
public:
    explicit Running(bool dae)
    {
        m_config.bind();
        CONFIG::Config_registry* registry = m_config->get_configuration();
        registry->overwrite_value("internal_dae_importer", QV::detail::any(dae));
        m_config->set_initialization_complete(true);
        m_module.bind();
    }
    IMPEXP::Impexp_module* operator->() const { return m_module.get(); }

private:
    SYSTEM::Access_module<CONFIG::Config_module> m_config{true};
    SYSTEM::Access_module<IMPEXP::Impexp_module> m_module{true};
};

TEST(Collada_framework, dae_files_import_through_the_framework_when_enabled)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    const std::string path = "/tmp/collada_framework_" + std::to_string(getpid()) + ".dae";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        const std::string text = TESTING::mesh_document(
            "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p>"
            "</triangles>");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    {
        Running off(false);
        ASSERT_NE(off.operator->(), nullptr);
        EXPECT_EQ(off->scene_importer(path.c_str()), nullptr);
    }
    Running module(true);
    ASSERT_NE(module.operator->(), nullptr);
    std::unique_ptr<IMPEXP::Importer> importer = module->scene_importer(path.c_str());
    ASSERT_NE(importer, nullptr);
    ASSERT_NE(Impdae_module_impl::s_module_ptr, nullptr);
    // Only the readers the framework registered are known.
    EXPECT_EQ(Impdae_module_impl::s_module_ptr->get_parser_cb("xkvd"), nullptr);

    DB::TESTING::Map_transaction transaction;
    IMPEXP::TESTING::Storing_assembly assembly(&transaction, DB::Tag(77));
    ASSERT_TRUE(importer->open(&transaction, path.c_str(), DB::Tag(), &assembly, "t", nullptr));
    // The loader's order of calls.
    bool read = false;
    while ((read = importer->read(&transaction)) && !importer->is_parsing_complete()) {
    }
    EXPECT_TRUE(read);
    EXPECT_EQ(importer->get_rootgroup(), transaction.name_to_tag("t::vs"));
    EXPECT_TRUE(importer->get_options().is_valid());
    EXPECT_TRUE(transaction.name_to_tag("t::g").is_valid());
    importer->close();
    std::remove(path.c_str());
}

} // namespace
} // namespace COLLADA
} // namespace QV
