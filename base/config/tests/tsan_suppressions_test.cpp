// ThreadSanitizer takes its default suppressions from this hook when a program defines it.
//
// std::mutex tells ThreadSanitizer nothing when it is destroyed, so two mutexes that live at
// the same stack address in two tests are taken for one: a log capture's mutex, locked while
// the logger holds its own, and a later test's configuration module's start-up mutex, held
// while the module logs, look like one mutex locked in both orders with the logger's. The
// two never exist at once; a real inversion would need the logger to call into the
// configuration module, which it never does.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:QV::CONFIG::Config_module_impl::configure\n"
           "deadlock:QV::CONFIG::Config_module_impl::read_commandline\n";
}
