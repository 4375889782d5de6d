// Reads arbitrary bytes as an OBJ file and builds its scene: the read never crashes or
// stalls, every index the data hold names an element of its list, and the triangle object
// refers only to its own vertices.
#include "base/log/testing/log_capture.h"
#include "impexp/obj/obj_importer.h"
#include "impexp/obj/obj_parser.h"
#include "impexp/testing/impexp_testing.h"
#include "db/core/access.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts, which the fuzzer reports as a failure, on an index outside 0 to size - 1. With
// may_be_missing, -1 passes as well: parse_face writes it for a corner that names no texture
// coordinate or no normal.
void check_lists(const std::vector<std::vector<int32_t>>& lists, size_t size, bool may_be_missing)
{
    for (const std::vector<int32_t>& list : lists)
        for (int32_t index : list)
            if (!(index >= 0 && size_t(index) < size) && !(may_be_missing && index == -1))
                abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A static initializer runs once per process, so the quiet logger starts with the first input
    // and not again.
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    QV::IMPOBJ::Impobj_obj_parser parser("fuzz.obj");
    // Refused input is a normal outcome; the checks below hold for accepted input only.
    if (!parser.read_text(reinterpret_cast<const char*>(data), size))
        return 0;
    const QV::IMPOBJ::Impobj_obj_data& obj = parser.peek_obj_data();
    check_lists(obj.peek_face_idxvec(), obj.peek_vertices().size(), false);
    check_lists(obj.peek_texture_idxvec(), obj.peek_texture_coords().size(), true);
    check_lists(obj.peek_normal_idxvec(), obj.peek_normals().size(), true);
    // Each triangle carries its own material id; dump_data indexes both lists with one counter.
    if (obj.peek_material_ids().size() != obj.peek_face_idxvec().size())
        abort();

    QV::DB::TESTING::Map_transaction transaction;
    QV::IMPEXP::TESTING::Storing_assembly assembly(&transaction, QV::DB::Tag(1000));
    QV::IMPOBJ::Impobj_db db(&transaction, &assembly, "fuzz");
    db.store_scene(&obj, 0);
    const QV::DB::Tag tag = transaction.name_to_tag("fuzz::object_tri");
    // Input without faces stores no object, so an invalid tag is no failure here.
    if (tag.is_valid()) {
        QV::DB::Access<QV::SCENE::Object_tri> object(tag, &transaction);
        for (uint32_t corner : object->get_corners())
            if (corner >= object->get_vector_count())
                abort();
        // The parser has already split quads in two, so both sides count triangles.
        if (object->get_tri_count() != obj.peek_face_idxvec().size())
            abort();
    }
    if (!db.get_rootgroup().is_valid() || !db.get_options().is_valid())
        abort();
    return 0;
}
