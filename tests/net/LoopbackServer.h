#pragma once
// An HTTP server on 127.0.0.1 for tests: runs in its own thread on a free port, records every request
// it gets, and answers with the handler a test sets. Slow handlers poll Stopping() so that Stop (and
// the destructor) never waits long for them.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the target after '?', as sent
    std::string body;
    std::string contentType;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, LoopbackServer&)>;

    LoopbackServer() {
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            RecordedRequest r{req.method, req.path, "", req.body, req.get_header_value("Content-Type")};
            const size_t q = req.target.find('?');
            if (q != std::string::npos) r.query = req.target.substr(q + 1);
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
                handler = handler_;
            }
            if (handler) handler(req, res, *this);
        };
        // One request per connection, so that stopping never waits for an idle kept-alive one.
        server_.set_keep_alive_max_count(1);
        server_.Get(".*", record);
        server_.Post(".*", record);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() { Stop(); }

    void Stop() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    void SetHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool Stopping() const { return stopping_; }
    // Sleeps up to seconds, less when the server is stopping; false when it is.
    bool Pause(double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stopping_;
    }
    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Canned handlers.
    static Handler Reply(int status, std::string body, std::string type = "application/json") {
        return [=](const httplib::Request&, httplib::Response& res, LoopbackServer&) {
            res.status = status;
            res.set_content(body, type);
        };
    }
    // Accepts and never answers (until the server stops).
    static Handler Silent() {
        return [](const httplib::Request&, httplib::Response& res, LoopbackServer& server) {
            while (server.Pause(0.05)) {
            }
            res.status = 503;
        };
    }
    // Sends a 200 reply one byte a second.
    static Handler Trickle() {
        return [](const httplib::Request&, httplib::Response& res, LoopbackServer& server) {
            res.set_chunked_content_provider("text/plain", [&server](size_t, httplib::DataSink& sink) {
                if (!server.Pause(1.0)) return false;
                return sink.write("x", 1);
            });
        };
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    Handler handler_;
};

// A port on 127.0.0.1 with nothing listening (bound once, then closed).
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
