/*
 * Runs HTTP GET and form POST requests without blocking the caller, over libcurl on the desktop
 * and over the browser's fetch in an Emscripten build. Get and PostForm build a request and pass
 * it to the transport's Start, which puts it in active_ beside its transport handle. Poll has to
 * be called repeatedly from then on: it spots ended transfers and passes them to Finish, which
 * stores status, error or body and sets done_ last. The caller and the client share one request
 * object, so the caller watches that object for the result. Shutdown ends whatever is still in
 * flight.
 */
#include "platform/net/Http.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/fetch.h>

#include <cstdio>
#include <cstring>
#else
#include <curl/curl.h>
#endif

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/core/Log.h"

namespace eng {
namespace {

constexpr const char* kSource = "Http";

#ifndef __EMSCRIPTEN__
// Called by curl from within Poll, once per piece of the body; a reply may arrive in many pieces.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    const size_t bytes = size * count;
    // Returning less than was offered makes curl end the transfer with a write error.
    return HttpRequestAccess::Append(*request, data, bytes) ? bytes : 0;
}

// The line is not NUL-terminated, so its length is passed along. The full size is returned even
// for headers nobody uses, because curl fails the transfer on any other count.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<HttpRequest*>(user);
    HttpRequestAccess::Header(*request, std::string_view(data, size * count));
    return size * count;
}
#endif

bool HttpUrl(const std::string& url) {
    auto starts = [&](const char* prefix) {
        const std::string_view p(prefix);
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

}  // namespace

// Leaves letters, digits and "-._~" alone and turns each other byte into % and two hex digits. "a
// b&c" becomes "a%20b%26c", or "a+b%26c" with spaceAsPlus. Text in UTF-8 is encoded byte by byte,
// so one character can give several % groups.
std::string UrlEncode(std::string_view text, bool spaceAsPlus) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be negative, which isalnum must not be given and which would index
        // outside hex below.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Joins the fields in the order fields_ holds them: ("a", "1") and ("b", "x y") give "a=1&b=x+y".
// No fields give an empty string.
std::string HttpForm::Encode() const {
    std::string out;
    for (const auto& [name, value] : fields_) {
        // Even a field with an empty name and value adds "=", so out is empty only before the
        // first field.
        if (!out.empty()) out += '&';
        out += UrlEncode(name, true);
        out += '=';
        out += UrlEncode(value, true);
    }
    return out;
}

// Turns arbitrary bytes into one line of printable ASCII. maxBytes counts input bytes, not output:
// one byte can become four characters, as 0x1b becomes "\x1b", and a cut text gets "..." on top. A
// text of exactly maxBytes is not marked as cut.
std::string EscapeForLog(std::string_view text, size_t maxBytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    const size_t shown = std::min(text.size(), maxBytes);
    out.reserve(shown + 8);
    for (size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by n in the input stays distinct from a real
            // newline.
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (shown < text.size()) out += "...";
    return out;
}

// A two-byte body "ok" with status 200 gives "ok (status 200, 2 bytes)". The count is that of the
// whole body, even where EscapeForLog cut the text.
std::string DescribeReply(const HttpRequest& request) {
    const size_t bytes = request.body().size();
    return EscapeForLog(request.body()) + " (status " + std::to_string(request.status()) + ", " +
           std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
}

// Takes a piece whole or not at all. With a limit of 10 and 8 bytes stored, 2 more fit but 3 are
// refused. tooLarge_ tells Finish why the transfer broke off, as curl itself reports just a write
// error.
bool HttpRequestAccess::Append(HttpRequest& r, const char* data, size_t bytes) {
    if (r.body_.size() + bytes > r.maxReplyBytes_) {
        r.tooLarge_ = true;
        return false;
    }
    r.body_.append(data, bytes);
    return true;
}

void HttpRequestAccess::Header(HttpRequest& r, std::string_view line) {
    // Each response (an interim 100 Continue included) starts with its status line; the last wins.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        r.statusLine_ = std::string(line);
    }
}

// The transport: libcurl on the desktop; the page's fetch in HttpFetch.cpp.
#ifndef __EMSCRIPTEN__
HttpClient::HttpClient() {
    // curl's global set-up is per process, so it runs once however many clients are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
}

// The easy handles hold raw pointers into the requests, so they are detached and freed before
// active_ lets go of those requests, and the multi handle goes last.
HttpClient::~HttpClient() {
    for (auto& [easy, request] : active_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy));
        curl_easy_cleanup(static_cast<CURL*>(easy));
    }
    active_.clear();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Returns a request in every case: one that cannot start comes back with error_ and done_ already
// set and is never put in active_. Otherwise the transfer is only queued here; curl_multi_perform
// in Poll moves it along.
std::shared_ptr<const HttpRequest> HttpClient::Start(std::shared_ptr<HttpRequest> request, bool post,
                                                     const HttpOptions& options) {
    request->maxReplyBytes_ = options.maxReplyBytes;
    auto fail = [&](std::string error) {
        request->error_ = std::move(error);
        request->done_ = true;
        return request;
    };
    if (!HttpUrl(request->url_)) return fail("not an http:// or https:// URL: " + request->url_);
    CURL* easy = curl_easy_init();
    // The easy handle may exist while the multi handle does not, and then it has to be freed here.
    if (!easy || !multi_) {
        if (easy) curl_easy_cleanup(easy);
        return fail("the HTTP client could not start a request");
    }
    // curl reads 0 as no time-out, so the value is kept at 1 ms or more: 0.0004 s would otherwise
    // be cut to 0.
    const long timeoutMs = std::max(1L, static_cast<long>(options.timeoutSeconds * 1000.0));
    HttpRequest* r = request.get();
    curl_easy_setopt(easy, CURLOPT_URL, r->url_.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals cannot be used for time-outs in a program with other threads, and must not interrupt
    // the game.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Connecting may use up the whole allowance; the limit above still covers the transfer from
    // start to end.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A redirect is not followed: a 302 ends as a reply with that status and, being below 400,
    // without an error.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r->errorBuffer_);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, r);
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->postBody_.size()));
        // curl keeps this pointer and does not copy the bytes, so postBody_ must not change or go
        // away while the transfer runs. The size is given separately, so the body may hold zero
        // bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r->postBody_.data());
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        return fail("the HTTP client could not start a request");
    }
    // This reference keeps the URL, post body and error buffer that curl points to alive even if
    // the caller drops its own pointer.
    active_.emplace_back(easy, request);
    return request;
}

// Does the transfer work that is possible right now and returns without waiting. The early return
// also covers a client whose multi handle could not be made, since Start adds nothing to active_
// then.
void HttpClient::Poll() {
    if (active_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        // Handle and result are passed by value, because Finish removes the handle and the message
        // is not valid after that.
        if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
    }
}

void HttpClient::Finish(void* easyHandle, int code) {
    auto* easy = static_cast<CURL*>(easyHandle);
    const auto it = std::find_if(active_.begin(), active_.end(),
                                 [&](const auto& entry) { return entry.first == easyHandle; });
    if (it == active_.end()) return;
    // Moved out before the erase so that the request outlives its entry: the easy handle still
    // points into it until the cleanup at the end.
    std::shared_ptr<HttpRequest> request = std::move(it->second);
    active_.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    request->status_ = status;
    const auto result = static_cast<CURLcode>(code);
    // Tested before the result code: refusing a piece also makes curl report a write error, which
    // would hide the real reason.
    if (request->tooLarge_) {
        request->error_ =
            "the reply is larger than " + std::to_string(request->maxReplyBytes_) + " bytes; dropped";
    } else if (result != CURLE_OK) {
        // curl does not fill the buffer for every failure; when it is empty, the general text for
        // the code is used.
        request->error_ = request->errorBuffer_[0] ? request->errorBuffer_ : curl_easy_strerror(result);
    } else if (status >= 400) {
        // The status line is the server's text: escaped and cut like a reply body.
        request->error_ = request->statusLine_.empty() ? "HTTP " + std::to_string(status)
                                                       : EscapeForLog(request->statusLine_, 120);
    }
    // Drops a partly received body as well as the page a server sends along with, say, a 404, so a
    // request that ends here with an error has no body.
    if (!request->error_.empty()) request->body_.clear();
    request->done_ = true;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
    curl_easy_cleanup(easy);
}

// Polls until nothing is in flight or the time is up; with 0 seconds that is a single Poll.
// Callers holding a request that did not make it see it done with an error, not pending for good.
void HttpClient::Shutdown(double seconds) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
    Poll();
    while (!active_.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) break;
        // Sleeps until a transfer has something to do, for at most 100 ms or the time left,
        // whichever is less: with 40 ms left it waits no more than 40.
        curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0,
                        static_cast<int>(std::min<long long>(left, 100)), nullptr);
        Poll();
    }
    if (active_.empty()) return;
    const size_t dropped = active_.size();
    for (auto& [easy, request] : active_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy));
        curl_easy_cleanup(static_cast<CURL*>(easy));
        request->error_ = "dropped at exit";
        request->done_ = true;
    }
    active_.clear();
    Log::Warning(kSource, std::to_string(dropped) + (dropped == 1 ? " request" : " requests") +
                              " still in flight after " + std::to_string(static_cast<int>(seconds)) +
                              " s at exit; dropped");
}

#else
// In a page, requests go through the browser's fetch (emscripten's Fetch API): the browser runs
// them and calls back between frames, on the main thread; Poll hands finished ones over. A server
// on another origin must allow the page's origin (Access-Control-Allow-Origin), or the request
// fails with status 0. The browser applies the time-out; redirects it follows by itself.
namespace {

// Hung on the fetch as userData, where the callback can reach it. Its reference keeps the request,
// and with it the post data, alive while the browser works.
struct FetchState {
    std::shared_ptr<HttpRequest> request;
    bool finished = false;
};

// Serves success and failure alike and only sets the flag; Finish tells them apart by the fetch's
// status. The result is thus handed over in Poll, as on the desktop.
void OnFetchDone(emscripten_fetch_t* fetch) {
    static_cast<FetchState*>(fetch->userData)->finished = true;
}

}  // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
    for (auto& [handle, request] : active_) {
        auto* fetch = static_cast<emscripten_fetch_t*>(handle);
        delete static_cast<FetchState*>(fetch->userData);
        // Closing a fetch still under way aborts it; no callback comes after this.
        emscripten_fetch_close(fetch);
    }
    active_.clear();
}

std::shared_ptr<const HttpRequest> HttpClient::Start(std::shared_ptr<HttpRequest> request, bool post,
                                                     const HttpOptions& options) {
    request->maxReplyBytes_ = options.maxReplyBytes;
    if (!HttpUrl(request->url_)) {
        request->error_ = "not an http:// or https:// URL: " + request->url_;
        request->done_ = true;
        return request;
    }
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, post ? "POST" : "GET");
    // The whole reply is gathered in fetch->data, so the size limit is applied in Finish after
    // arrival and not piece by piece.
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(1.0, options.timeoutSeconds * 1000.0));
    // Name and value alternate and nullptr ends the list. curl adds this header to a form post by
    // itself; fetch has to be told.
    static const char* formHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
    if (post) {
        attr.requestHeaders = formHeaders;
        // Only the pointer is handed over, so postBody_ has to stay as it is until the fetch ends.
        attr.requestData = request->postBody_.data();
        attr.requestDataSize = request->postBody_.size();
    }
    auto* state = new FetchState{request};
    attr.userData = state;
    attr.onsuccess = OnFetchDone;
    attr.onerror = OnFetchDone;
    emscripten_fetch_t* fetch = emscripten_fetch(&attr, request->url_.c_str());
    if (!fetch) {
        delete state;
        request->error_ = "the HTTP client could not start a request";
        request->done_ = true;
        return request;
    }
    active_.emplace_back(fetch, request);
    return request;
}

void HttpClient::Poll() {
    // i stays put after Finish, which erases entry i and moves the next one into its place. With
    // three entries and the second finished, the third is looked at next, again at index 1.
    for (size_t i = 0; i < active_.size();) {
        auto* fetch = static_cast<emscripten_fetch_t*>(active_[i].first);
        if (!static_cast<FetchState*>(fetch->userData)->finished) {
            ++i;
            continue;
        }
        Finish(fetch, 0);
    }
}

// The unnamed parameter is the desktop's curl result; here the outcome is read from the fetch
// itself.
void HttpClient::Finish(void* handle, int) {
    auto* fetch = static_cast<emscripten_fetch_t*>(handle);
    const auto it = std::find_if(active_.begin(), active_.end(),
                                 [&](const auto& entry) { return entry.first == handle; });
    if (it == active_.end()) return;
    std::shared_ptr<HttpRequest> request = std::move(it->second);
    active_.erase(it);
    request->status_ = fetch->status;
    // Comes first, so a reply over the limit is reported as too large whatever its status.
    if (fetch->numBytes > request->maxReplyBytes_) {
        request->error_ =
            "the reply is larger than " + std::to_string(request->maxReplyBytes_) + " bytes; dropped";
    } else if (fetch->status == 0) {
        // The browser tells a page no more than this (a refused connection, a time-out and a
        // cross-origin refusal look the same).
        request->error_ = "no reply (the server is unreachable, too slow, or does not allow this page's origin)";
    } else if (fetch->status >= 400) {
        // Gives "HTTP 404 Not Found", or just "HTTP 404" when there is no status text; snprintf
        // cuts what does not fit the buffer.
        std::snprintf(request->errorBuffer_, sizeof request->errorBuffer_, "HTTP %d%s%s", fetch->status,
                      fetch->statusText[0] ? " " : "", fetch->statusText);
        request->error_ = request->errorBuffer_;
    } else if (fetch->numBytes > 0) {
        // Copied by length, as the data need not end in a zero byte, and before the close below
        // frees it. An empty reply leaves body_ empty without an error.
        request->body_.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
    }
    request->done_ = true;
    delete static_cast<FetchState*>(fetch->userData);
    emscripten_fetch_close(fetch);
}

void HttpClient::Shutdown(double) {
    // A page cannot wait for the network without freezing: what has arrived is handed over, the rest
    // is dropped (the browser may still deliver it).
    Poll();
    if (active_.empty()) return;
    const size_t dropped = active_.size();
    for (auto& [handle, request] : active_) {
        auto* fetch = static_cast<emscripten_fetch_t*>(handle);
        delete static_cast<FetchState*>(fetch->userData);
        emscripten_fetch_close(fetch);
        request->error_ = "dropped at exit";
        request->done_ = true;
    }
    active_.clear();
    Log::Warning(kSource, std::to_string(dropped) + (dropped == 1 ? " request" : " requests") +
                              " still in flight at exit; dropped");
}
#endif

// Both transports build a request the same way; Start is each one's own.
std::shared_ptr<const HttpRequest> HttpClient::Get(const std::string& url, const HttpOptions& options) {
    auto request = std::make_shared<HttpRequest>();
    request->url_ = url;
    return Start(std::move(request), false, options);
}

std::shared_ptr<const HttpRequest> HttpClient::PostForm(const std::string& url, const HttpForm& form,
                                                        const HttpOptions& options) {
    auto request = std::make_shared<HttpRequest>();
    request->url_ = url;
    // Encoded into the request itself and not a local, because both transports read the bytes in
    // place after this function has returned.
    request->postBody_ = form.Encode();
    return Start(std::move(request), true, options);
}

// Looks the client up in the current World on each call and adds one the first time. Nothing is
// cached here, so the result follows a change of the current World.
HttpClient& Http() {
    World& world = World::Current();
    if (HttpClient* client = world.GetSystem<HttpClient>()) return *client;
    return world.AddSystem<HttpClient>();
}

}  // namespace eng
