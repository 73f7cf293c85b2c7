#include "cli/completion.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/files.hpp"
#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/run.hpp"
#include "config/config.hpp"

namespace lm::cli {
namespace {

std::vector<std::string> split(std::string_view words) {
    std::vector<std::string> out;
    while (!words.empty()) {
        const auto space = words.find(' ');
        if (space != 0) out.emplace_back(words.substr(0, space));
        if (space == std::string_view::npos) break;
        words.remove_prefix(space + 1);
    }
    return out;
}

CompletionEntry entryOf(std::string path, const Command& c) {
    CompletionEntry entry{std::move(path), {}, {}, {}, {}, {}, c.values};
    if (c.values == ArgValues::Words) entry.words = split(c.words);
    for (const auto& flag : c.flags) {
        const std::string name = fmt::format("--{}", flag.name);
        entry.flags.push_back(name);
        if (flag.kind == FlagKind::Switch) continue;
        entry.value_flags.push_back(name);
        if (flag.kind == FlagKind::Path) entry.file_flags.push_back(name);
        if (!flag.choices.empty()) entry.choices.emplace_back(name, flag.choices);
    }
    return entry;
}

void addTable(std::vector<CompletionEntry>& entries, const std::string& path, std::span<const Command> table) {
    CompletionEntry top{path, {}, {}, {}, {}, {}, ArgValues::Words};
    for (const auto& c : table) (c.word.starts_with("-") ? top.flags : top.words).emplace_back(c.word);
    if (path.empty()) top.flags.insert(top.flags.begin(), "--no-pager");
    entries.push_back(std::move(top));
    for (const auto& c : table) {
        if (c.word.starts_with("-")) continue;
        const std::string sub = path.empty() ? std::string(c.word) : fmt::format("{} {}", path, c.word);
        if (c.family) {
            addTable(entries, sub, c.family());
            continue;
        }
        auto entry = entryOf(sub, c);
        if (entry.flags.empty() && entry.values == ArgValues::None) continue;
        entries.push_back(std::move(entry));
    }
}

std::string joined(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

std::string_view fileName(ArgValues kind) { return kind == ArgValues::Categories ? "categories" : "markets"; }

// Single-quoted for a POSIX shell.
std::string shellQuoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Double-quoted for fish, inside a single-quoted argument.
std::string fishQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\'') continue;  // cannot stand inside the enclosing single quotes
        if (c == '"' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The cache directory as the shell finds it: LM_CACHE_DIR, else the default of this platform.
std::string cacheDirExpression() {
    auto dir = config::UserCacheDir();
    const std::string fallback = dir ? shellQuoted(*dir + "/larkmoor") : std::string("\"$HOME/.cache/larkmoor\"");
    return fmt::format("${{LM_CACHE_DIR:-{}}}", fallback);
}

// The arms of the shell's `case` statements. `open` and `close` enclose a list as the shell's
// candidates variable wants it.
struct CaseArms {
    std::string words;
    std::string flags;
    std::string cached;  // the places whose first argument is a saved list
    std::string values;  // "path --flag": the value of a flag
};

CaseArms caseArms(std::string_view open, std::string_view close, std::string_view files, std::string_view cached) {
    CaseArms arms;
    auto arm = [&](const std::string& path, const std::string& body) {
        return fmt::format("        \"{}\") {} ;;\n", path, body);
    };
    auto list = [&](const std::vector<std::string>& words) { return fmt::format("candidates={}{}{}", open, joined(words), close); };
    for (const auto& e : completionEntries()) {
        if (!e.words.empty()) arms.words += arm(e.path, list(e.words));
        if (!e.flags.empty()) arms.flags += arm(e.path, list(e.flags));
        if (e.values == ArgValues::Categories || e.values == ArgValues::Markets)
            arms.cached += arm(e.path, fmt::format("{} {}", cached, fileName(e.values)));
        for (const auto& flag : e.value_flags) {
            std::string body = "candidates=" + std::string(open) + std::string(close);
            if (std::find(e.file_flags.begin(), e.file_flags.end(), flag) != e.file_flags.end()) body = std::string(files);
            for (const auto& [name, words] : e.choices)
                if (name == flag) body = fmt::format("candidates={}{}{}", open, words, close);
            arms.values += arm(fmt::format("{} {}", e.path, flag), body + "; value=1");
        }
    }
    return arms;
}

// A word a shell takes as itself, whatever the quoting of the script that reads it.
bool shellSafe(std::string_view word) {
    if (word.empty() || word.size() > 100 || word[0] == '-' || SafeLine(word) != word) return false;
    for (unsigned char c : word) {
        if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        if (std::string_view("._-+:@").find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::vector<CompletionEntry> completionEntries() {
    std::vector<CompletionEntry> entries;
    addTable(entries, "", commands());
    return entries;
}

std::string completionWordsPath(const std::string& cache_dir, ArgValues kind) {
    return fmt::format("{}/completion/{}", cache_dir, fileName(kind));
}

void saveCompletionWords(ArgValues kind, const std::vector<std::string>& words) {
    auto cfg = config::Load();
    if (!cfg) return;
    std::string text;
    std::size_t kept = 0;
    for (const auto& w : words) {
        if (!shellSafe(w) || ++kept > 1000) continue;
        text += w + '\n';
    }
    const std::string path = completionWordsPath(cfg->CacheDir, kind);
    if (!MakePrivateDirs(DirOf(path))) return;
    (void)WritePrivateFileAtomic(path, text);
}

std::string bashCompletion() {
    const auto arms = caseArms("\"", "\"", "COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null; return",
                               "_lm_saved");
    return fmt::format(R"SH(# bash completion for lm, made by `lm completion bash`.
# The words a list command saved, one a line, that begin with what is typed; none are expanded.
_lm_saved() {{
    local file={}/completion/$1 w
    [[ -r $file ]] || return
    while IFS= read -r w; do
        [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
    done < "$file"
}}
_lm() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}} word i candidates= value=
    local -a typed=()
    COMPREPLY=()
    # The command words before the cursor; flags and their values do not name a command.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${{COMP_WORDS[i]}}
        [[ $word == -* ]] && continue
        typed+=("$word")
    done
    local cmd=${{typed[0]}}
    [[ $cmd == coin && ${{#typed[@]}} -ge 2 ]] && cmd="coin ${{typed[1]}}"
    local depth=0
    [[ -n $cmd ]] && depth=1
    [[ $cmd == *" "* ]] && depth=2
    case "$cmd $prev" in
{}        esac
    if [[ -n $value ]]; then
        :
    elif [[ $cur == -* ]]; then
        case $cmd in
{}        esac
    elif [[ ${{#typed[@]}} -eq $depth ]]; then
        case $cmd in
{}        esac
        case $cmd in
{}        esac
    fi
    COMPREPLY+=($(compgen -W "$candidates" -- "$cur"))
}}
complete -F _lm lm
)SH",
                       cacheDirExpression(), arms.values, arms.flags, arms.words, arms.cached);
}

std::string zshCompletion() {
    const auto arms = caseArms("(", ")", "_files; return", "_lm_saved");
    return fmt::format(R"SH(#compdef lm
# zsh completion for lm, made by `lm completion zsh`.
# The words a list command saved, one a line; none are expanded.
_lm_saved() {{
    local file={}/completion/$1
    [[ -r $file ]] && candidates=(${{(f)"$(<$file)"}})
}}
_lm() {{
    local cur=${{words[CURRENT]}} prev=${{words[CURRENT-1]}} value=
    local -a typed candidates
    # The command words before the cursor; flags and their values do not name a command.
    typed=(${{words[2,CURRENT-1]:#-*}})
    local cmd=${{typed[1]}}
    [[ $cmd == coin && ${{#typed}} -ge 2 ]] && cmd="coin ${{typed[2]}}"
    local depth=0
    [[ -n $cmd ]] && depth=1
    [[ $cmd == *" "* ]] && depth=2
    case "$cmd $prev" in
{}        esac
    if [[ -n $value ]]; then
        :
    elif [[ $cur == -* ]]; then
        case $cmd in
{}        esac
    elif (( ${{#typed}} == depth )); then
        case $cmd in
{}        esac
        case $cmd in
{}        esac
    fi
    (( ${{#candidates}} )) && compadd -- $candidates
}}
if [[ ${{zsh_eval_context[-1]}} == loadautofunc ]]; then
    _lm "$@"
else
    compdef _lm lm
fi
)SH",
                       cacheDirExpression(), arms.values, arms.flags, arms.words, arms.cached);
}

std::string fishCompletion() {
    std::string out = "# fish completion for lm, made by `lm completion fish`.\ncomplete -c lm -e\n";
    const auto entries = completionEntries();
    std::vector<std::string> coin_words;
    for (const auto& e : entries)
        if (e.path == "coin") coin_words = e.words;
    for (const auto& e : entries) {
        // Which words must have been typed for this entry to apply.
        std::string cond;
        if (e.path.empty()) {
            cond = "__fish_use_subcommand";
        } else if (e.path.starts_with("coin ")) {
            cond = fmt::format("__fish_seen_subcommand_from coin; and __fish_seen_subcommand_from {}", e.path.substr(5));
        } else if (e.path == "coin") {
            cond = fmt::format("__fish_seen_subcommand_from coin; and not __fish_seen_subcommand_from {}", joined(coin_words));
        } else {
            cond = fmt::format("not __fish_seen_subcommand_from coin; and __fish_seen_subcommand_from {}", e.path);
        }
        out += fmt::format("complete -c lm -f -n '{}'\n", cond);
        if (!e.words.empty()) out += fmt::format("complete -c lm -f -n '{}' -a '{}'\n", cond, joined(e.words));
        if (e.values == ArgValues::Categories || e.values == ArgValues::Markets) {
            // fish has no ${VAR:-default}: the variable when set, else the default directory.
            out += fmt::format("complete -c lm -f -n '{}' -a '(cat (set -q LM_CACHE_DIR; and test -n \"$LM_CACHE_DIR\"; "
                               "and echo $LM_CACHE_DIR; or echo {})/completion/{} 2>/dev/null)'\n",
                               cond, fishQuoted(config::UserCacheDir().value_or("~/.cache") + "/larkmoor"),
                               fileName(e.values));
        }
        for (const auto& flag : e.flags) {
            if (!flag.starts_with("--")) continue;
            std::string kind;
            if (std::find(e.value_flags.begin(), e.value_flags.end(), flag) != e.value_flags.end()) {
                const bool file = std::find(e.file_flags.begin(), e.file_flags.end(), flag) != e.file_flags.end();
                kind = file ? " -r -F" : " -x";
                for (const auto& [name, words] : e.choices)
                    if (name == flag) kind += fmt::format(" -a '{}'", words);
            }
            out += fmt::format("complete -c lm -n '{}' -l {}{}\n", cond, flag.substr(2), kind);
        }
    }
    return out;
}

Result<void> runCompletion(const Invocation& inv) {
    const std::string shell = inv.args.empty() ? "" : inv.args[0];
    if (shell == "bash") {
        inv.out << bashCompletion();
    } else if (shell == "zsh") {
        inv.out << zshCompletion();
    } else if (shell == "fish") {
        inv.out << fishCompletion();
    } else {
        return fail("用法: lm completion bash|zsh|fish");
    }
    return {};
}

}  // namespace lm::cli
