#pragma once
// A server on a raw loopback socket, for the tests where what libcurl does with broken framing is the
// point (trailers, repeated headers, endless lines) and for counting connections. Each connection runs
// on a thread of its own: requests are read one after another (headers, then a Content-Length body),
// each is recorded with the number of its connection and handed to the handler, which writes whatever
// bytes it likes. The server closes a connection when the handler says so or the peer goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lm::testing {

struct RawRequest {
    std::string text;  // request line, headers and body, as received
    int connection = 0;  // 1 for the first connection accepted, and so on
    std::string method() const { return text.substr(0, text.find(' ')); }
    std::string target() const {
        const auto start = text.find(' ') + 1;
        return text.substr(start, text.find(' ', start) - start);
    }
};

class RawConnection {
public:
    explicit RawConnection(int fd) : fd_(fd) {}
    // False once the peer has gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void close() { closed_ = true; }
    bool closed() const { return closed_; }

private:
    int fd_;
    bool closed_ = false;
};

using RawHandler = std::function<void(RawConnection&, const RawRequest&)>;

class RawServer {
public:
    explicit RawServer(RawHandler handler, const char* address = "127.0.0.1") : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0) {
            ::close(listen_);
            listen_ = -1;
            return;
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        address_ = address;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RawServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : workers_) t.join();
        if (listen_ >= 0) ::close(listen_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool ok() const { return listen_ >= 0; }
    int port() const { return port_; }
    std::string url() const { return "http://" + address_ + ":" + std::to_string(port_); }
    int connections() const { return connections_.load(); }
    std::vector<RawRequest> requests() {
        std::lock_guard guard(mu_);
        return requests_;
    }
    // Every byte received, requests and anything else (a TLS hello), on every connection.
    std::string received() {
        std::lock_guard guard(mu_);
        return received_;
    }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            const int number = ++connections_;
            workers_.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }
    // Reads until `buffer` holds `want` bytes, or a whole header block when want is 0.
    bool fill(int fd, std::string& buffer, std::size_t want) {
        while (want == 0 ? buffer.find("\r\n\r\n") == std::string::npos : buffer.size() < want) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready == 0) continue;
            char chunk[16384];
            const ssize_t n = ready < 0 ? -1 : ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            {
                std::lock_guard guard(mu_);
                received_.append(chunk, static_cast<std::size_t>(n));
            }
            if (buffer[0] == 0x16) return false;  // a TLS hello: this server speaks plain HTTP only
        }
        return true;
    }
    void serve(int fd, int number) {
        std::string buffer;
        RawConnection conn(fd);
        while (!conn.closed() && fill(fd, buffer, 0)) {
            const std::size_t head = buffer.find("\r\n\r\n") + 4;
            std::size_t length = 0;
            std::string lower = buffer.substr(0, head);
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
            if (!fill(fd, buffer, head + length)) break;
            RawRequest request{buffer.substr(0, head + length), number};
            buffer.erase(0, head + length);
            {
                std::lock_guard guard(mu_);
                requests_.push_back(request);
            }
            handler_(conn, request);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    RawHandler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::vector<RawRequest> requests_;
    std::string received_;
};

// A whole reply with a body and Content-Length, kept alive.
inline std::string RawReply(int status, std::string_view body, std::string_view headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(headers) + "\r\n" + std::string(body);
}

// Writes `head` once, then `line` over and over until the client hangs up.
inline RawHandler RawEndless(std::string head, std::string line) {
    return [head = std::move(head), line = std::move(line)](RawConnection& conn, const RawRequest&) {
        if (conn.send(head)) {
            std::string block;
            while (block.size() < 65536) block += line;
            while (conn.send(block)) {
            }
        }
        conn.close();
    };
}

// Writes `bytes` and closes the connection.
inline RawHandler RawOnce(std::string bytes) {
    return [bytes = std::move(bytes)](RawConnection& conn, const RawRequest&) {
        conn.send(bytes);
        conn.close();
    };
}

}  // namespace lm::testing
