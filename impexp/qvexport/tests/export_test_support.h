// What the exporter tests share: the framework running with both text modules, temporary
// files, an import of a scene file into a map transaction, and element dumps that compare
// across two databases.
#ifndef IMPEXP_QVEXPORT_TESTS_EXPORT_TEST_SUPPORT_H
#define IMPEXP_QVEXPORT_TESTS_EXPORT_TEST_SUPPORT_H

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/core/impexp.h"
#include "scene/element/scene_module.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace EXPQV {
namespace TESTING {

// The configuration and the import/export module, which starts the text importer and
// exporter; `settings` go into the configuration first.
class Running {
public:
    explicit Running(const std::map<std::string, QV::detail::any>& settings = {});
    IMPEXP::Impexp_module* operator->() const { return m_module.get(); }

private:
    SYSTEM::Access_module<CONFIG::Config_module> m_config{true};
    // Names the reserved attributes, as in a running system.
    SYSTEM::Access_module<NSCENE::Scene_module> m_scene{true};
    SYSTEM::Access_module<IMPEXP::Impexp_module> m_module{true};
};

// A path in the test folder named by the process; removed when the tests end.
std::string temp(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// The file's text with the "# written" line's time taken out.
std::string masked(const std::string& text);
// A file of this folder's data or golden folder.
std::string source_file(const std::string& relative);

struct Imported {
    DB::Tag root, camera, options;
    std::vector<std::string> names; // in the order they were stored
    bool parsed = false;
};
// Reads a scene file through the importer into `transaction`, into the assembly "room".
Imported import_scene(IMPEXP::Impexp_module* module, DB::TESTING::Map_transaction& transaction,
                      const std::string& path);

// Each element reachable from the three tags (or, without a scene, each stored one) that the exporter writes, by name without the
// "room::" scope, with its serialised bytes (tags written as names).
std::map<std::string, std::string> dump_scene(DB::Transaction* transaction, const Imported& scene);
// The stored elements of the import, in the order they came.
std::vector<DB::Tag> scene_tags(DB::Transaction* transaction, const Imported& scene);
// The scene form when the import named a scene, else the tag-list form of all it stored.
bool export_imported(IMPEXP::Impexp_module* module, DB::Transaction* transaction,
                     const Imported& scene, const std::string& path);
std::string dump_element(DB::Transaction* transaction, DB::Tag tag);

// Import, export, import gives equal dumps of at least `least` elements, and a second export
// the same bytes but the time line; failures show the text written and what `log` caught.
void expect_round_trip(IMPEXP::Impexp_module* module, const std::string& input, const std::string& name,
                       size_t least, const LOG::TESTING::Log_capture& log);

} // namespace TESTING
} // namespace EXPQV
} // namespace QV

#endif
