// What an element of each scene class needs in an export (its prerequisites), and the typed
// attribute lookups and value conversions exporters share.
//
// The table is filled when the import/export module starts and emptied when it stops; the
// export context asks it by the element's class id.
#ifndef IMPEXP_EXPORTABLE_EXPORTABLE_H
#define IMPEXP_EXPORTABLE_EXPORTABLE_H

#include "base/attr/attribute_set.h"
#include "base/attr/type.h"
#include "base/serial/serial.h"
#include "impexp/exportable/export_context.h"
#include "scene/element/bbox.h"
#include "scene/element/scene_object.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace GROUP {
class Group;
}
namespace FUNCTION {
class Function;
}
namespace IMPEXP {

class Exportable {
public:
    virtual ~Exportable() = default;
    virtual void collect_prereqs(Export_context& context, DB::Tag tag, Tag_queue& queue) = 0;

    static void init_exportables();
    static std::shared_ptr<Exportable> get_exportable(unsigned class_id);
    static void exit_exportables();

    // Typed reads of a reserved attribute; false when the set has none under the id.
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, bool* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, int* out, unsigned count);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, float* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, SERIAL::Color* out);
    static bool lookup(const ATTR::Attribute_set* set, unsigned id, std::string* out);

private:
    static std::map<unsigned, std::shared_ptr<Exportable>> m_exportables;
};

// The members of a shader group: each function's declaration, the function itself unless
// its name is anonymous, then the tags of its parameters.
void collect_group_prereqs(Export_context& context, const GROUP::Group* group, Tag_queue& queue);
// The tags a function's parameters name: tag-valued values (also inside structures and
// arrays) and the shaders attached to parameters.
void collect_parameter_prereqs(Export_context& context, const FUNCTION::Function& function,
                               Tag_queue& queue);

// The non-zero tags of a value of `type` at `values` (a static array, or a dynamic array's
// header of count and element pointer).
std::vector<DB::Tag> retrieve_tags_from_values(const ATTR::Type& type, const char* values);
// The records of `count` values of `type` one after another at `values`: each value is a
// static array of the type's array size, or a dynamic array's header (whose records are
// copied for every value). A type whose records are smaller than the result's gives nothing.
std::vector<SCENE::Vector3> retrieve_gvector3_from_values(const ATTR::Type& type,
                                                          const char* values, unsigned long count);
std::vector<SCENE::Approx> retrieve_approx_from_values(const ATTR::Type& type, const char* values,
                                                       unsigned long count);
// Their names without the namespaces (the part after the last "::"); "" without a name.
std::vector<std::string> retrieve_elem_names_from_values(const ATTR::Type& type, const char* values,
                                                         DB::Transaction* transaction);
std::string correct_type_name(const std::string& type_name);
std::vector<std::pair<std::string, std::string>> retrieve_input(const ATTR::Attribute_set& set);
std::string retrieve_output(const ATTR::Attribute_set& set);
void print_value(const char* value, ATTR::Type_code code);

} // namespace IMPEXP
} // namespace QV

#endif
