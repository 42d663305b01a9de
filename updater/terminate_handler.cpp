// What std::terminate does in this program: end it at once with std::abort.
//
// libstdc++'s default handler prints the pending exception's demangled type to standard error
// and then aborts. The updater has no console, so nobody would read it, and in a static link it
// brings the demangler and formatted printing along. Both std::terminate's default handler and
// std::set_terminate(nullptr) name the function below; defining it here means the library's
// own is never taken from the archive. Only the executable carries this file, never a library
// of its layers, so the definition is always linked ahead of the standard library's.

#include <cstdlib>
#include <exception>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx
#endif
