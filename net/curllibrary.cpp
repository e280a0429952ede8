#include "curllibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The OpenSSL build of libcurl, whose headers the program is built with (the GnuTLS build is
// libcurl-gnutls.so.4): the trust store hands it OpenSSL's certificate store.
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename F> bool resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const CurlLibrary::Functions* CurlLibrary::functions()
{
    static std::once_flag once;
    static Functions loaded;
    static const Functions* available = nullptr;
    std::call_once(once, [] {
        // Never closed: handles and the connections they keep live until the program ends.
        void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        Functions f {};
        if (!resolve(library, "curl_global_init", f.globalInit) || !resolve(library, "curl_easy_init", f.easyInit)
            || !resolve(library, "curl_easy_cleanup", f.easyCleanup)
            || !resolve(library, "curl_easy_reset", f.easyReset)
            || !resolve(library, "curl_easy_perform", f.easyPerform)
            || !resolve(library, "curl_easy_strerror", f.easyStrerror)
            || !resolve(library, "curl_easy_setopt", f.easySetopt)
            || !resolve(library, "curl_easy_getinfo", f.easyGetinfo)
            || !resolve(library, "curl_slist_append", f.slistAppend)
            || !resolve(library, "curl_slist_free_all", f.slistFreeAll))
            return;
        // Once for the program, before any handle, as libcurl asks.
        if (f.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return;
        loaded = f;
        available = &loaded;
    });
    return available;
}

bool CurlLibrary::load()
{
    return functions() != nullptr;
}

CURL* CurlLibrary::easyInit()
{
    const Functions* f = functions();
    return f ? f->easyInit() : nullptr;
}

void CurlLibrary::easyCleanup(CURL* handle)
{
    if (const Functions* f = functions(); f && handle)
        f->easyCleanup(handle);
}

void CurlLibrary::easyReset(CURL* handle)
{
    if (const Functions* f = functions(); f && handle)
        f->easyReset(handle);
}

CURLcode CurlLibrary::easyPerform(CURL* handle)
{
    const Functions* f = functions();
    return f ? f->easyPerform(handle) : CURLE_FAILED_INIT;
}

const char* CurlLibrary::easyStrerror(CURLcode code)
{
    const Functions* f = functions();
    return f ? f->easyStrerror(code) : "libcurl could not be loaded";
}

curl_slist* CurlLibrary::slistAppend(curl_slist* list, const char* text)
{
    const Functions* f = functions();
    return f ? f->slistAppend(list, text) : nullptr;
}

void CurlLibrary::slistFreeAll(curl_slist* list)
{
    if (const Functions* f = functions(); f && list)
        f->slistFreeAll(list);
}
