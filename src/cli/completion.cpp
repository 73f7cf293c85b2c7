/*
 * Generates the bash, zsh and fish completion scripts from the same command tables that dispatch
 * uses. completionEntries builds one entry per place on the command line, holding the words and
 * flags to offer there, and gets flag names by running selected handlers under a FlagListing. bash
 * and zsh turn the entries into `case` arms through caseArms, while fish writes one `complete`
 * line per word list or flag. runCompletion prints the script for the shell named in its first
 * argument.
 */
#include "cli/completion.hpp"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/coin_commands.hpp"
#include "cli/flags.hpp"
#include "cli/run.hpp"

namespace lm::cli {
namespace {

// The commands whose handlers parse their flags before anything else, with the words they need in
// front of the flags. Only these are run to list their flags: the others may act on their first word.
struct FlagCommand {
    std::string_view word;
    // Used twice: as the arguments of the listing run, and as the words offered after the command.
    // "reward" has "today" here, so `lm coin reward` completes to it.
    std::vector<std::string> lead;
};

// A handler that acts before parsing its flags must not be added here, because building the
// completion would then carry out that action.
const std::vector<FlagCommand>& forumFlagCommands() {
    static const std::vector<FlagCommand> list = {
        {"login", {}}, {"latest", {}}, {"category", {}}, {"read", {}}, {"search", {}},
        {"notify", {}}, {"reply", {}}, {"new", {}}, {"like", {}},
        // A member's writes beyond replying.
        {"edit", {}}, {"delete", {}}, {"bookmark", {}}, {"bookmarks", {}}, {"watch", {}},
        {"message", {}}, {"vote", {}}, {"react", {}},
    };
    return list;
}

const std::vector<FlagCommand>& coinFlagCommands() {
    static const std::vector<FlagCommand> list = {
        {"me", {}},        {"markets", {}},      {"market", {}},  {"positions", {}}, {"orders", {}},
        {"wallet", {}},    {"ledger", {}},       {"reward", {"today"}}, {"order-preview", {}},
        {"preview", {}},   {"long", {}},         {"short", {}},   {"close", {}},
    };
    return list;
}

void addFlags(CompletionEntry& entry, std::span<const Command> table, const FlagCommand& command) {
    const Handler run = findCommand(table, command.word);
    if (!run) return;
    // The handler is never handed this object, yet its flags are read after the run, so it has to
    // exist before the call.
    FlagListing listing;
    // Empty input and a discarded output stream keep the listing run from waiting for the user or
    // printing into the script.
    std::istringstream in;
    std::ostringstream out;
    const Context ctx = Context::Background();
    (void)run(Invocation{ctx, command.lead, in, out, out});
    for (const auto& flag : listing.flags) {
        entry.flags.push_back("--" + flag.name);
        if (flag.takes_value) entry.value_flags.push_back("--" + flag.name);
    }
}

// Splits the table with dashWordsOf: entries such as "--help" are offered as flags, the rest as
// words.
std::vector<std::string> wordsOf(std::span<const Command> table) {
    std::vector<std::string> words;
    for (const auto& c : table)
        if (!c.word.starts_with("-")) words.emplace_back(c.word);
    return words;
}

std::vector<std::string> dashWordsOf(std::span<const Command> table) {
    std::vector<std::string> words;
    for (const auto& c : table)
        if (c.word.starts_with("-")) words.emplace_back(c.word);
    return words;
}

std::string joined(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// The arms of the shell's two `case $cmd` statements, one per place: the words offered there, and the
// flags. `open` and `close` enclose the list as the shell's candidates variable wants it.
struct CaseArms {
    std::string words;
    std::string flags;
};

// Builds both sets of arms in one pass. With quotes as open and close, the "coin reward" entry
// becomes `"coin reward") candidates="today" ;;` for bash; with parentheses it becomes a zsh
// array. An empty list gets no arm, so candidates stays empty there.
CaseArms caseArms(std::string_view open, std::string_view close) {
    CaseArms arms;
    auto arm = [&](const std::string& path, const std::vector<std::string>& list) {
        return fmt::format("        \"{}\") candidates={}{}{} ;;\n", path, open, joined(list), close);
    };
    for (const auto& e : completionEntries()) {
        if (!e.words.empty()) arms.words += arm(e.path, e.words);
        if (!e.flags.empty()) arms.flags += arm(e.path, e.flags);
    }
    return arms;
}

}  // namespace

// A path must equal the `cmd` string the scripts assemble: empty before any command word, "latest"
// for a plain command, "coin long" for a subcommand.
std::vector<CompletionEntry> completionEntries() {
    std::vector<CompletionEntry> entries;
    CompletionEntry top{"", wordsOf(commands()), dashWordsOf(commands()), {}};
    top.flags.insert(top.flags.begin(), "--no-pager");
    entries.push_back(std::move(top));
    for (const auto& command : forumFlagCommands()) {
        CompletionEntry entry{std::string(command.word), command.lead, {}, {}};
        addFlags(entry, commands(), command);
        entries.push_back(std::move(entry));
    }
    entries.push_back({"coin", wordsOf(coinCommands()), dashWordsOf(coinCommands()), {}});
    // Written by hand, because auth takes a further word and is not among the commands run for
    // their flags.
    entries.push_back({"coin auth", {"login", "status", "logout"}, {}, {}});
    for (const auto& command : coinFlagCommands()) {
        CompletionEntry entry{"coin " + std::string(command.word), command.lead, {}, {}};
        addFlags(entry, coinCommands(), command);
        entries.push_back(std::move(entry));
    }
    // These words must match the shells that runCompletion accepts.
    entries.push_back({"completion", {"bash", "zsh", "fish"}, {}, {}});
    return entries;
}

// Words are offered only right after the command, when the count of typed words equals depth.
// After `lm coin reward` both are 2, so "today" is offered; after `lm coin reward today` the count
// is 3 and nothing is. With no candidates, `-o default` falls back to the shell's own completion.
std::string bashCompletion() {
    const auto [words_case, flags_case] = caseArms("\"", "\"");
    // Doubled braces are literal braces to fmt, and each single pair is a slot. The flag arms go
    // in first because the script tests for a dash before it looks at words.
    return fmt::format(R"(# bash completion for lm, made by `lm completion bash`.
_lm() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} word i candidates=
    local -a typed=()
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
    if [[ $cur == -* ]]; then
        case $cmd in
{}        esac
    elif [[ ${{#typed[@]}} -eq $depth ]]; then
        case $cmd in
{}        esac
    fi
    COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
}}
complete -o default -F _lm lm
)",
                       flags_case, words_case);
}

// Same logic as the bash script, but zsh arrays start at 1, so the slice from 2 drops `lm` itself.
std::string zshCompletion() {
    const auto [words_case, flags_case] = caseArms("(", ")");
    // `#compdef lm` must be the very first line, since zsh reads it there when it autoloads the
    // file. The test at the end handles both uses: autoloaded, the function runs at once; sourced,
    // it is registered.
    return fmt::format(R"(#compdef lm
# zsh completion for lm, made by `lm completion zsh`.
_lm() {{
    local cur=${{words[CURRENT]}}
    local -a typed candidates
    # The command words before the cursor; flags and their values do not name a command.
    typed=(${{words[2,CURRENT-1]:#-*}})
    local cmd=${{typed[1]}}
    [[ $cmd == coin && ${{#typed}} -ge 2 ]] && cmd="coin ${{typed[2]}}"
    local depth=0
    [[ -n $cmd ]] && depth=1
    [[ $cmd == *" "* ]] && depth=2
    if [[ $cur == -* ]]; then
        case $cmd in
{}        esac
    elif (( ${{#typed}} == depth )); then
        case $cmd in
{}        esac
    fi
    if (( ${{#candidates}} )); then
        compadd -- $candidates
    else
        _files
    fi
}}
if [[ ${{zsh_eval_context[-1]}} == loadautofunc ]]; then
    _lm "$@"
else
    compdef _lm lm
fi
)",
                       flags_case, words_case);
}

std::string fishCompletion() {
    // `complete -c lm -e` erases earlier rules, so loading the script again does not pile up
    // duplicates.
    std::string out = "# fish completion for lm, made by `lm completion fish`.\ncomplete -c lm -e\n";
    const auto entries = completionEntries();
    std::vector<std::string> top_words, coin_words;
    for (const auto& e : entries) {
        if (e.path.empty()) top_words = e.words;
        // Needed before the main loop, because the condition for "coin" has to exclude all of its
        // subcommands.
        if (e.path == "coin") coin_words = e.words;
    }
    for (const auto& e : entries) {
        // Which words must have been typed for this entry to apply.
        std::string cond;
        if (e.path.empty()) {
            cond = "__fish_use_subcommand";
        } else if (e.path.starts_with("coin ")) {
            // substr(5) drops "coin ", so "coin reward" tests for "reward".
            cond = fmt::format("__fish_seen_subcommand_from coin; and __fish_seen_subcommand_from {}", e.path.substr(5));
        } else if (e.path == "coin") {
            cond = fmt::format("__fish_seen_subcommand_from coin; and not __fish_seen_subcommand_from {}", joined(coin_words));
        } else {
            // fish looks for the word anywhere on the line. Without the `not` part, `lm coin auth
            // login` would also offer the flags of the plain `login`.
            cond = fmt::format("not __fish_seen_subcommand_from coin; and __fish_seen_subcommand_from {}", e.path);
        }
        if (!e.words.empty()) out += fmt::format("complete -c lm -f -n '{}' -a '{}'\n", cond, joined(e.words));
        for (const auto& flag : e.flags) {
            // `-l` takes long names only, without the dashes, so single-dash entries are skipped.
            if (!flag.starts_with("--")) continue;
            // A flag that takes a value gets `-r`, which tells fish that an argument must follow:
            // "--qty" becomes `-l qty -r`.
            const bool value = std::find(e.value_flags.begin(), e.value_flags.end(), flag) != e.value_flags.end();
            out += fmt::format("complete -c lm -n '{}' -l {}{}\n", cond, flag.substr(2), value ? " -r" : "");
        }
    }
    return out;
}

Result<void> runCompletion(const Invocation& inv) {
    // A missing argument becomes an empty name, which fits no shell and ends in the usage error.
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
