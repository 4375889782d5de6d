// Entry point of the embeddable library. A host application loads veskcore and calls
// initialize_vesk to obtain the root object of the programming interface.

extern "C" __attribute__((visibility("default"))) void* initialize_vesk(void)
{
    // The root object and the editor views are not part of this build yet.
    return nullptr;
}
