/*
 * Serves the statistics endpoints over HTTP, with its own connection handling around httplib's
 * parsing and routing. One event thread accepts connections, reads and frames their requests and
 * queues the complete ones in jobs. Worker threads run them through httplib, write the replies and
 * give the connections back through done and an eventfd, so that a connection is worked on by one
 * side at a time. Bind has to succeed before Listen, which blocks until Stop sets a flag; the
 * listening socket is closed on the way out, so a server object listens once.
 */
#include "StatsServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unordered_map>

namespace stats {
namespace {

using Clock = std::chrono::steady_clock;

// Compared with std::string::size after decoding, so it counts bytes. It holds for the device id,
// the game version and the game id.
constexpr size_t kMaxTextField = 200;

// The -1 for a character that is no hex digit lets Decode reject the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding; false on a broken escape.
bool Decode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%') {
            // An escape needs two characters after the percent sign. "%41" passes and gives 4 * 16
            // + 1 = 65, the letter A; "%4" at the end of the text fails.
            if (i + 2 >= in.size()) return false;
            const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return true;
}

// min and max must lie within int, because the result is cast to it after the range check. Twelve
// characters at most keep the sum far from overflowing a long long. A leading plus, blanks and a
// lone minus are refused, leading zeros are accepted, and out keeps its old value on failure.
bool ParseInt(const std::string& text, long long min, long long max, int& out) {
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    if (value < min || value > max) return false;
    out = static_cast<int>(value);
    return true;
}

// True when the text holds no control byte, and so for an empty text too. Bytes from 0x80 up pass,
// which lets UTF-8 through without checking that it is well formed; the cast is needed because
// such bytes are negative where char is signed.
bool PrintableUtf8Free(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    return text.substr(a, b - a);
}

// Blanks and other characters outside the alphabet give nullopt. Reading stops at the first '=',
// and missing padding is accepted.
std::optional<std::string> Base64Decode(const std::string& in) {
    std::string out;
    int bits = 0, value = 0;
    for (const char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        value = (value << 6) | v;
        bits += 6;
        // A byte is written once eight bits are there, and bits left at the end are dropped.
        // "QQ==" brings 16 twice, 12 bits in all: the first eight make 65, the letter A, and four
        // are left over.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return out;
}

// Token buckets by key: `rate` a second, bursts of `burstSeconds` worth. Buckets that refilled are forgotten
// when the table grows, so its size is bounded by the keys active in the last few seconds.
class RateLimiter {
public:
    // A bucket holds at least one token, as a request costs a whole one: a rate of 0.1 with 5
    // seconds of burst would hold 0.5 and never let anything pass. A rate of zero or less turns
    // the limit off in Allow.
    RateLimiter(double rate, double burstSeconds) : rate_(rate), burst_(std::max(1.0, burstSeconds * rate)) {}
    bool Allow(const std::string& key) {
        if (rate_ <= 0) return true;
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        // Has to come before try_emplace, because Forget may erase entries and would leave the
        // iterator below dangling.
        if (buckets_.size() > kMaxKeys) Forget(now);
        auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
        Bucket& b = it->second;
        // A new key starts with a full bucket. A known one gains rate times the seconds since its
        // last call, up to the burst: at 2 a second, half a second brings one token.
        if (!fresh) {
            b.tokens = std::min(burst_, b.tokens + rate_ * std::chrono::duration<double>(now - b.at).count());
            b.at = now;
        }
        // A refused call costs no token, so a client that keeps asking still gets through at the
        // set rate.
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }

private:
    static constexpr size_t kMaxKeys = 100000;
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // A bucket that would be full by now behaves just like a new one, so dropping it changes
    // nothing for its key.
    void Forget(Clock::time_point now) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double refilled =
                it->second.tokens + rate_ * std::chrono::duration<double>(now - it->second.at).count();
            it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
        }
        // Still full of busy keys: start over rather than grow without bound.
        if (buckets_.size() > kMaxKeys) buckets_.clear();
    }
    const double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The bytes of one complete request, handed to httplib's request parser, and the socket its reply
// goes to. Reads never touch the socket: the event thread framed the request already.
class RequestStream final : public httplib::Stream {
public:
    // The request is kept by reference and must outlive the stream; in Worker it is part of the
    // job. The deadline is fixed here, once for the whole reply, so the time the handler takes
    // counts towards it too.
    RequestStream(int fd, const std::string& request, const std::string& ip, int port,
                  std::chrono::milliseconds writeTimeout)
        : fd_(fd), request_(request), ip_(ip), port_(port), deadline_(Clock::now() + writeTimeout) {}

    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override { return !failed_; }
    ssize_t read(char* ptr, size_t size) override {
        // Returns 0 once the request is used up, which a reader takes as the end of the stream.
        const size_t n = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        size_t sent = 0;
        while (sent < size && !failed_) {
            // Without MSG_NOSIGNAL, writing to a connection that the client has closed would raise
            // SIGPIPE, which by default ends the process.
            const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket does not block, so a full send buffer is waited out with poll for
                // whatever remains of the one deadline. A client that takes a few bytes at a time
                // cannot stretch it.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
                pollfd p{fd_, POLLOUT, 0};
                if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
            }
            failed_ = true;
        }
        // A failure sticks: later writes send nothing and return -1 as well, and Worker reads
        // failed() to have the connection closed.
        return failed_ ? -1 : static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ip_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
        char host[NI_MAXHOST], serv[NI_MAXSERV];
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }
    socket_t socket() const override { return fd_; }
    bool failed() const { return failed_; }

private:
    int fd_;
    const std::string& request_;
    size_t at_ = 0;
    std::string ip_;
    int port_;
    Clock::time_point deadline_;
    bool failed_ = false;
};

// httplib's request parsing, routing and reply writing, driven from our own connection handling.
class Router final : public httplib::Server {
public:
    // Exists to reach process_request, which httplib does not offer publicly. closeAfter makes
    // this reply the connection's last, and closed reports back whether the connection must end.
    bool Serve(httplib::Stream& stream, bool closeAfter, bool& closed) {
        return process_request(stream, closeAfter, closed, nullptr);
    }
};

// Includes the request line and the blank line after the headers. Together with kMaxBody it also
// bounds how much Read buffers for one connection.
constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 64 * 1024;

enum class Framing { Incomplete, Complete, Refused };

// Finds where the first request in `in` ends. Refused: status and reason say why (the connection is
// then answered and closed).
Framing FrameRequest(const std::string& in, size_t& length, bool& expectsContinue, int& status,
                     const char*& reason) {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos || end + 4 > kMaxHeader) {
        // With no blank line yet and room left, more bytes may still complete the header. If the
        // blank line was found beyond the limit, the buffer is longer than the limit too and the
        // request is refused.
        if (in.size() <= kMaxHeader) return Framing::Incomplete;
        status = 431;
        reason = "Request Header Fields Too Large";
        return Framing::Refused;
    }
    size_t body = 0;
    bool haveLength = false;
    expectsContinue = false;
    // Starts after the request line. The bound of end + 2 takes in the last header line, whose
    // line break begins at end; without headers the loop does not run.
    for (size_t at = in.find("\r\n") + 2; at < end + 2;) {
        const size_t eol = in.find("\r\n", at);
        const std::string line = in.substr(at, eol - at);
        at = eol + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        // The end of a body is found by Content-Length alone. A chunked body cannot be measured
        // here, so it is refused instead of having its bytes taken for the next request.
        if (name == "transfer-encoding") {
            status = 411;
            reason = "Length Required";
            return Framing::Refused;
        }
        if (name == "expect" && Lower(value) == "100-continue") expectsContinue = true;
        if (name != "content-length") continue;
        size_t n = 0;
        // The limit of ten digits matters because n is summed up before it is compared with
        // kMaxBody. An n spoiled by a non-digit is not used, as ok is false by then.
        bool ok = !value.empty() && value.size() <= 10;
        for (const char c : value) {
            ok = ok && std::isdigit(static_cast<unsigned char>(c));
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        // Repeated lengths pass when they agree. Two different ones leave the end of the body open
        // to doubt, so the request is refused.
        if (!ok || (haveLength && n != body)) {
            status = 400;
            reason = "Bad Request";
            return Framing::Refused;
        }
        if (n > kMaxBody) {
            status = 413;
            reason = "Payload Too Large";
            return Framing::Refused;
        }
        body = n;
        haveLength = true;
    }
    // With the blank line at 100 and a body of 20 the request is 124 bytes long. Bytes after that
    // belong to the next pipelined request and stay in the caller's buffer.
    length = end + 4 + body;
    return in.size() >= length ? Framing::Complete : Framing::Incomplete;
}

bool IsLoopback(const sockaddr* addr) {
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        // The address comes in network byte order; the whole block with first byte 127 is
        // loopback, not just one address.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        // ::ffff:127.x.x.x
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace

// Works in three steps: split and decode the pairs, check that the six fields are there, then
// check their values. The first failure ends it and puts a text in why that the handler sends to
// the client. receivedUtc is left to the caller.
std::optional<StatEvent> ParseEvent(const std::string& formBody, std::string& why) {
    static const char* names[] = {"event_name", "user_id",      "level_index",
                                  "utc_offset", "game_version", "game_id"};
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // The condition allows start to equal the size, so a trailing '&' yields one more, empty pair,
    // which is refused for lacking an '='. An empty body skips the loop and fails below on the
    // first missing field.
    while (start <= formBody.size() && !formBody.empty()) {
        size_t end = formBody.find('&', start);
        if (end == std::string::npos) end = formBody.size();
        const std::string pair = formBody.substr(start, end - start);
        const size_t eq = pair.find('=');
        std::string name, value;
        if (eq == std::string::npos || !Decode(pair.substr(0, eq), name) ||
            !Decode(pair.substr(eq + 1), value)) {
            why = "the form is not URL-encoded name=value pairs";
            return std::nullopt;
        }
        // Names outside the list are skipped, so a client may send extra fields, but these have to
        // decode properly too.
        if (std::find(std::begin(names), std::end(names), name) != std::end(names)) {
            if (!fields.emplace(name, value).second) {
                why = "the field " + name + " is given twice";
                return std::nullopt;
            }
        }
        start = end + 1;
    }
    for (const char* name : names) {
        if (!fields.count(name)) {
            why = std::string("the field ") + name + " is missing";
            return std::nullopt;
        }
    }
    StatEvent e;
    e.eventName = fields["event_name"];
    static const std::set<std::string> kinds = {"SESSION_START", "START", "WIN", "LOSE"};
    if (!kinds.count(e.eventName)) {
        why = "event_name must be SESSION_START, START, WIN or LOSE";
        return std::nullopt;
    }
    if (!ParseInt(fields["user_id"], 0, INT_MAX, e.userId)) {
        why = "user_id must be a whole number >= 0";
        return std::nullopt;
    }
    // Applies to SESSION_START as well: every event carries all six fields, so a session start
    // also needs a level of at least 1.
    if (!ParseInt(fields["level_index"], 1, INT_MAX, e.levelIndex)) {
        why = "level_index must be a whole number >= 1";
        return std::nullopt;
    }
    if (!ParseInt(fields["utc_offset"], -14, 14, e.utcOffset)) {
        why = "utc_offset must be a whole number of hours from -14 to 14";
        return std::nullopt;
    }
    e.gameVersion = fields["game_version"];
    e.gameId = fields["game_id"];
    for (const auto* text : {&e.gameVersion, &e.gameId}) {
        if (text->size() > kMaxTextField || !PrintableUtf8Free(*text)) {
            why = "game_version and game_id must be at most 200 characters without control characters";
            return std::nullopt;
        }
    }
    return e;
}

// True only when every address the host resolves to is loopback. A name with mixed addresses gives
// false, and so does one that does not resolve.
bool IsLoopbackHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), "0", &hints, &found) != 0) return false;
    bool all = found != nullptr;
    for (addrinfo* a = found; a; a = a->ai_next) all = all && IsLoopback(a->ai_addr);
    ::freeaddrinfo(found);
    return all;
}

bool SameSecret(const std::string& given, const std::string& secret) {
    // Every byte of the secret is looked at whatever was given; only its length can show.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    // A text shorter than the secret is compared as if filled up with zeros, which keeps the index
    // in bounds. The length has already set diff to 1 then, and since bits are only added, the
    // filling cannot turn a mismatch into a match.
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0;
}

namespace {

struct Route {
    const char* path;
    std::set<std::string> methods;
    // The game's endpoints: open to posts from anywhere, with cross-origin answers for the web build.
    bool game;
};

// PreRoute looks paths up here, while the handlers are registered in AddRoutes. A path registered
// there but not listed here would skip the origin, method and token checks, so the two have to
// change together.
const Route kRoutes[] = {
    {"/vesk-analytic/api/v1/get-user-id", {"GET", "HEAD"}, true},
    {"/vesk-analytic/api/v1/game-statistic", {"POST"}, true},
    {"/", {"GET", "HEAD"}, false},
    {"/api/report", {"GET", "HEAD"}, false},
};

// The set is sorted, so the page's routes give "GET, HEAD, OPTIONS". OPTIONS is added because
// PreRoute answers it for each listed route.
std::string AllowHeader(const Route& r) {
    std::string out;
    for (const auto& m : r.methods) out += (out.empty() ? "" : ", ") + m;
    return out + ", OPTIONS";
}

// Belongs to the event thread. While busy is set a worker uses fd, ip and port, which do not
// change then; the buffer, the clocks and the flags are touched by the event thread alone, so the
// struct needs no lock.
struct Conn {
    int fd = -1;
    std::string ip;
    int port = 0;
    std::string in;
    // When the first byte of the request now in `in` came.
    Clock::time_point requestStart;
    // Starts the keep-alive timeout, which Sweep applies while the buffer is empty; a request that
    // has begun is timed by requestStart.
    Clock::time_point lastActive;
    // Set from the moment the request is queued until Returned takes the connection back. Sweep
    // leaves a busy connection alone, so its descriptor cannot be closed and reused under a
    // worker.
    bool busy = false;
    // Keeps the interim reply to one per request, since TryDispatch runs again with each batch of
    // bytes.
    bool sentContinue = false;
};

}  // namespace

struct StatsServer::Impl {
    StatsStore& store;
    // Must stay declared before the rate limiters: members are initialised in order of
    // declaration, and the limiters read their rates from options after the parameter has been
    // moved into it.
    ServerOptions options;
    std::function<void(const std::string&)> log;
    std::mutex logMutex;
    Router router;
    RateLimiter byAddress, byDevice;
    // Counts refusals since the last log line. It is atomic because the workers raise it before
    // they take logMutex.
    std::atomic<long long> limited{0};
    Clock::time_point lastLimitLog{};

    int listenFd = -1;
    bool loopback = true;
    int epollFd = -1, wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> open{0};

    // Guards jobs and done, the two queues between the event thread and the workers.
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<std::pair<std::shared_ptr<Conn>, std::string>> jobs;
    std::vector<std::pair<std::shared_ptr<Conn>, bool>> done;

    Impl(StatsStore& s, ServerOptions o, std::function<void(const std::string&)> l)
        : store(s),
          options(std::move(o)),
          log(std::move(l)),
          byAddress(options.addressRate, options.burstSeconds),
          byDevice(options.deviceRate, options.burstSeconds) {
        // Gives UTC seconds. The handlers and the day arithmetic use this function and not the
        // system clock directly, so a caller can set the time.
        if (!options.now) options.now = [] { return static_cast<long long>(std::time(nullptr)); };
    }

    // At most kLogBurst lines in any second: a flood of bad requests, or a database that is down,
    // is summed up in one line rather than filling the log.
    static constexpr int kLogBurst = 20;
    Clock::time_point logSecond{};
    int loggedThisSecond = 0;
    long long suppressed = 0;

    // The callback runs with logMutex held, so it gets one line at a time and must not lead back
    // into Log.
    void Log(const std::string& line) {
        if (!log) return;
        std::lock_guard lock(logMutex);
        const auto now = Clock::now();
        if (now - logSecond >= std::chrono::seconds(1)) {
            // The summary is written along with the first line of a later second. Of 25 lines in
            // one second 20 are written, and the next line after it is preceded by "5 more
            // line(s)". If no line follows, neither does the summary.
            if (suppressed > 0) log(std::to_string(suppressed) + " more line(s) like these were left out");
            logSecond = now;
            loggedThisSecond = 0;
            suppressed = 0;
        }
        if (++loggedThisSecond > kLogBurst) {
            ++suppressed;
            return;
        }
        log(line);
    }

    // The header counts only when the connection itself comes from loopback, as from a proxy on
    // the same machine; otherwise clients could name an address of their choice and slip past the
    // limit. The last entry is taken because a proxy appends the address it saw, while earlier
    // ones come from the client's side.
    std::string ClientAddress(const httplib::Request& req) const {
        if (options.trustForwardedFor &&
            (req.remote_addr.rfind("127.", 0) == 0 || req.remote_addr == "::1") &&
            req.has_header("X-Forwarded-For")) {
            const std::string chain = req.get_header_value("X-Forwarded-For");
            return Trim(chain.substr(chain.rfind(',') == std::string::npos ? 0 : chain.rfind(',') + 1));
        }
        return req.remote_addr;
    }

    // False (with a 429 written) when the address or the device is past its rate.
    bool WithinRate(const httplib::Request& req, const std::string& device, httplib::Response& res) {
        // The address is checked first. When it is over its rate the device's bucket is not
        // touched, but a request refused for its device has already cost the address a token. An
        // empty device means that just the address counts.
        if (byAddress.Allow(ClientAddress(req)) && (device.empty() || byDevice.Allow(device))) return true;
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content("too many requests\n", "text/plain");
        // One line per ten seconds at most, so a flood cannot fill the log.
        const long long count = ++limited;
        // Calls log directly, because Log locks the same mutex, which is not recursive, and would
        // deadlock here. These lines therefore do not count towards kLogBurst.
        std::lock_guard lock(logMutex);
        const auto now = Clock::now();
        if (now - lastLimitLog >= std::chrono::seconds(10)) {
            lastLimitLog = now;
            limited = 0;
            if (log) log("429: " + std::to_string(count) + " request(s) over the rate limit");
        }
        return false;
    }

    bool Authorized(const httplib::Request& req) const {
        // Without a configured token the page and its JSON are open to whoever can reach the
        // server.
        if (options.token.empty()) return true;
        const std::string auth = req.get_header_value("Authorization");
        std::string given;
        // Two forms carry the same token: Bearer for scripts, and Basic because a browser can ask
        // for it by itself after the 401 that PreRoute sends.
        if (auth.rfind("Bearer ", 0) == 0) {
            given = Trim(auth.substr(7));
        } else if (auth.rfind("Basic ", 0) == 0) {
            const auto decoded = Base64Decode(Trim(auth.substr(6)));
            if (!decoded) return false;
            // user:token; the user name is not checked.
            const size_t colon = decoded->find(':');
            given = colon == std::string::npos ? "" : decoded->substr(colon + 1);
        } else {
            return false;
        }
        return SameSecret(given, options.token);
    }

    bool OriginAllowed(const std::string& origin) const {
        return std::find(options.allowOrigins.begin(), options.allowOrigins.end(), origin) !=
               options.allowOrigins.end();
    }

    // Runs before httplib looks for a handler; Handled ends the request with what is in res,
    // Unhandled lets it go on. The order counts: the origin is checked before OPTIONS, so that a
    // foreign preflight gets the 403, and OPTIONS comes before the token, so that it works without
    // one.
    httplib::Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        const Route* route = nullptr;
        for (const Route& r : kRoutes)
            if (req.path == r.path) route = &r;
        if (!route) return R::Unhandled;
        // Requests without an Origin header pass, as programs other than browsers usually send
        // none.
        if (route->game && req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (!OriginAllowed(origin)) {
                res.status = 403;
                res.set_content("this origin may not call the game's endpoints\n", "text/plain");
                Log("403 " + std::string(route->path) + ": origin not allowed");
                return R::Handled;
            }
            // The header can name a single origin, so the caller's own is echoed instead of the
            // whole list. Vary keeps a cache from giving the answer to another origin.
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
        }
        if (req.method == "OPTIONS") {
            res.status = 204;
            res.set_header("Allow", AllowHeader(*route));
            // These headers answer a browser's preflight for the cross-origin post; the browser
            // may reuse the answer for 600 seconds.
            if (route->game && req.has_header("Origin")) {
                res.set_header("Access-Control-Allow-Methods", AllowHeader(*route));
                res.set_header("Access-Control-Allow-Headers", "Content-Type");
                res.set_header("Access-Control-Max-Age", "600");
            }
            return R::Handled;
        }
        if (!route->methods.count(req.method)) {
            res.status = 405;
            res.set_header("Allow", AllowHeader(*route));
            res.set_content(req.method + " is not allowed here\n", "text/plain");
            return R::Handled;
        }
        if (!route->game && !Authorized(req)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"Eggtrain statistics\", charset=\"UTF-8\"");
            res.set_content("the studio token is needed\n", "text/plain");
            return R::Handled;
        }
        return R::Unhandled;
    }

    // from/to of the query, else the last 30 days up to today; false with a 400 written when bad.
    bool Range(const httplib::Request& req, httplib::Response& res, long long& from, long long& to) {
        // Seconds divided by 86400 give the UTC day number that ParseDay also returns: 1709251200
        // gives 19783, or 2024-03-01. Both ends count, so going back 29 days makes 30.
        const long long today = options.now() / 86400;
        to = today;
        from = today - 29;
        for (auto [name, day] : {std::pair<const char*, long long*>{"from", &from}, {"to", &to}}) {
            // An empty value, as a cleared date field in the form sends, counts as not given.
            if (!req.has_param(name) || req.get_param_value(name).empty()) continue;
            const auto parsed = ParseDay(req.get_param_value(name));
            if (!parsed) {
                res.status = 400;
                res.set_content(std::string(name) + " must be a date YYYY-MM-DD\n", "text/plain");
                return false;
            }
            *day = *parsed;
        }
        // With just an end date the default start, reckoned from today, could lie after it. The
        // start moves along instead: to=2024-03-30 gives from 2024-03-01.
        if (!req.has_param("from") && req.has_param("to")) from = to - 29;
        // Bounds the work of one request, as the page writes a table row and bars for every day.
        // The difference may be up to 1098 days.
        if (from > to || to - from > 366 * 3) {
            res.status = 400;
            res.set_content("from must not be after to, and the range at most three years\n", "text/plain");
            return false;
        }
        return true;
    }

    // Called once, by the constructor. The handlers capture this, which holds because router is a
    // member and lives no longer than Impl. They run on several workers at once, so whatever they
    // share needs a lock or must be atomic.
    void AddRoutes() {
        router.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return PreRoute(req, res); });
        router.Get(
            "/vesk-analytic/api/v1/get-user-id", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string device = req.has_param("device-id") ? req.get_param_value("device-id") : "";
                if (device.empty() || device.size() > kMaxTextField || !PrintableUtf8Free(device)) {
                    res.status = 400;
                    res.set_content("device-id must be 1 to 200 characters without control characters\n",
                                    "text/plain");
                    Log("400 get-user-id: bad device-id");
                    return;
                }
                // The "d" before a device id and the "u" before a user id below keep the two apart
                // in byDevice; without them device "7" and user 7 would share one bucket.
                if (!WithinRate(req, "d" + device, res)) return;
                std::string error;
                const std::optional<int> id = store.UserIdFor(device, error);
                if (!id) {
                    res.status = 500;
                    res.set_content("storage failed\n", "text/plain");
                    Log("500 get-user-id: " + error);
                    return;
                }
                res.set_content(nlohmann::json{{"user_id", *id}}.dump(), "application/json");
            });
        router.Post("/vesk-analytic/api/v1/game-statistic",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        // Compared as a prefix, so that a charset parameter after the type is
                        // accepted.
                        const std::string type = req.get_header_value("Content-Type");
                        std::string why;
                        std::optional<StatEvent> event;
                        if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
                            why = "the body must be application/x-www-form-urlencoded";
                        else
                            event = ParseEvent(req.body, why);
                        if (!event) {
                            // An event that did not parse has no user to count against, so the
                            // limit applies to the address alone. Being over it gives a 429 in
                            // place of the 400 and its log line.
                            if (!WithinRate(req, "", res)) return;
                            res.status = 400;
                            res.set_content(why + "\n", "text/plain");
                            Log("400 game-statistic: " + why);
                            return;
                        }
                        if (!WithinRate(req, "u" + std::to_string(event->userId), res)) return;
                        // The time is the server's own; the form has no time field, and a wrong
                        // clock on a device cannot shift an event to another day.
                        event->receivedUtc = options.now();
                        std::string error;
                        if (!store.AddEvent(*event, error)) {
                            res.status = 500;
                            res.set_content("storage failed\n", "text/plain");
                            Log("500 game-statistic: " + error);
                            return;
                        }
                        res.set_content("ok", "text/plain");
                    });
        // The page and its JSON show the same report of the asked range, each in its own form.
        const auto serveReport = [this](const char* what, auto render, const char* contentType) {
            // Copies its captures, since serveReport and its parameters are gone by the time a
            // request arrives. The strings are copied as pointers, so they have to be literals or
            // live as long as the server.
            return [this, what, render, contentType](const httplib::Request& req, httplib::Response& res) {
                long long from, to;
                if (!Range(req, res, from, to)) return;
                std::string error;
                const auto report = store.Report(from, to, error);
                if (!report) {
                    res.status = 500;
                    res.set_content("storage failed\n", "text/plain");
                    Log(std::string("500 ") + what + ": " + error);
                    return;
                }
                res.set_header("Cache-Control", "no-store");
                res.set_content(render(*report, options.now() / 86400), contentType);
            };
        };
        router.Get("/", serveReport("page", &RenderPage, "text/html; charset=utf-8"));
        router.Get("/api/report", serveReport("report", &ReportJson, "application/json"));
        // Whole seconds, at least 1, so 500 ms is announced as 1. Idle connections are really
        // closed by Sweep, which uses the exact option.
        router.set_keep_alive_timeout(std::max<time_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(options.keepAliveTimeout).count()));
        // Our own connection handling has no cap on requests per connection; this only fills the
        // Keep-Alive header.
        router.set_keep_alive_max_count(1000000);
    }

    // ---- connection handling (the event thread) ----

    static void Refuse(int fd, int status, const char* reason) {
        // Written by hand because refusals are sent on the event thread, outside httplib. The
        // content length counts one more than the reason for the line break after it. The caller
        // closes the connection.
        const std::string reply =
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(std::strlen(reason) + 1) +
            "\r\nConnection: close\r\n\r\n" + reason + "\n";
        // Best effort: a reply this small fits the socket's buffer.
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Open connections by client address (event thread only).
    std::unordered_map<std::string, int> byPeer;
    // Accepting stops for a moment when the process is out of descriptors.
    bool acceptPaused = false;

    // Erasing the entry may destroy the Conn and the very shared_ptr that a caller's reference c
    // points to, as Run passes the map's own element to Read. Callers therefore return or move on
    // without using c again.
    void Close(std::unordered_map<int, std::shared_ptr<Conn>>& conns, int fd) {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        if (auto it = conns.find(fd); it != conns.end()) {
            // An entry is removed at zero, so byPeer holds just the addresses that are connected
            // now.
            if (--byPeer[it->second->ip] <= 0) byPeer.erase(it->second->ip);
            conns.erase(it);
        }
        open = static_cast<int>(conns.size());
    }

    void Accept(std::unordered_map<int, std::shared_ptr<Conn>>& conns) {
        // Takes all waiting connections in one go and ends when accept4 reports that none is left.
        // An interrupted call, or a client that hung up while waiting, does not end the loop.
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof(addr);
            const int fd =
                ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The listening socket stays readable: without a pause this thread would spin.
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    acceptPaused = true;
                }
                return;
            }
            auto c = std::make_shared<Conn>();
            c->fd = fd;
            c->lastActive = Clock::now();
            char host[NI_MAXHOST], serv[NI_MAXSERV];
            if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                              NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
                c->ip = host;
                c->port = std::atoi(serv);
                // A socket that serves both IP versions reports IPv4 clients in this mapped form.
                // Cutting the prefix gives a client one spelling for the limits and lets the
                // loopback test in ClientAddress match.
                if (c->ip.rfind("::ffff:", 0) == 0) c->ip = c->ip.substr(7);
            }
            if (static_cast<int>(conns.size()) >= options.maxConnections ||
                (options.maxConnectionsPerAddress > 0 && byPeer[c->ip] >= options.maxConnectionsPerAddress)) {
                // Looking the address up with [] creates an entry of zero, which is removed again
                // so that refused clients do not make the map grow.
                if (byPeer[c->ip] == 0) byPeer.erase(c->ip);
                Refuse(fd, 503, "Service Unavailable");
                ::close(fd);
                continue;
            }
            ++byPeer[c->ip];
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
            conns.emplace(fd, std::move(c));
            open = static_cast<int>(conns.size());
        }
    }

    // Hands a complete request to the workers, answers a refused one, or waits for more bytes.
    void TryDispatch(std::unordered_map<int, std::shared_ptr<Conn>>& conns, const std::shared_ptr<Conn>& c) {
        if (c->in.empty()) return;
        size_t length = 0;
        bool expectsContinue = false;
        int status = 0;
        const char* reason = "";
        switch (FrameRequest(c->in, length, expectsContinue, status, reason)) {
            case Framing::Incomplete:
                // The client holds the body back until it is told to go on; without this reply
                // both sides would wait. If the body came along with the header, the request is
                // complete and this is skipped.
                if (expectsContinue && !c->sentContinue) {
                    c->sentContinue = true;
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    (void)!::send(c->fd, kContinue, sizeof(kContinue) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                return;
            case Framing::Refused:
                Log(std::to_string(status) + " from " + c->ip + ": " + reason);
                Refuse(c->fd, status, reason);
                Close(conns, c->fd);
                return;
            case Framing::Complete:
                break;
        }
        // Only this request is cut out. What follows in the buffer waits until the worker is done,
        // so replies leave in the order of the requests.
        std::string request = c->in.substr(0, length);
        c->in.erase(0, length);
        // The socket also leaves the epoll set below. Otherwise unread bytes would keep waking
        // this thread while the worker is busy, since epoll reports them for as long as they are
        // there.
        c->busy = true;
        c->sentContinue = false;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
        {
            std::lock_guard lock(queueMutex);
            jobs.emplace_back(c, std::move(request));
        }
        queueReady.notify_one();
    }

    void Read(std::unordered_map<int, std::shared_ptr<Conn>>& conns, const std::shared_ptr<Conn>& c) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof(buffer), 0);
            if (n > 0) {
                // Set by the first byte and not moved by later ones, so sending a request in small
                // drips does not extend readTimeout.
                if (c->in.empty()) c->requestStart = Clock::now();
                c->in.append(buffer, static_cast<size_t>(n));
                // More than one request's worth is left in the kernel until this one is done.
                if (c->in.size() > kMaxHeader + kMaxBody) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // Closed by the client, or broken.
            Close(conns, c->fd);
            return;
        }
        c->lastActive = Clock::now();
        TryDispatch(conns, c);
    }

    void Sweep(std::unordered_map<int, std::shared_ptr<Conn>>& conns) {
        const auto now = Clock::now();
        // Puts the listening socket back at the next sweep, about 100 ms after Accept took it out.
        // If descriptors are still short, Accept pauses again.
        if (acceptPaused) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
            acceptPaused = false;
        }
        // Collected first and closed afterwards, because Close erases from the map that the loop
        // walks through.
        std::vector<std::pair<int, bool>> expired;
        for (const auto& [fd, c] : conns) {
            if (c->busy) continue;
            // A request that has begun but is not complete is answered with 408. An idle
            // connection is closed without a word, as no request awaits an answer.
            if (!c->in.empty() && now - c->requestStart > options.readTimeout)
                expired.emplace_back(fd, true);
            else if (c->in.empty() && now - c->lastActive > options.keepAliveTimeout)
                expired.emplace_back(fd, false);
        }
        for (const auto& [fd, late] : expired) {
            if (late) Refuse(fd, 408, "Request Timeout");
            Close(conns, fd);
        }
    }

    void Worker() {
        for (;;) {
            std::pair<std::shared_ptr<Conn>, std::string> job;
            {
                std::unique_lock lock(queueMutex);
                queueReady.wait(lock, [&] { return !jobs.empty() || stopping; });
                // Jobs still queued are dropped on stopping; Run closes their connections
                // afterwards.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            const auto& c = job.first;
            // The stream refers to the request inside job, which lives until the end of this
            // round.
            RequestStream stream(c->fd, job.second, c->ip, c->port, options.writeTimeout);
            bool closed = false;
            const bool ok = router.Serve(stream, stopping, closed);
            {
                std::lock_guard lock(queueMutex);
                // The flag tells whether the connection may be kept. It is queued before the
                // eventfd is written, so the event thread finds it when it wakes.
                done.emplace_back(c, ok && !closed && !stream.failed());
            }
            const uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof(one));
        }
    }

    void Returned(std::unordered_map<int, std::shared_ptr<Conn>>& conns) {
        std::vector<std::pair<std::shared_ptr<Conn>, bool>> back;
        {
            // Taking the whole list at once keeps the lock short, and it has to be released before
            // the loop, because TryDispatch locks queueMutex again.
            std::lock_guard lock(queueMutex);
            back.swap(done);
        }
        for (auto& [c, keep] : back) {
            c->busy = false;
            if (!keep) {
                Close(conns, c->fd);
                continue;
            }
            // Both clocks start afresh, so the time the worker took counts neither as idle time
            // nor against a pipelined request already in the buffer.
            c->lastActive = c->requestStart = Clock::now();
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = c->fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &ev);
            // A pipelined request may be waiting in the buffer already.
            TryDispatch(conns, c);
        }
    }

    bool Run() {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epollFd < 0 || wakeFd < 0) return false;
        for (const int fd : {listenFd, wakeFd}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
        }
        std::vector<std::thread> workers;
        // At least one worker runs, as nothing else would take requests from the queue.
        for (int i = 0; i < std::max(1, options.workers); ++i) workers.emplace_back([this] { Worker(); });
        std::unordered_map<int, std::shared_ptr<Conn>> conns;
        auto lastSweep = Clock::now();
        epoll_event events[256];
        while (!stopping) {
            // Waits 100 ms at most, so that the stop flag is seen and Sweep runs even when no
            // connection stirs.
            const int n = ::epoll_wait(epollFd, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listenFd) {
                    Accept(conns);
                } else if (fd == wakeFd) {
                    // Reading sets the counter back to zero, and one read covers several finished
                    // jobs. It comes before Returned so that a job finished in between raises the
                    // counter again and is not missed.
                    uint64_t count;
                    (void)!::read(wakeFd, &count, sizeof(count));
                    Returned(conns);
                } else if (auto it = conns.find(fd); it != conns.end() && !it->second->busy) {
                    Read(conns, it->second);
                }
            }
            if (Clock::now() - lastSweep >= std::chrono::milliseconds(100)) {
                lastSweep = Clock::now();
                Sweep(conns);
            }
        }
        queueReady.notify_all();
        // The workers must be gone before the descriptors are closed, as one of them may still be
        // writing a reply. After that the queues can be cleared without the lock.
        for (auto& t : workers) t.join();
        for (auto& [fd, c] : conns) ::close(fd);
        conns.clear();
        open = 0;
        jobs.clear();
        done.clear();
        ::close(epollFd);
        ::close(wakeFd);
        ::close(listenFd);
        // Keeps the destructor from closing the descriptor a second time and makes a later Listen
        // return false.
        listenFd = -1;
        Log("stopped");
        return true;
    }
};

StatsServer::StatsServer(StatsStore& store, ServerOptions options,
                         std::function<void(const std::string&)> log)
    : impl_(new Impl(store, std::move(options), std::move(log))) {
    impl_->AddRoutes();
}

StatsServer::~StatsServer() {
    // Stop just sets the flag and does not wait, so a Listen on another thread must have returned
    // before the object is destroyed.
    Stop();
    // Covers a server that was bound but never ran; Run closes the socket itself.
    if (impl_->listenFd >= 0) ::close(impl_->listenFd);
}

// Returns the port it bound, or -1 when the host does not resolve or none of its addresses can be
// used. The first address that both binds and listens is taken, so a host with several gets one
// socket.
int StatsServer::Bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, impl_->options.listenBacklog) != 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        impl_->loopback = IsLoopback(a->ai_addr);
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    // Asks the socket for its address because port 0 lets the system choose one, and the caller
    // needs the real number.
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->listenFd = fd;
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

bool StatsServer::BoundToLoopback() const {
    return impl_->loopback;
}

bool StatsServer::Listen() {
    // Fails without a successful Bind. Since the stop flag is never cleared, it also fails after
    // Stop, even if that came before the first Listen.
    if (impl_->listenFd < 0 || impl_->stopping) return false;
    return impl_->Run();
}

void StatsServer::Stop() {
    // The event thread looks at the flag at least every 100 ms.
    impl_->stopping = true;
}

int StatsServer::OpenConnections() const {
    // A copy of the number of connections kept by the event thread, atomic so that other threads
    // can read it without touching the map.
    return impl_->open;
}

}  // namespace stats
