#include "drop_connection.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace lm_sandbox {
namespace {

// The port of a socket address, or -1 for families other than IPv4 and IPv6.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        return ntohs(v4.sin_port);
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        return ntohs(v6.sin6_port);
    }
    return -1;
}

// Whether fd is a connected socket between those two ports; if so it is shut down.
bool shutdownIfMatching(int fd, int local_port, int remote_port) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return false;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
    if (portOf(local) != local_port || portOf(peer) != remote_port) return false;
    shutdown(fd, SHUT_RDWR);
    return true;
}

}  // namespace

bool shutdownConnection(int local_port, int remote_port) {
    // The open descriptors are listed in /dev/fd (Linux links it to /proc/self/fd); where that listing is
    // missing or incomplete, the low descriptors are tried one by one.
    if (DIR* dir = opendir("/dev/fd")) {
        bool found = false;
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
            if (shutdownIfMatching(static_cast<int>(fd), local_port, remote_port)) {
                found = true;
                break;
            }
        }
        closedir(dir);
        if (found) return true;
    }
    constexpr int kMaxDescriptor = 4096;
    for (int fd = 0; fd < kMaxDescriptor; ++fd) {
        if (shutdownIfMatching(fd, local_port, remote_port)) return true;
    }
    return false;
}

}  // namespace lm_sandbox
