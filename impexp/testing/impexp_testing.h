// Support for the import/export tests, fuzz targets and benchmarks: an assembly that stores
// what importers hand it straight into a transaction, and generated OBJ text.
//
//   QV::IMPEXP::TESTING::Storing_assembly room(&transaction, QV::DB::Tag(7));
//   importer->open(&transaction, "cube.obj", QV::DB::Tag(), &room, "room", nullptr);
#ifndef IMPEXP_TESTING_IMPEXP_TESTING_H
#define IMPEXP_TESTING_IMPEXP_TESTING_H

#include "db/core/testing/map_transaction.h"
#include "db/core/transaction.h"
#include "scene/element/dbassembly.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace IMPEXP {
namespace TESTING {

// Stores every member in the transaction under its name, owned by the assembly's tag, and
// remembers the names in the order they came.
class Storing_assembly : public SCENE::Assembly_base {
public:
    Storing_assembly(DB::Transaction* transaction, DB::Tag tag) : m_transaction(transaction), m_tag(tag) {}
    DB::Tag get_tag() const override { return m_tag; }
    DB::Tag store_member(DB::Transaction* transaction, const char* name,
                         SCENE::Scene_element_base* element, uint8_t privacy_level) override;
    DB::Tag get_context() const override { return DB::Tag(); }

    std::vector<std::string> names;

private:
    DB::Transaction* m_transaction;
    DB::Tag m_tag;
};

// A map transaction that also takes deferred entries: the tag is reserved with its name at
// once, and the element arrives through overwrite_element.
class Deferring_transaction : public DB::TESTING::Map_transaction {
public:
    DB::Tag store_deferred(const char* name, DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                           int64_t locator, const std::set<DB::Tag>* references) override;
    void overwrite_element(DB::Tag tag, DB::Element_base* element) override;
    const char* tag_to_name(DB::Tag tag) override;
    DB::Tag name_to_tag(const char* name) override;

    // Entries reserved and not filled yet, with their names.
    std::map<uint32_t, std::string> deferred;
    size_t deferred_count = 0;
};

// An OBJ grid of `quads_x` by `quads_y` quads (two triangles each), with texture coordinates
// and normals when asked; numbers written in the C locale.
std::string make_grid_obj(unsigned quads_x, unsigned quads_y, bool with_vt_vn);

} // namespace TESTING
} // namespace IMPEXP
} // namespace QV

#endif
