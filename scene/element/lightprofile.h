// Light profiles: the photometric grid an IES file becomes (candela values resampled onto a
// regular grid of angles and normalised), and the import that makes it from a file.
#ifndef SCENE_ELEMENT_LIGHTPROFILE_H
#define SCENE_ELEMENT_LIGHTPROFILE_H

#include "db/core/transaction.h"
#include "sched/jobs/job.h"
#include "scene/element/scene.h"

#include <string>
#include <vector>

namespace QV {
namespace LIGHTPROFILE {

class Lightprofile_photometric_grid
    : public SCENE::Scene_element<Lightprofile_photometric_grid, SCENE::make_class_id('_', 'L', 'p', 'w')> {
public:
    Lightprofile_photometric_grid() { normalize(); }
    // Angles in radians; values horizontal-major (h x nb_vertical + v), normalised here.
    Lightprofile_photometric_grid(float phi, float dphi, float theta, float dtheta,
                                  uint32_t nb_horizontal, uint32_t nb_vertical,
                                  const std::vector<float>& values);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses grids whose value count is not nb_horizontal x nb_vertical.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override { return sizeof(*this) + m_values.size() * 4; }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // Divides every value by the largest one, which becomes the candela multiplier.
    void normalize();
    // The profile at (phi, theta), times the candela multiplier when scaled; 0 outside the
    // measured range and for a grid that cannot be sampled (no values, a value count that
    // does not match its angles, steps that are zero or not finite).
    float sample(float phi, float theta, bool scaled) const;

    void get_nb_angles(uint32_t& horizontal, uint32_t& vertical) const
    {
        horizontal = m_nb_horizontal;
        vertical = m_nb_vertical;
    }
    void get_starting_angles(float& phi, float& theta) const
    {
        phi = m_phi;
        theta = m_theta;
    }
    void get_deltas(float& dphi, float& dtheta) const
    {
        dphi = m_dphi;
        dtheta = m_dtheta;
    }
    void get_angle_range(float& phi_min, float& phi_max, float& theta_min, float& theta_max) const;
    const std::vector<float>& get_candela_values() const { return m_values; }
    double get_candela_multiplier() const { return m_candela_multiplier; }
    // For values that arrive normalised already.
    void set_candela_multiplier(double multiplier) { m_candela_multiplier = multiplier; }

private:
    float m_phi = 0.0f;
    float m_dphi = 0.0f;
    float m_theta = 0.0f;
    float m_dtheta = 0.0f;
    uint32_t m_nb_horizontal = 0;
    uint32_t m_nb_vertical = 0;
    std::vector<float> m_values;
    double m_candela_multiplier = 0.0;
};

// A luminaire's photometric file and how it is resampled. The data is never held here: each
// store makes a change notifier and two jobs whose results are the photometric grid and its
// texture, and every reader first brings those results to the version of the profile its
// transaction sees.
class Lightprofile
    : public SCENE::Scene_element<Lightprofile, SCENE::make_class_id('_', 'L', 'p', 'f')> {
public:
    enum Degree : uint32_t { LINEAR = 1, CUBIC = 3 };
    enum Flags : uint32_t {
        CLOCKWISE = 1,
        COUNTER_CLOCKWISE = 2,
        ROTATE_TYPE_B = 4,
        ROTATE_TYPE_C_90_270 = 8
    };

    Lightprofile() { set_flags(COUNTER_CLOCKWISE); }
    Lightprofile(const std::string& format, const std::string& filename, uint32_t flags,
                 uint32_t degree, uint32_t resolution_x, uint32_t resolution_y,
                 DB::Tag path_context);

    // The search-path context stays in memory only.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE;
    }
    void get_scene_element_references(std::set<DB::Tag>* result) const override;
    // A new notifier and two new jobs under new tags, at every store and finished edit.
    void prepare_store(DB::Transaction* transaction, DB::Tag own_tag) override;

    // Without a direction the counter-clockwise flag is added; with both, clockwise is
    // dropped with a warning; values above 15 become counter-clockwise.
    void set_flags(uint32_t flags);
    uint32_t get_flags() const { return m_flags; }
    void set_path_context(DB::Tag context) { m_path_context = context; }
    DB::Tag get_path_context() const { return m_path_context; }
    const std::string& get_format() const { return m_format; }
    const std::string& get_filename() const { return m_filename; }
    uint32_t get_degree() const { return m_degree; }
    uint32_t get_resolution_x() const { return m_resolution_x; }
    uint32_t get_resolution_y() const { return m_resolution_y; }
    DB::Tag get_profile_tag() const { return m_profile_tag; }
    DB::Tag get_sampler_tag() const { return m_sampler_tag; }
    DB::Tag get_notifier_tag() const { return m_notifier_tag; }

    // The job tags, after the results were brought to the version the transaction sees.
    DB::Tag get_photometric_grid(DB::Transaction* transaction) const;
    DB::Tag get_texture(DB::Transaction* transaction) const;

    // Read through the grid, which the importer job makes on first read.
    void get_angle_range(float* phi_min, float* phi_max, float* theta_min, float* theta_max,
                         DB::Transaction* transaction) const;
    void get_deltas(float* dphi, float* dtheta, DB::Transaction* transaction) const;
    void get_starting_angles(float* phi, float* theta, DB::Transaction* transaction) const;
    void get_nb_angles(uint32_t* horizontal, uint32_t* vertical,
                       DB::Transaction* transaction) const;
    double get_candela_multiplier(DB::Transaction* transaction) const;
    float sample(float phi, float theta, bool scaled, DB::Transaction* transaction) const;
    // The stored value of column col (horizontal) and row row (vertical); 0 outside.
    float get_sample(uint32_t col, uint32_t row, DB::Transaction* transaction) const;

private:
    void check_version(DB::Transaction* transaction) const;

    DB::Tag m_path_context;
    DB::Tag m_profile_tag;
    DB::Tag m_sampler_tag;
    std::string m_format;
    std::string m_filename;
    uint32_t m_degree = LINEAR;
    uint32_t m_resolution_x = 0;
    uint32_t m_resolution_y = 0;
    uint32_t m_flags = COUNTER_CLOCKWISE;
    DB::Tag m_notifier_tag;
};

// Which version of its profile the two job results were computed for.
class Lightprofile_change_notifier
    : public SCENE::Scene_element<Lightprofile_change_notifier,
                                  SCENE::make_class_id('_', 'L', 'p', 'g')> {
public:
    Lightprofile_change_notifier() {}
    Lightprofile_change_notifier(DB::Tag profile, const DB::Tag_version& version)
        : m_profile(profile), m_profile_version(version)
    {
    }

    // The version number is written before the transaction id.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    DB::Tag get_profile() const { return m_profile; }
    const DB::Tag_version& get_profile_version() const { return m_profile_version; }
    void set_profile_version(const DB::Tag_version& version) { m_profile_version = version; }

private:
    DB::Tag m_profile;
    DB::Tag_version m_profile_version;
};

// Finds the profile's file on the search paths and reads it into a photometric grid; a file
// that is not found or not usable gives the default grid, which samples 0.
class Lightprofile_ies_importer_job
    : public SCHED::Job_template<Lightprofile_ies_importer_job,
                                 SCENE::make_class_id('*', 'L', 'i', 'e')> {
public:
    Lightprofile_ies_importer_job() {}
    Lightprofile_ies_importer_job(DB::Tag profile, DB::Tag path_context)
        : m_profile(profile), m_path_context(path_context)
    {
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_profile() const { return m_profile; }
    DB::Tag get_path_context() const { return m_path_context; }

private:
    DB::Tag m_profile;
    DB::Tag m_path_context;
};

// Makes a texture whose one-tile "rgb_fp" image holds the grid's normalised values, texel
// (h, v) = (value of horizontal sample h and vertical sample v, 0, 0).
class Lightprofile_texture_generator_job
    : public SCHED::Job_template<Lightprofile_texture_generator_job,
                                 SCENE::make_class_id('*', 'L', 't', 'g')> {
public:
    Lightprofile_texture_generator_job() {}
    explicit Lightprofile_texture_generator_job(DB::Tag profile) : m_profile(profile) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_profile() const { return m_profile; }

private:
    DB::Tag m_profile;
};

// Stores the importer job of profile under job (shared, local).
void create_importer_job(DB::Tag job, DB::Tag profile, DB::Tag path_context,
                         const std::string& format, DB::Transaction* transaction);
// Stores the texture generator job of profile under job (shared, local, parent).
void create_sampler_job(DB::Tag job, DB::Tag profile, DB::Transaction* transaction);

// Registers the profile, notifier, grid and both jobs, in that order.
void register_for_serialization(SERIAL::Deserialization_manager* manager);

// The file found on the "image", then the "texture" search path, then the directories of
// path_context; empty when it is nowhere.
std::string find_profile_file(const std::string& name, DB::Tag path_context,
                              DB::Transaction* transaction);

// Reads an IES file into a grid (owned by the caller); the default grid, which samples 0,
// when the file cannot be read. Flags and degree as the light profile gives them; a
// resolution of 0 takes the file's angle count.
Lightprofile_photometric_grid* create_photometric_grid_from_ies(const std::string& file,
                                                                uint32_t flags, uint32_t degree,
                                                                uint32_t resolution_x,
                                                                uint32_t resolution_y);

} // namespace LIGHTPROFILE
} // namespace QV

#endif
