#pragma once
// The JSON files of tools/sandbox/data, compiled into the binary (seed_data.cpp is generated).
#include <string_view>
#include <vector>

namespace lm_sandbox {

struct SeedFile {
    std::string_view name;  // file name, e.g. "larkmoor.json"
    std::string_view text;  // the file's bytes
};

// Every embedded file, sorted by name.
const std::vector<SeedFile>& seedFiles();

}  // namespace lm_sandbox
