// The COLLADA importer (module "COLLADA", log name "LADA", extension "dae"): streams the
// document through expat in 8 KiB chunks, and the element handlers store the scene as they
// go; the root group, camera instance and options are handed back after the parse.
#ifndef IMPEXP_COLLADA_IMPDAE_IMPORTER_H
#define IMPEXP_COLLADA_IMPDAE_IMPORTER_H

#include "base/disk/file_reader.h"
#include "impexp/collada/impdae_parser.h"
#include "impexp/collada/impdae_scene_tracker.h"
#include "impexp/core/impexp.h"

#include <memory>
#include <string>

namespace QV {
namespace COLLADA {

class Impdae_module_impl : public IMPEXP::Impdae_module {
public:
    static Impdae_module_impl* s_module_ptr;
    Impdae_module_impl();
    ~Impdae_module_impl() override;
    bool init();
    void exit();
    IMPEXP::Reader_callback* get_parser_cb(const char* key) const;
};

// A reader over bytes held in memory, for documents that do not come from a file.
class Memory_reader : public RW::Reader {
public:
    Memory_reader(const void* data, size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(size)
    {
    }
    size_t read(unsigned char* buffer, size_t size) override;
    bool readline(char* buffer, int size) override;
    bool eof() override { return m_pos >= m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class Collada_importer : public IMPEXP::Importer {
public:
    static const size_t CHUNK = 8192;

    Collada_importer();
    ~Collada_importer() override;

    bool open(DB::Transaction* transaction, const char* file, DB::Tag assembly_tag,
              SCENE::Assembly_base* assembly, const char* scope,
              std::set<std::string>* names) override;
    // Takes the reader; `name` is what messages call the document.
    bool open(RW::Reader* reader, DB::Transaction* transaction, SCENE::Assembly_base* assembly,
              const char* scope, const char* name = "<memory>");
    bool read(DB::Transaction* transaction) override;
    void close() override;
    bool is_parsing_complete() const override;
    DB::Tag get_rootgroup() const override { return m_rootgroup; }
    DB::Tag get_camera_inst() const override { return m_camera_inst; }
    DB::Tag get_options() const override { return m_options; }

private:
    void log_warning(int number, const char* text) const;

    std::unique_ptr<Collada_parser> m_parser;
    std::unique_ptr<RW::Reader> m_reader;
    std::unique_ptr<Scene_tracker> m_tracker;
    DB::Tag m_rootgroup;
    DB::Tag m_camera_inst;
    DB::Tag m_options;
};

} // namespace COLLADA
} // namespace QV

#endif
