#include "platform/urlloading/linux/HTTPChallenge.h"
#include "platform/urlloading/linux/HTTPFailure.h"
#include "platform/urlloading/linux/HTTPHeadParser.h"
#include "platform/urlloading/linux/HTTPProgress.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

HTTPResponseHead headOf(const std::vector<std::string>& lines) {
    HTTPHeadParser parser;
    for (const std::string& line : lines)
        EXPECT_EQ(parser.addLine(line + "\r\n"),
                  line.empty() ? HTTPHeadParser::Result::headEnded : HTTPHeadParser::Result::incomplete);
    return parser.head();
}

TEST(HTTPHeadParser, ReadsFieldsAndStatus) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string value;
    } cases[] = {
        {"blanks around the value", {"A:  1 \t"}, "1"},
        {"empty value", {"A:"}, ""},
        {"repeated in another case", {"A: 1", "a: 2"}, "1, 2"},
        {"folded by blank and tab", {"A: 1", " 2", "\t3 "}, "1 2 3"},
        {"UTF-8", {"A: \u00e9"}, "\u00e9"},
        {"ISO 8859-1", {"A: \xe9"}, "\u00e9"},
        {"line without colon", {"A: 1", "broken"}, "1"},
    };
    for (const auto& [name, lines, value] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> all = {"HTTP/1.1 404 Not Found"};
        all.insert(all.end(), lines.begin(), lines.end());
        const HTTPResponseHead head = headOf(all);
        EXPECT_EQ(head.statusCode, 404u);
        EXPECT_EQ(head.allHeaderFields, (HTTPHeaders{{"A", value}}));
    }
}

TEST(HTTPHeadParser, TheLastHeadReplacesTheOnesBefore) {
    const HTTPResponseHead head = headOf({"HTTP/1.1 103 Early Hints", "A: 1", "", "HTTP/2 200", "B: 2", ""});
    EXPECT_EQ(head.statusCode, 200u);
    EXPECT_EQ(head.allHeaderFields, (HTTPHeaders{{"B", "2"}}));
    EXPECT_EQ(headOf({"HTTP/1.1"}).statusCode, 0u);
}

TEST(HTTPHeadParser, RefusesEndlessHeads) {
    HTTPHeadParser parser;
    const std::string line = "X-A: " + std::string(10'000, 'a') + "\r\n";
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(parser.addLine(line), HTTPHeadParser::Result::incomplete);
    EXPECT_EQ(parser.addLine(line), HTTPHeadParser::Result::tooLong);
}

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
        std::string variable;
        std::string host;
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
