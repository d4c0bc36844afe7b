// GLib and GIO are not built with ThreadSanitizer: they synchronise their threads (the GDBus
// worker, the main contexts) with futexes and atomics the tool cannot see, so the memory calls
// they make would be reported as races between their own threads. Those calls are ignored; every
// access of the project's own code is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n";
}
#endif
