#include <unistd.h>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/flags.hpp"
#include "cli/run.hpp"
#include "cli/terminal.hpp"
#include "config/config.hpp"

namespace lm::cli {
namespace {

// An authenticator shows six digits; anything else typed at the prompt is taken as a backup code.
api::SecondFactor typedFactor(std::string_view code) {
    // "012345" counts as an authenticator code; "12345" and "12345a" go out as backup codes. The
    // digits stay text, so leading zeros survive.
    const bool digits = code.size() == 6 && code.find_first_not_of("0123456789") == std::string_view::npos;
    return {std::string(code), digits ? api::SecondFactorMethod::Authenticator : api::SecondFactorMethod::BackupCode};
}

bool wantsSecondFactor(const Error& error) {
    // Null when the error did not come from the forum, such as a config failure; those never lead
    // to a prompt.
    const ForumError* forum = error.Forum();
    return forum && forum->ErrorType == api::kSecondFactorRequired;
}

}  // namespace

Result<void> runLogin(const Invocation& inv) {
    std::istream& in = inv.in;
    std::ostream& out = inv.out;
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& username_flag = flags.Text("username");
    const bool password_stdin = flags.Switch("password-stdin");
    const std::string& otp = flags.Text("otp");
    const std::string& backup_code = flags.Text("backup-code");
    api::SecondFactor second;
    if (!TrimSpace(otp).empty() && !TrimSpace(backup_code).empty()) return fail("--otp 与 --backup-code 只能给一个");
    if (!TrimSpace(otp).empty()) second = {std::string(TrimSpace(otp)), api::SecondFactorMethod::Authenticator};
    if (!TrimSpace(backup_code).empty()) {
        second = {std::string(TrimSpace(backup_code)), api::SecondFactorMethod::BackupCode};
    }

    std::string username = username_flag;
    if (TrimSpace(username).empty()) {
        out << "用户名: " << std::flush;
        std::string line;
        std::getline(in, line);
        if (in.bad()) return fail("read error on standard input");
        username = std::string(TrimSpace(line));
    }
    if (username.empty()) return fail("用户名不能为空");

    std::string password;
    if (password_stdin) {
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return fail("read error on standard input");
        password = std::string(TrimSpace(rest));
    } else {
        out << "密码: " << std::flush;
        auto typed = readPassword(STDIN_FILENO);
        out << '\n' << std::flush;
        if (!typed) return tl::unexpected(typed.error());
        password = std::move(*typed);
    }
    if (password.empty()) return fail("密码不能为空");

    // A session file that cannot be read is what a login repairs: it is replaced, not an error.
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    auto client = api::NewClient(cfg->BaseURL, cfg->SessionPath(), api::BrokenSession::Replace);
    if (!client) return tl::unexpected(client.error());
    announceRateLimits(**client);
    auto user = (*client)->Login(inv.ctx, username, password, second);
    if (!user && second.Method == api::SecondFactorMethod::None && wantsSecondFactor(user.error())) {
        // The account has a second factor: ask for it where a person can answer, else say how to give it.
        if (!isatty(STDIN_FILENO)) {
            return fail(user.error().message + "\n此账户开启了两步验证：请用 --otp CODE 提供验证码（或用 --backup-code CODE 提供备用码）");
        }
        out << "验证码: " << std::flush;
        in.clear();  // a password typed up to the end of input (Ctrl-D) leaves the terminal readable
        std::string line;
        std::getline(in, line);
        const std::string_view code = TrimSpace(line);
        if (code.empty()) return fail("验证码不能为空");
        user = (*client)->Login(inv.ctx, username, password, typedFactor(code));
    }
    if (!user) return tl::unexpected(user.error());
    out << fmt::format("已登录: {} (TL{})\n", SafeLine(user->Username), user->TrustLevel);
    return {};
}

Result<void> runLogout(const Invocation& inv) {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    // No request is sent to the forum. The config is needed only for the path of the session file.
    if (auto removed = api::SessionStore{cfg->SessionPath()}.Delete(); !removed) return removed;
    inv.out << "已登出，本地 session 已删除\n";
    return {};
}

}  // namespace lm::cli
