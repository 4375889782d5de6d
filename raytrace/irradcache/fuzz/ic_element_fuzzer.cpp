// The stream forms of the cache elements and the cache's jobs: the first byte picks '=FGM',
// '=FGP', '=FGS', '*FGN', '*FGS', '*FGM', '*FGP' or the result of a '*FGP' fragment run on a
// peer, the rest is the stream. A map element that arrives is looked up at a few of its
// points. The jobs' trace-context factory is a stand-in that carries one number.
#include "raytrace/irradcache/fuzz/ic_fuzz_check.h"
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <memory>

namespace {

// Gives the jobs a concrete context factory to read from a stream. Its one number makes the
// factory's own payload four bytes long.
class Fuzz_factory : public QV::ICMAP::IC_context_factory {
public:
    static const QV::SERIAL::u32 ID = 0x66757a66; // 'fuzf'
    static QV::SERIAL::Serializable* factory() { return new Fuzz_factory; }
    QV::SERIAL::u32 get_class_id() const override { return ID; }
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        s->write(m_value);
        // Returns the address just past this object, the same convention the cache's jobs follow
        // in their serialize and deserialize.
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* d) override
    {
        d->read(&m_value);
        return this + 1;
    }
    IC_context_factory* copy() const override { return new Fuzz_factory(*this); }
    QV::ICMAP::IC_trace_context* get_context(QV::DB::Transaction*) const override { return nullptr; }
    void release_context(QV::ICMAP::IC_trace_context*) const override {}
    const char* get_name() const override { return "fuzz"; }

private:
    QV::SERIAL::u32 m_value = 0;
};

// Built on first use and kept for the whole process, so the classes are registered once and not
// for every input. Fuzz_factory has to be registered as well, or a stream naming its class id
// could not be turned into an object.
QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::ICMAP::register_classes(made);
        QV::ICMAP::register_job_classes(made);
        made->register_class(Fuzz_factory::ID, &Fuzz_factory::factory);
        return made;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    // The static initialiser starts the quiet logger on the first input only.
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 1)
        return 0;
    // This deserializer has no class manager and serves the remainders 0 to 4; cases 5 to 7 make
    // their own with manager().
    SERIAL::Buffer_deserializer in(nullptr);
    switch (data[0] % 8) {
    case 0: {
        ICMAP::IC_map_element e;
        in.deserialize(&e, data + 1, size - 1);
        ic_fuzz::check_map(e);
        break;
    }
    case 1: {
        ICMAP::IC_particles_element e;
        in.deserialize(&e, data + 1, size - 1);
        // Rows are flat arrays, so 5 points of value dimension 3 need exactly 15 values. This must
        // hold even when the stream was cut short or refused.
        if (e.get_values().size() != e.get_particles().size() * e.value_dimension() ||
            e.get_data().size() != e.get_particles().size() * e.data_dimension())
            ic_fuzz::fail("a particles element's rows do not fit its points");
        break;
    }
    // Nothing is compared here: the case exercises the reading itself and the destruction of
    // whatever was read.
    case 2: {
        ICMAP::IC_samples_element e;
        in.deserialize(&e, data + 1, size - 1);
        break;
    }
    case 4: {
        ICMAP::IC_samples_sort_job job;
        in.deserialize(&job, data + 1, size - 1);
        // There is room for one tag so that a wrongly named input shows up in the returned count
        // without writing past the array.
        DB::Tag tags[1];
        if (job.pre_exec(tags, 1) != 0)
            ic_fuzz::fail("the sort job named inputs it does not have");
        break;
    }
    case 5: {
        SERIAL::Buffer_deserializer objects(manager());
        ICMAP::IC_map_job job;
        objects.deserialize(&job, data + 1, size - 1);
        if (job.get_map_kind() > ICMAP::MAP_KIND_LAST || job.get_value_dimension() > ICMAP::MAX_VALUE_DIMENSION)
            ic_fuzz::fail("a map job of a kind or value dimension out of range was taken");
        // Copying a job filled from the stream runs its copy constructor, and both objects are
        // destroyed at the end of the case, which would expose a member released twice.
        ICMAP::IC_map_job copy(job);
        break;
    }
    case 6: {
        SERIAL::Buffer_deserializer objects(manager());
        ICMAP::IC_particles_frag_job job;
        objects.deserialize(&job, data + 1, size - 1);
        if (job.get_axis() < -1 || job.get_axis() > 2)
            ic_fuzz::fail("a particles fragment job along no axis was taken");
        break;
    }
    case 7: {
        // A peer's answer to fragment 1 of 2 of a pass of three values a point.
        ICMAP::IC_particles_frag_job job;
        Fuzz_factory factory;
        job.set(&factory, DB::Tag(1), DB::Tag(2), 2, 1.0f, 0.1f, -1, 3, 0, DB::Typed_tag<ICMAP::IC_map_element>(), 512, 256);
        // The pass is prepared for two fragments before the answer arrives, matching the index 1
        // and count 2 given to receive_remote_result.
        job.pre_execute(nullptr, 2);
        SERIAL::Buffer_deserializer objects(manager());
        objects.reset(data + 1, size - 1);
        job.receive_remote_result(&objects, nullptr, 1, 2);
        // The caller owns the merged element. A null result is accepted; otherwise 10 points must
        // come with 30 values and no data bytes.
        std::unique_ptr<ICMAP::IC_particles_element> merged(job.post_execute());
        if (merged && (merged->get_values().size() != 3 * merged->get_particles().size() || !merged->get_data().empty()))
            ic_fuzz::fail("a peer's points joined the pass out of step with their rows");
        break;
    }
    // Remainder 3 is the one value without a case of its own.
    default: {
        ICMAP::IC_map_build_job job;
        in.deserialize(&job, data + 1, size - 1);
        // The base map takes one slot, so a job with ten particles elements names itself and seven
        // of them, 8 in all.
        DB::Tag tags[8];
        if (job.pre_exec(tags, 8) > 8)
            ic_fuzz::fail("the build job named more inputs than it was given room for");
        break;
    }
    }
    return 0;
}
