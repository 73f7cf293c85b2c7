#pragma once
// Faults the sandbox injects into forum replies, armed from the command line or the control API.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lm_sandbox {

enum class FaultKind { Slow, Html500, Empty502, BadJson, Drop };

// Parses "slow", "html500", "empty502", "badjson", "drop".
std::optional<FaultKind> parseFaultKind(const std::string& text);
const char* faultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::Slow;
    std::string path_prefix;     // raw request path prefix; empty matches every forum path
    long long remaining = 1;     // requests still to hit; -1 until cleared
    long long delay_ms = 30000;  // for Slow only
};

// Thread-safe list of armed faults; the first armed fault that matches a path is used (and counted).
class FaultTable {
public:
    void arm(Fault fault);
    void clear();
    // The fault for this forum request, or none. Consumes one use of a counted fault.
    std::optional<Fault> take(const std::string& raw_path);
    std::vector<Fault> armed() const;

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace lm_sandbox
