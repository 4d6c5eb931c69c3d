// The cost a frame pays for the network: one poll of the HTTP client with 20 requests in flight.
// The server is a socket on 127.0.0.1 that accepts connections into its backlog and never answers,
// so every request stays connected and waiting for the whole measurement.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/Http.h"

namespace {

void BM_PollTwentyRequestsInFlight(benchmark::State& state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 128);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    eng::HttpClient client;
    eng::HttpOptions options;
    options.timeoutSeconds = 600;
    std::vector<std::shared_ptr<const eng::HttpRequest>> requests;
    for (int i = 0; i < 20; ++i) {
        eng::HttpForm form;
        form.AddField("event_name", "START");
        form.AddField("level_index", i);
        requests.push_back(client.PostForm(url, form, options));
    }
    // Connected and sent before measuring.
    for (int i = 0; i < 50; ++i) client.Poll();

    for (auto _ : state) client.Poll();

    state.counters["in_flight"] = static_cast<double>(client.InFlight());
    ::close(fd);
}
BENCHMARK(BM_PollTwentyRequestsInFlight)->Unit(benchmark::kMicrosecond);

}  // namespace
