// Measured reflectance data: a file reference naming the data file, and the grid of diffuse
// and specular samples read from it.
#ifndef SCENE_ELEMENT_BRDFDATA_H
#define SCENE_ELEMENT_BRDFDATA_H

#include "base/serial/serial.h"
#include "db/core/transaction.h"
#include "sched/jobs/job.h"
#include "scene/element/scene.h"

#include "qv/math.h"

#include <string>
#include <vector>

namespace QV {
namespace BRDFDATA {

typedef SERIAL::Color Color;
typedef qv::math::Vector<uint32_t, 4> Index4;

class Brdf_fileref : public SCENE::Scene_element<Brdf_fileref, SCENE::make_class_id('_', 'B', 'f', 'r')> {
public:
    Brdf_fileref() {}

    // Only the own fields: the attribute set is not part of this element's stream.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    const std::string& get_filename() const { return m_filename; }
    const std::string& get_filetype() const { return m_filetype; }
    DB::Tag get_brdfdata() const { return brdfdata; }
    void set_filename(const std::string& name) { m_filename = name; }
    void set_filetype(const std::string& type) { m_filetype = type; }

    // The reader job, set by the importer.
    DB::Tag brdfdata;

private:
    std::string m_filename;
    std::string m_filetype;
};

class Brdf_data_grid
    : public SCENE::Scene_element<Brdf_data_grid, SCENE::make_class_id('O', 'B', 'd', 'g')> {
public:
    Brdf_data_grid() {}
    // Reads the file; a file that gives no data gives one red diffuse and one white
    // specular sample.
    explicit Brdf_data_grid(const char* path);

    // Only the own fields. Refuses lists whose sizes differ from their counts.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // Index values below the bounds only.
    const Color& get_diffuse_sample(const Index4& index) const;
    const Color& get_specular_sample(const Index4& index) const;
    Index4 get_diffuse_bounds() const;
    Index4 get_specular_bounds() const;
    const std::vector<Color>& get_diffuse() const { return m_diffuse; }
    const std::vector<Color>& get_specular() const { return m_specular; }

    // Reads file bytes (the same as the constructor, from memory).
    void read_bytes(const uint8_t* data, size_t size);

private:
    void set_default();

    std::vector<Color> m_diffuse;
    std::vector<Color> m_specular;
    uint32_t m_azimuth_count = 0;
    uint32_t m_outgoing_count = 0;
    uint32_t m_incoming_count = 0;
    uint32_t m_specular_count = 0;
};

// Reads the file its reference names (exactly as stored, no further search) into a grid.
class Brdf_job : public SCHED::Job_template<Brdf_job, SCENE::make_class_id('*', 'B', 'R', 'D')> {
public:
    Brdf_job() {}
    explicit Brdf_job(DB::Tag fileref) : m_fileref(fileref) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_fileref() const { return m_fileref; }

private:
    DB::Tag m_fileref;
};

// Stores a shared, local reader job for fileref under a new tag and returns the tag.
DB::Tag create_brdf_data_reader_job(DB::Transaction* transaction, DB::Tag fileref);

} // namespace BRDFDATA
} // namespace QV

#endif
