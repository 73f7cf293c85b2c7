// The forum and the exchange over HTTPS, with a certificate authority made for the test: the CA variables
// the curl tool reads, untrusted and wrong-host certificates, and Secure cookies.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "http/url.hpp"

namespace lm::testing {
namespace {

namespace fs = std::filesystem;

// Makes the test CA, certificates for both sandbox addresses signed by it, one for another host name signed
// by it, and one for the right addresses signed by a CA nobody trusts.
class Certificates {
public:
    Certificates() {
        char tmpl[] = "/tmp/lm-tls-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string script = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() {  # name
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=lm test $1" 2>/dev/null
}
leaf() {  # name, ca, subjectAltName
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" 2>/dev/null
}
ca ca
ca stranger
leaf good ca IP:127.0.0.1,IP:127.0.0.2
leaf wronghost ca DNS:forum.example.org
leaf untrusted stranger IP:127.0.0.1,IP:127.0.0.2
mkdir hashed && cp ca.pem hashed/ && openssl rehash hashed >/dev/null 2>&1
)";
        auto r = runProcess({"/bin/sh", "-c", script, "sh", dir.string()}, {{"PATH", "/usr/bin:/bin"}}, "");
        ok = r.status == 0 && fs::exists(dir / "good.pem") && fs::exists(dir / "hashed");
    }
    ~Certificates() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> serve(const std::string& name) const {
        return {"--tls-cert", (dir / (name + ".pem")).string(), "--tls-key", (dir / (name + ".key")).string()};
    }
    std::string ca() const { return (dir / "ca.pem").string(); }
    fs::path dir;
    bool ok = false;
};

class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new Certificates();
        if (!certs->ok) return;
        // The harness's own requests to the sandbox's control API trust the test CA too; a CA
        // variable of the machine's own (CURL_CA_BUNDLE wins over SSL_CERT_FILE) must not.
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_DIR", "SSL_CERT_FILE"}) {
            if (const char* value = std::getenv(name)) saved().emplace_back(name, value);
            unsetenv(name);
        }
        setenv("SSL_CERT_FILE", certs->ca().c_str(), 1);
        sandbox = new Sandbox(certs->serve("good"));
    }
    static void TearDownTestSuite() {
        delete sandbox;
        delete certs;
        sandbox = nullptr;
        certs = nullptr;
        unsetenv("SSL_CERT_FILE");
        for (const auto& [name, value] : saved()) setenv(name.c_str(), value.c_str(), 1);
        saved().clear();
    }
    static std::vector<std::pair<std::string, std::string>>& saved() {
        static std::vector<std::pair<std::string, std::string>> vars;
        return vars;
    }
    void SetUp() override {
        ASSERT_TRUE(certs->ok) << "openssl could not make the test certificates";
        sandbox->resetAll();
        sandbox->resetExchange();
        lm = std::make_unique<LmEnv>(*sandbox);
    }
    ProcessResult login(LmEnv& env) { return env.run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n"); }
    static Certificates* certs;
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
};
Certificates* Tls::certs = nullptr;
Sandbox* Tls::sandbox = nullptr;

TEST_F(Tls, TheWholeWayOverHttpsWithTheTrustedCA) {
    ASSERT_TRUE(sandbox->url().starts_with("https://127.0.0.1:")) << sandbox->url();
    lm->env["SSL_CERT_FILE"] = certs->ca();
    auto r = login(*lm);
    ASSERT_EQ(r.status, 0) << r.err;
    r = lm->run({"latest"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    r = lm->run({"read", "110"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("回复:"), std::string::npos);
    r = lm->run({"reply", "--body", "TLS 回复", "--yes", "110"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("已发送: topic=110")) << r.out;
    if (!sandbox->exchangeUrl().empty()) {
        r = lm->run({"coin", "auth", "login"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("LMC 交易所已授权: demo")) << r.out;
        r = lm->run({"coin", "me"});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // The forum's session cookie came with Secure over HTTPS, and keeps it in the session file.
    const auto session = nlohmann::json::parse(lm->readSession());
    bool found = false;
    for (const auto& cookie : session.at("cookies")) {
        if (cookie.at("name") != "_forum_session") continue;
        found = true;
        EXPECT_EQ(cookie.value("secure", false), true) << cookie.dump();
    }
    EXPECT_TRUE(found) << session.dump();
}

// The exchange sign-in follows redirects to any host (its chain goes through the forum's login), and the
// refusal to step from https down to http is then all that keeps the forum's cookies off plain text.
TEST_F(Tls, TheExchangeSignInNeverStepsFromHttpsToHttp) {
    if (sandbox->exchangeUrl().empty()) GTEST_SKIP() << "the sandbox could not bind the exchange's address";
    Sandbox plain;
    LmEnv env(plain);
    env.env["LM_COIN_BASE_URL"] = sandbox->exchangeUrl();
    env.env["SSL_CERT_FILE"] = certs->ca();
    ASSERT_EQ(login(env).status, 0);
    plain.reset();
    sandbox->exchangeFault("kind=redirect&count=-1&path=/auth/start&status=302&location=" +
                           http::QueryEscape(plain.url() + "/session/current.json"));
    auto r = env.run({"coin", "auth", "login"});
    sandbox->clearExchangeFault();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("redirect from https to http refused"), std::string::npos) << r.err;
    EXPECT_EQ(plain.requestCount(), 0u) << plain.requests().dump(2);
    EXPECT_EQ(env.readCoinSession(), "");
}

TEST_F(Tls, EveryCAVariableTheCurlToolReads) {
    ASSERT_EQ(login(*lm).status, 1);  // no CA of ours: the system's store does not know the test CA
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"SSL_CERT_FILE", {{"SSL_CERT_FILE", certs->ca()}}},
        {"SSL_CERT_DIR", {{"SSL_CERT_DIR", (certs->dir / "hashed").string()}}},
        {"CURL_CA_BUNDLE wins over SSL_CERT_FILE",
         {{"CURL_CA_BUNDLE", certs->ca()}, {"SSL_CERT_FILE", (certs->dir / "stranger.pem").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LmEnv env(*sandbox);
        for (const auto& [k, v] : c.env) env.env[k] = v;
        auto r = login(env);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Tls, UntrustedAndWrongHostCertificatesFailNamingTheHost) {
    for (const char* name : {"untrusted", "wronghost"}) {
        SCOPED_TRACE(name);
        Sandbox other(certs->serve(name));
        LmEnv env(other);
        env.env["SSL_CERT_FILE"] = certs->ca();
        auto r = login(env);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("无法验证 127.0.0.1 的 TLS 证书"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("已登录"), std::string::npos);
        EXPECT_EQ(env.readSession(), "");
    }
}

}  // namespace
}  // namespace lm::testing
