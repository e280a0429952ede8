/*
 * Opens libcurl at run time and forwards calls to it through one table of function pointers. The
 * first call that needs the table, on whichever thread, runs open() under call_once, which either
 * fills it or records a failure text. That outcome stays for the life of the process, so a failed
 * opening is not tried again and libraryFile counts only until then. The wrappers fetch the table
 * on every call; when it is null they return null or an error value, or do nothing.
 */
#include "curllibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// F comes from the field being filled, and the cast is unchecked: a field whose signature differs
// from libcurl's still compiles and then fails at the call.
template <typename F> bool resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

bool CurlLibrary::open(const char* name, Functions& functions, std::string& failure)
{
    // Never closed: handles and the connections they keep live until the program ends.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        // dlerror may return null, from which a std::string must not be built.
        failure = reason ? reason : std::string(name) + ": cannot be opened";
        return false;
    }
    Functions f {};
    const auto found = [library, &failure](const char* symbol, auto& function) {
        if (resolve(library, symbol, function))
            return true;
        failure = std::string(symbol) + " is missing from the library";
        return false;
    };
    // The chain stops at the first missing symbol, so the failure text names that one.
    if (!found("curl_global_init", f.globalInit) || !found("curl_easy_init", f.easyInit)
        || !found("curl_easy_cleanup", f.easyCleanup) || !found("curl_easy_reset", f.easyReset)
        || !found("curl_easy_strerror", f.easyStrerror) || !found("curl_easy_setopt", f.easySetopt)
        || !found("curl_easy_getinfo", f.easyGetinfo) || !found("curl_slist_append", f.slistAppend)
        || !found("curl_slist_free_all", f.slistFreeAll) || !found("curl_multi_init", f.multiInit)
        || !found("curl_multi_cleanup", f.multiCleanup) || !found("curl_multi_add_handle", f.multiAddHandle)
        || !found("curl_multi_remove_handle", f.multiRemoveHandle)
        || !found("curl_multi_perform", f.multiPerform) || !found("curl_multi_poll", f.multiPoll)
        || !found("curl_multi_wakeup", f.multiWakeup) || !found("curl_multi_info_read", f.multiInfoRead)
        || !found("curl_multi_setopt", f.multiSetopt))
        return false;
    // Once for the program, before any handle, as libcurl asks.
    if (const CURLcode code = f.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        // Uses the pointer just resolved: the easyStrerror wrapper would enter functions() again
        // from inside its own call_once, which can deadlock.
        failure = std::string("its initialisation failed: ") + f.easyStrerror(code);
        return false;
    }
    // Copied out only after every symbol and the initialisation succeeded, so a failure leaves the
    // caller's table as it was.
    functions = f;
    return true;
}

namespace {

// Why the one opening failed; written once, before the opening is known to have ended.
std::string& openingFailure()
{
    static std::string failure;
    return failure;
}

} // namespace

const CurlLibrary::Functions* CurlLibrary::functions()
{
    static std::once_flag once;
    // Static because available points into it for as long as the program makes calls.
    static Functions loaded;
    static const Functions* available = nullptr;
    std::call_once(once, [] {
        if (open(libraryFile.get(), loaded, openingFailure()))
            available = &loaded;
    });
    return available;
}

bool CurlLibrary::load()
{
    return functions() != nullptr;
}

std::string CurlLibrary::loadFailure()
{
    // Read only once the opening has ended: call_once orders the write before this read.
    functions();
    return openingFailure();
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

const char* CurlLibrary::easyStrerror(CURLcode code)
{
    const Functions* f = functions();
    return f ? f->easyStrerror(code) : "libcurl could not be loaded";
}

curl_slist* CurlLibrary::slistAppend(curl_slist* list, const char* text)
{
    const Functions* f = functions();
    // On null the old list is unchanged and still the caller's to free, which is why
    // makeHeaderList releases its pointer only after a non-null result.
    return f ? f->slistAppend(list, text) : nullptr;
}

void CurlLibrary::slistFreeAll(curl_slist* list)
{
    if (const Functions* f = functions(); f && list)
        f->slistFreeAll(list);
}

CURLM* CurlLibrary::multiInit()
{
    const Functions* f = functions();
    return f ? f->multiInit() : nullptr;
}

void CurlLibrary::multiCleanup(CURLM* multi)
{
    if (const Functions* f = functions(); f && multi)
        f->multiCleanup(multi);
}

CURLMcode CurlLibrary::multiAddHandle(CURLM* multi, CURL* handle)
{
    const Functions* f = functions();
    // Without the library, runTransfer turns this value into CURLE_FAILED_INIT.
    return f ? f->multiAddHandle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode CurlLibrary::multiRemoveHandle(CURLM* multi, CURL* handle)
{
    const Functions* f = functions();
    return f ? f->multiRemoveHandle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode CurlLibrary::multiPerform(CURLM* multi, int* running)
{
    const Functions* f = functions();
    return f ? f->multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode CurlLibrary::multiPoll(CURLM* multi, int timeoutMs)
{
    const Functions* f = functions();
    // No extra descriptors are passed, so the wait ends with activity on the multi's own
    // connections, a multiWakeup or the time-out (25 ms from runTransfer).
    return f ? f->multiPoll(multi, nullptr, 0, timeoutMs, nullptr) : CURLM_BAD_HANDLE;
}

CURLMcode CurlLibrary::multiWakeup(CURLM* multi)
{
    const Functions* f = functions();
    return f ? f->multiWakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* CurlLibrary::multiInfoRead(CURLM* multi, int* left)
{
    const Functions* f = functions();
    // The message belongs to the multi handle and does not outlive the removal of its easy handle,
    // so copy the result out first.
    return f ? f->multiInfoRead(multi, left) : nullptr;
}

CURLMcode CurlLibrary::multiSetMaxConnects(CURLM* multi, long count)
{
    const Functions* f = functions();
    // The option goes through C varargs and libcurl reads it as a long, so count must keep that
    // type.
    return f ? f->multiSetopt(multi, CURLMOPT_MAXCONNECTS, count) : CURLM_BAD_HANDLE;
}
