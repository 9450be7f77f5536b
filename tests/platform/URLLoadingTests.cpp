#include "platform/urlloading/linux/HTTPChallenge.h"
#include "platform/urlloading/linux/HTTPFailure.h"
#include "platform/urlloading/linux/HTTPProgress.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(HTTPChallenge, IsTheFirstKnownScheme) {
    using Method = URLProtectionSpace::Method;
    const std::pair<const char*, std::optional<Method>> cases[] = {
        {"Basic realm=\"x\"", Method::basic},
        {"Bearer realm=\"a, b\", digest realm=x", Method::digest},
        {"Bearer realm=\"a \\\", basic b\",NTLM", Method::ntlm},
        {"Bearer realm=\"a, basic b\", basic=1", std::nullopt},
        {"Bearer x, negotiate", Method::negotiate},
        {"", std::nullopt},
        {"\"unbalanced, Basic", std::nullopt},
    };
    for (const auto& [header, method] : cases) {
        SCOPED_TRACE(header);
        EXPECT_EQ(challengeMethod({401, {{"WWW-Authenticate", header}}}), method);
        EXPECT_EQ(challengeMethod({407, {{"Proxy-Authenticate", header}}}), method);
        EXPECT_EQ(challengeMethod({407, {{"WWW-Authenticate", header}}}), std::nullopt);
        EXPECT_EQ(challengeMethod({403, {{"WWW-Authenticate", header}}}), std::nullopt);
    }
}

TEST(HTTPProgress, CountsTimeWithoutProgressWhileItIsPolled) {
    const HTTPProgress::Clock::time_point start{};
    HTTPProgress progress(2s, start);
    EXPECT_FALSE(progress.isStalled(start + 1s));
    progress.phase = HTTPProgress::Phase::connecting;
    EXPECT_FALSE(progress.isStalled(start + 1900ms)) << "next phase";
    EXPECT_FALSE(progress.isStalled(start + 2800ms));
    EXPECT_FALSE(progress.isStalled(start + 3700ms));
    EXPECT_FALSE(progress.isStalled(start + 100s)) << "the polling thread was delayed";
    EXPECT_FALSE(progress.isStalled(start + 100'240ms)) << "too early to check";
    EXPECT_TRUE(progress.isStalled(start + 100'250ms));
}

TEST(HTTPProxy, IsReadFromTheLog) {
    const struct {
        const char* line;
        std::string variable, host;
    } cases[] = {
        {"Uses proxy env variable https_proxy == 'http://user:word@proxy.test:3128'\n", "https_proxy",
         "proxy.test:3128"},
        {"Uses proxy env variable ALL_PROXY == 'proxy.test'", "ALL_PROXY", "proxy.test"},
        {"Uses proxy env variable http_proxy == 'a b'", "http_proxy", "(no host)"},
        {"Uses proxy env variable no_proxy == '127.0.0.1'", "", "(no host)"},
        {"Uses proxy env variable ", "", "(no host)"},
        {"Connected to proxy.test", "", "(no host)"},
    };
    for (const auto& [line, variable, host] : cases) {
        SCOPED_TRACE(line);
        const HTTPProxy proxy = proxyInLog(line).value_or(HTTPProxy{});
        EXPECT_EQ(proxy.variable, variable);
        EXPECT_EQ(shownHost(proxy.url), host);
    }
}

} // namespace
} // namespace platform
