/*
 * Registers the importer for the "dae" extension and drives a document from a reader through
 * expat. An importer is used in the order open, read, close: open ties a parser and a scene
 * tracker to the chosen reader, read pushes chunks into the parser until the reader ends, and
 * close copies the resulting tags out before dropping all three. The module object holds the
 * callback registry and sets up the element handlers between init and exit.
 */
#include "impexp/collada/impdae_importer.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace QV {
namespace COLLADA {

namespace {

SYSTEM::Module_registration<Impdae_module_impl> s_registration(SYSTEM::M_COLLADA, "COLLADA",
                                                               "LADA");

IMPEXP::Importer* importer_factory() { return new Collada_importer; }

// Standard input, read whole: a pipe may deliver short reads long before its end.
class Stdin_reader : public RW::Reader {
public:
    size_t read(unsigned char* buffer, size_t size) override
    {
        // Loops until the request is full or the input ends: if a pipe gives 5000 of 8192 bytes,
        // the next pass asks for the other 3192.
        size_t total = 0;
        while (total < size && !m_eof) {
            const ssize_t got = ::read(0, buffer + total, size - total);
            // End of input and a read error both end the stream, and bytes already gathered are
            // still returned. If the input ends exactly on a full chunk, the flag is set only by
            // the next call, which returns 0.
            if (got <= 0)
                m_eof = true;
            else
                total += size_t(got);
        }
        return total;
    }
    bool readline(char*, int) override { return false; }
    bool eof() override { return m_eof; }

private:
    bool m_eof = false;
};

} // namespace

Impdae_module_impl* Impdae_module_impl::s_module_ptr = nullptr;

Impdae_module_impl::Impdae_module_impl() { s_module_ptr = this; }

Impdae_module_impl::~Impdae_module_impl()
{
    // Only the object the pointer names may clear it, so destroying an older instance leaves a
    // newer one in place.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

bool Impdae_module_impl::init()
{
    m_registry = IMPEXP::Registry::create();
    Element_handlers::m_instance.reset(new Element_handlers);
    if (IMPEXP::Impexp_module::s_module_ptr)
        IMPEXP::Impexp_module::s_module_ptr->register_importer("dae", &importer_factory);
    return true;
}

void Impdae_module_impl::exit()
{
    m_registry.reset();
    Element_handlers::m_instance.reset();
}

IMPEXP::Reader_callback* Impdae_module_impl::get_parser_cb(const char* key) const
{
    return m_registry && key ? m_registry->get_cb(key) : nullptr;
}

size_t Memory_reader::read(unsigned char* buffer, size_t size)
{
    // Clamps to what is left: with 10 bytes held and 8 consumed, a request for 4 gives 2.
    const size_t n = std::min(size, m_size - m_pos);
    if (n)
        std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    return n;
}

bool Memory_reader::readline(char* buffer, int size)
{
    if (size <= 0 || m_pos >= m_size)
        return false;
    int n = 0;
    // One byte stays free for the closing zero, so a line longer than size - 1 comes back in
    // pieces.
    while (n + 1 < size && m_pos < m_size) {
        const char c = char(m_data[m_pos++]);
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return true;
}

Collada_importer::Collada_importer() : m_parser(new Collada_parser) {}

Collada_importer::~Collada_importer() = default;

bool Collada_importer::open(DB::Transaction* transaction, const char* file, DB::Tag,
                            SCENE::Assembly_base* assembly, const char* scope,
                            std::set<std::string>*)
{
    if (file) {
        // A directory or a device opens for reading too; only a file is a document.
        struct stat info;
        if (::stat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
            LOG::mod_log->error(SYSTEM::M_COLLADA, LOG::ILogger::IO, 2,
                                "%s: not a file that can be read", file);
            // With no reader left, a read after this failure returns false instead of going on
            // with an earlier document.
            m_reader.reset();
            return false;
        }
    }
    RW::Reader* reader = file ? RW::create_file_reader(file) : new Stdin_reader;
    const bool opened = open(reader, transaction, assembly, scope, file ? file : "<stdin>");
    if (opened && file)
        m_tracker->set_resource_name(file, true);
    return opened;
}

bool Collada_importer::open(RW::Reader* reader, DB::Transaction* transaction,
                            SCENE::Assembly_base* assembly, const char* scope, const char* name)
{
    // Ownership is taken first, so the importer frees the reader even when this returns false.
    m_reader.reset(reader);
    // close drops the parser, so opening the same importer again needs a new one, and it must
    // exist before the tracker that is built from it.
    if (!m_parser)
        m_parser.reset(new Collada_parser);
    m_tracker.reset(new Scene_tracker(transaction, assembly, scope ? scope : "", m_parser.get()));
    m_parser->set_scene_tracker(m_tracker.get());
    m_parser->set_resource_name(name ? name : "<memory>");
    return m_reader && transaction && m_parser->get_parser();
}

void Collada_importer::log_warning(int number, const char* text) const
{
    if (m_tracker)
        dae_log(*m_tracker, DAE_WARNING, number, "%s", text);
}

bool Collada_importer::read(DB::Transaction*)
{
    if (!m_reader || !m_parser || !m_tracker || !m_parser->get_parser())
        return false;
    XML_Parser parser = m_parser->get_parser();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[CHUNK]);
    for (;;) {
        const size_t got = m_reader->read(buffer.get(), CHUNK);
        if (got == 0) {
            // Also a read error: whatever came before is all there is, and a document cut
            // short fails the final call.
            if (XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_ERROR) {
                log_warning(1, "Parse error");
                return false;
            }
            dae_log(*m_tracker, DAE_DEBUG, 0, "End of file reached");
            return true;
        }
        // Only the reader knows where the input ends; a short read is not the end.
        const bool last = m_reader->eof();
        // The final flag makes expat report elements still open. For 10000 bytes in memory, the
        // calls carry 8192 bytes without the flag and 1808 with it.
        if (XML_Parse(parser, reinterpret_cast<const char*>(buffer.get()), int(got),
                      last ? 1 : 0) == XML_STATUS_ERROR) {
            log_warning(1, "Parse error");
            dae_log(*m_tracker, DAE_WARNING, 1, "%s",
                    m_parser->get_complete_error_string().c_str());
            return false;
        }
        if (last)
            return true;
    }
}

bool Collada_importer::is_parsing_complete() const
{
    // Asking for completion ends the import: the tags become available and the parser, reader and
    // tracker are gone afterwards.
    const_cast<Collada_importer*>(this)->close();
    return true;
}

void Collada_importer::close()
{
    // A second close returns here and keeps the tags the first one copied.
    if (!m_tracker)
        return;
    m_rootgroup = m_tracker->get_rootgroup();
    m_camera_inst = m_tracker->get_camera_inst();
    m_options = m_tracker->get_options();
    // The parser goes before the tracker, whose address it was given.
    m_parser.reset();
    m_reader.reset();
    m_tracker.reset();
}

} // namespace COLLADA
} // namespace QV
