#pragma once

#include "overridable.h"

#include <curl/curl.h>

#include <atomic>
#include <string>

// libcurl, opened when the program first needs it instead of when the program starts. Loading
// libcurl brings in some twenty libraries of its own (TLS, HTTP/2, IDN, LDAP, SSH, Kerberos) and
// takes longer than anything else the start does before its first request, so the start loads it
// on a thread of its own while the local database opens (HttpClient::prepare). Every call into
// libcurl goes through here.
class CurlLibrary {
public:
    // Opens libcurl and runs its global initialisation, once, from whichever thread asks first (a
    // second caller waits for the first). False when libcurl cannot be opened: no handle is made
    // then, and every request fails.
    static bool load();
    // Why libcurl could not be opened, in the loader's own words (the library not found, a
    // function missing from it, its initialisation refused); empty when it is open. Opens it
    // first when nothing has yet.
    static std::string loadFailure();

    // The library opened as libcurl: the OpenSSL build, whose headers the program is built with
    // (the GnuTLS build is libcurl-gnutls.so.4), since the trust store hands it OpenSSL's
    // certificate store. Tests name another, so that they see what a library that cannot be
    // opened leaves the program with; once libcurl is open, nothing changes it.
    static inline Overridable<const char*> libraryFile { "libcurl.so.4" };

    // libcurl's functions of the same names. Without libcurl, easyInit gives null and the others
    // do nothing or fail; they are only called with a handle that easyInit made.
    static CURL* easyInit();
    static void easyCleanup(CURL* handle);
    static void easyReset(CURL* handle);
    static const char* easyStrerror(CURLcode code);
    static curl_slist* slistAppend(curl_slist* list, const char* text);
    static void slistFreeAll(curl_slist* list);
    // The multi interface, on which a transfer runs so that its wait can be woken: without
    // libcurl, multiInit gives null and the others fail.
    static CURLM* multiInit();
    static void multiCleanup(CURLM* multi);
    static CURLMcode multiAddHandle(CURLM* multi, CURL* handle);
    static CURLMcode multiRemoveHandle(CURLM* multi, CURL* handle);
    static CURLMcode multiPerform(CURLM* multi, int* running);
    static CURLMcode multiPoll(CURLM* multi, int timeoutMs);
    static CURLMcode multiWakeup(CURLM* multi);
    static CURLMsg* multiInfoRead(CURLM* multi, int* left);
    static CURLMcode multiSetMaxConnects(CURLM* multi, long count);
    // The value goes on as given, as in a direct call of curl_easy_setopt or curl_easy_getinfo.
    template <typename T> static CURLcode easySetopt(CURL* handle, CURLoption option, T value)
    {
        const Functions* f = functions();
        return f ? f->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
    }
    template <typename T> static CURLcode easyGetinfo(CURL* handle, CURLINFO info, T* value)
    {
        const Functions* f = functions();
        return f ? f->easyGetinfo(handle, info, value) : CURLE_FAILED_INIT;
    }

private:
    struct Functions {
        CURLcode (*globalInit)(long flags);
        CURL* (*easyInit)();
        void (*easyCleanup)(CURL* handle);
        void (*easyReset)(CURL* handle);
        const char* (*easyStrerror)(CURLcode code);
        CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
        CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
        curl_slist* (*slistAppend)(curl_slist* list, const char* text);
        void (*slistFreeAll)(curl_slist* list);
        CURLM* (*multiInit)();
        CURLMcode (*multiCleanup)(CURLM* multi);
        CURLMcode (*multiAddHandle)(CURLM* multi, CURL* handle);
        CURLMcode (*multiRemoveHandle)(CURLM* multi, CURL* handle);
        CURLMcode (*multiPerform)(CURLM* multi, int* running);
        CURLMcode (*multiPoll)(
            CURLM* multi, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready);
        CURLMcode (*multiWakeup)(CURLM* multi);
        CURLMsg* (*multiInfoRead)(CURLM* multi, int* left);
        CURLMcode (*multiSetopt)(CURLM* multi, CURLMoption option, ...);
    };
    // Loads on first use; null when libcurl could not be opened.
    static const Functions* functions();
    // Opens the library of that name and initialises it as libcurl; false, with the reason,
    // when it cannot. The program opens libraryFile once.
    static bool open(const char* name, Functions& functions, std::string& failure);
};
