// Preloaded into a test's child program: the names under "slow-lookup.test" take a name server
// eight seconds to answer (then as 127.0.0.1), as an unreachable one does; each lookup says on
// standard error that it has begun. Every other name is looked up as usual.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto lookup = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    static const char kSlow[] = ".slow-lookup.test";
    const size_t length = node ? std::strlen(node) : 0;
    if (length > sizeof kSlow - 1 && std::strcmp(node + length - (sizeof kSlow - 1), kSlow) == 0) {
        static const char kBegun[] = "name lookup under way\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kBegun, sizeof kBegun - 1);
        timespec answer { 8, 0 };
        while (::nanosleep(&answer, &answer) != 0) { }
        node = "127.0.0.1";
    }
    return lookup(node, service, hints, found);
}
