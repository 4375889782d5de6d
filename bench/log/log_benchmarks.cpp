// Costs of logging and of module handles: a disabled severity must cost a bit test, an
// enabled message no allocation, a bound handle a pointer dereference.

#include "base/log/log.h"
#include "base/system/module.h"

#include <benchmark/benchmark.h>

namespace {

using QV::LOG::ILogger;
using QV::LOG::mod_log;
using QV::LOG::vsdk_log;

// Takes every line so that nothing reaches standard error.
class Sink : public QV::LOG::ILog_target {
public:
    bool message(QV::SYSTEM::Module_id, ILogger::Category, int, int, const char* header,
                 const char* text, bool) override
    {
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(text);
        return true;
    }
};

class Logger_fixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override
    {
        QV::LOG::Vsdk_log::init();
        vsdk_log->add_log_target(&m_sink);
    }
    void TearDown(const benchmark::State&) override
    {
        vsdk_log->remove_log_target(&m_sink);
        QV::LOG::Vsdk_log::exit();
    }

private:
    Sink m_sink;
};

BENCHMARK_F(Logger_fixture, DisabledDebug)(benchmark::State& state)
{
    for (auto _ : state)
        mod_log->debug(QV::SYSTEM::M_MAIN, ILogger::MAIN, "value %d", 42);
}

BENCHMARK_F(Logger_fixture, InfoToTarget)(benchmark::State& state)
{
    for (auto _ : state)
        mod_log->info(QV::SYSTEM::M_MAIN, ILogger::MAIN, "value %d of %s", 42, "something");
}

BENCHMARK_F(Logger_fixture, LongTextSplitIntoPieces)(benchmark::State& state)
{
    const std::string text(20000, 'x');
    for (auto _ : state)
        mod_log->info(QV::SYSTEM::M_MAIN, ILogger::MAIN, "%s", text.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

class Bench_module_interface : public QV::SYSTEM::IModule {
public:
    static QV::SYSTEM::Module_registration_entry* get_instance();
    virtual int value() const = 0;
};

class Bench_module : public Bench_module_interface {
public:
    bool init() { return true; }
    void exit() {}
    int value() const override { return 7; }
};

QV::SYSTEM::Module_registration<Bench_module> s_registration(191, "BENCH_MODULE", "BNCH");

QV::SYSTEM::Module_registration_entry* Bench_module_interface::get_instance()
{
    return QV::SYSTEM::Module_registration_entry::init_module("BENCH_MODULE");
}

void BoundHandleCall(benchmark::State& state)
{
    QV::SYSTEM::Access_module<Bench_module_interface> handle;
    for (auto _ : state)
        benchmark::DoNotOptimize(handle->value());
}
BENCHMARK(BoundHandleCall);

void HandleBindAndRelease(benchmark::State& state)
{
    QV::SYSTEM::Access_module<Bench_module_interface> keeper;  // keeps the module running
    for (auto _ : state) {
        QV::SYSTEM::Access_module<Bench_module_interface> handle;
        benchmark::DoNotOptimize(handle.get_status());
    }
}
BENCHMARK(HandleBindAndRelease);

} // namespace

BENCHMARK_MAIN();
