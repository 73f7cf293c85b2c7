#pragma once
// Faults the sandbox injects into forum replies, armed from the command line or the control API.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lm_sandbox {

enum class FaultKind { Slow, Html500, Empty502, BadJson, Drop, EmptyJson, Redirect, Big, GzipBomb, File, Cookies };

// Parses "slow", "html500", "empty502", "badjson", "drop", "emptyjson", "redirect", "big", "gzipbomb",
// "file" (the reply body is the content of the file named by `file`, served as JSON) and "cookies" (the
// reply sets `size` new cookies of 100 bytes each besides its own).
std::optional<FaultKind> parseFaultKind(const std::string& text);
const char* faultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::Slow;
    std::string path_prefix;     // raw request path prefix; empty matches every forum path
    long long remaining = 1;     // requests still to hit; -1 until cleared
    long long delay_ms = 30000;  // for Slow only
    int status = 0;              // Redirect: its status (302 when 0); Big: the reply status (200 when 0)
    std::string location;        // Redirect: the Location header
    long long size = 0;          // Big, GzipBomb: body bytes (GzipBomb: after inflating)
    std::string method;          // only requests with this method; empty matches every method
    std::string file{};          // File: the body to serve
    bool after = false;          // strike once the service has handled the request: a lost reply, not a lost request
};

// Thread-safe list of armed faults; the first armed fault that matches a path is used (and counted).
class FaultTable {
public:
    void arm(Fault fault);
    void clear();
    // The fault for this forum request, or none. Consumes one use of a counted fault.
    std::optional<Fault> take(const std::string& raw_path, const std::string& method);
    std::vector<Fault> armed() const;

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace lm_sandbox
