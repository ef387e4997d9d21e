// The bridge's page scripts and message texts: deep-link messages, their JSON form, which
// arguments are links, and the unwrapping of page payloads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/bridge.hpp"

namespace corv {
namespace {

TEST(BridgeScripts, FeaturesScriptAnnouncesNotify) {
  EXPECT_EQ(features_script(), R"(window.CorvantileShell = { features: ["notify"] };)");
}

// Only the framing and a few key statements are checked: the event name and the emit and listen
// calls that carry messages each way.
TEST(BridgeScripts, BridgeScriptIsOneFunctionBetweenLineFeeds) {
  std::string script = BRIDGE_SCRIPT;
  EXPECT_TRUE(script.starts_with("\n(function () {"));
  EXPECT_TRUE(script.ends_with("})();\n"));
  EXPECT_NE(script.find(R"(var SHELL_EVENT = "corvantile:shell-message";)"), std::string::npos);
  EXPECT_NE(script.find(R"(.event.emit("shell://to-native", json);)"), std::string::npos);
  EXPECT_NE(script.find(R"(.event.listen("shell://to-web", function (e) {)"), std::string::npos);
  EXPECT_NE(script.find(R"(if (typeof e.payload === "string"))"), std::string::npos);
}

// Each quote comes out as \" and each backslash as \\, each escaped once; a bare prefix passes
// through as is.
TEST(NativeToWebMessage, EscapesBackslashesThenQuotes) {
  EXPECT_EQ(native_to_web_message("corvantile://\"b\\c"),
            R"({"kind":"deep-link","url":"corvantile://\"b\\c"})");
  EXPECT_EQ(native_to_web_message("corvantile://"),
            R"({"kind":"deep-link","url":"corvantile://"})");
}

// Control characters would make the text invalid JSON; everything else passes unchanged.
TEST(NativeToWebMessage, IsAlwaysJsonCarryingTheArgument) {
  struct Case {
    std::string argument;
    std::string url_text;  // as written inside the message
  };
  // The NUL case gives its length, 18, so the string keeps the zero byte and the x after it. Bytes
  // below 0x20 are escaped, in short form where JSON has one; DEL and multibyte UTF-8 pass
  // unchanged.
  const Case cases[] = {
      {"corvantile://a\tb\nc", "corvantile://a\\tb\\nc"},
      {std::string("corvantile://nul\0x", 18), "corvantile://nul\\u0000x"},
      {"corvantile://\x01\x1f\b\f\r", "corvantile://\\u0001\\u001f\\b\\f\\r"},
      {"corvantile://del\x7f/slash", "corvantile://del\x7f/slash"},
      {"corvantile://caf\xc3\xa9/\xe2\x80\xa8\xe2\x80\xa9/\xf0\x9f\x98\x80",
       "corvantile://caf\xc3\xa9/\xe2\x80\xa8\xe2\x80\xa9/\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url_text);
    std::string text = native_to_web_message(c.argument);
    EXPECT_EQ(text, R"({"kind":"deep-link","url":")" + c.url_text + R"("})");
    // Parsing without exceptions marks bad input as discarded; the round trip also proves the url
    // field decodes back to the exact argument.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed, (nlohmann::json{{"kind", "deep-link"}, {"url", c.argument}}));
  }
}

TEST(DeepLinkPayloads, OnlyArgumentsWithTheExactPrefixInOrder) {
  struct Case {
    std::string argument;
    bool forwarded;
  };
  const Case cases[] = {
      {"/usr/bin/corvantile-desktop", false},
      {"corvantile://", true},
      {"corvantile://open/chat?id=1", true},
      {"CORVANTILE://open", false},
      {"Corvantile://open", false},
      {" corvantile://open", false},
      {"corvantile:/open", false},
      {"corvantile:", false},
      {"corvantile", false},
      {"", false},
      {"https://corvantile://", false},
  };
  std::vector<std::string> args;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    args.push_back(c.argument);
    // Each payload is the message text encoded again as a JSON string, so it is itself a JSON
    // string literal.
    if (c.forwarded) expected.push_back(nlohmann::json(native_to_web_message(c.argument)).dump());
  }
  EXPECT_EQ(deep_link_payloads(args), expected);
}

TEST(DeepLinkPayloads, SecondAndFourthOfFourInArgumentOrder) {
  auto payloads = deep_link_payloads({"prog", "corvantile://b", "x", "corvantile://d"});
  ASSERT_EQ(payloads.size(), 2u);
  // One parse yields the inner message text; argument order is kept and non-links are dropped.
  EXPECT_EQ(nlohmann::json::parse(payloads[0]).get<std::string>(),
            R"({"kind":"deep-link","url":"corvantile://b"})");
  EXPECT_EQ(nlohmann::json::parse(payloads[1]).get<std::string>(),
            R"({"kind":"deep-link","url":"corvantile://d"})");
}

// Arguments are bytes as the shell reads them: one that is not UTF-8 is never a link, in
// whatever way it breaks; the valid ones around it still are.
TEST(DeepLinkPayloads, ArgumentsThatAreNotUtf8CarryNoLink) {
  const std::vector<std::string> arguments = {
      "/usr/bin/corvantile-desktop",
      "corvantile://x\xff\xfey",
      "corvantile://before",
      "corvantile://truncated-\xc3",
      "corvantile://surrogate-\xed\xa0\x80",
      "corvantile://overlong-\xc0\xaf",
      "corvantile://beyond-\xf4\x90\x80\x80",
      "corvantile://caf\xc3\xa9-\xf0\x9f\x98\x80",
      "\xff",
  };
  std::vector<std::string> urls;
  // Raw arguments pass through argument_texts first; only the two valid UTF-8 links survive, in
  // order.
  for (const std::string& payload : deep_link_payloads(shell::argument_texts(arguments))) {
    // Two parses: the payload string, then the message inside it, from which url is read.
    urls.push_back(nlohmann::json::parse(nlohmann::json::parse(payload).get<std::string>())["url"]);
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"corvantile://before",
                                            "corvantile://caf\xc3\xa9-\xf0\x9f\x98\x80"}));
}

TEST(UnwrapPageMessage, OnlyOneJsonStringIsAccepted) {
  struct Case {
    std::string payload;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("{\"kind\":\"notify\",\"title\":\"t\"}")", R"({"kind":"notify","title":"t"})"},
      {" \n\t\"spaced\"\r\n ", "spaced"},
      {R"("")", ""},
      {R"("\u00e9\ud83d\ude00")", "\xc3\xa9\xf0\x9f\x98\x80"},
      {R"({"kind":"notify","title":"t"})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {"42", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {R"("a" "b")", std::nullopt},
      {R"("a",)", std::nullopt},
      {"\"bad \xff byte\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(unwrap_page_message(c.payload), c.text);
  }
}

TEST(UnwrapPageMessage, HugeAndDeeplyNestedPayloadsDoNotCrash) {
  // 8 << 20 is 8,388,608 characters, which must come back whole.
  std::string huge = "\"" + std::string(8 << 20, 'x') + "\"";
  EXPECT_EQ(unwrap_page_message(huge)->size(), 8u << 20);
  // 100,000 opening brackets then 100,000 closing ones: not a string, so nullopt, and the depth
  // must not crash the parse.
  std::string nested = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(unwrap_page_message(nested), std::nullopt);
}

}  // namespace
}  // namespace corv
