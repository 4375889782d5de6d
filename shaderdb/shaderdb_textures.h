// Default textures of shader parameters: a class may name a texture file as the default of a
// texture input; the file is found on the image and texture paths or below the scene's search
// directories, stored once as an image and a texture element, and its texture's tag is written
// into the declaration's empty texture parameters.
#ifndef SHADERDB_SHADERDB_TEXTURES_H
#define SHADERDB_SHADERDB_TEXTURES_H

#include "base/path/path.h"
#include "base/path/spath/search_path_context.h"
#include "base/system/module.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "image/module/image_module.h"
#include "qv/vesk_graph.h"

#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

class Texture_locator {
public:
    Texture_locator(DB::Tag context, DB::Transaction* transaction);

    // The file found on the directories of the named path set that is a regular file, or "".
    std::string find_file_global_in_set(const std::string& file, const char* set) const;
    // On the "image" set, else on the "texture" set.
    std::string find_file_global(const std::string& file) const;
    // Below one of the search-path context's current directories.
    std::string find_file_in_context(const std::string& file) const;
    // "QV_default_texture_" followed by the path.
    std::string db_texture_name(const std::string& path) const;
    // An absolute name as it is; a relative one searched globally, then in the context; the
    // found path normalised; "" when there is none.
    std::string find_default_texture_file(const std::string& file) const;
    // The texture element of the file, stored with its image on first need; 0 when the file
    // is not found or not read, or when the texture's name holds another kind of element.
    DB::Tag load_default_texture(const std::string& file, DB::Transaction* transaction);

private:
    SYSTEM::Access_module<PATH::Path_module> m_path_module;
    SYSTEM::Access_module<SEARCH_PATH::Search_path_module> m_search_path_module;
    SYSTEM::Access_module<IMAGE::Image_module> m_image_module;
    std::vector<std::string> m_current_dirs;
};

// The default of the class's input `name` (members after "." or "[") as text; "" unless the
// value is text-like.
std::string get_parameter_string_value(const std::string& name, VSDK::IGraph_node_class* node_class);

// Fills the texture parameters without a texture of the shader or material declaration from
// the class's defaults.
void load_default_parameter_textures(DB::Tag declaration, VSDK::IGraph_node_class* node_class,
                                     DB::Transaction* transaction);

} // namespace SHADERDB
} // namespace QV

#endif
