// The element writers of the text exporter, one per element class, found by class id.
//
//   std::shared_ptr<Exportable> writer = Exportable::get_exportable(class_id);
//   if (writer) {
//       writer->collect_prereqs(&context, tag, queue);   // what must be written first
//       writer->write_tag(&context, tag);                // the element's block
//   }
//
// Writers keep no state: everything about the element being written lives in the export's
// File_context, so that exports in several threads at once do not meet.
#ifndef IMPEXP_QVEXPORT_EXPORTABLE_H
#define IMPEXP_QVEXPORT_EXPORTABLE_H

#include "base/attr/attribute_set.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "impexp/qvexport/file_context.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace FUNCTION {
class Function;
}
namespace GROUP {
class Group;
}
namespace EXPQV {

class Exportable {
public:
    virtual ~Exportable() = default;
    virtual void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) = 0;
    virtual void write_tag(File_context* context, DB::Tag tag) = 0;

    // Fills the table; a second call replaces the writers.
    static void init_exportables();
    // The writer of a class id, empty when the class has none.
    static std::shared_ptr<Exportable> get_exportable(unsigned class_id);

    // Typed reads of a reserved attribute; false when the set has none under the id.
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, bool* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, int* out, unsigned count);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, float* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, SERIAL::Color* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, std::string* out);

private:
    static std::mutex m_lock;
    static std::map<unsigned, std::shared_ptr<Exportable>> m_exportables;
};

// Reserved attribute ids the writers name.
enum Reserved_id : unsigned {
    RID_DISABLE = 0,
    RID_VISIBLE = 1,
    RID_FACE_FRONT = 21,
    RID_FACE_BACK = 22,
    RID_PICKABLE = 23,
    RID_HULL = 24,
    RID_FLAGS_END = 26,
    RID_MATERIAL = 34,
};

// The tags of a material list: a static array of tags, an array node whose element node
// holds the count, or a dynamic array's header.
std::vector<DB::Tag> material_tags(const ATTR::Attribute& attribute);

// Queues the materials an object names, so that they are written before it.
template <class Object>
void enqueue_material_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue)
{
    DB::Access<Object> object(tag, context->get_transaction());
    if (!object.get_ptr())
        return;
    if (const ATTR::Attribute* material = object->get_attributes().lookup(RID_MATERIAL))
        for (DB::Tag m : material_tags(*material))
            context->enqueue_prereq(m, queue);
}

// The writers of other units.
std::shared_ptr<Exportable> make_object_tri_writer();
std::shared_ptr<Exportable> make_object_poly_writer();
std::shared_ptr<Exportable> make_function_writer();
std::shared_ptr<Exportable> make_function_decl_writer();

// Shader parameters and groups, for every writer that names shaders.
void write_function_params(File_context* context, const FUNCTION::Function& function,
                           const std::string& indent);
// The members one after another: a named shader as "= "name" ", an anonymous one inline.
void write_function_ref(File_context* context, const GROUP::Group* group);
void collect_param_prereqs(File_context* context, const FUNCTION::Function& function, Tag_queue& queue);
void collect_group_prereqs(File_context* context, const GROUP::Group* group, Tag_queue& queue);
// The elements and named shaders that the values and attachments of a parameter set name.
void collect_value_prereqs(File_context* context, const ATTR::Attribute_set& set, Tag_queue& queue);
// The text after a parameter's quoted name: its value, or "= ..." for an attachment of the
// whole parameter; "" when it cannot be written. Attachments to members are not written
// (`member_attachments` tells of them).
std::string parameter_value_text(const ATTR::Attribute& attribute, File_context* context,
                                 bool* member_attachments);
std::shared_ptr<Exportable> make_material_writer();
std::shared_ptr<Exportable> make_texture_writer();
std::shared_ptr<Exportable> make_lightprofile_writer();
std::shared_ptr<Exportable> make_light_writer();
std::shared_ptr<Exportable> make_object_sds_writer();
std::shared_ptr<Exportable> make_object_ffs_writer();
// A declared material as the declaration's quoted name and its parameter block; a material
// without declaration as its light shaders.
void write_material_ref(File_context* context, DB::Tag material);

} // namespace EXPQV
} // namespace QV

#endif
