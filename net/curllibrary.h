#pragma once

#include <curl/curl.h>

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

    // libcurl's functions of the same names. Without libcurl, easyInit gives null and the others
    // do nothing or fail; they are only called with a handle that easyInit made.
    static CURL* easyInit();
    static void easyCleanup(CURL* handle);
    static void easyReset(CURL* handle);
    static CURLcode easyPerform(CURL* handle);
    static const char* easyStrerror(CURLcode code);
    static curl_slist* slistAppend(curl_slist* list, const char* text);
    static void slistFreeAll(curl_slist* list);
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
        CURLcode (*easyPerform)(CURL* handle);
        const char* (*easyStrerror)(CURLcode code);
        CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
        CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
        curl_slist* (*slistAppend)(curl_slist* list, const char* text);
        void (*slistFreeAll)(curl_slist* list);
    };
    // Loads on first use; null when libcurl could not be opened.
    static const Functions* functions();
};
