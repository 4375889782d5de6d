// Reading IES photometric files and building the normalised profile grid.
#include "base/math/ies.h"

#include "base/log/log.h"
#include "base/path/path.h"
#include "base/string/string_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace QV {
namespace VSDK {

const char* const IESNA_1991 = "IESNA91";
const char* const IESNA_1995 = "IESNA:LM-63-1995";
const char* const ies_spec =
    "IESNA LM-63-95 - IESNA Standard File Format for Electronic Transfer of Photometric Data";

namespace {

const float PI_F = 3.1415927f;
const float TWO_PI_F = 6.2831855f;
const float DEG_TO_RAD = 0.017453292f;

// The format decides two things: whether the first line is consumed as a format line, and whether
// the ballast-lamp photometric factor enters the scale. LM_63_1986 stands for a file without a
// known format line.
enum Format { LM_63_1986 = 0, LM_63_1991 = 1, LM_63_1995 = 2 };
// The numbers are those of the file's photometric type field, which is compared with them
// directly.
enum Photometric_type { TYPE_C = 1, TYPE_B = 2, TYPE_A = 3 };

// The reader's working record.
struct IES_light_profile_data {
    bool valid = false;
    int format = LM_63_1986;
    bool tilt_present = false;
    int lamp_to_luminaire_geometry = 1;
    // The counts in this record are converted from signed numbers, so a negative count in the file
    // turns into a huge one. get_tokens then runs to the end of the file and fails on the
    // mismatch, without reserving memory for the count.
    unsigned tilt_angle_count = 0;
    unsigned multiplying_factor_count = 0;
    std::vector<float> tilt_angles;
    std::vector<float> multiplying_factors;
    int number_of_lamps = 0;
    int lumens_per_lamp = 0;
    float candela_multiplier = 0.0f;
    unsigned vertical_angle_count = 0;
    unsigned horizontal_angle_count = 0;
    int photometric_type = TYPE_C;
    int units_type = 2;
    float width = 0.0f, length = 0.0f, height = 0.0f;
    float ballast_factor = 0.0f;
    float ballast_lamp_photometric_factor = 0.0f;
    float input_watts = 0.0f;
    std::vector<float> vertical_angles;
    std::vector<float> horizontal_angles;
    // Indexed by horizontal angle first, then by vertical angle, in the order of the file.
    std::vector<std::vector<float>> candela_values;
};

std::string format_text(const char* format, va_list args)
{
    // A va_list can be walked once, so the first attempt uses a copy and leaves args for a second
    // pass with a larger buffer.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    // The length excludes the terminator: 511 characters still fit the small buffer, while 512
    // need the second pass. There the string is made one longer for the terminator and then cut
    // back.
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

#if defined(__GNUC__)
// Lets the compiler check the arguments against the format string; a is the position of the format
// parameter and b that of the first variable argument.
#define IES_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define IES_PRINTF(a, b)
#endif

// Declared apart from the definitions because the format attribute is attached to a declaration.
// Error and warning numbers are counted separately, so error 5 and warning 5 are different
// messages.
void log_error(int number, const char* format, ...) IES_PRINTF(2, 3);
void log_warning(int number, const char* format, ...) IES_PRINTF(2, 3);

void log_formatted(bool is_error, int number, const char* format, va_list args)
{
    // Without a logging module the message is dropped and reading goes on as usual.
    if (!LOG::mod_log)
        return;
    // The finished text is handed on through "%s", so a percent sign that came from a file name is
    // not taken as a conversion a second time.
    const std::string text = format_text(format, args);
    if (is_error)
        LOG::mod_log->error(SYSTEM::M_MAIN, LOG::ILogger::IO, number, "%s", text.c_str());
    else
        LOG::mod_log->warning(SYSTEM::M_MAIN, LOG::ILogger::IO, number, "%s", text.c_str());
}

void log_error(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_formatted(true, number, format, args);
    va_end(args);
}

void log_warning(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_formatted(false, number, format, args);
    va_end(args);
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

bool starts_with(const char* text, const char* prefix)
{
    // Compares the prefix with regard to case and ignores what follows, so a format line may carry
    // further text or its line feed.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A tilt file must lie inside the directories it is searched in: no absolute name, no
// ".." component.
bool stays_in_search_directories(const std::string& name)
{
    if (name.empty())
        return true;
    // A backslash counts as a separator here and in the loop below, whatever the platform.
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // Rejects drive names, including the drive-relative form "C:lamp.tlt", which has no separator
    // after the colon.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    // Compares whole components, so "a..b" passes while "a/.." fails. The condition is <= so that
    // the part behind the last separator is looked at too: for "a/.." that part begins at 2 and
    // ends at 4.
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find_first_of("/\\", begin);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(begin, end - begin, "..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

// The folder part of a file name, with its closing separator; empty for a bare name.
std::string folder_of(const char* file)
{
    // "lamps/a.ies" gives "lamps/", and a null name gives an empty string, so the result can be
    // put in front of another name without adding a separator.
    const std::string name(file ? file : "");
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool path_exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Whether path names a regular file now; asked without opening it, since opening a FIFO for
// reading waits for a writer.
bool is_regular_file(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads the lines of one opened file.
class Line_source {
public:
    Line_source(DISK::File& file, const std::string& name) : m_file(file), m_name(name) {}

    // False (and an empty line) at the end of the file or on a read error.
    bool read(std::string& line)
    {
        char buffer[1024];
        m_file.readline(buffer, sizeof buffer);
        // An empty string is the mark for the end, so a blank line must still hold its line feed
        // to be told apart from it. The callers depend on this: the label loop stops on an empty
        // line and get_tokens stops when this returns false.
        line.assign(buffer);
        if (line.empty()) {
            m_ended = true;
            return false;
        }
        return true;
    }

    bool ended() const { return m_ended; }
    const std::string& name() const { return m_name; }

private:
    // Not owned: the caller opens the file, keeps it alive while the source is in use, and closes
    // it.
    DISK::File& m_file;
    std::string m_name;
    // Set by the first read that yields nothing, not by reading the last line. get_tokens uses it
    // to add the end-of-file message to its count error.
    bool m_ended = false;
};

// Splits a line into values: blanks, commas, semicolons, apostrophes and line feeds
// separate; other white space vanishes from inside a value. Each value goes to `sink`.
template <class Sink>
void split_values(const std::string& line, Sink& sink)
{
    std::string current;
    for (char c : line) {
        if (c == ' ' || c == ',' || c == ';' || c == '\'' || c == '\n') {
            if (!current.empty())
                sink.add(current);
            current.clear();
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Dropping the carriage return keeps it out of the last value of a line that ends in a
            // carriage return and a line feed. A tab is dropped as well and does not separate, so
            // digits on both sides of it join into one value.
            continue;
        } else {
            current.push_back(c);
        }
    }
    // The last line of a file may lack its line feed, and its final value is still pending here.
    if (!current.empty())
        sink.add(current);
}

// Keeps the values as text (the short fixed groups).
struct Text_sink {
    // A sink refers to the caller's vector and offers add() and size(), which is all that
    // split_values and get_tokens ask of it. The vector must be cleared beforehand, because size()
    // counts everything in it.
    std::vector<std::string>& values;
    void add(const std::string& value) { values.push_back(value); }
    size_t size() const { return values.size(); }
};

// Converts the values to floats at once, so that a long group costs four bytes a value.
struct Float_sink {
    std::vector<float>& values;
    void add(const std::string& value) { values.push_back(STRING::stof(value)); }
    size_t size() const { return values.size(); }
};

// The messages of one kind of value group: its count error and its end-of-file error.
struct Group_kind {
    // count_text is used as a format with the file name, the number found, the number required and
    // the specification title, in this order. The texts must keep these four conversions.
    int count_error;
    int end_error;
    const char* count_text;
};

const Group_kind LAMP_GROUP = {
    3, 4,
    "Unable to parse lamp data from file %s. %i values have been found but %i have to be "
    "specified on dedicated possibly separated line(s). \nPlease, see also '%s'"};
const Group_kind ADDITIONAL_GROUP = {
    7, 8,
    "Unable to parse additional data from file %s. %i values have been found but %i have to "
    "be specified on dedicated possibly separated line(s). \nPlease, see also '%s'"};
const Group_kind TILT_GROUP = {
    11, 12,
    "Unable to parse tilt data from file %s. %i values have been found but %i have to be "
    "specified on dedicated possibly separated line(s). \nPlease, see also '%s'"};

// Takes the group name as an additional first argument, so it fits only the branch of get_tokens
// that has a group name.
const char* const VALUE_GROUP_TEXT =
    "Unable to parse %s from file %s. %i values have been found but %i have to be specified "
    "on dedicated possibly separated line(s). \nPlease, see also '%s'";

// Reads whole lines until the group holds at least `required` values or the file ends (at
// least one line is read); the group must then hold exactly `required` values. A huge
// required count reads no further than the end of the file.
template <class Sink>
bool get_tokens(Line_source& source, unsigned required, const Group_kind& kind,
                const char* group_name, Sink& sink)
{
    // Values left over on the last line are not carried to the next group, so each group has to
    // end with its line. For 10 required values, lines of 6 and 4 succeed, while lines of 6 and 5
    // give 11 and fail.
    std::string line;
    do {
        if (!source.read(line))
            break;
        split_values(line, sink);
    } while (sink.size() < required);

    if (sink.size() == required)
        return true;
    // The number is printed with %i, so it is capped at the largest int.
    const int found = static_cast<int>(std::min<size_t>(sink.size(), 0x7FFFFFFF));
    if (group_name)
        log_error(kind.count_error, VALUE_GROUP_TEXT, group_name, source.name().c_str(), found,
                  static_cast<int>(required), ies_spec);
    else
        log_error(kind.count_error, kind.count_text, source.name().c_str(), found,
                  static_cast<int>(required), ies_spec);
    // Reported in addition to the count error, to tell a file that stopped early from one with a
    // wrong number of values.
    if (source.ended())
        log_error(kind.end_error, "Unexpected end of file %s. ", source.name().c_str());
    return false;
}

bool get_tokens(Line_source& source, unsigned required, const Group_kind& kind,
                std::vector<std::string>& values)
{
    // The caller reuses one vector for several groups, so the values of the previous group have to
    // go first.
    values.clear();
    Text_sink sink{values};
    return get_tokens(source, required, kind, nullptr, sink);
}

// Use this kind only together with a group name, since its text begins with a conversion for that
// name.
const Group_kind VALUE_GROUP = {9, 10, VALUE_GROUP_TEXT};

bool read_floats(Line_source& source, unsigned count, const char* group_name,
                 std::vector<float>& out)
{
    // A count of 0 still consumes one line, and that line must hold no values for the group to
    // succeed.
    out.clear();
    Float_sink sink{out};
    return get_tokens(source, count, VALUE_GROUP, group_name, sink);
}

// The tilt block: geometry and the two counts, then the angles and the factors.
bool read_tilt_block(Line_source& source, IES_light_profile_data& data)
{
    // The block has the same layout inside a profile and in a tilt file of its own, so one reader
    // serves both. The two counts are read independently and are not compared with each other.
    std::vector<std::string> values;
    if (!get_tokens(source, 3, TILT_GROUP, values))
        return false;
    data.lamp_to_luminaire_geometry = STRING::stoi(values[0]);
    if (data.lamp_to_luminaire_geometry < 1 || data.lamp_to_luminaire_geometry > 3) {
        // Logged before the value is replaced, so that the message shows what the file contained.
        // A bad geometry does not stop the reading.
        log_error(13,
                  "Invalid lamp-to-luminaire-geometry %i used. Valid units types are: 1 "
                  "(vertical_base_up_down), 2 (horizontal_along_90_degree_plane), or 3 "
                  "(horizontal_along_0_degree_plane). 'vertical_base_up_down' will be "
                  "assumed.\nPlease, see also '%s'",
                  data.lamp_to_luminaire_geometry, ies_spec);
        data.lamp_to_luminaire_geometry = 1;
    }
    data.tilt_angle_count = static_cast<unsigned>(STRING::stoi(values[1]));
    data.multiplying_factor_count = static_cast<unsigned>(STRING::stoi(values[2]));
    if (!read_floats(source, data.tilt_angle_count, "tilt angles", data.tilt_angles))
        return false;
    if (!read_floats(source, data.multiplying_factor_count, "multiplying factors",
                     data.multiplying_factors))
        return false;
    // Set last, so it stays false when a part of the block could not be read.
    data.tilt_present = true;
    return true;
}

// The tilt line; false when reading must stop.
bool read_tilt(Line_source& source, const std::string& tilt_line, const char* profile_name,
               IES_light_profile_data& data)
{
    // Returning true without tilt data is the normal way out for a line that names none. False is
    // left for a block that was found but could not be read, which makes the whole profile
    // invalid.
    const char* p = skip_blanks(tilt_line.c_str());
    // The line is empty when the label loop ran to the end of the file. It passes as a line
    // without tilt, and the missing lamp values are then reported by read_profile.
    if (strncasecmp(p, "TILT", 4) != 0)
        return true;
    p = skip_blanks(p + 4);
    if (*p != '=')
        return true;
    p = skip_blanks(p + 1);
    if (starts_with(p, "NONE"))
        return true;
    // The included block stands in the profile itself, so it is read from the same source, which
    // is then positioned at the lamp values that follow.
    if (starts_with(p, "INCLUDE"))
        return read_tilt_block(source, data);

    // The line still carries its line feed, and perhaps blanks before it, which would become part
    // of the file name. Blanks inside the name are kept.
    std::string name(p);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    // The search substitutes variables in the name, so the substituted name must stay
    // inside as well.
    PATH::Path_module* path_module = PATH::Path_module::s_module_ptr;
    const bool inside = stays_in_search_directories(name) &&
                        (!path_module || stays_in_search_directories(
                                             path_module->substitute(name.c_str(), false, nullptr)));
    if (!inside) {
        log_warning(5,
                    "The IES lightprofile file \"%s\" names the tilt file \"%s\", which lies "
                    "outside the search directories. Tilt values will be omitted for this IES "
                    "lightprofile.",
                    profile_name, name.c_str());
        return true;
    }
    // A tilt file sits next to its profile first: the name is read against the profile's
    // own folder, not the process's working directory; the texture path comes second.
    std::string found;
    // For the profile "lamps/a.ies" and the name "b.tlt" this is "lamps/b.tlt". An empty name
    // would leave just the folder, which exists, hence the test for an empty name below.
    const std::string beside = folder_of(profile_name) + name;
    if (!name.empty() && path_exists(beside))
        found = beside;
    if (found.empty() && path_module)
        found = path_module->path_search(STRING::TEXTURE_PATH_NAME, name.c_str());
    if (found.empty()) {
        log_warning(2,
                    "The IES lightprofile file \"%s\", which contains the corresponding tilt "
                    "values cannot be found. Tilt values will be omitted for this IES "
                    "lightprofile.",
                    name.c_str());
        return true;
    }
    DISK::File tilt_file(true);
    // Only a regular file is opened: a FIFO or a device would block the reader or never end.
    if (!is_regular_file(found) || !tilt_file.open_static(found.c_str(), DISK::File::MODE_READ)) {
        log_warning(3,
                    "Cannot open file: %s. IES tilt values, which were supposed to be provided "
                    "by this file will be omitted for this IES lightprofile.",
                    found.c_str());
        return true;
    }
    Line_source tilt_source(tilt_file, found);
    // A tilt file that cannot be found or opened costs only the tilt values, but one that opens
    // and holds a malformed block fails the profile. The result is kept so that the file is closed
    // in both cases.
    const bool ok = read_tilt_block(tilt_source, data);
    tilt_file.close();
    return ok;
}

// Reads the whole profile file into `data`; data.valid tells whether it succeeded.
void read_profile(DISK::File& file, const char* name, IES_light_profile_data& data)
{
    // data.valid is true on entry, since the constructor calls this only after opening the file.
    // The code here only ever clears it, so each failing step has to clear it before returning.
    Line_source source(file, name);
    std::string line;
    source.read(line);

    const char* p = skip_blanks(line.c_str());
    if (starts_with(p, IESNA_1991)) {
        data.format = LM_63_1991;
        source.read(line);
    } else if (starts_with(p, IESNA_1995)) {
        data.format = LM_63_1995;
        source.read(line);
    } else {
        // Nothing is consumed in this case: the first line is already a label or the tilt line,
        // and the loop below has to see it.
        data.format = LM_63_1986;
    }

    // Label lines, up to the first line that starts with "TILT".
    while (!line.empty() && !starts_with(skip_blanks(line.c_str()), "TILT"))
        source.read(line);

    // The steps from here on follow the order of the file and share one source, so none can be
    // moved or left out without shifting the groups after it.
    if (!read_tilt(source, line, name, data)) {
        data.valid = false;
        return;
    }

    std::vector<std::string> values;
    // These ten values may be spread over several lines. Their positions in the group fix their
    // meaning, as the assignments below show.
    if (!get_tokens(source, 10, LAMP_GROUP, values)) {
        data.valid = false;
        return;
    }
    data.number_of_lamps = STRING::stoi(values[0]);
    data.lumens_per_lamp = STRING::stoi(values[1]);
    data.candela_multiplier = STRING::stof(values[2]);
    // The two counts fix how many values the angle and candela groups must hold. A 0 is accepted
    // here and turned down later by the grid builder.
    data.vertical_angle_count = static_cast<unsigned>(STRING::stoi(values[3]));
    data.horizontal_angle_count = static_cast<unsigned>(STRING::stoi(values[4]));
    data.photometric_type = STRING::stoi(values[5]);
    data.units_type = STRING::stoi(values[6]);
    data.width = STRING::stof(values[7]);
    data.length = STRING::stof(values[8]);
    data.height = STRING::stof(values[9]);

    if (data.photometric_type == TYPE_A) {
        // Only a warning, and data.valid stays true; expand_symmetry later refuses the type with
        // an error, which leaves the profile without a grid.
        log_warning(1, "Photometric type A is not supported. ");
    } else if (data.photometric_type != TYPE_C && data.photometric_type != TYPE_B) {
        log_error(5,
                  "Invalid photometric type %i used. Valid photometric types are: 1 (Type C), "
                  "2 (Type B), or 3 (Type A). Type C will be assumed. \nPlease, see also '%s'",
                  data.photometric_type, ies_spec);
        data.photometric_type = TYPE_C;
    }
    if (data.units_type != 1) {
        if (data.units_type != 2)
            log_error(6,
                      "Invalid units type %i used. Valid units types are: 1 (feet) or 2 "
                      "(meters). 'meters' will be assumed.\nPlease, see also '%s'",
                      data.units_type, ies_spec);
        // Covers both a correct 2 and an unknown unit, which is replaced after it has been logged.
        data.units_type = 2;
    }

    if (!get_tokens(source, 3, ADDITIONAL_GROUP, values)) {
        data.valid = false;
        return;
    }
    data.ballast_factor = STRING::stof(values[0]);
    data.ballast_lamp_photometric_factor = STRING::stof(values[1]);
    data.input_watts = STRING::stof(values[2]);

    // The vertical angles come first in the file, and the short circuit stops at the first group
    // that fails, so the horizontal group is not read from a wrong position.
    if (!read_floats(source, data.vertical_angle_count, "vertical angles",
                     data.vertical_angles) ||
        !read_floats(source, data.horizontal_angle_count, "horizontal angles",
                     data.horizontal_angles)) {
        data.valid = false;
        return;
    }
    // The horizontal count is bounded by the values the file really holds.
    data.candela_values.resize(data.horizontal_angle_count);
    // The values of each horizontal angle form a group of their own, so every row ends up with
    // exactly vertical_angle_count entries. The grid builder indexes the rows without further
    // checks and relies on this.
    for (unsigned i = 0; i < data.horizontal_angle_count; ++i) {
        const std::string group = "candela values for horizontal angle #" + std::to_string(i);
        if (!read_floats(source, data.vertical_angle_count, group.c_str(),
                         data.candela_values[i])) {
            data.valid = false;
            return;
        }
    }
}

// 2 * a - b, value by value.
std::vector<float> extrapolate(const std::vector<float>& a, const std::vector<float>& b)
{
    // Continues the slope from b through a by one more step: a = 5 and b = 3 give 7. Where b has
    // no entry, the value of a is continued flat.
    std::vector<float> result(a.size());
    for (size_t k = 0; k < a.size(); ++k)
        result[k] = 2.0f * a[k] - (k < b.size() ? b[k] : a[k]);
    return result;
}

// Puts one border entry in front of and one behind a table.
void add_boundary(std::vector<float>& table)
{
    // Afterwards the real entries are those from 1 to size - 2, a rule the start, the steps and
    // both resamplers depend on.
    if (table.empty())
        return;
    const size_t n = table.size();
    float front, back;
    // The border repeats the spacing at its end of the table: 0, 30, 60 becomes -30, 0, 30, 60,
    // 90.
    if (n >= 2) {
        front = 2.0f * table[0] - table[1];
        back = 2.0f * table[n - 1] - table[n - 2];
    } else {
        // A single entry has no spacing, so an arbitrary nonzero one is used, which keeps the
        // interval widths in the resamplers from being 0.
        front = table[0] - 0.125f;
        back = table[0] + 0.125f;
    }
    table.insert(table.begin(), front);
    table.push_back(back);
}

// The same for a row of candela values: a single value is continued flat.
void add_row_boundary(std::vector<float>& row)
{
    // The row must grow together with the vertical angle table, so that equal indices still belong
    // together.
    if (row.empty())
        return;
    const size_t n = row.size();
    const float front = n >= 2 ? 2.0f * row[0] - row[1] : row[0];
    const float back = n >= 2 ? 2.0f * row[n - 1] - row[n - 2] : row[0];
    row.insert(row.begin(), front);
    row.push_back(back);
}

// x - 2 pi floor(x / 2 pi): the same as adding or subtracting 2 pi until x lies in [0, 2 pi),
// without a loop that a huge value would never leave.
float wrap_two_pi(float x)
{
    // An infinite or undefined angle has no place on the circle and is mapped to 0.
    if (!std::isfinite(x))
        return 0.0f;
    // For x = 7 the floor is 1 and the result about 0.7168; for x = -1 the floor is -1 and the
    // result about 5.2832. The work is done in double, but rounding to float may still land on 2
    // pi itself, which the lines below correct.
    float wrapped = static_cast<float>(x - TWO_PI_F * std::floor(double(x) / TWO_PI_F));
    if (wrapped < 0.0f)
        wrapped += TWO_PI_F;
    if (wrapped >= TWO_PI_F)
        wrapped -= TWO_PI_F;
    return wrapped < 0.0f || wrapped >= TWO_PI_F ? 0.0f : wrapped;
}

// Turns every horizontal entry by -angle, then by whole turns until the first entry is not
// below -pi.
void turn(std::vector<float>& horizontal, float angle)
{
    if (horizontal.empty())
        return;
    // The total offset is found first and then added to every entry, so the angles keep their
    // order and, up to rounding, their spacing.
    float offset = -angle;
    const float first = horizontal[0] + offset;
    if (std::isfinite(first) && first < -PI_F) {
        // The number of turns is computed at once instead of by repeated addition, which would not
        // end for a value so large that adding 2 pi leaves it unchanged. The correction loop is
        // limited to four rounds for the same reason.
        offset += TWO_PI_F * static_cast<float>(std::ceil((double(-PI_F) - first) / TWO_PI_F));
        // Rounding may leave the first entry a hair below -pi.
        for (int guard = 0; guard < 4 && horizontal[0] + offset < -PI_F; ++guard)
            offset += TWO_PI_F;
    }
    for (float& h : horizontal)
        h += offset;
}

float hermite(float t, float p0, float p1, float m0, float m1)
{
    // Cubic Hermite basis: t = 0 gives p0 and t = 1 gives p1. At t = 0.5 the weights are 0.5, 0.5,
    // 0.125 and -0.125. The tangents m0 and m1 must already be scaled to the width of the
    // interval.
    const float h00 = (2.0f * t - 3.0f) * t * t + 1.0f;
    const float h01 = (3.0f - 2.0f * t) * t * t;
    const float h10 = ((t - 2.0f) * t + 1.0f) * t;
    const float h11 = (t - 1.0f) * t * t;
    return h00 * p0 + h01 * p1 + h10 * m0 + h11 * m1;
}

} // namespace

// Turns the read data into the profile's grid.
class Ies_grid_builder {
public:
    // Keeps references only, so the profile and the data must outlive the builder. The results go
    // straight into the profile's members.
    Ies_grid_builder(IVesk_light_profile_impl& profile, const IES_light_profile_data& data,
                     unsigned flags, unsigned degree)
        : m_profile(profile), m_data(data), m_flags(flags), m_degree(degree)
    {
    }

    // On failure it logs the reason and returns with the profile's grid still empty, which is what
    // the messages call a dummy profile.
    void build(const char* file_name);

private:
    // Fills the three tables from the file data; false means that the reason has been logged and
    // the tables are not to be used.
    bool expand_symmetry(const char* file_name);
    void resample_linear();
    void resample_cubic();

    IVesk_light_profile_impl& m_profile;
    const IES_light_profile_data& m_data;
    unsigned m_flags;
    unsigned m_degree;
    // Angles in radians, ascending when those in the file are. Entry i belongs to m_rows[i], and
    // entry k of m_vertical to entry k of every row, so each insertion or reversal has to be made
    // on both sides.
    std::vector<float> m_horizontal;
    std::vector<float> m_vertical;
    std::vector<std::vector<float>> m_rows;
};

void Ies_grid_builder::build(const char* file_name)
{
    // The order of the steps matters: mirrored rows must exist before they are scaled and turned
    // round, the borders need the final order, and start and step are taken from the tables with
    // their borders. The resolutions are filled in even if a later check gives up, so a caller
    // should test the grid pointer, not the resolution.
    IVesk_light_profile_impl& p = m_profile;
    // 1. Resolutions.
    if (p.m_resolution_x == 0)
        p.m_resolution_x = m_data.horizontal_angle_count < 2 ? 2 : m_data.horizontal_angle_count;
    if (p.m_resolution_y == 0)
        p.m_resolution_y = m_data.vertical_angle_count < 2 ? 2 : m_data.vertical_angle_count;

    // Must come before expand_symmetry, which takes the first and last horizontal angle without
    // looking whether there are any.
    if (m_data.horizontal_angle_count == 0 || m_data.vertical_angle_count == 0) {
        log_error(18,
                  "IES data in %s holds no horizontal or no vertical angles.\nA dummy profile "
                  "will be used instead.",
                  file_name);
        return;
    }
    // The steps are divided by the resolution less 1, so a requested resolution of 1 would divide
    // by 0.
    if (p.m_resolution_x < 2 || p.m_resolution_y < 2) {
        log_error(19,
                  "Invalid lightprofile resolution %u x %u; at least 2 samples are needed in "
                  "each direction.\nA dummy profile will be used instead.",
                  p.m_resolution_x, p.m_resolution_y);
        return;
    }
    // Multiplied in 64 bits: 65536 x 65536 is 2^32 and would wrap to 0 in 32 bits and pass the
    // check.
    if (static_cast<unsigned long long>(p.m_resolution_x) * p.m_resolution_y >
        IVesk_light_profile_impl::MAX_GRID_SAMPLES) {
        log_error(20,
                  "Lightprofile resolution %u x %u exceeds %lu samples.\nA dummy profile will "
                  "be used instead.",
                  p.m_resolution_x, p.m_resolution_y, IVesk_light_profile_impl::MAX_GRID_SAMPLES);
        return;
    }

    // 2. Scale factor.
    float scale = m_data.candela_multiplier * m_data.ballast_factor;
    // The factor is read for every format but applied only to the two older ones.
    if (m_data.format == LM_63_1986 || m_data.format == LM_63_1991)
        scale *= m_data.ballast_lamp_photometric_factor;

    // 3. Photometric type and symmetry.
    if (!expand_symmetry(file_name))
        return;
    for (std::vector<float>& row : m_rows)
        for (float& value : row)
            value *= scale;

    // 4. Orientation.
    if (!(m_flags & IVesk_light_profile_impl::FLAG_KEEP_ORIENTATION)) {
        // Mirrors the angles about 0, or about pi if the table reaches beyond pi, so that a table
        // from 0 to 2 pi stays in that range: 90 degrees becomes 270. A table from -90 to 90
        // degrees is simply negated.
        const float m = m_horizontal.back() > PI_F ? TWO_PI_F : 0.0f;
        for (float& h : m_horizontal)
            h = m - h;
        // Mirroring leaves the angles descending. Reversing them restores the order the resamplers
        // need, and the rows must follow to stay with their angles.
        std::reverse(m_horizontal.begin(), m_horizontal.end());
        std::reverse(m_rows.begin(), m_rows.end());
    }

    // 5. Border entries.
    const size_t real_rows = m_rows.size();
    // Taken before the borders are added, since front() and back() would then be border entries. A
    // full circle gives 2 pi - 2 pi * 1 = 0, so a span near 0 marks a closed table.
    float span = std::fabs(m_horizontal.back() - m_horizontal.front());
    if (std::isfinite(span) && span >= TWO_PI_F)
        span = static_cast<float>(span - TWO_PI_F * std::floor(double(span) / TWO_PI_F));
    add_boundary(m_horizontal);
    add_boundary(m_vertical);
    for (std::vector<float>& row : m_rows)
        add_row_boundary(row);
    std::vector<float> front_row, back_row;
    // An open table is continued by its slope. In a closed one with rows at 0, 90, 180, 270 and
    // 360 degrees the last row repeats the first, so the row before 0 is the one at 270 (index 5 -
    // 2 = 3) and the row after 360 is the one at 90 (index 1). The rows already have their
    // vertical borders, and the new ones inherit them.
    if (span >= 0.0001f && real_rows >= 2) {
        front_row = extrapolate(m_rows[0], m_rows[1]);
        back_row = extrapolate(m_rows[real_rows - 1], m_rows[real_rows - 2]);
    } else if (real_rows >= 2) {
        // The table covers the full circle: the neighbours lie across the seam.
        front_row = m_rows[real_rows - 2];
        back_row = m_rows[1];
    } else {
        // A single row has no neighbour, so it is repeated on both sides.
        front_row = back_row = m_rows[0];
    }
    m_rows.insert(m_rows.begin(), front_row);
    m_rows.push_back(back_row);

    // 6. Start and step.
    const float h_start = m_horizontal[1];
    const float v_start = m_vertical[1];
    // Moves the first real entry to 0, with the front border below it. The resamplers count their
    // positions from 0, and the last real entry now equals the extent used for the step.
    for (float& h : m_horizontal)
        h -= h_start;
    for (float& v : m_vertical)
        v -= v_start;
    // The vertical start is clamped to 0..pi, while the horizontal one is periodic and is wrapped
    // instead.
    p.m_vertical_start = std::isfinite(v_start) ? std::min(std::max(v_start, 0.0f), PI_F) : 0.0f;
    p.m_horizontal_start = wrap_two_pi(h_start);
    // The index size - 2 is the last real entry. The resolution less 1 puts the first and the last
    // sample on the two ends: an extent of 2 pi and 5 samples give a step of pi / 2.
    p.m_horizontal_step =
        m_horizontal[m_horizontal.size() - 2] / static_cast<float>(p.m_resolution_x - 1);
    p.m_vertical_step =
        m_vertical[m_vertical.size() - 2] / static_cast<float>(p.m_resolution_y - 1);

    // 7. Resampling.
    if (m_degree == 1) {
        resample_linear();
    } else if (m_degree == 3) {
        resample_cubic();
    } else {
        log_error(17,
                  "Unknown interpolation used. Lightprofile sampling supports either linear "
                  "(hermite=1) or cubic (hermite=3) interpolation.\nPlease, see also Chapter "
                  "2.7.7 in 'Programming zelvan ray, Third Edition'\nA dummy profile will be "
                  "used instead.");
    }
}

bool Ies_grid_builder::expand_symmetry(const char* file_name)
{
    // The name goes into "%s" conversions, which must not be given a null pointer.
    const char* const file = file_name ? file_name : "";
    const std::vector<float>& file_h = m_data.horizontal_angles;
    const std::vector<float>& file_v = m_data.vertical_angles;
    const size_t n = file_h.size();
    const size_t nv = file_v.size();
    // The symmetry is read off the first and last angle in degrees, before the conversion to
    // radians. Values such as 90 and 360 are exact as floats, so they can be compared with ==.
    const float q = file_h.front();
    const float r = file_h.back();

    if (m_data.photometric_type == TYPE_A) {
        log_error(14, "Photometric type A is not supported.\nA dummy profile will be used instead.");
        return false;
    }

    std::vector<float> h(n);
    for (size_t k = 0; k < n; ++k)
        h[k] = file_h[k] * DEG_TO_RAD;

    if (m_data.photometric_type == TYPE_C) {
        // Type C angles are replaced by pi minus the angle and stored from the back so that they
        // ascend again: 0, 45, 90 becomes 90, 135, 180 degrees. The rows are reversed below to
        // match.
        m_vertical.assign(nv, 0.0f);
        for (size_t k = 0; k < nv; ++k)
            m_vertical[nv - 1 - k] = PI_F - file_v[k] * DEG_TO_RAD;
        std::vector<std::vector<float>> rows(n);
        for (size_t i = 0; i < n; ++i)
            rows[i].assign(m_data.candela_values[i].rbegin(), m_data.candela_values[i].rend());

        if (q == 0.0f && r == 360.0f) {
            m_horizontal = h;
            m_rows = rows;
        } else if (q == 0.0f && r == 0.0f) {
            // A single angle of 0 means the same distribution all the way round. The row is used
            // twice, at 0 and at 2 pi, to give the table an extent.
            m_horizontal = {h[0], TWO_PI_F};
            m_rows = {rows[0], rows[0]};
        } else if (q == 0.0f && r == 180.0f) {
            m_horizontal = h;
            m_rows = rows;
            // Mirrors the half circle about 180 degrees, starting at n - 2 so that 180 is not
            // entered twice: 0, 90, 180 becomes 0, 90, 180, 270, 360. The form k-- > 0 lets an
            // unsigned index run down to 0 without wrapping.
            for (size_t k = n - 1; k-- > 0;) {
                m_horizontal.push_back(TWO_PI_F - h[k]);
                m_rows.push_back(rows[k]);
            }
        } else if (q == 0.0f && r == 90.0f) {
            m_horizontal = h;
            m_rows = rows;
            // Two mirrorings, first about 90 degrees and then about 180: the angles 0, 90 become
            // 0, 90, 180 and then 0, 90, 180, 270, 360.
            for (size_t k = n - 1; k-- > 0;) {
                m_horizontal.push_back(PI_F - h[k]);
                m_rows.push_back(rows[k]);
            }
            // Fixed before the second loop, which appends to the very table it reads.
            const size_t half = m_horizontal.size();
            for (size_t k = half - 1; k-- > 0;) {
                m_horizontal.push_back(TWO_PI_F - m_horizontal[k]);
                m_rows.push_back(m_rows[k]);
            }
        } else if (q == 0.0f) {
            log_warning(4,
                        "Invalid symmetry given in IES file %s. The first horizontal angle (value: "
                        "%f) and the last horizontal angle (value: %f) impose no valid symmetry "
                        "for a photometric type C. We assume no symmetry and add the additional "
                        "horizontal angle 360. \nPlease, see also Chapter 3.18 in '%s'",
                        file, double(q), double(r), ies_spec);
            // The closing row at 360 degrees repeats the row at 0, which makes this table a full
            // circle for the border step.
            m_horizontal = h;
            m_rows = rows;
            m_horizontal.push_back(TWO_PI_F);
            m_rows.push_back(rows[0]);
        } else if (q == 90.0f && r == 270.0f) {
            m_horizontal = h;
            m_rows = rows;
            // Mirrors about 270 degrees, since 3 pi - h is 540 - h in degrees: 90, 180, 270
            // becomes 90, 180, 270, 360, 450. The table runs past one turn, and the start is
            // wrapped later.
            for (size_t k = n - 1; k-- > 0;) {
                m_horizontal.push_back(3.0f * PI_F - h[k]);
                m_rows.push_back(rows[k]);
            }
            // With the flag set, the start moves from 90 to -90 degrees.
            if (m_flags & IVesk_light_profile_impl::FLAG_TYPE_C_TURN)
                turn(m_horizontal, PI_F);
        } else {
            log_error(15,
                      "Invalid symmetry given in IES file %s. The first horizontal angle (value: "
                      "%f) and the last horizontal angle (value: %f) impose no valid symmetry "
                      "for a photometric type C. \nPlease, see also Chapter 3.18 in '%s'\nA "
                      "dummy profile will be used instead.",
                      file, double(q), double(r), ies_spec);
            return false;
        }
        return true;
    }

    // Type B.
    m_vertical.assign(nv, 0.0f);
    // Shifts the angles by a quarter turn, so -90..90 becomes 0..180 degrees. The order stays
    // ascending, so unlike type C the rows are not reversed.
    for (size_t k = 0; k < nv; ++k)
        m_vertical[k] = file_v[k] * DEG_TO_RAD + PI_F / 2.0f;
    if (q == -90.0f && r == 90.0f) {
        m_horizontal = h;
        m_rows = m_data.candela_values;
    } else if (q == 0.0f && r == 90.0f) {
        // The half table is mirrored about 0, which both halves share, hence 2n - 1 entries: 0,
        // 45, 90 becomes -90, -45, 0, 45, 90. For k = 0 both assignments hit the middle entry with
        // the same row.
        m_horizontal.assign(2 * n - 1, 0.0f);
        m_rows.assign(2 * n - 1, std::vector<float>());
        for (size_t k = 0; k < n; ++k) {
            m_horizontal[n - 1 + k] = h[k];
            m_horizontal[n - 1 - k] = -h[k];
            m_rows[n - 1 + k] = m_data.candela_values[k];
            m_rows[n - 1 - k] = m_data.candela_values[k];
        }
    } else {
        log_error(16,
                  "Invalid symmetry given in IES file %s. The first horizontal angle (value: %f) "
                  "and the last horizontal angle (value: %f) impose no valid symmetry for a "
                  "photometric type B. \nPlease, see also Chapter 3.18 in '%s'\nA dummy "
                  "profile will be used instead.",
                  file, double(q), double(r), ies_spec);
        return false;
    }
    if (m_flags & IVesk_light_profile_impl::FLAG_TYPE_B_TURN)
        turn(m_horizontal, PI_F / 2.0f);
    return true;
}

void Ies_grid_builder::resample_linear()
{
    IVesk_light_profile_impl& p = m_profile;
    const size_t last_h = m_horizontal.size() - 2; // the last real entry
    const size_t last_v = m_vertical.size() - 2;
    // The vertical index runs fastest: sample (i, j) is at i * m_resolution_y + j. resample_cubic
    // and lookup use the same layout.
    p.m_grid.assign(static_cast<size_t>(p.m_resolution_x) * p.m_resolution_y, 0.0f);
    size_t x = 0;
    for (unsigned i = 0; i < p.m_resolution_x; ++i) {
        const float hpos = static_cast<float>(i) * p.m_horizontal_step;
        // Positions only grow, so x moves forward and is not reset between samples. It stops at
        // the last real entry, which keeps x + 1 within the table because the back border follows.
        // y starts again for each i.
        while (x + 1 <= last_h && m_horizontal[x + 1] <= hpos)
            ++x;
        // The fraction of the way from entry x to the next one, here and for t below; the grid
        // value is the bilinear blend of the four surrounding entries.
        const float s = (hpos - m_horizontal[x]) / (m_horizontal[x + 1] - m_horizontal[x]);
        const std::vector<float>& row0 = m_rows[x];
        const std::vector<float>& row1 = m_rows[x + 1];
        size_t y = 0;
        for (unsigned j = 0; j < p.m_resolution_y; ++j) {
            const float vpos = static_cast<float>(j) * p.m_vertical_step;
            while (y + 1 <= last_v && m_vertical[y + 1] <= vpos)
                ++y;
            const float t = (vpos - m_vertical[y]) / (m_vertical[y + 1] - m_vertical[y]);
            p.m_grid[static_cast<size_t>(i) * p.m_resolution_y + j] =
                (1.0f - s) * ((1.0f - t) * row0[y] + t * row0[y + 1]) +
                s * ((1.0f - t) * row1[y] + t * row1[y + 1]);
        }
    }
}

void Ies_grid_builder::resample_cubic()
{
    IVesk_light_profile_impl& p = m_profile;
    const size_t last_h = m_horizontal.size() - 2;
    const size_t last_v = m_vertical.size() - 2;
    const std::vector<float>& eh = m_horizontal;
    const std::vector<float>& ev = m_vertical;
    p.m_grid.assign(static_cast<size_t>(p.m_resolution_x) * p.m_resolution_y, 0.0f);
    // Starts at the first real entry, because the tangents need row x - 1; there that is the front
    // border.
    size_t x = 1;
    for (unsigned i = 0; i < p.m_resolution_x; ++i) {
        const float hpos = static_cast<float>(i) * p.m_horizontal_step;
        // The small allowance lets a sample that rounding left just short of an entry use the
        // interval beginning at that entry. s may then be slightly negative.
        while (x + 1 <= last_h && eh[x + 1] <= hpos + 0.00001f)
            ++x;
        const float s = (hpos - eh[x]) / (eh[x + 1] - eh[x]);
        // Scales the difference of the two outer neighbours to a tangent over this interval. With
        // even spacing it is 1/2, the usual Catmull-Rom tangent.
        const float sh = (eh[x + 1] - eh[x]) / (eh[x + 1] - eh[x - 1]);
        // At the last real entry row x - 2 stands in for row x + 2.
        const size_t x_after = x == last_h ? (x >= 2 ? x - 2 : 0) : x + 2;
        const std::vector<float>* rows[4] = {&m_rows[x - 1], &m_rows[x], &m_rows[x + 1],
                                             &m_rows[x_after]};
        size_t y = 1;
        for (unsigned j = 0; j < p.m_resolution_y; ++j) {
            const float vpos = static_cast<float>(j) * p.m_vertical_step;
            while (y + 1 <= last_v && ev[y + 1] <= vpos + 0.00001f)
                ++y;
            const float t = (vpos - ev[y]) / (ev[y + 1] - ev[y]);
            const float sv = (ev[y + 1] - ev[y]) / (ev[y + 1] - ev[y - 1]);
            float c[4];
            // Four curves along the vertical direction, one per row, supply the two end points and
            // the outer neighbours for the single curve across the rows.
            for (int k = 0; k < 4; ++k) {
                const std::vector<float>& row = *rows[k];
                // row[y + 2] would lie behind the back border when y is the last real entry, so
                // the difference to the entry two before is used there.
                const float far_tangent =
                    y == last_v ? row[y] - row[y >= 2 ? y - 2 : 0] : row[y + 2] - row[y];
                c[k] = hermite(t, row[y], row[y + 1], sv * (row[y + 1] - row[y - 1]),
                               sv * far_tangent);
            }
            float value = hermite(s, c[1], c[2], sh * (c[2] - c[0]), sh * (c[3] - c[1]));
            // A cubic curve can overshoot below 0 next to a steep fall, and a luminous intensity
            // cannot be negative.
            if (value < 0.0f)
                value = 0.0f;
            p.m_grid[static_cast<size_t>(i) * p.m_resolution_y + j] = value;
        }
    }
}

IVesk_light_profile_impl::IVesk_light_profile_impl(const char* file, unsigned flags,
                                                   unsigned degree, unsigned resolution_x,
                                                   unsigned resolution_y)
    : m_reference_count(1), m_file(true), m_resolution_x(resolution_x),
      m_resolution_y(resolution_y), m_horizontal_start(0.0f), m_vertical_start(0.0f),
      m_horizontal_step(0.0f), m_vertical_step(0.0f), m_max_candela(0.0f)
{
    // A failure does not throw: the object is usable afterwards, with a null grid and lookups that
    // return 0.
    IES_light_profile_data data;
    // A null name would open standard input.
    // A FIFO or a device is no profile file: opening one would wait for a writer.
    data.valid = file != nullptr && (!path_exists(file) || is_regular_file(file)) &&
                 m_file.open(file, DISK::File::MODE_READ);
    if (!data.valid) {
        log_error(2, "Cannot open file: %s. IES data cannot be imported.", file ? file : "(null)");
    } else {
        read_profile(m_file, file, data);
    }
    m_file.close();

    if (!data.valid) {
        // Drops the requested resolution as well, so that an unreadable file reports 0 x 0
        // samples.
        m_resolution_x = m_resolution_y = 0;
        return;
    }
    Ies_grid_builder(*this, data, flags, degree).build(file);

    // 8. Normalisation.
    float maximum = 0.0f;
    // Also correct for an empty grid, where the maximum stays 0 and nothing is divided.
    for (float value : m_grid)
        if (value > maximum)
            maximum = value;
    // An all-zero profile keeps its zeros.
    if (maximum > 0.0f)
        for (float& value : m_grid)
            value /= maximum;
    // Keeps the divisor, so that lookup can return absolute values from the normalised grid.
    m_max_candela = maximum;
}

IVesk_light_profile_impl::~IVesk_light_profile_impl() {}

const float* IVesk_light_profile_impl::get_photometric_grid()
{
    // Null when no grid could be built. The pointer refers to the profile's own storage and ends
    // with the profile.
    return m_grid.empty() ? nullptr : m_grid.data();
}

void IVesk_light_profile_impl::get_grid_resolution(unsigned& resolution_x,
                                                   unsigned& resolution_y) const
{
    resolution_x = m_resolution_x;
    resolution_y = m_resolution_y;
}

void IVesk_light_profile_impl::get_range(float& horizontal_min, float& horizontal_max,
                                         float& vertical_min, float& vertical_max) const
{
    horizontal_min = m_horizontal_start;
    vertical_min = m_vertical_start;
    // The case of 0 samples is taken apart because 0 - 1 would wrap to a huge unsigned number. The
    // maximum may exceed 2 pi, since only the start is wrapped.
    horizontal_max = m_resolution_x == 0
                         ? m_horizontal_start
                         : m_horizontal_start + static_cast<float>(m_resolution_x - 1) * m_horizontal_step;
    vertical_max = m_resolution_y == 0
                       ? m_vertical_start
                       : m_vertical_start + static_cast<float>(m_resolution_y - 1) * m_vertical_step;
}

float IVesk_light_profile_impl::get_max_candela() const
{
    return m_max_candela;
}

float IVesk_light_profile_impl::lookup(float horizontal, float vertical, bool normalized) const
{
    if (m_grid.empty())
        return 0.0f;
    // Written as a negated comparison so that an undefined step is refused together with 0 and
    // negative ones.
    if (!std::isfinite(horizontal) || !std::isfinite(vertical) || !(m_horizontal_step > 0.0f) ||
        !(m_vertical_step > 0.0f))
        return 0.0f;

    const double two_pi = 6.2831854820251465; // 2 pi in single precision
    // Measures the angle from the start of the grid and brings it into one turn, so any number of
    // whole turns in the argument is accepted.
    double h = double(horizontal) - double(m_horizontal_start);
    h -= two_pi * std::floor(h / two_pi);
    h = static_cast<float>(h);
    // An angle within about 0.00001 of a full turn is treated as 0, so that it falls into the
    // first cell and not behind the last sample.
    if (h < 0.0 || h > 6.283175307179839)
        h = 0.0;

    // The cell needs samples i and i + 1, so i must stay below the resolution less 1. Angles the
    // grid does not cover give 0.
    const double i_real = std::floor(h / m_horizontal_step);
    if (!(i_real < double(m_resolution_x) - 1.0))
        return 0.0f;
    // Here j is the upper sample of the cell and j - 1 the lower one, so j must be at least 1.
    // With start 0, step 0.1 and vertical 0.25 the quotient is 2.5 and j is 3.
    const double j_real = std::ceil((double(vertical) - m_vertical_start) / m_vertical_step);
    if (!(j_real > 0.0) || !(j_real < double(m_resolution_y)))
        return 0.0f;
    const unsigned i = static_cast<unsigned>(i_real);
    const unsigned j = static_cast<unsigned>(j_real);

    // wh weighs the following sample i + 1, but wv weighs the preceding sample j - 1: in the
    // example above it is (0.3 - 0.25) / 0.1 = 0.5. Clamping removes what rounding leaves outside
    // 0..1.
    float wh = static_cast<float>((h - i * double(m_horizontal_step)) / m_horizontal_step);
    float wv = (static_cast<float>(j) * m_vertical_step + m_vertical_start - vertical) / m_vertical_step;
    wh = std::min(std::max(wh, 0.0f), 1.0f);
    wv = std::min(std::max(wv, 0.0f), 1.0f);

    auto g = [this](unsigned a, unsigned b) {
        return m_grid[static_cast<size_t>(a) * m_resolution_y + b];
    };
    const float value = (1.0f - wh) * ((1.0f - wv) * g(i, j) + wv * g(i, j - 1)) +
                        wh * ((1.0f - wv) * g(i + 1, j) + wv * g(i + 1, j - 1));
    return normalized ? value : value * m_max_candela;
}

void IVesk_light_profile_impl::reference()
{
    ++m_reference_count;
}

void IVesk_light_profile_impl::release()
{
    // The constructor starts the count at 1 for the creator, so one release() without any
    // reference() destroys the object. It must therefore come from new and must not be used after
    // the last release.
    if (--m_reference_count <= 0)
        delete this;
}

} // namespace VSDK
} // namespace QV
