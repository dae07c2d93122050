// Race reports that a ThreadSanitizer build of the tests leaves out: those inside the software
// Vulkan driver and the code generator it calls. The driver guards its own state with locks
// made of bare futex calls, which the sanitizer cannot see, so each of its allocations that
// two of our threads cause (two stream threads creating textures, as the device allows) reads
// as a race. Races in our own code, between our threads, are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libvulkan_lvp.so\n"
           "race:libLLVM\n";
}
