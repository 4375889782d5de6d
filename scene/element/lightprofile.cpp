/*
 * Turns an IES light profile file into a grid of candela values and into a texture made from that
 * grid. A profile element holds just the settings and some tags: prepare_store puts two jobs under
 * those tags, one importing the grid and one building the texture, and readers get the jobs'
 * results through the same tags. A change notifier remembers which version of the profile the
 * results belong to. The getters compare it with the current version first and drop stale results.
 * Where no grid can be had, a default one stands in, so readers need no special case.
 */
#include "scene/element/lightprofile.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/math/ies.h"
#include "base/path/path.h"
#include "base/path/spath/search_path_context.h"
#include "base/serial/serial.h"
#include "base/string/string_util.h"
#include "db/core/access.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <cmath>
#include <list>

namespace QV {
namespace LIGHTPROFILE {

Lightprofile_photometric_grid::Lightprofile_photometric_grid(float phi, float dphi, float theta,
                                                             float dtheta, uint32_t nb_horizontal,
                                                             uint32_t nb_vertical,
                                                             const std::vector<float>& values)
    : m_phi(phi), m_dphi(dphi), m_theta(theta), m_dtheta(dtheta), m_nb_horizontal(nb_horizontal),
      m_nb_vertical(nb_vertical), m_values(values)
{
    // Has to run after the values are copied in: it scales the member, not the caller's vector.
    normalize();
}

// Scales the values so that the largest becomes 1 and keeps that peak as the multiplier. Values
// 200, 400, 100 become 0.5, 1, 0.25 with multiplier 400, and value times multiplier gives the
// candela back.
void Lightprofile_photometric_grid::normalize()
{
    // Starting at 0 means that negative values and NaN never become the peak. If nothing is above
    // 0, the values stay as they are, the multiplier is 0 and no division takes place.
    m_candela_multiplier = 0.0;
    for (float value : m_values)
        if (double(value) > m_candela_multiplier)
            m_candela_multiplier = value;
    if (m_candela_multiplier > 0.0) {
        const float inverse = static_cast<float>(1.0 / m_candela_multiplier);
        for (float& value : m_values)
            value *= inverse;
    }
}

void Lightprofile_photometric_grid::get_angle_range(float& phi_min, float& phi_max,
                                                    float& theta_min, float& theta_max) const
{
    phi_min = m_phi;
    // n angles span n - 1 steps: 5 angles from 0 with step 0.5 end at 2. A count of 0 is handled
    // apart because the unsigned n - 1 would wrap to a huge number.
    phi_max = m_nb_horizontal ? float(m_nb_horizontal - 1) * m_dphi + m_phi : m_phi;
    theta_min = m_theta;
    theta_max = m_nb_vertical ? float(m_nb_vertical - 1) * m_dtheta + m_theta : m_theta;
}

// Interpolates linearly between the four grid values around the direction; angles are in radians.
// Values are stored column by column, one column for each horizontal angle, so value (h, v) is at
// h * m_nb_vertical + v. Directions outside the grid give 0. With scaled set, the result is in
// candela instead of relative to the peak.
float Lightprofile_photometric_grid::sample(float phi, float theta, bool scaled) const
{
    if (m_values.empty())
        return 0.0f;
    // A grid from elsewhere whose counts or steps do not hold together gives nothing, not a
    // read beyond its values or a NaN.
    if (uint64_t(m_nb_horizontal) * m_nb_vertical != m_values.size() || !(m_dphi > 0.0f) ||
        !(m_dtheta > 0.0f) || !std::isfinite(m_dphi) || !std::isfinite(m_dtheta) ||
        !std::isfinite(phi) || !std::isfinite(theta))
        return 0.0f;
    const double two_pi = 2.0 * M_PI;
    // Measures phi from the first column and wraps it into one turn: with a start of 0, phi -1
    // becomes about 5.283.
    double a = double(phi) - double(m_phi);
    a -= two_pi * std::floor(a / two_pi);
    // Angles within about 0.00001 of a full turn go back to the first column, so rounding at the
    // seam cannot push them past the end.
    if (a < 0.0 || a > 6.283175307179839)
        a = 0.0;
    const double h_real = std::floor(a / m_dphi);
    // Column h + 1 is read as well, so h has to stay below the last column. A grid of fewer than
    // two columns therefore gives 0. The comparison is in double, where a count of 0 yields -1 and
    // does not wrap.
    if (!(h_real < double(m_nb_horizontal) - 1.0))
        return 0.0f;
    // ceil picks the row at the far side of theta, and row v - 1 is the near one, so v has to be
    // at least 1. For start 0, step 0.5 and theta 0.8 this gives v = 2, between the rows at 0.5
    // and 1.
    const double v_real = std::ceil((double(theta) - m_theta) / m_dtheta);
    if (!(v_real > 0.0 && v_real < double(m_nb_vertical)))
        return 0.0f;
    // Safe to convert only after the range tests above, since converting a negative or oversized
    // double to unsigned is undefined.
    const uint32_t h = static_cast<uint32_t>(h_real);
    const uint32_t v = static_cast<uint32_t>(v_real);
    // t is the weight of column h + 1 and s that of row v - 1. With theta 0.8 and step 0.5, s is
    // (1 - 0.8) / 0.5 = 0.4, so row 2 counts for 0.6. The clamps take off what rounding leaves
    // outside 0 to 1.
    const float t = std::min(1.0f, std::max(0.0f, float((a - h * double(m_dphi)) / m_dphi)));
    const float s = std::min(1.0f, std::max(0.0f, (float(v) * m_dtheta + m_theta - theta) / m_dtheta));
    // The index is computed in size_t, so that large grids do not wrap in 32 bits.
    const size_t i0 = size_t(h) * m_nb_vertical + v;
    const size_t i1 = size_t(h + 1) * m_nb_vertical + v;
    const float value = (1 - t) * ((1 - s) * m_values[i0] + s * m_values[i0 - 1]) +
                        t * ((1 - s) * m_values[i1] + s * m_values[i1 - 1]);
    // Values from elsewhere may be anything; a sample is a number or 0.
    const float result = scaled ? float(value * m_candela_multiplier) : value;
    return std::isfinite(result) ? result : 0.0f;
}

const SERIAL::Serializable* Lightprofile_photometric_grid::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    // The values go out in normalised form and the multiplier separately at the end, so reading
    // needs no second normalisation.
    serializer->write(m_phi);
    serializer->write(m_dphi);
    serializer->write(m_theta);
    serializer->write(m_dtheta);
    serializer->write(m_nb_horizontal);
    serializer->write(m_nb_vertical);
    serializer->write(static_cast<uint32_t>(m_values.size()));
    serializer->write_array(m_values.data(), m_values.size());
    serializer->write(m_candela_multiplier);
    return this + 1;
}

SERIAL::Serializable* Lightprofile_photometric_grid::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_phi);
    deserializer->read(&m_dphi);
    deserializer->read(&m_theta);
    deserializer->read(&m_dtheta);
    deserializer->read(&m_nb_horizontal);
    deserializer->read(&m_nb_vertical);
    // Cleared first, so a count that fails the check leaves an empty grid and not the old values.
    m_values.clear();
    uint32_t count = 0;
    deserializer->read(&count);
    if (deserializer->is_valid() && deserializer->check_count(count, 4, "candela values")) {
        m_values.resize(count);
        deserializer->read_array(m_values.data(), count);
    }
    // Taken from the stream as it is. Calling normalize here instead would find a peak of 1 and
    // lose the candela scale.
    deserializer->read(&m_candela_multiplier);
    // The product is formed in 64 bits: 65536 by 65536 would be 0 in 32 bits and would match an
    // empty value list. On a mismatch the values are dropped, and sample then returns 0.
    if (deserializer->is_valid() &&
        !SCENE::check_read(deserializer, uint64_t(m_nb_horizontal) * m_nb_vertical == m_values.size(),
                           "candela value count differs from the angle counts"))
        m_values.clear();
    return this + 1;
}

void Lightprofile_photometric_grid::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::DB,
                  "   Lightprofile photometric data\n   Phi: %f, dPhi: %f, Theta: %f, dTheta: %f, \n"
                  "   #horizontal angles: %i, #vertical angles: %i, #candela values: %i",
                  m_phi, m_dphi, m_theta, m_dtheta, int(m_nb_horizontal), int(m_nb_vertical),
                  int(m_values.size()));
}

// Reads the file through the IES reader and copies its grid into a new element that the caller
// owns. The result is never null: a file that yields no grid gives a default-constructed one.
Lightprofile_photometric_grid* create_photometric_grid_from_ies(const std::string& file,
                                                                uint32_t flags, uint32_t degree,
                                                                uint32_t resolution_x,
                                                                uint32_t resolution_y)
{
    // The reader is given back with release below, not with delete, so both branches have to run
    // on to that call.
    VSDK::IVesk_light_profile_impl* profile =
        new VSDK::IVesk_light_profile_impl(file.c_str(), flags, degree, resolution_x, resolution_y);
    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    const float* grid = profile->get_photometric_grid();
    Lightprofile_photometric_grid* made = nullptr;
    if (grid && rx > 0 && ry > 0) {
        // A copy is taken because the reader is released before the grid is returned. rx counts
        // the horizontal angles and ry the vertical ones.
        std::vector<float> values(grid, grid + size_t(rx) * size_t(ry));
        // Angles that repeat in a file leave intervals of no width to resample across.
        for (float& value : values)
            if (!std::isfinite(value))
                value = 0.0f;
        made = new Lightprofile_photometric_grid(profile->get_horizontal_start(),
                                                 profile->get_horizontal_step(),
                                                 profile->get_vertical_start(),
                                                 profile->get_vertical_step(), rx, ry, values);
        // The reader hands its grid out normalised already; the peak is the file's.
        if (made->get_candela_multiplier() > 0.0)
            made->set_candela_multiplier(profile->get_max_candela());
    } else {
        made = new Lightprofile_photometric_grid;
    }
    profile->release();
    return made;
}

// ---------------------------------------------------------------------------------------
// The profile

Lightprofile::Lightprofile(const std::string& format, const std::string& filename,
                           uint32_t flags, uint32_t degree, uint32_t resolution_x,
                           uint32_t resolution_y, DB::Tag path_context)
    : m_path_context(path_context), m_format(format), m_filename(filename), m_degree(degree),
      m_resolution_x(resolution_x), m_resolution_y(resolution_y)
{
    // Goes through set_flags so that a new profile already has a sampling direction. The grid,
    // texture and notifier tags come later, from prepare_store.
    set_flags(flags);
}

// Leaves exactly one direction bit in m_flags, whatever comes in, so the importer is never handed
// an undecided order.
void Lightprofile::set_flags(uint32_t flags)
{
    // A value with bits beyond the four known flags is dropped whole; not even its low bits are
    // kept.
    if (flags > 15) {
        m_flags = COUNTER_CLOCKWISE;
        return;
    }
    const uint32_t direction = flags & (CLOCKWISE | COUNTER_CLOCKWISE);
    if (direction == 0) {
        // No direction given: counter-clockwise is added and the rotation bits stay, so 4 becomes
        // 6.
        m_flags = flags | COUNTER_CLOCKWISE;
    } else if (direction == (CLOCKWISE | COUNTER_CLOCKWISE)) {
        m_flags = flags & ~uint32_t(CLOCKWISE);
        if (LOG::ILogger* log = SCENE::logger())
            log->warning(
                SYSTEM::M_LIGHTPROFILE, LOG::ILogger::IO, 5,
                "The lighprofile parameter 'flags' for setting the sampling order has been set "
                "to %i.\nEither clockwise (flags 1) or counter-clockwise (flags 2) (or a "
                "meaningful bitset composed with clockwise|counter-clockwise and rotate type B "
                "(flags 4) and rotate Type C [90,270] (flags 8)) has to be used to ensure a valid "
                "order.\nClockwise sampling order will be assumed.",
                int(flags));
    } else {
        m_flags = flags;
    }
}

const SERIAL::Serializable* Lightprofile::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    // The path context is not written; the importer job carries and streams its own copy of it.
    serializer->write(m_profile_tag);
    serializer->write(m_sampler_tag);
    serializer->write(m_format);
    serializer->write(m_filename);
    serializer->write(m_degree);
    serializer->write(m_resolution_x);
    serializer->write(m_resolution_y);
    serializer->write(m_flags);
    serializer->write(m_notifier_tag);
    return this + 1;
}

SERIAL::Serializable* Lightprofile::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Not part of the stream, so it is reset here and a reused object does not keep an old
    // context.
    m_path_context = DB::Tag();
    deserializer->read(&m_profile_tag);
    deserializer->read(&m_sampler_tag);
    deserializer->read(&m_format);
    deserializer->read(&m_filename);
    deserializer->read(&m_degree);
    deserializer->read(&m_resolution_x);
    deserializer->read(&m_resolution_y);
    deserializer->read(&m_flags);
    deserializer->read(&m_notifier_tag);
    return this + 1;
}

void Lightprofile::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::DB,
                  "    Lightprofile: profile tag %i, sampler tag %i, format %s, filename %s "
                  "flags %i, degree %i, resolution (%i, %i)",
                  int(m_profile_tag.get_uint()), int(m_sampler_tag.get_uint()), m_format.c_str(),
                  m_filename.c_str(), int(m_flags), int(m_degree), int(m_resolution_x),
                  int(m_resolution_y));
}

void Lightprofile::get_scene_element_references(std::set<DB::Tag>* result) const
{
    // Tags still unset, as before prepare_store, are skipped. The grid and texture count as
    // references although jobs produce them.
    for (DB::Tag tag : {m_path_context, m_profile_tag, m_sampler_tag, m_notifier_tag})
        if (tag.is_valid())
            result->insert(tag);
}

// Sets up the elements that depend on this profile: the notifier, the importer job and the sampler
// job. It changes this object's tags, so it has to run before the profile itself is stored under
// own_tag. Without a transaction nothing is created and the tags stay as they were.
void Lightprofile::prepare_store(DB::Transaction* transaction, DB::Tag own_tag)
{
    if (!transaction)
        return;
    m_notifier_tag = transaction->reserve_tag();
    // The notifier starts with a version made of the profile's tag, this transaction's id and 0.
    // check_version later compares that with what the database reports.
    transaction->store(m_notifier_tag,
                       new Lightprofile_change_notifier(
                           own_tag, DB::Tag_version(own_tag, transaction->get_id().get_uint(), 0)),
                       nullptr, DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    // The job is stored under the grid's tag, so whoever opens that tag as a grid gets the job's
    // result.
    m_profile_tag = transaction->reserve_tag();
    create_importer_job(m_profile_tag, own_tag, m_path_context, m_format, transaction);
    m_sampler_tag = transaction->reserve_tag();
    // The sampler receives the profile's tag, not the grid's. It asks the profile for the grid
    // when it runs and so passes through the version check as well.
    create_sampler_job(m_sampler_tag, own_tag, transaction);
}

// Drops the grid and the texture when the profile has changed since they were made. It is const
// because only database elements change, not this object. Without a transaction or a notifier
// there is nothing to compare and it returns.
void Lightprofile::check_version(DB::Transaction* transaction) const
{
    if (!transaction || !m_notifier_tag.is_valid())
        return;
    DB::Access<Lightprofile_change_notifier> notifier(m_notifier_tag, transaction);
    if (!notifier.get_ptr())
        return;
    const DB::Tag profile = notifier->get_profile();
    if (transaction->get_tag_version(profile) == notifier->get_profile_version())
        return;
    // Both results go together, since the texture is computed from the grid.
    transaction->invalidate_job_results(m_profile_tag);
    transaction->invalidate_job_results(m_sampler_tag);
    DB::Edit<Lightprofile_change_notifier> edit(m_notifier_tag, transaction, DB::JOURNAL_ALL);
    // Records the version just seen. Without this, each later call would find the same difference
    // and throw the results away again.
    if (edit.get_ptr())
        edit->set_profile_version(transaction->get_tag_version(profile));
}

// Callers should take the tag from here, not keep an older one, because the check on the way is
// what discards a grid made from earlier settings.
DB::Tag Lightprofile::get_photometric_grid(DB::Transaction* transaction) const
{
    check_version(transaction);
    return m_profile_tag;
}

DB::Tag Lightprofile::get_texture(DB::Transaction* transaction) const
{
    check_version(transaction);
    return m_sampler_tag;
}

namespace {

// Calls read with the profile's grid, or with the default grid when there is none.
template <class F>
void with_grid(const Lightprofile& profile, DB::Transaction* transaction, F read)
{
    // read runs exactly once on each path, so callers can rely on their outputs being written.
    const DB::Tag tag = profile.get_photometric_grid(transaction);
    if (tag.is_valid() && transaction) {
        // The access has to stay open while read runs, as the grid is passed by reference.
        DB::Access<Lightprofile_photometric_grid> grid(tag, transaction);
        if (grid.get_ptr()) {
            read(*grid);
            return;
        }
    }
    // Reached without a transaction, without a tag or when the tag yields no grid. The temporary
    // lives until read returns, so read must not keep a pointer to it.
    read(Lightprofile_photometric_grid());
}

} // namespace

// The four pointers must not be null; they are written even when there is no grid to read.
void Lightprofile::get_angle_range(float* phi_min, float* phi_max, float* theta_min,
                                   float* theta_max, DB::Transaction* transaction) const
{
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        grid.get_angle_range(*phi_min, *phi_max, *theta_min, *theta_max);
    });
}

void Lightprofile::get_deltas(float* dphi, float* dtheta, DB::Transaction* transaction) const
{
    with_grid(*this, transaction,
              [&](const Lightprofile_photometric_grid& grid) { grid.get_deltas(*dphi, *dtheta); });
}

void Lightprofile::get_starting_angles(float* phi, float* theta,
                                       DB::Transaction* transaction) const
{
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        grid.get_starting_angles(*phi, *theta);
    });
}

// The counts belong together with get_sample: col runs below horizontal and row below vertical.
void Lightprofile::get_nb_angles(uint32_t* horizontal, uint32_t* vertical,
                                 DB::Transaction* transaction) const
{
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        grid.get_nb_angles(*horizontal, *vertical);
    });
}

double Lightprofile::get_candela_multiplier(DB::Transaction* transaction) const
{
    double result = 0.0;
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        result = grid.get_candela_multiplier();
    });
    return result;
}

// Each call repeats the version check and opens the grid anew. Code that takes many samples can
// fetch the tag once and sample the grid element directly.
float Lightprofile::sample(float phi, float theta, bool scaled, DB::Transaction* transaction) const
{
    float result = 0.0f;
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        result = grid.sample(phi, theta, scaled);
    });
    return result;
}

// Returns one stored value without interpolation and relative to the peak; multiply by
// get_candela_multiplier for candela. A position outside the grid gives 0.
float Lightprofile::get_sample(uint32_t col, uint32_t row, DB::Transaction* transaction) const
{
    float result = 0.0f;
    with_grid(*this, transaction, [&](const Lightprofile_photometric_grid& grid) {
        uint32_t nh = 0, nv = 0;
        grid.get_nb_angles(nh, nv);
        const std::vector<float>& values = grid.get_candela_values();
        // Same column layout as in the grid's sample: with 10 vertical angles, column 2, row 3 is
        // value 23. The 64-bit product cannot wrap, and the size test below also covers a grid
        // whose counts exceed its values.
        const uint64_t index = uint64_t(col) * nv + row;
        if (col < nh && row < nv && index < values.size())
            result = values[size_t(index)];
    });
    return result;
}

// ---------------------------------------------------------------------------------------
// The change notifier

const SERIAL::Serializable* Lightprofile_change_notifier::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_profile);
    // The version keeps its tag as a plain number, so it is wrapped as a tag for the stream and
    // unwrapped again in deserialize.
    serializer->write(DB::Tag(m_profile_version.m_tag));
    serializer->write(m_profile_version.m_version);
    serializer->write(m_profile_version.m_transaction_id);
    return this + 1;
}

SERIAL::Serializable* Lightprofile_change_notifier::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_profile);
    // Read into a temporary, because m_tag itself is not a DB::Tag and cannot take the value
    // directly.
    DB::Tag tag;
    deserializer->read(&tag);
    m_profile_version.m_tag = tag.get_uint();
    deserializer->read(&m_profile_version.m_version);
    deserializer->read(&m_profile_version.m_transaction_id);
    return this + 1;
}

// ---------------------------------------------------------------------------------------
// The jobs

const SERIAL::Serializable* Lightprofile_ies_importer_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    // The profile is streamed by tag only; its settings are looked up when the job executes.
    serializer->write(m_profile);
    serializer->write(m_path_context);
    return this + 1;
}

SERIAL::Serializable* Lightprofile_ies_importer_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_profile);
    deserializer->read(&m_path_context);
    return this + 1;
}

void Lightprofile_ies_importer_job::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::IO,
                  "   Lightprofile ies importer job: tag %i", int(m_profile.get_uint()));
}

// Looks for the file on the image path, then the texture path, then in the directories of the
// search path context; the first hit wins. An empty result means not found, and an empty name is
// not searched for at all.
std::string find_profile_file(const std::string& name, DB::Tag path_context,
                              DB::Transaction* transaction)
{
    if (name.empty())
        return std::string();
    std::string found;
    if (PATH::Path_module* paths = PATH::Path_module::s_module_ptr) {
        found = paths->path_search(STRING::IMAGE_PATH_NAME, name.c_str());
        if (found.empty())
            found = paths->path_search(STRING::TEXTURE_PATH_NAME, name.c_str());
    }
    if (found.empty() && path_context.is_valid() && transaction) {
        // Only a running search-path module is asked; none is started for this.
        SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("SPATH");
        // The status test comes before get_module, and the cast turns a module of another kind
        // into null, so both cases simply skip this search.
        auto* module = entry && entry->get_status() == SYSTEM::INITIALIZED
                           ? dynamic_cast<SEARCH_PATH::Search_path_module*>(entry->get_module())
                           : nullptr;
        if (module) {
            std::vector<std::string> dirs;
            module->get_current_dirs(transaction, path_context, dirs);
            // Copied into a list because the search function takes its directories in that form.
            found = DISK::find_file_on_paths(name, std::list<std::string>(dirs.begin(), dirs.end()));
        }
    }
    return found;
}

// Produces the element that readers of the profile's grid tag see. A missing profile or file gives
// a default grid instead of null, so later reads still find a grid, just one without light.
DB::Element_base* Lightprofile_ies_importer_job::execute(DB::Transaction* transaction) const
{
    DB::Access<Lightprofile> profile(m_profile, transaction);
    if (!profile.get_ptr())
        return new Lightprofile_photometric_grid;
    const std::string name = HAL::Ospath::normpath(profile->get_filename());
    const std::string found = find_profile_file(name, m_path_context, transaction);
    if (found.empty()) {
        if (LOG::ILogger* log = SCENE::logger())
            log->error(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::IO, 1,
                       "The IES lightprofile file \"%s\" cannot be found. A dummy IES "
                       "lightprofile will be added to the scene database.",
                       name.empty() ? "unknown" : name.c_str());
        return new Lightprofile_photometric_grid;
    }
    // The settings are read from the profile at this moment, which is why a changed profile needs
    // the job to run again.
    return create_photometric_grid_from_ies(found, profile->get_flags(), profile->get_degree(),
                                            profile->get_resolution_x(),
                                            profile->get_resolution_y());
}

const SERIAL::Serializable* Lightprofile_texture_generator_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(m_profile);
    return this + 1;
}

SERIAL::Serializable* Lightprofile_texture_generator_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_profile);
    return this + 1;
}

void Lightprofile_texture_generator_job::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_LIGHTPROFILE, LOG::ILogger::IO,
                  "   Lightprofile texture generator job: tag %i", int(m_profile.get_uint()));
}

// Builds a texture from the normalised grid: one pixel for each value, horizontal angles along the
// first axis, vertical ones along the second. The candela scale is not in the pixels and has to
// come from the profile's multiplier.
DB::Element_base* Lightprofile_texture_generator_job::execute(DB::Transaction* transaction) const
{
    std::vector<float> values;
    uint32_t nh = 0, nv = 0;
    {
        // The values are copied out inside this block, so both accesses are closed before the
        // image is built and stored.
        DB::Access<Lightprofile> profile(m_profile, transaction);
        if (profile.get_ptr()) {
            const DB::Tag grid_tag = profile->get_photometric_grid(transaction);
            DB::Access<Lightprofile_photometric_grid> grid(grid_tag, transaction);
            if (grid.get_ptr()) {
                grid->get_nb_angles(nh, nv);
                values = grid->get_candela_values();
            }
        }
    }
    // A grid whose counts its values do not fill is as empty as the default one.
    const bool empty = nh == 0 || nv == 0 || uint64_t(nh) * nv != values.size();
    // A single black pixel stands in for an empty grid, so the texture still has a valid image.
    if (empty)
        nh = nv = 1;

    DBIMAGE::Image* image = new DBIMAGE::Image(ATTR::TYPE_RGB_FP);
    DBIMAGE::Image_impl* body = image->get_img();
    body->set_mipmapping(false);
    // Level and tile have the same size, nh by nv, so the one tile created next covers the whole
    // image.
    body->create_level(ATTR::TYPE_RGB_FP, nh, nv, 1, 0, nh, nv, false);
    auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(0, 0, 0, 0, false));
    if (tile) {
        for (uint32_t h = 0; h < nh; ++h)
            for (uint32_t v = 0; v < nv; ++v) {
                // Both use the grid's own column layout. For an empty grid values is not touched,
                // since it may hold fewer entries than the index needs.
                const float red = empty ? 0.0f : values[size_t(h) * nv + v];
                const float rgba[4] = {red, 0.0f, 0.0f, 1.0f};
                tile->set_pixel(int(h), int(v), rgba);
            }
        // Set only after the last pixel is written, so the tile is not marked as loaded while half
        // filled.
        tile->set_loaded(true);
    }
    // The pixels are computed here and come from no image file, so they have to travel with the
    // image when it is streamed.
    image->set_serialize_pixels(true);
    // The image becomes an element of its own under a new tag, and the returned texture refers to
    // it only by that tag.
    const DB::Tag image_tag = transaction->reserve_tag();
    transaction->store(image_tag, image, nullptr, DB::Tag(), 0, DB::JOURNAL_ALL, 255);

    TEXTURE::Texture* texture = new TEXTURE::Texture;
    texture->set_image(image_tag);
    texture->set_repeat(SCENE::make_vector3(1.0f, 1.0f, 0.0f));
    // The flag is added to those the texture already has, not put in their place.
    texture->set_flags(texture->get_flags() | TEXTURE::REPEAT);
    return texture;
}

// Stores the importer under a tag the caller has already reserved; prepare_store keeps that tag as
// the one for the grid.
void create_importer_job(DB::Tag job, DB::Tag profile, DB::Tag path_context,
                         const std::string& /*format: every profile is read as IES*/,
                         DB::Transaction* transaction)
{
    auto* importer = new Lightprofile_ies_importer_job(profile, path_context);
    importer->set_isshared(true);
    importer->set_islocal(true);
    transaction->store(job, importer, nullptr, DB::Tag(), 0, DB::JOURNAL_NONE, 255);
}

void create_sampler_job(DB::Tag job, DB::Tag profile, DB::Transaction* transaction)
{
    auto* sampler = new Lightprofile_texture_generator_job(profile);
    sampler->set_isshared(true);
    sampler->set_islocal(true);
    // Set for the sampler alone: its execute opens the grid, which is itself the result of another
    // job, while the importer reads just the profile.
    sampler->set_isparent(true);
    transaction->store(job, sampler, nullptr, DB::Tag(), 0, DB::JOURNAL_NONE, 255);
}

// Ties each class id of this module to its factory, so that a stream can create the right object
// from the id. A class added here later needs its own entry. A null manager is ignored.
void register_for_serialization(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Lightprofile::CLASS_ID, &Lightprofile::factory);
    manager->register_class(Lightprofile_change_notifier::CLASS_ID,
                            &Lightprofile_change_notifier::factory);
    manager->register_class(Lightprofile_photometric_grid::CLASS_ID,
                            &Lightprofile_photometric_grid::factory);
    manager->register_class(Lightprofile_ies_importer_job::CLASS_ID,
                            &Lightprofile_ies_importer_job::factory);
    manager->register_class(Lightprofile_texture_generator_job::CLASS_ID,
                            &Lightprofile_texture_generator_job::factory);
}

} // namespace LIGHTPROFILE
} // namespace QV
