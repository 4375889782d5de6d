/*
 * Turns the bytes of a measured reflectance file into a diffuse and a specular list of colours,
 * and moves those lists, the file reference and the reader job through serializer streams. The job
 * looks up its reference and builds a grid from the stored path; the grid's constructor loads the
 * file into memory and passes it to the same parser that accepts bytes directly. The parser fills
 * lists and counts from the blocks it recognises, or falls back to default samples. List sizes and
 * counts have to agree, because the sample getters compute positions without a range check. Each
 * serialize() writes its fields in the order deserialize() reads them.
 */
#include "scene/element/brdfdata.h"

#include "db/core/access.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace BRDFDATA {

namespace {

// Larger files are not data files of this kind; they are refused rather than read.
const uint64_t MAX_FILE_BYTES = uint64_t(1) << 30;

// Reinterprets the bits of word as a float. The comparison is false for NaN as well as for
// negative numbers, so both become 0 and no sample is below zero.
float clamped(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value > 0.0f ? value : 0.0f;
}

Color make_color(float r, float g, float b, float a)
{
    Color c;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    return c;
}

// Little-endian reads from a byte range that never pass its end.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool byte(uint8_t* out)
    {
        if (m_position >= m_size)
            return false;
        *out = m_data[m_position++];
        return true;
    }
    // Takes all four bytes or none: on a short rest the position and *out stay as they were. The
    // subtraction cannot wrap, since m_position never passes m_size.
    bool word(uint32_t* out)
    {
        if (m_size - m_position < 4)
            return false;
        const uint8_t* p = m_data + m_position;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_position += 4;
        return true;
    }
    bool half(uint16_t* out)
    {
        if (m_size - m_position < 2)
            return false;
        *out = uint16_t(m_data[m_position] | m_data[m_position + 1] << 8);
        m_position += 2;
        return true;
    }
    size_t remaining() const { return m_size - m_position; }
    const uint8_t* here() const { return m_data + m_position; }
    // Clipped to what is left, which keeps m_position at or below m_size as byte(), word() and
    // half() require.
    void skip(size_t count) { m_position += std::min(count, remaining()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Has no range check of its own; callers compare the highest index they use with the body's word
// count first.
uint32_t word_at(const uint8_t* body, uint64_t index)
{
    const uint8_t* p = body + index * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

Brdf_data_grid::Brdf_data_grid(const char* path)
{
    std::vector<uint8_t> bytes;
    // Only regular files are read: a FIFO or a device would block or never end.
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        uint64_t(info.st_size) <= MAX_FILE_BYTES) {
        // The size from fstat() is only an upper limit for what arrives. read() may return less
        // than asked, so the loop continues behind the bytes already there, and the list is then
        // cut to the part really read.
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    if (fd >= 0)
        ::close(fd);
    // A null path, a refused file and an empty one all arrive here with no bytes, which leads to
    // the default samples.
    read_bytes(bytes.data(), bytes.size());
}

// Replaces both lists and sets each count to 1, so that index 0 is valid in either list and the
// product of the three diffuse counts still equals the list size.
void Brdf_data_grid::set_default()
{
    m_diffuse.assign(1, make_color(1, 0, 0, 1));
    m_azimuth_count = m_outgoing_count = m_incoming_count = 1;
    m_specular.assign(1, make_color(1, 1, 1, 1));
    m_specular_count = 1;
}

// Parses in three steps: find the marker, require a zero word after it, then walk the blocks until
// a header or body is cut short. The old contents are dropped first, so a grid can be read into
// repeatedly.
void Brdf_data_grid::read_bytes(const uint8_t* data, size_t size)
{
    m_diffuse.clear();
    m_specular.clear();
    m_azimuth_count = m_outgoing_count = m_incoming_count = m_specular_count = 0;
    Bytes in(data, size);
    // Seven 0xFF in a row, then 0x00; a byte that breaks the run starts the search again
    // after it.
    int run = 0;
    bool marker = false;
    uint8_t b = 0;
    while (!marker && in.byte(&b)) {
        if (run < 7)
            run = b == 0xFF ? run + 1 : 0;
        else if (b == 0x00)
            marker = true;
        else
            run = 0;
    }
    uint32_t zero = 1;
    if (!marker || !in.word(&zero) || zero != 0) {
        set_default();
        return;
    }
    bool found = false;
    uint16_t type = 0, unused = 0;
    uint32_t words = 0;
    // A block header takes 8 bytes: a 16-bit type, 16 bits that are ignored, and the body length
    // in 32-bit words.
    while (in.half(&type) && in.half(&unused) && in.word(&words)) {
        // A body can hold no more words than the file has left.
        const uint64_t body_words = std::min<uint64_t>(words, in.remaining() / 4);
        const uint8_t* body = in.here();
        // The body is three counts followed by three words per sample. With counts 2, 3 and 4, n
        // is 24 and 3 + 72 = 75 words are needed; the last sample, k = 23, reads words 72 to 74.
        // The limit on n also keeps the list size within the int32_t that serialize() writes.
        if (type == 0x8000 && body_words >= 3) {
            const uint32_t az = word_at(body, 0), out = word_at(body, 1), inc = word_at(body, 2);
            const uint64_t n = uint64_t(az) * out * inc;
            // A grid without samples along some axis holds nothing, whatever its other counts.
            if (n > 0 && n < (uint64_t(1) << 31) && 3 + 3 * n <= body_words) {
                m_diffuse.resize(size_t(n));
                for (uint64_t k = 0; k < n; ++k)
                    m_diffuse[k] = make_color(clamped(word_at(body, 3 + 3 * k)),
                                              clamped(word_at(body, 4 + 3 * k)),
                                              clamped(word_at(body, 5 + 3 * k)), 1.0f);
                m_azimuth_count = az;
                m_outgoing_count = out;
                m_incoming_count = inc;
                found = true;
            }
        } else if (type == 0x8800 && body_words >= 1) {
            const uint64_t n = word_at(body, 0);
            // The sum is formed in 64 bits, so even the largest 32-bit n cannot wrap it. Two
            // samples need 7 words, and the second one reads words 4 to 6. A count of 0 passes and
            // leaves an empty list that still counts as found.
            if (1 + 3 * n <= body_words) {
                m_specular.resize(size_t(n));
                for (uint64_t k = 0; k < n; ++k)
                    m_specular[k] = make_color(clamped(word_at(body, 1 + 3 * k)),
                                               clamped(word_at(body, 2 + 3 * k)),
                                               clamped(word_at(body, 3 + 3 * k)), 1.0f);
                m_specular_count = uint32_t(n);
                found = true;
            }
        }
        // Runs for every block, so unknown types and bodies that failed their test are stepped
        // over and the next header is still met. A later accepted block of the same type replaces
        // the earlier one.
        in.skip(size_t(body_words) * 4);
        // The body claimed more words than were left, so there is no following header to look for.
        if (body_words < words)
            break;
    }
    // Applies only when neither kind was accepted. With just one kind in the file, the other list
    // stays empty with counts of 0, so callers have to look at the bounds before they fetch a
    // sample.
    if (!found)
        set_default();
}

// Azimuth varies fastest, then outgoing, then incoming; index[1] is ignored. With 4 azimuth, 3
// outgoing and 2 incoming steps, index (1, 0, 2, 3) gives (3 * 1 + 2) * 4 + 3 = 23, the last of 24
// samples.
const Color& Brdf_data_grid::get_diffuse_sample(const Index4& index) const
{
    return m_diffuse[(size_t(m_outgoing_count) * index[0] + index[2]) * m_azimuth_count + index[3]];
}

const Color& Brdf_data_grid::get_specular_sample(const Index4& index) const
{
    return m_specular[index[0]];
}

// The bounds stand in the same positions as the components of the index that get_diffuse_sample()
// takes; the unused second one is 1, so that a loop over all four axes visits each sample once.
Index4 Brdf_data_grid::get_diffuse_bounds() const
{
    Index4 bounds;
    bounds[0] = m_incoming_count;
    bounds[1] = 1;
    bounds[2] = m_outgoing_count;
    bounds[3] = m_azimuth_count;
    return bounds;
}

Index4 Brdf_data_grid::get_specular_bounds() const
{
    Index4 bounds;
    bounds[0] = m_specular_count;
    bounds[1] = bounds[2] = bounds[3] = 1;
    return bounds;
}

const SERIAL::Serializable* Brdf_data_grid::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<int32_t>(m_diffuse.size()));
    for (const Color& c : m_diffuse)
        serializer->write(c);
    serializer->write(static_cast<int32_t>(m_specular.size()));
    for (const Color& c : m_specular)
        serializer->write(c);
    serializer->write(m_azimuth_count);
    serializer->write(m_outgoing_count);
    serializer->write(m_incoming_count);
    serializer->write(m_specular_count);
    return this + 1;
}

// Attributes are not in the stream, so any that this object held before are cleared instead of
// surviving beside the new samples.
SERIAL::Serializable* Brdf_data_grid::deserialize(SERIAL::Deserializer* deserializer)
{
    m_attributes.clear();
    std::vector<Color>* lists[] = {&m_diffuse, &m_specular};
    for (std::vector<Color>* list : lists) {
        list->clear();
        int32_t count = 0;
        deserializer->read(&count);
        // Both tests come before resize(), so a refused count never allocates memory. After a
        // refusal the second list is not read either.
        if (!SCENE::check_read(deserializer, count >= 0, "negative sample count") ||
            !deserializer->check_count(uint64_t(count), 16, "samples"))
            break;
        list->resize(size_t(count));
        for (Color& c : *list)
            deserializer->read(&c);
    }
    deserializer->read(&m_azimuth_count);
    deserializer->read(&m_outgoing_count);
    deserializer->read(&m_incoming_count);
    deserializer->read(&m_specular_count);
    // Readers index the lists by the counts.
    if (deserializer->is_valid() &&
        !SCENE::check_read(deserializer,
                           uint64_t(m_azimuth_count) * m_outgoing_count * m_incoming_count ==
                                   m_diffuse.size() &&
                               (!m_diffuse.empty() || (m_azimuth_count == 0 && m_outgoing_count == 0 &&
                                                       m_incoming_count == 0)) &&
                               m_specular_count == m_specular.size(),
                           "sample lists differ from their counts")) {
        // Empty lists with counts of 0 are a consistent state, in which no bound admits an index.
        m_diffuse.clear();
        m_specular.clear();
        m_azimuth_count = m_outgoing_count = m_incoming_count = m_specular_count = 0;
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The length goes first and no terminator follows, so a name with embedded zero bytes keeps its
// full length.
void write_bytes(SERIAL::Serializer* serializer, const std::string& text)
{
    serializer->write(static_cast<uint32_t>(text.size()));
    serializer->write(text.data(), text.size());
}

// Leaves the text empty when the length cannot be read or is refused; the string grows only after
// the length has passed the check.
void read_bytes_string(SERIAL::Deserializer* deserializer, std::string* text)
{
    text->clear();
    uint32_t count = 0;
    deserializer->read(&count);
    if (!deserializer->is_valid() || !deserializer->check_count(count, 1, "name bytes"))
        return;
    text->resize(count);
    deserializer->read(&(*text)[0], count);
}

} // namespace

const SERIAL::Serializable* Brdf_fileref::serialize(SERIAL::Serializer* serializer) const
{
    write_bytes(serializer, m_filename);
    write_bytes(serializer, m_filetype);
    serializer->write(brdfdata);
    return this + 1;
}

SERIAL::Serializable* Brdf_fileref::deserialize(SERIAL::Deserializer* deserializer)
{
    m_attributes.clear();
    read_bytes_string(deserializer, &m_filename);
    read_bytes_string(deserializer, &m_filetype);
    deserializer->read(&brdfdata);
    return this + 1;
}

// An unset tag is left out, so the result holds no invalid reference on behalf of this element.
void Brdf_fileref::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (brdfdata.is_valid())
        result->insert(brdfdata);
}

// The base job's state comes first in the stream; deserialize() relies on the same order.
const SERIAL::Serializable* Brdf_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(m_fileref);
    return this + 1;
}

SERIAL::Serializable* Brdf_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_fileref);
    return this + 1;
}

// The path pointer belongs to the element held by fileref, which stays in scope until the grid's
// constructor has finished with it. Unreadable files still yield a grid, the one with default
// samples.
DB::Element_base* Brdf_job::execute(DB::Transaction* transaction) const
{
    DB::Access<Brdf_fileref> fileref(m_fileref, transaction);
    // Without a reference there is no file: the default data, as for a file that gives none.
    return new Brdf_data_grid(fileref.get_ptr() ? fileref->get_filename().c_str() : nullptr);
}

// The code here never opens the file; that happens in Brdf_job::execute(). Both flags are set
// before the job is handed to the transaction.
DB::Tag create_brdf_data_reader_job(DB::Transaction* transaction, DB::Tag fileref)
{
    auto* job = new Brdf_job(fileref);
    job->set_isshared(true);
    job->set_islocal(true);
    return transaction->store(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace BRDFDATA
} // namespace QV
