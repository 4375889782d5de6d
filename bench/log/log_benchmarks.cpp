// Costs of logging and of module handles: a disabled severity must cost a bit test, an
// enabled message no allocation, a bound handle a pointer dereference. Lines written to a
// buffered file are measured beside spdlog writing the same lines to the same kind of file,
// on one thread and on four.

#include "base/log/log.h"
#include "base/system/module.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using QV::LOG::ILogger;
using QV::LOG::mod_log;
using QV::LOG::vsdk_log;

// Both loggers write here: the file is buffered by stdio like any log file, and what reaches
// the kernel costs nothing, so the formatting and locking are what is measured.
const char* const NULL_FILE = "/dev/null";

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

// A log file: "<header> <text>" per line through a stdio buffer. The logger calls its targets
// one at a time, so the stream's own locking is not needed.
class File_target : public QV::LOG::ILog_target {
public:
    explicit File_target(const char* path) : m_file(std::fopen(path, "ab")) {}
    ~File_target() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool message(QV::SYSTEM::Module_id, ILogger::Category, int, int, const char* header,
                 const char* text, bool) override
    {
        if (!m_file)
            return false;
        fputs_unlocked(header, m_file);
        putc_unlocked(' ', m_file);
        fputs_unlocked(text, m_file);
        putc_unlocked('\n', m_file);
        return true;
    }
    void flush()
    {
        if (m_file)
            std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};

// spdlog set up to write the logger's own line layout.
std::shared_ptr<spdlog::logger> make_spdlog(const std::string& path)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
    auto logger = std::make_shared<spdlog::logger>("MEM", sink);
    logger->set_pattern("%-4n main %-5l: %v");
    return logger;
}

File_target* g_file_target = nullptr;
std::shared_ptr<spdlog::logger> g_spdlog;

class Sink_fixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override { vsdk_log->add_log_target(&m_sink); }
    void TearDown(const benchmark::State&) override { vsdk_log->remove_log_target(&m_sink); }

private:
    Sink m_sink;
};

BENCHMARK_F(Sink_fixture, DisabledDebug)(benchmark::State& state)
{
    for (auto _ : state)
        mod_log->debug(QV::SYSTEM::M_MAIN, ILogger::MAIN, "value %d", 42);
}

BENCHMARK_F(Sink_fixture, InfoToTarget)(benchmark::State& state)
{
    for (auto _ : state)
        mod_log->info(QV::SYSTEM::M_MAIN, ILogger::MAIN, "value %d of %s", 42, "something");
}

BENCHMARK_F(Sink_fixture, LongTextSplitIntoPieces)(benchmark::State& state)
{
    const std::string text(20000, 'x');
    for (auto _ : state)
        mod_log->info(QV::SYSTEM::M_MAIN, ILogger::MAIN, "%s", text.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// The same line through both loggers: "MEM  main info : value 42 of something".
void log_to_file(benchmark::State& state)
{
    if (state.thread_index() == 0)
        vsdk_log->add_log_target(g_file_target);
    for (auto _ : state)
        mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "value %d of %s", 42, "something");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (state.thread_index() == 0) {
        vsdk_log->remove_log_target(g_file_target);
        g_file_target->flush();
    }
}
BENCHMARK(log_to_file)->Threads(1)->Threads(4)->UseRealTime();

void spdlog_to_file(benchmark::State& state)
{
    for (auto _ : state)
        g_spdlog->info("value {} of {}", 42, "something");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (state.thread_index() == 0)
        g_spdlog->flush();
}
BENCHMARK(spdlog_to_file)->Threads(1)->Threads(4)->UseRealTime();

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

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes one line through each logger to a real file and compares them, so that the two
// measured cases produce the same bytes.
bool same_lines_from_both()
{
    char ours[] = "/tmp/vesk_log_bench_XXXXXX";
    char theirs[] = "/tmp/vesk_spdlog_bench_XXXXXX";
    const int a = mkstemp(ours);
    const int b = mkstemp(theirs);
    if (a < 0 || b < 0)
        return false;
    {
        File_target target(ours);
        vsdk_log->add_log_target(&target);
        mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "value %d of %s", 42, "something");
        vsdk_log->remove_log_target(&target);
    }
    {
        auto logger = make_spdlog(theirs);
        logger->info("value {} of {}", 42, "something");
        logger->flush();
    }
    const std::string mine = read_all(ours), peer = read_all(theirs);
    std::remove(ours);
    std::remove(theirs);
    std::printf("line: \"%.*s\" spdlog: \"%.*s\"\n", static_cast<int>(mine.size() ? mine.size() - 1 : 0),
                mine.c_str(), static_cast<int>(peer.size() ? peer.size() - 1 : 0), peer.c_str());
    return mine == peer && !mine.empty();
}

} // namespace

int main(int argc, char** argv)
{
    QV::LOG::Vsdk_log::init();
    // The memory module is not linked in here; its name is what the header shows.
    QV::SYSTEM::Module::register_module(QV::SYSTEM::M_MEM, "MEM");
    if (!same_lines_from_both()) {
        std::fprintf(stderr, "the two loggers write different lines\n");
        return 1;
    }
    File_target file_target(NULL_FILE);
    g_file_target = &file_target;
    g_spdlog = make_spdlog(NULL_FILE);
    const int status = vesk_bench::run_with_ratios(
        argc, argv,
        {{"log_to_file/real_time/threads:1", "spdlog_to_file/real_time/threads:1"},
         {"log_to_file/real_time/threads:4", "spdlog_to_file/real_time/threads:4"}});
    g_spdlog.reset();
    QV::LOG::Vsdk_log::exit();
    return status;
}
