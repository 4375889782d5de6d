// Recording loaded shaders in the scene database, so that scenes refer to them by tag and
// name: source texts, one declaration per shader class, and for a packaged graph that forms a
// material its declaration and one instance per material component.
#ifndef SHADERDB_SHADERDB_DBTX_H
#define SHADERDB_SHADERDB_DBTX_H

#include "db/core/transaction.h"
#include "qv/vesk_graph.h"

namespace QV {
namespace SHADERDB {

using DB::Tag;

// A new source element under the name (null: unnamed); its tag.
Tag store_source_in_db(const char* name, const char* source, DB::Transaction* transaction, Tag context,
                       const char* source_type);
// The text of a file found on the scene's search paths for the context, stored under the
// file name; 0, with a warning, when it cannot be read.
Tag store_source_in_db(const char* file, DB::Transaction* transaction, Tag context, const char* source_type);
// Points an existing function declaration at new source; any other element stays as it is.
void update_fdecl_source_code_tag(Tag source, DB::Transaction* transaction, Tag declaration);
// Stores the declaration of a shader class (a material declaration for a packaged graph);
// its tag, 0 for a null class.
Tag store_graph_node_class_in_db(Tag source, DB::Transaction* transaction, VSDK::IGraph_node_class* node_class);
// Creates and stores the material's component instances, one per inner node named after a
// material shader type.
void fill_material_shader_slots(Tag material_decl, VSDK::IAmbrel_node_class* node_class,
                                DB::Transaction* transaction);

} // namespace SHADERDB
} // namespace QV

#endif
