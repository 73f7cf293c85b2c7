#include <unistd.h>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/flags.hpp"
#include "cli/run.hpp"
#include "cli/terminal.hpp"
#include "config/config.hpp"

namespace lm::cli {

Result<void> runLogin(const Invocation& inv) {
    std::istream& in = inv.in;
    std::ostream& out = inv.out;
    FlagSet flags("login");
    auto& username_flag = flags.String("username", "", "username");
    auto& password_stdin = flags.Bool("password-stdin", false, "read password from stdin");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;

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
    auto user = (*client)->Login(inv.ctx, username, password);
    if (!user) return tl::unexpected(user.error());
    out << fmt::format("已登录: {} (TL{})\n", SafeLine(user->Username), user->TrustLevel);
    return {};
}

Result<void> runLogout(const Invocation& inv) {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    if (auto removed = api::SessionStore{cfg->SessionPath()}.Delete(); !removed) return removed;
    inv.out << "已登出，本地 session 已删除\n";
    return {};
}

}  // namespace lm::cli
