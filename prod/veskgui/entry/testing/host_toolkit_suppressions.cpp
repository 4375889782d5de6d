// Linked into every program that loads the library as a host: tests and benchmarks.
// The library starts the GUI toolkit in its host and leaves it running for the life of the
// process (GTK cannot be unloaded); the toolkit's own caches then stand at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libwx_baseu\n"
           "leak:libwx_gtk3u\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libatk\n"
           "leak:libEGL\n"
           "leak:libGLX\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libX11.so\n"
           // The image handlers the editor adds belong to the toolkit's list, which a host
           // never cleans up; the list's own nodes go at exit and leave them unreferenced.
           "leak:QV::VTOOL::Image_handler::register_handlers\n";
}
