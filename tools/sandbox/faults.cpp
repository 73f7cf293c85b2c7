/*
 * Keeps the armed faults in a list in arming order and hands them out one request at a time: arm
 * appends, take walks from the front and returns a copy of the first match, using up counted ones,
 * and one mutex guards each access. Parsing and printing a kind read the same name table, so the
 * two directions agree.
 */
#include "faults.hpp"

namespace lm_sandbox {
namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};
constexpr KindName kKinds[] = {{FaultKind::Slow, "slow"},
                               {FaultKind::Html500, "html500"},
                               {FaultKind::Empty502, "empty502"},
                               {FaultKind::BadJson, "badjson"},
                               {FaultKind::Drop, "drop"},
                               {FaultKind::EmptyJson, "emptyjson"},
                               {FaultKind::Redirect, "redirect"},
                               {FaultKind::Big, "big"},
                               {FaultKind::GzipBomb, "gzipbomb"},
                               {FaultKind::File, "file"},
                               {FaultKind::Cookies, "cookies"}};

}  // namespace

std::optional<FaultKind> parseFaultKind(const std::string& text) {
    for (const auto& entry : kKinds) {
        if (text == entry.name) return entry.kind;
    }
    return std::nullopt;
}

const char* faultKindName(FaultKind kind) {
    for (const auto& entry : kKinds) {
        if (entry.kind == kind) return entry.name;
    }
    return "unknown";
}

void FaultTable::arm(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& raw_path, const std::string& method) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // An empty prefix matches any path; a prefix longer than the path matches none.
        if (raw_path.compare(0, it->path_prefix.size(), it->path_prefix) != 0) continue;
        if (!it->method.empty() && it->method != method) continue;
        Fault hit = *it;
        // The copy comes first because erase destroys the entry. With remaining 2 a fault strikes
        // twice and is gone; with -1 the count is skipped.
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        return hit;
    }
    return std::nullopt;
}

std::vector<Fault> FaultTable::armed() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

}  // namespace lm_sandbox
