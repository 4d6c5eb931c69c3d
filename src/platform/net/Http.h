#pragma once
// The HTTP client: requests run inside libcurl's multi interface and are advanced by one non-blocking
// poll a frame on the main thread (the world's input phase), so no frame ever waits for the network.
// Time-outs are wall-clock seconds (a fast headless run does not shorten them). Results are read on
// the main thread once a request is done.
//
//   auto request = eng::Http().Get(url);
//   while (!request->done()) co_await eng::WaitEndOfFrame();
//   if (request->succeeded()) use(request->body()); else log(request->error());
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scene/World.h"

namespace eng {

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), so the text cannot
// change the structure of a URL or form. In forms a space becomes '+'.
std::string UrlEncode(std::string_view text, bool spaceAsPlus = false);

// Text from a server made safe for one log line: at most maxBytes of it, printable ASCII kept, every
// other byte (newlines, escapes, UTF-8) written as \n, \r, \t or \xNN, and "..." when cut.
std::string EscapeForLog(std::string_view text, std::size_t maxBytes = 64);

class HttpRequest;
// A reply for the log: its escaped start, then its status and size, as in
// `{"user_id": 42} (status 200, 15 bytes)`. The server's text never becomes a line of its own.
std::string DescribeReply(const HttpRequest& request);

// An ordered list of (name, value) pairs sent as application/x-www-form-urlencoded.
class HttpForm {
public:
    void AddField(std::string name, std::string value) {
        fields_.emplace_back(std::move(name), std::move(value));
    }
    void AddField(std::string name, int value) { AddField(std::move(name), std::to_string(value)); }
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
    // "a=1&b=x+y", pairs in the order they were added.
    std::string Encode() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpOptions {
    // For connecting and for the whole exchange, in wall-clock seconds.
    double timeoutSeconds = 5;
    // A reply body larger than this ends the request with an error.
    std::size_t maxReplyBytes = 1 << 20;
};

class HttpRequest;
// The client's write access to a request while it runs.
struct HttpRequestAccess {
    static bool Append(HttpRequest& request, const char* data, std::size_t bytes);
    static void Header(HttpRequest& request, std::string_view line);
};

class HttpRequest {
public:
    const std::string& url() const { return url_; }
    bool done() const { return done_; }
    // Done, a complete reply arrived and its status is below 400.
    bool succeeded() const { return done_ && error_.empty(); }
    // The reply's status, 0 when none arrived.
    long status() const { return status_; }
    const std::string& body() const { return body_; }
    // Why the request failed, in text for the log (empty while in flight or after success).
    const std::string& error() const { return error_; }

private:
    friend class HttpClient;
    friend struct HttpRequestAccess;
    std::string url_;
    std::string postBody_;
    std::string statusLine_;
    std::string body_;
    std::string error_;
    std::size_t maxReplyBytes_ = 0;
    long status_ = 0;
    bool tooLarge_ = false;
    bool done_ = false;
    char errorBuffer_[256] = {};
};

class HttpClient final : public WorldSystem {
public:
    HttpClient();
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Only http:// and https:// URLs are fetched (anything else fails at once); HTTPS certificates and
    // host names are verified; redirects are not followed.
    std::shared_ptr<const HttpRequest> Get(const std::string& url, const HttpOptions& options = {});
    std::shared_ptr<const HttpRequest> PostForm(const std::string& url, const HttpForm& form,
                                                const HttpOptions& options = {});

    // Advances every request without blocking and marks the finished ones done.
    void Poll();
    void OnInput() override { Poll(); }
    std::size_t InFlight() const { return active_.size(); }

    // For a clean quit: waits up to `seconds` of wall-clock time for the requests in flight, then
    // drops the rest with one log line.
    void Shutdown(double seconds);

private:
    std::shared_ptr<const HttpRequest> Start(std::shared_ptr<HttpRequest> request, bool post,
                                             const HttpOptions& options);
    void Finish(void* easy, int code);

    void* multi_ = nullptr;
    std::vector<std::pair<void*, std::shared_ptr<HttpRequest>>> active_;
};

// The current world's HTTP client, added to it on first use.
HttpClient& Http();

}  // namespace eng
